#pragma once

#include "corvane/export.hpp"
#include "corvane/types.hpp"

namespace corvane {

/// How Setup resamples a definition of `controls` control points (at least 2) at IPoints
/// `ipoints`: IPoints is raised to the number of segments (controls - 1) when it is smaller,
/// each segment gets IPoints / segments samples (rounded half to even) and the last control
/// point one more. Both definitions follow it; fronts ask it how long a list will be.
struct Resampling {
  Integer ipoints;      ///< IPoints after Setup
  Integer per_segment;  ///< samples per segment
  long points;          ///< resampled points in all: segments * per_segment + 1
};

/// The resampling of `controls` control points at `ipoints`. Fewer than 2 control points
/// fail as Setup does (DivisionByZeroError, or OverflowError when IPoints is raised to 0).
CORVANE_EXPORT Resampling resampling(Integer controls, Integer ipoints);

}  // namespace corvane
