// Fitting a reference blade section by section: each section's stream surface from its own
// (Z, R), a first guess of its camber line and thickness from its two sides, then a least-
// squares fit (Ceres) of the B-spline laws and every point's place on the fitted section,
// with exact derivatives from dual numbers through the section's construction.

#include "corvane/fit.hpp"

#include <ceres/ceres.h>

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <sstream>
#include <thread>

#include "section.hpp"
#include "span_tables.hpp"

namespace corvane::fit {

namespace {

using namespace detail;
using design::InputError;
using detail::Layout;
using detail::Piece;
using detail::StreamCurve;
constexpr double kPi = std::numbers::pi;

/// The span fraction of each section: as the reference gives it, across the channel between
/// the given contours, or by the distance of the sections' mid points from the first.
std::vector<double> span_fractions(const Reference& ref, const std::vector<Fitting>& fits) {
  const std::size_t n = fits.size();
  std::vector<double> out(n);
  bool given = true;
  for (const ReferenceSection& s : ref.sections) given = given && s.span.has_value();
  std::vector<std::array<double, 2>> mid(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Fitting& f = fits[k];
    const detail::Section<double> sec(f.curve, f.layout, f.g.data(), f.end_directions());
    double z, r, th;
    sec.point(Piece::Pressure, std::sqrt(0.5), z, r, th);
    double z2, r2, th2;
    sec.point(Piece::Suction, std::sqrt(0.5), z2, r2, th2);
    mid[k] = {0.5 * (z + z2), 0.5 * (r + r2)};
  }
  if (given) {
    for (std::size_t k = 0; k < n; ++k) out[k] = *ref.sections[k].span;
  } else if (!ref.hub.empty()) {
    for (std::size_t k = 0; k < n; ++k) {
      const double a = design::distance_to_curve(mid[k], ref.hub),
                   b = design::distance_to_curve(mid[k], ref.shroud);
      out[k] = a / (a + b);
    }
  } else {
    out[0] = 0;
    for (std::size_t k = 1; k < n; ++k)
      out[k] = out[k - 1] + std::hypot(mid[k][0] - mid[k - 1][0], mid[k][1] - mid[k - 1][1]);
    for (std::size_t k = 1; k < n; ++k) out[k] /= out[n - 1];
  }
  for (std::size_t k = 1; k < n; ++k)
    if (!(out[k] > out[k - 1]))
      throw InputError(ref.path + ": sections " + std::to_string(k) + " and " +
                       std::to_string(k + 1) + " are out of order (span " + number(out[k - 1]) +
                       " then " + number(out[k]) + "); give them from hub to shroud");
  return out;
}

std::string list(const std::vector<double>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + exact(v[i]);
  return s + "]";
}

/// The blade count when none is given: a mid-span solidity (chord over pitch) of 1.5, no more
/// blades than leave room for the thickness in the pitch at every section.
int assumed_blades(const std::vector<Fitting>& fits) {
  double worst = 0;
  for (const Fitting& f : fits) {
    const detail::Section<double> sec(f.curve, f.layout, f.g.data(), f.end_directions());
    for (int i = 0; i <= 200; ++i) {
      const double q = std::sqrt(i / 200.0);
      double z, r, th;
      sec.point(Piece::Pressure, q, z, r, th);
      worst = std::max(worst, sec.thickness_q(q) / std::cos(sec.beta(q * q)) / (2 * kPi * r));
    }
  }
  const int most = std::max(1, int(std::floor(0.999 / worst)));
  const Fitting& mid = fits[fits.size() / 2];
  const double r = 0.5 * (mid.polar.front().r + mid.polar[mid.polar.size() / 2].r);
  const int count = int(std::lround(1.5 * 2 * kPi * r / mid.chord));
  return std::clamp(count, 1, most);
}

}  // namespace

std::vector<Deviation> deviations(const design::Blade& blade, const Reference& ref,
                                  const std::vector<double>& spans) {
  std::vector<Deviation> out;
  const auto xyz = [](const design::SectionPoint& p) { return cartesian(p.z, p.r, p.theta); };
  const auto loop_of = [&](double span) {
    std::vector<Point> lp;
    for (const auto& p : blade.shaped_at(span).section.loop) lp.push_back(xyz(p));
    return lp;
  };
  const auto loop_mp = [&](double span) {
    std::vector<double> mp;
    for (const auto& p : blade.shaped_at(span).section.loop) mp.push_back(p.mp);
    return mp;
  };
  const bool one_span = blade.given().size() == 1 && !blade.design().channel;
  for (std::size_t k = 0; k < ref.sections.size(); ++k) {
    const design::ShapedSection shaped = blade.shaped_at(spans[k]);
    const std::vector<Point> lp = loop_of(spans[k]);
    const std::vector<double> mps = loop_mp(spans[k]);
    // The surface's direction across the span at each loop point, from the sections a little
    // to each side: a point is measured from the surface, not from the section's curve.
    std::vector<Point> across(lp.size(), Point{0, 0, 0});
    if (!one_span) {
      const double lo = std::max(0.0, spans[k] - 0.005), hi = std::min(1.0, spans[k] + 0.005);
      const std::vector<Point> a = loop_of(lo), b = loop_of(hi);
      for (std::size_t i = 0; i < lp.size() && a.size() == lp.size() && b.size() == lp.size(); ++i)
        across[i] = {b[i][0] - a[i][0], b[i][1] - a[i][1], b[i][2] - a[i][2]};
    }
    Deviation d;
    d.span = spans[k];
    const auto& c = shaped.section.camber;
    d.chord = distance(xyz(c.front()), xyz(c.back()));
    double sum = 0, sum2 = 0;
    for (const Point& p : ref.sections[k].points) {
      // The nearest place on the loop's segments (the loop dense enough that its chords lie
      // within 1e-7 of the chord of the section's curve), then the distance from the surface
      // through it: without the part of the offset along the span.
      double near = 1e300;
      std::size_t seg = 0;
      double at = 0;
      for (std::size_t i = 0; i < lp.size(); ++i) {
        const Point& a = lp[i];
        const Point& b = lp[(i + 1) % lp.size()];
        const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
        double t =
            l2 > 0 ? ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1] + (p[2] - a[2]) * ab[2]) / l2
                   : 0;
        t = std::clamp(t, 0.0, 1.0);
        if (const double dd = distance(p, {a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]});
            dd < near) {
          near = dd;
          seg = i;
          at = t;
        }
      }
      const std::size_t next = (seg + 1) % lp.size();
      Point e, tc, sp;
      for (std::size_t j = 0; j < 3; ++j) {
        e[j] = p[j] - (lp[seg][j] + at * (lp[next][j] - lp[seg][j]));
        tc[j] = lp[next][j] - lp[seg][j];
        sp[j] = across[seg][j] + at * (across[next][j] - across[seg][j]);
      }
      const auto dot = [](const Point& x, const Point& y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
      };
      const double tt = dot(tc, tc);
      if (tt > 0)
        for (std::size_t j = 0; j < 3; ++j) sp[j] -= dot(sp, tc) / tt * tc[j];
      double best = near;
      if (const double ss = dot(sp, sp); ss > 0) {
        const double along = dot(e, sp) / ss;
        Point n;
        for (std::size_t j = 0; j < 3; ++j) n[j] = e[j] - along * sp[j];
        best = std::sqrt(dot(n, n));
      }
      double theta = std::atan2(p[1], p[0]);
      const double foot = std::atan2(lp[seg][1], lp[seg][0]);
      theta = foot + std::remainder(theta - foot, 2 * kPi);
      const double loop_theta = shaped.section.loop[seg].theta;
      d.at.push_back({mps[seg] + at * (mps[next] - mps[seg]), theta + (loop_theta - foot),
                      (double(seg) + at) / double(lp.size()), best});
      sum += best;
      sum2 += best * best;
      d.max = std::max(d.max, best);
      ++d.points;
    }
    d.mean = sum / double(d.points);
    d.rms = std::sqrt(sum2 / double(d.points));
    out.push_back(d);
  }
  return out;
}

