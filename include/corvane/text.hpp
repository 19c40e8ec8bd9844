#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace corvane {

namespace text_detail {

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Wide;

/// 10^k for k = 0 to 19.
inline constexpr std::uint64_t kPow10[20] = {1ull,
                                             10ull,
                                             100ull,
                                             1000ull,
                                             10000ull,
                                             100000ull,
                                             1000000ull,
                                             10000000ull,
                                             100000000ull,
                                             1000000000ull,
                                             10000000000ull,
                                             100000000000ull,
                                             1000000000000ull,
                                             10000000000000ull,
                                             100000000000000ull,
                                             1000000000000000ull,
                                             10000000000000000ull,
                                             100000000000000000ull,
                                             1000000000000000000ull,
                                             10000000000000000000ull};

/// The same powers as binary64 values, each exact.
inline constexpr double kPow10Double[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                            1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                            1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

/// m * 2^e * 10^k rounded to an integer, half to even, exactly (m < 2^53, -128 < e < 0,
/// k <= 19: the product has at most 117 bits).
inline std::uint64_t scaled(std::uint64_t m, int e, int k) {
  const Wide p = static_cast<Wide>(m) * kPow10[k];
  const int shift = -e;
  const Wide q = p >> shift;
  const Wide rest = p - (q << shift);
  const Wide half = static_cast<Wide>(1) << (shift - 1);
  const bool up = rest > half || (rest == half && (q & 1) != 0);
  return static_cast<std::uint64_t>(q) + (up ? 1 : 0);
}

/// printf's "%.9g" for a in [1e-10, 1e9), exactly: the nine significant digits of a's exact
/// binary value rounded half to even, laid out as %g lays them out (fixed notation for decimal
/// exponents from -4 to 8, scientific otherwise, trailing zeros dropped). Returns null for a
/// outside that range (and NaN), which the general path writes.
inline char* nine_digits(char* out, double a) {
  if (!(a >= 1e-10 && a < 1e9)) return nullptr;
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);  // a is normal and positive here
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;  // a = m * 2^e
  // The decimal exponent X of a: floor(log10(2) * floor(log2(a))) is X or one below it.
  int x = ((biased - 1023) * 1233) >> 12;
  // Checked against the nearest binary64 of the next power: right but at a power itself,
  // where the loop below mends it.
  static constexpr double kNext[] = {1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4,
                                     1e-3,  1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,
                                     1e4,   1e5,  1e6,  1e7,  1e8,  1e9,  1e10};
  if (x >= -11 && x <= 9 && a >= kNext[x + 11]) ++x;
  std::uint64_t n = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int k = 8 - x;
    if (k < 0 || k > 19) return nullptr;
    // a * 10^k in binary64 is the exact product rounded once (10^k is exact up to 10^22), so
    // its integer part and the side of one half are exact unless the fraction lies within
    // an ulp of a half; there the exact product decides.
    const double p = a * kPow10Double[k];
    // p < 2^63 (a < 1e9, k chosen for nine digits): the signed conversions need no range
    // test. Rounding up is a sum, not a branch: its side is as random as the digits.
    const auto truncated = static_cast<std::int64_t>(p);
    const double fraction = p - static_cast<double>(truncated);
    n = static_cast<std::uint64_t>(truncated) + static_cast<std::uint64_t>(fraction > 0.5);
    if (std::fabs(fraction - 0.5) < 1e-6) [[unlikely]]
      n = scaled(m, e, k);
    if (n < 100000000ull) {
      --x;
    } else if (n > 1000000000ull) {
      ++x;
    } else {
      break;
    }
  }
  if (n == 1000000000ull) {  // a, or its rounding, is the next power of ten
    n = 100000000ull;
    ++x;
  }
  if (n < 100000000ull || n >= 1000000000ull) return nullptr;

  // The nine digits, two at a time from two independent halves, into a buffer with room for
  // the fixed-size copies below.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[16];
  const auto top = static_cast<std::uint32_t>(n / 10000);     // five digits
  const auto bottom = static_cast<std::uint32_t>(n % 10000);  // four digits
  digits[0] = static_cast<char>('0' + top / 10000);
  const std::uint32_t rest = top % 10000;
  std::memcpy(digits + 1, kPairs + 2 * (rest / 100), 2);
  std::memcpy(digits + 3, kPairs + 2 * (rest % 100), 2);
  std::memcpy(digits + 5, kPairs + 2 * (bottom / 100), 2);
  std::memcpy(digits + 7, kPairs + 2 * (bottom % 100), 2);
  std::memset(digits + 9, '0', 7);
  // The digits up to the last that is not 0. On a little-endian machine the trailing zeros
  // of digits 1 to 8 are the top bytes of that word less a word of '0's: counted at once.
  int used = 9;
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t tail;
    std::memcpy(&tail, digits + 1, 8);
    tail ^= 0x3030303030303030ull;
    used = tail == 0 ? 1 : 9 - std::countl_zero(tail) / 8;
  } else {
    while (used > 1 && digits[used - 1] == '0') --used;
  }

  // Every copy below has a fixed size (the caller's room is 32 characters); only the end
  // returned depends on the digits.
  if (x >= -4 && x < 9) {  // fixed
    if (x >= 0) {
      const int whole = x + 1;
      std::memcpy(out, digits, 9);  // the digits, and the zeros of a whole number
      if (used <= whole) return out + whole;
      out[whole] = '.';
      std::memcpy(out + whole + 1, digits + whole, 8);
      return out + used + 1;
    }
    const int zeros = -x - 1;
    std::memcpy(out, "0.000", 5);
    std::memcpy(out + 2 + zeros, digits, 9);
    return out + 2 + zeros + used;
  }
  out[0] = digits[0];  // scientific, a two-digit exponent
  out[1] = '.';
  std::memcpy(out + 2, digits + 1, 8);
  out += used > 1 ? used + 1 : 1;
  out[0] = 'e';
  out[1] = x < 0 ? '-' : '+';
  const int ax = x < 0 ? -x : x;
  out[2] = static_cast<char>('0' + ax / 10);
  out[3] = static_cast<char>('0' + ax % 10);
  return out + 4;
}
#endif

}  // namespace text_detail

/// Writes `v` as corvane prints numbers for people and files, 9 significant digits (the
/// fewest with which every Single reads back as the same value), into `out` (at least 32
/// characters), and returns the end. The same characters as printf's "%.9g", without its
/// locale and format parsing: the sizes a blade's files hold through an exact integer path
/// (twice as fast as std::to_chars with a precision), every other value through std::to_chars.
inline char* write_text(char* out, double v) {
#if defined(__SIZEOF_INT128__)
  out[0] = '-';
  if (char* end = text_detail::nine_digits(out + std::signbit(v), std::fabs(v))) return end;
#endif
  return std::to_chars(out, out + 32, v, std::chars_format::general, 9).ptr;
}

/// `v` as write_text writes it.
inline std::string to_text(double v) {
  char buffer[32];
  return std::string(buffer, write_text(buffer, v));
}

}  // namespace corvane
