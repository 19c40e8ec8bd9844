// The design's source form: TOML text that reads back to the same design.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <sstream>

#include "corvane/design.hpp"
#include "toml.hpp"

namespace corvane::design {
namespace {

/// The shortest text that reads back to v.
std::string num(double v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

/// A Single as text that reads back (through binary64, as the parser reads) to the same
/// Single: the shortest form when it does, nine digits otherwise.
std::string single(Single v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  std::string s(b, r.ptr);
  if (static_cast<Single>(std::strtod(s.c_str(), nullptr)) == v) return s;
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
  return b;
}

/// A table's angle, stored in radians, as the degrees that read back to it (the reader's
/// Single(value * pi / 180)): the fewest significant digits that do, so that an angle written
/// as 12 comes back as 12, not as its binary32 radians' 12.000000333930423.
std::string degrees(Single v) {
  const double deg = static_cast<double>(v) * 180 / std::numbers::pi;
  char b[40];
  for (int digits = 1; digits <= 17; ++digits) {
    const auto r = std::to_chars(b, b + sizeof b, deg, std::chars_format::general, digits);
    *r.ptr = '\0';
    const double rounded = std::strtod(b, nullptr);  // written in its shortest form below
    if (static_cast<Single>(rounded * (std::numbers::pi / 180.0)) == v) return num(rounded);
  }
  return num(deg);
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned char>(c));
      out += b;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

class Writer {
 public:
  explicit Writer(const BladeDesign& d) : d_(d) {}

  /// A table: its CSV file's name, or its columns inline.
  std::string table(const Table& t) const {
    if (!t.file.empty() && !inline_all_) return quoted(t.file);
    std::string out = "{ ";
    bool first = true;
    for (const Column& c : t.columns) {
      if (!c.present) continue;
      out += (first ? "" : ", ") + c.name + " = [";
      first = false;
      const bool angle = d_.degrees && (c.name == "Beta" || c.name == "Theta");
      for (std::size_t i = 0; i < c.values.size(); ++i) {
        out += i ? ", " : "";
        out += angle ? degrees(c.values[i]) : single(c.values[i]);
      }
      out += "]";
    }
    return out + " }";
  }

  /// A number of a law as written, or resolved at the span fraction `at_` when set.
  std::string value(const SpanValue& v) const {
    if (at_) return num(v.written_at(*at_));
    if (v.span.empty()) return num(v.value.front());
    std::string out = "{ span = [";
    for (std::size_t i = 0; i < v.span.size(); ++i) out += (i ? ", " : "") + num(v.span[i]);
    out += "], value = [";
    for (std::size_t i = 0; i < v.value.size(); ++i) out += (i ? ", " : "") + num(v.value[i]);
    return out + "] }";
  }

  std::vector<std::pair<std::string, std::string>> law(const AngleLaw& a) const {
    if (a.in_theta()) {
      const auto list = [&](const std::vector<SpanValue>& v) {
        std::string out = "[";
        for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + value(v[i]);
        return out + "]";
      };
      std::vector<std::pair<std::string, std::string>> out = {{"theta", list(a.theta)}};
      if (!a.theta_s.empty()) out.emplace_back("theta_s", list(a.theta_s));
      return out;
    }
    if (a.shape == AngleShape::BSpline) {
      std::string list = "[";
      for (std::size_t i = 0; i < a.beta.size(); ++i) list += (i ? ", " : "") + value(a.beta[i]);
      return {{"law", "\"bspline\""}, {"beta", list + "]"}};
    }
    if (a.shape == AngleShape::CircularArc)
      return {{"law", "\"circular_arc\""},
              {"beta_in", value(a.beta_in)},
              {"beta_out", value(a.beta_out)}};
    if (a.shape == AngleShape::MultipleArc)
      return {{"law", "\"multiple_arc\""},
              {"beta_in", value(a.beta_in)},
              {"beta_out", value(a.beta_out)},
              {"transition", value(a.transition)},
              {"beta_transition", value(a.beta_transition)}};
    return {{"beta_in", value(a.beta_in)},
            {"beta_out", value(a.beta_out)},
            {"front", value(a.front)},
            {"aft", value(a.aft)}};
  }

  std::vector<std::pair<std::string, std::string>> family(const ThicknessFamily& f) const {
    if (f.shape == ThicknessShape::BSpline) {
      std::string list = "[";
      for (std::size_t i = 0; i < f.shape_values.size(); ++i)
        list += (i ? ", " : "") + value(f.shape_values[i]);
      return {
          {"law", "\"bspline\""}, {"shape", list + "]"}, {"te_thickness", value(f.te_thickness)}};
    }
    if (f.shape == ThicknessShape::Dca)
      return {{"law", "\"dca\""},
              {f.t_max_of_chord ? "t_max_chord" : "t_max", value(f.t_max)},
              {"le_radius", value(f.le_radius)},
              {"te_thickness", value(f.te_thickness)}};
    if (f.shape != ThicknessShape::Family)
      return {{"law", f.shape == ThicknessShape::Naca65 ? "\"naca65\"" : "\"naca4\""},
              {f.t_max_of_chord ? "t_max_chord" : "t_max", value(f.t_max)},
              {"te_thickness", value(f.te_thickness)}};
    std::vector<std::pair<std::string, std::string>> out = {
        {f.t_max_of_chord ? "t_max_chord" : "t_max", value(f.t_max)},
        {"s_max", value(f.s_max)},
        {"le_radius", value(f.le_radius)},
        {"te_thickness", value(f.te_thickness)}};
    if (f.te_wedge) out.emplace_back("te_wedge", value(*f.te_wedge));
    return out;
  }

  static std::string inline_of(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string out = "{ ";
    for (std::size_t i = 0; i < keys.size(); ++i)
      out += (i ? ", " : "") + keys[i].first + " = " + keys[i].second;
    return out + " }";
  }

  static void lines_of(std::ostream& out,
                       const std::vector<std::pair<std::string, std::string>>& keys) {
    for (const auto& [k, v] : keys) out << k << " = " << v << '\n';
  }

  std::string write() {
    std::ostringstream out;
    const bool family_design =
        d_.family || (!d_.spans.empty() && d_.spans.front().family && !d_.channel);
    blade_head(out);
    // A channel design's contours are the channel's unless [blade] gave its own.
    if (d_.hub && !(d_.channel && d_.hub->path == d_.channel->hub.path))
      out << "hub = " << table(*d_.hub) << '\n';
    if (d_.shroud && !(d_.channel && d_.shroud->path == d_.channel->shroud.path))
      out << "shroud = " << table(*d_.shroud) << '\n';
    std::vector<double> spans = d_.output_spans;
    if (d_.channel && !d_.tip_fractions.empty())
      spans = d_.tip_fractions;  // from the hub to the tip, as given
    else if (d_.channel)
      for (const SpanInput& s : d_.spans) spans.push_back(s.span);
    if (!spans.empty()) {
      out << "spans = [";
      for (std::size_t i = 0; i < spans.size(); ++i) out << (i ? ", " : "") << num(spans[i]);
      out << "]\n";
    }
    // The resolved form is a table design, whose last span is the tip itself: no gap there.
    if (has_tip_gap(d_)) {
      const TipGap& gap = *d_.tip_gap;
      if (gap.le == gap.te)
        out << "tip_gap = " << num(gap.le) << '\n';
      else
        out << "tip_gap = { le = " << num(gap.le) << ", te = " << num(gap.te) << " }\n";
    }
    stacking_of(out);
    if (d_.lean) out << "lean = " << table(*d_.lean) << '\n';
    if (d_.sweep) out << "sweep = " << table(*d_.sweep) << '\n';
    edges_of(out, family_design);
    if (d_.channel) {
      const Channel& c = *d_.channel;
      const auto end = [](const char* side, const EdgeEnd& e) {
        return std::string(side) + (e.by_z ? "_z" : "") + " = " + num(e.value);
      };
      const auto line = [&](const std::optional<Table>& curve, const EdgeEnd& hub,
                            const EdgeEnd& shroud) {
        return curve ? table(*curve) : "{ " + end("hub", hub) + ", " + end("shroud", shroud) + " }";
      };
      out << "\n[channel]\nhub = " << table(c.hub) << "\nshroud = " << table(c.shroud)
          << "\nleading_edge = " << line(c.leading_curve, c.leading_hub, c.leading_shroud)
          << "\ntrailing_edge = " << line(c.trailing_curve, c.trailing_hub, c.trailing_shroud)
          << "\nsamples = " << c.samples << '\n';
      if (!c.stream_surfaces_file.empty() && !inline_all_) {
        out << "stream_surfaces = " << quoted(c.stream_surfaces_file) << '\n';
      } else if (!c.stream_surfaces.empty()) {
        out << "stream_surfaces = [";
        for (std::size_t k = 0; k < c.stream_surfaces.size(); ++k) {
          Table curve = c.stream_surfaces[k].second;
          curve.file.clear();
          const std::string t = table(curve);  // "{ Z = [...], R = [...] }"
          out << (k ? ", " : "") << "{ span = " << num(c.stream_surfaces[k].first) << ", "
              << t.substr(2);
        }
        out << "]\n";
      }
      if (d_.angle_law) {
        out << "\n[angles]\n";
        lines_of(out, law(*d_.angle_law));
      }
      out << "\n[thickness]\n";
      if (d_.family) {
        lines_of(out, family(*d_.family));
      } else if (d_.thickness_table) {
        const std::string t = table(*d_.thickness_table);
        // { S = [...], T = [...] } as the table's own keys.
        std::string keys = t.substr(2, t.size() - 4);
        for (std::size_t at = keys.find("], "); at != std::string::npos; at = keys.find("], "))
          keys.replace(at, 3, "]\n");
        out << keys << '\n';
      }
      return out.str();
    }
    spans_of(out);
    return out.str();
  }

  /// The resolved form: the design as a table design with every span written.
  std::string resolved() {
    // Written beside the blade's files, not the design: every table inline, so that it reads
    // back where it is.
    inline_all_ = true;
    std::ostringstream out;
    const bool family_design = d_.family || (!d_.spans.empty() && d_.spans.front().family);
    blade_head(out);
    if (d_.hub) out << "hub = " << table(*d_.hub) << '\n';
    if (d_.shroud) out << "shroud = " << table(*d_.shroud) << '\n';
    stacking_of(out);
    if (d_.lean) out << "lean = " << table(*d_.lean) << '\n';
    if (d_.sweep) out << "sweep = " << table(*d_.sweep) << '\n';
    edges_of(out, family_design);
    spans_of(out);
    return out.str();
  }

 private:
  void stacking_of(std::ostream& out) const {
    out << "\n[stacking]\n";
    if (d_.stack_centroid)
      out << "point = \"centroid\"\n";
    else
      out << "s = " << num(d_.stack_s) << '\n';
  }

  void blade_head(std::ostream& out) const {
    out << "[blade]\ncount = " << d_.blade_count << "\nlength_unit = " << quoted(d_.length_unit)
        << "\nangle_unit = " << (d_.degrees ? "\"deg\"" : "\"rad\"")
        << "\nrotation = " << (d_.rotation > 0 ? "\"+theta\"" : "\"-theta\"") << '\n';
    if (d_.ipoints) out << "ipoints = " << *d_.ipoints << '\n';
  }

  void edges_of(std::ostream& out, bool family_design) const {
    out << "\n[edges]\n";
    if (!family_design) {
      if (d_.leading_edge.shape == EdgeShape::Elliptic) {
        out << "leading = \"elliptic\"\nleading_ratio = " << num(d_.leading_edge.ratio) << '\n';
      } else {
        out << "leading = \"round\"\n";
      }
    }
    out << "trailing = " << (d_.trailing_edge.shape == EdgeShape::Cut ? "\"cut\"" : "\"round\"")
        << '\n';
  }

  void spans_of(std::ostream& out) {
    for (const SpanInput& s : d_.spans) {
      at_ = d_.channel ? std::optional<double>(s.span) : std::nullopt;
      const Table& thickness = d_.thickness_table ? *d_.thickness_table : s.thickness;
      out << "\n[[span]]\nspan = " << num(s.span) << "\nmeanline = " << table(s.meanline)
          << "\nangles = " << (s.angle_law ? inline_of(law(*s.angle_law)) : table(s.angles))
          << "\nthickness = " << (s.family ? inline_of(family(*s.family)) : table(thickness))
          << '\n';
    }
    at_.reset();
  }

  const BladeDesign& d_;
  std::optional<double> at_;  ///< the span the laws are resolved at, in the resolved form
  bool inline_all_ = false;   ///< CSV tables written inline too (the resolved form)
};

}  // namespace

std::string design_source(const BladeDesign& design) { return Writer(design).write(); }

std::string design_resolved(const BladeDesign& design) { return Writer(design).resolved(); }

namespace {

/// A TOML node as JSON with every table's keys in the order the text gives them (a front
/// shows them so), each leaf as toml++'s JSON writes it.
void ordered_json(std::ostream& out, const toml::node& node) {
  if (const toml::table* t = node.as_table()) {
    const auto entries = detail::in_source_order(*t);
    out << '{';
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out << (i ? "," : "")
          << toml::json_formatter{toml::value<std::string>(std::string(entries[i].first))} << ':';
      ordered_json(out, *entries[i].second);
    }
    out << '}';
  } else if (const toml::array* a = node.as_array()) {
    out << '[';
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i) out << ',';
      ordered_json(out, *a->get(i));
    }
    out << ']';
  } else {
    out << toml::json_formatter{node};
  }
}

}  // namespace

