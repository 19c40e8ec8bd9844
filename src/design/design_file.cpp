// Design files: one TOML file that names the blade count, the units, the edges, the stacking
// and the spans, each with its meanline, blade-angle and thickness tables (CSV files named
// relative to the design file, or inline arrays).

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

#include "channel_geometry.hpp"
#include "corvane/design.hpp"
#include "corvane/design/schema.hpp"
#include "law_tables.hpp"
#include "messages.hpp"
#include "span.hpp"
#include "toml.hpp"

namespace corvane::design {
namespace {

using detail::number;

/// A number of the file as binary64: an integer beyond 2^53 rounds as a cell does.
double as_double(const toml::node& n) {
  if (const auto* i = n.as_integer()) return static_cast<double>(i->get());
  return n.value<double>().value_or(std::nan(""));
}

/// A key of the file as messages show it: control bytes escaped, at most 64 characters.
std::string shown(std::string_view key) {
  std::string out;
  for (const char c : key.substr(0, 64)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", static_cast<unsigned char>(c));
      out += b;
    } else {
      out += c;
    }
  }
  if (key.size() > 64) out += "... (" + std::to_string(key.size()) + " bytes)";
  return out;
}

/// The list "a, b, c" of known names.
std::string listed(const std::vector<std::string_view>& known) {
  std::string out;
  for (std::string_view k : known) out += (out.empty() ? "" : ", ") + std::string(k);
  return out;
}

/// The names a group of the schema holds: its keys, and its columns where it may be a table.
std::vector<std::string_view> known_of(std::string_view group) {
  std::vector<std::string_view> out = keys_under(group);
  if (const Key* k = find_key(group); k && !group.empty())
    out.insert(out.end(), k->words.begin(), k->words.end());
  return out;
}

/// Reads the design's keys with the file name and the key in every message.
class Reader {
 public:
  Reader(std::string name, std::string base_dir, const std::vector<std::string>* readable)
      : name_(std::move(name)), base_(std::move(base_dir)), readable_(readable) {}

  [[noreturn]] void fail(const std::string& key, const std::string& rule) const {
    throw InputError(name_ + ": " + key + ": " + rule, ErrorPlace{name_, key, 0, rule});
  }

  /// `v` as the whole number of type N that it is, or the failure of `rule` (how the count is
  /// worded) when it is a fraction or beyond N; the range is the rules' (check).
  template <class N>
  N whole(double v, const std::string& key, const std::string& rule) const {
    if (!(std::floor(v) == v && v >= std::numeric_limits<N>::min() &&
          v <= std::numeric_limits<N>::max()))
      fail(key, number(v) + " is not " + rule);
    return static_cast<N>(v);
  }

  // Null means an optional table that is absent. A wrong type throws in either case, and with
  // `required` set the result is never null, so parse_design dereferences it at once.
  const toml::table* table(const toml::table& parent, const char* key, const std::string& where,
                           bool required) const {
    const toml::node* n = parent.get(key);
    if (!n) {
      if (required) fail(where + key, "missing; the design needs it");
      return nullptr;
    }
    if (!n->is_table()) fail(where + key, "must be a table");
    return n->as_table();
  }

  std::optional<double> number_of(const toml::table& t, const char* key,
                                  const std::string& where) const {
    const toml::node* n = t.get(key);
    if (!n) return std::nullopt;
    if (!n->is_number()) fail(where + key, "must be a number");
    const double v = as_double(*n);
    if (!std::isfinite(v)) fail(where + key, number(v) + " is not a finite number");
    return v;
  }

  std::optional<std::string> text_of(const toml::table& t, const char* key,
                                     const std::string& where) const {
    const toml::node* n = t.get(key);
    // An absent key is no error at this level; the caller picks a default with value_or or tests
    // the optional. A key of the wrong type throws and never falls back to the default.
    if (!n) return std::nullopt;
    if (!n->is_string()) fail(where + key, "must be a string");
    return n->value<std::string>().value();
  }

