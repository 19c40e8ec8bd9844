// Design by parameters: spans from a meridional channel, laws given by a few numbers that
// vary over the span, and the table designs' files kept as they were.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>

#include "corvane/design.hpp"
#include "corvane/design/metrics.hpp"
#include "corvane/text.hpp"
#include "design/channel_geometry.hpp"
#include "design_support.hpp"

namespace corvane::design {
namespace {

namespace fs = std::filesystem;
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

using testing_support::refusal;

/// A channel design as named parts, each one line or table of TOML, so that a case changes
/// only the part it is about.
struct Parts {
  std::string hub = "{ Z = [-10, 70], R = [100, 100] }";
  std::string shroud = "{ Z = [-10, 70], R = [150, 150] }";
  std::string leading = "{ hub_z = 0, shroud_z = 0 }";
  std::string trailing = "{ hub_z = 50, shroud_z = 50 }";
  std::string channel_extra;
  std::string angles = "beta_in = 40\nbeta_out = 20";
  std::string thickness = "t_max = 4\ns_max = 0.4\nle_radius = 0.5\nte_thickness = 1";
  std::string extra;  ///< more tables at the end
  std::string blade = "spans = 5";

  std::string text() const {
    std::ostringstream t;
    t << "[blade]\ncount = 12\nangle_unit = \"deg\"\n"
      << blade << "\n[channel]\nhub = " << hub << "\nshroud = " << shroud
      << "\nleading_edge = " << leading << "\ntrailing_edge = " << trailing << "\n"
      << channel_extra << "\n[angles]\n"
      << angles << "\n[thickness]\n"
      << thickness << "\n"
      << extra << "\n";
    return t.str();
  }
  BladeDesign design() const { return parse_design(text(), "channel.toml", ""); }
};

double chord(const Blade& b) {
  double c = 0;
  for (const SpanSummary& s : b.summary()) c = std::max(c, s.chord);
  return c;
}

/// Distance from p to the polyline through `line` (Z, R).
double to_polyline(std::array<double, 2> p, const std::vector<std::array<double, 2>>& line) {
  double best = 1e300;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const auto a = line[i - 1], b = line[i];
    const double dz = b[0] - a[0], dr = b[1] - a[1];
    const double t =
        std::clamp(((p[0] - a[0]) * dz + (p[1] - a[1]) * dr) / (dz * dz + dr * dr), 0.0, 1.0);
    best = std::min(best, std::hypot(p[0] - a[0] - t * dz, p[1] - a[1] - t * dr));
  }
  return best;
}

/// The contour's core spline, resampled finely, as a polyline.
std::vector<std::array<double, 2>> contour_line(const Table& t) {
  Settings fine;
  fine.ipoints = 20000;
  std::vector<std::array<double, 2>> out;
  for (const MeanlinePoint& p : resample_meanline(t, fine).points) out.push_back({p.z, p.r});
  return out;
}

/// Distance of p from the straight line through a and b.
double to_line(std::array<double, 2> p, std::array<double, 2> a, std::array<double, 2> b) {
  const double dz = b[0] - a[0], dr = b[1] - a[1];
  return std::abs((p[0] - a[0]) * dr - (p[1] - a[1]) * dz) / std::hypot(dz, dr);
}

TEST(Channel, SpansBlendTheContoursBetweenTheEdgeLines) {
  struct Case {
    const char* name;
    Parts parts;
    bool cylinder, straight;
  };
  Parts cone;
  cone.hub = "{ Z = [-20, 80], R = [90, 140] }";
  cone.shroud = "{ Z = [-20, 80], R = [150, 170] }";
  cone.leading = "{ hub = 0.2, shroud = 0.25 }";
  cone.trailing = "{ hub = 0.7, shroud = 0.6 }";
  Parts curved;  // an impeller's channel: axial in, radial out
  curved.hub =
      "{ Z = [-20, -10, 0, 12.941, 25, 35.355, 43.301, 48.296, 50, 50, 50], R = [20, 20, 20, "
      "21.704, 26.699, 34.645, 45, 57.059, 70, 80, 90] }";
  curved.shroud =
      "{ Z = [-20, -10, 0, 6.47, 12.5, 17.678, 21.651, 24.148, 25, 25, 25], R = [45, 45, 45, "
      "45.852, 48.349, 52.322, 57.5, 63.53, 70, 80, 90] }";
  curved.leading = "{ hub_z = -5, shroud_z = -8 }";
  curved.trailing = "{ hub = 0.93, shroud = 0.95 }";
  curved.angles = "beta_in = 20\nbeta_out = 55";
  curved.thickness = "t_max = 3\ns_max = 0.4\nle_radius = 0.4\nte_thickness = 1";
  curved.blade = "count = 7\nspans = [0, 0.3, 0.5, 0.8, 1]";
  curved.blade = "spans = [0, 0.3, 0.5, 0.8, 1]";
  for (const Case& c : {Case{"cylinder", Parts{}, true, true}, Case{"cone", cone, false, true},
                        Case{"curved", curved, false, false}}) {
    SCOPED_TRACE(c.name);
    const BladeDesign d = c.parts.design();
    const Blade blade(d, 60);
    const double tol = 1e-6 * chord(blade);
    const auto hub = contour_line(d.channel->hub), shroud = contour_line(d.channel->shroud);
    // The edge lines' ends are the hub and shroud spans' ends.
    const auto end = [&](std::size_t k, bool front) {
      const auto& p = front ? blade.cambers()[k].meanline.points.front()
                            : blade.cambers()[k].meanline.points.back();
      return std::array<double, 2>{p.z, p.r};
    };
    const std::size_t last = blade.cambers().size() - 1;
    ASSERT_EQ(blade.cambers().size(), 5u);
    for (std::size_t k = 0; k <= last; ++k) {
      const double f = d.spans[k].span;
      const auto& points = blade.cambers()[k].meanline.points;
      // Every span's leading and trailing edge on their lines.
      EXPECT_LT(to_line(end(k, true), end(0, true), end(last, true)), tol) << f;
      EXPECT_LT(to_line(end(k, false), end(0, false), end(last, false)), tol) << f;
      for (const MeanlinePoint& p : points) {
        if (c.cylinder) {
          EXPECT_NEAR(p.r, 100 + 50 * f, tol) << f;
        }
        if (c.straight) {
          EXPECT_LT(to_line({p.z, p.r}, end(k, true), end(k, false)), tol) << f;
        }
        if (k == 0) {
          EXPECT_LT(to_polyline({p.z, p.r}, hub), tol);
        }
        if (k == last) {
          EXPECT_LT(to_polyline({p.z, p.r}, shroud), tol);
        }
      }
    }
    if (c.cylinder) {
      EXPECT_NEAR(end(0, true)[0], 0, tol);
      EXPECT_NEAR(end(last, false)[0], 50, tol);
    }
  }
}

TEST(Channel, StreamSurfacesCarryTheSpansAcrossTheAnnulus) {
  // A straight channel (R 100 to 150) whose mid stream surface moves across the annulus from
  // R 130 at the inlet to 120 at the outlet: span 0.5 follows it exactly, and span 0.25 is the
  // natural spline through hub, surface and shroud, 26.5625 + 0.6875 R_surface at each Z.
  Parts p;
  p.channel_extra = "stream_surfaces = [{ span = 0.5, Z = [-10, 70], R = [130, 120] }]";
  p.blade = "spans = [0, 0.25, 0.5, 1]";
  const Blade blade(p.design(), 30);
  const auto surface = [](double z) { return 130 - 10 * (z + 10) / 80; };
  for (const auto& [k, want] : {std::pair<int, double (*)(double)>{2, nullptr},
                                std::pair<int, double (*)(double)>{1, nullptr}}) {
    (void)want;
    for (const auto& [z, r] : blade.cambers()[std::size_t(k)].meanline.controls) {
      const double expected = k == 2 ? surface(z) : 26.5625 + 0.6875 * surface(z);
      EXPECT_NEAR(r, expected, 2e-5) << "span " << blade.given()[std::size_t(k)].span << " Z " << z;
    }
  }
  // The same surfaces from a CSV file read the same, and the source form keeps the file.
  const fs::path dir = fs::temp_directory_path() / "corvane-stream-surfaces";
  fs::create_directories(dir);
  std::ofstream(dir / "surfaces.csv") << "span,Z,R\n0.5,-10,130\n0.5,70,120\n";
  p.channel_extra = "stream_surfaces = \"surfaces.csv\"";
  const BladeDesign from_file = parse_design(p.text(), "channel.toml", dir.string());
  const Blade again(from_file, 30);
  EXPECT_EQ(again.cambers()[2].meanline.controls, blade.cambers()[2].meanline.controls);
  EXPECT_NE(design_source(from_file).find("stream_surfaces = \"surfaces.csv\""), std::string::npos);
  fs::remove_all(dir);
  // Refused: a surface at the hub, falling fractions, a surface crossing the shroud.
  for (const auto& [surfaces, message] :
       {std::pair{"[{ span = 0, Z = [-10, 70], R = [110, 110] }]", "strictly between 0 and 1"},
        std::pair{"[{ span = 0.6, Z = [-10, 70], R = [130, 130] }, "
                  "{ span = 0.4, Z = [-10, 70], R = [120, 120] }]",
                  "does not rise above the surface before it"},
        std::pair{"[{ span = 0.5, Z = [-10, 70], R = [120, 163] }]", "cross near"}}) {
    p.channel_extra = std::string("stream_surfaces = ") + surfaces;
    EXPECT_TRUE(testing_support::refused_with([&] { p.design(); }, message));
  }
}

TEST(Channel, ATipGapCutsTheBladeInsideTheShroud) {
  // A cylinder (R 100 to 150, LE at Z 0, TE at Z 50): with a gap of 1 the tip surface is
  // R 149, the span 0.98 surface, so the tip section is the gapless blade's span 0.98 and the
  // others run evenly from the hub to it.
  Parts p;
  const BladeDesign no_gap = p.design();
  const Blade plain(no_gap, 40);
  p.blade = "spans = 5\ntip_gap = 1";
  const BladeDesign d = p.design();
  const Blade gapped(d, 40);
  ASSERT_EQ(gapped.given().size(), 5u);
  EXPECT_NEAR(tip_span(d), 0.98, 1e-12);
  // The meanlines to their binary32 values; the sections within 1e-5 of the chord, since the
  // tip's edge crossings differ from span 0.98's by rounding (its Z is the shroud's alone, not
  // 2 % of the hub's with it) and the core's end directions carry that to the edges' circles.
  for (std::size_t k = 0; k < 5; ++k) {
    const double f = 0.98 * double(k) / 4;
    const Section want = plain.at(f);
    const Section& got = gapped.given()[k];
    EXPECT_NEAR(got.span, f, 1e-12);
    const Table& mine = d.spans[k].meanline;
    const Table theirs = channel_span(no_gap, f).meanline;
    ASSERT_EQ(mine.rows(), theirs.rows());
    for (const char* c : {"Z", "R"})
      for (std::size_t i = 0; i < mine.rows(); ++i)
        EXPECT_NEAR(mine.column(c).values[i], theirs.column(c).values[i], 2e-5) << k << c << i;
    ASSERT_EQ(got.loop.size(), want.loop.size());
    double worst = 0;
    for (std::size_t i = 0; i < got.loop.size(); ++i)
      worst = std::max({worst, std::abs(got.loop[i].z - want.loop[i].z),
                        std::abs(got.loop[i].r - want.loop[i].r),
                        std::abs(got.loop[i].theta - want.loop[i].theta) * got.loop[i].r});
    EXPECT_LT(worst, 1e-5 * chord(plain)) << "span " << k;
  }
  // The shroud stays the channel's, the gap is measured on the built tip, and nothing is built
  // beyond the tip.
  EXPECT_EQ(gapped.shroud(), plain.shroud());
  const auto measured = measured_tip_gap(gapped);
  ASSERT_TRUE(measured);
  EXPECT_NEAR((*measured)[0], 1, 2e-5);
  EXPECT_NEAR((*measured)[1], 1, 2e-5);
  EXPECT_TRUE(testing_support::refused_with([&] { gapped.at(0.99); }, "lies beyond the tip"));
  EXPECT_FALSE(measured_tip_gap(plain));
  // A gap of 0 is no gap: the same sections and the same source.
  p.blade = "spans = 5\ntip_gap = 0";
  const Blade zero(p.design(), 40);
  for (std::size_t k = 0; k < 5; ++k)
    EXPECT_EQ(zero.given()[k].loop.size(), plain.given()[k].loop.size());
  for (std::size_t k = 0; k < 5; ++k)
    for (std::size_t i = 0; i < plain.given()[k].loop.size(); ++i)
      ASSERT_EQ(zero.given()[k].loop[i].r, plain.given()[k].loop[i].r);
  EXPECT_EQ(design_source(zero.design()).find("tip_gap"), std::string::npos);
  // The source form keeps the gap and the spans as given (hub 0 to tip 1).
  const BladeDesign again = parse_design(design_source(d), "channel.toml", "");
  ASSERT_EQ(again.spans.size(), d.spans.size());
  for (std::size_t k = 0; k < d.spans.size(); ++k) EXPECT_EQ(again.spans[k].span, d.spans[k].span);
}

TEST(Channel, AGapVaryingInSIsOffsetNormalToTheShroud) {
  // On a cone the shroud is a straight line: every point of the tip section's meanline lies
  // the gap off it, the gap linear in the shroud's m' from 0.5 at the leading edge to 1.5 at
  // the trailing edge.
  Parts p;
  p.hub = "{ Z = [-20, 80], R = [90, 140] }";
  p.shroud = "{ Z = [-20, 80], R = [150, 170] }";
  p.leading = "{ hub = 0.2, shroud = 0.25 }";
  p.trailing = "{ hub = 0.7, shroud = 0.6 }";
  p.blade = "spans = 4\ntip_gap = { le = 0.5, te = 1.5 }";
  const BladeDesign d = p.design();
  const Blade blade(d, 40);
  const std::array<double, 2> a = {-20, 150}, b = {80, 170};
  // The shroud's leading and trailing edge points, and m' between them (dm / R on a line).
  const auto on = [&](double u) { return std::array<double, 2>{-20 + 100 * u, 150 + 20 * u}; };
  const double le = 0.25, te = 0.6, slope = 20 / std::hypot(100.0, 20.0);
  const auto mp = [&](double u) { return std::log(on(u)[1] / on(le)[1]) / slope; };
  const auto& tip = blade.cambers().back().meanline.controls;
  for (const auto& [z, r] : tip) {
    // The point's foot on the shroud, its u, and the gap the law gives there.
    const double t = ((z - a[0]) * (b[0] - a[0]) + (r - a[1]) * (b[1] - a[1])) /
                     (std::pow(b[0] - a[0], 2) + std::pow(b[1] - a[1], 2));
    const double s = std::clamp(mp(t) / mp(te), 0.0, 1.0);
    EXPECT_NEAR(to_line({z, r}, a, b), 0.5 + s, 3e-5) << "Z " << z;
  }
  const auto measured = measured_tip_gap(blade);
  ASSERT_TRUE(measured);
  EXPECT_NEAR((*measured)[0], 0.5, 0.01);
  EXPECT_NEAR((*measured)[1], 1.5, 0.01);
  const std::string text = summary_text(blade, nullptr);
  EXPECT_NE(text.find("tip gap: 0.5"), std::string::npos) << text;
}

TEST(Channel, AnImpellersTipFollowsItsCurvedShroud) {
  // Axial in, radial out: the tip section's meanline stays 0.5 off the shroud all the way
  // round the bend, measured to the channel's shroud curve.
  Parts p;
  p.hub =
      "{ Z = [-20, -10, 0, 12.941, 25, 35.355, 43.301, 48.296, 50, 50, 50], R = [20, 20, 20, "
      "21.704, 26.699, 34.645, 45, 57.059, 70, 80, 90] }";
  p.shroud =
      "{ Z = [-20, -10, 0, 6.47, 12.5, 17.678, 21.651, 24.148, 25, 25, 25], R = [45, 45, 45, "
      "45.852, 48.349, 52.322, 57.5, 63.53, 70, 80, 90] }";
  p.leading = "{ hub_z = -5, shroud_z = -8 }";
  p.trailing = "{ hub = 0.93, shroud = 0.95 }";
  p.angles = "beta_in = 20\nbeta_out = 55";
  p.thickness = "t_max = 3\ns_max = 0.4\nle_radius = 0.4\nte_thickness = 1";
  p.blade = "spans = 3\ntip_gap = 0.5";
  const Blade blade(p.design(), 40);
  const Table& tip = blade.design().spans.back().meanline;
  // The channel's own shroud curve, finely sampled.
  std::vector<std::array<double, 2>> shroud;
  for (int i = 0; i <= 20000; ++i)
    shroud.push_back(blade.design().channel->geometry->shroud.at(i / 20000.0));
  double worst = 0;
  for (std::size_t i = 0; i < tip.rows(); ++i) {
    const std::array<double, 2> at = {tip.column("Z").values[i], tip.column("R").values[i]};
    worst = std::max(worst, std::abs(to_polyline(at, shroud) - 0.5));
  }
  EXPECT_LT(worst, 2e-5);
}

TEST(Channel, BadTipGapsAreRefusedWithKeyAndRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"tip_gap = -1", "blade.tip_gap: -1 is below 0"},
      {"tip_gap = { le = 1 }", "blade.tip_gap: give both ends"},
      {"tip_gap = { le = 1, te = -2 }", "blade.tip_gap.te: -2 is below 0"},
      {"tip_gap = { le = 1, tee = 2 }", "did you mean te?"},
      {"tip_gap = 30", "blade.tip_gap: 30 at S = 0 is not below half the channel's height"},
      {"tip_gap = \"1\"", "blade.tip_gap: must be a number"},
  };
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    Parts p;
    p.blade = std::string("spans = 5\n") + line;
    EXPECT_TRUE(testing_support::refused_with([&] { const Blade b(p.design(), 20); }, message));
  }
  // A table design's last span is its tip.
  const std::string table =
      "[blade]\ncount = 3\ntip_gap = 1\n[[span]]\nspan = 0\nmeanline = { Z = [0, 1], R = [1, "
      "1] }\nangles = { S = [0, 1], Beta = [0, 0] }\nthickness = { S = [0, 1], T = [0, 0] }\n";
  EXPECT_TRUE(testing_support::refused_with([&] { parse_design(table, "t.toml", ""); },
                                            "t.toml: blade.tip_gap: a table design's last span"));
}