std::string design_source_json(const BladeDesign& design) {
  const std::string text = design_source(design);
  const toml::table table = toml::parse(text, design.path);
  std::ostringstream out;
  ordered_json(out, table);
  return out.str();
}

}  // namespace corvane::design

namespace corvane::design {
namespace {

/// Two values of the design's data alike: numbers by value, whatever their TOML type.
bool same(const Value& a, const Value& b) {
  const auto numeric = [](const Value& v) {
    return v.type == Value::Type::Integer || v.type == Value::Type::Number;
  };
  if (numeric(a) && numeric(b)) {
    const double x = a.type == Value::Type::Integer ? double(a.integer) : a.number;
    const double y = b.type == Value::Type::Integer ? double(b.integer) : b.number;
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  if (a.type != b.type) return false;
  switch (a.type) {
    case Value::Type::Null:
      return true;
    case Value::Type::Bool:
      return a.boolean == b.boolean;
    case Value::Type::Text:
      return a.text == b.text;
    case Value::Type::Array:
    case Value::Type::Object:
      if (a.items.size() != b.items.size() || a.keys != b.keys) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!same(a.items[i], b.items[i])) return false;
      return true;
    default:
      return false;
  }
}

/// A value as inline TOML, numbers as the source form writes them.
std::string inline_toml(const Value& v) {
  switch (v.type) {
    case Value::Type::Bool:
      return v.boolean ? "true" : "false";
    case Value::Type::Integer:
      return std::to_string(v.integer);
    case Value::Type::Number:
      return num(v.number);
    case Value::Type::Text:
      return quoted(v.text);
    case Value::Type::Array: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.items.size(); ++i)
        out += (i ? ", " : "") + inline_toml(v.items[i]);
      return out + "]";
    }
    case Value::Type::Object: {
      std::string out = "{ ";
      for (std::size_t i = 0; i < v.items.size(); ++i)
        out += (i ? ", " : "") + v.keys[i] + " = " + inline_toml(v.items[i]);
      return out + " }";
    }
    default:
      return "";
  }
}

