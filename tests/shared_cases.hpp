#pragma once

// The design cases the C++, command and Python suites share (tests/data/designs).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::testing_cases {

/// A design the design layer refuses: its file, what is wrong, and a fragment of the message.
struct RefusedDesign {
  std::string path, what, message;
};

/// Every case under `folder` (tests/data/designs/bad), in the order of their names.
inline std::vector<RefusedDesign> refused_designs(const std::filesystem::path& folder) {
  std::vector<RefusedDesign> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".toml") continue;
    std::ifstream in(entry.path());
    RefusedDesign c{entry.path().string(), {}, {}};
    std::string line;
    std::getline(in, line);
    c.what = line.substr(std::min<std::size_t>(2, line.size()));
    std::getline(in, line);
    const std::string mark = "# refused: ";
    if (line.rfind(mark, 0) == 0) c.message = line.substr(mark.size());
    out.push_back(c);
  }
  std::sort(out.begin(), out.end(),
            [](const RefusedDesign& a, const RefusedDesign& b) { return a.path < b.path; });
  return out;
}

}  // namespace corvane::testing_cases