TEST(Channel, AnEdgeLineMayBeItsOwnCurve) {
  Parts p;
  p.leading = "{ Z = [0, 3, 4, 3], R = [100, 115, 135, 150] }";
  p.blade = "spans = 7";
  const BladeDesign d = p.design();
  const Blade blade(d, 40);
  const auto curve = contour_line(*d.channel->leading_curve);
  for (const Camber& c : blade.cambers()) {
    const auto& le = c.meanline.points.front();
    EXPECT_LT(to_polyline({le.z, le.r}, curve), 1e-6 * chord(blade)) << le.r;
  }
  // A curve that stops short of the shroud leaves the channel.
  p.leading = "{ Z = [0, 3], R = [100, 120] }";
  {
    const std::string message = refusal([&] { p.design(); });
    EXPECT_NE(message.find("channel.leading_edge: span 1's meanline does not cross"),
              std::string::npos)
        << message;
  }
}

TEST(Channel, SpansAreAskedForByCountOrList) {
  Parts p;
  p.blade = "spans = [0, 0.25, 1]";
  EXPECT_EQ(p.design().spans.size(), 3u);
  EXPECT_EQ(p.design().spans[1].span, 0.25);
  BladeDesign d = p.design();
  set_spans(d, 11);
  ASSERT_EQ(d.spans.size(), 11u);
  EXPECT_EQ(d.spans[5].span, 0.5);
  // A span between the given ones is built from the channel, not blended: it equals the
  // same span given.
  const Blade three(p.design(), 40);
  p.blade = "spans = [0, 0.6, 1]";
  const Blade given(p.design(), 40);
  const Section a = three.at(0.6), b = given.given()[1];
  ASSERT_EQ(a.loop.size(), b.loop.size());
  for (std::size_t i = 0; i < a.loop.size(); ++i) EXPECT_EQ(a.loop[i].theta, b.loop[i].theta);
}