/// One step into the data: a key, or an index of an array.
struct Step {
  std::string key;
  std::size_t index = 0;
};
using Path = std::vector<Step>;

/// What changed from `a` to `b` under `path`: the paths whose value is to be written as b's
/// there; false where a key went (the text cannot keep what no longer is).
bool changes(const Value& a, const Value& b, Path& path, std::vector<Path>& out) {
  if (same(a, b)) return true;
  if (a.type == Value::Type::Object && b.type == Value::Type::Object) {
    for (const std::string& k : a.keys)
      if (!b.find(k)) return false;
    for (std::size_t i = 0; i < b.keys.size(); ++i) {
      path.push_back({b.keys[i]});
      const Value* before = a.find(b.keys[i]);
      const bool ok =
          before ? changes(*before, b.items[i], path, out) : (out.push_back(path), true);
      path.pop_back();
      if (!ok) return false;
    }
    return true;
  }
  if (a.type == Value::Type::Array && b.type == Value::Type::Array &&
      a.items.size() == b.items.size()) {
    for (std::size_t i = 0; i < b.items.size(); ++i) {
      path.push_back({"", i});
      const bool ok = changes(a.items[i], b.items[i], path, out);
      path.pop_back();
      if (!ok) return false;
    }
    return true;
  }
  out.push_back(path);
  return true;
}

