// The blade's files: the long section table, the mesher's curve files and the summary,
// written into one folder as a set.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <sstream>

#include "corvane/design.hpp"
#include "corvane/design/figures.hpp"
#include "corvane/files.hpp"
#include "corvane/metrics.hpp"
#include "corvane/text.hpp"

namespace corvane::design {
namespace {

// Keeps six significant digits and drops trailing zeros: 0.5 gives 50 and one third gives 33.3333.
std::string percent(double span) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", span * 100);
  return buffer;
}

/// A file's text, appended in place into the file's buffer: numbers written where they go, no
/// stream or copy per number.
class Text {
 public:
  explicit Text(files::FileText& out) : out_(out) {}
  Text& operator<<(double v) {
    out_.advance(write_text(out_.room(32), v));
    return *this;
  }
  Text& operator<<(char c) {
    char* p = out_.room(1);
    *p = c;
    out_.advance(p + 1);
    return *this;
  }
  Text& operator<<(std::string_view t) {
    out_.append(t);
    return *this;
  }
  Text& count(std::size_t n) {
    char* p = out_.room(24);
    out_.advance(std::to_chars(p, p + 24, n).ptr);
    return *this;
  }

 private:
  files::FileText& out_;
};

/// File `name` of the set, its text written by `write(Text&)`, its room reserved for about
/// `expected` bytes.
template <class Write>
void add_text(files::FileSet& set, const std::string& name, std::size_t expected, Write write) {
  files::StagedFile& file = set.stage(name, expected);
  files::FileText text(file);
  Text out(text);
  write(out);
  text.finish();
}

/// X and Y of every loop point of every section, worked out once for the two files that hold
/// them.
using LoopXY = std::vector<std::vector<std::array<double, 2>>>;
LoopXY loop_xy(const std::vector<ShapedSection>& sections) {
  LoopXY out(sections.size());
  for (std::size_t k = 0; k < sections.size(); ++k) {
    out[k].reserve(sections[k].section.loop.size());
    for (const SectionPoint& p : sections[k].section.loop)
      out[k].push_back(cartesian(p.r, p.theta));
  }
  return out;
}

void sections_csv(Text& out, const Blade& blade, const std::vector<ShapedSection>& sections,
                  const LoopXY& xy) {
  const bool deg = blade.design().degrees;
  // The header line alone, so that every CSV reader takes it as the names (the columns'
  // meaning and units are said in summary.txt and docs/blade.md).
  out << "span,side,index,S,Mp,M,Z,R,Theta,X,Y\n";
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const Section& sec = sections[k].section;
    char span[32];  // the span's number, written once for all its rows
    const std::string_view span_text(span,
                                     static_cast<std::size_t>(write_text(span, sec.span) - span));
    for (std::size_t i = 0; i < sec.loop.size(); ++i) {
      const SectionPoint& p = sec.loop[i];
      const auto [x, y] = xy[k][i];
      out << span_text << ',' << side_name(p.side) << ',';
      out.count(i) << ',' << p.s << ',' << p.mp << ',' << p.m << ',' << p.z << ',' << p.r << ','
                   << written_angle(p.theta, deg) << ',' << x << ',' << y << '\n';
    }
  }
}

void contour_curve(Text& out, const Blade& blade, const char* name,
                   const std::vector<std::array<double, 2>>& points) {
  out << "# " << name << " contour, units " << std::string_view(blade.design().length_unit)
      << "; X Y Z with X = 0, Y = R, Z the axis\n";
  for (const auto& p : points) out << "0 " << p[1] << ' ' << p[0] << '\n';
}

void profile_curve(Text& out, const Blade& blade, const std::vector<ShapedSection>& sections,
                   const LoopXY& xy) {
  out << "# blade profiles from hub to shroud, units "
      << std::string_view(blade.design().length_unit)
      << "; X Y Z with Z the axis; each loop closed (its first point repeated)\n";
  for (std::size_t k = 0; k < sections.size(); ++k) {
    if (k > 0) out << '\n';
    out << "# Profile ";
    const Section& sec = sections[k].section;
    out.count(k + 1) << " at " << percent(sec.span) << "%\n";
    const auto& loop = sec.loop;
    for (std::size_t i = 0; i <= loop.size(); ++i) {
      const SectionPoint& p = loop[i % loop.size()];
      const auto [x, y] = xy[k][i % loop.size()];
      out << x << ' ' << y << ' ' << p.z << '\n';
    }
  }
}

}  // namespace