  /// A table given as a CSV file name or inline as { COLUMN = [numbers], ... }.
  Table data(const toml::node& n, const std::string& key, const std::vector<WantedColumn>& wanted,
             bool degrees) const {
    if (n.is_string()) {
      const std::string name = n.value<std::string>().value();
      if (readable_ && std::find(readable_->begin(), readable_->end(), name) == readable_->end())
        fail(key, "names the file \"" + shown(name) + "\"" +
                      ", which is not one of the files this design may read; give the table "
                      "inline");
      std::filesystem::path file(name);
      if (file.is_relative() && !base_.empty()) file = std::filesystem::path(base_) / file;
      try {
        Table t = read_table(file.string(), wanted, degrees);
        t.file = n.value<std::string>().value();
        t.key = key;
        return t;
      } catch (const InputError& e) {
        // A file that cannot be read at all is named with the key that refers to it.
        if (std::string_view(e.what()).starts_with("cannot read "))
          throw InputError(name_ + ": " + key + ": " + e.what(),
                           ErrorPlace{name_, key, 0, e.what()}, e.kind());
        throw;
      }
    }
    if (!n.is_table())
      fail(key, "must be a CSV file name or an inline table { COLUMN = [numbers], ... }");
    const toml::table& t = *n.as_table();
    Table out;
    out.path = name_ + ": " + key;
    out.key = key;
    out.inline_table = true;
    std::optional<std::size_t> rows;
    for (const WantedColumn& want : wanted) {
      Column c{std::string(want.name), false, {}};
      if (const toml::node* col = t.get(want.name)) {
        if (!col->is_array()) fail(key + "." + c.name, "must be an array of numbers");
        const toml::array& a = *col->as_array();
        if (rows && *rows != a.size())
          fail(key, "the columns differ in length (" + std::to_string(*rows) + " and " +
                        std::to_string(a.size()) + " rows)");
        rows = a.size();
        c.present = true;
        for (std::size_t i = 0; i < a.size(); ++i) {
          const std::string where = out.path + " row " + std::to_string(i + 1);
          if (!a[i].is_number())
            throw InputError(where + ": column " + c.name + " is not a number",
                             ErrorPlace{name_, key + "." + c.name + "[" + std::to_string(i) + "]",
                                        long(i + 1), "is not a number"});
          std::ostringstream text;
          text.precision(17);
          text << as_double(a[i]);
          c.values.push_back(parse_cell(text.str(), c.name, degrees && want.angle, where));
        }
      }
      out.columns.push_back(std::move(c));
    }
    for (const auto& [k, v] : t) {
      bool known = false;
      for (const WantedColumn& want : wanted) known = known || k.str() == want.name;
      if (!known) fail(key + "." + shown(k.str()), "is not a column of this table");
    }
    for (std::size_t i = 0; i < rows.value_or(0); ++i) out.lines.push_back(unsigned(i + 1));
    return out;
  }

  const std::string& name() const { return name_; }

  /// Refuses every key of `t` that `known` does not name, with the nearest known name.
  void only(const toml::table& t, const std::string& where, const std::string& what,
            const std::vector<std::string_view>& known) const {
    for (const auto& [k, v] : t) {
      const std::string_view key = k.str();
      if (std::find(known.begin(), known.end(), key) == known.end())
        fail(where + shown(key),
             "is not a key of " + what + " (" + listed(known) + ")" + nearest_name(key, known));
    }
  }

  /// A number of a law: one number, or { span = [fractions], value = [numbers] } read with
  /// the monotone cubic over the span. Angles are converted to radians when `angle`.
  std::optional<SpanValue> span_value(const toml::table& t, const char* key,
                                      const std::string& where, bool angle, bool degrees) const {
    const toml::node* n = t.get(key);
    if (!n) return std::nullopt;
    SpanValue v;
    v.degrees = angle && degrees;
    if (n->is_number()) {
      v.value.push_back(*number_of(t, key, where));
      return v;
    }
    const std::string k = where + key;
    if (!n->is_table())
      fail(k, "must be a number or a table over the span { span = [0, 0.5, 1], value = [..] }");
    const toml::table& table = *n->as_table();
    only(table, k + ".", "a value over the span", {"span", "value"});
    const auto array = [&](const char* name) {
      const toml::node* a = table.get(name);
      if (!a || !a->is_array()) fail(k + "." + name, "missing; must be an array of numbers");
      std::vector<double> out;
      for (const toml::node& e : *a->as_array()) {
        if (!e.is_number()) fail(k + "." + name, "must be an array of numbers");
        const double x = as_double(e);
        if (!std::isfinite(x)) fail(k + "." + name, number(x) + " is not a finite number");
        out.push_back(x);
      }
      return out;
    };
    v.span = array("span");
    v.value = array("value");
    if (v.span.empty() || v.span.size() != v.value.size())
      fail(k, "span and value need the same number of entries, at least one");
    for (std::size_t i = 0; i < v.span.size(); ++i) {
      if (!(v.span[i] >= 0 && v.span[i] <= 1) || (i > 0 && !(v.span[i] > v.span[i - 1])))
        fail(k + ".span", number(v.span[i]) + ": span fractions run from 0 to 1 and rise strictly");
    }
    return v;
  }

