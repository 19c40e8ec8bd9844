#pragma once

// The design's keys, each stated once: its kind, unit, range, default and what it means. The
// parser's key lists and range rules, the docs' key table, the page's fields and sliders and
// Python's key checks all read it.

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/export.hpp"

namespace corvane::design {

/// What a key holds. A Group holds keys of its own; a Table is a CSV file name or an inline
/// table of columns; a Choice one of a few words.
enum class KeyKind { Group, Number, Count, Fraction, Angle, Length, Table, Choice, Text };

/// "number", "count", ...: the kind as the schema's users read it.
CORVANE_EXPORT std::string_view kind_name(KeyKind kind) noexcept;

/// One key of the design. Its path is canonical: names joined by dots, a list of tables as
/// NAME[] ("span[].angles.beta_out"); angles' ranges in degrees, the rest in the key's unit.
struct Key {
  std::string_view path;
  KeyKind kind = KeyKind::Number;
  std::string_view description;
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
  bool min_open = false, max_open = false;  ///< the range excludes its end
  std::string_view fallback;                ///< the default, as the source form writes it
  bool required = false;
  bool over_span = false;  ///< may be given as a value over the span { span, value }
  bool list = false;       ///< a list of such values
  /// A Choice's words, or the columns a Table (or a Group that may be a table) holds.
  std::vector<std::string_view> words;
  /// Where a view draws the key as a handle to drag: "VIEW:X:Y" for a table's rows (columns X
  /// and Y), "VIEW:start" or "VIEW:end" for a value at one end of the blade; "" for none.
  std::string_view handle;

  /// "" for lengths and plain numbers, "length" or "angle": the design's unit applies.
  std::string_view unit() const noexcept;
  bool has_range() const noexcept { return std::isfinite(min) || std::isfinite(max); }
  /// Whether x lies in the range (x in the key's own unit: degrees for angles).
  bool allows(double x) const noexcept {
    return (min_open ? x > min : x >= min) && (max_open ? x < max : x <= max);
  }
  /// The range as messages say it: "is outside 0.1 to 0.9", "is not above 0".
  std::string rule() const;
  /// The default as a number, and as a word (its quotes off), for the readers.
  double default_number() const;
  std::string default_word() const;
  /// The key's name: its path's last part.
  std::string_view name() const noexcept;
};

/// Every key of the design, groups before their keys, in the order the source form writes
/// them.
CORVANE_EXPORT const std::vector<Key>& schema();

/// The key at a path, canonical or with list indices ("span[2].angles.beta_in",
/// "span.2.angles.beta_in" and "span[].angles.beta_in" are one key); nullptr for none.
/// A table's cells ("channel.hub.R[3]") are the table's key.
CORVANE_EXPORT const Key* find_key(std::string_view path);

/// The key in its canonical path with its indices kept: "span.0.x" -> "span[0].x".
CORVANE_EXPORT std::string canonical_path(std::string_view path);

/// The names of the keys directly under a group ("" for the file's top level, "blade",
/// "span[]").
CORVANE_EXPORT std::vector<std::string_view> keys_under(std::string_view group);

/// The schema as JSON: {"keys": [{"path", "kind", "unit", "min", "max", "min_open",
/// "max_open", "default", "required", "over_span", "list", "words", "description"}, ...]};
/// min and max null where unbounded.
CORVANE_EXPORT std::string schema_json();

/// "; did you mean NAME?" for the nearest of `known` to `key` when it is near, else "".
CORVANE_EXPORT std::string nearest_name(std::string_view key,
                                        const std::vector<std::string_view>& known);

}  // namespace corvane::design