std::string summary_text(const Blade& blade, const BladeMetrics* metrics) {
  const BladeDesign& d = blade.design();
  const bool deg = d.degrees;
  const char* unit = deg ? "deg" : "rad";
  std::ostringstream out;
  out << "blade " << d.path << ": " << d.blade_count << " blades, " << d.spans.size()
      << (d.spans.size() == 1 ? " span" : " spans") << ", lengths in " << d.length_unit
      << ", angles in " << unit << '\n';
  out << given_summary(blade);
  if (const auto gap = measured_tip_gap(blade)) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "  tip gap: %.6g at the leading edge, %.6g at the trailing edge (from the "
                  "shroud; the last span, %.6g, is the tip section)\n",
                  (*gap)[0], (*gap)[1], d.spans.back().span);
    out << line;
  }
  // The laws given by numbers, as resolved at each span.
  bool any_law = false, any_family = false;
  for (const SpanInput& in : d.spans)
    any_law = any_law || (in.angle_law && !in.angle_law->in_theta());
  for (const auto& f : blade.families()) any_family = any_family || f.has_value();
  if (any_law || any_family) {
    out << "  laws by span:\n  span  ";
    if (any_law) out << "  beta_in     beta_out    front       aft       ";
    if (any_family) out << "  t_max       s_max       le_radius   te_thick    te_wedge";
    out << '\n';
    for (std::size_t k = 0; k < d.spans.size(); ++k) {
      const SpanInput& in = d.spans[k];
      char line[256];
      std::snprintf(line, sizeof line, "  %-6.3g", in.span);
      out << line;
      if (const auto& law = in.angle_law; law && !law->in_theta()) {
        const double f = in.span;
        if (law->shape == AngleShape::Bezier)
          std::snprintf(line, sizeof line, "  %-10.6g  %-10.6g  %-10.6g  %-10.6g",
                        written_angle(law->beta_in.at(f), deg),
                        written_angle(law->beta_out.at(f), deg), law->front.at(f), law->aft.at(f));
        else  // an arc or B-spline law: its end angles, no Bezier shape numbers
          std::snprintf(line, sizeof line, "  %-10.6g  %-10.6g  %-10s  %-10s",
                        written_angle(law->beta_in.at(f), deg),
                        written_angle(law->beta_out.at(f), deg),
                        law->shape == AngleShape::BSpline ? "(bspline)" : "(arc)",
                        law->shape == AngleShape::BSpline ? "(bspline)" : "(arc)");
        out << line;
      } else if (any_law) {
        out << "  (a table)                                     ";
      }
      if (const auto& fam = blade.families()[k]) {
        std::snprintf(line, sizeof line, "  %-10.6g  %-10.6g  %-10.6g  %-10.6g  %-.6g", fam->t_max,
                      fam->s_max, fam->le_radius, fam->te_thickness,
                      written_angle(fam->te_wedge, deg));
        out << line;
      }
      out << '\n';
    }
  }
  out << "  (MaxMp: total m' of the span's meanline; wrap: Theta at the trailing edge less Theta "
         "at the leading edge; chord: straight distance between the camber line's ends; pitch: "
         "2 pi R / blades at the mean of the two ends' radii; solidity: chord / pitch)\n";
  out << "  (sections.csv: S is m'/MaxMp of the camber point (the angle table's S), Mp the "
         "point's own m'; Theta in "
      << (deg ? "degrees" : "radians") << ", lengths in " << d.length_unit
      << "; X = R cos Theta, Y = R sin Theta, Z the axis)\n";
  if (metrics) out << metrics_summary(blade, *metrics);
  return out.str();
}

BladeWrite::BladeWrite() = default;
BladeWrite::~BladeWrite() = default;
BladeWrite::BladeWrite(BladeWrite&&) noexcept = default;
BladeWrite& BladeWrite::operator=(BladeWrite&&) noexcept = default;

BladeWrite prepare_write(const Blade& blade, int spans, bool metrics) {
  BladeWrite w;
  w.sections = blade.shaped_sections(spans);
  if (metrics) w.metrics = std::make_unique<BladeMetrics>(measure(blade, w.sections));
  return w;
}

const std::vector<std::string>& blade_file_names() {
  static const std::vector<std::string> names = {
      "sections.csv", "hub.curve",     "shroud.curve",   "profile.curve", "summary.txt",
      "metrics.csv",  "passage.csv",   "resolved.toml",  "blade.step",    "blade.iges",
      "blade.stl",    "turbogrid.inf", "blade.geomTurbo"};
  return names;
}

int resolve_spans(BladeDesign& design, int spans) {
  if (!spans || !design.channel) return spans;
  set_spans(design, spans);
  return 0;
}

std::optional<Blade> resolve_spans(const Blade& blade, int& spans) {
  if (!spans || !blade.design().channel) return std::nullopt;
  BladeDesign design = blade.design();
  spans = resolve_spans(design, spans);
  return Blade(std::move(design), blade.points_per_side());
}