/// Every section fitted on its own, several at a time; the first failure is reported.
void fit_sections(std::vector<Fitting>& fits, const Options& o, bool final) {
  const std::size_t total = fits.size();
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                      std::min<std::size_t>(total, 8));
  std::atomic<std::size_t> next{0}, done{0};
  std::vector<std::exception_ptr> failed(total);
  const auto work = [&](bool main) {
    for (std::size_t k; (k = next++) < total;) {
      try {
        // Only the calling thread reports progress: the reporter is the front's.
        const double a = main ? 0.5 * double(done) / double(total) : -1;
        fit_section(fits[k], o, a, main ? a + 0.5 / double(total) : -1, final);
      } catch (...) {
        failed[k] = std::current_exception();
      }
      ++done;
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work, false);
  work(true);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

/// The reference's own contours, for the mesher, as [blade] keys.
std::string contours(const Reference& ref) {
  if (ref.hub.empty()) return {};
  const auto contour = [&](const std::vector<std::array<double, 2>>& c) {
    std::vector<double> z, r;
    for (const auto& p : c) {
      z.push_back(p[0]);
      r.push_back(p[1]);
    }
    return "{ Z = " + list(z) + ", R = " + list(r) + " }";
  };
  return "hub = " + contour(ref.hub) + "\nshroud = " + contour(ref.shroud) + "\n";
}

std::string lean_toml(const std::vector<Fitting>& fits, const std::vector<double>& spans) {
  std::vector<double> lean;
  for (const Fitting& f : fits) lean.push_back(f.g[Layout::theta0] * 180 / kPi);
  return "\n[stacking]\ns = 0\nlean = { span = " + list(spans) + ", Theta = " + list(lean) +
         " }\n\n[edges]\ntrailing = \"round\"\n";
}

/// A table design: one span per section on its own stream surface, its own laws' numbers.
std::string table_toml(const std::vector<Fitting>& fits, const std::vector<double>& spans) {
  std::ostringstream toml;
  toml << lean_toml(fits, spans);
  for (std::size_t k = 0; k < fits.size(); ++k) {
    const Fitting& f = fits[k];
    std::vector<double> z, r;
    meanline_rows(f, z, r);
    std::vector<double> beta, shape;
    for (std::size_t i = 0; i < f.layout.angles; ++i)
      beta.push_back(f.g[f.layout.beta(i)] * 180 / kPi);
    for (std::size_t i = 0; i < f.layout.shape; ++i) shape.push_back(f.g[f.layout.w(i)]);
    toml << "\n[[span]]\nspan = " << exact(spans[k]) << "\nmeanline = { Z = " << list(z)
         << ", R = " << list(r) << " }\nangles = { law = \"bspline\", beta = " << list(beta)
         << " }\nthickness = { law = \"bspline\", shape = " << list(shape)
         << ", te_thickness = " << exact(f.g[f.layout.te()]) << " }\n";
  }
  return toml.str();
}

/// A channel design: the sections' stream curves as its hub, stream surfaces and shroud, its
/// edge lines through the sections' ends, the laws as values over the span.
std::string channel_toml(const std::vector<Fitting>& fits, const std::vector<double>& spans,
                         const SpanTables& tables) {
  constexpr int kSurfaceRows = 101;
  const auto surface = [&](const Fitting& f) {
    std::vector<double> z, r;
    for (int i = 0; i < kSurfaceRows; ++i) {
      double zz, rr;
      f.curve.at(double(i) / (kSurfaceRows - 1), zz, rr);
      z.push_back(zz);
      r.push_back(rr);
    }
    return "Z = " + list(z) + ", R = " + list(r);
  };
  const auto edge = [&](std::size_t at) {
    std::vector<double> z, r;
    for (const Fitting& f : fits) {
      double zz, rr;
      f.curve.at(f.g[at], zz, rr);
      z.push_back(zz);
      r.push_back(rr);
    }
    return "{ Z = " + list(z) + ", R = " + list(r) + " }";
  };
  const auto over_span = [&](std::size_t j, double scale) {
    std::vector<double> v;
    for (double x : tables.values[j]) v.push_back(x * scale);
    if (tables.rows.size() == 1) return exact(v.front());
    return "{ span = " + list(tables.rows) + ", value = " + list(v) + " }";
  };
  const Layout& l = fits.front().layout;
  std::ostringstream toml;
  toml << "spans = " << list(spans) << "\n\n[channel]\nhub = { " << surface(fits.front())
       << " }\nshroud = { " << surface(fits.back()) << " }\n";
  if (fits.size() > 2) {
    toml << "stream_surfaces = [";
    for (std::size_t k = 1; k + 1 < fits.size(); ++k)
      toml << (k > 1 ? ", " : "") << "{ span = " << exact(spans[k]) << ", " << surface(fits[k])
           << " }";
    toml << "]\n";
  }
  toml << "leading_edge = " << edge(Layout::u_le) << "\ntrailing_edge = " << edge(Layout::u_te)
       << "\n\n[angles]\nlaw = \"bspline\"\nbeta = [";
  for (std::size_t i = 0; i < l.angles; ++i) toml << (i ? ", " : "") << over_span(i, 180 / kPi);
  toml << "]\n\n[thickness]\nlaw = \"bspline\"\nshape = [";
  for (std::size_t i = 0; i < l.shape; ++i) toml << (i ? ", " : "") << over_span(l.angles + i, 1);
  toml << "]\nte_thickness = " << over_span(l.angles + l.shape, 1) << "\n";
  toml << lean_toml(fits, spans);
  return toml.str();
}

/// Points per side the fitted design is rebuilt with to be measured.
constexpr int kJudgePoints = 2000;
/// The fitted design names no files: its tables are inline.
const std::vector<std::string> kNothing;

Result fit(const Reference& ref, const Options& o) {
  for (std::size_t n : {o.angle_points, o.shape_points})
    if (n < 2 || n > 20)
      throw InputError("control points: " + std::to_string(n) + " is outside 2 to 20");
  if (o.rows < 2 || o.rows > 8)
    throw InputError("rows: " + std::to_string(o.rows) + " is outside 2 to 8");
  if (!(o.smoothing >= 0) || !std::isfinite(o.smoothing))
    throw InputError("smoothing: " + number(o.smoothing) + " is not a finite weight of 0 or more");
  if (ref.sections.size() < 2)
    throw InputError(ref.path + ": " + std::to_string(ref.sections.size()) +
                     " section; a blade to fit needs at least two, from hub to shroud");
  std::vector<Fitting> fits(ref.sections.size());
  for (std::size_t k = 0; k < fits.size(); ++k) {
    Fitting& f = fits[k];
    f.points = ref.sections[k].points;
    if (f.points.size() < 20)
      throw InputError(where(ref, k) + ": " + std::to_string(f.points.size()) +
                       " points; a section to fit needs at least 20 around it");
    f.layout.angles = o.angle_points;
    f.layout.shape = o.shape_points;
    first_guess(f, ref.hub, where(ref, k));
  }
  // Mixed units: neighbouring sections' chords differ by far more than a blade's do.
  for (std::size_t k = 1; k < fits.size(); ++k) {
    const double ratio = fits[k].chord / fits[k - 1].chord;
    if (ratio > 5 || ratio < 0.2)
      throw InputError(where(ref, k) + ": its chord " + number(fits[k].chord) + " is " +
                       number(ratio) + " times the one before (" + number(fits[k - 1].chord) +
                       "): the sections are in different units, or not of one blade");
  }
  // The span fractions (and the sections' order) from the first guesses: nothing is fitted for
  // sections out of order.
  std::vector<double> spans = span_fractions(ref, fits);
  // Sections between the rows of the laws over the span are only the start of their fit.
  const bool spanwise = !o.table && fits.size() > o.rows;
  fit_sections(fits, o, !spanwise);
  Result result;
  int count = 0;
  if (o.count) {
    count = *o.count;
  } else {
    count = assumed_blades(fits);
    result.warnings.push_back("no blade count given: " + std::to_string(count) +
                              " blades assumed (a mid-span solidity of about 1.5 that leaves "
                              "room for the thickness in the pitch); the shape does not depend "
                              "on it, the passage figures do (--count N)");
  }
  design::BladeDesign d;
  const std::string head = "[blade]\ncount = " + std::to_string(count) + "\nlength_unit = \"" +
                           ref.length_unit + "\"\nangle_unit = \"deg\"\nrotation = \"+theta\"\n" +
                           "ipoints = " + std::to_string(kIPoints) + "\n" + contours(ref);
  if (o.table) {
    d = design::parse_design(head + table_toml(fits, spans), o.name, ".", &kNothing);
    result.source = "# Fitted by corvane fit to " + ref.path +
                    ": one span per reference section on its own\n# stream surface, with the "
                    "B-spline blade angle and thickness.\n" +
                    design::design_source(d);
  } else {
    // The channel's hub and shroud are the first and the last section's surfaces.
    const double a = spans.front(), b = spans.back();
    for (double& f : spans) f = (f - a) / (b - a);
    spans.front() = 0;
    spans.back() = 1;
    SpanTables tables = first_tables(fits, spans, span_rows(fits, spans, o.rows));
    const bool between = tables.rows.size() < spans.size();
    // First with every other point (the laws settle at half the cost), then with all of them.
    if (between)
      fit_span_tables(fits, spans, tables, o.smoothing, o, std::min(o.iterations, 40), 2);
    for (int round = 0; round < 2; ++round) {
      d = design::parse_design(head + channel_toml(fits, spans, tables), o.name, ".", &kNothing);
      if (round == 1) break;
      // Again with the ends of the channel's own meanlines, which the layer continues beyond
      // the edges as it resamples them.
      design::Settings settings;
      settings.ipoints = kIPoints;
      for (std::size_t k = 0; k < fits.size(); ++k)
        fits[k].ends = ends_of(
            design::resample_meanline(design::channel_span(d, spans[k]).meanline, settings));
      if (between) {
        fit_span_tables(fits, spans, tables, o.smoothing, o, 10);
      } else {
        for (Fitting& f : fits) solve_section(f, o, -1, -1);
        tables = first_tables(fits, spans, tables.rows);
      }
    }
    result.source = "# Fitted by corvane fit to " + ref.path +
                    ": the channel through its sections' stream surfaces,\n# the B-spline blade "
                    "angle and thickness over the span.\n" +
                    design::design_source(d);
  }
  const design::Blade blade(d, kJudgePoints);
  result.deviations = deviations(blade, ref, spans);
  // The mid-span section's meridional length.
  const std::size_t mid = std::size_t(
      std::min_element(spans.begin(), spans.end(),
                       [](double x, double y) { return std::abs(x - 0.5) < std::abs(y - 0.5); }) -
      spans.begin());
  const auto& cm = blade.cambers()[mid].meanline.points;
  result.midspan_length = cm.back().m - cm.front().m;
  result.design = std::move(d);
  design::report_progress("fit", 1);
  return result;
}

std::string fit_csv(const Result& r) {
  std::ostringstream out;
  out.precision(9);
  out << "section,span,points,chord,mean,rms,max,mean_chord_pct,rms_chord_pct,max_chord_pct,"
         "mean_length_pct,rms_length_pct,max_length_pct\n";
  for (std::size_t k = 0; k < r.deviations.size(); ++k) {
    const Deviation& d = r.deviations[k];
    const double c = 100 / d.chord, l = 100 / r.midspan_length;
    out << k + 1 << ',' << d.span << ',' << d.points << ',' << d.chord << ',' << d.mean << ','
        << d.rms << ',' << d.max << ',' << d.mean * c << ',' << d.rms * c << ',' << d.max * c << ','
        << d.mean * l << ',' << d.rms * l << ',' << d.max * l << '\n';
  }
  return out.str();
}

Overall overall(const std::vector<Deviation>& deviations) {
  Overall o;
  double sum = 0;
  for (const Deviation& d : deviations) {
    sum += d.mean * double(d.points);
    o.points += d.points;
    o.max = std::max(o.max, d.max);
  }
  if (o.points) o.mean = sum / double(o.points);
  return o;
}

std::string fit_summary(const Result& r) {
  const Overall all = overall(r.deviations);
  const double l = 100 / r.midspan_length;
  std::ostringstream out;
  out << "fit: " << r.deviations.size() << " sections, " << all.points << " points; mean deviation "
      << number(all.mean) << " (" << number(all.mean * l) << " % of the mid-span meridional length "
      << number(r.midspan_length) << "), maximum " << number(all.max) << " (" << number(all.max * l)
      << " %)\n";
  return out.str();
}

}  // namespace corvane::fit
