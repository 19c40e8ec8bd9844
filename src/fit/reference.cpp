// Readers of reference blades: mesher curve files (a profile file of `# Profile` blocks and
// the hub and shroud contours) and sections tables, into one Reference.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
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

/// A point with `axis` (x, y or z) as its Z: the axis becomes corvane's Z, the frame kept
/// right-handed (x: (Y, Z, X); y: (Z, X, Y)).
Point about(const Point& p, char axis) {
  if (axis == 'x') return {p[1], p[2], p[0]};
  if (axis == 'y') return {p[2], p[0], p[1]};
  return p;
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
std::vector<ReferenceSection> read_profiles(const std::string& path, std::string& unit, char axis,
                                            std::vector<Point>* cloud = nullptr) {
  std::ifstream in = open(path);
  std::vector<ReferenceSection> out;
  std::string line;
  long row = 0, first_loose = 0;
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
    p = about(p, axis);
    if (!blocks) {
      // Points with no "# Profile" line before them: a point cloud, unless sections follow.
      if (!cloud)
        throw InputError(path + ": line " + std::to_string(row) +
                         ": a point before the first \"# Profile\" line; each section starts "
                         "with one");
      if (!first_loose) first_loose = row;
      cloud->push_back(p);
      continue;
    }
    out.back().points.push_back(p);
  }
  if (cloud && !cloud->empty()) {
    if (!out.empty())
      throw InputError(path + ": line " + std::to_string(first_loose) +
                       ": a point before the first \"# Profile\" line; each section starts "
                       "with one");
    return out;
  }
  for (ReferenceSection& s : out)
    if (s.points.size() > 2 && s.points.front() == s.points.back()) s.points.pop_back();
  if (out.empty()) throw InputError(path + ": no \"# Profile\" section in the file");
  return out;
}

/// A contour: X Y Z lines (R = hypot(X, Y)), or a CSV with Z and R.
std::vector<std::array<double, 2>> read_contour(const std::string& path, char axis) {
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
      if (parse_xyz(line, p, path + ": line " + std::to_string(row))) {
        p = about(p, axis);
        out.push_back({p[2], std::hypot(p[0], p[1])});
      }
    }
  }
  if (out.size() < 2) throw InputError(path + ": a contour needs at least two points");
  return out;
}

