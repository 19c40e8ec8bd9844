// The frame: numeric rules, checked integers, checked arrays, references and lifetime,
// and creation by class.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "frame/numeric.hpp"
#include "support.hpp"

namespace corvane {
namespace {

using namespace testing_support;
using detail::Dbl;

// ---- Rule 1: one binary64 statement, rounded once on store, stored and then tested ----

struct StatementCase {
  const char* what;
  Dbl (*statement)();
  int error;      // 0 when the statement succeeds
  Single stored;  // what the Single target holds afterwards, failure or not
};

const StatementCase kStatements[] = {
    {"1 / 0", [] { return Dbl(1.0f) / Dbl(0.0f); }, DivisionByZeroError, kInf},
    {"-1 / 0", [] { return Dbl(-1.0f) / Dbl(0.0f); }, DivisionByZeroError, -kInf},
    {"0 / 0", [] { return Dbl(0.0f) / Dbl(0.0f); }, OverflowError, kNaN},
    {"inf - inf", [] { return Dbl(kInf) - Dbl(kInf); }, OverflowError, kNaN},
    {"0 * inf", [] { return Dbl(0.0f) * Dbl(kInf); }, OverflowError, kNaN},
    {"inf / inf", [] { return Dbl(kInf) / Dbl(kInf); }, OverflowError, kNaN},
    {"3e38 + 3e38 overflows in the rounding", [] { return Dbl(3.0e38f) + Dbl(3.0e38f); },
     OverflowError, kInf},
    {"1e-30 * 1e-30 underflows quietly", [] { return Dbl(1.0e-30f) * Dbl(1.0e-30f); }, 0, 0.0f},
    {"a subnormal result is kept", [] { return Dbl(1.0e-38f) / Dbl(1.0e3f); }, 0, 1.0e-41f},
    {"inf + 1 passes", [] { return Dbl(kInf) + Dbl(1.0f); }, 0, kInf},
    {"inf / 0 passes", [] { return Dbl(kInf) / Dbl(0.0f); }, 0, kInf},
    {"NaN * 2 passes", [] { return Dbl(kNaN) * Dbl(2.0f); }, 0, kNaN},
    {"(1 / 3) rounded once", [] { return Dbl(1.0f) / Dbl(3.0f); }, 0, 1.0f / 3.0f},
    {"division by zero wins over invalid", [] { return Dbl(1.0f) / Dbl(0.0f) - Dbl(kInf); },
     DivisionByZeroError, kNaN},
    {"an invalid operand stays invalid",
     [] { return (Dbl(0.0f) / Dbl(0.0f)) * Dbl(0.0f) + Dbl(1.0f); }, OverflowError, kNaN},
};

TEST(Statement, StoresThenTests) {
  for (const auto& c : kStatements) {
    SCOPED_TRACE(c.what);
    Single target = 42.0f;
    EXPECT_EQ(error_of([&] { detail::put(target, c.statement()); }), c.error);
    if (std::isnan(c.stored)) {
      EXPECT_TRUE(std::isnan(target));
    } else {
      EXPECT_SAME_SINGLE(target, c.stored);
    }
  }
}

TEST(Statement, SingleOperationsRoundLikeBinary32) {
  // Two Singles combined in binary64 and rounded once give the binary32 result.
  const Single xs[] = {1.0f, 3.0f, 0.1f, 16777217.0f, 1.0e-20f, 7.0e10f, -2.5e-3f, 123456.789f};
  for (Single a : xs) {
    for (Single b : xs) {
      Single sum, diff, prod, quot;
      detail::put(sum, Dbl(a) + b);
      detail::put(diff, Dbl(a) - b);
      detail::put(prod, Dbl(a) * b);
      detail::put(quot, Dbl(a) / b);
      EXPECT_SAME_SINGLE(sum, a + b);
      EXPECT_SAME_SINGLE(diff, a - b);
      EXPECT_SAME_SINGLE(prod, a * b);
      EXPECT_SAME_SINGLE(quot, a / b);
    }
  }
}

TEST(Statement, SignallingNaNOperandIsInvalid) {
  const Single snan = std::numeric_limits<Single>::signaling_NaN();
  Single target;
  EXPECT_EQ(error_of([&] { detail::put(target, Dbl(snan) + 1.0); }), OverflowError);
}

TEST(Statement, Binary64StoresAndUntestedRounding) {
  double d = 0;
  EXPECT_EQ(error_of([&] { detail::put(d, Dbl(1.0e308) * 10.0); }), OverflowError);
  EXPECT_EQ(d, std::numeric_limits<double>::infinity());

  Single s = 0;
  EXPECT_EQ(error_of([&] { detail::put<detail::RoundingUntested>(s, Dbl(1.0e39)); }), 0);
  EXPECT_EQ(s, kInf);
  EXPECT_EQ(error_of([&] { detail::put<detail::RoundingUntested>(s, Dbl(1.0) / 0.0); }),
            DivisionByZeroError);
}

TEST(Statement, MathFunctions) {
  double d;
  EXPECT_EQ(error_of([&] { detail::put(d, detail::tangent(Dbl(kInf))); }), OverflowError);
  EXPECT_EQ(error_of([&] { detail::put(d, detail::tangent(Dbl(kNaN))); }), 0);
  EXPECT_EQ(error_of([&] { detail::put(d, detail::arc_tangent(Dbl(kNaN))); }), 0);
  EXPECT_EQ(error_of([&] { detail::put(d, detail::arc_tangent(Dbl(kInf))); }), 0);
  EXPECT_DOUBLE_EQ(d, M_PI / 2);
  EXPECT_EQ(error_of([&] { detail::put(d, detail::square_root(Dbl(-1.0))); }), OverflowError);
  detail::put(d, detail::square(Dbl(3.0)));
  EXPECT_EQ(d, 9.0);
  EXPECT_EQ(error_of([&] { detail::put(d, detail::square(Dbl(1e200))); }), OverflowError);
}

// The arc tangent turns an infinity into a finite value, so the untested arithmetic does not
// offer it: a statement that uses it cannot be evaluated untested.
template <class N>
concept HasArcTangent = requires(N x) {
  detail::arc_tangent(x);
};
static_assert(HasArcTangent<Dbl> && !HasArcTangent<detail::Plain>);

// The untested arithmetic's one guarantee, on which every fast path rests: its value is
// finite only when the tested statement signals nothing, and then the two agree.
TEST(Statement, AnUntestedValueIsFiniteOnlyWhenTheTestedStatementPasses) {
  const double kDblInf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.5,
                           1e-310,
                           1e-300,
                           3e38,
                           -1e300,
                           1e300,
                           DBL_MAX,
                           kDblInf,
                           -kDblInf,
                           std::numeric_limits<double>::quiet_NaN()};
  // Binary operations, then unary ones, each on the number type N.
  const auto binary = []<class N>(int op, N a, N b) -> N {
    switch (op) {
      case 0:
        return a + b;
      case 1:
        return a - b;
      case 2:
        return a * b;
      default:
        return a / b;
    }
  };
  const auto unary = []<class N>(int op, N a) -> N {
    switch (op) {
      case 0:
        return detail::square_root(a);
      case 1:
        return detail::tangent(a);
      default:
        return detail::square(a);
    }
  };
  int finite = 0;
  // True when the expression keeps the guarantee.
  const auto agree = [&](auto expr) {
    const Dbl tested = expr.template operator()<Dbl>();
    const double untested = expr.template operator()<detail::Plain>().value();
    if (!std::isfinite(untested)) return true;
    ++finite;
    return tested.flags() == 0 &&
           std::bit_cast<std::uint64_t>(tested.value()) == std::bit_cast<std::uint64_t>(untested);
  };
  for (const double a : values) {
    for (const double b : values) {
      for (const double c : values) {
        for (int o1 = 0; o1 < 4; ++o1) {
          const auto fail = [&](const char* shape, int o2) {
            ADD_FAILURE() << shape << " with a = " << a << ", b = " << b << ", c = " << c
                          << ", operations " << o1 << " and " << o2;
          };
          for (int o2 = 0; o2 < 4; ++o2) {
            if (!agree([&]<class N>() { return binary(o2, binary(o1, N(a), N(b)), N(c)); }))
              return fail("(a op1 b) op2 c", o2);
            if (!agree([&]<class N>() { return binary(o2, N(c), binary(o1, N(a), N(b))); }))
              return fail("c op2 (a op1 b)", o2);
          }
          for (int u = 0; u < 3; ++u) {
            if (!agree(
                    [&]<class N>() { return binary(o1, unary(u, binary(o1, N(a), N(b))), N(c)); }))
              return fail("f_op2(a op1 b) op1 c", u);
            if (!agree([&]<class N>() { return binary(o1, N(c), unary(u, N(a))) / N(b); }))
              return fail("(c op1 f_op2(a)) / b", u);
          }
        }
      }
    }
  }
  EXPECT_GT(finite, 10000);  // the finite cases are most of the table
}

// ---- Rules 2 and 3: checked integers and conversion to Integer ----

TEST(Integers, CheckedArithmetic) {
  using detail::add;
  using detail::mul;
  using detail::sub;
  EXPECT_EQ(error_of([] { add(Integer{32767}, Integer{1}); }), OverflowError);
  EXPECT_EQ(error_of([] { sub(Integer{-32768}, Integer{1}); }), OverflowError);
  EXPECT_EQ(error_of([] { mul(Integer{182}, Integer{181}); }), OverflowError);
  EXPECT_EQ(add(Integer{32766}, Integer{1}), 32767);
  EXPECT_EQ(mul(Integer{-256}, Integer{128}), -32768);
  EXPECT_EQ(error_of([] { add(Long{2147483647}, Long{1}); }), OverflowError);
  EXPECT_EQ(add(Long{32767}, Long{32767}), 65534);
}

TEST(Integers, ConversionRoundsHalfToEven) {
  const struct {
    double in;
    std::optional<int> out;  // nullopt: OverflowError
  } cases[] = {{2.5, 2},       {3.5, 4},  {-2.5, -2},       {-3.5, -4},         {0.5, 0},
               {1.5, 2},       {-0.4, 0}, {32767.4, 32767}, {-32768.5, -32768}, {32767.5, {}},
               {-32768.6, {}}, {1e9, {}}, {NAN, {}},        {INFINITY, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    if (c.out) {
      EXPECT_EQ(detail::to_integer(Dbl(c.in)), *c.out);
    } else {
      EXPECT_EQ(error_of([&] { detail::to_integer(Dbl(c.in)); }), OverflowError);
    }
  }
}

// ---- References and lifetime ----

TEST(Ref, CountsCopiesAndTakesOverMoves) {
  auto a = create<ADat>();
  EXPECT_EQ(live_objects(), 1);
  {
    Ref<ADat> b = a;
    Ref<ADat> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c == a);
    a = nullptr;
    EXPECT_EQ(live_objects(), 1);  // c still holds it
  }
  EXPECT_EQ(live_objects(), 0);
}

TEST(Ref, AssigningTheHeldObjectKeepsItAlive) {
  auto a = create<ADat>();
  a->S(3);
  Ref<ADat>& same = a;
  a = same;
  EXPECT_EQ(a->S(), 3);
}

TEST(Ref, IdentityAcrossInterfaces) {
  auto a = create<ADat>();
  Ref<Object> o = a;
  EXPECT_TRUE(o == a);
  EXPECT_FALSE(o == create<ADat>());
  EXPECT_TRUE(ref_cast<ADat>(o) == a);
  EXPECT_FALSE(ref_cast<MDat>(o));
}

TEST(Ref, CallThroughNothingFailsWithObjectNotSet) {
  Ref<ADat> nothing;
  EXPECT_EQ(error_of([&] { nothing->S(); }), ObjectNotSetError);
  // The calling operation fails with the same number.
  auto a = create<ADat>();
  EXPECT_EQ(error_of([&] { a->Copy(nothing); }), ObjectNotSetError);
}

TEST(Lifetime, TerminateRunsOnceAndCallsOnItselfDoNotRevive) {
  // Releasing the last reference to a list runs its Clear through its own interface once:
  // the points only the list held go once each, in increasing order, and the list's own
  // calls on itself meanwhile (Clear holds the object) do not start a second release. A
  // point still held by the host survives the list.
  CallLog log;
  auto kept = make_ref<HostADat>("kept", &log);
  {
    auto list = create<ADatArr>();
    list->Add(make_ref<HostADat>("a", &log));
    list->Add(kept);
    list->Add(make_ref<HostADat>("b", &log));
    list->Add(create<ADat>());
    list->Add(make_ref<HostADat>("c", &log));
    EXPECT_EQ(live_objects(), 2);  // the list and its own point; host points are not counted
  }
  EXPECT_EQ(log, (CallLog{"a.gone", "b.gone", "c.gone"}));
  EXPECT_EQ(live_objects(), 0);
  kept->S(1);
  EXPECT_EQ(kept->S(), 1);
}

TEST(Lifetime, AnObjectLivesUntilItsOwnCallEnds) {
  // The host drops its last reference to the list from inside a point's getter that the
  // list's search is calling; the search still finishes and the list then goes.
  CallLog log;
  Ref<ADatArr> list = create<ADatArr>();
  auto host = make_ref<HostADat>("h", &log);
  host->s = 1;
  list->Add(adat(0, 0, 0));
  list->Add(host);
  list->Add(adat(2, 0, 0));
  ADatArr* raw = list.get();
  host->on_call = [&] { list = nullptr; };
  EXPECT_EQ(raw->FindIndexFromS(1.5f), 1);
  EXPECT_FALSE(list);
  EXPECT_EQ(live_objects(),
            0);  // the list and its two points are gone; the host point is not counted
}

// ---- Creation by class ----

TEST(Create, ByClassNameOrProgId) {
  std::vector<std::string> names;
  for_each_class([&]<class T>() {
    const std::string name(class_name<T>);
    names.push_back(name);
    SCOPED_TRACE(name);
    auto by_name = create(name);
    auto by_prog_id = create(std::string(kProgIdPrefix) + name);
    EXPECT_TRUE(ref_cast<T>(by_name));
    EXPECT_TRUE(ref_cast<T>(by_prog_id));
    EXPECT_FALSE(by_name == by_prog_id);
    return false;
  });
  EXPECT_EQ(names,
            (std::vector<std::string>{"ADat", "ADatArr", "ADef", "MDat", "MDatArr", "MDef"}));
  EXPECT_TRUE(ref_cast<MDef>(create("corvanecommon121.mdef")));
  EXPECT_TRUE(ref_cast<ADat>(create("ADat")));
  EXPECT_FALSE(create("Dat"));
  EXPECT_FALSE(create("CorvaneCommon121."));
  EXPECT_FALSE(create("CorvaneCommon121.CorvaneCommon121.ADat"));
  EXPECT_FALSE(create("CorvaneCommon12.ADat"));
}

TEST(Create, NewObjectsHoldTheirDefaults) {
  auto a = create<ADat>();
  EXPECT_EQ(a->S(), 0);
  EXPECT_EQ(a->Theta(), 0);
  EXPECT_EQ(a->Beta(), 0);
  auto m = create<MDat>();
  EXPECT_EQ(m->S() + m->M() + m->Mp() + m->R() + m->Z(), 0);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Points made on one thread may be released on another, also after the first has ended,
// and a thread that ends gives back the memory it kept for new points.
TEST(Lifetime, PointsCrossThreads) {
  std::vector<Ref<MDat>> kept;
  for (int round = 0; round < 4; ++round) {
    std::thread([&kept] {
      std::vector<Ref<MDat>> local;
      for (int i = 0; i < 5000; ++i) local.push_back(create<MDat>());
      local.resize(100);  // the rest go back to this thread's store
      for (int i = 0; i < 4000; ++i) local.push_back(create<MDat>());
      kept.insert(kept.end(), local.begin(), local.begin() + 10);
    }).join();
  }
  EXPECT_EQ(live_objects(), 40);
  auto m = create<MDef>();
  for (const auto& p : kept) m->Add(p);
  kept.clear();
  m = nullptr;  // released here, on another thread than the one that made them
  EXPECT_EQ(live_objects(), 0);
}

}  // namespace
}  // namespace corvane