namespace {

PreparedWrite prepared(Blade blade, int spans, const WriteRequest& request, const CadFiles& cad) {
  if (request.cad() && !cad)
    throw InputError(
        "the solid's files (STEP, IGES, STL) need the CAD export, which this corvane was built "
        "without (OpenCASCADE was not found); nothing was written");
  if (request.cad() && blade.given().size() < 2)
    throw InputError(blade.design().path +
                     ": a blade of one span has no solid (STEP, IGES and STL need at least two "
                     "spans); nothing was written");
  // The solid first: its failure leaves nothing measured or written.
  std::vector<NamedFile> solid = request.cad() ? cad(blade, request) : std::vector<NamedFile>{};
  BladeWrite write = prepare_write(blade, spans, request.metrics);
  std::vector<NamedFile> mesher;
  if (request.geomturbo)
    mesher.push_back({"blade.geomTurbo", geomturbo_file(blade, write.sections)});
  return PreparedWrite{std::move(blade), std::move(write), std::move(solid), std::move(mesher)};
}

}  // namespace

PreparedWrite prepare_request(BladeDesign design, const WriteRequest& request,
                              const CadFiles& cad) {
  const int spans = resolve_spans(design, request.spans);
  return prepared(Blade(std::move(design), request.points), spans, request, cad);
}

PreparedWrite prepare_request(const Blade& blade, const WriteRequest& request,
                              const CadFiles& cad) {
  if (request.points != blade.points_per_side())
    return prepare_request(blade.design(), request, cad);
  int spans = request.spans;
  std::optional<Blade> resolved = resolve_spans(blade, spans);
  return prepared(resolved ? std::move(*resolved) : blade, spans, request, cad);
}

std::vector<std::string> write_request(const PreparedWrite& p, const std::string& dir,
                                       const std::vector<NamedFile>& extra) {
  std::vector<NamedFile> files = p.cad;
  files.insert(files.end(), p.mesher.begin(), p.mesher.end());
  files.insert(files.end(), extra.begin(), extra.end());
  return write_blade(p.blade, dir, p.write, files);
}

void write_blade(const Blade& blade, const std::string& dir, int spans,
                 const std::vector<NamedFile>& extra, bool metrics) {
  if (dir.empty()) throw InputError("-o: the output folder name is empty");
  const std::optional<Blade> resolved = resolve_spans(blade, spans);
  const Blade& b = resolved ? *resolved : blade;
  write_blade(b, dir, prepare_write(b, spans, metrics), extra);
}

std::vector<std::string> write_blade(const Blade& blade, const std::string& dir,
                                     const BladeWrite& write, const std::vector<NamedFile>& extra) {
  if (dir.empty()) throw InputError("-o: the output folder name is empty");
  const std::vector<ShapedSection>& sections = write.sections;
  // Nothing is replaced before every file is written: each goes to its temporary first.
  try {
    files::FileSet files(dir);
    files.owns(blade_file_names());
    // The room reserved on the low side (rows of sections.csv take about 105 characters, of
    // the curve files about 25 and 33): the tail takes its own, and nothing is given back.
    std::size_t points = 0;
    for (const auto& shaped : sections) points += shaped.section.loop.size() + 1;
    const LoopXY xy = loop_xy(sections);
    add_text(files, "sections.csv", 96 * points,
             [&](Text& out) { sections_csv(out, blade, sections, xy); });
    // A blade of one given span has no hub and shroud of its own unless the design gives
    // them (a channel's, or [blade]'s): its one meanline would be both.
    const BladeDesign& d = blade.design();
    if (blade.given().size() > 1 || (d.hub && d.shroud)) {
      add_text(files, "hub.curve", 20 * blade.hub().size(),
               [&](Text& out) { contour_curve(out, blade, "hub", blade.hub()); });
      add_text(files, "shroud.curve", 20 * blade.shroud().size(),
               [&](Text& out) { contour_curve(out, blade, "shroud", blade.shroud()); });
    }
    add_text(files, "profile.curve", 30 * points,
             [&](Text& out) { profile_curve(out, blade, sections, xy); });
    // TurboGrid's input file beside its curve files, so that it loads them as they are.
    if (blade.given().size() > 1 || (d.hub && d.shroud))
      if (std::string inf = turbogrid_inf(blade); !inf.empty()) files.add("turbogrid.inf", inf);
    files.add("summary.txt", summary_text(blade, write.metrics.get()));
    if (write.metrics) {
      files.add("metrics.csv", metrics_csv(blade, *write.metrics));
      files.add("passage.csv", passage_csv(blade, *write.metrics));
    }
    // A channel design also gets its resolved form: every span as a table design reads it.
    if (blade.design().channel) files.add("resolved.toml", design_resolved(blade.design()));
    std::vector<std::string> names = files.staged();  // the blade's own, before the extra ones
    for (const NamedFile& f : extra) files.add(f.name, f.content);
    files.commit();
    return names;
  } catch (const files::WriteError& e) {
    throw InputError(e.what());
  }
}

}  // namespace corvane::design
