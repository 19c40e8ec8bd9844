#pragma once

// What the blade needs of one span beyond the public camber line: the meanline object, for
// lookups by m' at the sections' own points.

#include "corvane/corvane.hpp"
#include "corvane/design.hpp"

namespace corvane::design::detail {

/// The camber line as camber_line gives it; `meanline` receives the set-up MDef it lies on.
Camber camber_line(const Table& meanline_table, const Table& angles, const Settings& settings,
                   Ref<MDef>& meanline);

/// "(error N: text)" for a core error.
std::string error_text(const Error& e);

/// A number as messages print it (9 significant digits).
std::string number(double v);

}  // namespace corvane::design::detail
