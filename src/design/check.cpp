// The design's rules, in one place: what a meanline, an angle table and a thickness table
// must be, and what a whole design must be. The readers (design files, CSV tables, a front's
// arrays) only read; these decide. The rules that need the built geometry (sides crossing,
// the room between blades, the angle spline, the work budget) are the blade's, in blade.cpp.

#include <cmath>
#include <numbers>

#include "corvane/design.hpp"
#include "corvane/design/schema.hpp"
#include "messages.hpp"
#include "span.hpp"

namespace corvane::design {
namespace {

using detail::number;
using detail::short_number;

void require_rows(const Table& t, const char* what) {
  if (t.rows() < 2)
    throw InputError(t.path + ": " + std::to_string(t.rows()) + " data row" +
                     (t.rows() == 1 ? "" : "s") + "; a " + what + " needs at least 2");
  if (t.rows() > static_cast<std::size_t>(kMaxPoints))
    throw InputError(t.path + ": " + std::to_string(t.rows()) + " data rows; a " + what +
                     " holds at most " + std::to_string(kMaxPoints) + " points");
}

[[noreturn]] void fail(const BladeDesign& d, const std::string& key, const std::string& rule) {
  throw InputError(d.path + ": " + key + ": " + rule, ErrorPlace{d.path, key, 0, rule});
}

/// Row `i` of table `t` breaks a rule: the message "WHERE: column C: TEXT", and the place
/// with the cell's key path where the table has a key.
[[noreturn]] void row_fail(const Table& t, std::size_t i, const std::string& column,
                           const std::string& text) {
  ErrorPlace place;
  place.file = t.inline_table ? t.path.substr(0, t.path.rfind(": " + t.key)) : t.path;
  if (!t.key.empty())
    place.key = t.inline_table ? t.key + "." + column + "[" + std::to_string(i) + "]" : t.key;
  place.row = static_cast<long>(t.lines.at(i));
  place.rule = text;
  throw InputError(t.where(i) + ": column " + column + ": " + text, std::move(place));
}

/// A table of one value against span fractions (the lean, the sweep): rising from 0 to 1.
void check_over_span(const Table& t, const char* key, const char* value) {
  if (!t.has("span") || !t.has(value) || t.rows() < 1)
    throw InputError(t.path + ": the " + key + " table needs columns span and " + value +
                     " and a row");
  const auto& sp = t.column("span").values;
  for (std::size_t i = 0; i < t.rows(); ++i) {
    if (!(sp[i] >= 0 && sp[i] <= 1) || (i > 0 && !(sp[i] > sp[i - 1])))
      row_fail(t, i, "span", number(sp[i]) + "; span fractions run from 0 to 1 and rise strictly");
  }
}

/// Every row of a law's number held to its rule, so that a row between the spans built is
/// refused as much as one a span lands on. `ok` tests a value as written (degrees or radians
/// as the design states them, a length or a fraction); `rule` says what it must be.
template <class Ok>
void check_rows(const BladeDesign& d, const SpanValue& v, const std::string& key, Ok ok,
                const std::string& rule) {
  for (std::size_t i = 0; i < v.value.size(); ++i) {
    if (ok(v.value[i])) continue;
    const std::string row = v.span.empty() ? "" : " (the row at span " + number(v.span[i]) + ")";
    fail(d, key, number(v.value[i]) + row + " " + rule);
  }
}

/// Every row of a law's number held to its key's range in the schema: `path` names the key
/// there, `where` the number in messages.
void check_range(const BladeDesign& d, const SpanValue& v, const std::string& where,
                 std::string_view path) {
  const Key& k = *find_key(path);
  const bool radians = k.kind == KeyKind::Angle && !v.degrees;
  check_rows(
      d, v, where, [&](double x) { return k.allows(radians ? x * 180 / std::numbers::pi : x); },
      k.rule());
}

/// An angle law's shape numbers: 0 <= front <= aft <= 1 at every span. The two may vary
/// over different rows, so they are compared at each row of either and at 1001 spans between.
void check_angle_law(const BladeDesign& d, const AngleLaw& law, const std::string& where) {
  if (law.in_theta()) return;
  if (law.shape == AngleShape::BSpline) return;  // its angles are held as they are read
  if (law.shape != AngleShape::Bezier) {
    check_range(d, law.transition, where + "transition", "angles.transition");
    check_range(d, law.beta_transition, where + "beta_transition", "angles.beta_transition");
    return;
  }
  check_range(d, law.front, where + "front", "angles.front");
  check_range(d, law.aft, where + "aft", "angles.aft");
  std::vector<double> at = law.front.span;
  at.insert(at.end(), law.aft.span.begin(), law.aft.span.end());
  for (int i = 0; i <= 1000; ++i) at.push_back(i / 1000.0);
  for (const double f : at) {
    const double front = law.front.written_at(f), aft = law.aft.written_at(f);
    if (!(front <= aft))
      fail(d, where + "front",
           number(front) + " at span " + number(f) + " lies after aft (" + number(aft) +
               "); the turning's shape numbers keep 0 <= front <= aft <= 1");
  }
}

/// A thickness family's numbers, row by row. The trailing edge against the maximum is a rule
/// of each span (a fraction of the chord needs the chord), held where the span is built.
void check_family(const BladeDesign& d, const ThicknessFamily& f, const std::string& where) {
  const char* t_max = f.t_max_of_chord ? "t_max_chord" : "t_max";
  check_range(d, f.t_max, where + t_max, std::string("thickness.") + t_max);
  for (const auto& [key, v] : {std::pair{"s_max", &f.s_max}, std::pair{"le_radius", &f.le_radius},
                               std::pair{"te_thickness", &f.te_thickness}})
    check_range(d, *v, where + key, std::string("thickness.") + key);
  if (f.te_wedge) {
    const Key& k = *find_key("thickness.te_wedge");
    check_rows(
        d, *f.te_wedge, where + "te_wedge",
        [&](double x) { return k.allows(f.te_wedge->degrees ? x : x * 180 / std::numbers::pi); },
        "is outside 0 to 1.5 rad (about 86 degrees)");
  }
}

}  // namespace

std::string detail::whole_number_rule(long long lo, long long hi, const char* of) {
  return std::string("a whole number") + (of ? std::string(" of ") + of : "") + " from " +
         std::to_string(lo) + " to " + std::to_string(hi);
}

void check_meanline(const Table& t) {
  for (const char* name : {"Z", "R"}) {
    if (!t.has(name))
      throw InputError(t.path + ": the header has no column " + name +
                       "; a meanline needs Z and R" + t.separator_hint());
  }
  require_rows(t, "meanline");
  const auto& r = t.column("R").values;
  for (std::size_t i = 0; i < t.rows(); ++i) {
    if (!(r[i] > 0))
      row_fail(t, i, "R",
               number(r[i]) +
                   " is not above 0; a meanline point on the axis makes m' = integral of dm/r "
                   "diverge");
  }
}

void check_angles(const Table& t) {
  if (!t.has("S")) throw InputError(t.path + ": the header has no column S" + t.separator_hint());
  if (t.has("Beta") == t.has("Theta"))
    throw InputError(t.path +
                     ": the header must name exactly one of Beta (to compute Theta) and "
                     "Theta (to compute Beta)");
  require_rows(t, "blade-angle distribution");
  const auto& s = t.column("S").values;
  for (std::size_t i = 0; i < t.rows(); ++i) {
    if (!(s[i] >= 0 && s[i] <= 1))
      row_fail(t, i, "S", number(s[i]) + " is outside 0 to 1 (leading edge to trailing edge)");
    if (i > 0 && s[i] < s[i - 1])
      throw InputError(t.where(i - 1, i) + ": S falls from " + number(s[i - 1]) + " to " +
                       number(s[i]) + "; S must rise along the blade");
  }
  if (t.has("Beta")) {
    const auto& beta = t.column("Beta").values;
    for (std::size_t i = 0; i < t.rows(); ++i) {
      if (!(std::abs(static_cast<double>(beta[i])) < std::numbers::pi / 2))
        // Six digits: the table holds radians as Singles, so more would show their rounding.
        row_fail(t, i, "Beta",
                 short_number(static_cast<double>(beta[i]) * 180 / std::numbers::pi) +
                     " degrees; the blade angle must lie strictly between -90 and 90 degrees "
                     "(tan Beta is infinite at 90)");
    }
  }
}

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
      row_fail(t, i, "S", number(s[i]) + " is outside 0 to 1 (leading edge to trailing edge)");
    if (i > 0 && !(s[i] > s[i - 1]))
      throw InputError(t.where(i - 1, i) + ": S does not rise (" + number(s[i - 1]) + " then " +
                       number(s[i]) + "); S must rise strictly along the blade");
    if (!(th[i] > 0))
      row_fail(t, i, "T",
               number(th[i]) +
                   " is not above 0; the blade needs a thickness everywhere, its edges are "
                   "closed with radius T/2");
  }
  if (s.front() != 0 || s.back() != 1)
    throw InputError(t.path + ": S runs from " + number(s.front()) + " to " + number(s.back()) +
                     "; a thickness table covers the blade from S = 0 to S = 1");
}

