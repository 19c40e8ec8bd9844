#pragma once

// The numeric rules of every statement: binary64 arithmetic inside a statement, one rounding
// when a result is stored, the store before the test, and checked 16-bit and 32-bit integers.
//
// Hardware exception flags are not read: the optimiser may move or fold arithmetic across
// fetestexcept. Instead each intermediate value carries the IEEE exceptions that produced it,
// worked out from its operands and result, which is exact for +, -, *, / and the math
// functions used here, and the same at every optimisation level.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "corvane/error.hpp"
#include "corvane/types.hpp"
#include "frame/inline.hpp"
#include "frame/trig.hpp"

namespace corvane::detail {

/// IEEE exceptions that make a statement fail (underflow and inexact never do).
enum Flags : unsigned {
  kInvalid = 1u,
  kDivideByZero = 2u,
  kOverflow = 4u,
};

/// Raises the error a statement's exceptions call for: division by zero wins over the others.
[[noreturn]] void raise_flags(unsigned flags);

inline void test(unsigned flags) {
  if (flags != 0) raise_flags(flags);
}

/// A binary64 value inside one statement, with the exceptions signalled on the way to it.
class Dbl {
 public:
  constexpr Dbl(double v) noexcept : v_(v) {}
  constexpr Dbl(int v) noexcept : v_(v) {}
  /// Widening is exact; a signalling NaN signals an invalid operation and becomes quiet.
  Dbl(Single v) noexcept : v_(v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    if ((bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0 &&
        (bits & 0x00400000u) == 0)
      flags_ = kInvalid;
  }
  constexpr Dbl(double v, unsigned flags) noexcept : v_(v), flags_(flags) {}

  constexpr double value() const noexcept { return v_; }
  constexpr unsigned flags() const noexcept { return flags_; }

  CORVANE_INLINE friend Dbl operator+(Dbl a, Dbl b) noexcept { return arith(a, b, a.v_ + b.v_); }
  CORVANE_INLINE friend Dbl operator-(Dbl a, Dbl b) noexcept { return arith(a, b, a.v_ - b.v_); }
  CORVANE_INLINE friend Dbl operator*(Dbl a, Dbl b) noexcept { return arith(a, b, a.v_ * b.v_); }
  CORVANE_INLINE friend Dbl operator/(Dbl a, Dbl b) noexcept {
    if (b.v_ == 0.0 && std::isfinite(a.v_) && a.v_ != 0.0)
      return {a.v_ / b.v_, a.flags_ | b.flags_ | kDivideByZero};
    return arith(a, b, a.v_ / b.v_);
  }

  /// The exceptions of an operation on two operands whose exact result rounds to `r`:
  /// NaN from non-NaN operands is invalid, infinity from finite operands is an overflow.
  CORVANE_INLINE static Dbl arith(Dbl a, Dbl b, double r) noexcept {
    unsigned f = a.flags_ | b.flags_;
    if (std::isnan(r)) {
      if (!std::isnan(a.v_) && !std::isnan(b.v_)) f |= kInvalid;
    } else if (std::isinf(r) && std::isfinite(a.v_) && std::isfinite(b.v_)) {
      f |= kOverflow;
    }
    return {r, f};
  }

 private:
  double v_;
  unsigned flags_ = 0;
};

/// A binary64 value inside a statement evaluated without the exception bookkeeping, for
/// evaluations whose results are checked afterwards (see untested_first). Its operations
/// are Dbl's, with one guarantee that makes that check sound: every exception a statement
/// can signal leaves its value infinite or NaN. An invalid operation gives NaN, an overflow
/// or a division by zero an infinity, and each operation here carries an infinity or NaN
/// operand on to its result (an infinity times zero is NaN, and a division by an infinity
/// gives NaN here, not zero). Operations that could turn one into a finite value, such as
/// the arc tangent, are not offered, so a statement that uses them does not compile untested.
class Plain {
 public:
  constexpr Plain(double v) noexcept : v_(v) {}
  constexpr Plain(int v) noexcept : v_(v) {}
  constexpr Plain(Single v) noexcept : v_(v) {}

