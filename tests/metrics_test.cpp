// What a review measures: the throat, the passage and the measured section, held against
// cascades whose answers are known exactly (a helix on a cylinder, a cone, a flat disc), a
// fine geodesic search on a sphere, and the edges' and families' own radii.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/design/figures.hpp"
#include "design_support.hpp"

namespace corvane::design {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

/// A channel design: contours and edge lines as TOML values, the rest as lines.
std::string channel(const std::string& hub, const std::string& shroud, const std::string& leading,
                    const std::string& trailing, const std::string& angles,
                    const std::string& thickness, int count, const std::string& blade = "") {
  std::ostringstream t;
  t << "[blade]\ncount = " << count << "\nangle_unit = \"deg\"\nspans = 5\n"
    << blade << "\n[channel]\nhub = " << hub << "\nshroud = " << shroud
    << "\nleading_edge = " << leading << "\ntrailing_edge = " << trailing << "\n[angles]\n"
    << angles << "\n[thickness]\n"
    << thickness << "\n";
  return t.str();
}

Blade blade_of(const std::string& text, int points = 200) {
  return Blade(parse_design(text, "metrics.toml", ""), points);
}

double max_chord(const BladeMetrics& m) {
  double c = 0;
  for (const SpanMetrics& s : m.spans) c = std::max(c, s.chord);
  return c;
}

using testing_support::refusal;

const std::string kCylinders[2] = {"{ Z = [-10, 70], R = [100, 100] }",
                                   "{ Z = [-10, 70], R = [150, 150] }"};
const std::string kConstantT = "S = [0, 1]\nT = [2, 2]";

TEST(Throat, HelixCascadeIsPitchTimesCosBetaLessThickness) {
  // Flat blades of constant angle and thickness on cylinders: parallel sides s cos(beta) - T
  // apart, at every span and for either hand; the throat area is its integral over R.
  for (const auto& [beta, rotation] : {std::pair{40.0, "+theta"}, std::pair{40.0, "-theta"},
                                       std::pair{-25.0, "+theta"}, std::pair{60.0, "-theta"}}) {
    const double b = beta * kDeg, count = 30, t = 2;
    SCOPED_TRACE(std::to_string(beta) + " " + rotation);
    const Blade blade = blade_of(
        channel(kCylinders[0], kCylinders[1], "{ hub_z = 0, shroud_z = 0 }",
                "{ hub_z = 50, shroud_z = 50 }",
                "beta_in = " + std::to_string(beta) + "\nbeta_out = " + std::to_string(beta),
                kConstantT, int(count), std::string("rotation = \"") + rotation + "\""));
    const BladeMetrics m = measure(blade);
    const double chord = max_chord(m);
    ASSERT_EQ(m.spans.size(), 5u);
    for (const SpanMetrics& s : m.spans) {
      const double r = 100 + 50 * s.span, pitch = 2 * kPi * r / count;
      EXPECT_NEAR(s.throat, pitch * std::cos(b) - t, 1e-6 * chord) << s.span;
      EXPECT_NEAR(s.throat / s.throat_pitch, std::cos(b) - t / pitch, 1e-6) << s.span;
      // The throat's ends lie on the two blades' facing sides, one pitch apart in Theta.
      EXPECT_NEAR(s.throat_blade.r, r, 1e-4);
      EXPECT_NEAR(s.throat_next.r, r, 1e-4);
      EXPECT_NEAR(s.stagger, b, 1e-6);
      EXPECT_NEAR(s.camber, 0, 1e-4);
      EXPECT_NEAR(s.wrap, std::tan(b) * 50 / r, 1e-6);
      EXPECT_NEAR(s.t_max, t, 1e-6 * chord);
    }
    const double exact = 2 * kPi / count * std::cos(b) * (150 * 150 - 100 * 100) / 2 - t * 50;
    EXPECT_NEAR(m.throat_area, exact, 1e-4 * exact);
  }
}

/// The smallest distance between two polylines in the plane, by every point of each against
/// every segment of the other near the best pair of a coarse search.
double polyline_distance(const std::vector<std::array<double, 2>>& a,
                         const std::vector<std::array<double, 2>>& b) {
  const auto d2 = [](const std::array<double, 2>& p, const std::array<double, 2>& q) {
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]);
  };
  std::size_t bi = 0, bj = 0;
  double best = 1e300;
  for (std::size_t i = 0; i < a.size(); i += 8)
    for (std::size_t j = 0; j < b.size(); j += 8)
      if (const double d = d2(a[i], b[j]); d < best) best = d, bi = i, bj = j;
  const auto to_segment = [](const std::array<double, 2>& p, const std::array<double, 2>& s0,
                             const std::array<double, 2>& s1) {
    const double ux = s1[0] - s0[0], uy = s1[1] - s0[1];
    const double t =
        std::clamp(((p[0] - s0[0]) * ux + (p[1] - s0[1]) * uy) / (ux * ux + uy * uy), 0.0, 1.0);
    return std::hypot(p[0] - s0[0] - t * ux, p[1] - s0[1] - t * uy);
  };
  double out = 1e300;
  const auto window = [](std::size_t c, std::size_t n) {
    return std::pair{c > 40 ? c - 40 : 0, std::min(n - 1, c + 40)};
  };
  const auto [a0, a1] = window(bi, a.size());
  const auto [b0, b1] = window(bj, b.size());
  for (std::size_t i = a0; i <= a1; ++i)
    for (std::size_t j = b0; j < b1; ++j) out = std::min(out, to_segment(a[i], b[j], b[j + 1]));
  for (std::size_t j = b0; j <= b1; ++j)
    for (std::size_t i = a0; i < a1; ++i) out = std::min(out, to_segment(b[j], a[i], a[i + 1]));
  return out;
}

