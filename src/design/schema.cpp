// The design's keys, each stated once. The laws' keys appear twice in the schema (a channel
// design's [angles] and [thickness], a table design's span[].angles and span[].thickness)
// from one list here.

#include "corvane/design/schema.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <numbers>

#include "corvane/design/design.hpp"
#include "messages.hpp"

namespace corvane::design {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

/// A key relative to the group it sits in.
Key key(std::string_view name, KeyKind kind, std::string_view description) {
  Key k;
  k.path = name;
  k.kind = kind;
  k.description = description;
  return k;
}

Key& range(Key& k, double lo, double hi, bool lo_open = false, bool hi_open = false) {
  k.min = lo, k.max = hi, k.min_open = lo_open, k.max_open = hi_open;
  return k;
}

/// The keys of the blade-angle law.
std::vector<Key> angle_law_keys() {
  std::vector<Key> out;
  Key in = key("beta_in", KeyKind::Angle,
               "the metal angle at the leading edge, from the meridional direction");
  range(in, -89, 89).required = true;
  in.over_span = true;
  in.handle = "beta:start";
  Key out_ = in;
  out_.path = "beta_out";
  out_.description = "the metal angle at the trailing edge";
  out_.handle = "beta:end";
  Key front = key("front", KeyKind::Fraction,
                  "where the turning starts: the law's second control point's S "
                  "(0 <= front <= aft)");
  range(front, 0, 1).fallback = "0.3333333333333333";
  front.over_span = true;
  Key aft = key("aft", KeyKind::Fraction, "where the turning ends: the third control point's S");
  range(aft, 0, 1).fallback = "0.6666666666666666";
  aft.over_span = true;
  Key theta = key("theta", KeyKind::Angle,
                  "a law in Theta instead: the control polygon's Theta (the wrap), 2 to 12 points");
  theta.list = theta.over_span = true;
  Key theta_s = key("theta_s", KeyKind::Fraction,
                    "the polygon's S, from 0 to 1 (default: evenly from 0 to 1)");
  range(theta_s, 0, 1).list = true;
  theta_s.over_span = true;
  Key law =
      key("law", KeyKind::Choice, "the law's shape: a Bezier curve, one circular arc, or two arcs");
  law.words = {"bezier", "circular_arc", "multiple_arc"};
  law.fallback = "\"bezier\"";
  Key transition = key("transition", KeyKind::Fraction, "where a multiple_arc law's arcs meet");
  range(transition, 0, 1, true, true).over_span = true;
  Key beta_t = key("beta_transition", KeyKind::Angle, "the blade angle where the arcs meet");
  range(beta_t, -89, 89).over_span = true;
  Key beta = key("beta", KeyKind::Angle,
                 "a bspline law's control angles, 2 to 20: the first and last are the end angles");
  range(beta, -89, 89).list = beta.over_span = true;
  return {law, in, out_, front, aft, transition, beta_t, beta, theta, theta_s};
}

/// The keys of the thickness family.
std::vector<Key> family_keys() {
  Key law = key("law", KeyKind::Choice,
                "the thickness law: corvane's family, NACA 65-010, NACA four-digit, a B-spline "
                "shape, or a double circular arc");
  law.words = {"family", "naca65", "naca4", "bspline", "dca"};
  law.fallback = "\"family\"";
  Key t_max = key("t_max", KeyKind::Length, "the maximum thickness (or t_max_chord)");
  range(t_max, 0, kInf, true).over_span = true;
  Key of_chord = key("t_max_chord", KeyKind::Fraction,
                     "the maximum thickness as a fraction of the span's chord (or t_max)");
  range(of_chord, 0, kInf, true).over_span = true;
  Key s_max = key("s_max", KeyKind::Fraction, "the family's S of the maximum thickness");
  range(s_max, 0.1, 0.9);
  s_max.over_span = true;
  Key le = key("le_radius", KeyKind::Length, "the nose radius, in the blade-to-blade plane");
  range(le, 0, kInf, true).required = true;
  le.over_span = true;
  Key te = key("te_thickness", KeyKind::Length, "the thickness at the trailing edge (S = 1)");
  range(te, 0, kInf, true).required = true;
  te.over_span = true;
  Key wedge = key("te_wedge", KeyKind::Angle,
                  "the family's full wedge angle at the trailing edge (default: from the mean "
                  "slope)");
  range(wedge, 0, 1.5 * 180 / std::numbers::pi, true, true).over_span = true;
  Key shape = key("shape", KeyKind::Length,
                  "a bspline thickness's 2 to 20 shape values: T = 2 sqrt(S) (1 - S) w(S) + "
                  "te_thickness S, the first setting the nose");
  range(shape, 0, kInf).list = shape.over_span = true;
  return {law, t_max, of_chord, s_max, le, te, wedge, shape};
}

Key group(std::string_view path, std::string_view description, bool required = false) {
  Key k = key(path, KeyKind::Group, description);
  k.required = required;
  return k;
}

Key table(std::string_view path, std::vector<std::string_view> columns,
          std::string_view description, bool required = false) {
  Key k = key(path, KeyKind::Table, description);
  k.words = std::move(columns);
  k.required = required;
  // A contour or meanline's rows are handles in the meridional view.
  if (k.words == std::vector<std::string_view>{"Z", "R"}) k.handle = "meridional:Z:R";
  return k;
}

Key choice(std::string_view path, std::vector<std::string_view> words, std::string_view fallback,
           std::string_view description) {
  Key k = key(path, KeyKind::Choice, description);
  k.words = std::move(words);
  k.fallback = fallback;
  return k;
}

/// Paths made from a prefix and a relative key live as long as the schema.
std::string_view stored(std::string text) {
  static std::vector<std::unique_ptr<std::string>> store;
  store.push_back(std::make_unique<std::string>(std::move(text)));
  return *store.back();
}

void add_under(std::vector<Key>& out, std::string_view prefix, const std::vector<Key>& keys) {
  for (Key k : keys) {
    k.path = stored(std::string(prefix) + "." + std::string(k.path));
    out.push_back(std::move(k));
  }
}

std::vector<Key> make_schema() {
  std::vector<Key> s;
  s.push_back(group("blade", "the blade as a whole", true));
  {
    Key count = key("blade.count", KeyKind::Count, "blades about the axis");
    range(count, kMinBlades, kMaxBlades).required = true;
    s.push_back(count);
    Key unit = key("blade.length_unit", KeyKind::Text,
                   "the unit of every length, letters only (STEP knows mm, cm, m, in, ft, um)");
    unit.fallback = "\"mm\"";
    s.push_back(unit);
    s.push_back(choice("blade.angle_unit", {"deg", "rad"}, "\"deg\"",
                       "the unit of every angle in the file and the outputs"));
    s.push_back(choice("blade.rotation", {"+theta", "-theta"}, "\"+theta\"",
                       "the direction the blade turns towards"));
    Key ipoints = key("blade.ipoints", KeyKind::Count,
                      "the core's resampling intervals per meanline and angle law (default: "
                      "the core's)");
    range(ipoints, kMinIPoints, kMaxIPoints);
    s.push_back(ipoints);
    s.push_back(table("blade.hub", {"Z", "R"},
                      "the hub contour for the mesher (default: the hub span's meanline)"));
    s.push_back(table("blade.shroud", {"Z", "R"},
                      "the shroud contour for the mesher (default: the shroud span's meanline)"));
    Key gap = key("blade.tip_gap", KeyKind::Length,
                  "a channel design's tip clearance normal to the shroud: a length, or "
                  "{ le, te } linear in S; the blade is cut there, its last span the tip");
    range(gap, 0, kInf).fallback = "0";
    gap.words = {"le", "te"};
    s.push_back(gap);
    for (const char* end : {"le", "te"}) {
      Key k = key(
          stored(std::string("blade.tip_gap.") + end), KeyKind::Length,
          end[0] == 'l' ? "the tip gap at the leading edge" : "the tip gap at the trailing edge");
      range(k, 0, kInf);
      s.push_back(k);
    }
    Key spans = key("blade.spans", KeyKind::Count,
                    "the spans written: a count evenly from hub to shroud (to the tip with a "
                    "tip gap), or a list of rising fractions");
    range(spans, kMinSpans, kMaxSpans).fallback = "5";
    s.push_back(spans);
  }
  s.push_back(group("stacking", "how the sections sit on one another"));
  {
    Key at = key("stacking.s", KeyKind::Fraction, "the S of every section that sits at the lean");
    range(at, 0, 1).fallback = "0";
    s.push_back(at);
    s.push_back(choice("stacking.point", {"s", "centroid"}, "\"s\"",
                       "what sits on the stacking line: the camber point at s, or the section's "
                       "area centroid (Theta only)"));
    s.push_back(table("stacking.lean", {"span", "Theta"},
                      "Theta of the stacking point against span, read piecewise linearly"));
    s.push_back(table("stacking.sweep", {"span", "M"},
                      "a table design's meridional shift of each section along its meanline "
                      "against span"));
  }
  s.push_back(group("edges", "how the sections' ends are closed"));
  {
    s.push_back(choice("edges.leading", {"round", "elliptic"}, "\"round\"",
                       "the leading edge (not with a thickness family, which makes its own)"));
    Key ratio = key("edges.leading_ratio", KeyKind::Number,
                    "an elliptic edge's half-axis along the camber line over T/2");
    range(ratio, 1, 10).fallback = "2";
    s.push_back(ratio);
    s.push_back(choice("edges.trailing", {"round", "cut"}, "\"round\"", "the trailing edge"));
  }
  s.push_back(group("channel", "a channel design's meridional channel"));
  {
    s.push_back(table("channel.hub", {"Z", "R"}, "the hub contour", true));
    s.push_back(table("channel.shroud", {"Z", "R"}, "the shroud contour", true));
    for (const char* line : {"leading_edge", "trailing_edge"}) {
      const std::string path = std::string("channel.") + line;
      Key g = group(stored(path),
                    line[0] == 'l' ? "the leading edge line: its ends, or a (Z, R) curve"
                                   : "the trailing edge line: its ends, or a (Z, R) curve",
                    true);
      g.words = {"Z", "R"};
      g.handle = "meridional:Z:R";
      s.push_back(g);
      for (const char* side : {"hub", "shroud"}) {
        Key u = key(stored(path + "." + side), KeyKind::Fraction,
                    "the end's position along the contour, its normalised arc length");
        range(u, 0, 1);
        s.push_back(u);
        Key z = key(stored(path + "." + side + "_z"), KeyKind::Length,
                    "the end's Z instead: the contour's first point at that Z");
        s.push_back(z);
      }
    }
    s.push_back(table("channel.stream_surfaces", {"span", "Z", "R"},
                      "stream surfaces between hub and shroud: a CSV file of span, Z, R or "
                      "[{ span = f, Z = [...], R = [...] }, ...]; spans follow them"));
    Key samples = key("channel.samples", KeyKind::Count,
                      "meanline control points handed to the core per span");
    range(samples, kMinChannelSamples, kMaxChannelSamples).fallback = "101";
    s.push_back(samples);
  }
  Key angles = group("angles", "a channel design's blade-angle law");
  s.push_back(angles);
  add_under(s, "angles", angle_law_keys());
  Key thickness = group("thickness", "a channel design's thickness family, or a table S, T");
  thickness.words = {"S", "T"};
  thickness.handle = "thickness:S:T";
  s.push_back(thickness);
  add_under(s, "thickness", family_keys());
  s.push_back(group("span[]", "a table design's spans, from hub to shroud"));
  {
    Key f = key("span[].span", KeyKind::Fraction, "the span's fraction from hub 0 to shroud 1");
    range(f, 0, 1).required = true;
    s.push_back(f);
    s.push_back(table("span[].meanline", {"Z", "R"}, "the span's meanline", true));
    Key a = group("span[].angles", "the blade angle: a table S with Beta or Theta, or a law", true);
    a.words = {"S", "Beta", "Theta"};
    a.handle = "beta:S:Beta";
    s.push_back(a);
    add_under(s, "span[].angles", angle_law_keys());
    Key t = group("span[].thickness", "the thickness: a table S, T, or a family", true);
    t.words = {"S", "T"};
    t.handle = "thickness:S:T";
    s.push_back(t);
    add_under(s, "span[].thickness", family_keys());
  }
  return s;
}

}  // namespace

