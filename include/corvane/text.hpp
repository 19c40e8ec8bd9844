#pragma once

#include <cstdio>
#include <string>

namespace corvane {

/// A number as corvane prints it for people and files: 9 significant digits ("%.9g"), the
/// fewest with which every Single reads back as the same value.
inline std::string to_text(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", v);
  return buffer;
}

}  // namespace corvane
