#include "plot.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN  // (libstdc++ defines NOMINMAX)
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <vector>

#include "corvane/design.hpp"
#include "corvane/files.hpp"
#include "corvane/metrics.hpp"

#ifndef _WIN32
extern char** environ;
#endif

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// Lower case makes "Sheet.SVG" count as ".svg". A name without a dot gives an empty string, which
// matches no known format.
std::string extension_of(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char may hold for bytes outside ASCII.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

double degrees(Single radians) { return design::written_angle(radians, true); }

using WorkFolder = files::WorkFolder;

/// The terminal for the file's kind: white background, sized for a review sheet.
std::string terminal_for(const std::string& path, int width, int height) {
  // The extension alone picks the terminal. PNG is the fallback, so other endings have to be
  // turned away earlier with plot_format_known.
  const std::string ext = extension_of(path);
  std::ostringstream t;
  if (ext == ".svg") {
    t << "svg size " << width << ',' << height << " dynamic background rgb 'white' font 'sans,12'";
  } else if (ext == ".pdf") {
    // Here the size is in inches, at 100 units to the inch: 1200 by 900 becomes 12 by 9 inches.
    t << "pdfcairo size " << width / 100.0 << "in," << height / 100.0
      << "in background rgb 'white' font 'sans,8'";
  } else {
    t << "pngcairo size " << width << ',' << height << " background rgb 'white' font 'sans,10'";
  }
  return t.str();
}

/// A gnuplot range "[a:b]" around the values, padded by 5 % and never narrower than
/// `least`, so that a constant curve does not blow binary32 noise up to the whole axis.
std::string range(const std::vector<double>& values, double least, bool from_zero = false) {
  // The values must not be empty, since the results of both searches are dereferenced at once.
  double lo = *std::min_element(values.begin(), values.end());
  double hi = *std::max_element(values.begin(), values.end());
  if (from_zero) lo = std::min(lo, 0.0);
  const double mid = 0.5 * (lo + hi);
  // Values from 10 to 20 give a half width of 5.25 and so [9.75:20.25]. A constant 30 with a least
  // width of 1 gives [29.5:30.5].
  const double half = std::max(0.5 * (hi - lo) * 1.05, 0.5 * least);
  std::ostringstream r;
  r.precision(9);
  // With from_zero and no negative value the axis starts at exactly 0, without padding below.
  // Values from 2 to 8 then give [0:8.2], because lo has been lowered to 0 before the middle is
  // taken.
  r << '[' << (from_zero && lo >= 0 ? 0.0 : mid - half) << ':' << mid + half << ']';
  return r.str();
}

/// "set xrange [..]; set yrange [..]" for a square window around the points, so that equal
/// scales leave room for the tick labels even when the points lie along a line.
std::string square_window(const std::vector<double>& x, const std::vector<double>& y) {
  const auto [x0, x1] = std::minmax_element(x.begin(), x.end());
  const auto [y0, y1] = std::minmax_element(y.begin(), y.end());
  // 0.55 is half the larger extent plus a tenth. With x from 0 to 10 and y from 0 to 2 the half
  // width is 5.5, so x runs from -0.5 to 10.5 and y from -4.5 to 6.5. The 1e-9 keeps the window
  // open when all points coincide.
  const double half = 0.55 * std::max({*x1 - *x0, *y1 - *y0, 1e-9});
  const double cx = 0.5 * (*x0 + *x1), cy = 0.5 * (*y0 + *y1);
  std::ostringstream w;
  w.precision(9);
  w << "set xrange [" << cx - half << ':' << cx + half << "]\nset yrange [" << cy - half << ':'
    << cy + half << "]\n";
  return w.str();
}

/// A file name as a gnuplot single-quoted string: printable ASCII only, quotes doubled.
std::string quoted_name(const std::string& path) {
  std::string out = "'";
  // Only the last part of the path is shown. A name like a'b.csv becomes 'a''b.csv', which is how
  // gnuplot writes a quote inside single quotes.
  for (const char c : fs::path(path).filename().string()) {
    if (c == '\'') {
      out += "''";
    } else {
      // A line break in a name would cut the script line in two, so control characters become
      // question marks. So does each byte of a character outside ASCII, whether char is signed or
      // not.
      out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
  }
  return out + "'";
}

// The streams close when the function returns, which puts the data on disk before gnuplot is
// started. The columns of camber.dat are m', Beta, Theta, X and Y, and write_script picks them by
// number.
void write_data(const Camber& c, WorkFolder& work) {
  std::ofstream controls(work.file("meanline_controls.dat"));
  for (auto [z, r] : c.meanline.controls) controls << z << ' ' << r << '\n';
  std::ofstream meanline(work.file("meanline.dat"));
  for (const auto& p : c.meanline.points) meanline << p.z << ' ' << p.r << '\n';
  std::ofstream camber(work.file("camber.dat"));
  camber.precision(9);
  for (const auto& p : c.points)
    camber << p.mp << ' ' << degrees(p.beta) << ' ' << degrees(p.theta) << ' ' << p.x << ' ' << p.y
           << '\n';
  std::ofstream angles(work.file("angle_controls.dat"));
  // The control points carry S, but the angle panels are drawn over m', so S is scaled by the
  // meanline's full m' length: S = 0.5 with max_mp = 1.2 lands at 0.6.
  for (auto [s, angle] : c.controls)
    angles << static_cast<double>(s) * c.meanline.max_mp << ' ' << degrees(angle) << '\n';
}

void write_script(const Camber& c, WorkFolder& work, const std::string& path,
                  const std::string& title) {
  std::vector<double> beta, theta, x, y;
  for (const auto& p : c.points) {
    beta.push_back(degrees(p.beta));
    theta.push_back(degrees(p.theta));
    x.push_back(p.x);
    y.push_back(p.y);
  }
  // The given control points join the range of the panel they are drawn in; otherwise one lying
  // beyond the resampled curve could be cut off.
  for (auto [s, angle] : c.controls) (c.from_beta ? beta : theta).push_back(degrees(angle));
  std::ofstream gp(work.file("plot.gp"));
  // Settings carry over from one panel to the next, so the equal scales of the meridional view
  // (ratio -1) are switched off for the angle panels and on again for the last. The title arrives
  // as a finished gnuplot expression and is not quoted again; noenhanced keeps an underscore in a
  // file name from being read as a subscript.
  gp << "set terminal " << terminal_for(path, 1200, 900) << "\n"
     << "set output 'plot.out'\n"
     << "set multiplot layout 2,2 title " << title << " noenhanced\n"
     << "set grid\nset key below\nset xtics nomirror\nset ytics nomirror\n"
     << "set xlabel offset 0,0.3\n"
     << "set title 'Meridional view'\nset xlabel 'Z [input length unit]'\n"
        "set ylabel 'R [input length unit]'\nset size ratio -1\n"
     << "plot 'meanline.dat' using 1:2 with lines lw 2 title 'resampled meanline', "
        "'meanline_controls.dat' using 1:2 with linespoints pt 7 dt 2 title 'control polygon'\n"
     << "set size noratio\nset size 0.5,0.5\n"
     << "set title 'Blade angle'\nset xlabel \"m' [-]\"\nset ylabel 'Beta [deg]'\n"
     << "set yrange " << range(beta, 1) << "\n"
     << "plot 'camber.dat' using 1:2 with lines lw 2 title 'Beta'"
     << (c.from_beta ? ", 'angle_controls.dat' using 1:2 with points pt 7 title 'given'\n" : "\n")
     << "set title 'Wrap angle'\nset ylabel 'Theta [deg]'\n"
     << "set yrange " << range(theta, 1) << "\n"
     << "plot 'camber.dat' using 1:3 with lines lw 2 title 'Theta'"
     << (c.from_beta ? "\n" : ", 'angle_controls.dat' using 1:2 with points pt 7 title 'given'\n")
     << "set title 'Camber line seen along the axis'\nset xlabel 'X [input length unit]'\n"
        "set ylabel 'Y [input length unit]'\nset size ratio -1\n"
     << square_window(x, y) << "plot 'camber.dat' using 4:5 with lines lw 2 title 'camber line'\n"
     << "unset multiplot\n";
}

/// One colour per given span, the same in every panel of the blade sheet.
constexpr const char* kSpanColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                        "#17becf", "#8c564b", "#e377c2", "#bcbd22", "#7f7f7f"};

/// "set xrange ..; set yrange .." around the points for a view at equal scales (one unit of
/// y as long as `y_unit` of x), padded so that no curve runs along the frame, the narrower
/// extent widened to at least `least` of the wider, so that a flat channel does not become a
/// thin strip.
std::string padded_window(const std::vector<double>& x, const std::vector<double>& y, double least,
                          double y_unit = 1) {
  const auto [x0, x1] = std::minmax_element(x.begin(), x.end());
  const auto [y0, y1] = std::minmax_element(y.begin(), y.end());
  double wx = std::max(*x1 - *x0, 1e-12), wy = std::max(*y1 - *y0, 1e-12) * y_unit;
  const double pad = 0.07 * std::max(wx, wy);
  wx = std::max(wx + 2 * pad, least * (wy + 2 * pad));
  wy = std::max(wy + 2 * pad, least * wx) / y_unit;
  const double cx = 0.5 * (*x0 + *x1), cy = 0.5 * (*y0 + *y1);
  std::ostringstream w;
  w.precision(9);
  w << "set xrange [" << cx - wx / 2 << ':' << cx + wx / 2 << "]\nset yrange [" << cy - wy / 2
    << ':' << cy + wy / 2 << "]\n";
  return w.str();
}

/// What the blade sheet's script needs to know of the data.
struct Extent {
  std::string meridional_window;     ///< the meridional view's window, equal scales
  std::string development_window;    ///< the blade-to-blade view's window, equal scales
  std::string axial_window;          ///< the square window of the view along the axis
  std::string tics;                  ///< round tic steps for the 3-D view
  std::vector<int> passage_colour;   ///< per measured span: its given span's colour, or -1
  std::vector<std::string> figures;  ///< the key figures, one line each
  double rotation_x = 0, rotation_y = 0, rotation_dy = 0;  ///< the rotation arrow
  std::array<double, 2> pressure{}, suction{};             ///< mid-chord of the hub section's sides
};

std::string figure(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4g", v);
  return b;
}

/// The key figures printed on the sheet.
std::vector<std::string> key_figures(const design::Blade& blade,
                                     const design::BladeMetrics* metrics) {
  const auto& d = blade.design();
  const auto angle = [&](double radians) { return design::written_angle(radians, d.degrees); };
  const std::string ang = d.degrees ? " deg" : " rad", len = " " + d.length_unit;
  std::vector<std::string> out;
  out.push_back(std::to_string(d.blade_count) + " blades, " + std::to_string(d.spans.size()) +
                (d.spans.size() == 1 ? " given span" : " given spans") + ", rotation towards " +
                (d.rotation > 0 ? "+" : "-") + "Theta");
  const auto& sum = blade.summary();
  const auto gap = design::measured_tip_gap(blade);
  const auto span_range = [&](auto get, auto in_unit, const std::string& u) {
    return figure(in_unit(get(sum.front()))) + u + " at the hub to " +
           figure(in_unit(get(sum.back()))) + u + (gap ? " at the tip" : " at the shroud");
  };
  out.push_back("wrap: " +
                span_range([](const design::SpanSummary& s) { return s.wrap; }, angle, ang));
  out.push_back("solidity: " + span_range([](const design::SpanSummary& s) { return s.solidity; },
                                          [](double x) { return x; }, ""));
  if (gap)
    out.push_back("tip gap " + figure((*gap)[0]) + len + " at the leading edge to " +
                  figure((*gap)[1]) + len + " at the trailing edge (span " +
                  figure(d.spans.back().span) + ")");
  if (!metrics) {
    out.push_back("(metrics left out: no throat or passage)");
    return out;
  }
  const auto& m = metrics->spans;
  const auto o_s = design::figure("o_s").measured;
  const auto by_o_s = [&](const auto& a, const auto& b) { return o_s(a) < o_s(b); };
  const auto lo = std::min_element(m.begin(), m.end(), by_o_s);
  const auto hi = std::max_element(m.begin(), m.end(), by_o_s);
  out.push_back("throat o/s: " + figure(o_s(*lo)) + " (span " + figure(lo->span) + ") to " +
                figure(o_s(*hi)) + " (span " + figure(hi->span) + ")");
  const auto thin = std::min_element(
      m.begin(), m.end(), [](const auto& a, const auto& b) { return a.t_max < b.t_max; });
  const auto thick = std::max_element(
      m.begin(), m.end(), [](const auto& a, const auto& b) { return a.t_max < b.t_max; });
  out.push_back("thinnest section: span " + figure(thin->span) + ", t_max " + figure(thin->t_max) +
                len + "; thickest: span " + figure(thick->span) + ", t_max " +
                figure(thick->t_max) + len);
  const auto& area = metrics->passage.area;
  const auto amin = std::min_element(area.begin(), area.end());
  if (m.size() < 2) {
    out.push_back("one span: no throat area or passage area");
    return out;
  }
  out.push_back("throat area " + figure(metrics->throat_area) + len + "^2; passage area " +
                figure(area.front()) + " to " + figure(area.back()) + len + "^2, least " +
                figure(*amin) +
                " at S = " + figure(metrics->passage.s[std::size_t(amin - area.begin())]));
  return out;
}

/// The blade sheet's data: one file per quantity, one block (blank-line separated) per span.
Extent write_blade_data(const design::Blade& blade, const design::BladeMetrics* metrics,
                        WorkFolder& work, const FitOverlay* fit) {
  using design::Section;
  using design::SectionPoint;
  const auto& d = blade.design();
  const auto angle = [&](double radians) { return design::written_angle(radians, d.degrees); };
  const double pitch = design::pitch_angle(d.blade_count);
  Extent extent;
  std::ofstream contours(work.file("contours.dat"));
  contours.precision(9);
  std::vector<double> mz, mr;  // the meridional view's points
  for (const auto* c : {&blade.hub(), &blade.shroud()}) {
    for (const auto& p : *c) {
      contours << p[0] << ' ' << p[1] << '\n';
      mz.push_back(p[0]);
      mr.push_back(p[1]);
    }
    contours << "\n\n";
  }
  std::ofstream meanlines(work.file("meanlines.dat")), angles(work.file("angles.dat")),
      development(work.file("development.dat")), throat(work.file("throat.dat")),
      stack(work.file("stack.dat"));
  for (auto* f : {&meanlines, &angles, &development, &throat, &stack}) f->precision(9);
  std::vector<double> dx, dy;  // the development's points
  const auto& given = blade.given();
  for (std::size_t k = 0; k < blade.cambers().size(); ++k) {
    const Camber& c = blade.cambers()[k];
    for (const auto& p : c.meanline.points) meanlines << p.z << ' ' << p.r << '\n';
    for (const auto& p : c.points)
      angles << p.mp << ' ' << angle(p.beta) << ' ' << blade.thickness(k, p.s) << '\n';
    // The section and its two neighbours, closed loops, in (m', Theta).
    for (int neighbour : {-1, 0, 1}) {
      const auto& loop = given[k].loop;
      for (std::size_t i = 0; i <= loop.size(); ++i) {
        const SectionPoint& p = loop[i % loop.size()];
        const double theta = angle(p.theta + neighbour * pitch);
        development << p.mp << ' ' << theta << '\n';
        dx.push_back(p.mp);
        dy.push_back(theta);
      }
      development << "\n\n";
    }
    // The stacking point: on the camber line at s, or the section's centroid in the view.
    const auto& cam = given[k].camber;
    if (d.stack_centroid) {
      const auto& loop = given[k].loop;
      double area = 0, cx = 0, cy = 0;
      for (std::size_t j = 0; j < loop.size(); ++j) {
        const SectionPoint &a = loop[j], &b = loop[(j + 1) % loop.size()];
        const double cross = a.mp * b.theta - b.mp * a.theta;
        area += cross;
        cx += (a.mp + b.mp) * cross;
        cy += (a.theta + b.theta) * cross;
      }
      stack << cx / (3 * area) << ' ' << angle(cy / (3 * area)) << "\n\n\n";
    } else {
      std::size_t i = 1;
      while (i + 1 < cam.size() && cam[i].s < d.stack_s) ++i;
      const double t = std::clamp((d.stack_s - cam[i - 1].s) / (cam[i].s - cam[i - 1].s), 0.0, 1.0);
      stack << cam[i - 1].mp + t * (cam[i].mp - cam[i - 1].mp) << ' '
            << angle(cam[i - 1].theta + t * (cam[i].theta - cam[i - 1].theta)) << "\n\n\n";
    }
    // The throat, where this span was measured.
    bool drawn = false;
    if (metrics)
      for (const auto& m : metrics->spans)
        if (m.span == given[k].span && !drawn) {
          throat << m.throat_blade.mp << ' ' << angle(m.throat_blade.theta) << '\n'
                 << m.throat_next.mp << ' ' << angle(m.throat_next.theta) << '\n';
          drawn = true;
        }
    if (!drawn) throat << "NaN NaN\n";
    throat << "\n\n";
    for (auto* f : {&meanlines, &angles}) *f << "\n\n";
  }
  // The sides named on the hub section, at mid-chord.
  for (design::Side side : {design::Side::Pressure, design::Side::Suction}) {
    std::vector<const SectionPoint*> points;
    for (const SectionPoint& p : given.front().loop)
      if (p.side == side) points.push_back(&p);
    const SectionPoint& mid = *points[points.size() / 2];
    (side == design::Side::Pressure ? extent.pressure : extent.suction) = {mid.mp,
                                                                           angle(mid.theta)};
  }
  // The rotation arrow: from the middle of the development's top, one sixth of a pitch long.
  const auto [dx0, dx1] = std::minmax_element(dx.begin(), dx.end());
  const auto [dy0, dy1] = std::minmax_element(dy.begin(), dy.end());
  extent.rotation_x = *dx0 + 0.08 * (*dx1 - *dx0);
  extent.rotation_dy = angle(d.rotation * pitch) / 3;
  extent.rotation_y = d.rotation > 0 ? *dy1 - 0.1 * (*dy1 - *dy0) - extent.rotation_dy
                                     : *dy0 + 0.1 * (*dy1 - *dy0) - extent.rotation_dy;
  extent.development_window = padded_window(dx, dy, 0, design::radians_per_unit(d.degrees));
  // The passage: the gap of every span measured, and the area through the row.
  std::ofstream passage(work.file("passage.dat")), area(work.file("area.dat")),
      spanwise(work.file("spanwise.dat"));
  for (auto* f : {&passage, &area, &spanwise}) f->precision(9);
  if (metrics) {
    const auto& p = metrics->passage;
    for (std::size_t k = 0; k < metrics->spans.size(); ++k) {
      for (std::size_t j = 0; j < p.s.size(); ++j) passage << p.s[j] << ' ' << p.gap[k][j] << '\n';
      passage << "\n\n";
      int colour = -1;
      for (std::size_t g = 0; g < given.size(); ++g)
        if (given[g].span == metrics->spans[k].span) colour = int(g);
      extent.passage_colour.push_back(colour);
      const auto& m = metrics->spans[k];
      spanwise << m.span << ' ' << design::figure("o_s").measured(m) << ' ' << m.solidity << '\n';
    }
    for (std::size_t j = 0; j < p.s.size(); ++j) area << p.s[j] << ' ' << p.area[j] << '\n';
  } else {
    for (const auto& s : blade.summary()) spanwise << s.span << " NaN " << s.solidity << '\n';
  }
  extent.figures = key_figures(blade, metrics);
  if (fit) {
    // The reference points, per given span, and their distances around each loop.
    std::ofstream reference(work.file("fit.dat"));
    reference.precision(9);
    for (const auto& span : fit->spans) {
      for (const auto& p : span)
        reference << p.mp << ' ' << angle(p.theta) << ' ' << p.along << ' ' << p.deviation << '\n';
      reference << "NaN NaN NaN NaN\n\n\n";
    }
  }
  // The leading and trailing edges across the span, and the blade with its two neighbours.
  // Eleven spans seen along the axis; a blade of one given span shows that one.
  const std::vector<Section> sections = blade.sections(given.size() > 1 || d.channel ? 11 : 0);
  std::ofstream edges(work.file("edges.dat")), solid(work.file("blades.dat"));
  edges.precision(9);
  solid.precision(9);
  for (int end = 0; end < 2; ++end) {
    for (const Section& s : sections) {
      const SectionPoint& p = end == 0 ? s.camber.front() : s.camber.back();
      edges << p.z << ' ' << p.r << '\n';
      mz.push_back(p.z);
      mr.push_back(p.r);
    }
    edges << "\n\n";
  }
  extent.meridional_window = padded_window(mz, mr, 0.4);
  std::vector<double> xs, ys;
  for (int neighbour : {0, -1, 1}) {
    for (const Section& s : sections) {
      for (std::size_t i = 0; i <= s.loop.size(); ++i) {
        const SectionPoint& p = s.loop[i % s.loop.size()];
        const auto [x, y] = design::cartesian(p.r, p.theta + neighbour * pitch);
        xs.push_back(x);
        ys.push_back(y);
        solid << xs.back() << ' ' << ys.back() << ' ' << p.z << '\n';
      }
      solid << '\n';
    }
    solid << '\n';
  }
  // Tic marks of the 3-D view: a round step that gives about four per axis.
  const auto [x0, x1] = std::minmax_element(xs.begin(), xs.end());
  const auto [y0, y1] = std::minmax_element(ys.begin(), ys.end());
  const double size = std::max({*x1 - *x0, *y1 - *y0, 1e-12});
  double step = std::pow(10.0, std::floor(std::log10(size / 4)));
  for (double f : {2.0, 5.0, 10.0})
    if (size / step > 5) step = std::pow(10.0, std::floor(std::log10(size / 4))) * f;
  std::ostringstream tics;
  tics.precision(9);
  tics << "set xtics " << step << "\nset ytics " << step << "\nset ztics " << step << "\n";
  extent.axial_window = square_window(xs, ys);
  extent.tics = tics.str();
  return extent;
}

/// A text as a gnuplot double-quoted string: printable ASCII, quotes and backslashes escaped.
std::string quoted_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return out + "\"";
}

