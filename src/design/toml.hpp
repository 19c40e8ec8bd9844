#pragma once

// toml++ for the design layer. Its internal assertions are off in every build: on malformed
// input some of them fire where the parser goes on to report a clean parse error, and with
// NDEBUG it would turn them into assumptions the optimiser may act on. Neither may depend on
// what a user's file holds, so both are plain no-ops here.

#ifdef NDEBUG
#define CORVANE_TOML_NDEBUG
#undef NDEBUG
#endif
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#ifdef CORVANE_TOML_NDEBUG
#define NDEBUG
#undef CORVANE_TOML_NDEBUG
#endif

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::design::detail {

/// A table's entries in the order its text gives them (toml++ keeps them sorted by key): the
/// order fronts show a design's keys in.
inline std::vector<std::pair<std::string_view, const toml::node*>> in_source_order(
    const toml::table& t) {
  std::vector<std::pair<std::string_view, const toml::node*>> out;
  for (auto&& [key, value] : t) out.emplace_back(key.str(), &value);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    const toml::source_position pa = a.second->source().begin, pb = b.second->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return out;
}

}  // namespace corvane::design::detail