 private:
  std::string name_, base_;
  const std::vector<std::string>* readable_ = nullptr;  ///< the files a table may name, if set
};

Edge edge_of(const Reader& in, const toml::table& edges, const char* key, bool leading) {
  Edge e;
  const auto shape = in.text_of(edges, key, "edges.");
  if (!shape || *shape == "round") return e;
  if (*shape == "elliptic" && leading) {
    e.shape = EdgeShape::Elliptic;
    e.ratio = in.number_of(edges, "leading_ratio", "edges.")
                  .value_or(find_key("edges.leading_ratio")->default_number());
    if (const Key& k = *find_key("edges.leading_ratio"); !k.allows(e.ratio))
      in.fail("edges.leading_ratio", number(e.ratio) + " " + k.rule() +
                                         " (the ellipse's half-axis along the camber line "
                                         "over T/2)");
    return e;
  }
  if (*shape == "cut" && !leading) {
    e.shape = EdgeShape::Cut;
    return e;
  }
  in.fail(std::string("edges.") + key,
          "\"" + *shape + "\" is not a shape of this edge; " +
              (leading ? "the leading edge is \"round\" or \"elliptic\""
                       : "the trailing edge is \"round\" or \"cut\""));
}

/// A blade-angle law given by numbers: beta_in, beta_out and the shape numbers front, aft.
AngleLaw angle_law_of(const Reader& in, const toml::table& t, const std::string& where,
                      bool degrees) {
  AngleLaw law;
  if (t.get("beta")) {
    // A B-spline of control angles: each constant or over the span, the first and last the
    // end angles.
    in.only(t, where, "a B-spline angle law", {"law", "beta"});
    if (const auto shape = in.text_of(t, "law", where); shape && *shape != "bspline")
      in.fail(where + "law", "a law of control angles beta is \"bspline\"");
    const toml::node* n = t.get("beta");
    if (!n->is_array())
      in.fail(where + "beta", "must be an array of angles or values over the span");
    const toml::array& a = *n->as_array();
    for (std::size_t i = 0; i < a.size(); ++i) {
      toml::table one;
      one.insert("", a[i]);
      const std::string key = where + "beta[" + std::to_string(i) + "]";
      SpanValue v = *in.span_value(one, "", key, true, degrees);
      for (double b : v.value)
        if (!find_key("angles.beta_in")->allows(degrees ? b : b * 180 / std::numbers::pi))
          in.fail(key, "the blade angle must lie within 89 degrees of the meridional direction");
      law.beta.push_back(std::move(v));
    }
    if (law.beta.size() < 2 || law.beta.size() > 20)
      in.fail(where + "beta",
              std::to_string(law.beta.size()) + " control angles; a B-spline law has 2 to 20");
    law.shape = AngleShape::BSpline;
    law.beta_in = law.beta.front();
    law.beta_out = law.beta.back();
    return law;
  }
  if (t.get("theta")) {
    // The law in Theta: a control polygon, each of its numbers constant or over the span.
    in.only(t, where, "a Theta law", {"theta", "theta_s"});
    const auto polygon = [&](const char* key, bool angle) {
      std::vector<SpanValue> out;
      const toml::node* n = t.get(key);
      if (!n) return out;
      if (!n->is_array())
        in.fail(where + key, "must be an array of numbers or values over the span");
      const toml::array& a = *n->as_array();
      for (std::size_t i = 0; i < a.size(); ++i) {
        // Each entry read as a number of its own, under the key "theta[i]".
        toml::table one;
        one.insert("", a[i]);
        out.push_back(
            *in.span_value(one, "", where + key + "[" + std::to_string(i) + "]", angle, degrees));
      }
      return out;
    };
    law.theta = polygon("theta", true);
    law.theta_s = polygon("theta_s", false);
    if (law.theta.size() < 2 || law.theta.size() > 12)
      in.fail(where + "theta",
              std::to_string(law.theta.size()) + " control points; the polygon has 2 to 12");
    if (!law.theta_s.empty()) {
      if (law.theta_s.size() != law.theta.size())
        in.fail(where + "theta_s",
                "needs one S per Theta (" + std::to_string(law.theta.size()) + ")");
      if (!law.theta_s.front().span.empty() || law.theta_s.front().value.front() != 0 ||
          !law.theta_s.back().span.empty() || law.theta_s.back().value.front() != 1)
        in.fail(where + "theta_s", "runs from 0 to 1 (the leading to the trailing edge)");
      for (std::size_t i = 1; i < law.theta_s.size(); ++i)
        for (double x : law.theta_s[i].value)
          if (!(x >= 0 && x <= 1)) in.fail(where + "theta_s", number(x) + " is outside 0 to 1");
    }
    return law;
  }
  in.only(t, where, "an angle law", keys_under("angles"));
  for (const char* key : {"beta_in", "beta_out"}) {
    auto v = in.span_value(t, key, where, true, degrees);
    if (!v) in.fail(where + key, "missing; the angle law needs beta_in and beta_out");
    for (double b : v->value)
      if (!find_key("angles.beta_in")->allows(degrees ? b : b * 180 / std::numbers::pi))
        in.fail(where + key,
                "the blade angle must lie within 89 degrees of the meridional "
                "direction");
    (key[5] == 'i' ? law.beta_in : law.beta_out) = std::move(*v);
  }
  const std::string shape = in.text_of(t, "law", where).value_or("bezier");
  if (shape == "circular_arc" || shape == "multiple_arc") {
    law.shape = shape == "circular_arc" ? AngleShape::CircularArc : AngleShape::MultipleArc;
    for (const char* bezier : {"front", "aft"})
      if (t.get(bezier))
        in.fail(where + bezier, "shapes the Bezier law; the " + shape + " law has none");
    const bool two = law.shape == AngleShape::MultipleArc;
    for (const char* key : {"transition", "beta_transition"}) {
      auto v = in.span_value(t, key, where, key[0] == 'b', degrees);
      if (bool(v) != two)
        in.fail(where + key, two ? "missing; the multiple_arc law needs transition and "
                                   "beta_transition, where its arcs meet"
                                 : "is the multiple_arc law's; the circular_arc law is one arc");
      if (v) (key[0] == 't' ? law.transition : law.beta_transition) = std::move(*v);
    }
    return law;
  }
  if (shape != "bezier")
    in.fail(where + "law", "\"" + shown(shape) +
                               "\" is not an angle law; the laws are \"bezier\", "
                               "\"circular_arc\" and \"multiple_arc\"");
  for (const char* arc : {"transition", "beta_transition"})
    if (t.get(arc)) in.fail(where + arc, "is the multiple_arc law's");
  for (auto [key, v] : {std::pair{"front", &law.front}, std::pair{"aft", &law.aft}})
    *v = in.span_value(t, key, where, false, degrees)
             .value_or(SpanValue{{}, {find_key(std::string("angles.") + key)->default_number()}});
  return law;  // its numbers' rules are check()'s
}

/// A thickness family given by numbers.
ThicknessFamily family_of(const Reader& in, const toml::table& t, const std::string& where,
                          bool degrees) {
  in.only(t, where, "a thickness family", keys_under("thickness"));
  const std::string law = in.text_of(t, "law", where).value_or("family");
  ThicknessFamily f;
  if (law == "naca65")
    f.shape = ThicknessShape::Naca65;
  else if (law == "naca4")
    f.shape = ThicknessShape::Naca4;
  else if (law == "bspline")
    f.shape = ThicknessShape::BSpline;
  else if (law == "dca")
    f.shape = ThicknessShape::Dca;
  else if (law != "family")
    in.fail(where + "law", "\"" + shown(law) +
                               "\" is not a thickness law; the laws are \"family\", \"naca65\", "
                               "\"naca4\", \"bspline\" and \"dca\"");
  if (f.shape == ThicknessShape::BSpline) {
    // The shape's control values (lengths), each constant or over the span, and the
    // trailing edge; the maximum, its S and the nose follow from them.
    for (const char* own : {"t_max", "t_max_chord", "s_max", "le_radius", "te_wedge"})
      if (t.get(own))
        in.fail(where + own,
                "the bspline thickness follows from its shape values; give shape "
                "and te_thickness");
    const toml::node* n = t.get("shape");
    if (!n || !n->is_array())
      in.fail(where + "shape", "missing; the bspline thickness needs 2 to 20 shape values");
    const toml::array& a = *n->as_array();
    for (std::size_t i = 0; i < a.size(); ++i) {
      toml::table one;
      one.insert("", a[i]);
      f.shape_values.push_back(
          *in.span_value(one, "", where + "shape[" + std::to_string(i) + "]", false, degrees));
    }
    if (f.shape_values.size() < 2 || f.shape_values.size() > 20)
      in.fail(where + "shape", std::to_string(f.shape_values.size()) +
                                   " shape values; the bspline thickness has 2 to 20");
    auto te = in.span_value(t, "te_thickness", where, false, degrees);
    if (!te) in.fail(where + "te_thickness", "missing; the bspline thickness needs it");
    f.te_thickness = std::move(*te);
    return f;
  }
  if (t.get("shape")) in.fail(where + "shape", "is the bspline thickness's");
  auto t_max = in.span_value(t, "t_max", where, false, degrees);
  auto of_chord = in.span_value(t, "t_max_chord", where, false, degrees);
  if (bool(t_max) == bool(of_chord))
    in.fail(where + "t_max",
            "give exactly one of t_max (a length) and t_max_chord (a fraction "
            "of the chord)");
  f.t_max_of_chord = bool(of_chord);
  f.t_max = t_max ? std::move(*t_max) : std::move(*of_chord);
  const auto need = [&](const char* key) {
    auto v = in.span_value(t, key, where, false, degrees);
    if (!v) in.fail(where + key, "missing; the family needs t_max, s_max, le_radius, te_thickness");
    return std::move(*v);
  };
  if (f.shape == ThicknessShape::Dca) {
    // The arcs follow from the maximum, the nose and the trailing edge.
    for (const char* own : {"s_max", "te_wedge"})
      if (t.get(own))
        in.fail(where + own, std::string("the dca section's arcs set its own ") + own +
                                 "; give t_max (or t_max_chord), le_radius and te_thickness");
    f.le_radius = need("le_radius");
    f.te_thickness = need("te_thickness");
    return f;
  }
  if (f.shape != ThicknessShape::Family) {
    // A published section has its own maximum, nose and trailing-edge wedge.
    for (const char* own : {"s_max", "le_radius", "te_wedge"})
      if (t.get(own))
        in.fail(where + own, "the " + law + " section sets its own " + own +
                                 "; give t_max (or t_max_chord) and te_thickness");
    f.te_thickness = need("te_thickness");
    return f;
  }
  f.s_max = need("s_max");
  f.le_radius = need("le_radius");
  f.te_thickness = need("te_thickness");
  f.te_wedge = in.span_value(t, "te_wedge", where, true, degrees);
  return f;
}

/// The design text as the parser reads it: in ASCII alone. The parser's test of a non-ASCII
/// character for whitespace reaches a point it marks unreachable for many of them (Latin-1,
/// Greek, Cyrillic, CJK), wherever it happens to test one, so it is given none: a non-ASCII
/// character in a string becomes its \u escape (a literal string becomes the basic string of
/// the same value), in a comment a space; outside both, where TOML allows none, it is refused
/// with its line. Lines stay where they were, so the parser's messages name the same lines.
std::string ascii_text(std::string_view text, const std::string& name) {
  enum class In { Text, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Text;
  unsigned line = 1;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const auto refuse = [&](const char* what) {
    throw InputError(name + ":" + std::to_string(line) + ": " + what);
  };
  // The code point of the UTF-8 sequence at text[i], written as its escape; i moves to its
  // last byte.
  const auto escape = [&](std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0 || lead > 0xF4 || i + static_cast<std::size_t>(more) >= text.size())
      refuse("text that is not UTF-8");
    char32_t cp = lead & (0x3Fu >> more);
    for (int k = 1; k <= more; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) refuse("text that is not UTF-8");
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      refuse("text that is not UTF-8");
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, cp > 0xFFFF ? "\\U%08X" : "\\u%04X",
                  static_cast<unsigned>(cp));
    out += buffer;
    i += static_cast<std::size_t>(more);
  };
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a byte-order mark
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const bool ascii = static_cast<unsigned char>(c) < 0x80;
    const std::string_view rest = text.substr(i);
    if (c == '\n') ++line;
    switch (in) {
      case In::Text:
        if (!ascii) refuse("a non-ASCII character outside a string or comment");
        if (c == '#') {
          in = In::Comment;
        } else if (rest.starts_with("\"\"\"")) {
          in = In::MultiBasic, out += "\"\"", i += 2;
        } else if (rest.starts_with("'''")) {
          in = In::MultiLiteral, out += "\"\"\"", i += 2;
          continue;
        } else if (c == '"') {
          in = In::Basic;
        } else if (c == '\'') {
          in = In::Literal, out += '"';
          continue;
        }
        out += c;
        break;
      case In::Comment:
        if (c == '\n') in = In::Text;
        out += ascii ? c : ' ';
        break;
      case In::Basic:
      case In::MultiBasic:
        if (!ascii) {
          escape(i);
          continue;
        }
        if (c == '\\' && i + 1 < text.size()) {
          // An escape's character passes with it (a line break after a backslash is counted).
          if (static_cast<unsigned char>(text[i + 1]) >= 0x80)
            refuse("a backslash before a non-ASCII character, an escape TOML does not have");
          if (text[i + 1] == '\n') ++line;
          out += text.substr(i, 2);
          ++i;
          continue;
        }
        if (in == In::MultiBasic && rest.starts_with("\"\"\"")) {
          in = In::Text, out += "\"\"\"", i += 2;
          continue;
        }
        if (in == In::Basic && (c == '"' || c == '\n')) in = In::Text;
        out += c;
        break;
      case In::Literal:
      case In::MultiLiteral:
        if (!ascii) {
          escape(i);
          continue;
        }
        if (in == In::MultiLiteral && rest.starts_with("'''")) {
          in = In::Text, out += "\"\"\"", i += 2;
          continue;
        }
        if (in == In::Literal && (c == '\'' || c == '\n')) {
          in = In::Text, out += c == '\'' ? '"' : '\n';
          continue;
        }
        // What a literal string holds as it stands, a basic string holds escaped.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
        break;
    }
  }
  return out;
}