TEST(Channel, EdgeLinesThroughTheContoursEndsCutEverySpan) {
  // The bundled impeller's trailing edge joins the contours' last rows: every span's meanline
  // meets it at its very end, where the distance to the line is rounding alone (12 spans
  // failed at span 2/11 so).
  const BladeDesign design = read_design(CORVANE_SOURCE_DIR "/examples/impeller/blade.toml");
  for (int count = 2; count <= 25; ++count) {
    SCOPED_TRACE(count);
    BladeDesign d = design;
    EXPECT_NO_THROW(set_spans(d, count));
  }
}

TEST(Channel, BadChannelsAreRefusedWithKeyAndRule) {
  struct Case {
    const char* name;
    std::string Parts::*part;
    std::string value, message;
  };
  const Case cases[] = {
      {"crossing", &Parts::shroud, "{ Z = [-10, 70], R = [90, 160] }", "the contours cross"},
      {"off the end", &Parts::leading, "{ hub = 1.5, shroud = 0.1 }",
       "channel.leading_edge.hub: 1.5 is outside 0 to 1"},
      {"Z not on it", &Parts::trailing, "{ hub_z = 500, shroud_z = 50 }",
       "channel.trailing_edge.hub: Z = 500 is not on the contour"},
      {"both", &Parts::leading, "{ hub = 0.1, hub_z = 0, shroud = 0.1 }",
       "give exactly one of hub"},
      {"reversed", &Parts::trailing, "{ hub_z = -5, shroud_z = -5 }", "downstream"},
      {"samples", &Parts::channel_extra, "samples = 10", "channel.samples: 10 is not"},
      {"typo", &Parts::channel_extra, "sample = 100", "did you mean samples?"},
      {"nose twice", &Parts::extra, "[edges]\nleading = \"round\"", "makes its own nose"},
      {"and spans", &Parts::extra, "[[span]]\nspan = 0", "not both"},
      {"angle typo", &Parts::angles, "beta_in = 40\nbeta_out = 20\nfrnt = 0.2",
       "angles.frnt: is not a key of an angle law (law, beta_in, beta_out, front, aft, "
       "transition, beta_transition, beta, theta, theta_s); did you mean front?"},
      {"89 degrees", &Parts::angles, "beta_in = 89.5\nbeta_out = 20", "within 89 degrees"},
      {"s_max", &Parts::thickness, "t_max = 4\ns_max = 0.95\nle_radius = 0.5\nte_thickness = 1",
       "channel.toml: thickness.s_max: 0.95 is outside 0.1 to 0.9"},
      // A row no span lands on (spans 0, 0.25, 0.5...) is held to its rule as well.
      {"s_max row", &Parts::thickness,
       "t_max = 4\ns_max = { span = [0, 0.3, 1], value = [0.4, 0.95, 0.4] }\nle_radius = "
       "0.5\nte_thickness = 1",
       "channel.toml: thickness.s_max: 0.95 (the row at span 0.3) is outside 0.1 to 0.9"},
      {"le_radius row", &Parts::thickness,
       "t_max = 4\ns_max = 0.4\nle_radius = { span = [0, 0.3, 1], value = [0.5, -1, 0.5] }\n"
       "te_thickness = 1",
       "thickness.le_radius: -1 (the row at span 0.3) is not above 0"},
      {"front after aft", &Parts::angles, "beta_in = 40\nbeta_out = 20\nfront = 0.9\naft = 0.6",
       "channel.toml: angles.front: 0.9 at span 0 lies after aft (0.6); the turning's shape "
       "numbers keep 0 <= front <= aft <= 1"},
      {"front after aft between rows", &Parts::angles,
       "beta_in = 40\nbeta_out = 20\nfront = { span = [0, 1], value = [0.2, 0.8] }\n"
       "aft = { span = [0, 0.7, 1], value = [0.6, 0.6, 0.7] }",
       "lies after aft"},
      {"aft beyond 1", &Parts::angles, "beta_in = 40\nbeta_out = 20\naft = 1.2",
       "angles.aft: 1.2 is outside 0 to 1"},
      {"zero height", &Parts::shroud, "{ Z = [-10, 70], R = [100, 100] }",
       "channel.toml: channel.hub, channel.shroud: the shroud meets the hub near Z = -10, R = "
       "100; the channel has no height there"},
      {"crossing inside the blade", &Parts::shroud, "{ Z = [-20, 120], R = [160, 60] }",
       "the contours cross"},
      // Crossing exactly at one of the coarse points, which the segments' test misses.
      {"crossing at a point", &Parts::shroud, "{ Z = [-10, 70], R = [140, 60] }",
       "channel.hub, channel.shroud: the shroud meets the hub near Z = 30, R = 100"},
      {"te", &Parts::thickness, "t_max = 4\ns_max = 0.4\nle_radius = 0.5\nte_thickness = 5",
       "te_thickness: 5 at span 0 is not between 0 and the maximum"},
      {"second maximum", &Parts::thickness,
       "t_max = 4\ns_max = 0.4\nle_radius = 20\nte_thickness = 1", "second maximum"},
      {"over span", &Parts::angles, "beta_in = { span = [0, 1], value = [40] }\nbeta_out = 20",
       "angles.beta_in: span and value need the same number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    p.*c.part = c.value;
    try {
      const Blade b(p.design(), 20);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("channel.toml: ", 0), 0u) << e.what();
    }
  }
}

TEST(AngleLaw, EndAnglesAreMetExactlyAtEverySpan) {
  Parts p;
  p.angles =
      "beta_in = { span = [0, 0.5, 1], value = [30, 41.3, 55] }\nbeta_out = { span = [0, 1], "
      "value = [-10, 25] }\nfront = 0.2\naft = { span = [0, 1], value = [0.5, 0.7] }";
  const Blade blade(p.design(), 40);
  const std::map<double, std::pair<double, double>> rows = {
      {0.0, {30, -10}}, {0.5, {41.3, 7.5}}, {1.0, {55, 25}}};
  for (std::size_t k = 0; k < blade.cambers().size(); ++k) {
    const double f = blade.design().spans[k].span;
    const auto& pts = blade.cambers()[k].points;
    const AngleLaw& law = *blade.design().angle_law;
    EXPECT_EQ(pts.front().beta, static_cast<Single>(law.beta_in.at(f))) << f;
    EXPECT_EQ(pts.back().beta, static_cast<Single>(law.beta_out.at(f))) << f;
    if (const auto row = rows.find(f); row != rows.end()) {
      EXPECT_EQ(pts.front().beta, static_cast<Single>(row->second.first * kDeg)) << f;
      EXPECT_EQ(pts.back().beta, static_cast<Single>(row->second.second * kDeg)) << f;
    }
    // Between the ends the camber line follows the law.
    for (const CamberPoint& c : pts)
      EXPECT_NEAR(c.beta,
                  angle_law_beta(law.beta_in.at(f), law.beta_out.at(f), law.front.at(f),
                                 law.aft.at(f), c.s),
                  2e-4)
          << f << " S " << c.s;
  }
  // Early turning: small front and aft move half the turning forward.
  EXPECT_GT(angle_law_beta(0, 1, 0.1, 0.2, 0.3), 0.5);
  EXPECT_LT(angle_law_beta(0, 1, 0.8, 0.9, 0.6), 0.5);
  EXPECT_NEAR(angle_law_beta(0, 1, 1.0 / 3, 2.0 / 3, 0.5), 0.5, 1e-12);
}

TEST(AngleLaw, ALawInThetaGivesTheWrapAndItsEndSlopes) {
  // theta = [0, 5, 12, 15] degrees at S = 0, 1/3, 2/3, 1: the wrap is 15 degrees, and at the
  // leading edge dTheta/dS = 3 * 5 degrees, so tan Beta = that over MaxMp (to the core's
  // one-sided difference at the ends, a few thousandths of a radian here).
  Parts p;
  p.angles = "theta = [0, 5, { span = [0, 1], value = [12, 10] }, 15]";
  const Blade blade(p.design(), 40);
  for (std::size_t k = 0; k < blade.cambers().size(); ++k) {
    const Camber& c = blade.cambers()[k];
    EXPECT_FALSE(c.from_beta);
    EXPECT_EQ(c.points.back().theta - c.points.front().theta, static_cast<Single>(15 * kDeg));
    EXPECT_NEAR(c.points.front().beta, std::atan(15 * kDeg / c.meanline.max_mp), 1e-2);
    EXPECT_NEAR(
        c.points.back().beta,
        std::atan(3 * (15 - (12 - 2 * blade.design().spans[k].span)) * kDeg / c.meanline.max_mp),
        1e-2);
  }
  p.angles = "theta = [0, 5, 15]\ntheta_s = [0, 0.6, 0.5]";
  EXPECT_THROW(p.design(), InputError);  // its S falls
  p.angles = "theta = [0, 5]\nbeta_in = 3";
  EXPECT_THROW(p.design(), InputError);  // a Theta law takes no end angles
}

