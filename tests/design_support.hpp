#pragma once

// Helpers shared by the design layer's suites.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

/// Whether `f` is refused with a message that holds `message`; the message it got if not.
template <class F>
testing::AssertionResult refused_with(F&& f, std::string_view message) {
  const std::string got = refusal(std::forward<F>(f));
  if (got.find(message) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "refused with \"" << got << "\", not \"" << message << "\"";
}

}  // namespace corvane::design::testing_support
