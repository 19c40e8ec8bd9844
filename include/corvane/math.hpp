#pragma once

// Elementary functions correctly rounded (to nearest): each gives the double nearest to the
// exact value, so the same bits on every platform, compiler and optimisation level, where the
// system's libm differs by an ulp from one platform to the next. The design layer computes
// every written number with these; they are checked against MPFR on random and on the
// published hard-to-round arguments.
//
// NaN for a NaN argument; zeros and infinities as C's Annex F gives them. A result in the
// subnormal range (hypot of subnormal arguments, x^(3/2) of an x below 2^-681) may be an ulp
// off.

#include "corvane/export.hpp"

namespace corvane::math {

CORVANE_EXPORT double sin(double x) noexcept;
CORVANE_EXPORT double cos(double x) noexcept;
/// sin x and cos x at once: the same values as the two apart, in about the time of one.
CORVANE_EXPORT void sincos(double x, double& sine, double& cosine) noexcept;
CORVANE_EXPORT double tan(double x) noexcept;
CORVANE_EXPORT double atan(double x) noexcept;
/// The angle of (x, y) from the positive x axis, in [-pi, pi].
CORVANE_EXPORT double atan2(double y, double x) noexcept;
/// sqrt(x^2 + y^2) without overflow or underflow on the way.
CORVANE_EXPORT double hypot(double x, double y) noexcept;
/// sqrt(x^2 + y^2 + z^2), rounded once.
CORVANE_EXPORT double hypot(double x, double y, double z) noexcept;
/// e^x - 1, accurate also where e^x is close to 1.
CORVANE_EXPORT double expm1(double x) noexcept;
/// x^(3/2) = sqrt(x^3) for x >= 0.
CORVANE_EXPORT double pow_three_halves(double x) noexcept;

}  // namespace corvane::math