TEST(AngleLaw, ArcLawsHaveConstantCurvatureInTheBladeToBladePlane) {
  // On a cylinder the blade-to-blade plane (m, R Theta) is a plane: a circular_arc law's
  // camber line is a circle of curvature (sin beta_out - sin beta_in) / M (M its meridional
  // length), and a multiple_arc law's two circles meeting at S = transition.
  Parts p;
  p.blade = "spans = [0.5]";
  struct Case {
    const char* angles;
    double s_t, beta_t;  // where the arcs meet (s_t 1 for one arc)
  };
  for (const Case& c : {Case{"law = \"circular_arc\"\nbeta_in = 50\nbeta_out = 20", 1, 20},
                        Case{"law = \"multiple_arc\"\nbeta_in = 50\nbeta_out = 20\n"
                             "transition = 0.4\nbeta_transition = 40",
                             0.4, 40}}) {
    SCOPED_TRACE(c.angles);
    p.angles = c.angles;
    const Blade blade(p.design(), 400);
    const auto& cam = blade.given()[0].camber;
    const double r = cam.front().r, m0 = cam.front().m;
    // Where the arcs meet, in m: on a cylinder m is proportional to m', so at S = transition.
    const double mt = m0 + c.s_t * (cam.back().m - m0);
    const auto curvature = [&](std::size_t i) {
      const SectionPoint &a = cam[i - 8], &b = cam[i], &e = cam[i + 8];
      const double ax = a.m, ay = r * a.theta, bx = b.m, by = r * b.theta, ex = e.m,
                   ey = r * e.theta;
      const double cross = (bx - ax) * (ey - ay) - (by - ay) * (ex - ax);
      return 2 * cross /
             (std::hypot(bx - ax, by - ay) * std::hypot(ex - bx, ey - by) *
              std::hypot(ex - ax, ey - ay));
    };
    const double first = (std::sin(c.beta_t * kDeg) - std::sin(50 * kDeg)) / (mt - m0);
    const double second =
        c.s_t < 1 ? (std::sin(20 * kDeg) - std::sin(c.beta_t * kDeg)) / (cam.back().m - mt) : first;
    for (std::size_t i = 20; i + 20 < cam.size(); i += 10) {
      // Near the join the core's spline through the law's rows rounds the change of curvature.
      if (std::abs(cam[i].m - mt) < 0.1 * (cam.back().m - m0)) continue;
      const double want = cam[i].m < mt ? first : second;
      EXPECT_NEAR(std::abs(curvature(i)), std::abs(want), 2e-3 * std::abs(want)) << cam[i].s;
    }
  }
  p.angles = "law = \"circular_arc\"\nbeta_in = 50\nbeta_out = 20\nfront = 0.2";
  EXPECT_TRUE(
      testing_support::refused_with([&] { p.design(); }, "angles.front: shapes the Bezier"));
  p.angles = "law = \"multiple_arc\"\nbeta_in = 50\nbeta_out = 20";
  EXPECT_TRUE(testing_support::refused_with([&] { p.design(); }, "angles.transition: missing"));
}

TEST(AngleLaw, ABSplineLawMeetsItsEndsAndItsDefinition) {
  // Four control angles and degree 3 have no interior knot: the Bezier curve of the four in
  // S. The ends are the first and last control angles to the binary32.
  Parts p;
  p.blade = "spans = [0.5]";
  p.angles = "law = \"bspline\"\nbeta = [50, 44, 30, 20]";
  const Blade blade(p.design(), 100);
  const Camber& c = blade.cambers()[0];
  EXPECT_EQ(c.points.front().beta, static_cast<Single>(50 * kDeg));
  EXPECT_EQ(c.points.back().beta, static_cast<Single>(20 * kDeg));
  for (const CamberPoint& q : c.points) {
    const double t = q.s, u = 1 - t;
    const double want =
        (50 * u * u * u + 3 * 44 * u * u * t + 3 * 30 * u * t * t + 20 * t * t * t) * kDeg;
    EXPECT_NEAR(q.beta, want, 2e-4) << q.s;
  }
  // Two to twenty control angles, each within 89 degrees.
  p.angles = "beta = [50]";
  EXPECT_TRUE(testing_support::refused_with([&] { p.design(); },
                                            "1 control angles; a B-spline law has 2 to 20"));
  p.angles = "beta = [50, 95]";
  EXPECT_TRUE(testing_support::refused_with([&] { p.design(); },
                                            "angles.beta[1]: the blade angle must lie within 89"));
}

TEST(AngleLaw, EightyNineDegreesIsWithinTheLimit) {
  // 89 rounds to 89.0000013 degrees in binary32; a constant 89 is a blade within the limit.
  std::ostringstream t;
  t << "[blade]\ncount = 3\n";
  for (int k = 0; k < 2; ++k)
    t << "[[span]]\nspan = " << k << "\nthickness = { S = [0, 1], T = [0.01, 0.01] }\n"
      << "meanline = { Z = [0, 10], R = [" << 50 + k << ", " << 50 + k << "] }\n"
      << "angles = { S = [0, 1], Beta = [89, 89] }\n";
  const Blade blade(parse_design(t.str(), "89.toml", ""), 20);
  EXPECT_EQ(blade.cambers()[0].points.front().beta, static_cast<Single>(89 * kDeg));
}

TEST(SpanValue, ExactAtItsRowsAndMonotoneBetween) {
  const SpanValue v{{0, 0.3, 1}, {30, 35, 48}};
  EXPECT_EQ(v.at(0), 30);
  EXPECT_EQ(v.at(0.3), 35);
  EXPECT_EQ(v.at(1), 48);
  double before = v.at(0);
  for (int i = 1; i <= 100; ++i) {
    const double now = v.at(i / 100.0);
    EXPECT_GE(now, before);
    before = now;
  }
  EXPECT_EQ((SpanValue{{}, {7}}.at(0.4)), 7);
}

/// The (m, r theta) plane of a cylinder of radius r.
double plane_distance(const SectionPoint& a, const SectionPoint& b, double r) {
  return std::hypot(a.m - b.m, r * (a.theta - b.theta));
}

