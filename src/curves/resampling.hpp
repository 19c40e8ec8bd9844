#pragma once

// The resampling rule's two steps, in the order Setup takes them: a failure of the second
// leaves IPoints raised.

#include "corvane/resampling.hpp"
#include "frame/numeric.hpp"

namespace corvane::detail {

/// IPoints raised to the number of segments (controls - 1) when it is smaller.
inline Integer raised_ipoints(Integer controls, Integer ipoints) {
  const Integer segments = sub(controls, Integer{1});
  return ipoints < segments ? segments : ipoints;
}

/// Samples per segment at the raised IPoints: IPoints / segments, rounded half to even.
/// Fewer than 2 control points fail as the division does (DivisionByZeroError, or
/// OverflowError for 0 / 0).
inline Integer segment_samples(Integer controls, Integer raised) {
  return to_integer(Dbl(raised) / sub(controls, Integer{1}));
}

}  // namespace corvane::detail