TEST(Throat, ConeCascadeIsTheStraightDistanceInTheUnrolledSector) {
  // Parallel straight contours of slope dR/dZ = 1/2 make every span a cone. Cut open and laid
  // flat, a point (R, Theta) sits at radius R / sin(alpha) and angle Theta sin(alpha); the
  // reference is the plain distance there between the two blades of a section built ten
  // times finer.
  const std::string text =
      channel("{ Z = [-10, 70], R = [100, 140] }", "{ Z = [-10, 70], R = [150, 190] }",
              "{ hub_z = 0, shroud_z = 0 }", "{ hub_z = 50, shroud_z = 50 }",
              "beta_in = 30\nbeta_out = 50\nfront = 0.3\naft = 0.7", kConstantT, 24);
  const Blade blade = blade_of(text), fine = blade_of(text, 2000);
  const BladeMetrics m = measure(blade);
  const double chord = max_chord(m), sin_alpha = 0.5 / std::hypot(1.0, 0.5);
  const double pitch = 2 * kPi / 24;
  const auto sections = fine.sections(0);
  for (std::size_t k = 0; k < sections.size(); ++k) {
    std::vector<std::array<double, 2>> one, next;
    for (const SectionPoint& p : sections[k].loop) {
      const double rho = p.r / sin_alpha;
      for (int n : {0, 1}) {
        const double phi = (p.theta + n * pitch) * sin_alpha;
        (n ? next : one).push_back({rho * std::cos(phi), rho * std::sin(phi)});
      }
    }
    one.push_back(one.front());
    next.push_back(next.front());
    EXPECT_NEAR(m.spans[k].throat, polyline_distance(one, next), 1e-6 * chord) << k;
  }
}

TEST(Passage, RadialBladeOnAFlatDiscLeavesTwoPiROverCountLessT) {
  // Flat discs (constant Z) with radial blades of constant thickness: the circumferential gap
  // at radius R is 2 pi R / count - T, and the blockage T count / (2 pi R). On a disc
  // m' = ln(R / R_le), so S = m'/MaxMp puts R at R_le (R_te / R_le)^S.
  const Blade blade =
      blade_of(channel("{ Z = [0, 0], R = [50, 200] }", "{ Z = [20, 20], R = [50, 200] }",
                       "{ hub = 0.2, shroud = 0.2 }", "{ hub = 0.8, shroud = 0.8 }",
                       "beta_in = 0\nbeta_out = 0", kConstantT, 12));
  const BladeMetrics m = measure(blade);
  const double chord = max_chord(m);
  const PassageMetrics& p = m.passage;
  ASSERT_EQ(p.s.size(), 51u);
  for (std::size_t k = 0; k < m.spans.size(); ++k) {
    for (std::size_t j = 0; j < p.s.size(); ++j) {
      const double r = p.r[k][j];
      EXPECT_NEAR(r, 80 * std::pow(170.0 / 80, p.s[j]), 3e-5 * r);  // m' as the core sums it
      EXPECT_NEAR(p.gap[k][j], 2 * kPi * r / 12 - 2, 1e-6 * chord) << k << ' ' << p.s[j];
      EXPECT_NEAR(p.blockage[k][j], 2 * 12 / (2 * kPi * r), 1e-8);
    }
  }
  // Between the discs, 20 apart, the area through the row is the gap times the height.
  for (std::size_t j = 0; j < p.s.size(); ++j)
    EXPECT_NEAR(p.area[j], 20 * (2 * kPi * p.r[0][j] / 12 - 2), 1e-5 * p.area[j]);
}

