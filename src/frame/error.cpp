/*
 * Turns an error number into a fixed text; what() returns the same string literal, so the pointer
 * outlives the Error object.
 */
#include "corvane/error.hpp"

namespace corvane {

const char* describe(ErrorNumber number) noexcept {
  switch (number) {
    case OverflowError:
      return "Overflow";
    case SubscriptError:
      return "Subscript out of range";
    case DivisionByZeroError:
      return "Division by zero";
    case OutOfStackSpaceError:
      return "Out of stack space";
    case ObjectNotSetError:
      return "Object variable not set";
  }
  // Reached only for a number without a case above.
  return "Unknown error";
}

const char* Error::what() const noexcept { return describe(number_); }

}  // namespace corvane
