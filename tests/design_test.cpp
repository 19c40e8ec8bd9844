// The design layer: the blade's geometry against exact shapes, the design-file rules, and the
// files it writes.

#include "corvane/design.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>

#include "corvane/files.hpp"
#include "design/span.hpp"
#include "design_support.hpp"
#include "shared_cases.hpp"

namespace corvane::design {
namespace {

namespace fs = std::filesystem;
constexpr double kPi = std::numbers::pi;

/// A design file's text with two spans on cylinders of radius `r` (span 0) and `r + 10`
/// (span 1), length `length`, one Beta table and one thickness table for both.
std::string cylinder_design(double r, double length, const std::string& beta,
                            const std::string& thickness, const std::string& extra = "") {
  // The stream's default six significant digits are enough for the round radii and lengths used
  // here. `extra` lands right after the [blade] keys, so bare keys such as "hub = ..." join that
  // table, while text that starts with its own header, such as "[stacking]", opens a new one.
  std::ostringstream t;
  t << "[blade]\ncount = 5\nangle_unit = \"deg\"\n" << extra << "\n";
  for (int k = 0; k < 2; ++k) {
    // R is the same at both ends of a meanline, so each span lies on a true cylinder and its
    // meridional length equals its Z length. With r = 50 the spans sit at R = 50 and R = 60.
    t << "[[span]]\nspan = " << k << "\nthickness = " << thickness << "\n"
      << "[span.meanline]\nZ = [0, " << length << "]\nR = [" << r + 10 * k << ", " << r + 10 * k
      << "]\n[span.angles]\n"
      << beta << "\n";
  }
  return t.str();
}

/// Physical distance in the blade-to-blade plane of the cylinder of radius r.
double distance(const SectionPoint& a, const SectionPoint& b, double r) {
  // A cylinder unrolls without stretching, so the plain distance over m and r theta is exact. It
  // holds only for two points on the same span, with that span's own radius.
  return std::hypot(a.m - b.m, r * (a.theta - b.theta));
}

TEST(MeanlineLookup, IsTheCoresInterpMpToTheBit) {
  // S from m' is found in the layer, on the resampled points it read; every point must be
  // the core's own InterpMp's: at the resampled points, between them, at the ends and beyond.
  const float z[] = {0, 3, 7, 12, 14, 15}, r[] = {40, 41, 44, 50, 58, 70};
  auto def = create<MDef>();
  for (std::size_t i = 0; i < std::size(z); ++i) {
    auto p = create<MDat>();
    p->Z(z[i]);
    p->R(r[i]);
    def->Add(p);
  }
  def->IPoints(250);
  Meanline m;
  m.max_mp = def->MaxMp();
  for (Integer i = 0;; ++i) {
    const auto p = def->IntItemAt(i);
    if (!p) break;
    m.points.push_back({p->S(), p->M(), p->Mp(), p->Z(), p->R()});
  }
  const detail::MeanlineLookup lookup(def, m);
  std::vector<Single> mp = {0, m.max_mp, -0.01f, m.max_mp * 1.05f};
  for (std::size_t i = 0; i + 1 < m.points.size(); ++i)
    mp.insert(mp.end(), {m.points[i].mp, 0.5f * (m.points[i].mp + m.points[i + 1].mp),
                         std::nextafter(m.points[i + 1].mp, 0.0f)});
  std::mt19937 random(7);
  std::uniform_real_distribution<float> any(-0.1f * m.max_mp, 1.1f * m.max_mp);
  for (int i = 0; i < 2000; ++i) mp.push_back(any(random));
  for (Single at : mp) {
    const auto want = def->InterpMp(at), got = lookup.at(at);
    const auto values = [](const Ref<MDat>& p) {
      return std::array{std::bit_cast<std::uint32_t>(p->S()), std::bit_cast<std::uint32_t>(p->M()),
                        std::bit_cast<std::uint32_t>(p->Mp()), std::bit_cast<std::uint32_t>(p->Z()),
                        std::bit_cast<std::uint32_t>(p->R())};
    };
    ASSERT_EQ(values(got), values(want)) << "at m' " << at;
  }
}

TEST(Blade, ConstantBetaOnACylinderIsAHelix) {
  // Wrap = tan(beta) L / R, and every camber point lies on the helix.
  const double r = 50, length = 80, beta = 35 * kPi / 180;
  // The design has no stacking table, and the check below expects theta to be 0 where z is 0, at
  // the leading edge.
  const Blade blade(parse_design(cylinder_design(r, length, "S = [0, 1]\nBeta = [35, 35]",
                                                 "{ S = [0, 1], T = [2, 2] }"),
                                 "helix.toml", ""),
                    60);
  // With these numbers tan(35 degrees) is about 0.7002, times 80 / 50 = 1.6, which gives a wrap of
  // about 1.120 radians.
  const double wrap = std::tan(beta) * length / r;
  EXPECT_NEAR(blade.summary()[0].wrap, wrap, 1e-6 * wrap);
  for (const SectionPoint& c : blade.given()[0].camber) {
    EXPECT_NEAR(c.r, r, 1e-5);
    EXPECT_NEAR(c.theta, std::tan(beta) * c.z / r, 1e-6) << c.s;
  }
}

TEST(Blade, TheSummaryFiguresAreTheConesOwn) {
  // Constant Beta on cones (R 40 to 60 and 50 to 70 over Z 0 to 30): m' = ln(R1/R0)/(dR/dm),
  // wrap = tan(Beta) m', the chord the straight line between the camber's ends, the pitch
  // 2 pi (mean of the end radii) / count, solidity chord / pitch, T the table's range.
  std::ostringstream t;
  t << "[blade]\ncount = 7\nangle_unit = \"deg\"\n";
  for (int k = 0; k < 2; ++k)
    t << "[[span]]\nspan = " << k
      << "\nthickness = { S = [0, 0.3, 0.6, 1], T = [1, 3, 2.5, 1.5] }\n[span.meanline]\nZ = [0, "
         "30]\nR = ["
      << 40 + 10 * k << ", " << 60 + 10 * k << "]\n[span.angles]\nS = [0, 1]\nBeta = [30, 30]\n";
  const Blade blade(parse_design(t.str(), "cone.toml", ""), 100);
  const double beta = kPi / 6;
  for (int k = 0; k < 2; ++k) {
    const SpanSummary& s = blade.summary()[static_cast<std::size_t>(k)];
    const double r0 = 40 + 10 * k, r1 = 60 + 10 * k, dr_dm = 20 / std::hypot(30.0, 20.0);
    const double mp = std::log(r1 / r0) / dr_dm, wrap = std::tan(beta) * mp;
    const double chord = std::sqrt(r0 * r0 + r1 * r1 - 2 * r0 * r1 * std::cos(wrap) + 30 * 30);
    const double pitch = 2 * kPi * 0.5 * (r0 + r1) / 7;
    EXPECT_NEAR(s.max_mp, mp, 1e-5 * mp) << "span " << k;
    EXPECT_NEAR(s.wrap, wrap, 1e-5 * wrap) << "span " << k;
    EXPECT_NEAR(s.chord, chord, 1e-5 * chord) << "span " << k;
    EXPECT_NEAR(s.pitch, pitch, 1e-9 * pitch) << "span " << k;
    EXPECT_NEAR(s.solidity, chord / pitch, 1e-5) << "span " << k;
    EXPECT_NEAR(s.t_min, 1, 1e-6) << "span " << k;
    EXPECT_NEAR(s.t_max, 3, 1e-6) << "span " << k;
    EXPECT_NEAR(s.beta_in, beta, 1e-7) << "span " << k;
    EXPECT_NEAR(s.beta_out, beta, 1e-7) << "span " << k;
  }
}

TEST(Blade, ConstantThicknessIsMeasuredNormalToTheCamberLine) {
  // A curved camber line on a cylinder, where the blade-to-blade plane is exact: every
  // pressure-side point lies T from the suction side, away from the edges.
  const double r = 50, t = 3;
  // Beta runs from 10 to 50 degrees, so the camber line really bends. On a straight one, a
  // thickness laid off in a slightly wrong direction would be harder to tell from a correct one.
  const Blade blade(parse_design(cylinder_design(r, 100, "S = [0, 0.5, 1]\nBeta = [10, 30, 50]",
                                                 "{ S = [0, 1], T = [3, 3] }"),
                                 "thick.toml", ""),
                    400);
  const Section& sec = blade.given()[0];
  std::vector<SectionPoint> pressure, suction;
  // Points of the two edges are dropped here. The suction points keep their loop order, which runs
  // from the trailing edge back; the segments below only need neighbours to stay neighbours.
  for (const SectionPoint& p : sec.loop) {
    if (p.side == Side::Pressure) pressure.push_back(p);
    if (p.side == Side::Suction) suction.push_back(p);
  }
  const double chord = blade.summary()[0].chord;
  int checked = 0;
  for (const SectionPoint& p : pressure) {
    // Close to the ends the nearest suction point can be cut off by the end of the side, so the
    // distance there need not be T.
    if (p.s < 0.05 || p.s > 0.95) continue;
    double nearest = 1e300;
    for (std::size_t i = 1; i < suction.size(); ++i) {
      // Distance to the segment between two suction points, in the (m, r theta) plane.
      const double ax = suction[i - 1].m, ay = r * suction[i - 1].theta;
      const double bx = suction[i].m, by = r * suction[i].theta;
      const double px = p.m, py = r * p.theta;
      // u is where p projects onto the segment, 0 at its first end and 1 at its second. The clamp
      // keeps the foot on the segment: for a = (0, 0), b = (2, 0), p = (3, 1) the raw value 1.5
      // becomes 1, and the distance is that to b, about 1.414.
      const double u = std::clamp(((px - ax) * (bx - ax) + (py - ay) * (by - ay)) /
                                      ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)),
                                  0.0, 1.0);
      nearest = std::min(nearest, std::hypot(px - ax - u * (bx - ax), py - ay - u * (by - ay)));
    }
    // The suction side is a chain of straight segments standing in for a curve, so the measured
    // distance is slightly off. The tolerance scales with the chord for that reason.
    EXPECT_NEAR(nearest, t, 1e-4 * chord) << "S = " << p.s;
    ++checked;
  }
  // Guards against a loop that skips nearly everything and passes without testing. Even spacing
  // would leave about 360 of the 400 points; clustering towards the edges leaves fewer, hence the
  // lower bound of 250.
  EXPECT_GT(checked, 250);
}

