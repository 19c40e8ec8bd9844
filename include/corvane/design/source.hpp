#pragma once

// The design's source form: reading design files and writing a design back as TOML.

#include <string>
#include <string_view>
#include <vector>

#include "corvane/design/design.hpp"

namespace corvane::design {

/// The design in its source form, as TOML text that parse_design reads back to the same
/// design: tables that came from CSV files stay file names, every other table is written
/// inline, numbers in the shortest form that reads back to the same value; the angles in the
/// design's unit. Comments and the order of keys are not kept.
CORVANE_EXPORT std::string design_source(const BladeDesign& design);

/// The design in its resolved form: a table design with every span written (each meanline as
/// its control points, every law's numbers as they are at that span), which reads back to
/// the same sections at those spans.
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

}  // namespace corvane::design
