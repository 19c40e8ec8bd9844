#pragma once

// The design's source form: reading design files and writing a design back as TOML.

#include <string>
#include <string_view>
#include <vector>

#include "corvane/design/design.hpp"

namespace corvane::design {

/// A design as data: the tree of tables, lists, numbers and words a front holds (parsed
/// JSON, a Python dict), handed to the layer as it stands instead of as TOML text.
struct Value {
  enum class Type { Null, Bool, Integer, Number, Text, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  long long integer = 0;
  double number = 0;
  std::string text;
  std::vector<Value> items;       ///< an array's entries, an object's values
  std::vector<std::string> keys;  ///< an object's keys, one per item, in order

  static Value of(bool b) {
    return with(Type::Bool, [&](Value& v) { v.boolean = b; });
  }
  static Value of(long long i) {
    return with(Type::Integer, [&](Value& v) { v.integer = i; });
  }
  static Value of(double x) {
    return with(Type::Number, [&](Value& v) { v.number = x; });
  }
  static Value of(std::string s) {
    return with(Type::Text, [&](Value& v) { v.text = std::move(s); });
  }
  static Value array() {
    return with(Type::Array, [](Value&) {});
  }
  static Value object() {
    return with(Type::Object, [](Value&) {});
  }
  /// An object's value by key; nullptr when it has none.
  const Value* find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &items[i];
    return nullptr;
  }
  void add(std::string key, Value v) {
    keys.push_back(std::move(key));
    items.push_back(std::move(v));
  }

 private:
  template <class F>
  static Value with(Type t, F set) {
    Value v;
    v.type = t;
    set(v);
    return v;
  }
};

/// The design in its source form, as TOML text that parse_design reads back to the same
/// design: tables that came from CSV files stay file names, every other table is written
/// inline, numbers in the shortest form that reads back to the same value; the angles in the
/// design's unit. Comments and the order of keys are not kept.
CORVANE_EXPORT std::string design_source(const BladeDesign& design);

/// The design as the text it was read from (`before`), changed only where its values changed:
/// a value's own text replaced, a key new to its table added there on a line of its own, a
/// table the text lacks added at its end; comments, order and the keys left to their defaults
/// stay as they were, and an unchanged design gives `before` itself. Where that cannot be
/// done (a key gone, a text that no longer reads, an edit that would not read back to the
/// design) it is the source form. `base_dir` is the folder the text's CSV files are named in.
CORVANE_EXPORT std::string edited_source(const std::string& before, const BladeDesign& design,
                                         const std::string& base_dir);

/// The design in its resolved form: a table design with every span written (each meanline as
/// its control points, every law's numbers as they are at that span), which reads back to
/// the same sections at those spans. Every table is written inline (tables read from CSV
/// files too), so that it reads back wherever it is written.
CORVANE_EXPORT std::string design_resolved(const BladeDesign& design);

/// The design's source form as JSON text: the tables of design_source as objects, its arrays
/// as arrays, numbers and words as they stand, for fronts that edit the design as data.
CORVANE_EXPORT std::string design_source_json(const BladeDesign& design);

/// Reads and checks a design file (TOML). Tables may be CSV files named relative to the
/// design file, or inline arrays.
CORVANE_EXPORT BladeDesign read_design(const std::string& path);
/// Reads and checks a design given as TOML text; `name` stands for the file in messages and
/// CSV tables are named relative to `base_dir`.
CORVANE_EXPORT BladeDesign parse_design(std::string_view toml_text, const std::string& name,
                                        const std::string& base_dir);
/// The same, its tables allowed to name only the files in `readable` (a front's guard: the
/// text comes from a request, which must not choose what is read); none when it is empty.
CORVANE_EXPORT BladeDesign parse_design(std::string_view toml_text, const std::string& name,
                                        const std::string& base_dir,
                                        const std::vector<std::string>* readable);
/// Reads and checks a design given as data (an object of tables, as design_value gives it):
/// the same keys, rules and messages as the file. A null anywhere is refused with its key.
CORVANE_EXPORT BladeDesign parse_design(const Value& design, const std::string& name,
                                        const std::string& base_dir,
                                        const std::vector<std::string>* readable = nullptr);

/// The design's source form as data: what design_source writes, as a tree that parse_design
/// reads back to the same design.
CORVANE_EXPORT Value design_value(const BladeDesign& design);

}  // namespace corvane::design
