// Fitting existing blades: the section model against the layer's own construction, its
// derivatives, the fit of corvane-written and published blades, and the refusals.

#include "corvane/fit.hpp"

#include <ceres/jet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>

#include "design_support.hpp"
#include "fit/model.hpp"
#ifdef CORVANE_HAS_CAD
#include "corvane/cad.hpp"
#endif
#include "interpolation.hpp"

namespace corvane::fit {
namespace {

namespace fs = std::filesystem;
using design::testing_support::refused_with;
constexpr double kPi = std::numbers::pi;

/// A folder that goes with the test.
struct Scratch {
  fs::path dir;
  explicit Scratch(const std::string& name)
      : dir(fs::temp_directory_path() / ("corvane-fit-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  std::string operator/(const std::string& f) const { return (dir / f).string(); }
};

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

/// A channel design drawn with the fit's own laws: its blade is one the fit can reach.
const char* kBSplineRotor = R"([blade]
count = 24
length_unit = "mm"
angle_unit = "deg"
rotation = "+theta"
spans = 5

[channel]
hub = { Z = [-40, 0, 30, 60, 100], R = [150, 150.5, 155, 161, 165] }
shroud = { Z = [-40, 100], R = [250, 250] }
leading_edge = { hub_z = 0, shroud_z = -4 }
trailing_edge = { hub_z = 55, shroud_z = 48 }

[angles]
beta = [{ span = [0, 1], value = [42, 60] }, 40, 30, 25, { span = [0, 1], value = [14, 46] },
        { span = [0, 1], value = [12, 46] }]

[thickness]
law = "bspline"
shape = [{ span = [0, 1], value = [1.2, 0.8] }, 4, 5, 4, 3, 2]
te_thickness = { span = [0, 1], value = [0.6, 0.4] }

[edges]
trailing = "round"

[stacking]
s = 0.5
)";

/// The blade's files (profile.curve, hub.curve, shroud.curve, sections.csv) in `dir`, at
/// `points` a side.
void write_blade(const std::string& toml, const std::string& dir, int points) {
  design::WriteRequest request;
  request.points = points;
  request.metrics = false;
  const auto prepared =
      design::prepare_request(design::parse_design(toml, "blade.toml", "."), request);
  design::write_request(prepared, dir);
}

double worst_of_chord(const Result& r) {
  double worst = 0;
  for (const Deviation& d : r.deviations) worst = std::max(worst, d.max / d.chord);
  return worst;
}

// The model evaluated in double is the layer's construction: a span built by the layer from
// the model's numbers (its meanline rows sampled from the model's stream curve) lies on the
// model's section, on a cylinder, a cone and a disc.
TEST(FitModel, IsTheLayersSection) {
  struct Case {
    const char* name;
    double z0, r0, z1, r1;
  } cases[] = {{"cylinder", 0, 200, 60, 200}, {"cone", 0, 150, 55, 175}, {"disc", 0, 60, 0, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A straight stream curve, a little longer than the blade at both ends.
    std::vector<double> z, r;
    for (int i = 0; i < 6; ++i) {
      const double t = -0.1 + 1.2 * i / 5;
      z.push_back(c.z0 + (c.z1 - c.z0) * t);
      r.push_back(c.r0 + (c.r1 - c.r0) * t);
    }
    const detail::StreamCurve curve(z, r);
    detail::Layout layout;
    layout.angles = 5;
    layout.shape = 4;
    std::vector<double> g(layout.size());
    g[detail::Layout::u_le] = 0.1 / 1.2;
    g[detail::Layout::u_te] = 1.1 / 1.2;
    g[detail::Layout::theta0] = 0.1;
    const double beta[] = {40, 35, 20, 15, 10};
    for (std::size_t i = 0; i < 5; ++i) g[layout.beta(i)] = beta[i] * kPi / 180;
    const double w[] = {1.5, 5, 4, 2};
    for (std::size_t i = 0; i < 4; ++i) g[layout.w(i)] = w[i];
    g[layout.te()] = 0.5;
    std::ostringstream toml;
    toml.precision(17);
    toml << "[blade]\ncount = 10\nipoints = 400\n[stacking]\ns = 0\nlean = { span = [0.5], "
            "Theta = ["
         << 0.1 * 180 / kPi
         << "] }\n[edges]\ntrailing = \"round\"\n[[span]]\n"
            "span = 0.5\nmeanline = { Z = [";
    std::vector<double> mz, mr;
    for (int i = 0; i < 81; ++i) {
      const double t = 0.5 * (1 - std::cos(kPi * i / 80));
      double zz, rr;
      curve.at(g[0] + (g[1] - g[0]) * t, zz, rr);
      mz.push_back(zz);
      mr.push_back(rr);
    }
    for (std::size_t i = 0; i < mz.size(); ++i) toml << (i ? ", " : "") << mz[i];
    toml << "], R = [";
    for (std::size_t i = 0; i < mr.size(); ++i) toml << (i ? ", " : "") << mr[i];
    toml << "] }\nangles = { beta = [40, 35, 20, 15, 10] }\nthickness = { law = \"bspline\", "
            "shape = [1.5, 5, 4, 2], te_thickness = 0.5 }\n";
    const design::Blade blade(design::parse_design(toml.str(), "model.toml", "."), 1000);
    // The layer continues its meanline beyond the trailing edge along its own end interval.
    const auto& mp = blade.cambers()[0].meanline.points;
    const auto dir = [](const design::MeanlinePoint& e, const design::MeanlinePoint& in) {
      const double dz = double(e.z) - in.z, dr = double(e.r) - in.r, l = std::hypot(dz, dr);
      return std::array<double, 2>{dz / l, dr / l};
    };
    const auto a = dir(mp[0], mp[1]), b = dir(mp[mp.size() - 1], mp[mp.size() - 2]);
    const std::array<double, 4> ends{a[0], a[1], b[0], b[1]};
    const detail::Section<double> model(curve, layout, g.data(), &ends);
    Reference ref;
    ref.path = "model";
    ReferenceSection s;
    for (int i = 0; i <= 40; ++i) {
      double zz, rr, th;
      model.point(detail::Piece::Pressure, i / 40.0, zz, rr, th);
      s.points.push_back({rr * std::cos(th), rr * std::sin(th), zz});
      model.point(detail::Piece::Suction, i / 40.0, zz, rr, th);
      s.points.push_back({rr * std::cos(th), rr * std::sin(th), zz});
    }
    for (int i = 0; i <= 10; ++i) {
      double zz, rr, th;
      model.point(detail::Piece::TrailingEdge, kPi * i / 10, zz, rr, th);
      s.points.push_back({rr * std::cos(th), rr * std::sin(th), zz});
    }
    ref.sections.push_back(s);
    const Deviation d = deviations(blade, ref, {0.5}).front();
    EXPECT_LT(d.max / d.chord, 5e-6) << "mean " << d.mean << ", max " << d.max;
  }
}

// Dual numbers through the model give its derivatives: against central differences of the
// model in double, for every number and the point's own parameter.
TEST(FitModel, DerivativesAreThoseOfTheConstruction) {
  using J = ceres::Jet<double, 16>;
  const detail::StreamCurve curve({0, 10, 22, 35, 47, 60}, {150, 151, 153.5, 157, 160, 162});
  detail::Layout layout;
  layout.angles = 5;
  layout.shape = 5;
  std::vector<double> g(layout.size());
  g[0] = 0.08, g[1] = 0.93, g[2] = -0.05;
  const double beta[] = {0.8, 0.7, 0.5, 0.35, 0.25};
  const double w[] = {1.1, 3.5, 4.2, 3.1, 1.9};
  for (std::size_t i = 0; i < 5; ++i) g[layout.beta(i)] = beta[i], g[layout.w(i)] = w[i];
  g[layout.te()] = 0.4;
  ASSERT_LE(layout.size() + 1, 16u);
  const std::array<double, 4> ends{-0.99, -0.1411, 0.98, 0.199};
  const auto point = [&](const std::vector<double>& numbers, detail::Piece piece, double t) {
    const detail::Section<double> s(curve, layout, numbers.data(), &ends);
    double z, r, th;
    s.point(piece, t, z, r, th);
    return std::array<double, 3>{r * std::cos(th), r * std::sin(th), z};
  };
  const struct {
    detail::Piece piece;
    double t;
  } places[] = {{detail::Piece::Pressure, 0.05},
                {detail::Piece::Suction, 0.6},
                {detail::Piece::Pressure, 0.97},
                {detail::Piece::TrailingEdge, 1.2}};
  for (const auto& at : places) {
    std::vector<J> jets(layout.size());
    for (std::size_t i = 0; i < layout.size(); ++i) jets[i] = J(g[i], int(i));
    const detail::Section<J> s(curve, layout, jets.data(), &ends);
    J z, r, th;
    s.point(at.piece, J(at.t, int(layout.size())), z, r, th);
    const J xyz[3] = {r * cos(th), r * sin(th), z};
    for (std::size_t i = 0; i <= layout.size(); ++i) {
      const double h = 1e-6;
      std::array<double, 3> up, down;
      if (i < layout.size()) {
        auto a = g, b = g;
        a[i] += h;
        b[i] -= h;
        up = point(a, at.piece, at.t);
        down = point(b, at.piece, at.t);
      } else {
        up = point(g, at.piece, at.t + h);
        down = point(g, at.piece, at.t - h);
      }
      for (int k = 0; k < 3; ++k) {
        const double fd = (up[std::size_t(k)] - down[std::size_t(k)]) / (2 * h);
        EXPECT_NEAR(xyz[k].v[long(i)], fd, 1e-6 * (1 + std::abs(fd)))
            << "number " << i << " coordinate " << k;
      }
    }
  }
}

// The laws' values over the span in dual numbers are the layer's: the same values, and their
// derivatives by the rows those of central differences.
TEST(FitModel, ValuesOverTheSpanAreTheLayers) {
  design::SpanValue v;
  v.span = {0, 0.2, 0.45, 0.7, 1};
  v.value = {3, 3.5, 3.4, 2.0, 2.2};  // a maximum and a minimum between the rows
  using J = ceres::Jet<double, 5>;
  for (double f = 0.01; f < 1; f += 0.0625) {
    std::vector<J> rows;
    for (std::size_t r = 0; r < 5; ++r) rows.push_back(J(v.value[r], int(r)));
    const J at = design::detail::monotone_at(v.span, rows.data(), f);
    EXPECT_EQ(at.a, v.at(f)) << f;
    for (std::size_t r = 0; r < 5; ++r) {
      auto up = v, down = v;
      up.value[r] += 1e-7;
      down.value[r] -= 1e-7;
      EXPECT_NEAR(at.v[long(r)], (up.at(f) - down.at(f)) / 2e-7, 1e-6) << f << " row " << r;
    }
  }
}

// A blade drawn with the fit's laws comes back from each form of reference, written at other
// points than the fit's own: the rebuilt design lies on every reference point.
TEST(Fit, FindsACorvaneBladeFromEachForm) {
  Scratch scratch("forms");
  write_blade(kBSplineRotor, scratch.dir.string(), 73);
  Options o;
  o.count = 24;
  o.angle_points = o.shape_points = 6;  // the design's own
  for (const std::string& form : {scratch.dir.string(), scratch / "sections.csv"})
    for (const bool table : {false, true}) {
      SCOPED_TRACE(form + (table ? ", table design" : ", channel design"));
      Reference ref = read_reference(form);
      ASSERT_EQ(ref.sections.size(), 5u);
      o.table = table;
      const Result r = fit(ref, o);
      EXPECT_LT(worst_of_chord(r), 1e-5);
      EXPECT_EQ(r.design.blade_count, 24);
      // A channel through the sections' own surfaces (three between hub and shroud), or one
      // span per section.
      EXPECT_EQ(r.design.channel.has_value(), !table);
      if (!table) {
        EXPECT_EQ(r.design.channel->stream_surfaces.size(), 3u);
      }
      EXPECT_EQ(r.design.spans.size(), 5u);
      // The design reads back as any design does.
      EXPECT_NO_THROW(design::parse_design(r.source, "design.toml", "."));
    }
}

#ifdef CORVANE_HAS_CAD
// A STEP solid is cut on stream surfaces between the hub and the shroud and fitted: at a span
// the solid was built through, the cut is the blade's own section; between them it is the
// solid's interpolation across the span, which a built span follows within 1e-3 of the chord.
TEST(Fit, FindsACorvaneBladeInItsSolid) {
  Scratch scratch("solid");
  design::WriteRequest request;
  request.metrics = false;
  request.step = true;
  const auto prepared =
      design::prepare_request(design::parse_design(kBSplineRotor, "blade.toml", "."), request,
                              [](const design::Blade& blade, const design::WriteRequest&) {
                                cad::ExportOptions options;
                                options.step = true;
                                return cad::cad_files(blade, options);
                              });
  design::write_request(prepared, scratch.dir.string());
  for (const auto& f : prepared.cad) write(scratch / f.name, f.content);
  const SolidCutter cutter = [](const std::string& path, const auto& surfaces, int points) {
    return cad::solid_sections(path, surfaces, points);
  };
  Reference ref = read_reference(scratch / "blade.step", scratch / "hub.curve",
                                 scratch / "shroud.curve", cutter, 3);
  ASSERT_EQ(ref.sections.size(), 3u);
  EXPECT_EQ(ref.sections[1].points.size(), 400u);
  Options o;
  o.count = 24;
  o.angle_points = o.shape_points = 6;
  const Result r = fit(ref, o);
  EXPECT_LT(r.deviations[1].max / r.deviations[1].chord, 1e-5);  // span 0.5, a built one
  EXPECT_LT(worst_of_chord(r), 1e-3);
  // A solid needs the contours to be cut on, and a cutter.
  EXPECT_TRUE(
      refused_with([&] { read_reference(scratch / "blade.step", {}, {}, cutter); }, "give both"));
  EXPECT_TRUE(refused_with([&] { read_reference(scratch / "blade.step"); }, "reads no STEP"));
}
#endif

// An unordered cloud of points on the blade (a scan), with the hub and shroud: cut into thin
// slabs across the span, each slab's points put in order around its section and fitted.
TEST(Fit, FindsACorvaneBladeInACloud) {
  Scratch scratch("cloud");
  write_blade(kBSplineRotor, scratch.dir.string(), 40);  // for its hub.curve and shroud.curve
  const design::Blade blade(design::parse_design(kBSplineRotor, "blade.toml", "."), 60);
  std::vector<Point> cloud;
  for (const design::Section& s : blade.sections(401))
    for (const design::SectionPoint& p : s.loop)
      cloud.push_back({p.r * std::cos(p.theta), p.r * std::sin(p.theta), p.z});
  std::shuffle(cloud.begin(), cloud.end(), std::mt19937(3));
  std::ostringstream xyz;
  xyz.precision(9);
  for (const Point& p : cloud) xyz << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  write(scratch / "scan.xyz", xyz.str());
  Reference ref =
      read_reference(scratch / "scan.xyz", scratch / "hub.curve", scratch / "shroud.curve", {}, 5);
  ASSERT_EQ(ref.sections.size(), 5u);
  Options o;
  o.count = 24;
  o.angle_points = o.shape_points = 6;
  const Result r = fit(ref, o);
  double worst = 0;
  for (const Deviation& d : r.deviations) worst = std::max(worst, d.max);
  EXPECT_LT(worst / r.midspan_length, 0.2e-2);
  // A cloud needs the contours to be cut between, and points near every slab.
  EXPECT_TRUE(refused_with([&] { read_reference(scratch / "scan.xyz"); }, "give both"));
  write(scratch / "sparse.xyz", "150 0 0\n151 1 1\n152 2 2\n");
  EXPECT_TRUE(refused_with(
      [&] {
        read_reference(scratch / "sparse.xyz", scratch / "hub.curve", scratch / "shroud.curve");
      },
      "cover the blade densely"));
}

// A reference whose axis of rotation is X (or Y) fits as the same blade about Z.
TEST(Fit, TakesTheAxisTheFilesUse) {
  Scratch scratch("axis");
  write_blade(kBSplineRotor, scratch.dir.string(), 40);
  const Reference about_z = read_reference(scratch.dir.string());
  for (const char axis : {'x', 'y'}) {
    SCOPED_TRACE(axis);
    // The same points with `axis` as the axis of rotation: (X, Y, Z) about Z written as
    // (Z, X, Y) about X, or (Y, Z, X) about Y.
    std::ostringstream curve;
    curve.precision(17);
    for (const ReferenceSection& s : about_z.sections) {
      curve << "# Profile\n";
      for (const Point& p : s.points) {
        const Point q = axis == 'x' ? Point{p[2], p[0], p[1]} : Point{p[1], p[2], p[0]};
        curve << q[0] << ' ' << q[1] << ' ' << q[2] << '\n';
      }
    }
    write(scratch / "turned.curve", curve.str());
    const Reference turned = read_reference(scratch / "turned.curve", {}, {}, {}, 11, axis);
    ASSERT_EQ(turned.sections.size(), about_z.sections.size());
    for (std::size_t k = 0; k < turned.sections.size(); ++k)
      for (std::size_t i = 0; i < turned.sections[k].points.size(); ++i)
        for (std::size_t j = 0; j < 3; ++j)
          ASSERT_NEAR(turned.sections[k].points[i][j], about_z.sections[k].points[i][j], 1e-9);
  }
  EXPECT_TRUE(
      refused_with([&] { read_reference(scratch.dir.string(), {}, {}, {}, 11, 'w'); }, "not x"));
}

// Points with noise: the fitted surface stays the blade's, so the points' distances from it
// are the noise across the surface (one of its three components).
TEST(Fit, NoiseStaysNoise) {
  Scratch scratch("noise");
  write_blade(kBSplineRotor, scratch.dir.string(), 80);
  Reference ref = read_reference(scratch.dir.string());
  std::mt19937 random(7);
  const double sigma = 1e-4 * 63;  // of the chord
  std::normal_distribution<double> noise(0, sigma);
  for (ReferenceSection& s : ref.sections)
    for (Point& p : s.points)
      for (double& x : p) x += noise(random);
  Options o;
  o.count = 24;
  o.angle_points = o.shape_points = 6;
  const Result r = fit(ref, o);
  double sum2 = 0;
  std::size_t n = 0;
  for (const Deviation& d : r.deviations) {
    sum2 += d.rms * d.rms * double(d.points);
    n += d.points;
  }
  EXPECT_NEAR(std::sqrt(sum2 / double(n)) / sigma, 1.0, 0.2);
}

// Two published transonic rotors that nobody here drew: NASA Rotor 37 (NASA TP-1337) and NASA
// Rotor 67 (NASA TP-2879), within 0.05 % (mean) and 0.3 % (maximum) of the mid-span meridional
// length, every law over the span within 7 rows.
TEST(Fit, PublishedRotors) {
  const struct {
    const char* name;
    const char* unit;
    int count;
    std::size_t sections;
  } rotors[] = {{"rotor37", "cm", 36, 13}, {"rotor67", "in", 22, 14}};
  for (const auto& rotor : rotors) {
    SCOPED_TRACE(rotor.name);
    const std::string dir = std::string(CORVANE_SOURCE_DIR) + "/examples/" + rotor.name + "/";
    Reference ref = read_reference(dir + "sections.csv", dir + "hub.csv", dir + "shroud.csv");
    ref.length_unit = rotor.unit;
    ASSERT_EQ(ref.sections.size(), rotor.sections);
    Options o;
    o.count = rotor.count;
    const Result r = fit(ref, o);
    const Overall all = overall(r.deviations);
    EXPECT_LT(all.mean / r.midspan_length, 0.05e-2);
    EXPECT_LT(all.max / r.midspan_length, 0.3e-2);
    ASSERT_TRUE(r.design.angle_law && r.design.family);
    std::vector<const design::SpanValue*> values = {&r.design.family->te_thickness};
    for (const auto& v : r.design.angle_law->beta) values.push_back(&v);
    for (const auto& v : r.design.family->shape_values) values.push_back(&v);
    for (const design::SpanValue* v : values) {
      EXPECT_GE(v->span.size(), 2u);
      EXPECT_LE(v->span.size(), 7u);
    }
  }
}

// What is not a blade is refused with its reason, before anything is fitted.
TEST(Fit, RefusesWhatIsNotABlade) {
  Scratch scratch("refusals");
  write_blade(kBSplineRotor, scratch.dir.string(), 40);
  const Reference good = read_reference(scratch.dir.string());
  Options o;
  o.count = 24;
  const auto with = [&](auto change) {
    Reference r = good;
    change(r);
    return [r, &o] { fit(r, o); };
  };
  EXPECT_TRUE(refused_with(with([](Reference& r) {
                             for (Point& p : r.sections[1].points)
                               p = {std::hypot(p[0], p[1]), 0, p[2]};
                           }),
                           "lie on one line"));
  EXPECT_TRUE(refused_with(with([](Reference& r) {
                             auto& p = r.sections[2].points;
                             p.erase(p.begin() + 20, p.begin() + 50);
                           }),
                           "has a gap"));
  EXPECT_TRUE(refused_with(with([](Reference& r) { std::swap(r.sections[1], r.sections[3]); }),
                           "out of order"));
  EXPECT_TRUE(refused_with(with([](Reference& r) {
                             for (Point& p : r.sections[4].points)
                               for (double& x : p) x *= 25.4;
                           }),
                           "different units"));
  EXPECT_TRUE(
      refused_with(with([](Reference& r) { r.sections[0].points.resize(10); }), "at least 20"));
  EXPECT_TRUE(refused_with(with([](Reference& r) { r.sections.resize(1); }), "at least two"));
  Options bad = o;
  bad.angle_points = 21;
  EXPECT_TRUE(refused_with([&] { fit(good, bad); }, "outside 2 to 20"));
  // The readers: a folder without its profile, a solid, one contour alone, a loose point.
  Scratch empty("empty");
  EXPECT_TRUE(refused_with([&] { read_reference(empty.dir.string()); }, "no profile.curve"));
  EXPECT_TRUE(refused_with([&] { read_reference(empty / "blade.step"); }, "reads no STEP"));
  EXPECT_TRUE(refused_with(
      [&] { read_reference(scratch / "profile.curve", scratch / "hub.curve"); }, "both"));
  write(empty / "loose.curve", "1 2 3\n# Profile 1\n4 5 6\n");  // a cloud, then a section
  EXPECT_TRUE(refused_with([&] { read_reference(empty / "loose.curve"); }, "before the first"));
  write(empty / "words.curve", "# Profile 1\n1 2 x\n");
  EXPECT_TRUE(refused_with([&] { read_reference(empty / "words.curve"); }, "not three finite"));
}

}  // namespace
}  // namespace corvane::fit