TEST(Blade, EdgesHaveTheirShape) {
  // Round: every leading-edge point is T/2 from the camber line's end. Elliptic with ratio 2:
  // the nose is 2 T/2 ahead of it. Cut: the trailing edge is the straight line across.
  const double r = 50;
  struct Case {
    const char* edges;
    double nose;  // the nose's distance from the camber end, over T/2
  };
  for (const Case& c :
       {Case{"leading = \"round\"", 1}, Case{"leading = \"elliptic\"\nleading_ratio = 2", 2}}) {
    SCOPED_TRACE(c.edges);
    // T falls from 4 to 2, so the half thickness is 2 at the leading edge and 1 at the trailing
    // edge. The different values would show up an edge built with the other end's thickness.
    const Blade blade(
        parse_design(
            cylinder_design(r, 60, "S = [0, 1]\nBeta = [20, 40]", "{ S = [0, 1], T = [4, 2] }",
                            std::string("[edges]\n") + c.edges + "\ntrailing = \"cut\"\n"),
            "edges.toml", ""),
        50);
    const Section& sec = blade.given()[0];
    const SectionPoint& le = sec.camber.front();
    const SectionPoint& te = sec.camber.back();
    EXPECT_EQ(sec.loop.front().side, Side::LeadingEdge);
    // The loop starts at the nose. The factor 2 is T/2 at the leading edge, so the round nose lies
    // 2 ahead of the camber end and the elliptic one 4.
    EXPECT_NEAR(distance(sec.loop.front(), le, r), c.nose * 2, 1e-9 * 60);
    for (const SectionPoint& p : sec.loop) {
      // Only the round edge keeps one distance from the camber end along its whole arc; on the
      // ellipse that distance varies, so there the nose alone is checked.
      if (p.side == Side::LeadingEdge && c.nose == 1) {
        EXPECT_NEAR(distance(p, le, r), 2, 1e-9 * 60);
      }
      if (p.side == Side::TrailingEdge) {
        // On the cut: along the normal through the trailing edge, no further than T/2.
        EXPECT_LE(distance(p, te, r), 1 + 1e-9);
        // A tolerance of 0 demands S = 1 exactly: the points across the cut all carry the trailing
        // edge's S, not one moved by their offset.
        EXPECT_NEAR(p.s, 1, 0);
      }
    }
  }
}