TEST(Throat, OnASphereItIsTheGeodesic) {
  // Contours on spheres of radius 100 and 150 about the origin: every span lies on a sphere,
  // where the geodesic is the great circle. The reference is the least great-circle distance
  // between the points of two blades built ten times finer.
  std::ostringstream hub, shroud;
  for (auto [os, radius] : {std::pair{&hub, 100.0}, std::pair{&shroud, 150.0}}) {
    std::ostringstream z, r;
    for (int i = 0; i <= 32; ++i) {
      const double psi = (10 + 2.5 * i) * kDeg;
      z << (i ? ", " : "") << radius * std::cos(psi);
      r << (i ? ", " : "") << radius * std::sin(psi);
    }
    *os << "{ Z = [" << z.str() << "], R = [" << r.str() << "] }";
  }
  const std::string text =
      channel(hub.str(), shroud.str(), "{ hub = 0.3, shroud = 0.3 }", "{ hub = 0.7, shroud = 0.7 }",
              "beta_in = 35\nbeta_out = 55", kConstantT, 12);
  const Blade blade = blade_of(text), fine = blade_of(text, 2000);
  const BladeMetrics m = measure(blade);
  const double pitch = 2 * kPi / 12;
  const auto sections = fine.sections(0);
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const double radius = 100 + 50 * sections[k].span;
    std::vector<std::array<double, 3>> one, next;
    for (const SectionPoint& p : sections[k].loop) {
      for (int n : {0, 1}) {
        const double t = p.theta + n * pitch, l = std::hypot(p.r, p.z);
        (n ? next : one).push_back({p.r * std::cos(t) / l, p.r * std::sin(t) / l, p.z / l});
      }
    }
    double best = 1e300;
    for (const auto& a : one)
      for (const auto& b : next)
        best = std::min(best, (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                  (a[2] - b[2]) * (a[2] - b[2]));
    const double geodesic = radius * 2 * std::asin(0.5 * std::sqrt(best));
    // The width is about a fifth of the sphere's radius here: the frustum's distance alone is
    // up to 4e-4 of it short, the surface's within 1e-5.
    EXPECT_NEAR(m.spans[k].throat, geodesic, 1e-4 * geodesic) << k;
  }
}

TEST(MeasuredSection, EdgesAndThicknessAreTheConstructionsOwn) {
  // A cambered blade on cylinders: the elliptic leading edge has the ellipse's nose radius
  // (T/2) / ratio, the round trailing edge radius T/2, the thickest point T_max where the
  // table puts it, and the design values stand beside them.
  const std::string text = channel(
      kCylinders[0], kCylinders[1], "{ hub_z = 0, shroud_z = 0 }", "{ hub_z = 50, shroud_z = 50 }",
      "beta_in = 10\nbeta_out = 50", "S = [0, 0.4, 1]\nT = [2, 5, 3]", 12,
      "\n[edges]\nleading = \"elliptic\"\nleading_ratio = 2.5\ntrailing = \"round\"\n");
  const BladeMetrics m = measure(blade_of(text));
  const double chord = max_chord(m);
  for (const SpanMetrics& s : m.spans) {
    EXPECT_NEAR(s.le_radius, 1 / 2.5, 1e-4 * 0.4);
    EXPECT_NEAR(s.te_radius, 1.5, 1e-4 * 1.5);
    EXPECT_NEAR(s.le_radius_design, 0.4, 1e-12);
    EXPECT_NEAR(s.te_radius_design, 1.5, 1e-12);
    EXPECT_NEAR(s.t_max, 5, 1e-6 * chord);
    // The table's cubic turns at its row with a different curvature on either side: the
    // parabola through the thickest points puts its top a little off the row.
    EXPECT_NEAR(s.s_t_max, 0.4, 5e-3);
    EXPECT_NEAR(s.beta_in, 10 * kDeg, 1e-5);
    EXPECT_NEAR(s.beta_out, 50 * kDeg, 1e-5);
    EXPECT_NEAR(s.camber, 40 * kDeg, 2e-5);
    EXPECT_TRUE(std::isnan(s.te_wedge_design));  // a table states no wedge
  }
}