void write_blade_script(const design::Blade& blade, const design::BladeMetrics* metrics,
                        WorkFolder& work, const std::string& path, const Extent& extent,
                        const FitOverlay* fit) {
  const auto& d = blade.design();
  const std::string len = d.length_unit;
  const char* ang = d.degrees ? "deg" : "rad";
  std::vector<double> beta, thickness;
  for (std::size_t k = 0; k < blade.cambers().size(); ++k) {
    for (const auto& p : blade.cambers()[k].points) {
      beta.push_back(design::written_angle(p.beta, d.degrees));
      thickness.push_back(blade.thickness(k, p.s));
    }
  }
  const std::size_t spans = blade.cambers().size();
  std::ofstream gp(work.file("plot.gp"));
  gp.precision(9);
  gp << "set terminal " << terminal_for(path, 1800, 1650) << "\n"
     << "set output 'plot.out'\n"
     << "set multiplot layout 3,3 title 'corvane blade: ' . " << quoted_name(d.path) << " . ' ("
     << d.blade_count << " blades)' noenhanced\n"
     << "set grid\nset key below\nset xtics nomirror\nset ytics nomirror\n"
     << "span(k) = sprintf('span %g', word('";
  for (const auto& s : blade.given()) gp << s.span << ' ';
  gp << "', k + 1) + 0)\ncolour(k) = word('";
  for (std::size_t k = 0; k < spans; ++k)
    gp << kSpanColours[k % (sizeof kSpanColours / sizeof *kSpanColours)] << ' ';
  gp << "', k + 1)\n"
     // Meridional view, equal scales.
     << "set title 'Meridional view'\nset xlabel 'Z [" << len << "]'\nset ylabel 'R [" << len
     << "]'\nset size ratio -1\n"
     << extent.meridional_window
     << "plot 'contours.dat' index 0 using 1:2 with lines lw 2 lc 'black' title 'hub', "
        "'' index 1 using 1:2 with lines lw 2 lc 'gray40' title 'shroud', "
        "for [k=0:"
     << spans - 1
     << "] 'meanlines.dat' index k using 1:2 with lines lw 1.5 dt 2 lc rgb colour(k) "
        "title span(k), 'edges.dat' index 0 using 1:2 with lines lw 2 lc 'black' dt 4 title "
        "'LE', '' index 1 using 1:2 with lines lw 2 lc 'gray40' dt 4 title 'TE'\n"
     << "set size noratio\nset autoscale x\n"
     // Blade angle and thickness.
     << "set title 'Blade angle'\nset xlabel \"m' [-]\"\nset ylabel 'Beta [" << ang << "]'\n"
     << "set yrange " << range(beta, d.degrees ? 1 : 0.02) << "\n"
     << "plot for [k=0:" << spans - 1
     << "] 'angles.dat' index k using 1:2 with lines lw 2 lc rgb colour(k) title span(k)\n"
     << "set title 'Thickness'\nset ylabel 'T [" << len << "]'\n"
     << "set yrange " << range(thickness, 0, true) << "\n"
     << "plot for [k=0:" << spans - 1
     << "] 'angles.dat' index k using 1:3 with lines lw 2 lc rgb colour(k) title span(k)\n"
     << "set autoscale y\n"
     // Blade to blade, equal scales: one radian of Theta as long as one unit of m'.
     << "set title \"Blade to blade (m', Theta): each section between its two neighbours\"\n"
        "set xlabel \"m' [-]\"\nset ylabel 'Theta ["
     << ang << "]'\nset size ratio " << -design::radians_per_unit(d.degrees) << "\n"
     << extent.development_window << "set arrow 1 from " << extent.rotation_x << ','
     << extent.rotation_y << " rto 0," << extent.rotation_dy << " head filled lw 2 lc 'black'\n"
     << "set label 1 'rotation' at " << extent.rotation_x << ',' << extent.rotation_y
     << " offset 1,0 left\n"
     << "set label 3 'pressure side' at " << extent.pressure[0] << ',' << extent.pressure[1]
     << " point pt 1 ps 0.8 offset " << (d.rotation > 0 ? "-1,1.2" : "1,-1.2") << " right\n"
     << "set label 4 'suction side' at " << extent.suction[0] << ',' << extent.suction[1]
     << " point pt 1 ps 0.8 offset " << (d.rotation > 0 ? "1,-1.2" : "-1,1.2") << " left\n"
     << "plot for [k=0:" << spans - 1
     << "] 'development.dat' index 3*k+1 using 1:2 with lines lw 2 lc rgb colour(k) title "
        "span(k), for [k=0:"
     << spans - 1
     << "] '' index 3*k using 1:2 with lines lw 1 dt 3 lc rgb colour(k) notitle, for [k=0:"
     << spans - 1
     << "] '' index 3*k+2 using 1:2 with lines lw 1 dt 3 lc rgb colour(k) notitle, "
        "'throat.dat' using 1:2 with linespoints lw 2 pt 7 ps 0.6 lc 'black' title 'throat', "
        "'stack.dat' using 1:2 with points pt 6 ps 1.5 lc 'black' title 'stacking point'"
     << (fit ? ", for [k=0:" + std::to_string(spans - 1) +
                   "] 'fit.dat' index k using 1:2 with points pt 7 ps 0.25 lc 'black' title "
                   "(k == 0 ? 'reference' : '')"
             : std::string())
     << "\nunset arrow 1\nunset label 1\nunset label 3\nunset label 4\nset size noratio\n"
        "set autoscale\n"
     // The passage against S.
     << "set title 'Passage: the gap to the next blade and the area through the row'\n"
        "set xlabel 'S [-]'\nset ylabel 'gap ["
     << len << "]'\n";
  // A blade of one span has no area through the row.
  const bool area = metrics && metrics->spans.size() > 1;
  if (metrics) {
    if (area) gp << "set y2label 'A [" << len << "^2]'\nset y2tics\n";
    gp << "plot ";
    for (std::size_t k = 0; k < extent.passage_colour.size(); ++k) {
      const int c = extent.passage_colour[k];
      gp << (k ? ", " : "") << "'passage.dat' index " << k << " using 1:2 with lines lw "
         << (c >= 0 ? 2 : 1) << " lc rgb '"
         << (c >= 0 ? kSpanColours[std::size_t(c) % (sizeof kSpanColours / sizeof *kSpanColours)]
                    : "#b0b0b0")
         << "' " << (c >= 0 ? "title span(" + std::to_string(c) + ")" : std::string("notitle"));
    }
    if (area)
      gp << ", 'area.dat' using 1:2 axes x1y2 with lines lw 3 dt 2 lc 'black' title 'area A(S)'\n"
         << "unset y2label\nunset y2tics";
    gp << '\n';
  } else {
    gp << "set label 2 'metrics left out' at graph 0.5,0.5 center\nplot [0:1][0:1] NaN notitle\n"
       << "unset label 2\n";
  }
  if (fit) {
    // The fit's panel in place of the key figures (which summary.txt lists).
    gp << "set title 'Fit: each reference point from the fitted surface'\n"
          "set xlabel 'around the section: LE, pressure side, TE, suction side [-]'\n"
          "set ylabel 'distance [% of the mid-span meridional length]'\nset yrange [0:*]\n"
       << "plot for [k=0:" << spans - 1
       << "] 'fit.dat' index k using 3:4 with lines lw 1.5 lc rgb colour(k) title span(k)\n"
       << "set autoscale y\n";
  } else {
    // The key figures.
    gp << "set title 'Key figures'\nunset border\nunset xtics\nunset ytics\nunset grid\n"
          "unset xlabel\nunset ylabel\n";
    for (std::size_t i = 0; i < extent.figures.size(); ++i)
      gp << "set label " << 10 + i << ' ' << quoted_text(extent.figures[i]) << " at graph 0.02,"
         << 0.92 - 0.13 * double(i) << " left noenhanced\n";
    gp << "plot [0:1][0:1] NaN notitle\n";
    for (std::size_t i = 0; i < extent.figures.size(); ++i) gp << "unset label " << 10 + i << '\n';
  }
  gp << "set border\nset xtics nomirror\nset ytics nomirror\nset grid\n"
     // 3-D view and the view along the axis, with the two neighbouring blades.
     << "set title 'The blade and its neighbours'\nset xlabel 'X [" << len << "]'\nset ylabel 'Y ["
     << len << "]'\nset zlabel 'Z [" << len
     << "]' rotate parallel\n"
        "set view equal xyz\nset view 65, 35, 1.3\nunset key\nset ticslevel 0\n"
     << extent.tics
     << "splot 'blades.dat' index 0 using 1:2:3 with lines lc 'red' title 'blade', "
        "'' index 1:2 using 1:2:3 with lines lc 'gray50' title 'neighbours'\n"
     << "set key below\nset title 'Seen along the axis (from +Z)'\nset size ratio -1\n"
     << "set xtics autofreq\nset ytics autofreq\n"
     << extent.axial_window
     << "plot 'blades.dat' index 0 using 1:2 with lines lc 'red' title 'blade', "
        "'' index 1:2 using 1:2 with lines lc 'gray50' title 'neighbours'\n"
     << "set size noratio\nset autoscale\n"
     // Over the span: the throat's o/s and the solidity.
     << "set title 'Over the span: throat o/s and solidity'\nset xlabel 'span [-]'\n"
        "set ylabel 'o/s [-]'\nset y2label 'solidity [-]'\nset y2tics\n"
     << "plot 'spanwise.dat' using 1:2 with linespoints lw 2 pt 7 lc 'black' title 'o/s', "
        "'' using 1:3 axes x1y2 with linespoints lw 2 pt 5 dt 2 lc 'gray40' title 'solidity'\n"
     << "unset multiplot\n";
}