BladeDesign parse_root(const toml::table& root, const std::string& name,
                       const std::string& base_dir, const std::vector<std::string>* readable);

}  // namespace

BladeDesign parse_design(std::string_view text, const std::string& name,
                         const std::string& base_dir) {
  return parse_design(text, name, base_dir, nullptr);
}

BladeDesign parse_design(std::string_view text, const std::string& name,
                         const std::string& base_dir, const std::vector<std::string>* readable) {
  const std::string ascii = ascii_text(text, name);
  toml::table root;
  try {
    root = toml::parse(ascii, name);
  } catch (const toml::parse_error& e) {
    throw InputError(name + ":" + std::to_string(e.source().begin.line) + ": " +
                     std::string(e.description()));
  }
  return parse_root(root, name, base_dir, readable);
}

namespace {

/// A front's value as the TOML node the reader reads; `key` names it in messages.
std::unique_ptr<toml::node> node_of(const Value& v, const std::string& name, const std::string& key,
                                    int depth = 0) {
  // A design file nests a few levels; a deeper tree is refused before it can exhaust the stack.
  if (depth > 64) throw InputError(name + ": " + key + ": nested more than 64 levels deep");
  switch (v.type) {
    case Value::Type::Null:
      throw InputError(name + ": " + key + ": a value is missing (null)");
    case Value::Type::Bool:
      return std::make_unique<toml::value<bool>>(v.boolean);
    case Value::Type::Integer:
      return std::make_unique<toml::value<std::int64_t>>(v.integer);
    case Value::Type::Number:
      return std::make_unique<toml::value<double>>(v.number);
    case Value::Type::Text:
      return std::make_unique<toml::value<std::string>>(v.text);
    case Value::Type::Array: {
      auto a = std::make_unique<toml::array>();
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        auto item = node_of(v.items[i], name, key + "[" + std::to_string(i) + "]", depth + 1);
        a->push_back(std::move(*item));
      }
      return a;
    }
    case Value::Type::Object: {
      auto t = std::make_unique<toml::table>();
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        auto item =
            node_of(v.items[i], name, (key.empty() ? "" : key + ".") + v.keys[i], depth + 1);
        t->insert_or_assign(v.keys[i], std::move(*item));
      }
      return t;
    }
  }
  throw InputError(name + ": " + key + ": not a value");
}

