// Readers of reference blades: mesher curve files (a profile file of `# Profile` blocks and
// the hub and shroud contours) and sections tables, into one Reference.

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "corvane/fit.hpp"
#include "csv.hpp"

namespace corvane::fit {
namespace {

namespace fs = std::filesystem;
using design::InputError;

/// Three numbers on a line, or none (a blank line or a comment).
bool parse_xyz(const std::string& line, Point& p, const std::string& where) {
  std::istringstream in(line);
  if (!(in >> p[0])) {
    in.clear();
    std::string word;
    if (!(in >> word)) return false;  // blank
    throw InputError(where + ": \"" + line + "\" is not three numbers X Y Z");
  }
  if (!(in >> p[1] >> p[2]) || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
    throw InputError(where + ": \"" + line + "\" is not three finite numbers X Y Z");
  std::string rest;
  if (in >> rest) throw InputError(where + ": \"" + line + "\" has more than three numbers");
  return true;
}

/// The unit a curve file's header names ("units mm"), or empty.
std::string unit_of(const std::string& comment) {
  const auto at = comment.find("units ");
  if (at == std::string::npos) return {};
  std::istringstream in(comment.substr(at + 6));
  std::string unit;
  in >> unit;
  while (!unit.empty() && (unit.back() == ';' || unit.back() == ',')) unit.pop_back();
  return unit;
}

std::ifstream open(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    const int error = errno;
    throw InputError(path + ": cannot be read (" + std::strerror(error) + ")",
                     error == ENOENT ? InputError::Kind::MissingFile : InputError::Kind::Rule);
  }
  return in;
}

/// A profile file: `# Profile` comments start each section; other comments are skipped. A
/// closed loop's repeated first point is dropped.
std::vector<ReferenceSection> read_profiles(const std::string& path, std::string& unit) {
  std::ifstream in = open(path);
  std::vector<ReferenceSection> out;
  std::string line;
  long row = 0;
  bool blocks = false;
  while (std::getline(in, line)) {
    ++row;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '#') {
      if (unit.empty()) unit = unit_of(line);
      if (line.find("Profile", first) != std::string::npos) {
        out.emplace_back();
        blocks = true;
      }
      continue;
    }
    Point p{};
    if (!parse_xyz(line, p, path + ": line " + std::to_string(row))) continue;
    if (!blocks)
      throw InputError(path + ": line " + std::to_string(row) +
                       ": a point before the first \"# Profile\" line; each section starts "
                       "with one");
    out.back().points.push_back(p);
  }
  for (ReferenceSection& s : out)
    if (s.points.size() > 2 && s.points.front() == s.points.back()) s.points.pop_back();
  if (out.empty()) throw InputError(path + ": no \"# Profile\" section in the file");
  return out;
}

/// A contour: X Y Z lines (R = hypot(X, Y)), or a CSV with Z and R.
std::vector<std::array<double, 2>> read_contour(const std::string& path) {
  std::vector<std::array<double, 2>> out;
  if (fs::path(path).extension() == ".csv") {
    const design::Table t = design::read_table(path, {{"Z"}, {"R"}}, false);
    for (std::size_t i = 0; i < t.rows(); ++i)
      out.push_back({t.column("Z").values[i], t.column("R").values[i]});
  } else {
    std::ifstream in = open(path);
    std::string line;
    long row = 0;
    while (std::getline(in, line)) {
      ++row;
      const auto first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line[first] == '#') continue;
      Point p{};
      if (parse_xyz(line, p, path + ": line " + std::to_string(row)))
        out.push_back({p[2], std::hypot(p[0], p[1])});
    }
  }
  if (out.size() < 2) throw InputError(path + ": a contour needs at least two points");
  return out;
}

/// A sections table: one section per value of `span` (or `section`), its rows in order.
std::vector<ReferenceSection> read_sections(const std::string& path) {
  using Reader =
      io::CSVReader<8, io::trim_chars<' ', '\t', '\r'>, io::double_quote_escape<',', '"'>,
                    io::throw_on_overflow, io::single_and_empty_line_comment<'#'>>;
  std::vector<ReferenceSection> out;
  try {
    Reader reader(path);
    reader.read_header(io::ignore_extra_column | io::ignore_missing_column, "span", "section",
                       "side", "X", "Y", "Z", "R", "Theta");
    const bool by_span = reader.has_column("span"), by_id = reader.has_column("section");
    if (!by_span && !by_id)
      throw InputError(path + ": no column span or section to tell the sections apart");
    const bool xyz = reader.has_column("X") && reader.has_column("Y") && reader.has_column("Z");
    const bool polar =
        reader.has_column("Z") && reader.has_column("R") && reader.has_column("Theta");
    if (!xyz && !polar)
      throw InputError(path + ": needs the columns X, Y, Z or Z, R, Theta (radians)");
    std::string span, id, side, x, y, z, r, theta;
    std::string current;
    while (reader.read_row(span, id, side, x, y, z, r, theta)) {
      const std::string key = by_span ? span : id;
      const std::string where = path + ": line " + std::to_string(reader.get_file_line());
      const auto value = [&](const std::string& text, const char* column) {
        std::size_t used = 0;
        double v = 0;
        try {
          v = std::stod(text, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used != text.size() || text.empty() || !std::isfinite(v))
          throw InputError(where + ": column " + column + ": \"" + text +
                           "\" is not a finite number");
        return v;
      };
      if (out.empty() || key != current) {
        for (const ReferenceSection& s : out)
          if (by_span && s.span && *s.span == value(key, "span"))
            throw InputError(where + ": span " + key +
                             " again after other sections; a section's rows run together");
        out.emplace_back();
        current = key;
        if (by_span) out.back().span = value(key, "span");
      }
      Point p{};
      if (xyz) {
        p = {value(x, "X"), value(y, "Y"), value(z, "Z")};
      } else {
        const double rr = value(r, "R"), t = value(theta, "Theta");
        p = {rr * std::cos(t), rr * std::sin(t), value(z, "Z")};
      }
      out.back().points.push_back(p);
      out.back().side.push_back(side == "pressure" ? 1 : side == "suction" ? -1 : 0);
    }
  } catch (const io::error::base& e) {
    throw InputError(path + ": " + e.what());
  }
  if (out.empty()) throw InputError(path + ": no rows");
  for (ReferenceSection& s : out) {
    // corvane's own tables list the loop with its leading edge's tip twice (first and last).
    if (s.points.size() > 2 && s.points.front() == s.points.back()) {
      s.points.pop_back();
      s.side.pop_back();
    }
  }
  return out;
}

}  // namespace

