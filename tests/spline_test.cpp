// The vector natural cubic spline: the worked example, extrapolation, ties in S, what a
// failure leaves, and agreement to the bit with the member sequence it is written as.
#include "curves/spline.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support.hpp"

namespace corvane {
namespace {

using namespace testing_support;
using ASpline = detail::Spline<ADat, ADatArr>;
using MSpline = detail::Spline<MDat, MDatArr>;

// Each triple is S, Theta, Beta. Points go in as given, unsorted, which the tie cases rely on to
// build an S that repeats or falls back.
Ref<ADatArr> controls(std::initializer_list<std::array<Single, 3>> points) {
  auto l = create<ADatArr>();
  for (const auto& p : points) l->Add(adat(p[0], p[1], p[2]));
  return l;
}

struct Fitted {
  Ref<ADatArr> ctrl = controls({{0, 0, 10}, {1, 1, 20}, {2, 0, 15}});
  Ref<ADatArr> d2 = create<ADatArr>();
  // The member initialisers have made both lists by now; fit writes its result into the d2 it is
  // handed.
  Fitted() { ASpline::fit(ctrl, d2); }
};

TEST(Spline, WorkedExampleSecondDerivatives) {
  Fitted f;
  ASSERT_EQ(f.d2->Count(), 3);
  // At the middle point sigma = 1/2 and the pivot is 0.5 * 0 + 2 = 2. Theta's slopes 1 and -1 give
  // (-1 - 1) * 6 / 2 = -6, then -6 / 2 = -3; Beta's slopes 10 and -5 give -45 / 2 = -22.5. The end
  // values are zero, as a natural spline requires. All of these are exact in binary, so plain
  // equality works.
  const Single expected[3][2] = {{0, 0}, {-3, -22.5f}, {0, 0}};
  for (Integer i = 0; i < 3; ++i) {
    EXPECT_EQ(f.d2->ItemAt(i)->Theta(), expected[i][0]);
    EXPECT_EQ(f.d2->ItemAt(i)->Beta(), expected[i][1]);
    EXPECT_EQ(f.d2->ItemAt(i)->S(), 0);
  }
}

TEST(Spline, WorkedExampleValuesAndExtrapolation) {
  Fitted f;
  // At 0.5 both weights are 0.5, so Theta = 0.5 + (0.125 - 0.5) * -3 / 6 = 0.6875. At 3 the last
  // interval is extended with weights -1 and 2: Beta = -20 + 30 = 10, as (-1)^3 + 1 = 0 cancels
  // the curvature term.
  const struct {
    Single at, theta, beta, s;
  } cases[] = {
      {0.5f, 0.6875f, 16.40625f, 0},
      {1.5f, 0.6875f, 18.90625f, 1},
      {3, -1, 10, 1},
      {-1, -1, 0, 0},
      {0, 0, 10, 0},
      {1, 1, 20, 1},
      {2, 0, 15, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    auto p = ASpline::interpolate(f.ctrl, f.d2, c.at);
    EXPECT_EQ(p->Theta(), c.theta);
    EXPECT_EQ(p->Beta(), c.beta);
    EXPECT_EQ(p->S(), c.s);  // the bracket's lower abscissa, not the requested S
  }
  auto a = ASpline::interpolate(f.ctrl, f.d2, 0.5f);
  auto b = ASpline::interpolate(f.ctrl, f.d2, 0.5f);
  EXPECT_FALSE(a == b);  // a new object on every call
}

// With no interior point both second derivatives stay zero, so the line continues past the ends:
// at S = -1 the weights are 2 and -1 and Theta = 2 * 2 - 6 = -2.
TEST(Spline, TwoControlPointsGiveTheStraightLine) {
  auto ctrl = controls({{1, 2, 4}, {3, 6, 0}});
  auto d2 = create<ADatArr>();
  ASpline::fit(ctrl, d2);
  ASSERT_EQ(d2->Count(), 2);
  for (Integer i = 0; i < 2; ++i) EXPECT_EQ(d2->ItemAt(i)->Theta() + d2->ItemAt(i)->Beta(), 0);
  for (Single s : {-1.0f, 1.0f, 2.0f, 3.0f, 5.0f}) {
    auto p = ASpline::interpolate(ctrl, d2, s);
    EXPECT_EQ(p->Theta(), 2 * s) << s;
    EXPECT_EQ(p->Beta(), 6 - 2 * s) << s;
  }
}

TEST(Spline, FewerThanTwoControlPoints) {
  for (int n : {0, 1}) {
    auto ctrl = create<ADatArr>();
    if (n == 1) ctrl->Add(adat(0, 1, 1));
    auto d2 = create<ADatArr>();
    d2->Add(adat(5, 5, 5));  // cleared by the fit
    ASpline::fit(ctrl, d2);
    ASSERT_EQ(d2->Count(), 2);  // two zero vectors
    EXPECT_EQ(d2->ItemAt(0)->Theta() + d2->ItemAt(1)->Beta(), 0);
    // D2 does hold two entries here, so the lookup fails for want of a control point: a bracket
    // needs two.
    EXPECT_EQ(error_of([&] { ASpline::interpolate(ctrl, d2, 0); }), ObjectNotSetError);
  }
}

TEST(Spline, WithoutAFitThereIsNoSecondDerivative) {
  auto ctrl = controls({{0, 0, 0}, {1, 1, 1}});
  auto d2 = create<ADatArr>();
  EXPECT_EQ(error_of([&] { ASpline::interpolate(ctrl, d2, 0.5f); }), ObjectNotSetError);
}

// A nonzero number over zero raises DivisionByZeroError, while 0 / 0 raises OverflowError. The
// count shows how far the sweep got: the first entry is in place before the loop, and an interior
// point's entry is added after sigma but before the slopes. A bad sigma at the first interior
// point therefore leaves 1, a bad slope there leaves 2.
TEST(Spline, TiesInS) {
  const struct {
    const char* what;
    std::initializer_list<std::array<Single, 3>> points;
    int error;
    Integer d2_count;  // D2 entries left by the failure
  } cases[] = {
      {"S(i+1) = S(i): the right slope", {{0, 0, 0}, {1, 1, 1}, {1, 2, 2}}, DivisionByZeroError, 2},
      {"S(i) = S(i-1): the left slope", {{0, 0, 0}, {0, 1, 1}, {1, 2, 2}}, DivisionByZeroError, 2},
      {"three equal: 0 / 0 in sigma", {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}}, OverflowError, 1},
      {"falling back: S(i+1) = S(i-1)", {{0, 0, 0}, {1, 1, 1}, {0, 2, 2}}, DivisionByZeroError, 1},
      {"tie at the second interior point",
       {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {2, 0, 0}},
       DivisionByZeroError,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctrl = controls(c.points);
    auto d2 = create<ADatArr>();
    EXPECT_EQ(error_of([&] { ASpline::fit(ctrl, d2); }), c.error);
    EXPECT_EQ(d2->Count(), c.d2_count);
  }
  // Two points with one S: the fit divides by nothing; evaluation fails.
  auto ctrl = controls({{1, 0, 0}, {1, 1, 1}});
  // There is no interior point to sweep, so the zero span first matters in the weights: at S = 2
  // they are -1 / 0 and 1 / 0, at S = 1 they are 0 / 0.
  auto d2 = create<ADatArr>();
  ASpline::fit(ctrl, d2);
  EXPECT_EQ(error_of([&] { ASpline::interpolate(ctrl, d2, 2); }), DivisionByZeroError);
  EXPECT_EQ(error_of([&] { ASpline::interpolate(ctrl, d2, 1); }), OverflowError);
}

TEST(Spline, BothTwinsGiveTheSameNumbers) {
  std::mt19937 rng(7);
  // Steps of at least 0.05 keep S strictly rising, so no tie can interrupt either fit.
  std::uniform_real_distribution<float> step(0.05f, 1.0f), value(-5.0f, 5.0f);
  auto actrl = create<ADatArr>();
  auto mctrl = create<MDatArr>();
  Single s = 0;
  for (int i = 0; i < 12; ++i) {
    const Single a = value(rng), b = value(rng);
    actrl->Add(adat(s, a, b));
    auto m = create<MDat>();
    // Theta's value goes into M and Z, Beta's into Mp and R, so each meanline member has an angle
    // member to match bit for bit.
    m->S(s), m->M(a), m->Mp(b), m->R(b), m->Z(a);
    mctrl->Add(m);
    s += step(rng);
  }
  auto ad2 = create<ADatArr>();
  auto md2 = create<MDatArr>();
  ASpline::fit(actrl, ad2);
  MSpline::fit(mctrl, md2);
  // The range starts before the first point and runs beyond the last, covering extrapolation at
  // both ends.
  for (Single at = -0.5f; at < s + 0.5f; at += 0.0625f) {
    auto a = ASpline::interpolate(actrl, ad2, at);
    auto m = MSpline::interpolate(mctrl, md2, at);
    EXPECT_SAME_SINGLE(a->Theta(), m->M());
    EXPECT_SAME_SINGLE(a->Beta(), m->Mp());
    EXPECT_SAME_SINGLE(a->Beta(), m->R());
    EXPECT_SAME_SINGLE(a->Theta(), m->Z());
    EXPECT_SAME_SINGLE(a->S(), m->S());
  }
}

// The sweep written out on scalars, rounding to Single exactly where each point member
// stores: it must agree with the member sequence to the bit.
struct ScalarSweep {
  std::vector<float> s, y, y2;

  // Operands are widened to double first, so each call marks one rounding to Single; merging or
  // splitting calls can change the last bit.
  static float f(double v) { return static_cast<float>(v); }

  void fit() {
    const std::size_t n = s.size();
    std::vector<float> u(n, 0.0f);
    y2.assign(n, 0.0f);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      // Both differences and the quotient stay in double and are rounded once, unlike the slopes
      // below.
      const float sigma = f((double(s[i]) - s[i - 1]) / (double(s[i + 1]) - s[i - 1]));
      const float p = f(double(f(double(sigma) * y2[i - 1])) + 2.0);
      // Until the back substitution, y2[i] holds the elimination factor and u[i] the reduced
      // right-hand side.
      y2[i] = f(double(f(double(sigma) - 1.0)) / p);
      float q = f(double(y[i + 1]) - y[i]);
      // Multiplies by a reciprocal already rounded to Single; a direct division would round once
      // and could differ in the last bit.
      q = f(double(q) * f(1.0 / (double(s[i + 1]) - s[i])));
      float t = f(double(y[i]) - y[i - 1]);
      t = f(double(t) * f(1.0 / (double(s[i]) - s[i - 1])));
      q = f(double(q) - t);
      q = f(double(q) * f(6.0 / (double(s[i + 1]) - s[i - 1])));
      t = f(double(u[i - 1]) * sigma);
      q = f(double(q) - t);
      u[i] = f(double(q) / p);
    }
    // Runs from n - 2 down to 0 and needs n >= 1, because n - 1 is unsigned. y2[n - 1] stays zero
    // as the natural end.
    for (std::size_t k = n - 1; k-- > 0;) {
      y2[k] = f(double(y2[k + 1]) * y2[k]);
      // At k = 0 the product may be -0, and adding u[0] = +0 turns it into +0, which matters when
      // bits are compared.
      y2[k] = f(double(u[k]) + y2[k]);
    }
  }

  // The caller supplies the lower index klo, and klo + 1 must exist; x may lie outside that
  // interval.
  float at(float x, std::size_t klo) const {
    const std::size_t khi = klo + 1;
    const float h = f(double(s[khi]) - s[klo]);
    const float a = f((double(s[khi]) - x) / h), b = f((double(x) - s[klo]) / h);
    const float big_a = f(double(a) * a * a - a), big_b = f(double(b) * b * b - b);
    const float big_h = f(double(h) * h / 6.0);
    float r = f(double(y[klo]) * a);
    r = f(double(f(double(y[khi]) * b)) + r);
    float t = f(double(y2[klo]) * big_a);
    // The linear part r and the curvature part t are accumulated separately and joined last, since
    // another order would round differently.
    t = f(double(f(double(y2[khi]) * big_b)) + t);
    t = f(double(t) * big_h);
    return f(double(t) + r);
  }
};

TEST(Spline, AgreesToTheBitWithTheMemberSequence) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> step(0.001f, 0.3f), value(-3.0f, 3.0f);
  for (int trial = 0; trial < 20; ++trial) {
    ScalarSweep sweep;
    auto ctrl = create<ADatArr>();
    float s = value(rng);
    // Sizes run from 2, which has no interior point, to 59.
    const int n = 2 + trial * 3;
    for (int i = 0; i < n; ++i) {
      sweep.s.push_back(s);
      sweep.y.push_back(value(rng));
      ctrl->Add(adat(s, sweep.y.back(), 0));
      s += step(rng);
    }
    sweep.fit();
    auto d2 = create<ADatArr>();
    ASpline::fit(ctrl, d2);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(bits(d2->ItemAt(static_cast<Integer>(i))->Theta()), bits(sweep.y2[i]))
          << "trial " << trial << " point " << i;
    }
    for (int i = 0; i + 1 < n; ++i) {
      for (float frac : {0.0f, 0.25f, 0.5f, 0.9f}) {
        const float x = sweep.s[i] + frac * (sweep.s[i + 1] - sweep.s[i]);
        // The index comes from the list's own search rather than from i, so at a knot both sides
        // use the bracket the list picks.
        const std::size_t klo = static_cast<std::size_t>(ctrl->FindIndexFromS(x));
        auto p = ASpline::interpolate(ctrl, d2, x);
        ASSERT_EQ(bits(p->Theta()), bits(sweep.at(x, klo))) << "trial " << trial << " at " << x;
      }
    }
  }
}