TEST(ThicknessFamily, MeetsItsMaximumAndNoseRadius) {
  // On cylinders the blade-to-blade plane is exact.
  struct Case {
    const char* name;
    std::string thickness;
    double t_max, s_max, le_radius;
  };
  for (const Case& c : {
           Case{"absolute", "t_max = 4\ns_max = 0.4\nle_radius = 0.5\nte_thickness = 1", 4, 0.4,
                0.5},
           Case{"aft, thin edge", "t_max = 3\ns_max = 0.55\nle_radius = 0.1\nte_thickness = 0.1", 3,
                0.55, 0.1},
           Case{"wedge", "t_max = 5\ns_max = 0.3\nle_radius = 1\nte_thickness = 0.5\nte_wedge = 8",
                5, 0.3, 1},
       }) {
    SCOPED_TRACE(c.name);
    Parts p;
    p.thickness = c.thickness;
    p.blade = "spans = 2";
    const Blade blade(p.design(), 2000);
    const double r = 100, ch = blade.summary()[0].chord;
    // The law: its maximum where it was asked for, and one maximum.
    EXPECT_NEAR(blade.thickness(0, c.s_max), c.t_max, 1e-12 * c.t_max);
    for (double ds : {-1e-3, 1e-3}) EXPECT_LT(blade.thickness(0, c.s_max + ds), c.t_max);
    for (int i = 1; i < 1000; ++i) {
      const double s0 = (i - 1) / 1000.0, s1 = i / 1000.0;
      if (s1 < c.s_max) {
        EXPECT_GT(blade.thickness(0, s1), blade.thickness(0, s0)) << s1;
      }
      if (s0 > c.s_max) {
        EXPECT_LT(blade.thickness(0, s1), blade.thickness(0, s0)) << s1;
      }
    }
    // The section: pressure and suction points at one S lie T apart across the camber line.
    const Section& sec = blade.given()[0];
    std::vector<SectionPoint> pressure, suction;
    for (const SectionPoint& q : sec.loop) {
      if (q.side == Side::Pressure || (q.side == Side::LeadingEdge && &q < &sec.loop[100]))
        pressure.push_back(q);
      if (q.side == Side::Suction) suction.push_back(q);
    }
    double thickest = 0;
    for (const SectionPoint& q : suction) {
      const auto twin = std::find_if(pressure.begin(), pressure.end(),
                                     [&](const SectionPoint& x) { return x.s == q.s; });
      ASSERT_NE(twin, pressure.end());
      const double t = plane_distance(q, *twin, r);
      EXPECT_NEAR(t, blade.thickness(0, q.s), 1e-6 * ch) << q.s;
      thickest = std::max(thickest, t);
    }
    EXPECT_NEAR(thickest, c.t_max, 1e-6 * ch);
    // The nose: x = y^2 / (2 rho) + c3 |y|^3 + c4 y^4 fitted to the points within a small
    // distance of the tip, x along the camber line and y across it.
    const SectionPoint& tip = sec.loop.front();
    ASSERT_EQ(tip.s, 0);
    const SectionPoint& next = sec.camber[1];
    const double tx = next.m - tip.m, ty = r * (next.theta - tip.theta), tl = std::hypot(tx, ty);
    double a[3][3] = {}, b[3] = {};
    int used = 0;
    for (const SectionPoint& q : sec.loop) {
      const double dx = q.m - tip.m, dy = r * (q.theta - tip.theta);
      const double x = (dx * tx + dy * ty) / tl, y = (dy * tx - dx * ty) / tl;
      if (x > 0.02 * c.le_radius || (x == 0 && y == 0)) continue;
      const double f[3] = {y * y, std::abs(y) * y * y, y * y * y * y};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) a[i][j] += f[i] * f[j];
        b[i] += f[i] * x;
      }
      ++used;
    }
    ASSERT_GT(used, 10);
    // Solve the normal equations by Cramer's rule; the first coefficient is 1 / (2 rho).
    const auto det = [](const double(&m)[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
             m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    double a0[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a0[i][j] = j == 0 ? b[i] : a[i][j];
    const double rho = 1 / (2 * det(a0) / det(a));
    EXPECT_NEAR(rho, c.le_radius, 1e-3 * c.le_radius);
  }
}

TEST(ThicknessFamily, AThinNoseWithAnAftMaximumHasOneMaximum) {
  // Every s_max from 0.1 to 0.7, t_max_chord 0.02 to 0.12 and le_radius 0.2 to 1.5 times the
  // NACA proportion 1.1019 t^2 / chord, with a thin trailing edge: the tip of a transonic
  // rotor among them. Each builds, its maximum is t_max at s_max, and it has one maximum.
  Parts p;
  p.blade = "spans = [0.5]";
  const double chord = Blade(p.design(), 20).summary()[0].chord;
  for (const double sm : {0.1, 0.25, 0.4, 0.55, 0.6, 0.7})
    for (const double tc : {0.02, 0.05, 0.08, 0.12})
      for (const double k : {0.2, 0.6, 1.0, 1.5}) {
        const double t = tc * chord, le = k * 1.1019 * t * t / chord;
        std::ostringstream text;
        text.precision(17);
        text << "t_max_chord = " << tc << "\ns_max = " << sm << "\nle_radius = " << le
             << "\nte_thickness = " << 0.01 * t;
        p.thickness = text.str();
        SCOPED_TRACE(p.thickness);
        const Blade blade(p.design(), 20);
        const FamilyNumbers& f = *blade.families()[0];
        EXPECT_NEAR(f(sm), f.t_max, 1e-12 * chord);
        for (int i = 1; i <= 1000; ++i) {
          const double s0 = (i - 1) / 1000.0, s1 = i / 1000.0;
          if (s1 <= sm) {
            EXPECT_GT(f(s1), f(s0)) << s1;
          } else if (s0 >= sm) {
            EXPECT_LT(f(s1), f(s0)) << s1;
          }
        }
      }
}

TEST(ThicknessFamily, PublishedSectionsAreTheirOwnDefinitions) {
  // NACA 65-010 at its published stations (NACA Report 824, y/c in percent) and the NACA
  // four-digit formula, scaled to t_max, on a cylinder, a cone and a flat disc; the built
  // section lies T(S) apart across the camber line, and its nose is the section's own circle.
  const double x65[] = {0.5, 1.25, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100};
  const double y65[] = {0.772, 1.169, 2.177, 3.040, 4.143, 4.760, 4.996,
                        4.812, 4.146, 3.156, 1.987, 0.810, 0.306, 0};
  const std::pair<const char*, std::array<std::string, 4>> channels[] = {
      {"cylinder",
       {"{ Z = [-10, 70], R = [100, 100] }", "{ Z = [-10, 70], R = [150, 150] }",
        "{ hub_z = 0, shroud_z = 0 }", "{ hub_z = 50, shroud_z = 50 }"}},
      {"cone",
       {"{ Z = [-10, 70], R = [95, 135] }", "{ Z = [-10, 70], R = [145, 185] }",
        "{ hub_z = 0, shroud_z = 0 }", "{ hub_z = 50, shroud_z = 50 }"}},
      {"disc",
       {"{ Z = [0, 0], R = [50, 150] }", "{ Z = [10, 10], R = [50, 150] }",
        "{ hub = 0.02, shroud = 0.02 }", "{ hub = 0.5, shroud = 0.5 }"}},
  };
  for (const char* law : {"naca65", "naca4"}) {
    for (const auto& [where, c] : channels) {
      SCOPED_TRACE(std::string(law) + " on a " + where);
      Parts p;
      p.hub = c[0], p.shroud = c[1], p.leading = c[2], p.trailing = c[3];
      p.thickness = std::string("law = \"") + law + "\"\nt_max_chord = 0.08\nte_thickness = 0.3";
      p.blade = "spans = [0.5]";
      const Blade blade(p.design(), 1000);
      const auto& fam = *blade.families()[0];
      const double ch = blade.summary()[0].chord, t = 0.08 * ch, te = 0.3;
      // The law against its definition.
      if (law == std::string("naca65")) {
        for (std::size_t i = 0; i < std::size(x65); ++i) {
          const double s = x65[i] / 100;
          EXPECT_NEAR(fam(s), 2 * y65[i] / 100 * t / 0.10 + te * s, 1e-12 * ch) << s;
        }
        EXPECT_NEAR(fam.le_radius * 0.10 * 0.10 / (t * t) * blade.cambers()[0].meanline.max_mp *
                        blade.cambers()[0].points.front().r /
                        std::cos(double(blade.cambers()[0].points.front().beta)),
                    0.00687, 1e-9);
      } else {
        for (int i = 1; i < 20; ++i) {
          const double s = i / 20.0, a4 = te / (10 * t) - (0.2969 - 0.1260 - 0.3516 + 0.2843);
          const double want = 10 * t *
                              (0.2969 * std::sqrt(s) - 0.1260 * s - 0.3516 * s * s +
                               0.2843 * s * s * s + a4 * s * s * s * s);
          EXPECT_NEAR(fam(s), want, 1e-12 * ch) << s;
        }
        EXPECT_NEAR(fam(1), te, 1e-12);
      }
      // The built section's thickest point and nose radius are the law's: to 1e-6 of the
      // chord on the cylinder, where m' is exact; on cones and discs the core's m' is a sum
      // over its resampled meanline and sits up to 1e-5 of the chord off.
      const BladeMetrics m = measure(blade);
      EXPECT_NEAR(m.spans[0].t_max, fam.t_max,
                  (where == std::string("cylinder") ? 1e-6 : 1e-5) * ch);
      EXPECT_NEAR(m.spans[0].le_radius, fam.le_radius, 1e-3 * fam.le_radius);
    }
  }
  // Their own numbers are theirs: s_max, le_radius and te_wedge are refused beside them.
  Parts p;
  p.thickness = "law = \"naca65\"\nt_max = 4\ns_max = 0.4\nte_thickness = 0.3";
  EXPECT_TRUE(testing_support::refused_with(
      [&] { p.design(); }, "thickness.s_max: the naca65 section sets its own s_max"));
  p.thickness = "law = \"naca5\"\nt_max = 4\nte_thickness = 0.3";
  EXPECT_TRUE(
      testing_support::refused_with([&] { p.design(); }, "the laws are \"family\", \"naca65\""));
}

TEST(ThicknessFamily, ADoubleCircularArcIsTwoArcsFromItsNoseCircle) {
  // On a cylinder with a straight camber line (Beta 20 deg throughout), the blade-to-blade
  // plane is (m, R Theta) and the camber line a straight line in it: each built side is one
  // circular arc from where it leaves the nose circle (radius le_radius, centred on the camber
  // line) to the trailing edge, thickness te_thickness there and t_max at the crest.
  Parts p;
  p.angles = "beta_in = 20\nbeta_out = 20";
  p.thickness = "law = \"dca\"\nt_max = 4\nle_radius = 0.3\nte_thickness = 0.5";
  p.blade = "spans = [0.5]";
  const Blade blade(p.design(), 400);
  const auto& fam = *blade.families()[0];
  const Section& sec = blade.given()[0];
  const double r = 125, ch = blade.summary()[0].chord;
  // The developed plane, turned so that the camber line is the x axis from its leading edge.
  const SectionPoint& le = sec.camber.front();
  const double b = 20 * kDeg;
  const auto plane = [&](const SectionPoint& q) {
    const double dm = q.m - le.m, dt = r * (q.theta - le.theta);
    return std::array<double, 2>{dm * std::cos(b) + dt * std::sin(b),
                                 -dm * std::sin(b) + dt * std::cos(b)};
  };
  const double length = fam.length;
  const std::array<double, 2> nose = {fam.nose * length, 0};
  for (const Side side : {Side::Pressure, Side::Suction}) {
    std::vector<std::array<double, 2>> arc;
    for (const SectionPoint& q : sec.loop)
      if (q.side == side && q.s > fam.nose_end + 1e-3) arc.push_back(plane(q));
    ASSERT_GT(arc.size(), 100u);
    // The circle through three of them holds every other.
    const auto circle = [](std::array<double, 2> a, std::array<double, 2> b2,
                           std::array<double, 2> c) {
      const double d = 2 * (a[0] * (b2[1] - c[1]) + b2[0] * (c[1] - a[1]) + c[0] * (a[1] - b2[1]));
      const double a2 = a[0] * a[0] + a[1] * a[1], b3 = b2[0] * b2[0] + b2[1] * b2[1],
                   c2 = c[0] * c[0] + c[1] * c[1];
      const double x = (a2 * (b2[1] - c[1]) + b3 * (c[1] - a[1]) + c2 * (a[1] - b2[1])) / d;
      const double y = (a2 * (c[0] - b2[0]) + b3 * (a[0] - c[0]) + c2 * (b2[0] - a[0])) / d;
      return std::array<double, 3>{x, y, std::hypot(a[0] - x, a[1] - y)};
    };
    const auto o = circle(arc[0], arc[arc.size() / 2], arc.back());
    EXPECT_NEAR(o[2], fam.arc_radius * length, 1e-6 * ch * 1e3);
    for (const auto& q : arc) EXPECT_NEAR(std::hypot(q[0] - o[0], q[1] - o[1]), o[2], 1e-6 * ch);
  }
  // The nose on its circle, the crest t_max at s_max, the trailing edge te_thickness.
  for (const SectionPoint& q : sec.loop)
    if (q.side == Side::LeadingEdge && q.s < fam.nose_end - 1e-3) {
      const auto at = plane(q);
      EXPECT_NEAR(std::hypot(at[0] - nose[0], at[1] - nose[1]), 0.3, 1e-6 * ch);
    }
  EXPECT_NEAR(fam(fam.s_max), 4, 1e-12);
  EXPECT_NEAR(fam(1), 0.5, 1e-12);
  const BladeMetrics m = measure(blade);
  EXPECT_NEAR(m.spans[0].t_max, 4, 1e-6 * ch);
  EXPECT_NEAR(m.spans[0].le_radius, 0.3, 1e-3 * 0.3);
  // Its arcs set their own crest and wedge; a nose as thick as the section is refused.
  p.thickness = "law = \"dca\"\nt_max = 4\ns_max = 0.5\nle_radius = 0.3\nte_thickness = 0.5";
  EXPECT_TRUE(testing_support::refused_with(
      [&] { p.design(); }, "thickness.s_max: the dca section's arcs set its own s_max"));
  p.thickness = "law = \"dca\"\nt_max = 4\nle_radius = 2.5\nte_thickness = 0.5";
  EXPECT_TRUE(testing_support::refused_with([&] { const Blade b2(p.design(), 20); },
                                            "le_radius 2.5 is not between 0 and half"));
  // The source form keeps it.
  p.thickness = "law = \"dca\"\nt_max = 4\nle_radius = 0.3\nte_thickness = 0.5";
  EXPECT_NE(design_source(p.design()).find("law = \"dca\""), std::string::npos);
}

TEST(ThicknessFamily, ABSplineShapeIsItsDefinitionWithItsNose) {
  // T = 2 sqrt(S) (1 - S) w(S) + te S: with two shape values w is the straight line between
  // them; the first value sets the nose, h = w0 sqrt S, radius w0^2 / (2 L) for the camber
  // length L per unit S; the built section's nose has it.
  Parts p;
  p.blade = "spans = [0.5]";
  p.thickness = "law = \"bspline\"\nshape = [3, 5]\nte_thickness = 0.4";
  const Blade blade(p.design(), 1000);
  const FamilyNumbers& f = *blade.families()[0];
  for (const double s : {0.05, 0.3, 0.5, 0.8, 0.99})
    EXPECT_NEAR(f(s), 2 * std::sqrt(s) * (1 - s) * (3 + 2 * s) + 0.4 * s, 1e-12) << s;
  EXPECT_EQ(f(0), 0);
  EXPECT_EQ(f(1), 0.4);
  const BladeMetrics m = measure(blade);
  EXPECT_NEAR(m.spans[0].le_radius, f.le_radius, 1e-3 * f.le_radius);
  EXPECT_NEAR(m.spans[0].t_max, f.t_max, 1e-6 * blade.summary()[0].chord);
  // Its numbers are its own; a nose of 0 and a shape that goes through 0 are refused.
  for (const auto& [thickness, message] :
       {std::pair{"law = \"bspline\"\nshape = [3, 5]\nte_thickness = 0.4\nt_max = 4",
                  "follows from its shape values"},
        std::pair{"law = \"bspline\"\nshape = [0, 5]\nte_thickness = 0.4", "shape[0] 0"},
        std::pair{"law = \"bspline\"\nshape = [3, -9, 3]\nte_thickness = 0.4", "keep it above 0"},
        std::pair{"law = \"bspline\"\nshape = [3]\nte_thickness = 0.4", "has 2 to 20"}}) {
    p.thickness = thickness;
    EXPECT_TRUE(testing_support::refused_with([&] { Blade(p.design(), 50); }, message));
  }
}

TEST(ThicknessFamily, OfTheChordAndInTableDesigns) {
  // A maximum given of the chord is that fraction of the span's chord; a table design's span
  // may give its thickness as a family and its angles as a law too.
  const std::string text =
      "[blade]\ncount = 5\n"
      "[[span]]\nspan = 0\nmeanline = { Z = [0, 60], R = [50, 50] }\n"
      "angles = { beta_in = 30, beta_out = 10 }\n"
      "thickness = { t_max_chord = 0.08, s_max = 0.35, le_radius = 0.3, te_thickness = 0.5 }\n"
      "[[span]]\nspan = 1\nmeanline = { Z = [0, 60], R = [60, 60] }\n"
      "angles = { beta_in = 50, beta_out = 30 }\n"
      "thickness = { t_max_chord = 0.05, s_max = 0.45, le_radius = 0.2, te_thickness = 0.5 }\n";
  const Blade blade(parse_design(text, "family.toml", ""), 50);
  for (std::size_t k = 0; k < 2; ++k) {
    const double fraction = k == 0 ? 0.08 : 0.05, s_max = k == 0 ? 0.35 : 0.45;
    EXPECT_NEAR(blade.thickness(k, s_max), fraction * blade.summary()[k].chord, 1e-12);
    EXPECT_EQ(blade.cambers()[k].points.front().beta,
              static_cast<Single>((k == 0 ? 30 : 50) * kDeg));
  }
  // Blended spans keep the nose: the first point of the loop is the tip.
  const Section mid = blade.at(0.5);
  EXPECT_EQ(mid.loop.front().side, Side::LeadingEdge);
  EXPECT_EQ(mid.loop.front().s, 0);
  // Tables and families are not mixed (their sections are blended point by point).
  std::string mixed = text;
  mixed.replace(mixed.rfind("thickness = {"), std::string::npos,
                "thickness = { S = [0, 1], T = [1, 1] }\n");
  EXPECT_THROW(parse_design(mixed, "mixed.toml", ""), InputError);
}

TEST(Stacking, ALeanTableIsFollowedBetweenGivenSpans) {
  // Two given spans, a lean of 0 -> 10 -> 0 degrees: the mid span sits at 10 degrees.
  std::ostringstream t;
  t << "[blade]\ncount = 5\n[stacking]\ns = 0.5\nlean = { span = [0, 0.5, 1], Theta = [0, 10, 0] "
       "}\n";
  for (int k = 0; k < 2; ++k)
    t << "[[span]]\nspan = " << k << "\nthickness = { S = [0, 1], T = [2, 2] }\n"
      << "meanline = { Z = [0, 60], R = [" << 40 + 10 * k << ", " << 40 + 10 * k << "] }\n"
      << "angles = { S = [0, 1], Beta = [20, 50] }\n";
  const Blade blade(parse_design(t.str(), "lean.toml", ""), 101);
  const Section mid = blade.at(0.5);
  ASSERT_EQ(mid.camber[50].s, 0.5);
  EXPECT_NEAR(mid.camber[50].theta, static_cast<Single>(10 * kDeg), 1e-9);
  EXPECT_NEAR(blade.at(0.25).camber[50].theta, static_cast<Single>(10 * kDeg) * 0.5, 1e-9);
}

TEST(Stacking, ByCentroidTheSectionsAreaCentroidIsOnTheStackingLine) {
  // point = "centroid": every span's area centroid on its surface (dA = r dm dTheta) sits at
  // the lean's Theta, on a cone with a lean of 0 -> 6 degrees.
  Parts p;
  p.hub = "{ Z = [-10, 70], R = [95, 135] }";
  p.shroud = "{ Z = [-10, 70], R = [145, 185] }";
  p.extra = "[stacking]\npoint = \"centroid\"\nlean = { span = [0, 1], Theta = [0, 6] }";
  const Blade blade(p.design(), 400);
  const double ch = chord(blade);
  for (const Section& sec : blade.sections(0)) {
    double area = 0, moment = 0, r = 0;
    for (std::size_t i = 0; i < sec.loop.size(); ++i) {
      const SectionPoint &a = sec.loop[i], &b = sec.loop[(i + 1) % sec.loop.size()];
      area += 0.5 * (a.r * a.theta + b.r * b.theta) * (b.m - a.m);
      moment += 0.25 * (a.r * a.theta * a.theta + b.r * b.theta * b.theta) * (b.m - a.m);
      r += a.r / double(sec.loop.size());
    }
    EXPECT_NEAR(moment / area * r, 6 * kDeg * sec.span * r, 1e-6 * ch) << sec.span;
  }
  // The written form keeps it; s beside it is refused.
  EXPECT_NE(design_source(p.design()).find("point = \"centroid\""), std::string::npos);
  p.extra = "[stacking]\npoint = \"centroid\"\ns = 0.5";
  EXPECT_TRUE(testing_support::refused_with([&] { p.design(); }, "give either s or point"));
}

TEST(Stacking, ASweepShiftsEachSectionAlongItsMeanline) {
  // On cylinders a sweep of M moves every point of a section by M in Z, nothing else.
  const auto blade_with = [](const std::string& stacking) {
    std::ostringstream t;
    t << "[blade]\ncount = 5\n[stacking]\n" << stacking << "\n";
    for (int k = 0; k < 2; ++k)
      t << "[[span]]\nspan = " << k << "\nthickness = { S = [0, 1], T = [2, 2] }\n"
        << "meanline = { Z = [0, 60], R = [" << 40 + 10 * k << ", " << 40 + 10 * k << "] }\n"
        << "angles = { S = [0, 1], Beta = [20, 50] }\n";
    return Blade(parse_design(t.str(), "sweep.toml", ""), 30);
  };
  const Blade plain = blade_with(""), swept = blade_with("sweep = { span = [0, 1], M = [0, 4] }");
  for (std::size_t k = 0; k < 2; ++k) {
    const auto &a = plain.given()[k].loop, &b = swept.given()[k].loop;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(b[i].z - a[i].z, 4.0 * k, 1e-4) << k;
      EXPECT_NEAR(b[i].theta, a[i].theta, 1e-12);
    }
  }
}

