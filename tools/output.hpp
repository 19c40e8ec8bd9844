#pragma once

// Output files that appear whole or not at all.

#include <functional>
#include <ostream>
#include <string>

namespace corvane::cli {

/// Writes `path` through `write`: the content goes to a new file beside the target, which is
/// renamed over the target only when everything was written. On failure nothing is left.
void write_file_atomically(const std::string& path,
                           const std::function<void(std::ostream&)>& write);

/// Moves the finished file `from` over `to` in the same way (copying across file systems).
void install_file(const std::string& from, const std::string& to);

}  // namespace corvane::cli
