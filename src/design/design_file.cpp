// Design files: one TOML file that names the blade count, the units, the edges, the stacking
// and the spans, each with its meanline, blade-angle and thickness tables (CSV files named
// relative to the design file, or inline arrays).

#include <toml++/toml.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "corvane/design.hpp"
#include "span.hpp"

namespace corvane::design {
namespace {

using detail::number;

/// Reads the design's keys with the file name and the key in every message.
class Reader {
 public:
  // An empty base_dir leaves relative CSV names as they are, so they are opened relative to the
  // working directory.
  Reader(std::string name, std::string base_dir)
      : name_(std::move(name)), base_(std::move(base_dir)) {}

  // The noreturn attribute matters to the callers: after a failed check they go straight on to
  // dereference the value.
  [[noreturn]] void fail(const std::string& key, const std::string& rule) const {
    throw InputError(name_ + ": " + key + ": " + rule);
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
    const double v = n->value<double>().value();
    // TOML has inf and nan as float values, so they pass the type test above and have to be
    // refused here. The range checks in parse_design can then count on finite numbers.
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
      std::filesystem::path file(n.value<std::string>().value());
      // A relative name is joined to the design's folder: with base "parts", "hub.csv" opens
      // parts/hub.csv. An absolute name is used unchanged.
      if (file.is_relative() && !base_.empty()) file = std::filesystem::path(base_) / file;
      return read_table(file.string(), wanted, degrees);
    }
    if (!n.is_table())
      fail(key, "must be a CSV file name or an inline table { COLUMN = [numbers], ... }");
    const toml::table& t = *n.as_table();
    Table out;
    // The key becomes part of the table's path, so the check functions, which know nothing of
    // design files, still name the place, as in "blade.toml: span[0].meanline row 3".
    out.path = name_ + ": " + key;
    out.inline_table = true;
    // Empty until the first column is met, which keeps "no column yet" apart from a column of
    // length 0.
    std::optional<std::size_t> rows;
    for (const WantedColumn& want : wanted) {
      // Each wanted column gets an entry in the order of `wanted`, even when the table lacks it;
      // `present` then stays false and the values stay empty.
      Column c{std::string(want.name), false, {}};
      if (const toml::node* col = t.get(want.name)) {
        if (!col->is_array()) fail(key + "." + c.name, "must be an array of numbers");
        const toml::array& a = *col->as_array();
        // Each later column is compared with the one before it, so after the loop all present
        // columns have the same length.
        if (rows && *rows != a.size())
          fail(key, "the columns differ in length (" + std::to_string(*rows) + " and " +
                        std::to_string(a.size()) + " rows)");
        rows = a.size();
        c.present = true;
        for (std::size_t i = 0; i < a.size(); ++i) {
          const std::string where = out.path + " row " + std::to_string(i + 1);
          if (!a[i].is_number())
            throw InputError(where + ": column " + c.name + " is not a number");
          std::ostringstream text;
          // The number goes back to text so that parse_cell applies the same range test and degree
          // conversion as to a CSV cell. Seventeen digits bring back the same double: 0.1 is
          // written as 0.10000000000000001. An inf or nan also arrives there as text and is
          // refused.
          text.precision(17);
          text << a[i].value<double>().value();
          c.values.push_back(parse_cell(text.str(), c.name, degrees && want.angle, where));
        }
      }
      out.columns.push_back(std::move(c));
    }
    // Inline tables refuse a column that was not asked for, whereas read_table ignores extra
    // columns in a CSV file.
    for (const auto& [k, v] : t) {
      bool known = false;
      for (const WantedColumn& want : wanted) known = known || k.str() == want.name;
      if (!known) fail(key + "." + std::string(k.str()), "is not a column of this table");
    }
    // Rows are numbered from 1, matching the row numbers in the cell messages above. A table with
    // no wanted column gets no rows.
    for (std::size_t i = 0; i < rows.value_or(0); ++i) out.lines.push_back(unsigned(i + 1));
    return out;
  }

