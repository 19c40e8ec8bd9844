// The figures of a span, each stated once, and the files and summary lines that list them.

#include "corvane/design/figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "corvane/text.hpp"

namespace corvane::design {
namespace {

using U = FigureUnit;

/// A figure's entry: the measured value `m`, the summary's value `g` (either may be absent).
#define CORVANE_MEASURED(expr) [](const SpanMetrics& m) -> double { return expr; }
#define CORVANE_GIVEN(expr) [](const SpanSummary& g) -> double { return expr; }

std::vector<Figure> make_figures() {
  std::vector<Figure> f;
  const auto add = [&](std::string_view key, std::string_view column, std::string_view title,
                       FigureUnit unit, double (*measured)(const SpanMetrics&),
                       double (*given)(const SpanSummary&) = nullptr, std::string_view heading = "",
                       int given_place = -1, int measured_place = -1) {
    f.push_back({key, column, title, unit, measured, given, heading, given_place, measured_place});
  };
  add("span", "span", "the span fraction from hub 0 to shroud 1", U::None, CORVANE_MEASURED(m.span),
      CORVANE_GIVEN(g.span), "span", 0, 0);
  add("throat", "throat", "the narrowest passage to the next blade, along the span's surface",
      U::Length, CORVANE_MEASURED(m.throat), nullptr, "throat", -1, 1);
  add("o_s", "o/s", "the throat over the pitch at its mean radius", U::None,
      CORVANE_MEASURED(m.throat / m.throat_pitch), nullptr, "o/s", -1, 2);
  // The throat's ends: on this blade and on the next.
  add("throat_blade.S", "throat_S_blade", "the throat's end on this blade: S", U::None,
      CORVANE_MEASURED(m.throat_blade.s), nullptr, "S_throat", -1, 3);
  add("throat_blade.Mp", "throat_Mp_blade", "the throat's end on this blade: m'", U::None,
      CORVANE_MEASURED(m.throat_blade.mp));
  add("throat_blade.Z", "throat_Z_blade", "the throat's end on this blade: Z", U::Length,
      CORVANE_MEASURED(m.throat_blade.z));
  add("throat_blade.R", "throat_R_blade", "the throat's end on this blade: R", U::Length,
      CORVANE_MEASURED(m.throat_blade.r));
  add("throat_blade.Theta", "throat_Theta_blade", "the throat's end on this blade: Theta", U::Angle,
      CORVANE_MEASURED(m.throat_blade.theta));
  add("throat_next.S", "throat_S_next", "the throat's end on the next blade: S", U::None,
      CORVANE_MEASURED(m.throat_next.s));
  add("throat_next.Mp", "throat_Mp_next", "the throat's end on the next blade: m'", U::None,
      CORVANE_MEASURED(m.throat_next.mp));
  add("throat_next.Z", "throat_Z_next", "the throat's end on the next blade: Z", U::Length,
      CORVANE_MEASURED(m.throat_next.z));
  add("throat_next.R", "throat_R_next", "the throat's end on the next blade: R", U::Length,
      CORVANE_MEASURED(m.throat_next.r));
  add("throat_next.Theta", "throat_Theta_next", "the throat's end on the next blade: Theta",
      U::Angle, CORVANE_MEASURED(m.throat_next.theta));
  add("t_max", "t_max", "the thickest point, measured on the section", U::Length,
      CORVANE_MEASURED(m.t_max), nullptr, "t_max", -1, 4);
  add("t_max_design", "t_max_design", "the thickness law's maximum", U::Length,
      CORVANE_MEASURED(m.t_max_design), CORVANE_GIVEN(g.t_max), "T_max", 6, -1);
  add("s_t_max", "S_t_max", "the S of the thickest point", U::None, CORVANE_MEASURED(m.s_t_max),
      nullptr, "S_t_max", -1, 5);
  add("s_t_max_design", "S_t_max_design", "the S of the thickness law's maximum", U::None,
      CORVANE_MEASURED(m.s_t_max_design));
  add("le_radius", "le_radius", "the leading edge's radius of curvature at its tip", U::Length,
      CORVANE_MEASURED(m.le_radius), nullptr, "le_radius", -1, 6);
  add("le_radius_design", "le_radius_design", "the design's leading-edge radius", U::Length,
      CORVANE_MEASURED(m.le_radius_design));
  add("te_radius", "te_radius", "the trailing edge's radius of curvature at its tip (cut: 0)",
      U::Length, CORVANE_MEASURED(m.te_radius), nullptr, "te_radius", -1, 7);
  add("te_radius_design", "te_radius_design", "the design's trailing-edge radius", U::Length,
      CORVANE_MEASURED(m.te_radius_design));
  add("le_wedge", "le_wedge", "the angle between the two sides at the leading edge", U::Angle,
      CORVANE_MEASURED(m.le_wedge));
  add("te_wedge", "te_wedge", "the angle between the two sides at the trailing edge", U::Angle,
      CORVANE_MEASURED(m.te_wedge));
  add("te_wedge_design", "te_wedge_design", "the design's trailing-edge wedge", U::Angle,
      CORVANE_MEASURED(m.te_wedge_design));
  add("chord", "chord", "the straight distance between the camber line's ends", U::Length,
      CORVANE_MEASURED(m.chord), CORVANE_GIVEN(g.chord), "chord", 7, -1);
  add("stagger", "stagger", "the chord line's angle in (m', Theta) from the meridional direction",
      U::Angle, CORVANE_MEASURED(m.stagger), nullptr, "stagger", -1, 8);
  add("beta_in", "beta_in", "the camber line's angle at the leading edge", U::Angle,
      CORVANE_MEASURED(m.beta_in), CORVANE_GIVEN(g.beta_in), "Beta_in", 3, -1);
  add("beta_in_design", "beta_in_design", "the design's inlet angle", U::Angle,
      CORVANE_MEASURED(m.beta_in_design));
  add("beta_out", "beta_out", "the camber line's angle at the trailing edge", U::Angle,
      CORVANE_MEASURED(m.beta_out), CORVANE_GIVEN(g.beta_out), "Beta_out", 4, -1);
  add("beta_out_design", "beta_out_design", "the design's outlet angle", U::Angle,
      CORVANE_MEASURED(m.beta_out_design));
  add("camber", "camber", "beta_out - beta_in", U::Angle, CORVANE_MEASURED(m.camber));
  add("wrap", "wrap", "Theta at the trailing edge less Theta at the leading edge", U::Angle,
      CORVANE_MEASURED(m.wrap), CORVANE_GIVEN(g.wrap), "wrap", 2, -1);
  add("pitch", "pitch", "2 pi R / blades at the mean of the camber line's ends' radii", U::Length,
      CORVANE_MEASURED(m.pitch), CORVANE_GIVEN(g.pitch), "pitch", 8, -1);
  add("solidity", "solidity", "chord / pitch", U::None, CORVANE_MEASURED(m.solidity),
      CORVANE_GIVEN(g.solidity), "solidity", 9, 9);
  // Not columns of metrics.csv.
  add("t_max_chord", "", "the thickest point over the chord", U::None,
      CORVANE_MEASURED(m.t_max / m.chord));
  add("throat_pitch", "", "the pitch 2 pi R / blades at the throat's mean radius", U::Length,
      CORVANE_MEASURED(m.throat_pitch));
  add("max_mp", "", "the total m' of the span's meanline", U::None, nullptr,
      CORVANE_GIVEN(g.max_mp), "MaxMp", 1, -1);
  add("t_min", "", "the thickness law's least thickness", U::Length, nullptr,
      CORVANE_GIVEN(g.t_min), "T_min", 5, -1);
  return f;
}

#undef CORVANE_MEASURED
#undef CORVANE_GIVEN

/// Numbers as the CSV files write them, the shortest text that reads back to the value (as
/// sections.csv's); empty for none.
std::string_view cell(double v, char (&buffer)[32]) {
  if (std::isnan(v)) return {};
  return {buffer, static_cast<std::size_t>(write_text(buffer, v == 0 ? 0.0 : v) - buffer)};
}

/// The figures of one of the summary's tables, in its order.
std::vector<const Figure*> placed(int Figure::*place) {
  std::vector<const Figure*> out;
  for (const Figure& f : figures())
    if (f.*place >= 0) out.push_back(&f);
  std::sort(out.begin(), out.end(),
            [&](const Figure* a, const Figure* b) { return a->*place < b->*place; });
  return out;
}

/// One of the summary's tables: a heading line, then per row the span as %-6.3g and the rest
/// as %-10.6g, the last unpadded.
template <class Row, class Value>
std::string summary_table(const std::vector<const Figure*>& columns, const std::vector<Row>& rows,
                          Value value) {
  std::string out = "  ";
  char cell_text[64];
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::string heading(columns[c]->heading);
    if (c + 1 < columns.size())
      heading.resize(std::max<std::size_t>(heading.size(), c == 0 ? 6 : 10), ' ');
    out += heading + (c + 1 < columns.size() ? "  " : "");
  }
  out += '\n';
  for (const Row& row : rows) {
    out += "  ";
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const double v = value(*columns[c], row);
      std::snprintf(cell_text, sizeof cell_text,
                    c == 0                   ? "%-6.3g  "
                    : c + 1 < columns.size() ? "%-10.6g  "
                                             : "%-.6g",
                    v);
      out += cell_text;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

const std::vector<Figure>& figures() {
  static const std::vector<Figure> all = make_figures();
  return all;
}

const Figure& figure(std::string_view key) {
  for (const Figure& f : figures())
    if (f.key == key) return f;
  throw std::out_of_range("no figure " + std::string(key));
}

std::string unit_name(FigureUnit unit, const BladeDesign& d) {
  switch (unit) {
    case FigureUnit::Length:
      return d.length_unit;
    case FigureUnit::Angle:
      return d.degrees ? "deg" : "rad";
    case FigureUnit::Area:
      return d.length_unit + "^2";
    case FigureUnit::None:
      break;
  }
  return "-";
}

double in_design_units(FigureUnit unit, double value, const BladeDesign& d) {
  return unit == FigureUnit::Angle && d.degrees ? value * (180 / std::numbers::pi) : value;
}

std::string metrics_csv(const Blade& blade, const BladeMetrics& metrics) {
  const BladeDesign& d = blade.design();
  std::vector<const Figure*> columns;
  for (const Figure& f : figures())
    if (!f.column.empty() && f.measured) columns.push_back(&f);
  std::string out;
  for (const Figure* f : columns) {
    out += (f == columns.front() ? "" : ",") + std::string(f->column);
    if (f->key != "span") out += " [" + unit_name(f->unit, d) + "]";
  }
  out += '\n';
  char buffer[32];
  for (const SpanMetrics& m : metrics.spans) {
    for (const Figure* f : columns) {
      if (f != columns.front()) out += ',';
      out += cell(in_design_units(f->unit, f->measured(m), d), buffer);
    }
    out += '\n';
  }
  return out;
}

std::string passage_csv(const Blade& blade, const BladeMetrics& metrics) {
  const BladeDesign& d = blade.design();
  const std::string L = " [" + unit_name(FigureUnit::Length, d) + "]";
  std::string text = "span,S [-],Mp [-],Z" + L + ",R" + L + ",gap" + L + ",blockage [-],area [" +
                     unit_name(FigureUnit::Area, d) + "]\n";
  const PassageMetrics& p = metrics.passage;
  char buffer[32];
  for (std::size_t k = 0; k < metrics.spans.size(); ++k) {
    for (std::size_t j = 0; j < p.s.size(); ++j) {
      const double row[] = {
          metrics.spans[k].span, p.s[j],           p.mp[k][j], p.z[k][j], p.r[k][j],
          p.gap[k][j],           p.blockage[k][j], p.area[j]};
      for (std::size_t c = 0; c < 8; ++c) {
        if (c) text += ',';
        text += cell(row[c], buffer);
      }
      text += '\n';
    }
  }
  return text;
}

std::optional<std::array<double, 2>> measured_tip_gap(const Blade& blade) {
  const BladeDesign& d = blade.design();
  if (!has_tip_gap(d) || blade.given().empty()) return std::nullopt;
  const auto& camber = blade.given().back().camber;
  const auto off = [&](const SectionPoint& p) {
    return distance_to_curve({p.z, p.r}, blade.shroud());
  };
  return std::array<double, 2>{off(camber.front()), off(camber.back())};
}

double distance_to_curve(std::array<double, 2> p, const std::vector<std::array<double, 2>>& curve) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
    const auto a = curve[i], b = curve[i + 1];
    const double dz = b[0] - a[0], dr = b[1] - a[1], l2 = dz * dz + dr * dr;
    const double t =
        l2 > 0 ? std::clamp(((p[0] - a[0]) * dz + (p[1] - a[1]) * dr) / l2, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(p[0] - a[0] - t * dz, p[1] - a[1] - t * dr));
  }
  if (curve.size() == 1) best = std::hypot(p[0] - curve[0][0], p[1] - curve[0][1]);
  return best;
}

std::string given_summary(const Blade& blade) {
  const BladeDesign& d = blade.design();
  return summary_table(placed(&Figure::given_place), blade.summary(),
                       [&](const Figure& f, const SpanSummary& s) {
                         return in_design_units(f.unit, f.given(s), d);
                       });
}

std::string metrics_summary(const Blade& blade, const BladeMetrics& metrics) {
  const BladeDesign& d = blade.design();
  std::ostringstream out;
  char line[320];
  out << "  measured at the " << metrics.spans.size() << " spans written:\n";
  out << summary_table(placed(&Figure::measured_place), metrics.spans,
                       [&](const Figure& f, const SpanMetrics& m) {
                         return in_design_units(f.unit, f.measured(m), d);
                       });
  const PassageMetrics& p = metrics.passage;
  const auto [lo, hi] = std::minmax_element(p.area.begin(), p.area.end());
  if (metrics.spans.size() < 2)
    out << "  (one span: no throat area or passage area A(S), which run from hub to shroud)\n";
  else
    std::snprintf(line, sizeof line,
                  "  throat area %.6g %s^2; passage area A(S) from %.6g at S = 0 to %.6g at S = 1, "
                  "smallest %.6g at S = %.3g, largest %.6g at S = %.3g\n",
                  metrics.throat_area, d.length_unit.c_str(), p.area.front(), p.area.back(), *lo,
                  p.s[std::size_t(lo - p.area.begin())], *hi,
                  p.s[std::size_t(hi - p.area.begin())]);
  if (metrics.spans.size() >= 2) out << line;
  out << "  (throat: the narrowest passage from one blade's pressure side and edges to the next "
         "blade's suction side along the span's surface, o/s its ratio to the local pitch; the "
         "rest measured on the built section: metrics.csv and passage.csv)\n";
  out << "  (metrics.csv: one row per span; _design: the design's own value where it states one; "
         "_blade and _next: the throat's ends; thicknesses in (dm, R_camber dTheta). passage.csv: "
         "the passage between two neighbouring blades at equal S, gap R dTheta from one blade's "
         "pressure side to the next one's suction side, blockage the blade's circumferential "
         "thickness over the pitch, area A(S) through the row, the same on every span's row)\n";
  return out.str();
}

}  // namespace corvane::design