TEST(Blade, StackingPutsTheStackedSAtTheLeanTheta) {
  // The lean goes from 5 degrees at span 0 to -5 at span 1, so it passes through 0 at half span,
  // which the last check relies on.
  const std::string lean = "[stacking]\ns = 0.5\nlean = { span = [0, 1], Theta = [5, -5] }\n";
  const Blade blade(parse_design(cylinder_design(40, 60, "S = [0, 1]\nBeta = [20, 50]",
                                                 "{ S = [0, 1], T = [2, 2] }", lean),
                                 "stack.toml", ""),
                    101);  // an odd count puts a side point at S = 0.5
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& camber = blade.given()[k].camber;
    const SectionPoint& mid = camber[50];
    // Index 50 is the middle of 101 points only while the spacing is symmetric. Stopping here
    // keeps a changed spacing from looking like a stacking error.
    ASSERT_EQ(mid.s, 0.5);
    // The lean table holds Singles, like every table.
    EXPECT_NEAR(mid.theta, (k == 0 ? 5 : -5) * kPi / 180, 1e-8) << k;
  }
  // Between the spans the lean is followed too.
  EXPECT_NEAR(blade.at(0.5).camber[50].theta, 0, 1e-9);
}

TEST(Blade, InterpolatedSpansReproduceTheGivenOnes) {
  const Blade blade(read_design(CORVANE_SOURCE_DIR "/tests/data/impeller/blade.toml"), 40);
  ASSERT_EQ(blade.given().size(), 3u);
  const auto many = blade.sections(9);  // 4 x the given intervals: 0, 0.125, ... 1
  for (std::size_t k : {0u, 4u, 8u}) {
    const Section& g = blade.given()[k / 4];
    ASSERT_EQ(many[k].loop.size(), g.loop.size());
    for (std::size_t i = 0; i < g.loop.size(); ++i) {
      EXPECT_DOUBLE_EQ(many[k].loop[i].z, g.loop[i].z);
      EXPECT_DOUBLE_EQ(many[k].loop[i].r, g.loop[i].r);
      EXPECT_DOUBLE_EQ(many[k].loop[i].theta, g.loop[i].theta);
    }
  }
  // In between, each point moves smoothly: no section strays outside its neighbours' range
  // by more than a little.
  for (std::size_t k = 1; k < 8; ++k) {
    const Section& a = blade.given()[k / 4];
    const Section& b = blade.given()[std::min<std::size_t>(k / 4 + 1, 2)];
    for (std::size_t i = 0; i < a.loop.size(); i += 7) {
      const double lo = std::min(a.loop[i].r, b.loop[i].r), hi = std::max(a.loop[i].r, b.loop[i].r);
      EXPECT_GE(many[k].loop[i].r, lo - 0.25 * (hi - lo) - 0.01);
      EXPECT_LE(many[k].loop[i].r, hi + 0.25 * (hi - lo) + 0.01);
    }
  }
}