TEST(MeasuredSection, TheFamilysNoseMaximumAndWedgeAreMeasured) {
  // The thickness family: its maximum at s_max, the nose radius le_radius, a round trailing
  // edge of radius te_thickness / 2 and the wedge angle the family gives its tail.
  const std::string text =
      channel(kCylinders[0], kCylinders[1], "{ hub_z = 0, shroud_z = 0 }",
              "{ hub_z = 50, shroud_z = 50 }", "beta_in = 40\nbeta_out = 20",
              "t_max = 4\ns_max = 0.4\nle_radius = 0.5\nte_thickness = 1\nte_wedge = 12", 12,
              "\n[edges]\ntrailing = \"round\"\n");
  const BladeMetrics m = measure(blade_of(text));
  const double chord = max_chord(m);
  for (const SpanMetrics& s : m.spans) {
    EXPECT_NEAR(s.t_max, 4, 1e-6 * chord);
    EXPECT_NEAR(s.s_t_max, 0.4, 2e-3);
    EXPECT_NEAR(s.le_radius, 0.5, 1e-3 * 0.5);
    EXPECT_NEAR(s.te_radius, 0.5, 1e-4 * 0.5);
    EXPECT_NEAR(s.te_wedge, 12 * kDeg, 2e-3);
    EXPECT_NEAR(s.te_wedge_design, 12 * kDeg, 1e-12);
    EXPECT_DOUBLE_EQ(s.le_wedge, kPi);
  }
}

TEST(Passage, ABladeItsNeighbourOverlapsIsRefusedBeforeAnythingIsMeasured) {
  // Three given spans on one cylinder, the middle one nearly a pitch thick: the spline across
  // the spans swings past it between them, where the blades would overlap.
  std::ostringstream t;
  t << "[blade]\ncount = 30\nangle_unit = \"deg\"\n";
  for (const auto& [span, thickness] : {std::pair{0.0, 2}, std::pair{0.1, 20}, std::pair{1.0, 2}})
    t << "[[span]]\nspan = " << span << "\nthickness = { S = [0, 1], T = [" << thickness << ", "
      << thickness << "] }\n[span.meanline]\nZ = [0, 80]\nR = [100, 100]\n[span.angles]\n"
      << "S = [0, 1]\nBeta = [0, 0]\n";
  const Blade blade(parse_design(t.str(), "overlap.toml", ""), 60);
  EXPECT_NO_THROW(measure(blade));  // the given spans leave room
  const std::string said = refusal([&] { measure(blade, 5); });
  EXPECT_NE(said.find("overlap.toml: span 0.25: at S = "), std::string::npos) << said;
  EXPECT_NE(said.find("more than the pitch"), std::string::npos) << said;
  EXPECT_NE(said.find("the blades would overlap"), std::string::npos) << said;
}

TEST(Metrics, FilesCarryEveryFigureWithItsUnit) {
  const Blade blade =
      blade_of(channel(kCylinders[0], kCylinders[1], "{ hub_z = 0, shroud_z = 0 }",
                       "{ hub_z = 50, shroud_z = 50 }", "beta_in = 40\nbeta_out = 20",
                       "t_max = 4\ns_max = 0.4\nle_radius = 0.5\nte_thickness = 1", 12));
  const BladeMetrics m = measure(blade);
  const std::string csv = metrics_csv(blade, m), passage = passage_csv(blade, m);
  std::istringstream rows(csv);
  std::string line, header;
  std::getline(rows, header);  // the first line: every reader takes it as the names
  EXPECT_EQ(header.rfind("span,throat [mm],o/s [-],", 0), 0u) << header;
  EXPECT_NE(header.find("le_radius [mm],le_radius_design [mm]"), std::string::npos);
  EXPECT_NE(header.find("stagger [deg]"), std::string::npos);
  const auto columns = std::count(header.begin(), header.end(), ',');
  int data = 0;
  while (std::getline(rows, line)) {
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), columns) << line;
    ++data;
  }
  EXPECT_EQ(data, 5);
  // One passage row per span and S.
  EXPECT_EQ(std::count(passage.begin(), passage.end(), '\n'), 1 + 5 * 51);
  EXPECT_EQ(passage.rfind("span,S [-],Mp [-],Z [mm],R [mm],gap [mm],blockage [-],area [mm^2]\n", 0),
            0u);
  EXPECT_NE(summary_text(blade, &m).find("throat area "), std::string::npos);
}