const Value& at(const Value& v, const Path& path, std::size_t n) {
  const Value* p = &v;
  for (std::size_t i = 0; i < n; ++i)
    p = path[i].key.empty() ? &p->items.at(path[i].index) : p->find(path[i].key);
  return *p;
}

/// Byte offsets of the text's line starts, for toml++'s 1-based line and column.
class Offsets {
 public:
  explicit Offsets(const std::string& text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts_.push_back(i + 1);
  }
  std::size_t of(toml::source_position p) const { return starts_.at(p.line - 1) + p.column - 1; }
  std::size_t line_end(const std::string& text, toml::source_position p) const {
    const std::size_t n = text.find('\n', of(p));
    return n == std::string::npos ? text.size() : n;
  }

 private:
  std::vector<std::size_t> starts_;
};

/// Where a standard table's entries end: the latest end of its values, or its header.
toml::source_position table_end(const toml::table& t) {
  toml::source_position last = t.source().end;
  for (auto&& [key, value] : t) {
    const toml::source_position e = value.source().end;
    if (e.line > last.line || (e.line == last.line && e.column > last.column)) last = e;
  }
  return last;
}

struct Splice {
  std::size_t begin, end;
  std::string text;
};

}  // namespace

std::string edited_source(const std::string& before, const BladeDesign& design,
                          const std::string& base_dir) {
  const Value wanted = design_value(design);
  toml::table text_table;
  Value was;
  try {
    text_table = toml::parse(before, design.path);
    was = design_value(parse_design(before, design.path, base_dir));
  } catch (const std::exception&) {
    return design_source(design);  // the file no longer reads: it is written whole
  }
  std::vector<Path> paths;
  Path path;
  if (!changes(was, wanted, path, paths)) return design_source(design);
  if (paths.empty()) return before;
  const Offsets offsets(before);
  std::vector<Splice> splices;
  std::vector<std::string> appended;  // whole tables the text lacks
  for (const Path& p : paths) {
    // Follow the path through the text as far as it goes.
    const toml::node* node = &text_table;
    std::size_t depth = 0;
    for (; depth < p.size(); ++depth) {
      const toml::node* next = nullptr;
      if (const toml::table* t = node->as_table(); t && !p[depth].key.empty())
        next = t->get(p[depth].key);
      else if (const toml::array* a = node->as_array(); a && p[depth].key.empty())
        next = a->get(p[depth].index);
      if (!next) break;
      node = next;
    }
    const toml::table* table = node->as_table();
    if (depth == p.size() || !table || p[depth].key.empty()) {
      // The value is there (or its place holds another kind): its text is replaced.
      if (table && !table->is_inline()) return design_source(design);
      const toml::source_region r = node->source();
      splices.push_back(
          {offsets.of(r.begin), offsets.of(r.end), inline_toml(at(wanted, p, depth))});
    } else if (table->is_inline()) {
      // A key new to an inline table: the table is written again.
      const toml::source_region r = table->source();
      splices.push_back(
          {offsets.of(r.begin), offsets.of(r.end), inline_toml(at(wanted, p, depth))});
    } else if (table == &text_table) {
      // A table the text lacks altogether: written at its end.
      const Value& v = at(wanted, p, depth + 1);
      if (v.type != Value::Type::Object) return design_source(design);
      std::string t = "\n[" + p[depth].key + "]\n";
      for (std::size_t i = 0; i < v.items.size(); ++i)
        t += v.keys[i] + " = " + inline_toml(v.items[i]) + "\n";
      appended.push_back(t);
    } else {
      // A key new to a standard table: a line of its own after the table's last.
      const std::size_t end = offsets.line_end(before, table_end(*table));
      splices.push_back(
          {end, end, "\n" + p[depth].key + " = " + inline_toml(at(wanted, p, depth + 1))});
    }
  }
  // Later places first, so that earlier offsets hold; overlapping edits are not made.
  std::sort(splices.begin(), splices.end(),
            [](const Splice& a, const Splice& b) { return a.begin > b.begin; });
  std::string out = before;
  std::size_t limit = out.size() + 1;
  for (const Splice& s : splices) {
    if (s.end > limit || (s.end == limit && s.begin != s.end)) return design_source(design);
    out.replace(s.begin, s.end - s.begin, s.text);
    limit = s.begin;
  }
  if (!appended.empty() && !out.empty() && out.back() != '\n') out += '\n';
  for (const std::string& t : appended) out += t;
  // The text must read back to the design; where it does not, the source form is written.
  try {
    if (same(design_value(parse_design(out, design.path, base_dir)), wanted)) return out;
  } catch (const std::exception&) {
  }
  return design_source(design);
}

}  // namespace corvane::design
