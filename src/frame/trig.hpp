#pragma once

// tan and atan correctly rounded in binary64 (round to nearest): the double nearest to the
// exact value, so the same bits on every platform, compiler and optimisation level. Only
// +, -, *, / and integer arithmetic are used, which IEEE 754 defines exactly.
//
// The common cases, tan for |x| <= 1.25 and atan for |x| <= 4, are evaluated here, inline,
// mostly in binary64; the rest (and the rare arguments whose rounding that cannot decide) in
// trig.cpp.

#include <bit>
#include <cstdint>
#include <type_traits>

#include "frame/inline.hpp"
#include "frame/trig_tables.hpp"

namespace corvane::detail {

/// tan_rn and atan_rn by their precise evaluation alone, which they fall back on where the
/// fast one cannot decide the rounding: the same results, a few hundred times slower.
double tan_precise(double x) noexcept;
double atan_precise(double x) noexcept;

/// tan_rn and atan_rn without their inline first attempt.
double tan_general(double x) noexcept;
double atan_general(double x) noexcept;

namespace trig {

using u64 = std::uint64_t;

inline double magnitude(double x) {
  return std::bit_cast<double>(std::bit_cast<u64>(x) & ~(u64{1} << 63));
}

// ---- Double-double arithmetic: an unevaluated sum hi + lo with |lo| <= ulp(hi) ----

/// On one lane (V = double) or on two at once (V = Pair, below).
template <class V>
struct DDLanes {
  V hi, lo;
};
using DD = DDLanes<double>;

inline DD two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
/// a + b exactly, for |a| >= |b|.
template <class V>
CORVANE_INLINE DDLanes<V> fast_two_sum(V a, V b) {
  const V s = a + b;
  return {s, b - (s - a)};
}
/// a = hi + lo with 26 significant bits in each (Veltkamp).
template <class V>
CORVANE_INLINE DDLanes<V> split(V a) {
  const V t = 134217729.0 * a;  // 2^27 + 1
  const V hi = t - (t - a);
  return {hi, a - hi};
}
/// a * b exactly (Dekker), without relying on a fused multiply-add.
inline DD two_prod(double a, double b) {
  const double p = a * b;
  const DD x = split(a), y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}
inline DD neg(DD a) { return {-a.hi, -a.lo}; }

/// The ends of the rounding test's interval: v - rel * |v| and v + rel * |v|, each rounded to
/// double (either order: the ends swap with the sign).
template <class V>
CORVANE_INLINE void rounding_ends(DDLanes<V> v, double rel, V& below, V& above) {
  const V e = rel * v.hi;
  below = v.hi + (v.lo - e);
  above = v.hi + (v.lo + e);
}

/// The rounding test: true, with the result in `r`, when every value within rel * |v| of
/// v rounds to the same double. The bound is far above the roundings of the test itself.
inline bool decided(DD v, double rel, double& r) {
  double below, above;
  rounding_ends(v, rel, below, above);
  if (below != above) return false;
  r = below;
  return true;
}

/// The relative error bound of tan_short's value (see there).
inline constexpr double kShortError = 0x1p-63;

#if defined(__GNUC__)
/// Two binary64 lanes: each operation works on both, with the same IEEE rounding as on one.
typedef double Pair __attribute__((vector_size(16)));
#endif

/// Lane k of v: v itself for one lane (double), v[k] for two (Pair).
template <class V>
CORVANE_INLINE double lane(V v, int k) {
  if constexpr (std::is_same_v<V, double>) {
    (void)k;
    return v;
  } else {
    return v[k];
  }
}

/// The field f of the rows, one per lane, as a V.
template <class V>
CORVANE_INLINE V gather(const TanRow* const* rows, double TanRow::*f) {
  if constexpr (std::is_same_v<V, double>) {
    return rows[0]->*f;
  } else {
    return V{rows[0]->*f, rows[1]->*f};
  }
}

/// tan x for 2^-27 <= x <= 1.25 from the nearest c = i/256 and t = x - c (|t| <= 2^-9),
/// mostly in binary64: tan(c + t) = T + U t (1 + w), where T = tan c and U = 1 + T^2 come from
/// the table as double-doubles, U t is exact (Dekker), and 1 + w = (1 + a) / (1 - e) with
/// tan t = t (1 + a) (a < 2^-19.5) and e = T tan t. The roundings that matter are those of w:
/// a few ulps of |w| <= T |t| + a, weighed by U |t| / tan x <= 2 U |t| / T, so at most about
/// 2^-51 U t^2 <= 2^-65.7 of the result (U <= 10.1); everything else is below 2^-69. The
/// bound leaves a factor of 4 (measured worst: 2^-65.75, at x = 1.24). The rounding test:
/// every value within that bound of the result rounds to `below` when below == above, which
/// fails for about one argument in 700.
///
/// On one argument (V = double) or on two at once (V = Pair), lane by lane the same
/// operations in the same order, so the same bits; the two lanes share one division.
template <class V>
CORVANE_INLINE DDLanes<V> tan_short_value(V x) {
  constexpr int kLanes = sizeof(V) / sizeof(double);
  // i = x * 256 rounded, read off the low bits of the sum with 1.5 * 2^52.
  const V shifted = x * 256 + 0x1.8p52;
  const V c = (shifted - 0x1.8p52) * 0x1p-8;
  const TanRow* rows[kLanes];
  for (int k = 0; k < kLanes; ++k)
    rows[k] = &kTanRows[static_cast<unsigned>(std::bit_cast<u64>(lane(shifted, k))) & 0x1ff];
  const V tan_hi = gather<V>(rows, &TanRow::tan_hi), sec2_hi = gather<V>(rows, &TanRow::sec2_hi);
  const V t = x - c;  // exact (Sterbenz)
  const V t2 = t * t;
  const V a = t2 * kTanShort[0] + (t2 * t2) * (kTanShort[1] + t2 * kTanShort[2]);
  const V e = tan_hi * (t + t * a);
  const V w = (a + e) / (1 - e);
  // U t exactly (Dekker). t has at most 24 significant bits when x is a binary32 value, the
  // common case: then it needs no split.
  const V p = sec2_hi * t;
  const V sec2_top = gather<V>(rows, &TanRow::sec2_top);
  const V sec2_bottom = gather<V>(rows, &TanRow::sec2_bottom);
  u64 low_bits = 0;
  for (int k = 0; k < kLanes; ++k) low_bits |= std::bit_cast<u64>(lane(t, k));
  V p_error;
  if ((low_bits & 0x1fffffff) == 0) {
    p_error = (sec2_top * t - p) + sec2_bottom * t;
  } else {
    const DDLanes<V> h = split(t);
    p_error = ((sec2_top * h.hi - p) + sec2_top * h.lo + sec2_bottom * h.hi) + sec2_bottom * h.lo;
  }
  const DDLanes<V> sum = fast_two_sum(tan_hi, p);  // |p| <= |T| but where T = 0
  const V lo =
      sum.lo +
      ((gather<V>(rows, &TanRow::tan_lo) + (p_error + gather<V>(rows, &TanRow::sec2_lo) * t)) +
       p * w);
  return {sum.hi, lo};
}

/// tan_short_value and its rounding test's ends.
template <class V>
CORVANE_INLINE void tan_short_lanes(V x, V& below, V& above) {
  rounding_ends(tan_short_value(x), kShortError, below, above);
}

/// tan_short_lanes on one argument: false when the rounding cannot be decided.
inline bool tan_short(double x, double& result) {
  double below, above;
  tan_short_lanes(x, below, above);
  result = below;
  return below == above;
}

#if defined(__GNUC__)
/// tan_short on two arguments at once. Both must lie in tan_short's range. decided[k] says
/// whether lane k's rounding was decided, with its result in result[k].
inline void tan_short_pair(double x0, double x1, double result[2], bool decided[2]) {
  Pair below, above;
  tan_short_lanes(Pair{x0, x1}, below, above);
  for (int k = 0; k < 2; ++k) {
    decided[k] = below[k] == above[k];
    result[k] = below[k];
  }
}
#endif

/// The relative error bound of atan_short's value (see there).
inline constexpr double kAtanShortError = 0x1p-64;

/// atan x for 2^-27 <= x <= 4 from the nearest c on a grid of step h (2^-8 up to 1, 2^-6
/// above): atan x = atan c + atan d with d = (x - c) / (1 + x c), |d| <= 2^-8. x - c and
/// 1 + x c are exact (c has at most 9 significant bits), and d = q + q' with q the quotient
/// to a few ulps and q' the correction from its exact residual. atan d - d = -d^3/3 + d^5/5 - d^7/7
/// (the next term is below 2^-67 d) weighs at most 2^-16 d, so its roundings stay below
/// 2^-69 of d, which is at most the result; everything else is below 2^-100. The bound leaves
/// a factor of 32. False when the rounding cannot be decided from it: about one argument in
/// 1500.
inline bool atan_short(double x, double& result) {
  const bool wide = x > 1;
  const double shifted = x * (wide ? 64 : 256) + 0x1.8p52;
  const double c = (shifted - 0x1.8p52) * (wide ? 0x1p-6 : 0x1p-8);
  const auto j = static_cast<unsigned>(std::bit_cast<u64>(shifted)) & 0x1ff;
  const double* row = kAtanRows[wide ? j + 192 : j];
  const double n = x - c;  // exact (Sterbenz, or c = 0)
  // 1 + x c as a double-double: x = xh + xl with 26 bits each, so xh c and xl c are exact.
  const DD xs = split(x);
  const DD one_plus = two_sum(1, xs.hi * c);
  const DD d = fast_two_sum(one_plus.hi, one_plus.lo + xs.lo * c);
  // q = n / d to a few ulps, and its correction from the exact residual n - q d.
  const double inverse = 1 / d.hi;
  const double q = n * inverse;
  const DD qd = two_prod(q, d.hi);
  const double correction = (((n - qd.hi) - qd.lo) - q * d.lo) * inverse;
  const double q2 = q * q;
  const double odd_terms = q * q2 * (-kThird[0] + q2 * (kAtanSeries[0] + q2 * kAtanSeries[1]));
  const DD sum = fast_two_sum(row[0], q);  // |q| <= atan c but where c = 0
  const double lo = sum.lo + (row[1] + (correction + odd_terms));
  return decided({sum.hi, lo}, kAtanShortError, result);
}

}  // namespace trig

/// tan(x) rounded to nearest; NaN for a NaN or an infinity.
inline double tan_rn(double x) noexcept {
  const double ax = trig::magnitude(x);
  double result;
  if (ax >= 0x1p-27 && ax <= 1.25 && trig::tan_short(ax, result)) return x < 0 ? -result : result;
  return tan_general(x);
}

/// tan_rn of two arguments, r[k] = tan_rn(x[k]), faster where both take tan_short's path.
inline void tan_rn_pair(const double x[2], double r[2]) noexcept {
#if defined(__GNUC__)
  const double a0 = trig::magnitude(x[0]), a1 = trig::magnitude(x[1]);
  if (a0 >= 0x1p-27 && a0 <= 1.25 && a1 >= 0x1p-27 && a1 <= 1.25) [[likely]] {
    double result[2];
    bool decided[2];
    trig::tan_short_pair(a0, a1, result, decided);
    for (int k = 0; k < 2; ++k)
      r[k] = !decided[k] ? tan_general(x[k]) : x[k] < 0 ? -result[k] : result[k];
    return;
  }
#endif
  r[0] = tan_rn(x[0]);
  r[1] = tan_rn(x[1]);
}

/// sin, cos, atan2, hypot, expm1 and x^(3/2) rounded to nearest (trig.cpp): NaN for a NaN
/// argument, the limits of C's Annex F at zeros and infinities. Results in the subnormal
/// range, which hypot of subnormal arguments and x^(3/2) of an x below 2^-681 give, are
/// rounded twice (to 53 bits, then to the subnormal's), so they may be an ulp off.
double sin_rn(double x) noexcept;
double cos_rn(double x) noexcept;
/// sin_rn(x) and cos_rn(x) at once, faster than the two apart.
void sin_cos_rn(double x, double& sine, double& cosine) noexcept;
double atan2_rn(double y, double x) noexcept;
double hypot_rn(double x, double y) noexcept;
double hypot3_rn(double x, double y, double z) noexcept;
double expm1_rn(double x) noexcept;
double pow_three_halves_rn(double x) noexcept;
/// The same by their precise evaluation alone (as tan_precise): for the tests.
double sin_precise(double x) noexcept;
double cos_precise(double x) noexcept;
double atan2_precise(double y, double x) noexcept;
double hypot_precise(double x, double y) noexcept;
double expm1_precise(double x) noexcept;

/// atan(x) rounded to nearest; NaN for a NaN.
inline double atan_rn(double x) noexcept {
  const double ax = trig::magnitude(x);
  double result;
  if (ax >= 0x1p-27 && ax <= 4 && trig::atan_short(ax, result)) return x < 0 ? -result : result;
  return atan_general(x);
}

}  // namespace corvane::detail