TEST(Figures, OneTableGivesEveryColumnAndTheSummaryAndMeasurementsAgree) {
  const Blade blade =
      blade_of(channel(kCylinders[0], kCylinders[1], "{ hub_z = 0, shroud_z = 0 }",
                       "{ hub_z = 50, shroud_z = 50 }", "beta_in = 40\nbeta_out = 20",
                       "t_max = 4\ns_max = 0.4\nle_radius = 0.5\nte_thickness = 1", 12));
  const BladeMetrics m = measure(blade);
  // metrics.csv's header is the table's columns, in its order, each with its unit.
  std::string header;
  for (const Figure& f : figures())
    if (!f.column.empty())
      header += (header.empty() ? "" : ",") + std::string(f.column) +
                (f.key == "span" ? "" : " [" + unit_name(f.unit, blade.design()) + "]");
  const std::string csv = metrics_csv(blade, m);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), header);
  // A figure the summary and the measurements both give is one figure: at a given span the
  // two agree (the measured section is the built one).
  ASSERT_EQ(blade.summary().size(), m.spans.size());
  for (const Figure& f : figures()) {
    if (!f.given || !f.measured) continue;
    SCOPED_TRACE(std::string(f.key));
    for (std::size_t k = 0; k < m.spans.size(); ++k) {
      const double given = f.given(blade.summary()[k]), measured = f.measured(m.spans[k]);
      EXPECT_NEAR(given, measured, 1e-6 * std::max(1.0, std::abs(given)));
    }
  }
  EXPECT_THROW(figure("no such figure"), std::out_of_range);
  EXPECT_DOUBLE_EQ(in_design_units(FigureUnit::Angle, kPi, blade.design()), 180);
}

}  // namespace
}  // namespace corvane::design

namespace corvane::design {
namespace {

TEST(Metrics, ThePressureSideAndTheNextBladeFollowTheRotation) {
  // A cambered blade, so that its two sides differ: the pressure side lies towards the
  // rotation (+Theta for "+theta") across the camber line, and the throat runs from it to the
  // blade one pitch that way. Flipping either convention fails here.
  for (const auto& [rotation, sign] : {std::pair{"+theta", 1}, std::pair{"-theta", -1}}) {
    SCOPED_TRACE(rotation);
    const Blade blade =
        blade_of(channel(kCylinders[0], kCylinders[1], "{ hub_z = 0, shroud_z = 0 }",
                         "{ hub_z = 50, shroud_z = 50 }", "beta_in = 10\nbeta_out = 50", kConstantT,
                         12, std::string("rotation = \"") + rotation + "\""));
    const Section& hub = blade.given().front();
    for (std::size_t i = 0; i < hub.loop.size(); ++i) {
      const SectionPoint& p = hub.loop[i];
      if (p.side != Side::Pressure && p.side != Side::Suction) continue;
      // The camber point of the same S (the sides' points are laid off from it).
      const auto c = std::find_if(hub.camber.begin(), hub.camber.end(),
                                  [&](const SectionPoint& q) { return q.s == p.s; });
      ASSERT_NE(c, hub.camber.end());
      const double across = (p.theta - c->theta) * sign;
      EXPECT_EQ(across > 0, p.side == Side::Pressure) << i;
    }
    const BladeMetrics m = measure(blade);
    for (const SpanMetrics& s : m.spans) {
      const double turn = (s.throat_next.theta - s.throat_blade.theta) * sign;
      EXPECT_GT(turn, 0) << s.span;
      EXPECT_LT(turn, 2 * kPi / 12) << s.span;
    }
  }
}

}  // namespace
}  // namespace corvane::design
