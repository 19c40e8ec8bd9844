#pragma once

// Helpers shared by the design layer's suites.

#include <string>

#include "corvane/design.hpp"

namespace corvane::design::testing_support {

/// The message of the InputError that `f` throws, or "accepted" when it throws none.
template <class F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (const InputError& e) {
    return e.what();
  }
  return "accepted";
}

}  // namespace corvane::design::testing_support