/// The natural cubic spline through (x, y) at t, from its tridiagonal system solved as a dense
/// one by Gaussian elimination with partial pivoting: an oracle apart from the layer's sweep.
double natural_spline_oracle(const std::vector<double>& x, const std::vector<double>& y, double t) {
  const std::size_t n = x.size();
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0));
  a[0][0] = a[n - 1][n - 1] = 1;  // M = 0 at both ends
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
    a[i][i - 1] = h0 / 6, a[i][i] = (h0 + h1) / 3, a[i][i + 1] = h1 / 6;
    a[i][n] = (y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0;
  }
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::size_t i = 0;
  while (i + 2 < n && x[i + 1] <= t) ++i;
  const double h = x[i + 1] - x[i], u = (x[i + 1] - t) / h, v = (t - x[i]) / h;
  const double m0 = a[i][n] / a[i][i], m1 = a[i + 1][n] / a[i + 1][i + 1];
  return u * y[i] + v * y[i + 1] + ((u * u * u - u) * m0 + (v * v * v - v) * m1) * h * h / 6;
}

TEST(Blade, SectionsBetweenGivenSpansFollowTheNaturalSplineThroughThem) {
  // Five given spans, unevenly placed, on cylinders whose radius bends over the span: every
  // point of a section between them is the natural spline through that point's given values.
  const double spans[] = {0, 0.2, 0.5, 0.7, 1};
  std::ostringstream t;
  t << "[blade]\ncount = 9\nangle_unit = \"deg\"\n";
  for (double f : spans) {
    const double r = 50 + 30 * f + 25 * f * f * f;
    t << "[[span]]\nspan = " << f << "\nthickness = { S = [0, 0.5, 1], T = [1, 2.5, 1] }\n"
      << "[span.meanline]\nZ = [0, 40]\nR = [" << r << ", " << r << "]\n[span.angles]\n"
      << "S = [0, 1]\nBeta = [" << 20 + 30 * f * f << ", " << 45 - 20 * f << "]\n";
  }
  const Blade blade(parse_design(t.str(), "five.toml", ""), 30);
  ASSERT_EQ(blade.given().size(), 5u);
  const std::vector<double> knots(std::begin(spans), std::end(spans));
  for (double at : {0.1, 0.35, 0.6, 0.85}) {
    const Section between = blade.at(at);
    for (std::size_t i = 0; i < between.loop.size(); i += 5) {
      for (double SectionPoint::*f : {&SectionPoint::r, &SectionPoint::theta, &SectionPoint::m}) {
        std::vector<double> y;
        for (const Section& g : blade.given()) y.push_back(g.loop[i].*f);
        EXPECT_NEAR(between.loop[i].*f, natural_spline_oracle(knots, y, at), 1e-9)
            << "span " << at << ", point " << i;
      }
    }
  }
}

