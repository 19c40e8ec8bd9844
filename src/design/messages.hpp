#pragma once

// How the design layer's messages say numbers and rules, and how it reads a file whole.

#include <string>

#include "corvane/error.hpp"

namespace corvane::design::detail {

/// "(error N: text)" for a core error.
std::string error_text(const Error& e);

/// The largest design file or table read, in bytes.
constexpr long long kMaxFileBytes = 64LL << 20;

/// The whole of a regular file of at most kMaxFileBytes; anything else (a folder, a device,
/// a FIFO, a larger file) is refused with InputError naming the path and the `what` it is.
std::string read_text(const std::string& path, const char* what);

/// A number as messages print it (9 significant digits).
std::string number(double v);

/// "a whole number[ of <what>] from <lo> to <hi>": how the rules on counts are worded, for
/// the readers that refuse what cannot even be held (a fraction, a number beyond the type).
std::string whole_number_rule(long long lo, long long hi, const char* of = nullptr);

/// A number with six significant digits, for values shown rounded (angles from binary32).
std::string short_number(double v);

}  // namespace corvane::design::detail