TEST(Spline, CallsOnHostControlPointsDuringTheFit) {
  // Host points append a ".gone" entry when destroyed, so the log is declared first to outlive
  // them.
  CallLog log;
  auto ctrl = create<ADatArr>();
  const char* names[] = {"c0", "c1", "c2"};
  for (int i = 0; i < 3; ++i) {
    auto h = make_ref<HostADat>(names[i], &log);
    // Sets the field directly, since the S setter would add an entry to the log.
    h->s = static_cast<Single>(i);
    ctrl->Add(h);
  }
  auto d2 = create<ADatArr>();
  ASpline::fit(ctrl, d2);
  // Three points give one interior step, so this is a single pass. S is read afresh for every
  // difference, and the back substitution reads no control point.
  EXPECT_EQ(log, (CallLog{
                     "c1.S",     "c0.S",     "c2.S",    "c0.S",  // sigma
                     "c2.S",     "c1.S",                         // 1 / right span
                     "c2.S",     "c2.Theta", "c2.Beta",          // Q := C2
                     "c1.Theta", "c1.Beta",                      // Q - C1
                     "c1.S",     "c0.S",                         // 1 / left span
                     "c1.S",     "c1.Theta", "c1.Beta",          // T := C1
                     "c0.Theta", "c0.Beta",                      // T - C0
                     "c2.S",     "c0.S",                         // 6 / span
                 }));
  ctrl = nullptr;
}

TEST(Spline, FailureLeavesNoTemporaryAlive) {
  auto ctrl = controls({{0, 0, 0}, {1, 1, 1}, {1, 2, 2}});
  auto d2 = create<ADatArr>();
  // Counted once both lists and the control points exist, so only what the failed fit leaves
  // behind can raise it.
  const long before = live_objects();
  EXPECT_EQ(error_of([&] { ASpline::fit(ctrl, d2); }), DivisionByZeroError);
  EXPECT_EQ(live_objects(), before + 2);  // the two entries D2 kept
}

}  // namespace
}  // namespace corvane