TEST(Blade, HubAndShroudContoursRunPastTheBlade) {
  // Without contours the first and last span's meanlines are hub and shroud; given contours
  // are resampled as meanlines and may run past the blade.
  const std::string base =
      cylinder_design(40, 60, "S = [0, 1]\nBeta = [20, 30]", "{ S = [0, 1], T = [2, 2] }");
  const Blade plain(parse_design(base, "plain.toml", ""), 20);
  // Contour points are pairs of Z and R, in that order. The hub default is span 0 at R = 40, the
  // shroud default span 1 at 40 + 10 = 50.
  EXPECT_DOUBLE_EQ(plain.hub().front()[1], 40);
  EXPECT_DOUBLE_EQ(plain.shroud().back()[1], 50);
  const std::string given =
      "hub = { Z = [-30, 100], R = [38, 38] }\nshroud = { Z = [-30, 100], R = [52, 52] }";
  // The contours are bare keys, so they become part of the [blade] table. They differ from the
  // meanlines in both directions, R = 38 and 52 against 40 and 50 and Z from -30 to 100 against 0
  // to 60, so a fallback to the meanlines could not pass.
  const Blade with(parse_design(cylinder_design(40, 60, "S = [0, 1]\nBeta = [20, 30]",
                                                "{ S = [0, 1], T = [2, 2] }", given),
                                "with.toml", ""),
                   20);
  EXPECT_DOUBLE_EQ(with.hub().front()[0], -30);
  EXPECT_DOUBLE_EQ(with.hub().back()[0], 100);
  EXPECT_DOUBLE_EQ(with.shroud().front()[1], 52);
  EXPECT_EQ(with.hub().size(), 101u);
}

TEST(Blade, SectionsAreClosedLoopsWithFixedCounts) {
  const Blade blade(read_design(CORVANE_SOURCE_DIR "/tests/data/impeller/blade.toml"), 60);
  for (const Section& s : blade.given()) {
    std::size_t pressure = 0, suction = 0;
    for (const SectionPoint& p : s.loop) {
      pressure += p.side == Side::Pressure;
      suction += p.side == Side::Suction;
    }
    EXPECT_EQ(pressure, 60u);
    EXPECT_EQ(suction, 60u);
    EXPECT_EQ(s.loop.size(), blade.given()[0].loop.size());
    // Order: leading edge, pressure side, trailing edge, suction side, leading edge.
    EXPECT_EQ(s.loop.front().side, Side::LeadingEdge);
    EXPECT_EQ(s.loop.back().side, Side::LeadingEdge);
    // Clustered towards both edges.
    EXPECT_LT(s.camber[1].s, 0.002);
    EXPECT_GT(s.camber[30].s - s.camber[29].s, 10 * s.camber[1].s);
  }
}