/// The whole of a file, as bytes.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TableDesigns, KeepTheirBytes) {
  // The bundled impeller at seven spans, as the table designs were written before channels
  // and laws by numbers came.
  const fs::path out = fs::temp_directory_path() / ("corvane-bytes-" + std::to_string(getpid()));
  const Blade blade(read_design(CORVANE_SOURCE_DIR "/tests/data/impeller/blade.toml"), 100);
  write_blade(blade, out.string(), 7);
  for (const char* name : {"sections.csv", "profile.curve", "hub.curve", "shroud.curve"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(read(out / name) ==
                read(fs::path(CORVANE_SOURCE_DIR "/tests/expected/impeller-spans-7") / name));
  }
  fs::remove_all(out);
}

TEST(Examples, AreBuiltFromTheirChannels) {
  for (const char* name : {"axial-rotor", "impeller", "axial-stage"}) {
    SCOPED_TRACE(name);
    BladeDesign d =
        read_design(std::string(CORVANE_SOURCE_DIR "/examples/") + name + "/blade.toml");
    ASSERT_TRUE(d.channel);
    set_spans(d, 21);
    const Blade blade(std::move(d), 100);
    EXPECT_EQ(blade.given().size(), 21u);
    for (const SpanSummary& s : blade.summary()) {
      EXPECT_GT(s.solidity, 1);
      EXPECT_EQ(s.t_min, 0);  // the family's nose
    }
  }
  // The impeller from its channel has the table impeller's hub and shroud spans and end
  // angles. (Its mid span is the blend of the contours at equal arc length, not the table's
  // quarter circle at the mean radius.)
  const Blade channel(read_design(CORVANE_SOURCE_DIR "/examples/impeller/blade.toml"), 50);
  const Blade tables(read_design(CORVANE_SOURCE_DIR "/tests/data/impeller/blade.toml"), 50);
  for (std::size_t k : {0, 2}) {
    EXPECT_NEAR(channel.summary()[k].max_mp, tables.summary()[k].max_mp,
                1e-3 * tables.summary()[k].max_mp);
    EXPECT_EQ(channel.summary()[k].beta_in, tables.summary()[k].beta_in);
    EXPECT_EQ(channel.summary()[k].beta_out, tables.summary()[k].beta_out);
  }
}

