/*
 * Throws the Error for a statement's flags; kInvalid alone gives OverflowError.
 */
#include "frame/numeric.hpp"

namespace corvane::detail {

void raise_flags(unsigned flags) {
  throw Error((flags & kDivideByZero) != 0 ? DivisionByZeroError : OverflowError);
}

}  // namespace corvane::detail