/// A TOML node as a front's value.
Value value_of(const toml::node& n) {
  if (const auto* t = n.as_table()) {
    Value out = Value::object();
    for (const auto& [k, item] : detail::in_source_order(*t))
      out.add(std::string(k), value_of(*item));
    return out;
  }
  if (const auto* a = n.as_array()) {
    Value out = Value::array();
    for (const toml::node& item : *a) out.items.push_back(value_of(item));
    return out;
  }
  if (const auto* i = n.as_integer()) return Value::of(static_cast<long long>(i->get()));
  if (const auto* x = n.as_floating_point()) return Value::of(x->get());
  if (const auto* b = n.as_boolean()) return Value::of(b->get());
  if (const auto* s = n.as_string()) return Value::of(s->get());
  return {};
}

}  // namespace

BladeDesign parse_design(const Value& design, const std::string& name, const std::string& base_dir,
                         const std::vector<std::string>* readable) {
  if (design.type != Value::Type::Object)
    throw InputError(name + ": the design must be an object of tables");
  // Through the reader's own form, keys and all: the same rules and messages as a file's.
  // Texts reach it as the file's strings do, in ASCII with their escapes.
  const auto root = node_of(design, name, "");
  return parse_root(*root->as_table(), name, base_dir, readable);
}

Value design_value(const BladeDesign& design) {
  return value_of(toml::parse(design_source(design), design.path));
}

