#pragma once

#include <cstdint>

namespace corvane {

/// A stored value: IEEE 754 binary32.
using Single = float;
/// A count, an index or IPoints: 16-bit signed; arithmetic on it is checked.
using Integer = std::int16_t;
/// Array-bound arithmetic inside the lists: 32-bit signed, checked.
using Long = std::int32_t;

/// The most points a list holds: its room grows 16 slots at a time within the 16-bit range,
/// so the 32753rd point fails with OverflowError.
inline constexpr Integer kMaxPoints = 32752;

}  // namespace corvane
