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

#include <bit>
#include <cstdint>
#include <limits>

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

/// |x| = r + k pi/2 with |r| <= pi/4: r to about 250 bits and whether k is odd, for any
/// finite |x| >= pi/4.
Big reduce(double ax, bool& odd) {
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
  odd = (k & 1) != 0;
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

}  // namespace

double tan_general(double x) noexcept {
  const double ax = magnitude(x);
  if (!(ax < kInfinity)) return x - x;  // NaN
  // tan x - x < |x|^3 / 3 is below half an ulp of x.
  if (ax < 0x1p-27) return x;
  const bool negative = x < 0;

  // |x| = r + k pi/2: r as a double-double, its relative error, and whether k is odd.
  DD r;
  double r_error = 0;
  bool odd = false;
  if (ax <= 0x1.921fb54442d18p-1) {  // pi/4
    r = {ax, 0};
  } else if (ax < 0x1p20) {
    // k < 2^20 leaves k p0 and k p1 exact; ax - k p0 is exact (Sterbenz).
    const double k = (ax * trig::kTwoOverPiRounded + 0x1.8p52) - 0x1.8p52;
    const DD s = two_sum(ax - k * trig::kPiOver2Pieces[0], -k * trig::kPiOver2Pieces[1]);
    r = add(s, neg(two_prod(k, trig::kPiOver2Pieces[2])));
    r_error = k * 0x1p-117 / magnitude(r.hi);  // pi/2 - p0 - p1 - p2 < 2^-119
    odd = (static_cast<u64>(k) & 1) != 0;
  } else {
    r = to_dd(reduce(ax, odd));
    r_error = 0x1p-180;
  }

  // tan |r| = (T + tau) / (1 - T tau) with T = tan(i/64) and tau = tan(|r| - i/64).
  const bool r_negative = r.hi < 0;
  const DD a = r_negative ? neg(r) : r;
  const int i = static_cast<int>(a.hi * 64 + 0.5);
  const DD t = i == 0 ? a : two_sum(a.hi - i * 0x1p-6, a.lo);  // exact (Sterbenz)
  const DD t2 = mul(t, t);
  const DD t3 = mul(t2, t);
  double poly = trig::kTanSeries[5];
  for (int k = 4; k >= 0; --k) poly = poly * t2.hi + trig::kTanSeries[k];
  const DD tau =
      add(t, add(mul(t3, {trig::kThird[0], trig::kThird[1]}), {poly * (t3.hi * t2.hi), 0}));
  DD num = tau, den = {1, 0};
  if (i != 0) {
    const DD big_t = {trig::kTan[i][0], trig::kTan[i][1]};
    num = add(big_t, tau);
    den = add({1, 0}, neg(mul(big_t, tau)));
  }
  // k odd: tan x = -cot r.
  const DD v = odd ? neg(div(den, num)) : div(num, den);
  double result;
  if (decided(v, kFastError + 4 * r_error, result))
    return with_sign(result, negative != r_negative);

  return tan_precise(x);  // reduces again: about one argument in 2^19 comes here
}

double tan_precise(double x) noexcept {
  const double ax = magnitude(x);
  if (!(ax < kInfinity)) return x - x;
  if (ax < 0x1p-27) return x;
  bool odd = false;
  const Big r = ax <= 0x1.921fb54442d18p-1 ? big(ax) : reduce(ax, odd);
  return tan_precise(r, odd, x < 0);
}

// ---- atan ----

namespace {

/// atan x with 256-bit numbers for x > 0: Newton's iteration on sin y - x cos y = 0 from
/// the double-double value y, each step squaring the relative error (2^-70 at the start).
double atan_precise(double x, DD y0, bool negative) {
  const Big bx = big(x);
  Big y = big(y0.hi) + big(y0.lo);
  for (int step = 0; step < 2; ++step) {
    Big s, c;
    sine_cosine(y, s, c);
    y = y - (s - bx * c) / (c + bx * s);
  }
  return with_sign(nearest(y), negative);
}

/// atan x in double-double for 2^-27 <= x <= 2^60.
DD atan_dd(double ax) {
  // |x| > 1: atan |x| = pi/2 - atan z with z = 1/|x|.
  const bool inverse = ax > 1;
  DD z = {ax, 0};
  if (inverse) {
    const double zh = 1 / ax;
    const DD p = two_prod(zh, ax);
    z = fast_two_sum(zh, ((1 - p.hi) - p.lo) / ax);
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
  const DD v = atan_dd(ax);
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
  return atan_precise(ax, {atan_dd(ax).hi, 0}, x < 0);
}

}  // namespace corvane::detail
