#pragma once

#include <charconv>
#include <string>
#include <system_error>

namespace corvane {

/// Writes `v` as corvane prints numbers for people and files, 9 significant digits (the
/// fewest with which every Single reads back as the same value), into `out` (at least 32
/// characters), and returns the end. The same characters as printf's "%.9g", without its
/// locale and format parsing.
inline char* write_text(char* out, double v) {
  return std::to_chars(out, out + 32, v, std::chars_format::general, 9).ptr;
}

/// `v` as write_text writes it.
inline std::string to_text(double v) {
  char buffer[32];
  return std::string(buffer, write_text(buffer, v));
}

}  // namespace corvane