Settings settings(std::optional<long long> ipoints, std::optional<double> le_theta,
                  std::string_view ipoints_name, std::string_view le_theta_name) {
  Settings s;
  if (ipoints) {
    if (*ipoints < kMinIPoints || *ipoints > kMaxIPoints)
      throw InputError(std::string(ipoints_name) + ": " + std::to_string(*ipoints) +
                       " is outside " + std::to_string(kMinIPoints) + " to " +
                       std::to_string(kMaxIPoints));
    s.ipoints = static_cast<Integer>(*ipoints);
  }
  if (le_theta) {
    const auto single = static_cast<Single>(*le_theta);
    if (!std::isfinite(single))
      throw InputError(std::string(le_theta_name) +
                       ": a finite number within the single-precision range is needed");
    s.le_theta = single;
  }
  return s;
}

std::string step_length_unit(const std::string& unit) {
  if (unit == "mm") return "MM";
  if (unit == "cm") return "CM";
  if (unit == "m") return "M";
  if (unit == "in" || unit == "inch") return "INCH";
  if (unit == "ft" || unit == "foot") return "FT";
  if (unit == "um") return "UM";
  return {};
}

void check(const BladeDesign& d) {
  if (!(d.blade_count >= kMinBlades && d.blade_count <= kMaxBlades))
    fail(d, "blade.count",
         std::to_string(d.blade_count) + " is not " +
             detail::whole_number_rule(kMinBlades, kMaxBlades, "blades"));
  if (d.length_unit.empty() || d.length_unit.size() > 16 ||
      d.length_unit.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
          std::string::npos)
    fail(d, "blade.length_unit", "must be a unit name of letters only, such as \"mm\"");
  if (d.rotation != 1 && d.rotation != -1)
    fail(d, "blade.rotation", "is +1 (\"+theta\") or -1 (\"-theta\")");
  if (d.ipoints && !(*d.ipoints >= kMinIPoints && *d.ipoints <= kMaxIPoints))
    fail(d, "blade.ipoints",
         std::to_string(*d.ipoints) + " is not " +
             detail::whole_number_rule(kMinIPoints, kMaxIPoints));
  if (d.hub) check_meanline(*d.hub);
  if (d.shroud) check_meanline(*d.shroud);
  if (const Key& k = *find_key("stacking.s"); !k.allows(d.stack_s))
    fail(d, "stacking.s", number(d.stack_s) + " " + k.rule());
  if (d.lean) check_over_span(*d.lean, "lean", "Theta");
  if (d.sweep) check_over_span(*d.sweep, "sweep", "M");
  if (d.tip_gap) {
    if (!(d.tip_gap->le >= 0 && d.tip_gap->te >= 0 && std::isfinite(d.tip_gap->le) &&
          std::isfinite(d.tip_gap->te)))
      fail(d, "blade.tip_gap",
           number(d.tip_gap->le) + " to " + number(d.tip_gap->te) +
               "; a tip gap is a finite clearance of 0 or more");
    if (!d.channel)
      fail(d, "blade.tip_gap",
           "a table design's last span is its tip; a tip gap cuts a channel design's blade");
  }
  if (d.channel) {
    if (d.sweep)
      fail(d, "stacking.sweep", "a channel design's sweep is its edge lines; give them instead");
    check_meanline(d.channel->hub);
    check_meanline(d.channel->shroud);
    for (const auto& curve : {d.channel->leading_curve, d.channel->trailing_curve})
      if (curve) check_meanline(*curve);
    if (!(d.channel->samples >= kMinChannelSamples && d.channel->samples <= kMaxChannelSamples))
      fail(d, "channel.samples",
           std::to_string(d.channel->samples) + " is not " +
               detail::whole_number_rule(kMinChannelSamples, kMaxChannelSamples));
    if (d.thickness_table) check_thickness(*d.thickness_table);
    if (d.angle_law) check_angle_law(d, *d.angle_law, "angles.");
    if (d.family) check_family(d, *d.family, "thickness.");
    return;  // its spans are made from the channel and the laws, checked here
  }
  // The given spans: their order first, then each span's tables.
  for (std::size_t k = 0; k < d.spans.size(); ++k) {
    const std::string key = "span[" + std::to_string(k) + "].span";
    const double f = d.spans[k].span;
    if (!find_key("span[].span")->allows(f))
      fail(d, key, number(f) + " is outside 0 (hub) to 1 (shroud)");
    if (k > 0 && !(f > d.spans[k - 1].span))
      fail(d, key,
           number(f) + " does not rise above the span before it (" + number(d.spans[k - 1].span) +
               "); spans are given from hub to shroud");
  }
  for (std::size_t k = 0; k < d.spans.size(); ++k) {
    const SpanInput& s = d.spans[k];
    check_meanline(s.meanline);
    const std::string key = "span[" + std::to_string(k) + "].";
    if (s.angle_law)
      check_angle_law(d, *s.angle_law, key + "angles.");
    else
      check_angles(s.angles);  // a law's table is sampled from a checked law
    if (s.family)
      check_family(d, *s.family, key + "thickness.");
    else
      check_thickness(s.thickness);
    if (k > 0 && bool(s.family) != bool(d.spans.front().family))
      fail(d, "span[" + std::to_string(k) + "].thickness",
           "every span gives its thickness the same way: all as tables or all as a family "
           "(their sections are blended point by point)");
  }
  if (d.spans.empty()) fail(d, "span", "none given; a blade needs at least one span");
}

}  // namespace corvane::design