/// What gnuplot said in its log, without the private folder's path, which means nothing to
/// the user.
std::string gnuplot_said(const std::string& log, const WorkFolder& work) {
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::string said = text.str();
  for (std::size_t at; (at = said.find(work.path())) != std::string::npos;)
    said.replace(at, work.path().size() + 1, "");
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ' || said.back() == '\r'))
    said.pop_back();
  return said;
}

#ifdef _WIN32
/// Runs gnuplot on the script in the work folder, without a shell (CreateProcess).
void run_gnuplot(const std::string& gnuplot, WorkFolder& work) {
  const std::string log = work.file("gnuplot.log");
  work.file("plot.out");  // registered before gnuplot makes it
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE out = ::CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw InputError("cannot run " + gnuplot + ": no log file");
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = start.hStdError = out;
  std::string command = "\"" + gnuplot + "\" plot.gp";
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessA(gnuplot.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, work.path().c_str(), &start, &process);
  ::CloseHandle(out);
  if (!started) throw InputError("cannot run " + gnuplot);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (status != 0) {
    std::string said = gnuplot_said(log, work);
    if (said.empty()) said = "gnuplot exited with status " + std::to_string(status);
    throw InputError("gnuplot failed to draw the plot: " + said);
  }
}
#else
/// Runs gnuplot on the script in the work folder, without a shell.
void run_gnuplot(const std::string& gnuplot, WorkFolder& work) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = work.file("gnuplot.log");
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  work.file("plot.out");  // registered before gnuplot makes it
  posix_spawn_file_actions_addchdir_np(&actions, work.path().c_str());
  std::vector<char*> argv = {const_cast<char*>(gnuplot.c_str()), const_cast<char*>("plot.gp"),
                             nullptr};
  // The ending signals wait while gnuplot starts, so that the handler knows it once they
  // arrive; gnuplot itself starts with none of them blocked.
  sigset_t ending, before, none;
  sigemptyset(&ending);
  sigemptyset(&none);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&ending, sig);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, gnuplot.c_str(), &actions, &attributes, argv.data(), environ);
  if (rc == 0) files::set_child_process(pid);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw InputError("cannot run " + gnuplot + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  files::set_child_process(0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // gnuplot names its script and data by the private folder's path; say what went wrong
    // in its own words without it.
    std::string said = gnuplot_said(log, work);
    if (said.empty())
      said = WIFSIGNALED(status)
                 ? "gnuplot was ended by signal " + std::to_string(WTERMSIG(status))
                 : "gnuplot exited with status " + std::to_string(WEXITSTATUS(status));
    throw InputError("gnuplot failed to draw the plot: " + said);
  }
}
#endif

}  // namespace

