// ADef: defaults, Dirty and IPoints, the resampling, ComputeTheta, ComputeBeta, the
// write-back into the host's control points, and the failures.
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"

namespace corvane {
namespace {

using namespace testing_support;

Ref<ADef> angles(std::initializer_list<std::array<Single, 3>> points) {
  auto d = create<ADef>();
  for (const auto& p : points) d->Add(adat(p[0], p[1], p[2]));
  return d;
}

Ref<ADef> evenly(int count, Single theta_per_s, Single beta) {
  auto d = create<ADef>();
  for (int i = 0; i < count; ++i) {
    const Single s = static_cast<Single>(i) / static_cast<Single>(count - 1);
    d->Add(adat(s, theta_per_s * s, beta));
  }
  return d;
}

int resampled_count(const Ref<ADef>& d) {
  int n = 0;
  while (d->IntItemAt(static_cast<Integer>(n))) ++n;
  return n;
}

/// Distance in units in the last place of a Single.
int ulps(Single a, Single b) {
  return std::abs(static_cast<int>(bits(a)) - static_cast<int>(bits(b)));
}

TEST(ADef, NewDefinition) {
  auto d = create<ADef>();
  EXPECT_EQ(d->Count(), 0);
  EXPECT_EQ(d->IPoints(), 100);
  EXPECT_TRUE(d->Dirty());
  EXPECT_EQ(d->LETheta(), 0);
  EXPECT_EQ(d->MaxMp(), -1.0f);
  EXPECT_FALSE(d->IntItemAt(0));
  EXPECT_FALSE(d->ItemAt(0));
}

TEST(ADef, ResamplingCounts) {
  const struct {
    int controls;
    Integer before, after;
    int points;
  } cases[] = {{2, 100, 100, 101}, {3, 100, 100, 101}, {4, 100, 100, 100},
               {5, 10, 10, 9},     {5, 14, 14, 17},    {11, 5, 10, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.controls * 1000 + c.before);
    auto d = evenly(c.controls, 1, 0);
    d->IPoints(c.before);
    d->Setup();
    EXPECT_EQ(d->IPoints(), c.after);
    EXPECT_EQ(resampled_count(d), c.points);
    EXPECT_FALSE(d->Dirty());
    // The rule the fronts ask for the same figures.
    const Resampling plan = resampling(static_cast<Integer>(c.controls), c.before);
    EXPECT_EQ(plan.ipoints, c.after);
    EXPECT_EQ(plan.points, c.points);
  }
}

TEST(ADef, SamplesAreEquallySpacedWithinEachSegment) {
  auto d = angles({{0, 0, 0}, {0.4f, 1, 0}, {1, 0, 0}});
  d->Setup();
  ASSERT_EQ(resampled_count(d), 101);
  const Single d1 = 0.4f / 50, d2 = (1.0f - 0.4f) / 50;
  for (int j = 0; j <= 100; ++j) {
    const Single expected = j <= 50
                                ? static_cast<Single>(j * static_cast<double>(d1))
                                : static_cast<Single>(0.4f + (j - 50) * static_cast<double>(d2));
    EXPECT_SAME_SINGLE(d->IntItemAt(static_cast<Integer>(j))->S(), j == 100 ? 1.0f : expected) << j;
  }
  EXPECT_EQ(d->IntItemAt(50)->S(), 0.4f);
  EXPECT_EQ(d->IntItemAt(50)->Theta(), 1);  // the spline passes through the control point
}

TEST(ADef, RaisedIPointsResamplesAtTheControlPoints) {
  auto d = evenly(11, 2, 0);
  d->IPoints(5);
  d->Setup();
  EXPECT_EQ(d->IPoints(), 10);
  for (Integer i = 0; i < 11; ++i) EXPECT_EQ(d->IntItemAt(i)->S(), d->ItemAt(i)->S());
}

TEST(ADef, DirtyAndIPointsRules) {
  auto d = evenly(3, 1, 0);
  d->Setup();
  auto first = d->IntItemAt(0);
  d->Setup();  // nothing to do: the same objects
  EXPECT_TRUE(d->IntItemAt(0) == first);

  d->IPoints(100);  // the same value
  EXPECT_FALSE(d->Dirty());
  d->IPoints(50);
  EXPECT_TRUE(d->Dirty());
  d->Dirty(false);
  d->IPoints(50);
  EXPECT_FALSE(d->Dirty());

  d->Add(adat(2, 0, 0));
  EXPECT_TRUE(d->Dirty());
  EXPECT_TRUE(d->IntItemAt(0) == first);  // still the old resampling
  d->LETheta(1), d->MaxMp(2);             // plain storage
  EXPECT_TRUE(d->Dirty());
  d->Setup();
  EXPECT_FALSE(d->IntItemAt(0) == first);  // every rebuild makes new points
  EXPECT_EQ(first->S(), 0);                // the old one keeps its values
}

// Resampled points the host has been given take part in the conversions like the others:
// the same results, written into the host's objects.
TEST(ADef, ConversionsThroughPointsTheHostHolds) {
  const auto blade = [] {
    auto d = angles({{0, 0, 0.2f}, {0.4f, 0, 0.5f}, {1, 0, 0.6f}});
    d->MaxMp(2);
    d->LETheta(0.25f);
    d->Setup();
    return d;
  };
  auto plain = blade(), held = blade();
  std::vector<Ref<ADat>> points;
  for (Integer i = 0; i <= 100; i += 3) points.push_back(held->IntItemAt(i));
  plain->ComputeTheta();
  held->ComputeTheta();
  for (Integer i = 0; i <= 100; ++i)
    EXPECT_SAME_SINGLE(held->IntItemAt(i)->Theta(), plain->IntItemAt(i)->Theta()) << i;
  EXPECT_EQ(points[5]->Theta(), plain->IntItemAt(15)->Theta());
  plain->ComputeBeta();
  held->ComputeBeta();
  for (Integer i = 0; i <= 100; ++i)
    EXPECT_SAME_SINGLE(held->IntItemAt(i)->Beta(), plain->IntItemAt(i)->Beta()) << i;
}

TEST(ADef, ConversionsDoNothingWithoutAPositiveMaxMp) {
  for (Single max_mp : {-1.0f, 0.0f, kNaN}) {
    auto d = evenly(3, 1, 0.5f);
    d->MaxMp(max_mp);
    d->ComputeTheta();
    d->ComputeBeta();
    EXPECT_TRUE(d->Dirty());
    EXPECT_FALSE(d->IntItemAt(0));
    EXPECT_EQ(d->ItemAt(2)->Theta(), 1);
  }
}

TEST(ADef, ComputeThetaOfAConstantBlade) {
  // Beta = pi/4 everywhere: Theta = LETheta + MaxMp * S.
  auto d = evenly(5, 0, static_cast<Single>(M_PI / 4));
  d->MaxMp(2);
  d->LETheta(0.1f);
  d->ComputeTheta();
  EXPECT_FALSE(d->Dirty());
  for (Integer i = 0; i <= 100; ++i) {
    auto p = d->IntItemAt(i);
    EXPECT_LE(ulps(p->Theta(), static_cast<Single>(0.1 + 2.0 * p->S())), 4) << i;
  }
  EXPECT_EQ(d->IntItemAt(0)->Theta(), 0.1f);
  EXPECT_LE(ulps(d->ItemAt(4)->Theta(), 2.1f), 4);
  EXPECT_EQ(d->MaxTheta(), d->ItemAt(4)->Theta());
  for (Integer k = 0; k < 5; ++k) EXPECT_EQ(d->ItemAt(k)->Theta(), d->IntItemAt(k * 25)->Theta());
}

TEST(ADef, ComputeBetaOfALinearWrap) {
  // Theta = 0.5 S and MaxMp 0.5: dTheta / dMp = 1, Beta = pi/4 everywhere.
  const Single quarter = 0.7853982f;
  auto d = evenly(2, 0.5f, 0);
  d->MaxMp(0.5f);
  d->ComputeBeta();
  for (Integer i = 0; i <= 100; ++i) EXPECT_LE(ulps(d->IntItemAt(i)->Beta(), quarter), 4) << i;
  for (Integer k = 0; k < 2; ++k) EXPECT_LE(ulps(d->ItemAt(k)->Beta(), quarter), 4) << k;
  EXPECT_EQ(d->IntItemAt(0)->Beta(), d->IntItemAt(1)->Beta());

  // With more control points the samples' rounding shows in the differences, but only there.
  auto five = evenly(5, 0.5f, 0);
  five->MaxMp(0.5f);
  five->ComputeBeta();
  for (Integer i = 0; i <= 100; ++i) EXPECT_NEAR(five->IntItemAt(i)->Beta(), quarter, 2e-5) << i;
}

TEST(ADef, WriteBackReachesTheHostsOwnPoints) {
  CallLog log;
  auto d = create<ADef>();
  std::vector<Ref<HostADat>> hosts;
  for (int i = 0; i < 3; ++i) {
    hosts.push_back(make_ref<HostADat>("c" + std::to_string(i), &log));
    hosts.back()->s = static_cast<Single>(i) / 2;
    hosts.back()->beta = 0.3f;
    d->Add(hosts.back());
  }
  d->MaxMp(1.5f);
  d->ComputeTheta();
  // Same numbers as with the component's own points.
  auto own = evenly(3, 0, 0.3f);
  own->MaxMp(1.5f);
  own->ComputeTheta();
  for (Integer k = 0; k < 3; ++k) EXPECT_SAME_SINGLE(hosts[k]->theta, own->ItemAt(k)->Theta());
  // The write-back is the last thing that happens, one Theta let per control point.
  const CallLog tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (CallLog{"c0.Theta=", "c1.Theta=", "c2.Theta="}));
  d = nullptr;
  own = nullptr;
  hosts.clear();
}

TEST(ADef, UntestedFinalRoundings) {
  // A wrap angle beyond the Single range is stored as +inf without an error.
  auto d = evenly(2, 0, 1.5f);
  d->MaxMp(3.0e38f);
  EXPECT_EQ(error_of([&] { d->ComputeTheta(); }), 0);
  EXPECT_EQ(d->MaxTheta(), kInf);
}

TEST(ADef, SetupFailures) {
  auto one = angles({{0, 0, 0}});
  EXPECT_EQ(error_of([&] { one->Setup(); }), DivisionByZeroError);
  EXPECT_TRUE(one->Dirty());
  EXPECT_FALSE(one->IntItemAt(0));
  EXPECT_EQ(one->IPoints(), 100);

  auto one_zero = angles({{0, 0, 0}});
  one_zero->IPoints(-3);  // raised to 0, then 0 / 0
  EXPECT_EQ(error_of([&] { one_zero->Setup(); }), OverflowError);
  EXPECT_EQ(one_zero->IPoints(), 0);

  auto none = create<ADef>();
  EXPECT_EQ(error_of([&] { none->Setup(); }), ObjectNotSetError);
  EXPECT_TRUE(none->Dirty());
  EXPECT_EQ(error_of([&] { none->MaxTheta(); }), ObjectNotSetError);

  auto tie = angles({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}});
  tie->MaxMp(1);
  EXPECT_EQ(error_of([&] { tie->ComputeTheta(); }), DivisionByZeroError);
  EXPECT_TRUE(tie->Dirty());
}

