// The mesher's files, read back by readers written here from the formats' descriptions and
// compared number for number with the blade's own files.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/design.hpp"
#include "design_support.hpp"

namespace corvane::design {
namespace {

namespace fs = std::filesystem;

const fs::path kRotor = fs::path(CORVANE_SOURCE_DIR) / "examples" / "axial-rotor" / "blade.toml";

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// A .geomTurbo file as its parts: the channel's ZR curves by name, the row's periodicity, the
/// tip gap, and each side's sections of X, Y, Z points.
struct GeomTurbo {
  std::map<std::string, std::vector<std::array<double, 2>>> curves;
  int periodicity = 0, blades = 0;
  std::optional<std::array<double, 2>> gap;
  std::map<std::string, std::vector<std::vector<std::array<double, 3>>>> sides;

  explicit GeomTurbo(const std::string& text) {
    std::istringstream in(text);
    std::string word, name;
    in >> word;
    EXPECT_EQ(word, "GEOMETRY");
    in >> word;
    EXPECT_EQ(word, "TURBO");
    while (in >> word) {
      if (word == "NAME") {
        std::getline(in, name);
        name.erase(0, name.find_first_not_of(" \t"));
      } else if (word == "ZR") {
        std::size_t n;
        in >> n;
        auto& c = curves[name];
        for (std::size_t i = 0; i < n; ++i) {
          std::array<double, 2> p;
          in >> p[0] >> p[1];
          c.push_back(p);
        }
      } else if (word == "PERIODICITY") {
        in >> periodicity;
      } else if (word == "number_of_blades") {
        in >> blades;
      } else if (word == "WIDTH_AT_LEADING_EDGE") {
        gap.emplace();
        in >> (*gap)[0];
      } else if (word == "WIDTH_AT_TRAILING_EDGE") {
        in >> (*gap)[1];
      } else if (word == "suction" || word == "pressure") {
        std::string kind;
        std::size_t sections;
        in >> kind >> sections;
        EXPECT_EQ(kind, "SECTIONAL");
        auto& side = sides[word];
        for (std::size_t k = 0; k < sections; ++k) {
          std::string hash, label, index, form;
          in >> hash >> label >> index >> form;
          EXPECT_EQ(hash + label, "#section");
          EXPECT_EQ(form, "XYZ");
          std::size_t n;
          in >> n;
          auto& s = side.emplace_back();
          for (std::size_t i = 0; i < n; ++i) {
            std::array<double, 3> p;
            in >> p[0] >> p[1] >> p[2];
            s.push_back(p);
          }
        }
      }
    }
  }
};

/// sections.csv's rows per section: side, X, Y, Z.
struct Row {
  std::string side;
  std::array<double, 3> xyz;
};
std::vector<std::vector<Row>> sections_csv(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "span,side,index,S,Mp,M,Z,R,Theta,X,Y");
  std::vector<std::vector<Row>> out;
  std::string last_span;
  while (std::getline(in, line)) {
    std::vector<std::string> cell;
    std::stringstream cells(line);
    for (std::string c; std::getline(cells, c, ',');) cell.push_back(c);
    if (cell[0] != last_span) out.emplace_back(), last_span = cell[0];
    out.back().push_back({cell[1], {std::stod(cell[9]), std::stod(cell[10]), std::stod(cell[6])}});
  }
  return out;
}

TEST(MesherFiles, TheGeomTurboFileIsTheBladesFilesInMetres) {
  // The axial rotor (mm) with a tip gap, five spans: every number of the .geomTurbo file is
  // the blade's own file's, in metres.
  BladeDesign d = read_design(kRotor.string());
  d.tip_gap = TipGap{0.4, 0.6};
  set_spans(d, 5);
  WriteRequest request;
  request.points = 40;
  request.geomturbo = true;
  const fs::path dir = fs::temp_directory_path() / "corvane-geomturbo";
  fs::remove_all(dir);
  write_request(prepare_request(d, request), dir.string());
  const GeomTurbo g(read(dir / "blade.geomTurbo"));
  const double mm = 1e-3;
  const auto near = [](double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::abs(b) + 1e-12;
  };
  // The channel: hub.curve and shroud.curve (X = 0, Y = R, Z) as Z, R.
  for (const char* part : {"hub", "shroud"}) {
    std::istringstream curve(read(dir / (std::string(part) + ".curve")));
    std::string header;
    std::getline(curve, header);
    const auto& zr = g.curves.at(std::string(part) + "_curve");
    double x, y, z;
    std::size_t i = 0;
    for (; curve >> x >> y >> z; ++i) {
      ASSERT_LT(i, zr.size()) << part;
      EXPECT_TRUE(near(zr[i][0], z * mm) && near(zr[i][1], y * mm)) << part << " row " << i;
    }
    EXPECT_EQ(i, zr.size()) << part;
  }
  EXPECT_EQ(g.periodicity, 24);
  EXPECT_EQ(g.blades, 24);
  ASSERT_TRUE(g.gap);
  EXPECT_DOUBLE_EQ((*g.gap)[0], 0.4 * mm);
  EXPECT_DOUBLE_EQ((*g.gap)[1], 0.6 * mm);
  // Each side from the leading edge's tip to the trailing edge's: the pressure side is the
  // loop's start to the trailing edge's middle, the suction side the rest backwards, and both
  // share the two tips.
  const auto csv = sections_csv(read(dir / "sections.csv"));
  ASSERT_EQ(g.sides.at("suction").size(), csv.size());
  ASSERT_EQ(g.sides.at("pressure").size(), csv.size());
  for (std::size_t k = 0; k < csv.size(); ++k) {
    const auto& loop = csv[k];
    const auto& ps = g.sides.at("pressure")[k];
    const auto& ss = g.sides.at("suction")[k];
    ASSERT_EQ(ps.size() + ss.size(), loop.size() + 2) << k;
    const auto same = [&](const std::array<double, 3>& p, const Row& r) {
      return near(p[0], r.xyz[0] * mm) && near(p[1], r.xyz[1] * mm) && near(p[2], r.xyz[2] * mm);
    };
    for (std::size_t i = 0; i < ps.size(); ++i) {
      EXPECT_TRUE(same(ps[i], loop[i])) << "section " << k << " pressure " << i;
      EXPECT_NE(loop[i].side, "suction");
    }
    EXPECT_TRUE(same(ss.front(), loop.front()));
    for (std::size_t i = 1; i < ss.size(); ++i) {
      EXPECT_TRUE(same(ss[i], loop[loop.size() - i])) << "section " << k << " suction " << i;
      EXPECT_NE(loop[loop.size() - i].side, "pressure");
    }
    EXPECT_EQ(ss.back(), ps.back());
    EXPECT_EQ(loop[ps.size() - 1].side, "te");
  }
  // TurboGrid's input file names the set's own curve files and says what they hold.
  std::map<std::string, std::string> inf;
  std::istringstream lines(read(dir / "turbogrid.inf"));
  for (std::string line; std::getline(lines, line);)
    if (const auto colon = line.find(": "); colon != std::string::npos)
      inf[line.substr(0, colon)] = line.substr(colon + 2);
  EXPECT_EQ(inf["Axis of Rotation"], "Z");
  EXPECT_EQ(inf["Number of Blade Sets"], "24");
  EXPECT_EQ(inf["Number of Blades Per Set"], "1");
  EXPECT_EQ(inf["Geometry Units"], "MM");
  EXPECT_EQ(inf["Coordinate System Orientation"], "Righthanded");
  for (const char* key : {"Hub Data File", "Shroud Data File", "Profile Data File"})
    EXPECT_TRUE(fs::exists(dir / inf[key])) << key;
  fs::remove_all(dir);
}

TEST(MesherFiles, AUnitTheMeshersDoNotKnowWritesNeither) {
  BladeDesign d = read_design(kRotor.string());
  d.length_unit = "furlong";
  WriteRequest request;
  request.points = 20;
  const fs::path dir = fs::temp_directory_path() / "corvane-geomturbo-unit";
  fs::remove_all(dir);
  write_request(prepare_request(d, request), dir.string());
  EXPECT_FALSE(fs::exists(dir / "turbogrid.inf"));
  EXPECT_TRUE(fs::exists(dir / "hub.curve"));
  fs::remove_all(dir);
  request.geomturbo = true;
  EXPECT_TRUE(testing_support::refused_with(
      [&] { write_request(prepare_request(d, request), dir.string()); },
      "blade.length_unit: \"furlong\": the .geomTurbo file is written in metres"));
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace corvane::design