  const std::string& name() const { return name_; }

 private:
  std::string name_, base_;
};

// "elliptic" is accepted only for the leading edge and "cut" only for the trailing one, so a shape
// given to the wrong edge falls through to the failure at the end. An absent key means round.
Edge edge_of(const Reader& in, const toml::table& edges, const char* key, bool leading) {
  Edge e;
  const auto shape = in.text_of(edges, key, "edges.");
  if (!shape || *shape == "round") return e;
  if (*shape == "elliptic" && leading) {
    e.shape = EdgeShape::Elliptic;
    // The ratio is looked up only for an elliptic edge and is 2 when not given.
    e.ratio = in.number_of(edges, "leading_ratio", "edges.").value_or(2.0);
    if (!(e.ratio >= 1 && e.ratio <= 10))
      in.fail("edges.leading_ratio", number(e.ratio) +
                                         " is outside 1 to 10 (the ellipse's half-axis "
                                         "along the camber line over T/2)");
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

// Stricter than check_angles: a repeated S is refused here and both ends of the blade must be
// covered.
void check_thickness(const Table& t) {
  for (const char* name : {"S", "T"}) {
    if (!t.has(name))
      throw InputError(t.path + ": the header has no column " + name +
                       "; a thickness table needs S and T");
  }
  if (t.rows() < 2) throw InputError(t.path + ": a thickness table needs at least 2 rows");
  const auto& s = t.column("S").values;
  const auto& th = t.column("T").values;
  for (std::size_t i = 0; i < t.rows(); ++i) {
    if (!(s[i] >= 0 && s[i] <= 1))
      throw InputError(t.where(i) + ": column S: " + number(s[i]) +
                       " is outside 0 to 1 (leading edge to trailing edge)");
    // The first row has no predecessor and is skipped. S = 0, 0.5, 0.5, 1 given inline fails at i
    // = 2 and names rows 2,3.
    if (i > 0 && !(s[i] > s[i - 1]))
      throw InputError(t.where(i - 1, i) + ": S does not rise (" + number(s[i - 1]) + " then " +
                       number(s[i]) + "); S must rise strictly along the blade");
    if (!(th[i] > 0))
      throw InputError(t.where(i) + ": column T: " + number(th[i]) +
                       " is not above 0; the blade needs a thickness everywhere, its edges "
                       "are closed with radius T/2");
  }
  // front() and back() need the row count tested above. Exact comparison works because 0 and 1
  // have exact single-precision values; since S rises strictly, the two end rows prove the whole
  // range covered.
  if (s.front() != 0 || s.back() != 1)
    throw InputError(t.path + ": S runs from " + number(s.front()) + " to " + number(s.back()) +
                     "; a thickness table covers the blade from S = 0 to S = 1");
}

}  // namespace

// Validates in a fixed order and throws at the first fault, so a returned design has passed all
// the checks below. The [blade] table comes before the others because its angle unit decides how
// later tables are read.
BladeDesign parse_design(std::string_view text, const std::string& name,
                         const std::string& base_dir) {
  toml::table root;
  try {
    // A syntax error is reworded as "name:line: description", the same form that a CSV table's
    // messages use.
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    throw InputError(name + ":" + std::to_string(e.source().begin.line) + ": " +
                     std::string(e.description()));
  }
  Reader in(name, base_dir);
  BladeDesign d;
  d.path = name;

  // Unknown keys are refused before anything is read. A misspelt optional table, such as "edge"
  // for "edges", would otherwise pass silently and leave the defaults in place.
  for (const auto& [k, v] : root) {
    const std::string_view key = k.str();
    if (key != "blade" && key != "stacking" && key != "edges" && key != "span")
      in.fail(std::string(key), "is not a key of a design file (blade, stacking, edges, span)");
  }

  const toml::table& blade = *in.table(root, "blade", "", true);
  const auto count = in.number_of(blade, "count", "blade.");
  if (!count) in.fail("blade.count", "missing; the design needs the number of blades");
  // The range is tested before the cast to int, and the floor comparison refuses a fraction such
  // as 12.5.
  if (!(*count >= 1 && *count <= 1000 && std::floor(*count) == *count))
    in.fail("blade.count", number(*count) + " is not a whole number of blades from 1 to 1000");
  d.blade_count = static_cast<int>(*count);
  d.length_unit = in.text_of(blade, "length_unit", "blade.").value_or("mm");
  if (d.length_unit.empty() || d.length_unit.size() > 16 ||
      d.length_unit.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
          std::string::npos)
    in.fail("blade.length_unit", "must be a unit name of letters only, such as \"mm\"");
  const std::string angle = in.text_of(blade, "angle_unit", "blade.").value_or("deg");
  if (angle != "deg" && angle != "rad")
    in.fail("blade.angle_unit", "\"" + angle + "\" is neither \"deg\" nor \"rad\"");
  // Must be set before the lean and angle tables are read, which use it to convert their angle
  // columns to radians.
  d.degrees = angle == "deg";
  const std::string rotation = in.text_of(blade, "rotation", "blade.").value_or("+theta");
  if (rotation != "+theta" && rotation != "-theta")
    in.fail("blade.rotation", "\"" + rotation + "\" is neither \"+theta\" nor \"-theta\"");
  d.rotation = rotation == "+theta" ? 1 : -1;
  if (const auto ip = in.number_of(blade, "ipoints", "blade.")) {
    if (!(*ip >= 1 && *ip <= 32767 && std::floor(*ip) == *ip))
      in.fail("blade.ipoints", number(*ip) + " is not a whole number from 1 to 32767");
    // Stays unset when the key is absent. The cast relies on the range test just above.
    d.ipoints = static_cast<Integer>(*ip);
  }
  for (const char* contour : {"hub", "shroud"}) {
    if (const toml::node* n = blade.get(contour)) {
      Table t = in.data(*n, std::string("blade.") + contour, {{"Z"}, {"R"}}, false);
      // check_meanline applies to the contours too, so hub and shroud need at least 2 points with
      // R above 0.
      check_meanline(t);
      (contour[0] == 'h' ? d.hub : d.shroud) = std::move(t);
    }
  }
  // Runs after the known keys have been read, so a bad value in a known key is reported before an
  // unknown key.
  for (const auto& [k, v] : blade) {
    const std::string_view key = k.str();
    if (key != "count" && key != "length_unit" && key != "angle_unit" && key != "rotation" &&
        key != "ipoints" && key != "hub" && key != "shroud")
      in.fail("blade." + std::string(key), "is not a key of [blade]");
  }

  if (const toml::table* stacking = in.table(root, "stacking", "", false)) {
    d.stack_s = in.number_of(*stacking, "s", "stacking.").value_or(0.0);
    if (!(d.stack_s >= 0 && d.stack_s <= 1))
      in.fail("stacking.s", number(d.stack_s) + " is outside 0 to 1");
    if (const toml::node* n = stacking->get("lean")) {
      Table t = in.data(*n, "stacking.lean", {{"span"}, {"Theta", true}}, d.degrees);
      // A single row is enough for a lean table, unlike the meanline and thickness tables, which
      // need 2.
      if (!t.has("span") || !t.has("Theta") || t.rows() < 1)
        throw InputError(t.path + ": the lean table needs columns span and Theta and a row");
      const auto& sp = t.column("span").values;
      for (std::size_t i = 0; i < t.rows(); ++i) {
        // The first row is tested only for its range, later rows also for a strict rise: 0, 0.5,
        // 0.5 fails at the third row.
        if (!(sp[i] >= 0 && sp[i] <= 1) || (i > 0 && !(sp[i] > sp[i - 1])))
          throw InputError(t.where(i) + ": column span: " + number(sp[i]) +
                           "; span fractions run from 0 to 1 and rise strictly");
      }
      d.lean = std::move(t);
    }
  }

  if (const toml::table* edges = in.table(root, "edges", "", false)) {
    d.leading_edge = edge_of(in, *edges, "leading", true);
    d.trailing_edge = edge_of(in, *edges, "trailing", false);
  }

  const toml::node* spans = root.get("span");
  // Once this holds, each element of the list is a table; both loops below dereference as_table()
  // on the strength of it.
  if (!spans || !spans->is_array_of_tables())
    in.fail("span", "missing; the design needs [[span]] tables from hub to shroud");
  const toml::array& list = *spans->as_array();
  // The span fractions first: their order is the first thing to get right.
  std::vector<double> fractions;
  // This first pass reads no tables, so a wrong span order is reported before any CSV file of a
  // span is opened. Messages count spans from 0.
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::string key = "span[" + std::to_string(k) + "]";
    const auto fraction = in.number_of(*list[k].as_table(), "span", key + ".");
    if (!fraction)
      in.fail(key + ".span", "missing; each span gives its fraction from hub 0 to shroud 1");
    if (!(*fraction >= 0 && *fraction <= 1))
      in.fail(key + ".span", number(*fraction) + " is outside 0 (hub) to 1 (shroud)");
    // Fractions 0, 0.6, 0.4 fail at span[2], which is compared with 0.6.
    if (!fractions.empty() && !(*fraction > fractions.back()))
      in.fail(key + ".span", number(*fraction) + " does not rise above the span before it (" +
                                 number(fractions.back()) +
                                 "); spans are given from hub to shroud");
    fractions.push_back(*fraction);
  }
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::string key = "span[" + std::to_string(k) + "]";
    const toml::table& t = *list[k].as_table();
    SpanInput s;
    // The first pass pushed one fraction per list element or threw, so the index k fits both
    // lists.
    s.span = fractions[k];
    // Presence is settled first for all three parts, because the reads below dereference t.get()
    // without a test.
    for (const char* part : {"meanline", "angles", "thickness"}) {
      if (!t.get(part))
        in.fail(key + "." + part, "missing; each span gives its meanline, angles and thickness");
    }
    for (const auto& [name, v] : t) {
      const std::string_view n = name.str();
      if (n != "span" && n != "meanline" && n != "angles" && n != "thickness")
        in.fail(key + "." + std::string(n), "is not a key of a span");
    }
    s.meanline = in.data(*t.get("meanline"), key + ".meanline", {{"Z"}, {"R"}}, false);
    check_meanline(s.meanline);
    // Only this table takes the design's angle unit; the meanline and thickness columns hold no
    // angles and are read with `false`.
    s.angles = in.data(*t.get("angles"), key + ".angles", {{"S"}, {"Beta", true}, {"Theta", true}},
                       d.degrees);
    check_angles(s.angles);
    s.thickness = in.data(*t.get("thickness"), key + ".thickness", {{"S"}, {"T"}}, false);
    check_thickness(s.thickness);
    d.spans.push_back(std::move(s));
  }
  // Checked last, so a fault inside a lone span is reported before the missing second one.
  if (d.spans.size() < 2)
    in.fail("span", std::to_string(d.spans.size()) +
                        " given; a blade needs at least two spans (hub and shroud)");
  return d;
}

BladeDesign read_design(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  // The file is taken whole, since parse_design works on text. An empty file yields empty text and
  // ends in the message that blade is missing.
  text << file.rdbuf();
  if (file.bad()) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  const std::filesystem::path p(path);
  // The folder of the design file becomes the base for its CSV names: "parts/blade.toml" gives
  // "parts", a bare "blade.toml" gives an empty base.
  return parse_design(text.str(), path, p.has_parent_path() ? p.parent_path().string() : "");
}

}  // namespace corvane::design
