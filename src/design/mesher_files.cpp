// The blade row for the two industry meshers: TurboGrid's input file beside the curve files,
// and the .geomTurbo layout (channel curves, row periodicity, each blade as suction and
// pressure sections from leading to trailing edge, the tip gap).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/design.hpp"
#include "corvane/text.hpp"

namespace corvane::design {

namespace {

struct Unit {
  std::string_view name, turbogrid;
  double metres;
};

/// The length units both meshers know, with TurboGrid's word and the length in metres.
constexpr std::array<Unit, 6> kUnits = {{{"mm", "MM", 1e-3},
                                         {"cm", "CM", 1e-2},
                                         {"m", "M", 1},
                                         {"in", "IN", 0.0254},
                                         {"ft", "FT", 0.3048},
                                         {"um", "MICRON", 1e-6}}};

const Unit* unit_of(std::string_view name) {
  for (const Unit& u : kUnits)
    if (u.name == name) return &u;
  return nullptr;
}
const Unit* unit_of(const BladeDesign& d) { return unit_of(d.length_unit); }

/// The loop's index of the trailing edge's tip (the loop starts at the leading edge's): the
/// middle of its edge points, or the pressure side's last point where the edge has none.
std::size_t trailing_tip(const Section& s) {
  std::size_t first = s.loop.size(), last = 0;
  for (std::size_t i = 0; i < s.loop.size(); ++i)
    if (s.loop[i].side == Side::TrailingEdge) first = std::min(first, i), last = i;
  if (first < s.loop.size()) return (first + last) / 2;
  for (std::size_t i = 1; i < s.loop.size(); ++i)
    if (s.loop[i].side == Side::Suction) return i - 1;
  throw InputError("a section without a suction side cannot be written for the mesher");
}

void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

void point(std::string& out, std::string_view indent, std::initializer_list<double> values) {
  out += indent;
  bool first = true;
  for (double v : values) {
    if (!first) out += '\t';
    out += to_text(v);
    first = false;
  }
  out += '\n';
}

/// One channel curve in metres: its points as Z, R.
void zr_curve(std::string& out, const char* name, const std::vector<std::array<double, 2>>& points,
              double metres) {
  line(out, "   NI_BEGIN\tbasic_curve");
  out += "      NAME\t\t";
  line(out, name);
  line(out, "      DISCRETISATION\t10");
  line(out, "      DATA_REDUCTION\t0");
  line(out, "      NI_BEGIN\tzrcurve");
  line(out, "         ZR");
  line(out, "         " + std::to_string(points.size()));
  for (const auto& p : points) point(out, "         ", {p[0] * metres, p[1] * metres});
  line(out, "      NI_END\tzrcurve");
  line(out, "   NI_END\tbasic_curve");
}

}  // namespace

std::optional<double> mesher_metres(std::string_view unit) {
  if (const Unit* u = unit_of(unit)) return u->metres;
  return std::nullopt;
}

std::string turbogrid_inf(const Blade& blade) {
  const BladeDesign& d = blade.design();
  const Unit* unit = unit_of(d);
  if (!unit) return {};
  const auto end = [](const Edge& e, bool family_nose) {
    return !family_nose && e.shape == EdgeShape::Cut ? "CutOffEnd" : "EllipseEnd";
  };
  std::string out;
  line(out, "!======  corvane export  ========");
  line(out, "Axis of Rotation: Z");
  line(out, "Number of Blade Sets: " + std::to_string(d.blade_count));
  line(out, "Number of Blades Per Set: 1");
  line(out, "Blade Loft Direction: Spanwise");
  line(out, "Geometry Units: " + std::string(unit->turbogrid));
  line(out, "Coordinate System Orientation: Righthanded");
  line(out, std::string("Blade 0 LE: ") + end(d.leading_edge, true));
  line(out, std::string("Blade 0 TE: ") + end(d.trailing_edge, false));
  line(out, "Hub Data File: hub.curve");
  line(out, "Shroud Data File: shroud.curve");
  line(out, "Profile Data File: profile.curve");
  return out;
}

std::string geomturbo_file(const Blade& blade, const std::vector<ShapedSection>& sections) {
  const BladeDesign& d = blade.design();
  const Unit* unit = unit_of(d);
  if (!unit)
    throw InputError(d.path + ": blade.length_unit: \"" + d.length_unit +
                     "\": the .geomTurbo file is written in metres, from mm, cm, m, in, ft or "
                     "um; nothing was written");
  if (sections.size() < 2)
    throw InputError(d.path +
                     ": a blade of one span has no .geomTurbo file (the mesher lofts at least "
                     "two sections); nothing was written");
  const double m = unit->metres;
  std::string out;
  line(out, "GEOMETRY TURBO");
  line(out, "VERSION 5.5");
  line(out, "TOLERANCE\t1e-06");
  line(out, "NI_BEGIN\tCHANNEL");
  zr_curve(out, "hub_curve", blade.hub(), m);
  zr_curve(out, "shroud_curve", blade.shroud(), m);
  for (const char* part : {"hub", "shroud"}) {
    line(out, std::string("   NI_BEGIN\tchannel_curve ") + part);
    line(out, std::string("      NAME\t\t") + part);
    line(out, std::string("      VERTEX\tCURVE_P\t") + part + "_curve\t0");
    line(out, std::string("      VERTEX\tCURVE_P\t") + part + "_curve\t1");
    line(out, std::string("   NI_END\tchannel_curve ") + part);
  }
  line(out, "NI_END\tCHANNEL");
  line(out, "NI_BEGIN\tnirow");
  line(out, "   NAME\t\trow 1");
  line(out, "   TYPE\t\tnormal");
  line(out, "   PERIODICITY\t" + std::to_string(d.blade_count));
  line(out, "   NI_BEGIN\tNIBlade");
  line(out, "      NAME\t\tMain Blade");
  if (has_tip_gap(d)) {
    line(out, "      NI_BEGIN\tNITipGap");
    line(out, "         WIDTH_AT_LEADING_EDGE\t" + to_text(d.tip_gap->le * m));
    line(out, "         WIDTH_AT_TRAILING_EDGE\t" + to_text(d.tip_gap->te * m));
    line(out, "      NI_END\tNITipGap");
  }
  line(out, "      NI_BEGIN\tnibladegeometry");
  line(out, "         TYPE\t\tGEOMTURBO");
  line(out, "         GEOMETRY_MODIFIED\t0");
  line(out, "         GEOMETRY TURBO VERSION 5");
  line(out, "         blade_expansion_factor_hub\t0.01");
  line(out, "         blade_expansion_factor_shroud\t0.01");
  line(out, "         intersection_npts\t10");
  line(out, "         intersection_control\t0");
  line(out, "         data_reduction\t0");
  line(out, "         data_reduction_spacing_tolerance\t1e-06");
  line(out, "         data_reduction_angle_tolerance\t90");
  line(out, "         units\t1");
  line(out, "         number_of_blades\t" + std::to_string(d.blade_count));
  // Each side from the leading edge's tip to the trailing edge's, both tips on both.
  for (const bool suction : {true, false}) {
    line(out, suction ? "         suction" : "         pressure");
    line(out, "         SECTIONAL");
    line(out, "         " + std::to_string(sections.size()));
    for (std::size_t k = 0; k < sections.size(); ++k) {
      const Section& s = sections[k].section;
      const std::size_t tip = trailing_tip(s), n = s.loop.size();
      std::vector<std::size_t> order;
      if (suction) {
        order.push_back(0);
        for (std::size_t i = n; i-- > tip;) order.push_back(i);
      } else {
        for (std::size_t i = 0; i <= tip; ++i) order.push_back(i);
      }
      line(out, "         # section " + std::to_string(k + 1));
      line(out, "         XYZ");
      line(out, "         " + std::to_string(order.size()));
      for (std::size_t i : order) {
        const SectionPoint& p = s.loop[i];
        const auto [x, y] = cartesian(p.r, p.theta);
        point(out, "         ", {x * m, y * m, p.z * m});
      }
    }
  }
  line(out, "      NI_END\tnibladegeometry");
  line(out, "   NI_END\tNIBlade");
  line(out, "NI_END\tnirow");
  line(out, "NI_END\tGEOMTURBO");
  return out;
}

}  // namespace corvane::design
