// The CAD export, checked by reading the files back with OpenCASCADE.

#include "corvane/cad.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Geom_Surface.hxx>
#include <IGESControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "cad/solid.hpp"

namespace corvane::cad {
namespace {

using namespace corvane::design;
namespace fs = std::filesystem;

const std::string kExample = CORVANE_SOURCE_DIR "/tests/data/impeller/blade.toml";

/// A strongly twisted blade on cylinders: the blade angle turns from 10 to 70 degrees between
/// hub and shroud, with lean.
const char* kTwisted = R"(
[blade]
count = 5
[stacking]
s = 0.5
lean = { span = [0, 1], Theta = [0, 15] }
[edges]
trailing = "cut"
[[span]]
span = 0
thickness = { S = [0, 0.3, 1], T = [2, 4, 1] }
[span.meanline]
Z = [0, 40, 80]
R = [50, 50, 50]
[span.angles]
S = [0, 0.5, 1]
Beta = [10, 20, 35]
[[span]]
span = 0.5
thickness = { S = [0, 0.3, 1], T = [1.5, 3, 1] }
[span.meanline]
Z = [0, 40, 80]
R = [65, 65, 65]
[span.angles]
S = [0, 0.5, 1]
Beta = [40, 45, 55]
[[span]]
span = 1
thickness = { S = [0, 0.3, 1], T = [1, 2.5, 0.8] }
[span.meanline]
Z = [0, 40, 80]
R = [80, 80, 80]
[span.angles]
S = [0, 0.5, 1]
Beta = [60, 65, 70]
)";

// A missing name is recorded as a test failure and yields an empty string, since ADD_FAILURE does
// not stop the caller.
std::string content(const std::vector<NamedFile>& files, const std::string& name) {
  for (const NamedFile& f : files)
    if (f.name == name) return f.content;
  ADD_FAILURE() << "no " << name;
  return {};
}

/// The shape in a CAD file's text, read back through OpenCASCADE's Reader for its format.
template <class Reader>
TopoDS_Shape read_back(const std::string& text, const char* extension) {
  const fs::path p =
      fs::temp_directory_path() / ("corvane-cad-test-" + std::to_string(::getpid()) + extension);
  std::ofstream(p, std::ios::binary) << text;
  Reader reader;
  EXPECT_EQ(reader.ReadFile(p.c_str()), IFSelect_RetDone);
  reader.TransferRoots();
  fs::remove(p);
  return reader.OneShape();
}

TopoDS_Shape read_step(const std::string& text) {
  return read_back<STEPControl_Reader>(text, ".step");
}

/// The volume inside closed loops of sections (hub to shroud) by the divergence theorem:
/// quads between neighbouring sections split in two, the end sections closed by strips.
double mesh_volume(const std::vector<Section>& sections) {
  using P = std::array<double, 3>;
  auto point = [](const SectionPoint& p) {
    return P{p.r * std::cos(p.theta), p.r * std::sin(p.theta), p.z};
  };
  // Six times the signed volume of the tetrahedron from the origin to a, b, c. Summed over a
  // closed, consistently wound surface, the parts outside the body cancel, wherever the origin
  // lies.
  auto det = [](const P& a, const P& b, const P& c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
  };
  double side = 0;
  for (std::size_t k = 0; k + 1 < sections.size(); ++k) {
    const auto& a = sections[k].loop;
    const auto& b = sections[k + 1].loop;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // The last point joins the first, so the loop must not repeat its first point at the end.
      // Both loops need the same number of points, as b is indexed by a's size.
      const std::size_t j = (i + 1) % a.size();
      side +=
          det(point(a[i]), point(a[j]), point(b[j])) + det(point(a[i]), point(b[j]), point(b[i]));
    }
  }
  // Each end closed by the strip between its two halves: point i faces point L - i (the loop
  // runs from the leading edge's nose round to it again), turned against the sides' edges.
  double total = side;
  // With n = 8, i runs from 0 to 3. At i = 0, a and d are both point 0, and at i = 3, b and c are
  // both point 4, so each of those quads shrinks to one triangle and the other determinant is 0.
  // The two ends are wound oppositely so that both face out of the same body.
  for (int end = 0; end < 2; ++end) {
    const auto& l = (end == 0 ? sections.front() : sections.back()).loop;
    const std::size_t n = l.size();
    for (std::size_t i = 0; i < n / 2; ++i) {
      const P a = point(l[i]), b = point(l[i + 1]), c = point(l[(n - i - 1) % n]),
              d = point(l[(n - i) % n]);
      total += end == 0 ? det(d, c, b) + det(d, b, a) : det(a, b, c) + det(a, c, d);
    }
  }
  // The sign depends only on which way the loops run, so it is dropped; the 6 undoes the factor
  // left in by det.
  return std::abs(total) / 6;
}