/// The value at a path of keys and indexes ("3" is an index) in a design's data.
Value& value_at(Value& v, std::initializer_list<std::string_view> path) {
  Value* p = &v;
  for (std::string_view step : path) {
    if (std::isdigit(static_cast<unsigned char>(step.front()))) {
      p = &p->items.at(std::size_t(std::stoul(std::string(step))));
    } else {
      const auto at = std::find(p->keys.begin(), p->keys.end(), step);
      if (at == p->keys.end()) {
        p->add(std::string(step), Value());
        p = &p->items.back();
      } else {
        p = &p->items[std::size_t(at - p->keys.begin())];
      }
    }
  }
  return *p;
}

TEST(DesignSource, AnEditKeepsTheFilesOwnText) {
  // The axial rotor's own file, comments and all: each change rewrites only its value's text,
  // or adds its key where the file left it to its default.
  const fs::path file = fs::path(CORVANE_SOURCE_DIR) / "examples" / "axial-rotor" / "blade.toml";
  const std::string text = read(file), base = file.parent_path().string();
  const BladeDesign d = read_design(file.string());
  EXPECT_EQ(edited_source(text, d, base), text);  // unchanged: the same bytes
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string out = text;
    const auto at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return out.replace(at, from.size(), to);
  };
  Value three = Value::array();
  for (double f : {0.0, 0.5, 1.0}) three.items.push_back(Value::of(f));
  const struct {
    const char* name;
    std::function<void(Value&)> change;
    std::string want;
  } cases[] = {
      {"a number",
       [](Value& v) {
         value_at(v, {"angles", "front"}) = Value::of(0.25);
       },
       replaced("front = 0.3\n", "front = 0.25\n")},
      {"a row of a value over the span",
       [](Value& v) {
         value_at(v, {"angles", "beta_in", "value", "1"}) = Value::of(53.0);
       },
       replaced("value = [42, 52, 60]", "value = [42, 53, 60]")},
      {"a count become a list, its comment kept",
       [&](Value& v) {
         value_at(v, {"blade", "spans"}) = three;
       },
       replaced("spans = 5  #", "spans = [0, 0.5, 1]  #")},
      {"a key the file left out",
       [](Value& v) {
         value_at(v, {"channel", "samples"}) = Value::of(151LL);
       },
       replaced("trailing_edge = { hub_z = 55, shroud_z = 48 }\n",
                "trailing_edge = { hub_z = 55, shroud_z = 48 }\nsamples = 151\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value v = design_value(d);
    c.change(v);
    const BladeDesign e = parse_design(v, file.string(), base);
    const std::string out = edited_source(text, e, base);
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(design_source(parse_design(out, file.string(), base)), design_source(e));
  }
  // A text that no longer reads is written whole, in the source form.
  EXPECT_EQ(edited_source("[blade\n", d, base), design_source(d));
}

TEST(DesignSource, ReadsBackToTheSameDesign) {
  struct Case {
    const char* name;
    std::string text, base;
  };
  Parts mixed;  // edge ends by u and by Z, a thickness table in a channel design
  mixed.leading = "{ hub = 0.2, shroud_z = 1.5 }";
  mixed.trailing = "{ Z = [50, 52, 52.5], R = [100, 125, 150] }";
  mixed.thickness = "S = [0, 0.5, 1]\nT = [2, 3, 1.5]";
  mixed.angles =
      "theta = [0, 5, { span = [0, 1], value = [12, 10] }, 15]\ntheta_s = [0, 0.3, 0.7, 1]";
  mixed.extra = "[edges]\nleading = \"elliptic\"\nleading_ratio = 1.5";
  const Case cases[] = {
      {"impeller (tables, a CSV file)", read(CORVANE_SOURCE_DIR "/tests/data/impeller/blade.toml"),
       CORVANE_SOURCE_DIR "/tests/data/impeller"},
      {"axial rotor (a channel)", read(CORVANE_SOURCE_DIR "/examples/axial-rotor/blade.toml"), ""},
      {"channel, mixed", mixed.text(), ""},
      {"laws per span in radians",
       "[blade]\ncount = 5\nangle_unit = \"rad\"\nspans = 4\n"
       "[stacking]\nlean = { span = [0, 1], Theta = [0.01, -0.02] }\n"
       "sweep = { span = [0, 0.5, 1], M = [0, 1, 3] }\n"
       "[[span]]\nspan = 0\nmeanline = { Z = [0, 60], R = [50, 50] }\n"
       "angles = { beta_in = 0.5, beta_out = 0.2 }\n"
       "thickness = { t_max_chord = 0.08, s_max = 0.35, le_radius = 0.3, te_thickness = 0.5 }\n"
       "[[span]]\nspan = 1\nmeanline = { Z = [0, 60], R = [60, 60] }\n"
       "angles = { beta_in = 0.9, beta_out = 0.5, front = 0.1 }\n"
       "thickness = { t_max = 3, s_max = 0.45, le_radius = 0.2, te_thickness = 0.2, te_wedge = 0.1 "
       "}\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BladeDesign d = parse_design(c.text, "design.toml", c.base);
    const std::string once = design_source(d);
    const BladeDesign again = parse_design(once, "design.toml", c.base);
    EXPECT_EQ(design_source(again), once);
    const Blade a(d, 30), b(again, 30);
    const auto sa = a.sections(0), sb = b.sections(0);
    ASSERT_EQ(sa.size(), sb.size());
    for (std::size_t k = 0; k < sa.size(); ++k) {
      ASSERT_EQ(sa[k].loop.size(), sb[k].loop.size());
      for (std::size_t i = 0; i < sa[k].loop.size(); ++i) {
        EXPECT_EQ(sa[k].loop[i].theta, sb[k].loop[i].theta);
        EXPECT_EQ(sa[k].loop[i].z, sb[k].loop[i].z);
      }
    }
  }
  // The resolved form is a table design whose spans are the design's, to the bit, and reads
  // back anywhere: it names no CSV file (it is written beside the blade's files).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BladeDesign d = parse_design(c.text, "design.toml", c.base);
    const std::string text = design_resolved(d);
    EXPECT_EQ(text.find(".csv"), std::string::npos) << text.substr(0, 400);
    const BladeDesign resolved = parse_design(text, "resolved.toml", "/nonexistent");
    EXPECT_FALSE(resolved.channel);
    const Blade a(d, 30), b(resolved, 30);
    ASSERT_EQ(a.given().size(), b.given().size());
    for (std::size_t k = 0; k < a.given().size(); ++k) {
      ASSERT_EQ(a.given()[k].loop.size(), b.given()[k].loop.size());
      for (std::size_t i = 0; i < a.given()[k].loop.size(); ++i) {
        EXPECT_EQ(a.given()[k].loop[i].theta, b.given()[k].loop[i].theta);
        EXPECT_EQ(a.given()[k].loop[i].r, b.given()[k].loop[i].r);
      }
    }
  }
  // A CSV table stays a reference to its file.
  const std::string impeller = design_source(
      parse_design(cases[0].text, "design.toml", CORVANE_SOURCE_DIR "/tests/data/impeller"));
  EXPECT_NE(impeller.find("meanline = \"meanline.csv\""), std::string::npos) << impeller;
}

TEST(Hostile, ASplineBelowTheAxisIsRefusedWithItsSpan) {
  // The impeller's hub with its ninth Z at 500: the spline through the rows swings below the
  // axis (it crashed the section builder), given as a table span and as a camber line.
  std::string text = read(CORVANE_SOURCE_DIR "/tests/data/impeller/blade.toml");
  const std::string hub = "Z = [-20, -10, 0, 12.941, 25, 35.355, 43.301, 48.296, 50, 50, 50]";
  text.replace(text.find(hub), hub.size(),
               "Z = [-20, -10, 0, 12.941, 25, 35.355, 43.301, 48.296, 500, 50, 50]");
  {
    const std::string message = refusal([&] {
      Blade(parse_design(text, "dip.toml", CORVANE_SOURCE_DIR "/tests/data/impeller"), 20);
    });
    EXPECT_NE(message.find("dip.toml: span[0].meanline: the meanline's spline "
                           "through its rows reaches R = -"),
              std::string::npos)
        << message;
  }
  // Between given spans the spline along the span may dip too: radii 1, 1, 60, 60 on
  // cylinders at spans 0, 1/3, 2/3, 1 swing below the axis near span 0.15.
  std::ostringstream t;
  t << "[blade]\ncount = 3\n";
  const double radius[] = {1, 1, 60, 60};
  for (int k = 0; k < 4; ++k)
    t << "[[span]]\nspan = " << k / 3.0 << "\nthickness = { S = [0, 1], T = [0.1, 0.1] }\n"
      << "meanline = { Z = [0, 10], R = [" << radius[k] << ", " << radius[k] << "] }\n"
      << "angles = { S = [0, 1], Beta = [10, 10] }\n";
  const Blade blade(parse_design(t.str(), "swing.toml", ""), 20);
  double lowest = 1e300;
  for (int i = 1; i < 30; ++i) {
    try {
      for (const SectionPoint& p : blade.at(i / 90.0).loop) lowest = std::min(lowest, p.r);
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find("below the axis"), std::string::npos) << e.what();
      lowest = -1;
    }
  }
  EXPECT_LT(lowest, 0);  // refused somewhere, never returned below the axis
}