/// A sections table: one section per value of `span` (or `section`), its rows in order.
std::vector<ReferenceSection> read_sections(const std::string& path, char axis) {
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
        p = about({value(x, "X"), value(y, "Y"), value(z, "Z")}, axis);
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

namespace {

/// The nearest point of a contour's polyline to (Z, R), and its distance.
std::array<double, 3> nearest_on(const std::vector<std::array<double, 2>>& c, double z, double r) {
  std::array<double, 3> best{0, 0, 1e300};
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    const double dz = c[i + 1][0] - c[i][0], dr = c[i + 1][1] - c[i][1];
    const double l2 = dz * dz + dr * dr;
    const double t =
        l2 > 0 ? std::clamp(((z - c[i][0]) * dz + (r - c[i][1]) * dr) / l2, 0.0, 1.0) : 0.0;
    const double pz = c[i][0] + t * dz, pr = c[i][1] + t * dr;
    if (const double d = std::hypot(z - pz, r - pr); d < best[2]) best = {pz, pr, d};
  }
  return best;
}

/// An unordered cloud's sections: the points in thin slabs across the span, each slab's points
/// put in order around its section (split into the two sides of a mid line along the chord,
/// each side by its place along the chord).
std::vector<ReferenceSection> cloud_sections(const std::string& path,
                                             const std::vector<Point>& cloud,
                                             const std::vector<std::array<double, 2>>& hub,
                                             const std::vector<std::array<double, 2>>& shroud,
                                             int count) {
  std::vector<double> f(cloud.size());
  std::vector<std::array<double, 2>> across(cloud.size());  // hub to shroud at the point
  double lo = 1e300, hi = -1e300;
  for (std::size_t i = 0; i < cloud.size(); ++i) {
    const double z = cloud[i][2], r = std::hypot(cloud[i][0], cloud[i][1]);
    const auto a = nearest_on(hub, z, r), b = nearest_on(shroud, z, r);
    f[i] = a[2] / (a[2] + b[2]);
    across[i] = {b[0] - a[0], b[1] - a[1]};
    lo = std::min(lo, f[i]);
    hi = std::max(hi, f[i]);
  }
  // Slabs 1 % of the span thick: across them the section turns and grows, which the fit
  // cannot follow.
  const double half = 0.005 * (hi - lo);
  std::vector<ReferenceSection> out;
  for (int k = 0; k < count; ++k) {
    const double at = lo + (hi - lo) * (0.02 + 0.96 * k / (count - 1));
    // Each slab point moved across the annulus onto the slab's middle span (Theta kept).
    std::vector<Point> slab;
    for (std::size_t i = 0; i < cloud.size(); ++i)
      if (std::abs(f[i] - at) <= half) {
        const Point& p = cloud[i];
        const double r = std::hypot(p[0], p[1]), th = std::atan2(p[1], p[0]);
        const double z2 = p[2] + (at - f[i]) * across[i][0], r2 = r + (at - f[i]) * across[i][1];
        slab.push_back({r2 * std::cos(th), r2 * std::sin(th), z2});
      }
    if (slab.size() < 20)
      throw InputError(path + ": " + std::to_string(slab.size()) +
                       " points of the cloud lie within " + std::to_string(half) + " of span " +
                       std::to_string(at) +
                       "; a cloud must cover the blade "
                       "densely (or ask for fewer --sections)");
    // The chord: the two points farthest apart.
    std::size_t le = 0, te = 0;
    double far = -1;
    for (std::size_t i = 0; i < slab.size(); ++i)
      for (std::size_t j = i + 1; j < slab.size(); ++j) {
        const double d =
            std::hypot(slab[i][0] - slab[j][0], slab[i][1] - slab[j][1], slab[i][2] - slab[j][2]);
        if (d > far) far = d, le = i, te = j;
      }
    // Each point's place along the chord and its offset across it, on the section's own
    // surface: Theta against the chord's linear Theta, times R.
    const auto polar = [](const Point& p) {
      return std::array<double, 3>{p[2], std::hypot(p[0], p[1]), std::atan2(p[1], p[0])};
    };
    const auto a = polar(slab[le]), b = polar(slab[te]);
    const double dz = b[0] - a[0], dr = b[1] - a[1], l2 = dz * dz + dr * dr;
    const double dth = std::remainder(b[2] - a[2], 2 * std::numbers::pi);
    std::vector<double> t(slab.size()), y(slab.size());
    for (std::size_t i = 0; i < slab.size(); ++i) {
      const auto p = polar(slab[i]);
      t[i] = ((p[0] - a[0]) * dz + (p[1] - a[1]) * dr) / l2;
      y[i] = p[1] * std::remainder(p[2] - a[2] - t[i] * dth, 2 * std::numbers::pi);
    }
    // The mid line: halfway between the extremes in each of a few bins along the chord.
    constexpr int kBins = 24;
    std::vector<double> top(kBins, -1e300), bottom(kBins, 1e300);
    const auto bin = [&](double x) { return std::clamp(int(x * kBins), 0, kBins - 1); };
    for (std::size_t i = 0; i < slab.size(); ++i) {
      top[std::size_t(bin(t[i]))] = std::max(top[std::size_t(bin(t[i]))], y[i]);
      bottom[std::size_t(bin(t[i]))] = std::min(bottom[std::size_t(bin(t[i]))], y[i]);
    }
    std::vector<std::pair<double, std::size_t>> upper, lower;
    for (std::size_t i = 0; i < slab.size(); ++i) {
      if (i == le || i == te) continue;
      const std::size_t j = std::size_t(bin(t[i]));
      const double mid = top[j] > bottom[j] ? 0.5 * (top[j] + bottom[j]) : 0.0;
      (y[i] >= mid ? upper : lower).emplace_back(t[i], i);
    }
    std::sort(upper.begin(), upper.end());
    std::sort(lower.rbegin(), lower.rend());
    // At most 400 points a section, evenly through each side.
    const auto thin = [](std::vector<std::pair<double, std::size_t>>& side) {
      constexpr std::size_t kMost = 199;
      if (side.size() <= kMost) return;
      std::vector<std::pair<double, std::size_t>> kept;
      for (std::size_t i = 0; i < kMost; ++i) kept.push_back(side[i * side.size() / kMost]);
      side = std::move(kept);
    };
    thin(upper);
    thin(lower);
    ReferenceSection& s = out.emplace_back();
    s.points.push_back(slab[le]);
    for (const auto& [x, i] : upper) s.points.push_back(slab[i]);
    s.points.push_back(slab[te]);
    for (const auto& [x, i] : lower) s.points.push_back(slab[i]);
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

namespace {

/// A solid or a cloud is cut between the hub and the shroud, so it needs both, read here.
void read_channel_to_cut(Reference& ref, const std::string& what, const std::string& hub,
                         const std::string& shroud, int sections, char axis) {
  if (hub.empty() || shroud.empty())
    throw InputError(ref.path + ": " + what +
                     " is cut into sections between the hub and the shroud; give both "
                     "(--hub, --shroud)");
  if (sections < 2 || sections > 101)
    throw InputError("sections: " + std::to_string(sections) + " is outside 2 to 101");
  ref.hub = read_contour(hub, axis);
  ref.shroud = read_contour(shroud, axis);
}

}  // namespace

Reference read_reference(const std::string& path, const std::string& hub, const std::string& shroud,
                         const SolidCutter& cutter, int sections, char axis) {
  if (axis != 'x' && axis != 'y' && axis != 'z')
    throw InputError(std::string("axis: ") + axis + " is not x, y or z");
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
    ref.sections = read_profiles(profile.string(), unit, axis);
    if (hub_path.empty() && fs::exists(folder / "hub.curve"))
      hub_path = (folder / "hub.curve").string();
    if (shroud_path.empty() && fs::exists(folder / "shroud.curve"))
      shroud_path = (folder / "shroud.curve").string();
  } else {
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".csv") {
      ref.sections = read_sections(path, axis);
    } else if (ext == ".step" || ext == ".stp" || ext == ".iges" || ext == ".igs") {
      if (axis != 'z')
        throw InputError(path + ": a solid is cut about its own Z axis; --axis " + axis +
                         " applies to points, not to solids");
      if (!cutter)
        throw InputError(path +
                         ": this build reads no STEP or IGES (it has no OpenCASCADE); "
                         "export the blade's sections as a profile file or a table");
      read_channel_to_cut(ref, "a solid", hub_path, shroud_path, sections, axis);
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
      std::vector<Point> cloud;
      ref.sections = read_profiles(path, unit, axis, &cloud);
      if (!cloud.empty()) {
        read_channel_to_cut(ref, "a point cloud (X Y Z lines with no \"# Profile\" sections)",
                            hub_path, shroud_path, sections, axis);
        ref.sections = cloud_sections(path, cloud, ref.hub, ref.shroud, sections);
        if (!unit.empty()) ref.length_unit = unit;
        return ref;
      }
    }
  }
  if (!hub_path.empty()) ref.hub = read_contour(hub_path, axis);
  if (!shroud_path.empty()) ref.shroud = read_contour(shroud_path, axis);
  if (ref.hub.empty() != ref.shroud.empty())
    throw InputError(path + ": give both the hub and the shroud contour, or neither");
  if (!unit.empty()) ref.length_unit = unit;
  return ref;
}

}  // namespace corvane::fit
