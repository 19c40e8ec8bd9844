// The meridional channel: hub and shroud contours, the edge lines between them, and the
// meanline of any span fraction as the blend of the two contours at equal normalised arc
// length, cut at its crossings with the edge lines.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "channel_geometry.hpp"
#include "corvane/corvane.hpp"
#include "corvane/design.hpp"
#include "corvane/math.hpp"
#include "law_tables.hpp"
#include "messages.hpp"
#include "span.hpp"

namespace corvane::design {

using detail::number;

namespace detail {

Contour::Contour(const Table& t) {
  // The core's spline through the rows, resampled densely; a natural cubic spline through
  // those points in their normalised length gives the contour at any u.
  Settings fine;
  fine.ipoints = kContourIntervals;
  const Meanline m = resample_meanline(t, fine);
  for (const MeanlinePoint& p : m.points) {
    u_.push_back(p.s);
    z_.push_back(p.z);
    r_.push_back(p.r);
  }
  along_.emplace(u_);
  along_->second_derivatives(z_.data(), mz_);
  along_->second_derivatives(r_.data(), mr_);
}

std::array<double, 2> Contour::at(double u) const {
  const KnotSpline::At w = along_->at(u);
  return {KnotSpline::value(w, z_.data(), mz_), KnotSpline::value(w, r_.data(), mr_)};
}

std::optional<double> Contour::u_at_z(double z) const {
  // The first crossing of Z = z, refined by bisection on the spline.
  for (std::size_t i = 0; i + 1 < u_.size(); ++i) {
    const double a = z_[i] - z, b = z_[i + 1] - z;
    if (a == 0) return u_[i];
    if ((a < 0) == (b < 0) && b != 0) continue;
    double lo = u_[i], hi = u_[i + 1];
    for (int k = 0; k < 60; ++k) {
      const double mid = 0.5 * (lo + hi);
      ((at(mid)[0] - z < 0) == (a < 0) ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

constexpr double kPi = std::numbers::pi;
using detail::ChannelGeometry;
using detail::Contour;

/// The position u of an edge line's end on a contour.
double end_u(const Contour& c, const EdgeEnd& e, const std::string& key) {
  if (!e.by_z) {
    if (!(e.value >= 0 && e.value <= 1))
      throw InputError(key + ": " + number(e.value) +
                       " is outside 0 to 1 (the contour's normalised arc length); the edge "
                       "line leaves the channel");
    return e.value;
  }
  const auto u = c.u_at_z(e.value);
  if (!u)
    throw InputError(key + ": Z = " + number(e.value) +
                     " is not on the contour; the edge line leaves the channel");
  return *u;
}

bool segments_cross(std::array<double, 2> a, std::array<double, 2> b, std::array<double, 2> c,
                    std::array<double, 2> d) {
  const auto side = [](std::array<double, 2> p, std::array<double, 2> q, std::array<double, 2> r) {
    return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
  };
  const double s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
  return ((s1 < 0) != (s2 < 0)) && ((s3 < 0) != (s4 < 0)) && s1 != 0 && s2 != 0 && s3 != 0 &&
         s4 != 0;
}

}  // namespace

double detail::curve_crossing(const ChannelGeometry& g, double f, const Contour& edge,
                              const std::string& what) {
  return curve_crossing([&](double u) { return g.meanline(f, u); }, "span " + number(f), edge,
                        what);
}

double detail::curve_crossing(const Curve& point, const std::string& name, const Contour& edge,
                              const std::string& what) {
  // The nearest pair on coarse grids starts Newton's method on meanline(u) = edge(v).
  double u = 0, v = 0, best = 1e300;
  for (int i = 0; i <= 64; ++i) {
    const auto p = point(i / 64.0);
    for (int j = 0; j <= 32; ++j) {
      const auto q = edge.at(j / 32.0);
      const double d = math::hypot(p[0] - q[0], p[1] - q[1]);
      if (d < best) best = d, u = i / 64.0, v = j / 32.0;
    }
  }
  const auto a = edge.at(0), b = edge.at(1);
  const double scale = math::hypot(b[0] - a[0], b[1] - a[1]);
  constexpr double kStep = 1e-7;
  bool converged = false;
  for (int it = 0; it < 50 && !converged; ++it) {
    const auto p = point(u), q = edge.at(v);
    const double fz = p[0] - q[0], fr = p[1] - q[1];
    if (math::hypot(fz, fr) < 1e-13 * scale) {
      converged = true;
      break;
    }
    const auto p1 = point(u + kStep), p0 = point(u - kStep);
    const auto q1 = edge.at(v + kStep), q0 = edge.at(v - kStep);
    const double a11 = (p1[0] - p0[0]) / (2 * kStep), a21 = (p1[1] - p0[1]) / (2 * kStep);
    const double a12 = -(q1[0] - q0[0]) / (2 * kStep), a22 = -(q1[1] - q0[1]) / (2 * kStep);
    const double det = a11 * a22 - a12 * a21;
    if (det == 0) break;
    const double du = (fz * a22 - fr * a12) / det, dv = (a11 * fr - a21 * fz) / det;
    u -= du;
    v -= dv;
    if (!(u > -0.5 && u < 1.5 && v > -0.5 && v < 1.5)) break;
    converged = std::abs(du) < 1e-15 && std::abs(dv) < 1e-15;
  }
  // The curve may stop a little short of a contour (5 % of its length): it is extended.
  if (!converged || !(u >= 0 && u <= 1 && v >= -0.05 && v <= 1.05))
    throw InputError(what + ": " + name +
                     "'s meanline does not cross the edge curve inside the channel; the curve "
                     "runs from the hub to the shroud");
  return u;
}

std::array<double, 2> detail::ChannelGeometry::across(double f, double u) const {
  std::vector<double> x = {0}, z, r;
  const auto add = [&](const Contour& c) {
    const auto p = c.at(u);
    z.push_back(p[0]);
    r.push_back(p[1]);
  };
  add(hub);
  for (std::size_t k = 0; k < surfaces.size(); ++k) {
    x.push_back(fractions[k]);
    add(surfaces[k]);
  }
  x.push_back(1);
  add(shroud);
  const std::vector<double> mz = natural_spline(x, z), mr = natural_spline(x, r);
  const std::size_t i = std::min(bracket(x, f), x.size() - 2);
  const double h = x[i + 1] - x[i], a = (x[i + 1] - f) / h, b = (f - x[i]) / h;
  const auto at = [&](const std::vector<double>& y, const std::vector<double>& m) {
    return a * y[i] + b * y[i + 1] +
           ((a * a * a - a) * m[i] + (b * b * b - b) * m[i + 1]) * h * h / 6;
  };
  return {at(z, mz), at(r, mr)};
}

std::shared_ptr<const ChannelGeometry> detail::channel_geometry(const Channel& c,
                                                                const std::string& name) {
  auto g = std::make_shared<ChannelGeometry>(
      ChannelGeometry{Contour(c.hub), Contour(c.shroud), {}, {}, {}, {}});
  const std::string key = name + ": channel.";
  // The stream surfaces: rising fractions strictly between the hub's 0 and the shroud's 1,
  // each off its neighbours (checked below with the contours).
  for (std::size_t k = 0; k < c.stream_surfaces.size(); ++k) {
    const auto& [f, t] = c.stream_surfaces[k];
    const std::string where = key + "stream_surfaces[" + std::to_string(k) + "]";
    if (!(f > 0 && f < 1))
      throw InputError(where + ": span " + number(f) +
                       " is not strictly between 0 and 1; the hub and shroud are the surfaces "
                       "0 and 1");
    if (k > 0 && !(f > c.stream_surfaces[k - 1].first))
      throw InputError(where + ": span " + number(f) +
                       " does not rise above the surface before it; surfaces are given from hub "
                       "to shroud");
    check_meanline(t);
    g->fractions.push_back(f);
    g->surfaces.emplace_back(t);
  }
  // Neighbouring surfaces (the hub, the stream surfaces, the shroud) may not cross.
  {
    std::vector<const Contour*> layers = {&g->hub};
    for (const Contour& s : g->surfaces) layers.push_back(&s);
    layers.push_back(&g->shroud);
    constexpr int kCoarse = 100;
    for (std::size_t k = 0; k + 1 < layers.size() && !g->surfaces.empty(); ++k)
      for (int i = 0; i < kCoarse; ++i) {
        const auto a = layers[k]->at(double(i) / kCoarse),
                   b = layers[k]->at(double(i + 1) / kCoarse);
        for (int j = 0; j < kCoarse; ++j) {
          const auto p = layers[k + 1]->at(double(j) / kCoarse),
                     q = layers[k + 1]->at(double(j + 1) / kCoarse);
          if (segments_cross(a, b, p, q))
            throw InputError(
                key + "stream_surfaces: " +
                (k == 0 ? std::string("the hub") : "surface " + std::to_string(k - 1)) + " and " +
                (k + 2 == layers.size() ? std::string("the shroud")
                                        : "surface " + std::to_string(k)) +
                " cross near Z = " + number(a[0]) + ", R = " + number(a[1]) +
                "; stream surfaces lie between the hub and the shroud, in order");
        }
      }
  }
  // The contours may not cross: coarse polylines of both are compared segment by segment.
  constexpr int kCoarse = 100;
  for (int i = 0; i < kCoarse; ++i) {
    const auto a = g->hub.at(double(i) / kCoarse), b = g->hub.at(double(i + 1) / kCoarse);
    for (int j = 0; j < kCoarse; ++j) {
      const auto p = g->shroud.at(double(j) / kCoarse), q = g->shroud.at(double(j + 1) / kCoarse);
      if (segments_cross(a, b, p, q))
        throw InputError(key + "hub, channel.shroud: the contours cross near Z = " + number(a[0]) +
                         ", R = " + number(a[1]) +
                         "; the hub and the shroud bound the channel and may not meet");
    }
  }
  // Nor touch: every point of the shroud lies off the hub by more than a millionth of the
  // channel's extent (a channel of zero height would give every span the same meanline).
  // (A rule, not a written number: plain square roots.)
  const auto length = [](double dz, double dr) { return std::sqrt(dz * dz + dr * dr); };
  std::vector<std::array<double, 2>> hub_line;
  double extent = 0;
  for (int i = 0; i <= kCoarse; ++i) {
    hub_line.push_back(g->hub.at(double(i) / kCoarse));
    extent = std::max(extent, length(hub_line.back()[0] - hub_line.front()[0],
                                     hub_line.back()[1] - hub_line.front()[1]));
  }
  for (int j = 0; j <= kCoarse; ++j) {
    const auto p = g->shroud.at(double(j) / kCoarse);
    extent = std::max(extent, length(p[0] - hub_line.front()[0], p[1] - hub_line.front()[1]));
  }
  for (int j = 0; j <= kCoarse; ++j) {
    const auto p = g->shroud.at(double(j) / kCoarse);
    double gap = 1e300;
    for (int i = 0; i < kCoarse; ++i) {
      const auto a = hub_line[i], b = hub_line[i + 1];
      const double dz = b[0] - a[0], dr = b[1] - a[1], len2 = dz * dz + dr * dr;
      const double t =
          len2 > 0 ? std::clamp(((p[0] - a[0]) * dz + (p[1] - a[1]) * dr) / len2, 0.0, 1.0) : 0;
      gap = std::min(gap, length(p[0] - a[0] - t * dz, p[1] - a[1] - t * dr));
    }
    if (!(gap > 1e-6 * extent))
      throw InputError(key +
                       "hub, channel.shroud: the shroud meets the hub near Z = " + number(p[0]) +
                       ", R = " + number(p[1]) + "; the channel has no height there");
  }
  if (c.leading_curve) g->le_curve.emplace(*c.leading_curve);
  if (c.trailing_curve) g->te_curve.emplace(*c.trailing_curve);
  g->le_hub = g->le_curve ? curve_crossing(*g, 0, *g->le_curve, key + "leading_edge")
                          : end_u(g->hub, c.leading_hub, key + "leading_edge.hub");
  g->le_shroud = g->le_curve ? curve_crossing(*g, 1, *g->le_curve, key + "leading_edge")
                             : end_u(g->shroud, c.leading_shroud, key + "leading_edge.shroud");
  g->te_hub = g->te_curve ? curve_crossing(*g, 0, *g->te_curve, key + "trailing_edge")
                          : end_u(g->hub, c.trailing_hub, key + "trailing_edge.hub");
  g->te_shroud = g->te_curve ? curve_crossing(*g, 1, *g->te_curve, key + "trailing_edge")
                             : end_u(g->shroud, c.trailing_shroud, key + "trailing_edge.shroud");
  if (!(g->le_hub < g->te_hub) || !(g->le_shroud < g->te_shroud))
    throw InputError(key +
                     "trailing_edge: the trailing edge does not lie downstream of the "
                     "leading edge on the " +
                     std::string(g->le_hub < g->te_hub ? "shroud" : "hub") +
                     " (positions along the contours must rise from the leading to the "
                     "trailing edge)");
  return g;
}

namespace {

/// The u where the span's meanline crosses the edge line from `ph` (on the hub) to `ps` (on
/// the shroud): the sign change of the distance to the line nearest `guess`, with the crossing
/// within the line's ends.
double crossing(const detail::Curve& point, const std::string& name, std::array<double, 2> ph,
                std::array<double, 2> ps, double guess, const std::string& what) {
  const double lz = ps[0] - ph[0], lr = ps[1] - ph[1], l2 = lz * lz + lr * lr;
  const auto across = [&](double u) {
    const auto p = point(u);
    return ((p[0] - ph[0]) * lr - (p[1] - ph[1]) * lz) / std::sqrt(l2);
  };
  const auto along = [&](double u) {
    const auto p = point(u);
    return ((p[0] - ph[0]) * lz + (p[1] - ph[1]) * lr) / l2;
  };
  constexpr int kScan = 100;
  std::optional<double> best;
  double before = across(0);
  for (int i = 1; i <= kScan; ++i) {
    const double u0 = double(i - 1) / kScan, u1 = double(i) / kScan, now = across(u1);
    if (before == 0 || (before < 0) != (now < 0)) {
      double lo = u0, hi = u1;
      if (before == 0) {
        hi = lo;
      } else {
        for (int k = 0; k < 60; ++k) {
          const double mid = 0.5 * (lo + hi);
          ((across(mid) < 0) == (before < 0) ? lo : hi) = mid;
        }
      }
      const double u = 0.5 * (lo + hi), v = along(u);
      if (v >= -1e-9 && v <= 1 + 1e-9 && (!best || std::abs(u - guess) < std::abs(*best - guess)))
        best = u;
    }
    before = now;
  }
  // An edge line through the contours' ends (leading_edge = { hub = 0, shroud = 0 }) meets
  // every span's meanline at its end, where the distance is rounding alone and may keep its
  // sign across the last step.
  for (const double u : {0.0, 1.0}) {
    const double v = along(u);
    if (std::abs(across(u)) <= 1e-12 * std::sqrt(l2) && v >= -1e-9 && v <= 1 + 1e-9 &&
        (!best || std::abs(u - guess) < std::abs(*best - guess)))
      best = u;
  }
  if (!best)
    throw InputError(what + ": " + name +
                     "'s meanline does not cross the edge line between the hub and the shroud; "
                     "the edge line leaves the channel");
  return *best;
}

Table inline_table(const std::string& path,
                   std::vector<std::pair<std::string, std::vector<Single>>> columns) {
  Table t;
  t.path = path;
  t.inline_table = true;
  t.row_word = "point";
  for (auto& [name, values] : columns) {
    if (t.lines.empty())
      for (std::size_t i = 0; i < values.size(); ++i) t.lines.push_back(unsigned(i + 1));
    t.columns.push_back(Column{name, true, std::move(values)});
  }
  return t;
}

}  // namespace

Table detail::angle_law_table(const AngleLaw& law, double f, const std::string& path,
                              const Table* meanline) {
  constexpr int kRows = 51;
  if (law.shape == AngleShape::BSpline) {
    // The clamped uniform B-spline of the control angles, at rows evenly in S; the ends are
    // the first and last control angles exactly.
    const std::size_t n = law.beta.size();
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = law.beta[i].at(f);
    const auto at = [&](double x) { return clamped_bspline(c, x); };
    const int rows = std::max<int>(kRows, int(8 * n));
    std::vector<Single> s, beta;
    for (int i = 0; i < rows; ++i) {
      const double x = double(i) / (rows - 1);
      s.push_back(static_cast<Single>(x));
      beta.push_back(static_cast<Single>(i == 0 ? c.front() : i == rows - 1 ? c.back() : at(x)));
    }
    return inline_table(path, {{"S", std::move(s)}, {"Beta", std::move(beta)}});
  }
  if (law.shape != AngleShape::Bezier) {
    if (!meanline) throw InputError(path + ": an arc law needs its span's meanline");
    // The meanline's length fraction m/M against m'/MaxMp, from the core's resampling of it.
    Settings dense;
    dense.ipoints = 2000;
    const Meanline line = resample_meanline(*meanline, dense);
    std::vector<double> xs, ls;
    for (const MeanlinePoint& p : line.points) {
      xs.push_back(double(p.mp) / double(line.max_mp));
      ls.push_back(double(p.m) / double(line.points.back().m));
    }
    const auto length_at = [&](double s) {
      const std::size_t i = std::min(bracket(xs, s), xs.size() - 2);
      const double t = (s - xs[i]) / (xs[i + 1] - xs[i]);
      return ls[i] + t * (ls[i + 1] - ls[i]);
    };
    const double in = law.beta_in.at(f), out = law.beta_out.at(f);
    const bool two = law.shape == AngleShape::MultipleArc;
    const double st = two ? law.transition.at(f) : 0, bt = two ? law.beta_transition.at(f) : 0;
    if (two && !(st > 0 && st < 1))
      throw InputError(path + ".transition: " + number(st) + " at span " + number(f) +
                       " is not between 0 and 1 (the leading and the trailing edge)");
    const double lt = two ? length_at(st) : 0;
    // asin through the correctly rounded atan2, for the same bytes on every platform.
    const auto asin = [](double x) { return math::atan2(x, std::sqrt((1 - x) * (1 + x))); };
    const double si = math::sin(in), so = math::sin(out), sb = two ? math::sin(bt) : 0;
    const auto beta_at = [&](double s) {
      const double l = length_at(s);
      if (!two) return asin(si + (so - si) * l);
      if (l <= lt) return asin(si + (sb - si) * l / lt);
      return asin(sb + (so - sb) * (l - lt) / (1 - lt));
    };
    std::vector<double> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(double(i) / (kRows - 1));
    if (two) rows.push_back(st);
    std::sort(rows.begin(), rows.end());
    std::vector<Single> s, beta;
    for (const double x : rows) {
      const auto si = static_cast<Single>(x);
      if (!s.empty() && !(si > s.back())) continue;
      s.push_back(si);
      beta.push_back(static_cast<Single>(x == 0           ? in
                                         : x == 1         ? out
                                         : two && x == st ? bt
                                                          : beta_at(x)));
    }
    return inline_table(path, {{"S", std::move(s)}, {"Beta", std::move(beta)}});
  }
  if (law.in_theta()) {
    // The Bezier curve through the polygon, by de Casteljau, in its own parameter.
    const std::size_t n = law.theta.size();
    std::vector<double> ps(n), pt(n);
    for (std::size_t i = 0; i < n; ++i) {
      ps[i] = law.theta_s.empty() ? double(i) / double(n - 1) : law.theta_s[i].at(f);
      pt[i] = law.theta[i].at(f);
    }
    for (std::size_t i = 1; i < n; ++i)
      if (!(ps[i] >= ps[i - 1]))
        throw InputError(path + ".theta_s: falls at span " + number(f) +
                         "; the polygon's S must rise from the leading to the trailing edge");
    std::vector<Single> s, theta;
    for (int i = 0; i < kRows; ++i) {
      const double t = double(i) / (kRows - 1);
      std::vector<double> a = ps, b = pt;
      for (std::size_t level = 1; level < n; ++level)
        for (std::size_t j = 0; j + level < n; ++j) {
          a[j] = (1 - t) * a[j] + t * a[j + 1];
          b[j] = (1 - t) * b[j] + t * b[j + 1];
        }
      const auto si = static_cast<Single>(i == 0 ? 0.0 : i == kRows - 1 ? 1.0 : a[0]);
      if (!s.empty() && !(si > s.back())) continue;
      s.push_back(si);
      theta.push_back(static_cast<Single>(b[0]));
    }
    return inline_table(path, {{"S", std::move(s)}, {"Theta", std::move(theta)}});
  }
  const double in = law.beta_in.at(f), out = law.beta_out.at(f);
  const double front = law.front.at(f), aft = law.aft.at(f);
  if (!(front <= aft))  // check() samples the span; this holds every span built
    throw InputError(path + ".front: " + number(front) + " at span " + number(f) +
                     " lies after aft (" + number(aft) +
                     "); the turning's shape numbers keep 0 <= front <= aft <= 1");
  std::vector<Single> s, beta;
  for (int i = 0; i < kRows; ++i) {
    // Evenly in the curve's own parameter: S(t) and Beta(t) directly.
    const LawPoint p = angle_law_point(front, aft, double(i) / (kRows - 1));
    s.push_back(static_cast<Single>(i == 0 ? 0.0 : i == kRows - 1 ? 1.0 : p.s));
    beta.push_back(static_cast<Single>(i == 0 ? in : i == kRows - 1 ? out : in + (out - in) * p.w));
  }
  // Rows that round to one S (a front or aft at the ends) are merged.
  std::vector<Single> s2, b2;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!s2.empty() && s[i] <= s2.back()) continue;
    s2.push_back(s[i]);
    b2.push_back(beta[i]);
  }
  if (s2.back() != 1.0f) s2.back() = 1.0f, b2.back() = static_cast<Single>(out);
  return inline_table(path, {{"S", std::move(s2)}, {"Beta", std::move(b2)}});
}

namespace {

/// The tip surface of a channel design with a tip gap: the shroud contour offset towards the
/// hub, normal to itself, by the gap (linear in the shroud's S between its edge lines, the
/// edge's gap beyond them).
class TipSurface {
 public:
  TipSurface(const BladeDesign& d, const ChannelGeometry& g) : g_(g), gap_(*d.tip_gap) {
    const std::string key = d.path + ": blade.tip_gap";
    // The shroud's m' from its leading to its trailing edge, by the midpoint rule.
    constexpr int kSteps = 400;
    u_.push_back(g.le_shroud);
    s_.push_back(0);
    auto last = g.shroud.at(g.le_shroud);
    for (int i = 1; i <= kSteps; ++i) {
      const double u = g.le_shroud + (g.te_shroud - g.le_shroud) * i / kSteps;
      const auto p = g.shroud.at(u);
      s_.push_back(s_.back() +
                   math::hypot(p[0] - last[0], p[1] - last[1]) / (0.5 * (p[1] + last[1])));
      u_.push_back(u);
      last = p;
    }
    for (double& v : s_) v /= s_.back();
    // The gap stays well inside the channel: below half its height at the edges and between.
    for (const double at : {0.0, 0.5, 1.0}) {
      const double u = u_of(at), h = height(u), gap = this->gap(u);
      if (!(gap < 0.5 * h))
        throw InputError(key + ": " + number(gap) + " at S = " + number(at) +
                         " is not below half the channel's height normal to the shroud there (" +
                         number(h) + "); a tip gap is a small clearance");
    }
    // The laws' fraction: the span whose meanline lies the gap inside the shroud at mid-chord,
    // measured along the shroud's normal there (exact wherever spans are parallel to it).
    const double u = u_of(0.5), gap = this->gap(u);
    const auto p = g.shroud.at(u), n = normal(u);
    const auto inside = [&](double f) {
      const auto q = g.meanline(f, u);
      return (q[0] - p[0]) * n[0] + (q[1] - p[1]) * n[1];
    };
    double lo = 0, hi = 1;
    for (int k = 0; k < 200 && lo < hi; ++k) {
      const double mid = 0.5 * (lo + hi);
      if (mid == lo || mid == hi) break;
      (inside(mid) > gap ? lo : hi) = mid;
    }
    fraction_ = 0.5 * (lo + hi);
  }

  /// The span fraction the tip section's laws are read at.
  double fraction() const { return fraction_; }

  /// The gap at the shroud's u.
  double gap(double u) const {
    const double t = u <= u_.front() ? 0 : u >= u_.back() ? 1 : s_at(u);
    return gap_.le + (gap_.te - gap_.le) * t;
  }

  /// The tip surface by v, the shroud's u spread over -0.02 to 1.02: continued beyond the
  /// shroud's ends along its end chords, so that an edge line through a contour's end (which
  /// the offset leaves a little outside) still crosses it.
  std::array<double, 2> extended(double v) const {
    const double u = kReach0 + (kReach1 - kReach0) * v;
    if (u >= 0 && u <= 1) return at(u);
    constexpr double kChord = 0.01;
    const double end = u < 0 ? 0 : 1, inner = u < 0 ? kChord : 1 - kChord;
    const auto a = at(end), b = at(inner);
    const double t = (u - end) / (end - inner);
    return {a[0] + t * (a[0] - b[0]), a[1] + t * (a[1] - b[1])};
  }
  /// v of the shroud's u.
  static double v_of(double u) { return (u - kReach0) / (kReach1 - kReach0); }

  /// The tip surface at the shroud's u.
  std::array<double, 2> at(double u) const {
    const auto p = g_.shroud.at(u), n = normal(u);
    const double gap = this->gap(u);
    return {p[0] + gap * n[0], p[1] + gap * n[1]};
  }

 private:
  /// The shroud's unit normal at u, towards the hub: from the chord between u -+ 0.01, ten of
  /// the contour's resampling intervals, so that the binary32 ripple of its points (an ulp of
  /// R over one interval) does not tilt it.
  std::array<double, 2> normal(double u) const {
    constexpr double kStep = 0.01;
    const double a = std::max(0.0, u - kStep), b = std::min(1.0, u + kStep);
    const auto p = g_.shroud.at(a), q = g_.shroud.at(b), h = g_.hub.at(u), s = g_.shroud.at(u);
    const double tz = q[0] - p[0], tr = q[1] - p[1], l = math::hypot(tz, tr);
    std::array<double, 2> n = {-tr / l, tz / l};
    if ((h[0] - s[0]) * n[0] + (h[1] - s[1]) * n[1] < 0) n = {-n[0], -n[1]};
    return n;
  }

  /// The channel's height at the shroud's u, along its normal to the hub's tangent line there.
  double height(double u) const {
    const auto h = g_.hub.at(u), s = g_.shroud.at(u), n = normal(u);
    return (h[0] - s[0]) * n[0] + (h[1] - s[1]) * n[1];
  }

  double s_at(double u) const {
    const std::size_t i = std::min<std::size_t>(
        std::upper_bound(u_.begin(), u_.end(), u) - u_.begin(), u_.size() - 1);
    const double t = (u - u_[i - 1]) / (u_[i] - u_[i - 1]);
    return s_[i - 1] + t * (s_[i] - s_[i - 1]);
  }

  double u_of(double s) const {
    const std::size_t i = std::min<std::size_t>(
        std::max<std::ptrdiff_t>(std::upper_bound(s_.begin(), s_.end(), s) - s_.begin(), 1),
        s_.size() - 1);
    const double t = (s - s_[i - 1]) / (s_[i] - s_[i - 1]);
    return u_[i - 1] + t * (u_[i] - u_[i - 1]);
  }

  static constexpr double kReach0 = -0.02, kReach1 = 1.02;
  const ChannelGeometry& g_;
  TipGap gap_;
  std::vector<double> u_, s_;  ///< the shroud's u and its S between the edge lines
  double fraction_ = 1;
};

}  // namespace

bool has_tip_gap(const BladeDesign& d) {
  return d.tip_gap && (d.tip_gap->le > 0 || d.tip_gap->te > 0);
}

double tip_span(const BladeDesign& d) {
  if (!has_tip_gap(d) || !d.channel || !d.channel->geometry) return 1;
  return TipSurface(d, *d.channel->geometry).fraction();
}

SpanInput channel_span(const BladeDesign& d, double f) {
  if (!d.channel || !d.channel->geometry)
    throw InputError(d.path + ": the design has no [channel]");
  const Channel& c = *d.channel;
  const ChannelGeometry& g = *c.geometry;
  std::optional<TipSurface> tip;
  if (has_tip_gap(d)) tip.emplace(d, g);
  const double top = tip ? tip->fraction() : 1;
  if (f > top)
    throw InputError(d.path + ": span " + number(f) + " lies beyond the tip (span " + number(top) +
                     ", where the tip gap cuts the blade)");
  const bool at_tip = tip && f == top;
  const detail::Curve blend = [&](double u) {
    return at_tip ? tip->extended(u) : g.meanline(f, u);
  };
  const std::string name = at_tip ? "the tip section" : "span " + number(f);
  const std::string key = d.path + ": channel.";
  // Each edge: the hub and shroud spans end where the line meets their contour.
  const auto edge = [&](bool leading) {
    const double hub = leading ? g.le_hub : g.te_hub, shroud = leading ? g.le_shroud : g.te_shroud;
    const auto& curve = leading ? g.le_curve : g.te_curve;
    const std::string what = key + (leading ? "leading_edge" : "trailing_edge");
    if (f == 0) return hub;
    if (f == 1) return shroud;
    if (curve) return detail::curve_crossing(blend, name, *curve, what);
    const double guess = (1 - f) * hub + f * shroud;
    return crossing(blend, name, g.hub.at(hub), g.shroud.at(shroud),
                    at_tip ? TipSurface::v_of(guess) : guess, what);
  };
  const double ule = edge(true), ute = edge(false);
  if (!(ule < ute))
    throw InputError(key + "trailing_edge: at span " + number(f) +
                     " the trailing edge does not lie downstream of the leading edge");
  SpanInput s;
  s.span = f;
  std::vector<Single> z, r;
  const int n = c.samples;
  for (int i = 0; i < n; ++i) {
    // Cosine spacing: closer at the edges, where the spline's natural ends would stray most.
    const double t = i == n - 1 ? 1 : 0.5 * (1 - math::cos(kPi * i / (n - 1)));
    const auto p = blend(ule + (ute - ule) * t);
    if (!(p[1] > 0))
      throw InputError(key + "hub: at span " + number(f) + " the meanline reaches R = " +
                       number(p[1]) + "; the blade's meanline must stay off the axis");
    z.push_back(static_cast<Single>(p[0]));
    r.push_back(static_cast<Single>(p[1]));
  }
  const std::string where = d.path + ": channel at span " + number(f);
  s.meanline = inline_table(where + " (meanline)", {{"Z", std::move(z)}, {"R", std::move(r)}});
  if (d.angle_law) {
    s.angle_law = d.angle_law;
    s.angles = detail::angle_law_table(*d.angle_law, f, d.path + ": angles", &s.meanline);
  }
  if (d.family) s.family = d.family;
  if (d.thickness_table) s.thickness = *d.thickness_table;
  return s;
}

void set_spans(BladeDesign& d, std::vector<double> fractions) {
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    if (!(fractions[i] >= 0 && fractions[i] <= 1) || (i > 0 && !(fractions[i] > fractions[i - 1])))
      throw InputError(d.path + ": spans: " + number(fractions[i]) +
                       "; span fractions run from 0 to 1 and rise strictly");
  }
  if (fractions.empty()) throw InputError(d.path + ": spans: none given; a blade needs a span");
  if (fractions.size() > 1000)
    throw InputError(d.path + ": spans: " + std::to_string(fractions.size()) + " is above 1000");
  if (!d.channel) {
    d.output_spans = std::move(fractions);
    return;
  }
  // With a tip gap the spans run from the hub to the tip, the last one the tip section.
  const double top = tip_span(d);
  std::vector<SpanInput> spans;
  for (double f : fractions) spans.push_back(channel_span(d, f == 1 ? top : f * top));
  d.spans = std::move(spans);
  d.tip_fractions.clear();
  if (top < 1) d.tip_fractions = std::move(fractions);
  d.output_spans.clear();
}

void set_spans(BladeDesign& d, int count) {
  if (count < 2 || count > 1000)
    throw InputError(d.path + ": spans: " + std::to_string(count) + " is outside 2 to 1000");
  std::vector<double> f;
  for (int i = 0; i < count; ++i) f.push_back(i == count - 1 ? 1.0 : double(i) / (count - 1));
  if (!d.channel && d.spans.size() == 1)
    throw InputError(d.path + ": spans: " + std::to_string(count) +
                     " asked of a blade of one given span, which has that section only");
  if (!d.channel) {
    // A table design's spans run between its own hub and shroud spans.
    const double a = d.spans.front().span, b = d.spans.back().span;
    for (int i = 0; i < count; ++i) f[i] = i == count - 1 ? b : a + (b - a) * i / (count - 1);
  }
  set_spans(d, std::move(f));
}

}  // namespace corvane::design