TEST(ADef, MoreResampledPointsThanAListHolds) {
  auto d = angles({{0, 0, 0}, {1, 1, 1}});
  d->IPoints(32752);  // 32753 points
  EXPECT_EQ(error_of([&] { d->Setup(); }), OverflowError);
  EXPECT_TRUE(d->Dirty());
  EXPECT_TRUE(d->IntItemAt(32751));
  EXPECT_FALSE(d->IntItemAt(32752));
  d->IPoints(32751);
  d->Setup();
  EXPECT_EQ(d->IntItemAt(32751)->S(), 1);
}

TEST(ADef, ConversionsOnAStaleOrTamperedResampling) {
  auto d = angles({{0, 0, 0}, {1, 1, 1}});
  d->MaxMp(1);
  d->Dirty(false);  // before any Setup: no resampled point
  EXPECT_EQ(error_of([&] { d->ComputeTheta(); }), ObjectNotSetError);
  EXPECT_EQ(error_of([&] { d->ComputeBeta(); }), ObjectNotSetError);

  d->Dirty(true);
  d->Setup();
  d->IntItemAt(1)->S(d->IntItemAt(0)->S());  // the host moves a resampled point
  EXPECT_EQ(error_of([&] { d->ComputeBeta(); }), DivisionByZeroError);
  d->IntItemAt(1)->Theta(d->IntItemAt(0)->Theta());
  EXPECT_EQ(error_of([&] { d->ComputeBeta(); }), OverflowError);
}