namespace {

BladeDesign parse_root(const toml::table& root, const std::string& name,
                       const std::string& base_dir, const std::vector<std::string>* readable) {
  Reader in(name, base_dir, readable);
  BladeDesign d;
  d.path = name;

  in.only(root, "", "a design file", known_of(""));

  const toml::table& blade = *in.table(root, "blade", "", true);
  const auto count = in.number_of(blade, "count", "blade.");
  if (!count) in.fail("blade.count", "missing; the design needs the number of blades");
  d.blade_count = in.whole<int>(*count, "blade.count",
                                detail::whole_number_rule(kMinBlades, kMaxBlades, "blades"));
  // What a design leaves out is the schema's default.
  const auto word = [&](const char* key) {
    return in.text_of(blade, key, "blade.")
        .value_or(find_key(std::string("blade.") + key)->default_word());
  };
  d.length_unit = word("length_unit");
  const std::string angle = word("angle_unit");
  if (angle != "deg" && angle != "rad")
    in.fail("blade.angle_unit", "\"" + angle + "\" is neither \"deg\" nor \"rad\"");
  d.degrees = angle == "deg";
  const std::string rotation = word("rotation");
  if (rotation != "+theta" && rotation != "-theta")
    in.fail("blade.rotation", "\"" + rotation + "\" is neither \"+theta\" nor \"-theta\"");
  d.rotation = rotation == "+theta" ? 1 : -1;
  if (const auto ip = in.number_of(blade, "ipoints", "blade."))
    d.ipoints = in.whole<Integer>(*ip, "blade.ipoints",
                                  detail::whole_number_rule(kMinIPoints, kMaxIPoints));
  for (const char* contour : {"hub", "shroud"}) {
    if (const toml::node* n = blade.get(contour))
      (contour[0] == 'h' ? d.hub : d.shroud) =
          in.data(*n, std::string("blade.") + contour, {{"Z"}, {"R"}}, false);
  }
  if (const toml::node* n = blade.get("tip_gap")) {
    // A length, or { le, te } varying linearly in S between the edges.
    TipGap gap;
    if (const toml::table* t = n->as_table()) {
      in.only(*t, "blade.tip_gap.", "a tip gap", known_of("blade.tip_gap"));
      const auto le = in.number_of(*t, "le", "blade.tip_gap.");
      const auto te = in.number_of(*t, "te", "blade.tip_gap.");
      if (!le || !te)
        in.fail("blade.tip_gap", "give both ends, { le = ..., te = ... }, or one length");
      gap = {*le, *te};
    } else {
      const auto v = in.number_of(blade, "tip_gap", "blade.");
      gap = {*v, *v};
    }
    for (const auto& [end, v] : {std::pair{"le", gap.le}, std::pair{"te", gap.te}})
      if (!(v >= 0))
        in.fail(n->is_table() ? std::string("blade.tip_gap.") + end : "blade.tip_gap",
                number(v) + " is below 0; a tip gap is a clearance of 0 or more");
    d.tip_gap = gap;
  }
  in.only(blade, "blade.", "[blade]", known_of("blade"));
  // The spans to write (a channel design's spans): a count, or a list of fractions.
  std::vector<double> span_list;
  int span_count = 0;
  if (const toml::node* n = blade.get("spans")) {
    if (n->is_array()) {
      for (const toml::node& e : *n->as_array()) {
        if (!e.is_number()) in.fail("blade.spans", "must be a count or an array of fractions");
        span_list.push_back(as_double(e));
      }
      if (span_list.empty()) in.fail("blade.spans", "a list of at least one span fraction");
    } else {
      const auto c = in.number_of(blade, "spans", "blade.");
      if (!(find_key("blade.spans")->allows(*c) && std::floor(*c) == *c))
        in.fail("blade.spans",
                number(*c) + " is not " + detail::whole_number_rule(kMinSpans, kMaxSpans, "spans"));
      span_count = static_cast<int>(*c);
    }
  }

  if (const toml::table* stacking = in.table(root, "stacking", "", false)) {
    in.only(*stacking, "stacking.", "[stacking]", known_of("stacking"));
    d.stack_s = in.number_of(*stacking, "s", "stacking.")
                    .value_or(find_key("stacking.s")->default_number());
    if (const auto point = in.text_of(*stacking, "point", "stacking.")) {
      if (*point != "centroid" && *point != "s")
        in.fail("stacking.point", "\"" + shown(*point) +
                                      "\" is not a stacking point; it is \"s\" (the S given as "
                                      "s) or \"centroid\" (the section's area centroid)");
      if (*point == "centroid" && stacking->get("s"))
        in.fail("stacking.s", "give either s or point = \"centroid\", not both");
      d.stack_centroid = *point == "centroid";
    }
    // A table of one value against span fractions, read piecewise linearly.
    const auto over_span = [&](const char* key, WantedColumn value) -> std::optional<Table> {
      const toml::node* n = stacking->get(key);
      if (!n) return std::nullopt;
      return in.data(*n, std::string("stacking.") + key, {{"span"}, value}, d.degrees);
    };
    d.lean = over_span("lean", {"Theta", true});
    d.sweep = over_span("sweep", {"M", false});
  }

  const toml::table* edges = in.table(root, "edges", "", false);
  if (edges) {
    in.only(*edges, "edges.", "[edges]", known_of("edges"));
    d.leading_edge = edge_of(in, *edges, "leading", true);
    d.trailing_edge = edge_of(in, *edges, "trailing", false);
  }
  // A thickness family makes its own nose: an [edges] leading edge would be a second one.
  const auto refuse_leading_edge = [&] {
    if (edges && (edges->get("leading") || edges->get("leading_ratio")))
      in.fail("edges.leading",
              "a thickness family makes its own nose (T = 0 at S = 0 with "
              "its le_radius); leave the leading edge out of [edges]");
  };

  if (const toml::table* channel = in.table(root, "channel", "", false)) {
    if (root.get("span"))
      in.fail("span", "a design gives either a [channel] or [[span]] tables, not both");
    in.only(*channel, "channel.", "[channel]", known_of("channel"));
    Channel c;
    c.samples = static_cast<int>(find_key("channel.samples")->default_number());
    for (const char* contour : {"hub", "shroud"}) {
      const toml::node* n = channel->get(contour);
      if (!n)
        in.fail(std::string("channel.") + contour, "missing; the channel needs hub and shroud");
      (contour[0] == 'h' ? c.hub : c.shroud) =
          in.data(*n, std::string("channel.") + contour, {{"Z"}, {"R"}}, false);
    }
    for (const char* line : {"leading_edge", "trailing_edge"}) {
      const std::string key = std::string("channel.") + line;
      const toml::node* given = channel->get(line);
      if (given && (given->is_string() || (given->is_table() && given->as_table()->get("Z")))) {
        // The edge line as its own curve from hub to shroud.
        (line[0] == 'l' ? c.leading_curve : c.trailing_curve) =
            in.data(*given, key, {{"Z"}, {"R"}}, false);
        continue;
      }
      const toml::table* e = in.table(*channel, line, "channel.", true);
      in.only(*e, key + ".", "an edge line", known_of(key));
      EdgeEnd ends[2];
      for (int k = 0; k < 2; ++k) {
        const std::string side = k == 0 ? "hub" : "shroud";
        const auto u = in.number_of(*e, side.c_str(), key + ".");
        const auto z = in.number_of(*e, (side + "_z").c_str(), key + ".");
        if (bool(u) == bool(z))
          in.fail(key + "." + side, "give exactly one of " + side +
                                        " (the position along the "
                                        "contour, its normalised arc length 0 to 1) and " +
                                        side + "_z (its Z)");
        ends[k] = EdgeEnd{bool(z), u ? *u : *z};
      }
      (line[0] == 'l' ? c.leading_hub : c.trailing_hub) = ends[0];
      (line[0] == 'l' ? c.leading_shroud : c.trailing_shroud) = ends[1];
    }
    if (const toml::node* n = channel->get("stream_surfaces")) {
      const std::string key = "channel.stream_surfaces";
      if (n->is_string()) {
        // One CSV file of columns span, Z, R: a surface per run of rows of one span.
        const Table all = in.data(*n, key, {{"span"}, {"Z"}, {"R"}}, false);
        for (const char* col : {"span", "Z", "R"})
          if (!all.has(col))
            in.fail(key, "the file has no column " + std::string(col) +
                             "; stream surfaces are rows of span, Z, R" + all.separator_hint());
        const auto& sp = all.column("span").values;
        for (std::size_t i = 0; i < all.rows();) {
          std::size_t j = i;
          Table t;
          t.path = all.path + " (span " + number(sp[i]) + ")";
          t.file = all.file;
          t.key = key;
          t.columns = {{"Z", true, {}}, {"R", true, {}}};
          for (; j < all.rows() && sp[j] == sp[i]; ++j) {
            t.lines.push_back(all.lines[j]);
            t.columns[0].values.push_back(all.column("Z").values[j]);
            t.columns[1].values.push_back(all.column("R").values[j]);
          }
          c.stream_surfaces.emplace_back(sp[i], std::move(t));
          i = j;
        }
        c.stream_surfaces_file = all.file;
      } else if (n->is_array()) {
        const toml::array& a = *n->as_array();
        for (std::size_t k = 0; k < a.size(); ++k) {
          const std::string where = key + "[" + std::to_string(k) + "]";
          if (!a[k].is_table())
            in.fail(where, "must be a table { span = fraction, Z = [...], R = [...] }");
          toml::table curve = *a[k].as_table();
          const auto f = in.number_of(curve, "span", where + ".");
          if (!f) in.fail(where + ".span", "missing; each stream surface gives its span fraction");
          curve.erase("span");
          c.stream_surfaces.emplace_back(*f, in.data(curve, where, {{"Z"}, {"R"}}, false));
        }
      } else {
        in.fail(key,
                "must be a CSV file of span, Z, R or an array of "
                "{ span = fraction, Z = [...], R = [...] }");
      }
    }
    if (const auto n = in.number_of(*channel, "samples", "channel."))
      c.samples = in.whole<int>(*n, "channel.samples",
                                detail::whole_number_rule(kMinChannelSamples, kMaxChannelSamples));
    d.channel = std::move(c);

    const toml::table* angles = in.table(root, "angles", "", true);
    d.angle_law = angle_law_of(in, *angles, "angles.", d.degrees);
    const toml::table* thickness = in.table(root, "thickness", "", true);
    if (thickness->get("S") || thickness->get("T")) {
      d.thickness_table = in.data(*thickness, "thickness", {{"S"}, {"T"}}, false);
    } else {
      d.family = family_of(in, *thickness, "thickness.", d.degrees);
      refuse_leading_edge();
    }
    check(d);
    // The contours as curves, made once the rules have passed.
    d.channel->geometry = detail::channel_geometry(*d.channel, name);
    if (!d.hub) d.hub = d.channel->hub;
    if (!d.shroud) d.shroud = d.channel->shroud;
    if (span_list.empty()) {
      set_spans(
          d, span_count ? span_count : static_cast<int>(find_key("blade.spans")->default_number()));
    } else {
      set_spans(d, span_list);
    }
    return d;
  }
  for (const char* key : {"angles", "thickness"})
    if (root.get(key))
      in.fail(key, "a design-wide law needs a [channel]; a table design gives its laws per span");
  if (d.tip_gap)
    in.fail("blade.tip_gap",
            "a table design's last span is its tip; a tip gap cuts a channel design's blade");

  const toml::node* spans = root.get("span");
  if (!spans || !spans->is_array_of_tables())
    in.fail("span", "missing; the design needs [[span]] tables from hub to shroud");
  const toml::array& list = *spans->as_array();
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::string key = "span[" + std::to_string(k) + "]";
    const toml::table& t = *list[k].as_table();
    SpanInput s;
    const auto fraction = in.number_of(t, "span", key + ".");
    if (!fraction)
      in.fail(key + ".span", "missing; each span gives its fraction from hub 0 to shroud 1");
    s.span = *fraction;
    in.only(t, key + ".", "a span", known_of("span[]"));
    for (const char* part : {"meanline", "angles", "thickness"}) {
      if (!t.get(part))
        in.fail(key + "." + part, "missing; each span gives its meanline, angles and thickness");
    }
    s.meanline = in.data(*t.get("meanline"), key + ".meanline", {{"Z"}, {"R"}}, false);
    const toml::node& angles = *t.get("angles");
    if (angles.is_table() && (angles.as_table()->get("beta_in") ||
                              angles.as_table()->get("theta") || angles.as_table()->get("beta"))) {
      s.angle_law = angle_law_of(in, *angles.as_table(), key + ".angles.", d.degrees);
    } else {
      s.angles =
          in.data(angles, key + ".angles", {{"S"}, {"Beta", true}, {"Theta", true}}, d.degrees);
    }
    const toml::node& thickness = *t.get("thickness");
    if (thickness.is_table() && !thickness.as_table()->get("S") &&
        !thickness.as_table()->get("T")) {
      s.family = family_of(in, *thickness.as_table(), key + ".thickness.", d.degrees);
      refuse_leading_edge();
    } else {
      s.thickness = in.data(thickness, key + ".thickness", {{"S"}, {"T"}}, false);
    }
    d.spans.push_back(std::move(s));
  }
  check(d);
  // A span's angle law is sampled into its table once the law has passed its rules.
  for (std::size_t k = 0; k < d.spans.size(); ++k) {
    SpanInput& s = d.spans[k];
    if (s.angle_law)
      s.angles = detail::angle_law_table(
          *s.angle_law, s.span, name + ": span[" + std::to_string(k) + "].angles", &s.meanline);
  }
  if (!span_list.empty()) set_spans(d, span_list);
  if (span_count) set_spans(d, span_count);
  return d;
}

}  // namespace

BladeDesign read_design(const std::string& path) {
  const std::string text = detail::read_text(path, "design file");
  const std::filesystem::path p(path);
  return parse_design(text, path, p.has_parent_path() ? p.parent_path().string() : "");
}

}  // namespace corvane::design