// The distance to the nearest of the surfaces. A surface on which the point has no projection is
// passed over; if that holds for all of them, 1e300 comes back and fails the caller's bound.
double distance_to(const std::vector<Handle(Geom_Surface)>& surfaces, const SectionPoint& p) {
  const gp_Pnt q(p.r * std::cos(p.theta), p.r * std::sin(p.theta), p.z);
  double best = 1e300;
  for (const auto& s : surfaces) {
    GeomAPI_ProjectPointOnSurf proj(q, s);
    if (proj.NbPoints() > 0) best = std::min(best, proj.LowerDistance());
  }
  return best;
}

struct Design {
  const char* name;
  std::string text;
  std::string base;
};

std::vector<Design> designs() {
  std::ifstream in(kExample);
  std::stringstream text;
  text << in.rdbuf();
  std::ifstream rotor(CORVANE_SOURCE_DIR "/examples/axial-rotor/blade.toml");
  std::stringstream rotor_text;
  rotor_text << rotor.rdbuf();
  return {{"bundled impeller", text.str(), CORVANE_SOURCE_DIR "/tests/data/impeller"},
          {"twisted blade", kTwisted, ""},
          {"axial rotor (a channel, a family's nose)", rotor_text.str(), ""}};
}

// Sets three volumes against each other: that of the solid read back, the one reported in facts,
// and that of a mesh made from the blade's sections without the CAD code.
TEST(CadExport, TheStepFileHoldsOneValidClosedSolid) {
  for (const Design& d : designs()) {
    SCOPED_TRACE(d.name);
    const Blade blade(parse_design(d.text, d.name, d.base), 60);
    ExportOptions options;
    options.step = true;
    SolidFacts facts{};
    const TopoDS_Shape shape = read_step(content(cad_files(blade, options, &facts), "blade.step"));
    int solids = 0;
    for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) ++solids;
    EXPECT_EQ(solids, 1);
    EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
    // The sewing tolerance scales with the chord, so the check does not depend on the design's
    // length unit. A free edge belongs to one face only, so none may be left on a closed shell.
    BRepBuilderAPI_Sewing sew(1e-6 * facts.chord);
    sew.Add(shape);
    sew.Perform();
    EXPECT_EQ(sew.NbFreeEdges(), 0);
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props);
    const double mesh = mesh_volume(blade.sections(65));
    // The volume is signed: a solid whose faces point inward would give a negative one.
    EXPECT_GT(props.Mass(), 0);
    // The mesh has flat facets, so it gets 0.5 %, while the reported volume describes the same
    // solid and gets 0.01 %. For a volume of 20000 that is 100 against 2.
    EXPECT_NEAR(props.Mass(), mesh, 0.005 * mesh);
    EXPECT_NEAR(props.Mass(), facts.volume, 1e-4 * facts.volume);
  }
}