TEST(ADef, ItemAtOutsideTheListIsNothing) {
  auto d = evenly(3, 1, 0);
  d->Setup();
  EXPECT_FALSE(d->ItemAt(-1));
  EXPECT_FALSE(d->ItemAt(3));
  EXPECT_FALSE(d->IntItemAt(101));
  EXPECT_FALSE(d->IntItemAt(-1));
}

TEST(ADef, InterpSNeedsASetup) {
  auto d = evenly(3, 1, 0);
  EXPECT_EQ(error_of([&] { d->InterpS(0.5f); }), ObjectNotSetError);
  d->Setup();
  EXPECT_EQ(d->InterpS(1)->Theta(), 1);
  EXPECT_TRUE(d->Dirty() == false);
}

/// Cases where a one-ulp difference in tan or atan reaches a stored value: each function is
/// correctly rounded, so these bits are the same on every platform.
TEST(ADef, AnglesNextToARoundingBoundary) {
  const auto single = [](std::uint32_t b) { return std::bit_cast<Single>(b); };
  {
    auto d = create<ADef>();
    for (const Single s : {0.0f, 1.0f}) {
      auto p = create<ADat>();
      p->S(s);
      p->Beta(single(0x3f301b42u));
      d->Add(p);
    }
    d->IPoints(1);
    d->MaxMp(single(0x3f8be00eu));
    d->ComputeTheta();
    EXPECT_EQ(bits(d->MaxTheta()), 0x3f65e8dfu);
  }
  {
    auto d = create<ADef>();
    const std::pair<Single, std::uint32_t> points[] = {{0.0f, 0xb1dc54d1u}, {1.0f, 0x40190aebu}};
    for (const auto& [s, theta] : points) {
      auto p = create<ADat>();
      p->S(s);
      p->Theta(single(theta));
      d->Add(p);
    }
    d->IPoints(1);
    d->MaxMp(1);
    d->ComputeBeta();
    EXPECT_EQ(bits(d->ItemAt(1)->Beta()), 0x3f965cffu);
  }
}

TEST(ADef, ResampledNaNsAreTheCanonicalOne) {
  // A host's NaN with its sign set, at a control point: every resampled value it reaches is
  // NaN with the sign clear, whatever order the compiler gave the operands. (Values copied
  // as they are, like the host's own point, keep their bits.)
  auto d = evenly(3, 0, 0.3f);
  d->ItemAt(1)->Beta(std::bit_cast<Single>(0xffc00000u));
  d->Setup();
  int nans = 0;
  for (Integer i = 0; d->IntItemAt(i); ++i) {
    auto p = d->IntItemAt(i);
    for (const Single v : {p->S(), p->Theta(), p->Beta()}) {
      if (std::isnan(v)) {
        ++nans;
        EXPECT_EQ(bits(v), 0x7fc00000u) << i;
      }
    }
  }
  EXPECT_GT(nans, 0);
}

}  // namespace
}  // namespace corvane