bool plot_format_known(const std::string& path) {
  const std::string ext = extension_of(path);
  return ext == ".svg" || ext == ".png" || ext == ".pdf";
}

std::string find_gnuplot() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::stringstream folders(path);
  std::string folder;
#ifdef _WIN32
  while (std::getline(folders, folder, ';')) {
    if (folder.empty()) continue;
    const std::string candidate = (fs::path(folder) / "gnuplot.exe").string();
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
#else
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = (fs::path(folder) / "gnuplot").string();
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
#endif
  return {};
}

void plot_camber(const Camber& camber, const std::string& gnuplot, files::Output& out,
                 const std::string& meanline_file, const std::string& angles_file) {
  const std::string& path = out.name();
  WorkFolder work("plot");
  write_data(camber, work);
  write_script(camber, work, path,
               "'corvane camber line: ' . " + quoted_name(meanline_file) + " . ', ' . " +
                   quoted_name(angles_file));
  run_gnuplot(gnuplot, work);
  out.stage_file(work.file("plot.out"));
}

std::string plot_blade_content(const design::Blade& blade, const design::BladeMetrics* metrics,
                               const std::string& gnuplot, const std::string& name,
                               const FitOverlay* fit) {
  WorkFolder work("plot");
  const Extent extent = write_blade_data(blade, metrics, work, fit);
  write_blade_script(blade, metrics, work, name, extent, fit);
  run_gnuplot(gnuplot, work);
  std::ifstream in(work.file("plot.out"), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  if (!in && !in.eof()) throw design::InputError("--plot: cannot read gnuplot's output");
  return content.str();
}

void plot_blade(const design::Blade& blade, const design::BladeMetrics* metrics,
                const std::string& gnuplot, files::Output& out, const FitOverlay* fit) {
  const std::string& path = out.name();
  WorkFolder work("plot");
  const Extent extent = write_blade_data(blade, metrics, work, fit);
  write_blade_script(blade, metrics, work, path, extent, fit);
  run_gnuplot(gnuplot, work);
  out.stage_file(work.file("plot.out"));
}

}  // namespace corvane::cli