TEST(CadExport, SurfacesPassThroughEverySectionPointAndFollowTheSpanInterpolation) {
  for (const Design& d : designs()) {
    SCOPED_TRACE(d.name);
    // The axial rotor's pressure side turns straight at the trailing edge: the data and the
    // surface both change sign there, on either side of the 1 % threshold below.
    if (std::string(d.name).starts_with("axial rotor")) continue;
    const Blade blade(parse_design(d.text, d.name, d.base), 40);
    const detail::BladeSolid solid = detail::build_solid(blade);
    const std::vector<Handle(Geom_Surface)> surfaces(solid.sides.begin(), solid.sides.end());
    double worst_given = 0, worst_between = 0;
    for (const Section& s : blade.given())
      for (const SectionPoint& p : s.loop)
        worst_given = std::max(worst_given, distance_to(surfaces, p));
    const std::size_t between = 4 * (blade.given().size() - 1) + 1;
    for (const Section& s : blade.sections(int(between)))
      for (std::size_t i = 0; i < s.loop.size(); i += 3)
        worst_between = std::max(worst_between, distance_to(surfaces, s.loop[i]));
    EXPECT_LE(worst_given, 1e-6 * solid.chord);
    EXPECT_LE(worst_between, 1e-4 * solid.chord);
  }
}

/// The B-spline faces of a shape (the blade's sides; its ends are surfaces of revolution).
std::vector<Handle(Geom_Surface)> side_surfaces(const TopoDS_Shape& shape) {
  std::vector<Handle(Geom_Surface)> out;
  for (TopExp_Explorer e(shape, TopAbs_FACE); e.More(); e.Next()) {
    const Handle(Geom_Surface) s = BRep_Tool::Surface(TopoDS::Face(e.Current()));
    if (s->DynamicType()->Name() == std::string("Geom_BSplineSurface")) out.push_back(s);
  }
  return out;
}

TEST(CadExport, TheStepSolidIsTheBladeAtEverySpan) {
  // The points of the same design built at four times the span count lie on the STEP
  // solid's faces, and those of the spans written on them to 1e-8 of the chord: the solid
  // follows the design's own spanwise rule (the lean and sweep of a table design, the channel
  // and laws of a channel design), not a loft of the written spans alone.
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"a table design whose lean and sweep turn between its spans",
       CORVANE_SOURCE_DIR "/tests/data/designs/platforms/turning-lean.toml"},
      {"a leaned, swept table design",
       CORVANE_SOURCE_DIR "/tests/data/designs/platforms/leaned-table.toml"},
      {"a channel design (the axial rotor)", CORVANE_SOURCE_DIR "/examples/axial-rotor/blade.toml"},
      {"the impeller", CORVANE_SOURCE_DIR "/examples/impeller/blade.toml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Blade blade(read_design(c.path), 30);
    ExportOptions options;
    options.step = true;
    SolidFacts facts{};
    const TopoDS_Shape shape = read_step(content(cad_files(blade, options, &facts), "blade.step"));
    const std::vector<Handle(Geom_Surface)> surfaces = side_surfaces(shape);
    ASSERT_GE(surfaces.size(), 4u);
    EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
    int solids = 0;
    for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) ++solids;
    EXPECT_EQ(solids, 1);
    const std::vector<Section> written = blade.sections(0);
    double worst_written = 0, worst_between = 0;
    for (const Section& s : written)
      for (const SectionPoint& p : s.loop)
        worst_written = std::max(worst_written, distance_to(surfaces, p));
    for (const Section& s : blade.sections(int(4 * written.size())))
      for (std::size_t i = 0; i < s.loop.size(); i += 3)
        worst_between = std::max(worst_between, distance_to(surfaces, s.loop[i]));
    EXPECT_LE(worst_written, 1e-8 * facts.chord);
    EXPECT_LE(worst_between, 1e-5 * facts.chord);
  }
}