TEST(Hostile, OnlyRegularFilesOfBoundedSizeAreRead) {
  // A device never ends and a FIFO may never answer; a sparse file may be huge. Each is
  // refused at once, as the design file itself or as a table it names.
  const fs::path dir = fs::temp_directory_path() / ("corvane-files-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  { std::ofstream big(dir / "big.csv"); }
  fs::resize_file(dir / "big.csv", 2LL << 30);  // 2 GiB of holes
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {"/dev/zero", "/dev/zero: it is not a regular file"},
      {(dir / "fifo").string(), "fifo: it is not a regular file"},
      {dir.string(), "it is a folder, not a design file"},
      {(dir / "big.csv").string(), "it holds 2147483648 bytes; a design file holds at most"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    {
      const std::string message = refusal([&] { read_design(c.path); });
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // The same as a table named by a design: the design file and the key are named too.
    const std::string text = "[blade]\ncount = 3\n[[span]]\nspan = 0\nmeanline = \"" + c.path +
                             "\"\nangles = { S = [0, 1], Beta = [0, 0] }\nthickness = { S = [0, "
                             "1], T = [1, 1] }\n";
    try {
      parse_design(text, "named.toml", "");
      ADD_FAILURE() << "read";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("named.toml: span[0].meanline: cannot read ", 0), 0u)
          << e.what();
    }
  }
  try {
    parse_design(
        "[blade]\ncount = 3\n[[span]]\nspan = 0\nmeanline = \"missing.csv\"\n"
        "angles = { S = [0, 1], Beta = [0, 0] }\nthickness = { S = [0, 1], T = [1, 1] }\n",
        "m.toml", dir.string());
    ADD_FAILURE() << "read";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("m.toml: span[0].meanline: cannot read "),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("missing.csv: No such file"), std::string::npos);
  }
  fs::remove_all(dir);
}

TEST(Hostile, MalformedTomlIsAParseErrorInEveryBuild) {
  // These tripped an assertion inside the TOML parser in builds without NDEBUG; a non-ASCII
  // character where TOML allows none, or one that the parser tests for whitespace (after a
  // backslash, after a malformed value: the fuzzer's finds), led it to a point it marks
  // unreachable; text that is not UTF-8 is refused as such.
  for (const char* text : {"[span]]", "[;tacking]", "[[span]\n", "[blade]\n[blade.]]\n",
                           "[blade]\ncount = 16\xcf\xa2\xdf\x82\n", "[blade]\ncount = 7\xc3\xa9\n",
                           "a = \"\"\"\\\xc6\xb0\"\"\"\n", "a = \"\"\"\\\\\\ \xc6\xb0 \"\"\"\n",
                           "a =2'\xc6\xb0\"\"\"\n\\", "a = \"\xc6\"", "a = '\xed\xa0\x80'"}) {
    SCOPED_TRACE(text);
    try {
      parse_design(text, "bad.toml", "");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("bad.toml:", 0), 0u) << e.what();
    }
  }
  // Non-ASCII text in comments and in every kind of string is TOML's own and keeps its value:
  // the file names come back in the messages as written.
  const std::string name = "m\xc3\xa9ridien \xe2\x88\xab\xce\xb2 \xe3\x81\x82\xf0\x9f\x8c\x80";
  const std::string q3 = "\"\"\"", a3 = "'''";
  for (const std::string& value :
       {"\"" + name + "\"", "'" + name + "'", q3 + "\\\n   " + name + q3, a3 + "\n" + name + a3}) {
    SCOPED_TRACE(value);
    const std::string text =
        "# \xe2\x88\xab dm/r, \xc3\xa4\n[blade]\ncount = 3\n[[span]]\nspan = 0\n"
        "meanline = " +
        value + "\nangles = \"a.csv\"\nthickness = \"t.csv\"\n";
    const std::string message = refusal([&] { parse_design(text, "ok.toml", ""); });
    EXPECT_NE(message.find("cannot read " + name + ":"), std::string::npos) << message;
  }
}

TEST(Hostile, WorkBeyondTheBudgetIsRefusedUpFront) {
  Parts p;
  p.blade = "spans = 2";
  // 1000 spans x 5000 points is refused before anything is built; lifted, it is allowed.
  const Blade blade(p.design(), 5000);
  {
    const std::string message = refusal([&] { blade.sections(1000); });
    EXPECT_NE(message.find("1000 spans x 5000 points per side x 2 sides = "
                           "10000000 section points, more than the 1000000"),
              std::string::npos)
        << message;
  }
  EXPECT_THROW(blade.sections(1000000), InputError);
  BladeDesign d = p.design();
  EXPECT_THROW(check_budget(d, 101, 5000), InputError);
  EXPECT_NO_THROW(check_budget(d, 101, 1000));
  EXPECT_THROW(check_budget(d, 101, 1000, 24), InputError);  // a wheel of 24 such blades
  d.large = true;
  EXPECT_NO_THROW(check_budget(d, 101, 5000));
}

TEST(Hostile, MessagesKeepTheirKeyAndRule) {
  const std::string spans =
      "[[span]]\nspan = 0\nthickness = { S = [0, 1], T = [1, 1] }\n"
      "meanline = { Z = [0, 10], R = [20, 30] }\nangles = { S = [0, 1], Beta = [20, 40] }\n"
      "[[span]]\nspan = 1\nthickness = { S = [0, 1], T = [1, 1] }\n"
      "meanline = { Z = [0, 10], R = [30, 40] }\nangles = { S = [0, 1], Beta = [20, 40] }\n";
  struct Case {
    const char* what;
    std::string blade, message;
  };
  const Case cases[] = {
      {"an integer beyond 2^53", "count = 9007199254740993",
       "k.toml: blade.count: 9.00719925e+15 is not a whole number of blades"},
      {"a NUL in a key", std::string("count = 3\n\"a\\u0000b\" = 1"),
       "k.toml: blade.a\\x00b: is not a key of [blade]"},
      {"a megabyte key", "count = 3\n" + std::string(1 << 20, 'k') + " = 1",
       "kkkk... (1048576 bytes): is not a key of [blade]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      parse_design("[blade]\n" + c.blade + "\n" + spans, "k.toml", "");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.message), std::string::npos) << m.substr(0, 300);
      EXPECT_LT(m.size(), 400u);
      EXPECT_EQ(std::strlen(e.what()), m.size());  // no NUL cuts the rule off
    }
  }
  // A number beyond 2^53 in a table is read as every cell is, rounded to binary32.
  std::string big = "[blade]\ncount = 3\n" + spans;
  big.replace(big.find("R = [20, 30]"), 12, "R = [9007199254740993, 30]");
  EXPECT_EQ(parse_design(big, "k.toml", "").spans[0].meanline.column("R").values[0],
            static_cast<Single>(9007199254740993.0));
  // A path with a NUL is refused, not read up to the NUL.
  std::string with_nul = CORVANE_SOURCE_DIR "/examples/impeller/blade.toml";
  with_nul += '\0';
  with_nul += "junk";
  {
    const std::string message = refusal([&] { read_design(with_nul); });
    EXPECT_NE(message.find("holds a NUL byte"), std::string::npos) << message;
  }
}

TEST(Hostile, TheFolderIsOneRunsWholeSet) {
  // Two blades written into one folder from two threads, again and again: every file of the
  // folder comes from one run, and a file that is not part of the set stays.
  const fs::path dir = fs::temp_directory_path() / ("corvane-set-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "mine\n";
  Parts a, b;
  a.blade = "spans = 2";
  b.blade = "spans = 3";
  const Blade blade_a(a.design(), 20), blade_b(b.design(), 20);
  std::atomic<int> writing{2}, mixed{0}, looked{0};
  const auto run = [&](const Blade& blade) {
    for (int i = 0; i < 30; ++i) write_blade(blade, dir.string(), 0);
    --writing;
  };
  // A reader that holds the folder's lock shared sees one set at a time, whole.
  const auto look = [&] {
    while (writing > 0) {
      const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      ::flock(fd, LOCK_SH);
      const std::string s = read(dir / "sections.csv"), p = read(dir / "profile.curve");
      ::close(fd);
      if (s.empty() || p.empty()) continue;
      ++looked;
      if ((p.find("# Profile 3") == std::string::npos) != (s.find("\n0.5,") == std::string::npos))
        ++mixed;
    }
  };
  std::thread one(run, std::cref(blade_a)), two(run, std::cref(blade_b)), reader(look);
  one.join();
  two.join();
  reader.join();
  EXPECT_EQ(mixed, 0) << "of " << looked;
  const std::string sections = read(dir / "sections.csv"), profile = read(dir / "profile.curve");
  const bool from_a = profile.find("# Profile 3") == std::string::npos;
  EXPECT_EQ(from_a, sections.find("\n0.5,") == std::string::npos);
  EXPECT_EQ(read(dir / "notes.txt"), "mine\n");
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporaries left
  fs::remove_all(dir);

  // A new nested folder that fails leaves no level behind, and only the levels it made.
  const fs::path base = fs::temp_directory_path() / ("corvane-nest-" + std::to_string(getpid()));
  fs::create_directories(base);
  EXPECT_THROW(write_blade(blade_a, (base / "n1/n2/n3").string(), 0, {{"no/such", "x"}}),
               InputError);
  EXPECT_FALSE(fs::exists(base / "n1"));
  EXPECT_TRUE(fs::exists(base));
  fs::remove_all(base);
}

TEST(Text, NumbersAreWrittenAsPrintfWritesThem) {
  // The files' numbers must be printf's "%.9g" to the byte, for doubles of every exponent, for
  // Singles, and for the special values.
  std::mt19937_64 random(2027);
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.5,
                                1e300,
                                5e-324,
                                123456789.0,
                                1234567890.0,
                                0.1,
                                1234567.125,  // ties at the ninth digit, to even
                                1234567.375,
                                123456.0625,
                                999999999.5,
                                9.999999995e-5,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::nan("")};
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    values.push_back(d);
    float f;
    const auto low = static_cast<std::uint32_t>(bits);
    std::memcpy(&f, &low, sizeof f);
    values.push_back(f);
    values.push_back(std::ldexp(static_cast<double>(bits >> 11), -40));  // ordinary sizes
    // The sizes a blade's files hold, 1e-10 to 1e9, which take the integer path: any value,
    // a value next to a power of ten, and nine digits and a half (a tie, or next to one).
    const int k = static_cast<int>(bits % 20) - 11;
    values.push_back(std::ldexp(static_cast<double>(bits >> 12), -52) * std::pow(10.0, k));
    const double ten = std::pow(10.0, k);
    values.push_back(std::nextafter(ten, 0.0));
    values.push_back(std::nextafter(ten, 2 * ten));
    values.push_back((static_cast<double>(bits % 900000000 + 100000000) + 0.5) * ten / 1e9);
  }
  int differ = 0;
  for (double v : values) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.9g", v);
    if (to_text(v) != expected && ++differ < 5) ADD_FAILURE() << expected << " " << to_text(v);
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace corvane::design