CutSurfaces cut_surfaces(const std::vector<std::array<double, 2>>& hub,
                         const std::vector<std::array<double, 2>>& shroud, int count) {
  // Each contour by its normalised arc length, read linearly between its points.
  const auto by_length = [](const std::vector<std::array<double, 2>>& c) {
    std::vector<double> at(c.size(), 0.0);
    for (std::size_t i = 1; i < c.size(); ++i)
      at[i] = at[i - 1] + std::hypot(c[i][0] - c[i - 1][0], c[i][1] - c[i - 1][1]);
    for (double& a : at) a /= at.back();
    return [c, at](double u) {
      std::size_t i = 1;
      while (i + 1 < at.size() && at[i] < u) ++i;
      const double t = (u - at[i - 1]) / (at[i] - at[i - 1]);
      return std::array<double, 2>{c[i - 1][0] + t * (c[i][0] - c[i - 1][0]),
                                   c[i - 1][1] + t * (c[i][1] - c[i - 1][1])};
    };
  };
  const auto h = by_length(hub), s = by_length(shroud);
  CutSurfaces out;
  constexpr int kRows = 201;
  for (int k = 0; k < count; ++k) {
    const double f = count == 1 ? 0.5 : 0.02 + 0.96 * k / (count - 1);
    out.spans.push_back(f);
    auto& curve = out.curves.emplace_back();
    for (int i = 0; i < kRows; ++i) {
      const double u = double(i) / (kRows - 1);
      const auto a = h(u), b = s(u);
      curve.push_back({(1 - f) * a[0] + f * b[0], (1 - f) * a[1] + f * b[1]});
    }
  }
  return out;
}

Reference read_reference(const std::string& path, const std::string& hub, const std::string& shroud,
                         const SolidCutter& cutter, int sections) {
  Reference ref;
  ref.path = path;
  std::string unit;
  std::string hub_path = hub, shroud_path = shroud;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    const fs::path folder(path);
    const fs::path profile = folder / "profile.curve";
    if (!fs::exists(profile))
      throw InputError(path +
                       ": a reference folder holds profile.curve (and hub.curve, "
                       "shroud.curve); there is no profile.curve");
    ref.sections = read_profiles(profile.string(), unit);
    if (hub_path.empty() && fs::exists(folder / "hub.curve"))
      hub_path = (folder / "hub.curve").string();
    if (shroud_path.empty() && fs::exists(folder / "shroud.curve"))
      shroud_path = (folder / "shroud.curve").string();
  } else {
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".csv") {
      ref.sections = read_sections(path);
    } else if (ext == ".step" || ext == ".stp" || ext == ".iges" || ext == ".igs") {
      if (!cutter)
        throw InputError(path +
                         ": this build reads no STEP or IGES (it has no OpenCASCADE); "
                         "export the blade's sections as a profile file or a table");
      if (hub_path.empty() || shroud_path.empty())
        throw InputError(path +
                         ": a solid is cut on stream surfaces between the hub and the "
                         "shroud; give both (--hub, --shroud)");
      if (sections < 2 || sections > 101)
        throw InputError("sections: " + std::to_string(sections) + " is outside 2 to 101");
      ref.hub = read_contour(hub_path);
      ref.shroud = read_contour(shroud_path);
      const CutSurfaces cut = cut_surfaces(ref.hub, ref.shroud, sections);
      const auto loops = cutter(path, cut.curves, 400);
      for (std::size_t k = 0; k < loops.size(); ++k) {
        ReferenceSection& s = ref.sections.emplace_back();
        s.points = loops[k];
        s.span = cut.spans[k];
      }
      ref.length_unit = "mm";  // OpenCASCADE reads a solid in millimetres
      return ref;
    } else {
      ref.sections = read_profiles(path, unit);
    }
  }
  if (!hub_path.empty()) ref.hub = read_contour(hub_path);
  if (!shroud_path.empty()) ref.shroud = read_contour(shroud_path);
  if (ref.hub.empty() != ref.shroud.empty())
    throw InputError(path + ": give both the hub and the shroud contour, or neither");
  if (!unit.empty()) ref.length_unit = unit;
  return ref;
}

}  // namespace corvane::fit