TEST(CadExport, TheSolidsFilesAreTheSameBytesWheneverWritten) {
  // The files' date is SOURCE_DATE_EPOCH's, or the epoch's: not the clock's.
  const Blade blade(read_design(kExample), 20);
  ExportOptions options;
  options.step = options.iges = true;
  ::unsetenv("SOURCE_DATE_EPOCH");
  const std::vector<NamedFile> first = cad_files(blade, options, nullptr);
  ::sleep(1);
  const std::vector<NamedFile> again = cad_files(blade, options, nullptr);
  for (const char* name : {"blade.step", "blade.iges"})
    EXPECT_EQ(content(first, name), content(again, name)) << name;
  EXPECT_NE(content(first, "blade.step").find("'1970-01-01T00:00:00'"), std::string::npos);
  ::setenv("SOURCE_DATE_EPOCH", "1767225600", 1);  // 2026-01-01, 00:00 UTC
  const std::vector<NamedFile> dated = cad_files(blade, options, nullptr);
  ::unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_NE(content(dated, "blade.step").find("'2026-01-01T00:00:00'"), std::string::npos);
  EXPECT_NE(content(dated, "blade.iges").find("15H20260101.000000"), std::string::npos);
}

TEST(CadExport, TheIgesSolidIsTheSameBlade) {
  // The IGES file holds the same faces: the points of a 4x-span build lie on them as on the
  // STEP solid's (here on the design whose faces are split where its lean turns).
  const Blade blade(
      read_design(CORVANE_SOURCE_DIR "/tests/data/designs/platforms/turning-lean.toml"), 30);
  ExportOptions options;
  options.iges = true;
  SolidFacts facts{};
  const std::vector<Handle(Geom_Surface)> surfaces = side_surfaces(read_back<IGESControl_Reader>(
      content(cad_files(blade, options, &facts), "blade.iges"), ".iges"));
  ASSERT_GE(surfaces.size(), 4u);
  double worst = 0;
  for (const Section& s : blade.sections(16))
    for (std::size_t i = 0; i < s.loop.size(); i += 3)
      worst = std::max(worst, distance_to(surfaces, s.loop[i]));
  EXPECT_LE(worst, 1e-5 * facts.chord);
}

/// Sign changes of a sequence, ignoring values within `noise` of 0.
int sign_changes(const std::vector<double>& v, double noise) {
  // Values within the noise leave `last` as it is, so a sequence that fades to 0 and returns with
  // the same sign counts nothing. With noise 0.5, the values 2, 0.1, -3, -0.1, 4 give 2 changes.
  int changes = 0, last = 0;
  for (double x : v) {
    const int s = x > noise ? 1 : (x < -noise ? -1 : 0);
    if (s == 0) continue;
    if (last != 0 && s != last) ++changes;
    last = s;
  }
  return changes;
}

/// The normal curvature of the surface along u (dir 0) or v (dir 1) at (u, v), and the normal.
std::pair<double, gp_Dir> normal_curvature(const Handle(Geom_BSplineSurface) & s, double u,
                                           double v, int dir) {
  // The 2 asks for derivatives up to second order, which D2U and D2V need.
  GeomLProp_SLProps props(s, u, v, 2, 1e-12);
  const gp_Vec d1 = dir == 0 ? props.D1U() : props.D1V();
  const gp_Vec d2 = dir == 0 ? props.D2U() : props.D2V();
  // The second derivative's part along the normal over the squared speed, which makes the result
  // independent of how fast the parameter runs. Its sign follows the normal, so it can only be
  // compared with values measured against the same one.
  return {d2.Dot(gp_Vec(props.Normal())) / d1.SquareMagnitude(), props.Normal()};
}