  constexpr double value() const noexcept { return v_; }

  friend constexpr Plain operator+(Plain a, Plain b) noexcept { return a.v_ + b.v_; }
  friend constexpr Plain operator-(Plain a, Plain b) noexcept { return a.v_ - b.v_; }
  friend constexpr Plain operator*(Plain a, Plain b) noexcept { return a.v_ * b.v_; }
  /// A divisor that is not finite makes the quotient NaN: x / inf is 0, which would hide the
  /// overflow or the infinite operand that made the divisor. b - b is 0 for a finite b (and
  /// subtracting +0 keeps every quotient, -0 included) and NaN otherwise: no test, no select.
  friend Plain operator/(Plain a, Plain b) noexcept { return a.v_ / b.v_ - (b.v_ - b.v_); }

 private:
  double v_;
};

/// A statement: a lambda that evaluates the expression in the number type N, Dbl to track the
/// exceptions or Plain not to, so that each statement's arithmetic is written once. The first
/// argument names that type, and the expression uses it where a value enters, e.g.
/// CORVANE_STATEMENT(N, N(c) * factor); the lambda captures by reference.
#define CORVANE_STATEMENT(N, ...) [&]<class N>() CORVANE_INLINE_LAMBDA { return __VA_ARGS__; }

/// The statement's value with its exceptions.
template <class Expr>
CORVANE_INLINE Dbl tracked(Expr expr) {
  return expr.template operator()<Dbl>();
}
/// The statement's value alone.
template <class Expr>
CORVANE_INLINE double plain(Expr expr) {
  return expr.template operator()<Plain>().value();
}

/// The one NaN the library stores: quiet, sign clear. x86 keeps the sign and payload of an
/// operand's NaN, and which operand that is depends on how the compiler ordered them, so
/// every stored result is rounded through to_single.
inline constexpr std::uint32_t kCanonicalNaN = 0x7fc00000u;

/// `d` rounded to Single (to nearest), any NaN as the canonical one.
inline Single to_single(double d) noexcept {
  const auto s = static_cast<Single>(d);
  return std::isnan(s) ? std::bit_cast<Single>(kCanonicalNaN) : s;
}

/// The flags of rounding `d` to Single: an overflow when a finite value rounds to infinity.
inline unsigned rounding_flags(double d, Single s) noexcept {
  return std::isinf(s) && std::isfinite(d) ? kOverflow : 0u;
}

/// The rule of every fast path, written once. `untested()` does a piece of work without the
/// exception tests and says whether everything it must check came out finite. Every
/// exception that makes a statement fail also leaves its result infinite or NaN, and the
/// untested arithmetic (Plain) carries those on; so when the results a piece checks (those
/// its infinities and NaNs reach) are finite, no statement signalled, the values are those
/// the tested statements give, and untested() has kept them. Otherwise `tested()` does the
/// same work again with the tests, from the state before, and fails where the statements
/// fail.
template <class Untested, class Tested>
CORVANE_INLINE void untested_first(Untested untested, Tested tested) {
  if (untested()) [[likely]]
    return;
  tested();
}

/// How put stores a statement's result:
///  - Tested: the rule of every statement. The result is rounded, stored, and then the
///    statement and its rounding are tested. A statement given as a lambda is evaluated
///    untested first (see untested_first).
///  - RoundingUntested: the same, but the final rounding to Single is not tested, for the few
///    stores whose rounding is left untested. Evaluated with the tests only, so its
///    statements may use what the untested arithmetic does not offer (the arc tangent).
///  - Untested: rounded and stored only, for an evaluation whose results are checked as a
///    whole afterwards and kept only when they are all finite (so its NaNs, never stored,
///    need not be the canonical one).
struct Tested {
  static constexpr bool kTest = true, kTestRounding = true, kUntestedFirst = true;
};
struct RoundingUntested {
  static constexpr bool kTest = true, kTestRounding = false, kUntestedFirst = false;
};
struct Untested {
  static constexpr bool kTest = false, kTestRounding = false, kUntestedFirst = false;
};

template <class Put = Tested, class T, class Statement>
void put(T& target, Statement statement, double value);

/// Stores a statement's result in `target` (Single, rounded once, or binary64) as Put says.
/// The statement is either a CORVANE_STATEMENT lambda or a value already evaluated with its
/// exceptions (Dbl).
template <class Put = Tested, class T, class Statement>
CORVANE_INLINE void put(T& target, Statement statement) {
  static_assert(std::is_same_v<T, Single> || std::is_same_v<T, double>);
  if constexpr (std::is_same_v<Statement, Dbl>) {
    static_assert(Put::kTest, "a tracked value is for a tested store");
    if constexpr (std::is_same_v<T, Single>) {
      const Single s = to_single(statement.value());
      unsigned f = statement.flags();
      if constexpr (Put::kTestRounding) f |= rounding_flags(statement.value(), s);
      target = s;
      test(f);
    } else {
      target = statement.value();
      test(statement.flags());
    }
  } else if constexpr (!Put::kTest) {
    target = static_cast<T>(plain(statement));
  } else if constexpr (Put::kUntestedFirst) {
    put<Put>(target, statement, plain(statement));
  } else {
    put<Put>(target, tracked(statement));
  }
}

/// put with the statement's untested value, `value`, worked out beforehand (for several
/// statements at once, say).
template <class Put, class T, class Statement>
CORVANE_INLINE void put(T& target, Statement statement, double value) {
  static_assert(Put::kTest && Put::kUntestedFirst);
  untested_first(
      [&] {
        const auto v = static_cast<T>(value);
        if (!std::isfinite(v)) return false;
        target = v;
        return true;
      },
      [&] { put<Put>(target, tracked(statement)); });
}

/// A binary64 value rounded to Single for another object's member, stored as Put stores.
template <class Put = Tested>
CORVANE_INLINE Single rounded(double v) {
  Single s;
  put<Put>(s, CORVANE_STATEMENT(N, N(v)));
  return s;
}

// Math functions in binary64, with the exceptions they signal.

/// x squared, the power with exponent 2: the one product x * x, rounded once, with its
/// exceptions.
template <class N>
CORVANE_INLINE N square(N x) noexcept {
  return x * x;
}
inline Plain square_root(Plain x) noexcept { return std::sqrt(x.value()); }
inline Plain tangent(Plain x) noexcept { return tan_rn(x.value()); }

/// Square root; negative operands are invalid.
inline Dbl square_root(Dbl x) noexcept {
  const double r = std::sqrt(x.value());
  return {r, x.flags() | (std::isnan(r) && !std::isnan(x.value()) ? kInvalid : 0u)};
}

/// Tangent in radians, correctly rounded; an infinite operand is invalid.
inline Dbl tangent(Dbl x) noexcept {
  const double r = tan_rn(x.value());
  return {r, x.flags() | (std::isinf(x.value()) ? kInvalid : 0u)};
}

/// Arc tangent in radians, correctly rounded; it signals nothing.
inline Dbl arc_tangent(Dbl x) noexcept { return {atan_rn(x.value()), x.flags()}; }

// Checked integer arithmetic: a result outside the type's range fails with OverflowError.

template <class T>
T checked(long long v) {
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
    throw Error(OverflowError);
  return static_cast<T>(v);
}

inline Integer add(Integer a, Integer b) { return checked<Integer>(static_cast<long long>(a) + b); }
inline Integer sub(Integer a, Integer b) { return checked<Integer>(static_cast<long long>(a) - b); }
inline Integer mul(Integer a, Integer b) { return checked<Integer>(static_cast<long long>(a) * b); }
inline Long add(Long a, Long b) { return checked<Long>(static_cast<long long>(a) + b); }

/// Conversion of a floating value to Integer: nearest, ties to even; outside the range
/// (NaN and infinities included) fails with OverflowError.
inline Integer to_integer(Dbl e) {
  test(e.flags());
  const double r = std::rint(e.value());  // nearest, ties to even (the default rounding mode)
  if (!(r >= -32768.0 && r <= 32767.0)) throw Error(OverflowError);
  return static_cast<Integer>(r);
}

}  // namespace corvane::detail
