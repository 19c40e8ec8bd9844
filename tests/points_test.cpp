// ADat and MDat: fields, component-wise arithmetic, read order, partial results on failure,
// self-aliasing, host-implemented arguments, and Dist.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "support.hpp"

namespace corvane {
namespace {

using namespace testing_support;

// ---- ADat ----

// One row: the point (Theta, Beta) before, a member applied with argument p = (Theta, Beta)
// or the factor, the error, and the point after.
struct ADatCase {
  const char* what;
  Single theta, beta;
  // Rows use lambdas without captures, which convert to this plain function pointer. Forms that
  // take a factor have it written in the lambda and ignore p.
  void (*apply)(ADat& a, const Ref<ADat>& p);
  Single p_theta, p_beta;
  // 0 means the call must succeed; otherwise this is the error number expected from error_of.
  int error;
  // Checked after failures too: a failing component holds its inf or NaN, and a component not yet
  // reached keeps its old value.
  Single theta_after, beta_after;
};

// Theta is handled before Beta, and a result is stored before its error is raised. Divf divides
// the factor by the component: Divf(3) on (0, 5) stores +inf in Theta, fails with
// DivisionByZeroError and leaves Beta at 5. 0 / 0 is OverflowError instead, with a NaN stored.
// Only an operation that creates the inf or NaN fails; one already present in an operand passes
// through, as in inf + 1.
const ADatCase kADatCases[] = {
    {"Plus", 1, 2, [](ADat& a, const Ref<ADat>& p) { a.Plus(p); }, 10, 20, 0, 11, 22},
    {"Minus", 1, 2, [](ADat& a, const Ref<ADat>& p) { a.Minus(p); }, 10, 20, 0, -9, -18},
    {"Mult", 3, -2, [](ADat& a, const Ref<ADat>& p) { a.Mult(p); }, 2, 4, 0, 6, -8},
    {"Div", 6, 1, [](ADat& a, const Ref<ADat>& p) { a.Div(p); }, 2, 4, 0, 3, 0.25},
    {"Plusf", 1, 2, [](ADat& a, const Ref<ADat>&) { a.Plusf(0.5f); }, 0, 0, 0, 1.5, 2.5},
    {"Multf", 1, 2, [](ADat& a, const Ref<ADat>&) { a.Multf(-3); }, 0, 0, 0, -3, -6},
    {"Divf 1 gives reciprocals", 4, -0.5, [](ADat& a, const Ref<ADat>&) { a.Divf(1); }, 0, 0, 0,
     0.25, -2},
    {"Divf 0 gives zeros", 4, -0.5, [](ADat& a, const Ref<ADat>&) { a.Divf(0); }, 0, 0, 0, 0,
     -0.0f},
    {"Divf 0 on a zero component", 4, 0, [](ADat& a, const Ref<ADat>&) { a.Divf(0); }, 0, 0,
     OverflowError, 0, kNaN},
    {"Divf 3 on Theta 0", 0, 5, [](ADat& a, const Ref<ADat>&) { a.Divf(3); }, 0, 0,
     DivisionByZeroError, kInf, 5},
    {"Div by Beta 0", 6, 1, [](ADat& a, const Ref<ADat>& p) { a.Div(p); }, 2, 0,
     DivisionByZeroError, 3, kInf},
    {"Div 0 by 0", 0, 1, [](ADat& a, const Ref<ADat>& p) { a.Div(p); }, 0, 1, OverflowError, kNaN,
     1},
    {"Multf 2 on 3e38", 3.0e38f, 1, [](ADat& a, const Ref<ADat>&) { a.Multf(2); }, 0, 0,
     OverflowError, kInf, 1},
    {"inf + 1 passes", kInf, 1, [](ADat& a, const Ref<ADat>&) { a.Plusf(1); }, 0, 0, 0, kInf, 2},
    {"inf - inf", kInf, 1, [](ADat& a, const Ref<ADat>& p) { a.Minus(p); }, kInf, 0, OverflowError,
     kNaN, 1},
    {"NaN passes", kNaN, 1, [](ADat& a, const Ref<ADat>& p) { a.Mult(p); }, 2, 2, 0, kNaN, 2},
    {"a NaN's sign and payload are dropped", std::bit_cast<Single>(0xffc00123u), 1,
     [](ADat& a, const Ref<ADat>& p) { a.Plus(p); }, std::bit_cast<Single>(0x7fc00456u), 2, 0, kNaN,
     3},
    {"the NaN of an invalid operation is positive", 0, 1,
     [](ADat& a, const Ref<ADat>& p) { a.Minus2(p, p); }, kInf, 2, OverflowError, kNaN, 1},
    {"Plus2", 9, 9, [](ADat& a, const Ref<ADat>& p) { a.Plus2(p, p); }, 1.5, -2, 0, 3, -4},
    {"Minus2 of equal points", 9, 9, [](ADat& a, const Ref<ADat>& p) { a.Minus2(p, p); }, 1.5, -2,
     0, 0, 0},
    {"Div2", 9, 9, [](ADat& a, const Ref<ADat>& p) { a.Div2(p, p); }, 1.5, -2, 0, 1, 1},
    {"Div2 0/0", 9, 9, [](ADat& a, const Ref<ADat>& p) { a.Div2(p, p); }, 0, -2, OverflowError,
     kNaN, 9},
};

/// Every NaN the arithmetic stores is the canonical one, quiet with the sign clear.
void expect_single(Single actual, Single expected) {
  // A NaN compares unequal even to itself, so the expected NaN only selects this branch and the
  // stored bits are compared with the canonical pattern.
  if (std::isnan(expected)) {
    EXPECT_EQ(bits(actual), 0x7fc00000u) << actual;
  } else {
    EXPECT_SAME_SINGLE(actual, expected);
  }
}

TEST(ADat, ArithmeticTable) {
  for (const auto& c : kADatCases) {
    SCOPED_TRACE(c.what);
    // Fresh points for each row, so a failed row leaves nothing behind for the next. The S values
    // 5 and 7 differ, so a write to S from the other point would show.
    auto a = adat(5, c.theta, c.beta);
    auto p = adat(7, c.p_theta, c.p_beta);
    EXPECT_EQ(error_of([&] { c.apply(*a, p); }), c.error);
    expect_single(a->Theta(), c.theta_after);
    expect_single(a->Beta(), c.beta_after);
    EXPECT_EQ(a->S(), 5);  // the arithmetic never touches S
    EXPECT_EQ(p->S(), 7);  // nor the argument
  }
}

// Uses operands whose order matters: 10 - 4 = 6 and 1 - 3 = -2 would change sign if swapped, and
// 10 / 4 = 2.5 would become 0.4. The last step inverts the stored quotients, 1 / 2.5 and 1 / 0.5.
TEST(ADat, OperandOrderOfTwoOperandForms) {
  auto a = create<ADat>();
  a->Minus2(adat(0, 10, 1), adat(0, 4, 3));  // p1 - p2
  EXPECT_EQ(a->Theta(), 6);
  EXPECT_EQ(a->Beta(), -2);
  a->Div2(adat(0, 10, 1), adat(0, 4, 2));  // p1 / p2
  EXPECT_EQ(a->Theta(), 2.5);
  EXPECT_EQ(a->Beta(), 0.5);
  a->Divf(1);  // factor / component
  EXPECT_EQ(a->Theta(), 0.4f);
  EXPECT_EQ(a->Beta(), 2);
}

// All six numbers differ, so a skipped or crossed field cannot pass unnoticed.
TEST(ADat, CopyTakesAllThreeFields) {
  auto a = adat(1, 2, 3);
  a->Copy(adat(4, 5, 6));
  EXPECT_EQ(a->S(), 4);
  EXPECT_EQ(a->Theta(), 5);
  EXPECT_EQ(a->Beta(), 6);
}

// With the target as its own operand, each component must be computed from its old value before it
// is overwritten. Plus2(a, b) on (2, -3) and (10, 20) gives (12, 17), and Mult(a) then squares
// Theta to 144.
TEST(ADat, TheArgumentMayBeThePointItself) {
  auto a = adat(1, 2, -3);
  a->Minus(a);
  EXPECT_EQ(a->Theta(), 0);
  EXPECT_EQ(a->Beta(), 0);
  a = adat(1, 2, -3);
  auto b = adat(0, 10, 20);
  a->Plus2(a, b);
  EXPECT_EQ(a->Theta(), 12);
  EXPECT_EQ(a->Beta(), 17);
  a->Mult(a);
  EXPECT_EQ(a->Theta(), 144);
  a->Copy(a);
  EXPECT_EQ(a->S(), 1);
}

// Pins the sequence of property reads a host can observe. Div2 reads the divisor p2 before the
// dividend p1 for each component, finishing Theta before starting Beta. A write to either argument
// would add an entry to the log and break the comparison.
TEST(ADat, HostArgumentsAreReadInOrderAndOnlyRead) {
  CallLog log;
  auto p1 = make_ref<HostADat>("p1", &log);
  auto p2 = make_ref<HostADat>("p2", &log);
  p1->s = 9, p1->theta = 6, p1->beta = 8;
  p2->s = 7, p2->theta = 2, p2->beta = 4;
  auto a = create<ADat>();
  a->Div2(p1, p2);
  a->Copy(p2);
  a->Minus(p1);
  EXPECT_EQ(log, (CallLog{"p2.Theta", "p1.Theta", "p2.Beta", "p1.Beta", "p2.S", "p2.Theta",
                          "p2.Beta", "p1.Theta", "p1.Beta"}));
  // Div2 gives (6 / 2, 8 / 4) = (3, 2), Copy replaces that with p2's S 7 and (2, 4), and Minus p1
  // leaves (2 - 6, 4 - 8).
  EXPECT_EQ(a->S(), 7);
  EXPECT_EQ(a->Theta(), -4);
  EXPECT_EQ(a->Beta(), -4);
}

TEST(ADat, ArgumentFailureStopsBeforeTheComponentIsWritten) {
  auto host = make_ref<HostADat>("h", nullptr);
  host->theta = 1, host->beta = 1;
  // Reading Beta throws while S and Theta still answer, so the failure falls between two
  // components.
  host->fail_on = "Beta";
  auto a = adat(0, 10, 20);
  EXPECT_THROW(a->Plus(host), std::runtime_error);
  EXPECT_EQ(a->Theta(), 11);  // handled before the failure
  EXPECT_EQ(a->Beta(), 20);   // never written

  // Copy goes S, Theta, Beta, so the same failing read leaves a mix: S and Theta from the host,
  // Beta still 3.
  auto b = adat(1, 2, 3);
  EXPECT_THROW(b->Copy(host), std::runtime_error);
  EXPECT_EQ(b->S(), 0);  // copied before the failing read
  EXPECT_EQ(b->Theta(), 1);
  EXPECT_EQ(b->Beta(), 3);

  // A null argument fails before the first component changes; Theta still holds the 1 from the
  // partial Copy.
  EXPECT_EQ(error_of([&] { b->Plus(nullptr); }), ObjectNotSetError);
  EXPECT_EQ(b->Theta(), 1);
}

// ---- MDat ----

TEST(MDat, ComponentOrderAndPartialFailure) {
  // Div by a point whose R is 0: M and Mp are divided, R fails with +inf, Z is untouched.
  auto m = create<MDat>();
  // The components run M, Mp, R, Z. 1 / 2 and 1 / 4 are stored, 5 / 0 stores +inf and raises, and
  // Z is never reached. S takes no part.
  m->M(1), m->Mp(1), m->R(5), m->Z(1), m->S(0.5);
  auto d = create<MDat>();
  d->M(2), d->Mp(4), d->R(0), d->Z(1);
  EXPECT_EQ(error_of([&] { m->Div(d); }), DivisionByZeroError);
  EXPECT_EQ(m->M(), 0.5);
  EXPECT_EQ(m->Mp(), 0.25);
  EXPECT_EQ(m->R(), kInf);
  EXPECT_EQ(m->Z(), 1);
  EXPECT_EQ(m->S(), 0.5);
}

TEST(MDat, ArithmeticTable) {
  const struct {
    const char* what;
    // Rows that alias the target pass Ref<MDat>(&m), a second handle to the object the loop's m
    // already holds. Rows needing another start value set it inside the lambda before the call,
    // such as M = 3e38 for the overflow.
    void (*apply)(MDat& m, const Ref<MDat>& p);
    int error;
    Single m, mp, r, z;
  } cases[] = {
      // m starts at (1, 2, 4, 8), p is (2, 4, 8, 16)
      {"Plus", [](MDat& m, const Ref<MDat>& p) { m.Plus(p); }, 0, 3, 6, 12, 24},
      {"Minus", [](MDat& m, const Ref<MDat>& p) { m.Minus(p); }, 0, -1, -2, -4, -8},
      {"Minus self", [](MDat& m, const Ref<MDat>&) { m.Minus(Ref<MDat>(&m)); }, 0, 0, 0, 0, 0},
      {"Mult", [](MDat& m, const Ref<MDat>& p) { m.Mult(p); }, 0, 2, 8, 32, 128},
      {"Div", [](MDat& m, const Ref<MDat>& p) { m.Div(p); }, 0, 0.5, 0.5, 0.5, 0.5},
      {"Plus2", [](MDat& m, const Ref<MDat>& p) { m.Plus2(p, p); }, 0, 4, 8, 16, 32},
      {"Minus2", [](MDat& m, const Ref<MDat>& p) { m.Minus2(p, Ref<MDat>(&m)); }, 0, 1, 2, 4, 8},
      {"Div2", [](MDat& m, const Ref<MDat>& p) { m.Div2(Ref<MDat>(&m), p); }, 0, 0.5, 0.5, 0.5,
       0.5},
      {"Plusf", [](MDat& m, const Ref<MDat>&) { m.Plusf(1); }, 0, 2, 3, 5, 9},
      {"Multf", [](MDat& m, const Ref<MDat>&) { m.Multf(0.5); }, 0, 0.5, 1, 2, 4},
      {"Divf 1", [](MDat& m, const Ref<MDat>&) { m.Divf(1); }, 0, 1, 0.5, 0.25, 0.125},
      {"Multf 2 on 3e38", [](MDat& m, const Ref<MDat>&) { m.M(3e38f), m.Multf(2); }, OverflowError,
       kInf, 2, 4, 8},
      {"Divf 3 on M 0", [](MDat& m, const Ref<MDat>&) { m.M(0), m.Divf(3); }, DivisionByZeroError,
       kInf, 2, 4, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = create<MDat>();
    // S is set to a value no row produces by accident and must survive every operation, including
    // the failing ones.
    m->S(0.25), m->M(1), m->Mp(2), m->R(4), m->Z(8);
    auto p = create<MDat>();
    p->S(9), p->M(2), p->Mp(4), p->R(8), p->Z(16);
    EXPECT_EQ(error_of([&] { c.apply(*m, p); }), c.error);
    EXPECT_SAME_SINGLE(m->M(), c.m);
    EXPECT_SAME_SINGLE(m->Mp(), c.mp);
    EXPECT_SAME_SINGLE(m->R(), c.r);
    EXPECT_SAME_SINGLE(m->Z(), c.z);
    EXPECT_EQ(m->S(), 0.25);
  }
}

// Pins both the read order and the mapping of fields.
TEST(MDat, CopyReadsAllFiveFieldsInOrder) {
  CallLog log;
  auto host = make_ref<HostMDat>("h", &log);
  host->s = 1, host->m = 2, host->mp = 3, host->r = 4, host->z = 5;
  auto m = create<MDat>();
  m->Copy(host);
  EXPECT_EQ(log, (CallLog{"h.S", "h.M", "h.Mp", "h.R", "h.Z"}));
  // Each field supplies one decimal digit, so 12345 proves all five landed in their own place; the
  // numbers are small enough to be exact in a Single.
  EXPECT_EQ(m->S() * 10000 + m->M() * 1000 + m->Mp() * 100 + m->R() * 10 + m->Z(), 12345);
}

TEST(MDat, Dist) {
  const struct {
    const char* what;
    Single z0, r0, z1, r1;
    int error;
    // Compared only when error is 0.
    Single distance;
  } cases[] = {
      {"3-4-5", 0, 0, 3, 4, 0, 5},
      {"3-4-5 backwards", 3, 4, 0, 0, 0, 5},
      {"same place", 2, 7, 2, 7, 0, 0},
      {"beyond the Single range comes back as +inf", -3.0e38f, 1, 3.0e38f, 1, 0, kInf},
      {"both Z at the same infinity", kInf, 1, kInf, 2, OverflowError, 0},
      {"one Z infinite", kInf, 1, 0, 2, 0, kInf},
      {"rounded once from binary64", 0, 0, 1, 1, 0, static_cast<Single>(std::sqrt(2.0))},
  };
  // The range cases differ in where they break. Z values of -3e38 and 3e38 lie 6e38 apart, which
  // is finite in binary64 but too large for a Single, so +inf comes back without an error. Two
  // equal infinities subtract to NaN, and that is an OverflowError.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = mdat(c.z0, c.r0);
    a->S(0.5), a->M(9), a->Mp(9);  // play no part
    auto b = mdat(c.z1, c.r1);
    // No distance is negative, so a result that was never assigned cannot match.
    Single d = -1;
    EXPECT_EQ(error_of([&] { d = a->Dist(b); }), c.error);
    if (c.error == 0) {
      EXPECT_SAME_SINGLE(d, c.distance);
    }
  }
}

// The log covers only the argument's reads, R before Z. A point may also be measured against
// itself, giving 0.
TEST(MDat, DistReadsRThenZOfItsArgument) {
  CallLog log;
  auto host = make_ref<HostMDat>("h", &log);
  auto m = create<MDat>();
  m->Dist(host);
  EXPECT_EQ(log, (CallLog{"h.R", "h.Z"}));
  auto self = mdat(3, 4);
  EXPECT_EQ(self->Dist(self), 0);
}

}  // namespace
}  // namespace corvane