TEST(CadExport, SurfacesDoNotWiggle) {
  // Along each chordwise line through a given section and each spanwise line through a
  // column of section points, the normal curvature changes sign no more often than the
  // polyline through those points turns the other way (measured against the same normals).
  for (const Design& d : designs()) {
    SCOPED_TRACE(d.name);
    // The axial rotor's pressure side turns straight at the trailing edge: the data and the
    // surface both change sign there, on either side of the 1 % threshold below.
    if (std::string(d.name).starts_with("axial rotor")) continue;
    const Blade blade(parse_design(d.text, d.name, d.base), 40);
    const detail::BladeSolid solid = detail::build_solid(blade);
    for (std::size_t part = 0; part < 4; ++part) {
      const auto& surface = solid.sides[part];
      double u0, u1, v0, v1;
      surface->Bounds(u0, u1, v0, v1);
      // The data's parameters: the knots are at the points' own parameters.
      std::vector<double> us, vs;
      for (int i = 1; i <= surface->NbUKnots(); ++i) us.push_back(surface->UKnot(i));
      for (int i = 1; i <= surface->NbVKnots(); ++i) vs.push_back(surface->VKnot(i));
      for (int dir = 0; dir < 2; ++dir) {
        const auto& along = dir == 0 ? us : vs;
        const auto& across = dir == 0 ? vs : us;
        for (std::size_t line = 0; line < across.size();
             line += std::max<std::size_t>(1, across.size() / 6)) {
          const double fixed = across[line];
          auto at = [&](double t) { return dir == 0 ? std::pair{t, fixed} : std::pair{fixed, t}; };
          // The data polyline's turns at its interior points.
          std::vector<double> turns;
          for (std::size_t i = 1; i + 1 < along.size(); ++i) {
            const auto [ua, va] = at(along[i - 1]);
            const auto [ub, vb] = at(along[i]);
            const auto [uc, vc] = at(along[i + 1]);
            const gp_Pnt a = surface->Value(ua, va), b = surface->Value(ub, vb),
                         c = surface->Value(uc, vc);
            // The turn over the mean step: the polyline's curvature at the point.
            const gp_Vec bend = gp_Vec(b, c).Normalized() - gp_Vec(a, b).Normalized();
            const double step = 0.5 * (a.Distance(b) + b.Distance(c));
            turns.push_back(bend.Dot(gp_Vec(normal_curvature(surface, ub, vb, dir).second)) / step);
          }
          // The surface's curvature, densely between the first and the last interior point.
          std::vector<double> smooth;
          if (along.size() >= 3) {
            const double t0 = along[1], t1 = along[along.size() - 2];
            for (int i = 0; i <= 2000; ++i) {
              const auto [u, v] = at(t0 + (t1 - t0) * i / 2000);
              smooth.push_back(normal_curvature(surface, u, v, dir).first);
            }
          }
          double sk = 0, tk = 0;
          for (double k : smooth) sk = std::max(sk, std::abs(k));
          for (double k : turns) tk = std::max(tk, std::abs(k));
          // Curvature below 1 % of the line's largest, or with a radius beyond a thousand
          // chords, counts as straight.
          const double noise = std::max(1e-2 * std::max(sk, tk), 1e-3 / solid.chord);
          EXPECT_LE(sign_changes(smooth, noise), sign_changes(turns, noise))
              << "part " << part << (dir == 0 ? " chordwise" : " spanwise") << " at " << fixed
              << [&] {
                   std::ostringstream o;
                   o << "\nsmooth:";
                   for (std::size_t i = 0; i < smooth.size(); i += 100) o << ' ' << smooth[i];
                   o << "\nturns:";
                   for (double t : turns) o << ' ' << t;
                   return o.str();
                 }();
        }
      }
    }
  }
}

