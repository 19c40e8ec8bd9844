// tan and atan rounded to nearest, after Ziv: an evaluation with a bound on its relative error,
// then a test whether every value within the bound rounds to the same double. Here: the
// double-double evaluation, for the arguments the inline binary64 one (trig.hpp) leaves, and
// for the rare arguments its test cannot decide (about one in 2^19) the evaluation with
// 256-bit numbers, which leaves more than a hundred bits to spare beyond the hardest-to-round
// binary64 arguments known for these functions.
//
// tan reduces its argument by multiples of pi/2: with a three-part pi/2 below 2^20, and above
// with the bits of 2/pi (the product of the argument's integer significand and a 256-bit
// window of 2/pi, mod 4). atan reduces |x| > 1 to pi/2 - atan(1/x); both then split the
// argument at the nearest multiple of 1/64 and sum a short series around it.

#include "frame/trig.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace corvane::detail {

using namespace trig;

namespace {

__extension__ typedef unsigned __int128 u128;  // GCC and clang, on every 64-bit target

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double with_sign(double x, bool negative) { return negative ? -x : x; }

/// 2^k for a k in the normal range.
double power_of_two(int k) { return std::bit_cast<double>(static_cast<u64>(k + 1023) << 52); }

DD add(DD a, DD b) {
  DD s = two_sum(a.hi, b.hi);
  const DD t = two_sum(a.lo, b.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}
DD mul(DD a, DD b) {
  const DD p = two_prod(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
DD div(DD a, DD b) {
  const double q1 = a.hi / b.hi;
  DD r = add(a, neg(mul(b, {q1, 0})));
  const double q2 = r.hi / b.hi;
  r = add(r, neg(mul(b, {q2, 0})));
  const double q3 = r.hi / b.hi;
  return add(fast_two_sum(q1, q2), {q3, 0});
}

/// The relative error bound of the double-double evaluations, from their dozen or so
/// operations at about 2^-104 each and the truncated series (below 2^-100), with a wide
/// margin: the precise evaluation then runs for about one argument in 2^19.
constexpr double kFastError = 0x1p-72;

// ---- 256-bit floating-point numbers for the rare precise evaluation ----

/// (-1)^negative * m / 2^256 * 2^e with m[3]'s top bit set, or zero (m all zero). Every
/// operation truncates to 256 bits, so it is off by a few units of 2^-255 relative at most.
struct Big {
  u64 m[4] = {0, 0, 0, 0};  // least significant first
  int e = 0;
  bool negative = false;
  bool zero() const { return m[3] == 0; }
};

/// A bit position as limb `q` (rounded down, also below zero) and bit `s` in it.
struct BitPosition {
  int q, s;
};
BitPosition bit_position(int pos) {
  const int q = pos >= 0 ? pos / 64 : -((-pos + 63) / 64);
  return {q, pos - 64 * q};
}

/// 64 bits of the little-endian number w[0..n) from bit `pos` up (zero outside).
u64 bits_at(const u64* w, int n, int pos) {
  const auto limb = [&](int q) -> u64 { return q >= 0 && q < n ? w[q] : 0; };
  const auto [q, s] = bit_position(pos);
  if (s == 0) return limb(q);
  return (limb(q) >> s) | (limb(q + 1) << (64 - s));
}

/// The number w * 2^scale (w little-endian, n limbs), truncated to 256 bits.
Big normalised(const u64* w, int n, int scale, bool negative) {
  int top = n - 1;
  while (top >= 0 && w[top] == 0) --top;
  Big r;
  if (top < 0) return r;
  const int length = 64 * top + (64 - std::countl_zero(w[top]));
  for (int i = 0; i < 4; ++i) r.m[i] = bits_at(w, n, length - 256 + 64 * i);
  r.e = length + scale;
  r.negative = negative;
  return r;
}

Big big(double d) {
  const u64 bits = std::bit_cast<u64>(d);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  u64 significand = bits & ((u64{1} << 52) - 1);
  if (biased != 0) significand |= u64{1} << 52;
  return normalised(&significand, 1, (biased != 0 ? biased : 1) - 1075, (bits >> 63) != 0);
}

Big negated(Big a) {
  a.negative = !a.negative;
  return a;
}

Big operator*(const Big& a, const Big& b) {
  if (a.zero() || b.zero()) return {};
  u64 p[8] = {};
  for (int i = 0; i < 4; ++i) {
    u64 carry = 0;
    for (int j = 0; j < 4; ++j) {
      const u128 t = static_cast<u128>(a.m[i]) * b.m[j] + p[i + j] + carry;
      p[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    p[i + 4] = carry;
  }
  return normalised(p, 8, a.e + b.e - 512, a.negative != b.negative);
}

/// Adds m * 2^shift into the 10-limb buffer w (shift >= 0).
void place(u64* w, const u64* m, int shift) {
  const int q = shift / 64, s = shift % 64;
  for (int i = 0; i < 4; ++i) {
    w[i + q] |= m[i] << s;
    if (s != 0) w[i + q + 1] |= m[i] >> (64 - s);
  }
}

Big operator+(const Big& a, const Big& b) {
  if (a.zero()) return b;
  if (b.zero()) return a;
  const Big& x = a.e >= b.e ? a : b;  // the larger exponent
  const Big& y = a.e >= b.e ? b : a;
  const int shift = 320 - (x.e - y.e);
  if (shift < 0) return x;  // y is below 2^-320 of x
  // Both as integers times 2^(x.e - 576).
  u64 wx[10] = {}, wy[10] = {};
  place(wx, x.m, 320);
  place(wy, y.m, shift);
  u64 r[10];
  bool negative = x.negative;
  if (x.negative == y.negative) {
    u64 carry = 0;
    for (int i = 0; i < 10; ++i) {
      const u128 t = static_cast<u128>(wx[i]) + wy[i] + carry;
      r[i] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
  } else {
    bool x_larger = true;
    for (int i = 9; i >= 0; --i) {
      if (wx[i] != wy[i]) {
        x_larger = wx[i] > wy[i];
        break;
      }
    }
    const u64* big_w = x_larger ? wx : wy;
    const u64* small_w = x_larger ? wy : wx;
    if (!x_larger) negative = y.negative;
    u64 borrow = 0;
    for (int i = 0; i < 10; ++i) {
      const u128 t = static_cast<u128>(big_w[i]) - small_w[i] - borrow;
      r[i] = static_cast<u64>(t);
      borrow = static_cast<u64>(t >> 64) != 0 ? 1 : 0;
    }
  }
  return normalised(r, 10, x.e - 576, negative);
}

Big operator-(const Big& a, const Big& b) { return a + negated(b); }

/// a / d for a whole number d > 0.
Big divided(const Big& a, u64 d) {
  const u64 w[5] = {0, a.m[0], a.m[1], a.m[2], a.m[3]};
  u64 q[5];
  u128 rest = 0;
  for (int i = 4; i >= 0; --i) {
    const u128 t = (rest << 64) | w[i];
    q[i] = static_cast<u64>(t / d);
    rest = t % d;
  }
  return normalised(q, 5, a.e - 320, a.negative);
}

/// The top 64 bits of a as a double (about 2^-53 relative), for a starting value.
double approximate(const Big& a) {
  if (a.zero()) return 0;
  const double top = static_cast<double>(a.m[3]) * 0x1p-64;  // in [1/2, 1)
  return with_sign(top * power_of_two(a.e), a.negative);
}

/// a / b by Newton's iteration on 1 / b, each step doubling the correct bits from 53.
Big operator/(const Big& a, const Big& b) {
  // 1 / b = 2^-e / (m / 2^256) with m / 2^256 in [1/2, 1): iterate on the significand.
  Big s = b;
  s.e = 0;
  s.negative = false;
  Big y = big(1.0 / approximate(s));
  const Big one = big(1.0);
  for (int i = 0; i < 3; ++i) y = y + y * (one - s * y);
  y.e -= b.e;
  y.negative = b.negative;
  return a * y;
}

/// The double nearest to a (a normal number), ties to even.
double nearest(const Big& a) {
  u64 q = a.m[3] >> 11;  // 53 bits
  const bool round_bit = ((a.m[3] >> 10) & 1) != 0;
  const bool sticky = (a.m[3] & 0x3ff) != 0 || a.m[2] != 0 || a.m[1] != 0 || a.m[0] != 0;
  int e = a.e;
  if (round_bit && (sticky || (q & 1) != 0)) {
    if (++q == u64{1} << 53) {
      q >>= 1;
      ++e;
    }
  }
  const u64 bits = (static_cast<u64>(e - 1 + 1023) << 52) | (q & ((u64{1} << 52) - 1));
  return with_sign(std::bit_cast<double>(bits), a.negative);
}

/// sin r and cos r by their Taylor series, for |r| <= 2.
void sine_cosine(const Big& r, Big& s, Big& c) {
  const Big r2 = r * r;
  Big term = r;
  s = r;
  for (u64 n = 2; !term.zero() && term.e > s.e - 270; n += 2) {
    term = negated(divided(term * r2, n * (n + 1)));
    s = s + term;
  }
  term = big(1.0);
  c = term;
  for (u64 n = 1; !term.zero() && term.e > c.e - 270; n += 2) {
    term = negated(divided(term * r2, n * (n + 1)));
    c = c + term;
  }
}

/// pi/2 to 256 bits: pi/4 in [1/2, 1) times 2.
Big pi_over_two() {
  Big p;
  for (int i = 0; i < 4; ++i) p.m[i] = trig::kPiOver4[3 - i];
  p.e = 1;
  return p;
}

// ---- tan ----

/// |x| = r + k pi/2 with |r| <= pi/4: r to about 250 bits and k mod 4, for any finite
/// |x| >= pi/4.
Big reduce(double ax, unsigned& quadrant) {
  const u64 bits = std::bit_cast<u64>(ax);
  const u64 significand = (bits & ((u64{1} << 52) - 1)) | (u64{1} << 52);
  const int exponent = static_cast<int>(bits >> 52) - 1075;  // ax = significand * 2^exponent
  // ax * 2/pi = sum over the bits g_j (j >= 1) of 2/pi of significand * g_j * 2^(exponent - j).
  // Bits before j0 = exponent - 1 add multiples of 4, which leave tan alone: the window of
  // 256 bits from j0 gives the product mod 4 as P * 2^-254.
  const int j0 = exponent - 1;
  // kTwoOverPi is a big-endian bit string: g_j is bit j - 1 from the top.
  const auto limb = [](int q) -> u64 { return q >= 0 && q < 24 ? trig::kTwoOverPi[q] : 0; };
  u64 window[4];  // least significant first
  for (int i = 0; i < 4; ++i) {
    const auto [q, s] = bit_position(j0 + 64 * (3 - i) - 1);  // g_from .. g_from+63
    window[i] = s == 0 ? limb(q) : (limb(q) << s) | (limb(q + 1) >> (64 - s));
  }
  // The product's bits from 256 up are multiples of 4: dropped.
  u64 p[4];
  u64 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = static_cast<u128>(window[i]) * significand + carry;
    p[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  // Quadrant: bits 254 and 255; fraction: bits 0 to 253.
  u64 k = (p[3] >> 62) & 3;
  p[3] &= (u64{1} << 62) - 1;
  bool negative = false;
  if ((p[3] >> 61) != 0) {  // fraction >= 1/2: r = (fraction - 1) pi/2
    ++k;
    negative = true;
    u64 borrow = 0;  // 2^254 - fraction
    for (int i = 0; i < 4; ++i) {
      const u64 target = i == 3 ? u64{1} << 62 : 0;
      const u128 t = static_cast<u128>(target) - p[i] - borrow;
      p[i] = static_cast<u64>(t);
      borrow = static_cast<u64>(t >> 64) != 0 ? 1 : 0;
    }
  }
  quadrant = static_cast<unsigned>(k & 3);
  return normalised(p, 4, -254, negative) * pi_over_two();
}

/// tan with 256-bit numbers, from r (|x| = r + k pi/2).
double tan_precise(const Big& r, bool odd, bool negative) {
  Big s, c;
  sine_cosine(r, s, c);
  const Big t = odd ? negated(c / s) : s / c;
  return with_sign(nearest(t), negative);
}

DD to_dd(const Big& a) {
  const double hi = approximate(a);
  return fast_two_sum(hi, approximate(a - big(hi)));
}

/// |x| = r + k pi/2 for a finite |x|: r as a double-double (|r| <= pi/4 or about), its
/// relative error, and k mod 4.
struct Reduced {
  DD r;
  double error = 0;
  unsigned quadrant = 0;
};
Reduced reduce_dd(double ax) {
  Reduced out;
  if (ax <= 0x1.921fb54442d18p-1) {  // pi/4
    out.r = {ax, 0};
  } else if (ax < 0x1p20) {
    // k < 2^20 leaves k p0 and k p1 exact; ax - k p0 is exact (Sterbenz).
    const double k = (ax * trig::kTwoOverPiRounded + 0x1.8p52) - 0x1.8p52;
    const DD s = two_sum(ax - k * trig::kPiOver2Pieces[0], -k * trig::kPiOver2Pieces[1]);
    out.r = add(s, neg(two_prod(k, trig::kPiOver2Pieces[2])));
    out.error = k * 0x1p-117 / magnitude(out.r.hi);  // pi/2 - p0 - p1 - p2 < 2^-119
    out.quadrant = static_cast<unsigned>(static_cast<u64>(k) & 3);
  } else {
    out.r = to_dd(reduce(ax, out.quadrant));
    out.error = 0x1p-180;
  }
  return out;
}

/// tan a = num / den for 0 <= a <= about pi/4: (T + tau) / (1 - T tau) with T = tan(i/64)
/// and tau = tan(a - i/64).
void tan_parts(DD a, DD& num, DD& den) {
  const int i = static_cast<int>(a.hi * 64 + 0.5);
  const DD t = i == 0 ? a : two_sum(a.hi - i * 0x1p-6, a.lo);  // exact (Sterbenz)
  const DD t2 = mul(t, t);
  const DD t3 = mul(t2, t);
  double poly = trig::kTanSeries[5];
  for (int k = 4; k >= 0; --k) poly = poly * t2.hi + trig::kTanSeries[k];
  const DD tau =
      add(t, add(mul(t3, {trig::kThird[0], trig::kThird[1]}), {poly * (t3.hi * t2.hi), 0}));
  num = tau, den = {1, 0};
  if (i != 0) {
    const DD big_t = {trig::kTan[i][0], trig::kTan[i][1]};
    num = add(big_t, tau);
    den = add({1, 0}, neg(mul(big_t, tau)));
  }
}

}  // namespace

double tan_general(double x) noexcept {
  const double ax = magnitude(x);
  if (!(ax < kInfinity)) return x - x;  // NaN
  // tan x - x < |x|^3 / 3 is below half an ulp of x.
  if (ax < 0x1p-27) return x;
  const bool negative = x < 0;
  // |x| = r + k pi/2.
  const Reduced reduced = reduce_dd(ax);
  const DD r = reduced.r;
  const bool odd = (reduced.quadrant & 1) != 0;
  const bool r_negative = r.hi < 0;
  DD num, den;
  tan_parts(r_negative ? neg(r) : r, num, den);
  // k odd: tan x = -cot r.
  const DD v = odd ? neg(div(den, num)) : div(num, den);
  double result;
  if (decided(v, kFastError + 4 * reduced.error, result))
    return with_sign(result, negative != r_negative);

  return tan_precise(x);  // reduces again: about one argument in 2^19 comes here
}

double tan_precise(double x) noexcept {
  const double ax = magnitude(x);
  if (!(ax < kInfinity)) return x - x;
  if (ax < 0x1p-27) return x;
  unsigned quadrant = 0;
  const Big r = ax <= 0x1.921fb54442d18p-1 ? big(ax) : reduce(ax, quadrant);
  return tan_precise(r, (quadrant & 1) != 0, x < 0);
}

// ---- atan ----

namespace {

/// atan x with 256-bit numbers for x > 0: Newton's iteration on sin y - x cos y = 0 from
/// the double-double value y, each step squaring the relative error (2^-70 at the start).
/// atan q for q > 0 by `steps` of Newton's iteration on sin y - q cos y = 0 from y.
Big atan_newton(const Big& q, Big y, int steps) {
  for (int step = 0; step < steps; ++step) {
    Big s, c;
    sine_cosine(y, s, c);
    y = y - (s - q * c) / (c + q * s);
  }
  return y;
}

double atan_precise(double x, DD y0, bool negative) {
  return with_sign(nearest(atan_newton(big(x), big(y0.hi) + big(y0.lo), 2)), negative);
}

/// atan x in double-double for x = a.hi + a.lo, 2^-27 <= x <= 2^60 (atan2 passes smaller
/// and larger quotients too: the series and 1/x hold there, only the rounding test is left).
DD atan_dd(DD a) {
  // |x| > 1: atan |x| = pi/2 - atan z with z = 1/|x|.
  const double ax = a.hi;
  const bool inverse = ax > 1;
  DD z = a;
  if (inverse && a.lo == 0) {
    const double zh = 1 / ax;
    const DD p = two_prod(zh, ax);
    z = fast_two_sum(zh, ((1 - p.hi) - p.lo) / ax);
  } else if (inverse) {
    z = div({1, 0}, a);
  }
  // atan z = atan c + atan t with c = i/64 and t = (z - c) / (1 + z c).
  const int i = static_cast<int>(z.hi * 64 + 0.5);
  const double c = i * 0x1p-6;
  const DD t = i == 0 ? z : div(two_sum(z.hi - c, z.lo), add({1, 0}, mul(z, {c, 0})));
  const DD t2 = mul(t, t);
  const DD t3 = mul(t2, t);
  double poly = trig::kAtanSeries[5];
  for (int k = 4; k >= 0; --k) poly = poly * t2.hi + trig::kAtanSeries[k];
  DD v = add(t, add(neg(mul(t3, {trig::kThird[0], trig::kThird[1]})), {poly * (t3.hi * t2.hi), 0}));
  if (i != 0) v = add({trig::kAtan[i][0], trig::kAtan[i][1]}, v);
  if (inverse) v = add({trig::kPiOver2Hi, trig::kPiOver2Lo}, neg(v));
  return v;
}

}  // namespace

double atan_general(double x) noexcept {
  const double ax = magnitude(x);
  if (ax != ax) return x + x;  // NaN
  // x - atan x < |x|^3 / 3 is below half an ulp of x.
  if (ax < 0x1p-27) return x;
  const bool negative = x < 0;
  // pi/2 - atan x < 1/x <= 2^-60, and pi/2 lies 2^-53.8 above its nearest double, where
  // half an ulp is 2^-53: every such value rounds to that double.
  if (ax > 0x1p60) return with_sign(trig::kPiOver2Hi, negative);
  const DD v = atan_dd({ax, 0});
  double result;
  if (decided(v, kFastError, result)) return with_sign(result, negative);
  return atan_precise(ax, v, negative);
}

double atan_precise(double x) noexcept {
  const double ax = magnitude(x);
  if (ax != ax) return x + x;
  if (ax < 0x1p-27) return x;
  if (ax > 0x1p60) return with_sign(trig::kPiOver2Hi, x < 0);
  // From the leading double alone, 2^-53 off: two steps still give more than 200 bits.
  return atan_precise(ax, {atan_dd({ax, 0}).hi, 0}, x < 0);
}

// ---- sin and cos ----

namespace {

/// num / den of two double-doubles: the quotient and its correction from the remainder.
DD quotient(DD num, DD den) {
  const double q = num.hi / den.hi;
  const DD qd = two_prod(q, den.hi);
  return {q, ((((num.hi - qd.hi) - qd.lo) + num.lo) - q * den.lo) / den.hi};
}

/// sin a and cos a for 2^-27 <= a/2 <= 1.25 from u = tan(a/2) (tan_short_value, relative
/// error at most kShortError): sin a = 2u / (1 + u^2), cos a = (1 - u^2) / (1 + u^2), each
/// only where wanted, with its relative error bound. u's error e reaches sin a as at most
/// e |1 - u^2| / (1 + u^2) <= e, and cos a as at most e 4u^2 / |1 - u^4|, large near
/// a = pi/2, where the rounding test then fails and the general path takes over; the
/// double-double operations add below 2^-95.
struct HalfAngle {
  DD s, c;
  double s_error = 0, c_error = 0;
};
HalfAngle half_angle(double a, bool want_s, bool want_c) {
  const DD t = tan_short_value(0.5 * a);
  const DD u = two_sum(t.hi, t.lo);  // tan_short's lo need not be below an ulp of its hi
  // u^2 and 1 + u^2 to about 2^-104.
  const DD u2 = two_prod(u.hi, u.hi);
  const double u2_lo = u2.lo + 2 * u.hi * u.lo;
  DD den = two_sum(1, u2.hi);
  den.lo += u2_lo;
  HalfAngle out;
  if (want_s) {
    out.s = quotient({2 * u.hi, 2 * u.lo}, den);
    out.s_error = kShortError + 0x1p-95;
  }
  if (want_c) {
    DD num = two_sum(1, -u2.hi);
    num.lo -= u2_lo;
    out.c = quotient(num, den);
    out.c_error = kShortError * (1 + 4 * u2.hi / magnitude(1 - u2.hi * u2.hi)) + 0x1p-95;
  }
  return out;
}

/// sin and cos of 2^-26 <= ax <= 5.5 without reduction: directly up to 2.5, above it from
/// y = pi - ax (exact in double-double: pi's leading double less ax is exact), with
/// sin ax = sin y and cos ax = -cos y, each corrected for y's low part by its derivative.
/// decided[k] says whether sin (k = 0) or cos (k = 1), where wanted, could be rounded.
void sin_cos_short(double ax, bool want_s, bool want_c, double out[2], bool decided_out[2]) {
  decided_out[0] = decided_out[1] = false;
  if (ax <= 2.5) {
    const HalfAngle h = half_angle(ax, want_s, want_c);
    if (want_s) decided_out[0] = decided(h.s, h.s_error, out[0]);
    if (want_c) decided_out[1] = decided(h.c, h.c_error, out[1]);
    return;
  }
  const double yh = 2 * trig::kPiOver2Hi - ax, yl = 2 * trig::kPiOver2Lo;
  const double ay = magnitude(yh);
  if (ay < 0x1p-20) return;  // near pi: the general path
  const HalfAngle h = half_angle(ay, true, true);
  const double sign = yh < 0 ? -1 : 1;  // sin y = sign sin |y|
  if (want_s) {
    const DD v = {sign * h.s.hi, sign * h.s.lo + h.c.hi * yl};
    decided_out[0] = decided(v, h.s_error + 0x1p-90, out[0]);
  }
  if (want_c) {
    const DD v = {-h.c.hi, -h.c.lo + sign * h.s.hi * yl};
    decided_out[1] = decided(v, h.c_error + 0x1p-90, out[1]);
  }
}

/// sin r and cos r for |r| <= about pi/4 in double-double, from u = tan(|r|/2) = num / den:
/// sin |r| = 2 num den / (den^2 + num^2), cos r = (den^2 - num^2) / (den^2 + num^2), with
/// u <= tan(pi/8) so that nothing cancels.
void sin_cos_dd(DD r, DD& sine, DD& cosine) {
  const bool negative = r.hi < 0;
  const DD a = negative ? neg(r) : r;
  DD num, den;
  tan_parts({0.5 * a.hi, 0.5 * a.lo}, num, den);
  const DD n2 = mul(num, num), d2 = mul(den, den);
  const DD sum = add(d2, n2);
  const DD nd = mul(num, den);
  sine = div({2 * nd.hi, 2 * nd.lo}, sum);
  if (negative) sine = neg(sine);
  cosine = div(add(d2, neg(n2)), sum);
}

/// sin x (cosine false) or cos x of the reduced r = x - k pi/2, from sin r and cos r.
template <class T>
T by_quadrant(unsigned quadrant, bool cosine, const T& s, const T& c, T (*negate)(T)) {
  switch ((quadrant + (cosine ? 1 : 0)) & 3) {
    case 0:
      return s;
    case 1:
      return c;
    case 2:
      return negate(s);
    default:
      return negate(c);
  }
}

/// sin or cos with 256-bit numbers.
double sin_cos_precise(double x, bool cosine) {
  const double ax = magnitude(x);
  unsigned quadrant = 0;
  const Big r = ax <= 0x1.921fb54442d18p-1 ? big(ax) : reduce(ax, quadrant);
  Big s, c;
  sine_cosine(r, s, c);
  const double v = nearest(by_quadrant<Big>(quadrant, cosine, s, c, negated));
  return !cosine && x < 0 ? -v : v;
}

double sin_cos_general(double x, bool cosine) {
  const double ax = magnitude(x);
  const Reduced reduced = reduce_dd(ax);
  DD s, c;
  sin_cos_dd(reduced.r, s, c);
  const DD v = by_quadrant<DD>(reduced.quadrant, cosine, s, c, neg);
  double result;
  if (decided(v, kFastError + 4 * reduced.error, result))
    return !cosine && x < 0 ? -result : result;
  return sin_cos_precise(x, cosine);
}

}  // namespace

double sin_rn(double x) noexcept {
  const double ax = magnitude(x);
  if (!(ax < kInfinity)) return x - x;  // NaN
  // x - sin x < |x|^3 / 6 is below half an ulp of x.
  if (ax < 0x1p-26) return x;
  if (ax <= 5.5) {
    double r[2];
    bool done[2];
    sin_cos_short(ax, true, false, r, done);
    if (done[0]) return x < 0 ? -r[0] : r[0];
  }
  return sin_cos_general(x, false);
}

double cos_rn(double x) noexcept {
  const double ax = magnitude(x);
  if (!(ax < kInfinity)) return x - x;
  // 1 - cos x < x^2 / 2 is below half an ulp under 1.
  if (ax < 0x1p-27) return 1;
  if (ax >= 0x1p-26 && ax <= 5.5) {
    double r[2];
    bool done[2];
    sin_cos_short(ax, false, true, r, done);
    if (done[1]) return r[1];
  }
  return sin_cos_general(ax, true);
}

void sin_cos_rn(double x, double& sine, double& cosine) noexcept {
  const double ax = magnitude(x);
  if (ax >= 0x1p-26 && ax <= 5.5) {
    double r[2];
    bool done[2];
    sin_cos_short(ax, true, true, r, done);
    sine = done[0] ? (x < 0 ? -r[0] : r[0]) : sin_cos_general(x, false);
    cosine = done[1] ? r[1] : sin_cos_general(ax, true);
    return;
  }
  sine = sin_rn(x);
  cosine = cos_rn(x);
}

double sin_precise(double x) noexcept {
  const double ax = magnitude(x);
  if (!(ax < kInfinity)) return x - x;
  if (ax < 0x1p-26) return x;
  return sin_cos_precise(x, false);
}

double cos_precise(double x) noexcept {
  const double ax = magnitude(x);
  if (!(ax < kInfinity)) return x - x;
  if (ax < 0x1p-27) return 1;
  return sin_cos_precise(ax, true);
}

// ---- atan2 ----

namespace {

constexpr DD kPiDD = {2 * trig::kPiOver2Hi, 2 * trig::kPiOver2Lo};

/// atan2 of finite, nonzero y and x with 256-bit numbers: atan |y/x| by Newton's iteration
/// from the double nearest, then pi less it for x < 0.
double tiny_quotient(double y, double x);

double atan2_big(double y, double x) {
  const Big q = big(magnitude(y)) / big(magnitude(x));
  const double pi = 2 * trig::kPiOver2Hi;
  // |y/x| > 2^1000: pi/2 -+ x/y is within 2^-1000 of pi/2, which its nearest double decides.
  if (q.e > 1000) return with_sign(trig::kPiOver2Hi, y < 0);
  // |y/x| < 2^-1000: y/x itself (atan q = q (1 - q^2/3)), or pi less it, which rounds to pi.
  if (q.e < -1000) return x < 0 ? with_sign(pi, y < 0) : tiny_quotient(y, x);
  Big v = atan_newton(q, big(atan_rn(approximate(q))), 3);
  if (x < 0) v = pi_over_two() + pi_over_two() - v;
  if (v.e < -1021) return tiny_quotient(y, x);  // below the normal range
  return with_sign(nearest(v), y < 0);
}

/// atan(y/x) for x > 0 where it lies below the normal range: atan q = q (1 - q^2/3) is
/// y/x rounded, but where y/x lies exactly halfway between two doubles, and atan q just
/// below it rounds to the one nearer zero.
double tiny_quotient(double y, double x) {
  const double q = y / x;
  for (const double other :
       {std::nextafter(q, 0.0), std::nextafter(q, q < 0 ? -kInfinity : kInfinity)}) {
    // (q + other) / 2 exactly: both are whole multiples of 2^-1074.
    Big halfway = big(q * 0x1p1000 * 0x1p74) + big(other * 0x1p1000 * 0x1p74);
    halfway.e -= 1075;
    if ((big(y) - halfway * big(x)).zero()) return magnitude(q) < magnitude(other) ? q : other;
  }
  return q;
}

/// The special values: zeros and infinities, as C's Annex F gives them. False for finite,
/// nonzero arguments.
bool atan2_special(double y, double x, double& result) {
  const bool ny = std::signbit(y), nx = std::signbit(x);
  const double ay = magnitude(y), ax = magnitude(x);
  const double pi = 2 * trig::kPiOver2Hi, half = trig::kPiOver2Hi;
  if (ay == 0) {
    result = nx ? with_sign(pi, ny) : y;
  } else if (ax == 0 || (ay == kInfinity && ax < kInfinity)) {
    result = with_sign(half, ny);
  } else if (ax == kInfinity) {
    // pi/4 and 3 pi/4: their nearest doubles.
    result = ay == kInfinity ? with_sign(nx ? 0x1.2d97c7f3321d2p+1 : 0x1.921fb54442d18p-1, ny)
                             : with_sign(nx ? pi : 0, ny);
  } else {
    return false;
  }
  return true;
}

}  // namespace

double atan2_rn(double y, double x) noexcept {
  if (y != y || x != x) return y + x;
  double result;
  if (atan2_special(y, x, result)) return result;
  const double ay = magnitude(y), ax = magnitude(x);
  // Both well inside the normal range and their quotient too: the double-double path.
  if (ay > 0x1p-500 && ay < 0x1p500 && ax > 0x1p-500 && ax < 0x1p500) {
    const double qh = ay / ax;
    if (qh > 0x1p-400 && qh < 0x1p400) {
      // ay = qh ax + rest exactly; q = qh + rest / ax.
      const DD p = two_prod(qh, ax);
      const DD q = fast_two_sum(qh, ((ay - p.hi) - p.lo) / ax);
      DD v = atan_dd(q);
      if (x < 0) v = add(kPiDD, neg(v));
      if (decided(v, kFastError, result)) return y < 0 ? -result : result;
    }
  }
  return atan2_big(y, x);
}

double atan2_precise(double y, double x) noexcept {
  if (y != y || x != x) return y + x;
  double result;
  if (atan2_special(y, x, result)) return result;
  return atan2_big(y, x);
}

// ---- hypot and x^(3/2): square roots of exact sums ----

namespace {

/// The nearest double to the square root of terms[0] + ... + terms[n-1] (an exact sum of
/// doubles, between 1 and 64, the terms within 2^200 of each other): a double-double
/// Newton step from sqrt of the leading part, and where that cannot decide the rounding, the
/// exact comparison of the sum with the square of the midpoint between the two candidates.
double sqrt_of_sum(const double* terms, int n, bool precise) {
  DD sum = {terms[0], 0};
  for (int i = 1; i < n; ++i) sum = add(sum, {terms[i], 0});
  const double r0 = std::sqrt(sum.hi);
  const DD square = two_prod(r0, r0);
  const DD rest = add(sum, neg(square));
  const DD r = fast_two_sum(r0, rest.hi / (2 * r0));
  double result;
  if (!precise && decided(r, 0x1p-98, result)) return result;
  // The candidates: a, nearest to r, and its neighbour b on r's side. Their midpoint m has
  // 54 bits, m^2 108, and the sum the terms' span: all exact in 256 bits.
  const double a = r.hi + r.lo;
  const double side = (r.hi - a) + r.lo;  // r.hi - a is exact
  if (side == 0) return a;
  const double b = std::nextafter(a, side > 0 ? kInfinity : 0.0);
  const Big m = big(0.5 * a) + big(0.5 * b);
  Big total = big(terms[0]);
  for (int i = 1; i < n; ++i) total = total + big(terms[i]);
  const Big difference = total - m * m;
  if (difference.zero()) return (std::bit_cast<u64>(a) & 1) == 0 ? a : b;  // halfway: to even
  // The root is above m when the sum exceeds m^2.
  return difference.negative == (b > a) ? a : b;
}

/// 2^k for |k| up to about 2000, by steps that stay normal.
double scaled(double x, int k) {
  while (k > 1000) x *= 0x1p1000, k -= 1000;
  while (k < -1000) x *= 0x1p-1000, k += 1000;
  return x * power_of_two(k);
}

/// The exponent e of x with x / 2^e in [1, 2), for a normal x > 0.
int exponent_of(double x) { return static_cast<int>(std::bit_cast<u64>(x) >> 52) - 1023; }

/// hypot of two arguments (z = 0) or three: the root of the exact sum of their squares.
double hypot_of(double x, double y, double z, bool precise) {
  double v[3] = {magnitude(x), magnitude(y), magnitude(z)};
  if (v[0] == kInfinity || v[1] == kInfinity || v[2] == kInfinity) return kInfinity;
  if (x != x || y != y || z != z) return x + y + z;
  std::sort(v, v + 3);  // v[2] the largest
  if (v[1] == 0) return v[2];
  // The others below 2^-27 of the largest: it alone is within a quarter ulp of the result.
  if (v[1] < v[2] * 0x1p-27) return v[2];
  // Subnormal arguments: lifted first (the result is then below 2^-1020 and rounds once
  // more into the subnormal range).
  int lift = 0;
  if (v[2] < 0x1p-900) {
    for (double& a : v) a *= 0x1p600;
    lift = -600;
  }
  const int e = exponent_of(v[2]);
  for (double& a : v) a = scaled(a, -e);  // exact but for a third far below the rest
  const DD a2 = two_prod(v[2], v[2]), b2 = two_prod(v[1], v[1]), c2 = two_prod(v[0], v[0]);
  const double terms[6] = {a2.hi, b2.hi, c2.hi, a2.lo, b2.lo, c2.lo};
  return scaled(sqrt_of_sum(terms, 6, precise), e + lift);
}

double pow_three_halves_of(double x, bool precise) {
  if (x == 0) return 0;  // +0 for -0 too, as pow gives
  if (magnitude(x) == kInfinity) return kInfinity;
  if (!(x > 0)) return (x - x) / (x - x);  // NaN: a negative number or NaN
  // x = x' 4^k with x' in [1, 4): x^(3/2) = x'^(3/2) 8^k.
  int lift = 0;
  if (x < 0x1p-900) x *= 0x1p600, lift = -900;
  const int k = exponent_of(x) >> 1;  // floor(e / 2)
  x = scaled(x, -2 * k);
  const DD x2 = two_prod(x, x);
  const DD c1 = two_prod(x2.hi, x), c2 = two_prod(x2.lo, x);
  const double terms[4] = {c1.hi, c1.lo, c2.hi, c2.lo};  // x^3 exactly
  return scaled(sqrt_of_sum(terms, 4, precise), 3 * k + lift);
}

}  // namespace

double hypot_rn(double x, double y) noexcept { return hypot_of(x, y, 0, false); }
double hypot3_rn(double x, double y, double z) noexcept { return hypot_of(x, y, z, false); }
double hypot_precise(double x, double y) noexcept { return hypot_of(x, y, 0, true); }
double pow_three_halves_rn(double x) noexcept { return pow_three_halves_of(x, false); }

// ---- expm1 ----

namespace {

/// e^a - 1 for |a| <= 2^-10 in double-double by its Taylor series (10 terms: the next is
/// below 2^-120 of the sum).
DD expm1_small(DD a) {
  DD p = {1, 0};
  for (int k = 11; k >= 2; --k) p = add({1, 0}, div(mul(a, p), {static_cast<double>(k), 0}));
  return mul(a, p);
}

/// e^x - 1 from e^(x / 2^k) - 1 by k doublings, e(2a) = e(a) (e(a) + 2): each at most
/// doubles the relative error; in double-double for expm1_rn, with 256 bits for the precise.
int halvings(double ax) { return ax <= 0x1p-10 ? 0 : 10 + (ax > 1 ? exponent_of(ax) + 1 : 0); }

Big expm1_big(double x) {
  const int k = halvings(magnitude(x));
  Big a = big(x);
  a.e -= k;
  // The series to 2^-260 of the sum.
  Big term = a, sum = a;
  for (u64 n = 2; !term.zero() && term.e > sum.e - 270; ++n) {
    term = divided(term * a, n);
    sum = sum + term;
  }
  const Big two = big(2.0);
  for (int i = 0; i < k; ++i) sum = sum * (sum + two);
  return sum;
}

double expm1_finish(const Big& v) {
  if (v.e > 1024) return kInfinity;
  return nearest(v);
}

}  // namespace

double expm1_rn(double x) noexcept {
  if (x != x) return x + x;
  const double ax = magnitude(x);
  // expm1 x - x < x^2 (for |x| < 1) is below half an ulp of x.
  if (ax < 0x1p-54) return x;
  if (x > 709.8) return kInfinity;  // e^709.79 is beyond the largest double
  if (x < -38) return -1;           // e^x < 2^-54: -1 + e^x rounds to -1
  double result;
  if (ax <= 0x1p-4) {
    // x + x^2/2 exactly as a double-double, the rest x^3 (1/6 + x/24 + ...) in binary64:
    // below 2^-10.3 of the result, so its roundings stay below 2^-62 of it.
    const DD x2 = two_prod(x, x);
    double tail = 1.0 / 479001600;  // 1/12!
    for (const double c : {1.0 / 39916800, 1.0 / 3628800, 1.0 / 362880, 1.0 / 40320, 1.0 / 5040,
                           1.0 / 720, 1.0 / 120, 1.0 / 24, 1.0 / 6})
      tail = tail * x + c;
    const DD head = fast_two_sum(x, 0.5 * x2.hi);
    const double lo = head.lo + (0.5 * x2.lo + x2.hi * x * tail);
    if (decided({head.hi, lo}, 0x1p-61, result)) return result;
  }
  const int k = halvings(ax);
  DD v = expm1_small({scaled(x, -k), 0});
  for (int i = 0; i < k; ++i) v = mul(v, add(v, {2, 0}));
  if (decided(v, 0x1p-96 * power_of_two(k), result) && magnitude(result) < kInfinity) return result;
  return expm1_finish(expm1_big(x));
}

double expm1_precise(double x) noexcept {
  if (x != x) return x + x;
  const double ax = magnitude(x);
  if (ax < 0x1p-54) return x;
  if (x > 709.8) return kInfinity;
  if (x < -38) return -1;
  return expm1_finish(expm1_big(x));
}

}  // namespace corvane::detail