std::string_view kind_name(KeyKind kind) noexcept {
  switch (kind) {
    case KeyKind::Group:
      return "group";
    case KeyKind::Number:
      return "number";
    case KeyKind::Count:
      return "count";
    case KeyKind::Fraction:
      return "fraction";
    case KeyKind::Angle:
      return "angle";
    case KeyKind::Length:
      return "length";
    case KeyKind::Table:
      return "table";
    case KeyKind::Choice:
      return "choice";
    case KeyKind::Text:
      return "text";
  }
  return "";
}

std::string_view Key::unit() const noexcept {
  if (kind == KeyKind::Angle) return "angle";
  if (kind == KeyKind::Length) return "length";
  return "";
}

double Key::default_number() const {
  double v = std::numeric_limits<double>::quiet_NaN();
  std::from_chars(fallback.data(), fallback.data() + fallback.size(), v);
  return v;
}

std::string Key::default_word() const {
  std::string_view w = fallback;
  if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.substr(1, w.size() - 2);
  return std::string(w);
}

std::string_view Key::name() const noexcept {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

std::string Key::rule() const {
  const std::string lo = detail::number(min), hi = detail::number(max);
  if (std::isfinite(min) && !std::isfinite(max))
    return min_open ? "is not above " + lo : "is below " + lo;
  if (!std::isfinite(min) && std::isfinite(max))
    return max_open ? "is not below " + hi : "is above " + hi;
  return "is outside " + lo + " to " + hi;
}

const std::vector<Key>& schema() {
  static const std::vector<Key> keys = make_schema();
  return keys;
}

std::string canonical_path(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('.', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    const bool index = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
    if (index && !out.empty())
      out += "[" + std::string(part) + "]";
    else
      out += (out.empty() ? "" : ".") + std::string(part);
    i = end + 1;
  }
  return out;
}

const Key* find_key(std::string_view path) {
  // Indices out ("span[2]" -> "span[]"); then, from the whole path up, the first key that
  // holds what the rest names: a table's columns and cells, a list's entries, a value over
  // the span's rows.
  std::string p;
  const std::string canon = canonical_path(path);
  for (std::size_t i = 0; i < canon.size(); ++i) {
    if (canon[i] != '[') {
      p += canon[i];
      continue;
    }
    const std::size_t close = canon.find(']', i);
    if (close == std::string::npos) return nullptr;
    p += "[]";
    i = close;
  }
  // A key other than a plain group holds what its value holds (a list's entries, a table's
  // cells); "span" is the list of span[] tables.
  for (bool whole = true;; whole = false) {
    for (const Key& k : schema())
      if ((k.path == p || (whole && k.path == p + "[]")) &&
          (whole || k.kind != KeyKind::Group || !k.words.empty()))
        return &k;
    if (p.ends_with("[]")) {
      p.resize(p.size() - 2);
    } else {
      const std::size_t dot = p.rfind('.');
      if (dot == std::string::npos) return nullptr;
      p.resize(dot);
    }
  }
}

std::vector<std::string_view> keys_under(std::string_view group) {
  std::vector<std::string_view> out;
  for (const Key& k : schema()) {
    const std::string_view p = k.path;
    if (group.empty()) {
      if (p.find('.') == std::string_view::npos)
        out.push_back(p.ends_with("[]") ? p.substr(0, p.size() - 2) : p);
    } else if (p.size() > group.size() + 1 && p.starts_with(group) && p[group.size()] == '.' &&
               p.substr(group.size() + 1).find('.') == std::string_view::npos) {
      out.push_back(p.substr(group.size() + 1));
    }
  }
  return out;
}

namespace {

/// A JSON string of schema text (ASCII; quotes and backslashes escaped).
std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

}  // namespace

std::string schema_json() {
  std::string out = "{\"keys\":[";
  for (const Key& k : schema()) {
    if (&k != &schema().front()) out += ',';
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    out += "{\"path\":" + json_text(k.path) + ",\"kind\":" + json_text(kind_name(k.kind)) +
           ",\"unit\":" + json_text(k.unit()) + ",\"min\":" + json_number(k.min) +
           ",\"max\":" + json_number(k.max) + ",\"min_open\":" + flag(k.min_open) +
           ",\"max_open\":" + flag(k.max_open) + ",\"default\":" + json_text(k.fallback) +
           ",\"required\":" + flag(k.required) + ",\"over_span\":" + flag(k.over_span) +
           ",\"list\":" + flag(k.list) + ",\"words\":[";
    for (std::size_t i = 0; i < k.words.size(); ++i) out += (i ? "," : "") + json_text(k.words[i]);
    out += "],\"handle\":" + json_text(k.handle) + ",\"description\":" + json_text(k.description) +
           "}";
  }
  return out + "]}";
}

/// The edit distance between two names, ignoring case.
namespace {
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}
}  // namespace

std::string nearest_name(std::string_view key, const std::vector<std::string_view>& known) {
  std::string_view best;
  std::size_t d = std::string_view::npos;
  for (std::string_view k : known) {
    if (const std::size_t e = distance(key, k); e < d) d = e, best = k;
  }
  if (best.empty() || d > std::max<std::size_t>(2, best.size() / 3)) return "";
  return "; did you mean " + std::string(best) + "?";
}

}  // namespace corvane::design
