// MDef: defaults, Setup with both measures and the write-back, the lookups by Mp, and the
// failures.
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"

namespace corvane {
namespace {

using namespace testing_support;

Ref<MDef> meanline(std::initializer_list<std::pair<Single, Single>> zr) {
  auto d = create<MDef>();
  for (auto [z, r] : zr) d->Add(mdat(z, r));
  return d;
}

TEST(MDef, NewDefinition) {
  auto d = create<MDef>();
  EXPECT_EQ(d->Count(), 0);
  EXPECT_EQ(d->IPoints(), 100);
  EXPECT_TRUE(d->Dirty());
  EXPECT_FALSE(d->IntItemAt(0));
}

TEST(MDef, StraightConicalMeanline) {
  auto d = meanline({{0, 1}, {3, 5}});
  const Single max_mp = d->MaxMp();
  EXPECT_FALSE(d->Dirty());
  // 101 equally spaced points on the segment; the sum of length over mean radius is close
  // to the integral 1.25 ln 5.
  ASSERT_TRUE(d->IntItemAt(100));
  EXPECT_FALSE(d->IntItemAt(101));
  for (Integer i = 0; i <= 100; ++i) {
    auto p = d->IntItemAt(i);
    EXPECT_NEAR(p->Z(), 0.03 * i, 1e-5) << i;
    EXPECT_NEAR(p->R(), 1 + 0.04 * i, 1e-5) << i;
    EXPECT_NEAR(p->M(), 0.05 * i, 2e-5) << i;
  }
  auto last = d->ItemAt(1);
  EXPECT_EQ(last->S(), 1.0f);
  EXPECT_NEAR(last->M(), 5, 2e-6);
  EXPECT_NEAR(last->Mp(), 2.0117, 5e-5);
  EXPECT_NEAR(1.25 * std::log(5.0), last->Mp(), 2e-4);
  EXPECT_EQ(max_mp, last->Mp());
  auto first = d->ItemAt(0);
  EXPECT_EQ(first->S() + first->M() + first->Mp(), 0);
  EXPECT_EQ(first->Z(), 0);
  EXPECT_EQ(last->Z(), 3);
  EXPECT_EQ(last->R(), 5);
  // Control point k carries the coordinates of resampled point k * n.
  EXPECT_EQ(last->Mp(), d->IntItemAt(100)->Mp());
  EXPECT_EQ(last->M(), d->IntItemAt(100)->M());
}

TEST(MDef, LookupsByMp) {
  auto d = meanline({{0, 1}, {3, 5}});
  const Single half = d->MaxMp() / 2;
  EXPECT_NEAR(d->FindSFromMp(half), (std::sqrt(5.0) - 1) / 4, 1e-4);
  auto p = d->InterpMp(half);
  EXPECT_NEAR(p->R(), 2.2361, 1e-4);
  EXPECT_NEAR(p->Z(), 0.9271, 1e-4);
  EXPECT_EQ(d->FindSFromMp(0), 0);
  EXPECT_LT(d->FindSFromMp(-0.5f), 0);
  EXPECT_GT(d->FindSFromMp(d->MaxMp() + 0.5f), 1);
  EXPECT_EQ(d->FindSFromMp(d->MaxMp()), d->ItemAt(1)->S());
}

TEST(MDef, InterpMpReturnsTheSplinePointUnchanged) {
  auto d = meanline({{0, 1}, {1, 1.5f}, {2, 1.8f}});
  const Single mp = 0.8f;
  const Single s = d->FindSFromMp(mp);
  auto p = d->InterpMp(mp);
  auto q = d->InterpS(s);
  EXPECT_SAME_SINGLE(p->R(), q->R());
  EXPECT_SAME_SINGLE(p->Z(), q->Z());
  EXPECT_SAME_SINGLE(p->Mp(), q->Mp());
  const Integer klo = s < d->ItemAt(1)->S() ? 0 : 1;
  EXPECT_EQ(p->S(), d->ItemAt(klo)->S());  // the bracket's lower abscissa, not s
}

TEST(MDef, SetupRebuildsOnlyWhenDirty) {
  auto d = meanline({{0, 1}, {3, 5}});
  d->Setup();
  auto first = d->IntItemAt(0);
  d->Setup();
  EXPECT_TRUE(d->IntItemAt(0) == first);
  d->IPoints(100);
  EXPECT_FALSE(d->Dirty());
  d->Add(mdat(3, 9));
  EXPECT_TRUE(d->Dirty());
  const Single total = d->MaxMp();  // rebuilds before answering
  EXPECT_FALSE(d->IntItemAt(0) == first);
  EXPECT_GT(total, 2.0117f);
  d->IPoints(40);
  EXPECT_TRUE(d->Dirty());
}

// A resampled point that the host has been given is the list's point: what the host writes
// into it is what the lookups read, and a rebuild leaves it alone.
TEST(MDef, ResampledPointsTheHostHoldsAreTheListsPoints) {
  auto d = meanline({{0, 1}, {1, 1.5f}, {2, 1.8f}, {3, 2}});
  const Single total = d->MaxMp();
  auto p = d->IntItemAt(60);
  EXPECT_TRUE(d->IntItemAt(60) == p);
  const Single s = p->S(), mp = p->Mp();
  p->S(0.125f);  // the lookup at its Mp finds it and answers its S
  EXPECT_EQ(d->FindSFromMp(mp), 0.125f);

  d->Dirty(true);
  EXPECT_EQ(d->MaxMp(), total);  // a rebuild makes new points from the spline
  EXPECT_FALSE(d->IntItemAt(60) == p);
  EXPECT_EQ(p->S(), 0.125f);  // the host's point keeps what it was given
  EXPECT_EQ(d->IntItemAt(60)->S(), s);
}

// After Setup a control point's S is that of its resampled point (the resampled polyline
// measured), not the polygon's S the spline was fitted over, and the spline keeps the second
// derivatives of that fit: InterpS evaluates them over the new S. An ADef with (Theta, Beta)
// = (Z, R) runs the same component-wise statements and shows both splines.
TEST(MDef, AfterSetupTheControlSIsRemeasuredAndTheFitIsKept) {
  const std::pair<Single, Single> zr[] = {{0, 1}, {1, 1.5f}, {2, 1.8f}, {3, 2}};
  auto d = meanline({zr[0], zr[1], zr[2], zr[3]});
  auto polygon = create<MDatArr>();
  for (auto [z, r] : zr) polygon->Add(mdat(z, r));
  polygon->Setup();
  d->Setup();
  const Integer n = 33;  // IPoints 100 over 3 segments
  auto fitted_over = [&](auto s_of) {
    auto a = create<ADef>();
    for (Integer k = 0; k < 4; ++k) a->Add(adat(s_of(k), zr[k].first, zr[k].second));
    a->Setup();
    return a;
  };
  auto on_polygon = fitted_over([&](Integer k) { return polygon->ItemAt(k)->S(); });
  auto refitted = fitted_over([&](Integer k) { return d->ItemAt(k)->S(); });
  // The fit over the polygon's S, then its control points moved to the new S.
  for (Integer k = 0; k < 4; ++k) on_polygon->ItemAt(k)->S(d->ItemAt(k)->S());
  EXPECT_FALSE(on_polygon->Dirty());

  for (Integer k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_SAME_SINGLE(d->ItemAt(k)->S(), d->IntItemAt(k * n)->S());
    if (k == 1 || k == 2) {
      EXPECT_NE(d->ItemAt(k)->S(), polygon->ItemAt(k)->S());
    }
    // The spline still passes through the control points at their new S.
    auto at_node = d->InterpS(d->ItemAt(k)->S());
    EXPECT_EQ(at_node->Z(), zr[k].first);
    EXPECT_EQ(at_node->R(), zr[k].second);
  }
  int differs_from_refit = 0;
  for (Single s : {0.1f, 0.25f, 0.5f, 0.7f, 0.9f}) {
    SCOPED_TRACE(s);
    auto p = d->InterpS(s);
    EXPECT_SAME_SINGLE(p->Z(), on_polygon->InterpS(s)->Theta());
    EXPECT_SAME_SINGLE(p->R(), on_polygon->InterpS(s)->Beta());
    differs_from_refit += p->Z() != refitted->InterpS(s)->Theta();
  }
  EXPECT_GT(differs_from_refit, 0);
  // A rebuild measures the polygon again and fits over it: the same resampled points.
  const Single mp = d->IntItemAt(50)->Mp();
  d->Dirty(true);
  d->Setup();
  EXPECT_SAME_SINGLE(d->IntItemAt(50)->Mp(), mp);
}

TEST(MDef, HostValuesOfSMAndMpAreReplacedZAndRNever) {
  CallLog log;
  auto d = create<MDef>();
  std::vector<Ref<HostMDat>> hosts;
  const Single zr[3][2] = {{0, 1}, {1, 1.2f}, {1.5f, 2}};
  for (int i = 0; i < 3; ++i) {
    hosts.push_back(make_ref<HostMDat>("c" + std::to_string(i), &log));
    hosts[i]->z = zr[i][0], hosts[i]->r = zr[i][1];
    hosts[i]->s = 7, hosts[i]->m = 7, hosts[i]->mp = 7;
    d->Add(hosts[i]);
  }
  auto own = meanline({{0, 1}, {1, 1.2f}, {1.5f, 2}});
  own->ItemAt(0)->S(7), own->ItemAt(0)->M(7), own->ItemAt(0)->Mp(7);
  EXPECT_SAME_SINGLE(d->MaxMp(), own->MaxMp());
  for (Integer k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_SAME_SINGLE(hosts[k]->s, own->ItemAt(k)->S());
    EXPECT_SAME_SINGLE(hosts[k]->m, own->ItemAt(k)->M());
    EXPECT_SAME_SINGLE(hosts[k]->mp, own->ItemAt(k)->Mp());
    EXPECT_EQ(hosts[k]->z, zr[k][0]);
    EXPECT_EQ(hosts[k]->r, zr[k][1]);
  }
  EXPECT_EQ(hosts[0]->s, 7);  // the first control point keeps its own values
  for (const std::string& call : log) {
    EXPECT_EQ(call.find(".Z="), std::string::npos);
    EXPECT_EQ(call.find(".R="), std::string::npos);
  }
  // The write-back ends Setup: S, M, Mp into each control point in turn (the last call
  // of MaxMp then reads the last point's Mp).
  const CallLog tail(log.end() - 10, log.end());
  EXPECT_EQ(tail, (CallLog{"c0.S=", "c0.M=", "c0.Mp=", "c1.S=", "c1.M=", "c1.Mp=", "c2.S=", "c2.M=",
                           "c2.Mp=", "c2.Mp"}));
  d = nullptr;
  hosts.clear();
}

TEST(MDef, Failures) {
  auto one = meanline({{0, 1}});
  EXPECT_EQ(error_of([&] { one->MaxMp(); }), DivisionByZeroError);
  EXPECT_EQ(error_of([&] { one->FindSFromMp(0); }), DivisionByZeroError);
  EXPECT_EQ(error_of([&] { one->InterpMp(0); }), DivisionByZeroError);
  EXPECT_TRUE(one->Dirty());

  auto none = create<MDef>();
  EXPECT_EQ(error_of([&] { none->MaxMp(); }), ObjectNotSetError);
  EXPECT_TRUE(none->Dirty());

  auto axis = meanline({{0, 1}, {1, 0}, {2, 0}});
  EXPECT_EQ(error_of([&] { axis->Setup(); }), DivisionByZeroError);
  EXPECT_TRUE(axis->Dirty());
  EXPECT_FALSE(axis->IntItemAt(0));  // it failed before the resampling

  auto stacked = meanline({{1, 1}, {1, 1}, {1, 1}});
  EXPECT_EQ(error_of([&] { stacked->MaxMp(); }), OverflowError);

  auto stale = meanline({{0, 1}, {3, 5}});
  stale->Dirty(false);
  EXPECT_EQ(error_of([&] { stale->FindSFromMp(1); }), ObjectNotSetError);

  auto big = meanline({{0, 1}, {3, 5}});
  big->IPoints(32752);
  EXPECT_EQ(error_of([&] { big->Setup(); }), OverflowError);
  EXPECT_TRUE(big->Dirty());
  EXPECT_EQ(big->ItemAt(1)->M(), 5);  // measured by CtrlPoints.Setup before the failure

  // The polygon's m' is a Single, the resampled curve's is larger (1/r is convex) and is
  // not: the resampled points' Mp overflows part of the way along, and the later points keep
  // the spline's values.
  auto narrow = meanline({{0, 2e-8f}, {2.5e30f, 1e-8f}, {5e30f, 2e-8f}});
  EXPECT_EQ(error_of([&] { narrow->Setup(); }), OverflowError);
  EXPECT_TRUE(narrow->Dirty());
  const Single polygon_mp = narrow->ItemAt(2)->Mp();
  EXPECT_GT(narrow->IntItemAt(85)->Mp(), polygon_mp);  // measured
  EXPECT_LT(narrow->IntItemAt(95)->Mp(), polygon_mp);  // not reached
}

TEST(MDef, FindSFromMpBetweenEqualMp) {
  auto d = meanline({{0, 1}, {3, 5}});
  d->Setup();
  // The host flattens the resampled points' Mp: the found pair has equal Mp.
  for (Integer i = 0; i <= 100; ++i) d->IntItemAt(i)->Mp(1);
  EXPECT_EQ(error_of([&] { d->FindSFromMp(2); }), DivisionByZeroError);
  EXPECT_EQ(error_of([&] { d->FindSFromMp(1); }), OverflowError);
}

}  // namespace
}  // namespace corvane