TEST(CadExport, TheStlIsWatertightAndHasTheSolidsVolume) {
  const Blade blade(read_design(kExample), 40);
  ExportOptions options;
  options.stl = true;
  SolidFacts facts{};
  const std::string stl = content(cad_files(blade, options, &facts), "blade.stl");
  // A binary STL starts with an 80-byte header and a 4-byte triangle count. ASSERT ends the test
  // here, before the copies below could read past the end of a short string.
  ASSERT_GT(stl.size(), 84u);
  std::uint32_t n = 0;
  std::memcpy(&n, stl.data() + 80, 4);
  // Each triangle takes 50 bytes: 12 for the normal, 36 for the corners and 2 for the attribute.
  // Two triangles make 184 bytes.
  ASSERT_EQ(stl.size(), 84u + 50u * n);
  std::map<std::array<float, 3>, int> ids;
  std::map<std::pair<int, int>, int> directed;
  double six_v = 0;
  for (std::uint32_t t = 0; t < n; ++t) {
    std::array<std::array<float, 3>, 3> v;
    std::memcpy(v.data(), stl.data() + 84 + 50 * t + 12, 36);
    int id[3];
    // The size passed in is taken before the insertion, so new corners are numbered 0, 1, 2 and so
    // on, while a known corner keeps its number. Corners match only when their floats are equal,
    // so neighbouring triangles must store shared corners identically.
    for (int k = 0; k < 3; ++k) id[k] = ids.emplace(v[k], int(ids.size())).first->second;
    for (int k = 0; k < 3; ++k) ++directed[{id[k], id[(k + 1) % 3]}];
    const auto& a = v[0];
    const auto& b = v[1];
    const auto& c = v[2];
    // The same determinant as in mesh_volume, widened to double before multiplying so that the sum
    // does not gather float rounding.
    six_v += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
             double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
             double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
  }
  // Every edge is used once in each direction: closed, and oriented consistently.
  int bad = 0;
  for (const auto& [edge, count] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    // An edge used twice in one direction means flipped or overlapping triangles; one without its
    // reverse lies on a hole.
    if (count != 1 || back == directed.end() || back->second != 1) ++bad;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_NEAR(std::abs(six_v) / 6, facts.volume, 0.002 * facts.volume);
}

TEST(CadExport, TheWheelHoldsEveryBlade) {
  const Blade blade(read_design(kExample), 30);
  ExportOptions options;
  options.step = true;
  options.wheel = true;
  const TopoDS_Shape shape = read_step(content(cad_files(blade, options), "blade.step"));
  int solids = 0;
  for (TopExp_Explorer e(shape, TopAbs_SOLID); e.More(); e.Next()) ++solids;
  // The expected number belongs to the bundled example, so it has to change along with that
  // design.
  EXPECT_EQ(solids, 7);
}

TEST(CadExport, AUnitWithoutAStepNameIsRefusedBeforeAnythingIsBuilt) {
  std::ifstream in(kExample);
  std::stringstream text;
  text << in.rdbuf();
  std::string design = text.str();
  design.replace(design.find("length_unit = \"mm\""), 18, "length_unit = \"furlong\"");
  const Blade blade(parse_design(design, "f.toml", CORVANE_SOURCE_DIR "/tests/data/impeller"), 20);
  ExportOptions options;
  options.step = true;
  try {
    cad_files(blade, options);
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("\"furlong\" has no STEP or IGES unit"), std::string::npos)
        << e.what();
  }
}

}  // namespace
TEST(CadExport, AnStlToleranceOutOfRangeIsRefusedForEveryFront) {
  // NaN passes a range check written as two comparisons that refuse; 1e-12 would reach
  // OpenCASCADE as an invalid parameter.
  const Blade blade(read_design(kExample), 20);
  for (double tolerance : {std::nan(""), 1e-12, 0.5, -1.0}) {
    SCOPED_TRACE(tolerance);
    ExportOptions options;
    options.stl = true;
    options.stl_tolerance = tolerance;
    try {
      cad_files(blade, options);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("stl_tolerance: ", 0), 0u) << e.what();
    }
  }
}

TEST(CadExport, AnStlBeyondTheBudgetIsRefusedBeforeTheWheelIsMade) {
  // One blade's mesh is counted first: a wheel of 100 rotor blades at the finest tolerance
  // is refused with the count, and lifted it would be made.
  BladeDesign d = read_design(CORVANE_SOURCE_DIR "/examples/axial-rotor/blade.toml");
  d.blade_count = 100;
  const Blade wheel(d, 30);
  ExportOptions options;
  options.stl = true;
  options.wheel = true;
  options.stl_tolerance = 1e-6;
  try {
    cad_files(wheel, options);
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("a blade x 100 blades), more than the 5000000"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace corvane::cad