TEST(DesignFile, BadDesignsAreRefusedWithThePlaceAndTheRule) {
  // The shared cases (tests/data/designs/bad): each refused, its message naming the file,
  // the place and the rule.
  const auto cases = testing_cases::refused_designs(CORVANE_SOURCE_DIR "/tests/data/designs/bad");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + ": " + c.what);
    ASSERT_FALSE(c.message.empty()) << "the case names no message";
    try {
      const Blade blade(read_design(c.path), 50);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_NE(message.find(fs::path(c.path).filename().string()), std::string::npos) << message;
    }
  }
}

TEST(DesignFile, ADesignMadeInCodeMeetsTheSameRules) {
  // A Blade checks the design it is given: a parsed design changed in code is held to the
  // rules its file was.
  const BladeDesign good = read_design(CORVANE_SOURCE_DIR "/tests/data/impeller/blade.toml");
  struct Case {
    const char* what;
    void (*change)(BladeDesign&);
    const char* message;
  };
  const Case cases[] = {
      {"no blades", [](BladeDesign& d) { d.blade_count = 0; },
       "blade.count: 0 is not a whole number of blades from 1 to 1000"},
      {"a unit of digits", [](BladeDesign& d) { d.length_unit = "m2"; },
       "blade.length_unit: must be a unit name of letters only"},
      {"IPoints of 0", [](BladeDesign& d) { d.ipoints = Integer{0}; },
       "blade.ipoints: 0 is not a whole number from 1 to 32767"},
      {"the stacking point beyond the trailing edge", [](BladeDesign& d) { d.stack_s = 1.5; },
       "stacking.s: 1.5 is outside 0 to 1"},
      {"spans reversed",
       [](BladeDesign& d) { std::swap(d.spans.front().span, d.spans.back().span); },
       "span[1].span: 0.5 does not rise above the span before it (1)"},
      {"no span", [](BladeDesign& d) { d.spans.clear(); },
       "span: none given; a blade needs at least one span"},
      {"a meanline point on the axis",
       [](BladeDesign& d) { d.spans[0].meanline.columns[1].values[2] = 0; },
       "span[0].meanline row 3: column R: 0 is not above 0"},
  };
  EXPECT_NO_THROW(Blade(good, 20));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BladeDesign d = good;
    c.change(d);
    const std::string message = testing_support::refusal([&] { Blade(d, 20); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(testing_support::refusal([&] { check(d); }), message);
  }
}

TEST(DesignFile, AFrontsNumbersMeetTheLayersRules) {
  // The command and the Python module hand their numbers to the layer, which names them as
  // the front does.
  EXPECT_EQ(settings(100, 0.5).ipoints, Integer{100});
  EXPECT_EQ(settings(std::nullopt, 0.5).le_theta, Single{0.5});
  EXPECT_EQ(testing_support::refusal([] { settings(0, std::nullopt, "--ipoints"); }),
            "--ipoints: 0 is outside 1 to 32767");
  EXPECT_EQ(testing_support::refusal([] { settings(40000, std::nullopt); }),
            "ipoints: 40000 is outside 1 to 32767");
  for (double bad : {1e39, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(testing_support::refusal([&] { settings(std::nullopt, bad, "", "--le-theta"); }),
              "--le-theta: a finite number within the single-precision range is needed");
}

/// The numbers of a curve file's blocks: blocks[k] is a list of (x, y, z); comments[k] its
/// first comment line.
struct CurveFile {
  // Only "# Profile" lines are kept. An entry matches the block of the same index only in files
  // where each block has such a heading.
  std::vector<std::string> comments;
  std::vector<std::vector<std::array<double, 3>>> blocks;
};

CurveFile read_curve(const fs::path& path) {
  CurveFile f;
  std::ifstream in(path);
  std::string line;
  // True while rows belong to the last block. A blank line ends a block; the next one begins at a
  // "# Profile" line or, without a heading, at the first row of numbers, so trailing blank lines
  // add no empty block.
  bool open = false;
  while (std::getline(in, line)) {
    if (line.empty()) {
      open = false;
      continue;
    }
    if (line[0] == '#') {
      if (line.rfind("# Profile", 0) == 0) {
        f.comments.push_back(line);
        f.blocks.emplace_back();
        open = true;
      }
      continue;
    }
    if (!open) {
      f.blocks.emplace_back();
      open = true;
    }
    std::istringstream s(line);
    // Starting from zeros, a row with fewer than three numbers leaves the rest at 0. A file that
    // cannot be opened yields no blocks, which the callers' size checks catch.
    std::array<double, 3> p{};
    s >> p[0] >> p[1] >> p[2];
    f.blocks.back().push_back(p);
  }
  return f;
}

class BladeFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture running at the same time do
    // not share a folder.
    dir_ = fs::temp_directory_path() /
           ("corvane-blade-" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted run may have left. The folder is not created again here, so a
    // test that needs it beforehand must make it.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(Schema, TheDefaultsAndTheSourceFormAreTheSchemas) {
  // A design made in code starts from the schema's defaults.
  const BladeDesign made;
  const Channel channel;
  EXPECT_EQ(made.length_unit, find_key("blade.length_unit")->default_word());
  EXPECT_EQ(made.degrees, find_key("blade.angle_unit")->default_word() == "deg");
  EXPECT_EQ(made.rotation > 0, find_key("blade.rotation")->default_word() == "+theta");
  EXPECT_EQ(made.stack_s, find_key("stacking.s")->default_number());
  EXPECT_EQ(channel.samples, find_key("channel.samples")->default_number());
  EXPECT_EQ(Edge{}.shape == EdgeShape::Round, find_key("edges.leading")->default_word() == "round");
  // Every key the source form writes, of a table and of a channel design, is a key of the
  // schema, and the schema's every group is one the parser takes.
  for (const char* file : {"/tests/data/impeller/blade.toml", "/examples/axial-rotor/blade.toml",
                           "/examples/impeller/blade.toml"}) {
    SCOPED_TRACE(file);
    const Value v = design_value(read_design(std::string(CORVANE_SOURCE_DIR) + file));
    std::function<void(const Value&, const std::string&)> walk = [&](const Value& node,
                                                                     const std::string& path) {
      if (node.type == Value::Type::Object)
        for (std::size_t i = 0; i < node.items.size(); ++i)
          walk(node.items[i], path.empty() ? node.keys[i] : path + "." + node.keys[i]);
      else if (node.type == Value::Type::Array)
        for (std::size_t i = 0; i < node.items.size(); ++i)
          walk(node.items[i], path + "[" + std::to_string(i) + "]");
      if (!path.empty()) {
        EXPECT_NE(find_key(path), nullptr) << path;
      }
    };
    walk(v, "");
  }
  EXPECT_EQ(find_key("span[3].angles.beta_in")->path, "span[].angles.beta_in");
  EXPECT_EQ(find_key("span.3.angles.beta_in"), find_key("span[3].angles.beta_in"));
  EXPECT_EQ(find_key("channel.hub.R[2]")->path, "channel.hub");
  EXPECT_EQ(find_key("angles.beta_in.value[1]")->path, "angles.beta_in");
  EXPECT_EQ(find_key("blade.nope"), nullptr);
  EXPECT_EQ(canonical_path("span.0.thickness.T.3"), "span[0].thickness.T[3]");
}

TEST_F(BladeFiles, ABladeOfOneSpanWritesTheFilesOfOneSection) {
  // A table design of one [[span]], and a channel design asked for one span: each writes its
  // section, its metrics without the hub-to-shroud areas, and no solid.
  std::vector<std::string> names[2];
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel ? "channel" : "table");
    BladeDesign d = read_design(channel ? CORVANE_SOURCE_DIR "/examples/axial-rotor/blade.toml"
                                        : CORVANE_SOURCE_DIR "/tests/data/designs/one-span.toml");
    if (channel) set_spans(d, std::vector<double>{0.5});
    const std::string dir = (dir_ / std::to_string(channel)).string();
    WriteRequest request;
    request.points = 20;
    const PreparedWrite prepared = prepare_request(d, request);
    ASSERT_EQ(prepared.blade.given().size(), 1u);
    names[channel] = write_request(prepared, dir);
    const std::string summary = files::read_file(dir + "/summary.txt");
    EXPECT_NE(summary.find("one span: no throat area or passage area"), std::string::npos);
    // passage.csv keeps its columns; its area cells are empty.
    const std::string passage = files::read_file(dir + "/passage.csv");
    const std::string row = passage.substr(passage.find('\n') + 1);
    EXPECT_EQ(row.substr(0, row.find('\n')).back(), ',') << row.substr(0, 80);
    // Another span has nothing to blend with in a table design; a solid is refused.
    if (!channel) {
      EXPECT_TRUE(testing_support::refused_with([&] { (void)prepared.blade.at(0.5); },
                                                "has that section only"));
      EXPECT_TRUE(testing_support::refused_with(
          [&] { (void)prepare_request(d, request, {}).blade.sections(3); }, "section only"));
    }
    request.step = true;
    const CadFiles never = [](const Blade&, const WriteRequest&) -> std::vector<NamedFile> {
      ADD_FAILURE() << "the solid was made";
      return {};
    };
    EXPECT_TRUE(testing_support::refused_with([&] { (void)prepare_request(d, request, never); },
                                              "a blade of one span has no solid"));
  }
  EXPECT_EQ(names[0], (std::vector<std::string>{"sections.csv", "profile.curve", "summary.txt",
                                                "metrics.csv", "passage.csv"}));
  EXPECT_EQ(names[1], (std::vector<std::string>{"sections.csv", "hub.curve", "shroud.curve",
                                                "profile.curve", "turbogrid.inf", "summary.txt",
                                                "metrics.csv", "passage.csv", "resolved.toml"}));
}

TEST_F(BladeFiles, CurveFilesReadBackToTheSections) {
  const Blade blade(read_design(CORVANE_SOURCE_DIR "/tests/data/impeller/blade.toml"), 30);
  write_blade(blade, dir_.string(), 5);
  const CurveFile profiles = read_curve(dir_ / "profile.curve");
  const auto sections = blade.sections(5);
  ASSERT_EQ(profiles.blocks.size(), 5u);
  const char* labels[] = {"# Profile 1 at 0%", "# Profile 2 at 25%", "# Profile 3 at 50%",
                          "# Profile 4 at 75%", "# Profile 5 at 100%"};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(profiles.comments[k], labels[k]);
    const auto& block = profiles.blocks[k];
    const auto& loop = sections[k].loop;
    ASSERT_EQ(block.size(), loop.size() + 1);
    EXPECT_EQ(block.front(), block.back()) << "profile " << k << " is not closed";
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const SectionPoint& p = loop[i];
      const double tol = 1e-8 * 100;
      EXPECT_NEAR(block[i][0], p.r * std::cos(p.theta), tol);
      EXPECT_NEAR(block[i][1], p.r * std::sin(p.theta), tol);
      EXPECT_NEAR(block[i][2], p.z, tol);
    }
  }
  for (const char* name : {"hub.curve", "shroud.curve"}) {
    const CurveFile c = read_curve(dir_ / name);
    ASSERT_EQ(c.blocks.size(), 1u) << name;
    const auto& contour = name[0] == 'h' ? blade.hub() : blade.shroud();
    ASSERT_EQ(c.blocks[0].size(), contour.size());
    for (std::size_t i = 0; i < contour.size(); ++i) {
      EXPECT_EQ(c.blocks[0][i][0], 0);
      EXPECT_NEAR(c.blocks[0][i][1], contour[i][1], 1e-6);
      EXPECT_NEAR(c.blocks[0][i][2], contour[i][0], 1e-6);
    }
  }
  std::ifstream units(dir_ / "hub.curve");
  std::string first;
  std::getline(units, first);
  EXPECT_NE(first.find("units mm"), std::string::npos) << first;
}

TEST_F(BladeFiles, AFailedWriteLeavesTheFolderAsItWas) {
  const Blade blade(read_design(CORVANE_SOURCE_DIR "/tests/data/impeller/blade.toml"), 20);
  // A folder in the way of one output file: nothing is replaced, nothing is left.
  fs::create_directories(dir_ / "profile.curve");
  std::ofstream(dir_ / "sections.csv") << "old\n";
  EXPECT_THROW(write_blade(blade, dir_.string(), 0), InputError);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"profile.curve", "sections.csv"}));
  std::ifstream old(dir_ / "sections.csv");
  std::string content((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "old\n");
}

}  // namespace
}  // namespace corvane::design
