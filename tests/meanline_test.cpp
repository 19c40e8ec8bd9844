// MDatArr.Setup: M, Mp and the normalised S along a list of meanline points.
#include <gtest/gtest.h>

#include "support.hpp"

namespace corvane {
namespace {

using namespace testing_support;

Ref<MDatArr> meanline(std::initializer_list<std::pair<Single, Single>> zr) {
  auto l = create<MDatArr>();
  for (auto [z, r] : zr) l->Add(mdat(z, r));
  return l;
}

struct Expected {
  Single m, mp, s;
};

void expect_points(const Ref<MDatArr>& l, std::initializer_list<Expected> expected) {
  Integer i = 0;
  for (const Expected& e : expected) {
    SCOPED_TRACE(i);
    auto p = l->ItemAt(i++);
    EXPECT_SAME_SINGLE(p->M(), e.m);
    EXPECT_SAME_SINGLE(p->Mp(), e.mp);
    EXPECT_SAME_SINGLE(p->S(), e.s);
  }
}

TEST(Meanline, WorkedExamples) {
  auto two = meanline({{0, 1}, {3, 5}});
  two->Setup();
  expect_points(two, {{0, 0, 0}, {5, 1.6666666f, 1}});
  EXPECT_FALSE(two->Dirty());

  auto three = meanline({{0, 1}, {3, 5}, {3, 7}});
  three->Setup();
  expect_points(three, {{0, 0, 0}, {5, 1.6666666f, 0.71428573f}, {7, 2, 1}});
  three->Setup();  // again: the same values
  expect_points(three, {{0, 0, 0}, {5, 1.6666666f, 0.71428573f}, {7, 2, 1}});
}

TEST(Meanline, SumsRunInBinary64AndTheLastSIsTheRoundedTotalOverTheTotal) {
  // Total length 1 + 63 * 2^-30 is no Single: M rounds to 1, and S of the last point is
  // Single(1) / total rounded, the Single just below 1.
  const Single tiny = std::ldexp(63.0f, -30);
  auto l = meanline({{0, 1}, {tiny, 1}, {tiny, 2}});
  l->Setup();
  EXPECT_SAME_SINGLE(l->ItemAt(2)->M(), 1.0f);
  EXPECT_SAME_SINGLE(l->ItemAt(2)->S(), 0.99999994f);
  EXPECT_SAME_SINGLE(l->ItemAt(1)->M(), tiny);
}

TEST(Meanline, FirstPointIsNeverWritten) {
  auto l = meanline({{0, 1}, {3, 5}});
  auto first = l->ItemAt(0);
  first->S(0.5f), first->M(2), first->Mp(3);
  l->Setup();
  expect_points(l, {{2, 3, 0.5f}, {5, 1.6666666f, 1}});
}

TEST(Meanline, EmptyAndSinglePointLists) {
  auto empty = create<MDatArr>();
  empty->Dirty(true);
  empty->Setup();
  EXPECT_TRUE(empty->Dirty());

  auto one = meanline({{4, 2}});
  one->ItemAt(0)->S(0.25f);
  one->Setup();
  EXPECT_FALSE(one->Dirty());
  expect_points(one, {{0, 0, 0.25f}});
}

TEST(Meanline, CallsOnThePointsInOrder) {
  CallLog log;
  auto l = create<MDatArr>();
  for (const char* name : {"p0", "p1", "p2"}) {
    auto h = make_ref<HostMDat>(name, &log);
    h->r = 1;
    l->Add(h);
  }
  // All three at one place: the total is 0 and the second pass divides 0 by 0.
  EXPECT_EQ(error_of([&] { l->Setup(); }), OverflowError);
  const CallLog first_pass = {"p1.Dist", "p0.R",  "p0.Z",    "p1.M=", "p0.R", "p1.R",
                              "p1.Mp=",  "p1.S=", "p2.Dist", "p1.R",  "p1.Z", "p2.M=",
                              "p1.R",    "p2.R",  "p2.Mp=",  "p2.S="};
  CallLog expected = first_pass;
  expected.insert(expected.end(), {"p1.S"});
  EXPECT_EQ(log, expected);  // stopped at the first division of the second pass
  l = nullptr;
}

TEST(Meanline, SecondPassReadsBackWhatItWrote) {
  CallLog log;
  auto l = create<MDatArr>();
  const Single z[] = {0, 3, 6};
  const char* names[] = {"p0", "p1", "p2"};
  for (int i = 0; i < 3; ++i) {
    auto h = make_ref<HostMDat>(names[i], &log);
    h->z = z[i], h->r = 1;
    l->Add(h);
  }
  l->Setup();
  const CallLog tail(log.end() - 4, log.end());
  EXPECT_EQ(tail, (CallLog{"p1.S", "p1.S=", "p2.S", "p2.S="}));
  EXPECT_EQ(l->ItemAt(1)->S(), 0.5f);
  l = nullptr;
}

TEST(Meanline, Failures) {
  // Two consecutive points on the axis, apart: M of the second is written, then 2d / 0.
  auto axis = meanline({{0, 1}, {1, 0}, {2, 0}, {3, 1}});
  axis->Dirty(true);
  EXPECT_EQ(error_of([&] { axis->Setup(); }), DivisionByZeroError);
  expect_points(axis, {{0, 0, 0}, {1.4142135f, 2 * 1.4142135f / 1.0f, 1.4142135f}});
  EXPECT_SAME_SINGLE(axis->ItemAt(2)->M(), 2.4142137f);
  EXPECT_EQ(axis->ItemAt(2)->Mp(), 0);
  EXPECT_EQ(axis->ItemAt(2)->S(), 0);
  EXPECT_EQ(axis->ItemAt(3)->M(), 0);
  EXPECT_TRUE(axis->Dirty());

  // The same two points on the axis at one place: 0 / 0.
  auto stacked = meanline({{0, 1}, {1, 0}, {1, 0}});
  stacked->Dirty(false);
  EXPECT_EQ(error_of([&] { stacked->Setup(); }), OverflowError);
  EXPECT_FALSE(stacked->Dirty());

  // All points at one place off the axis: the first pass completes, the second fails at 1.
  auto place = meanline({{2, 3}, {2, 3}, {2, 3}});
  place->Dirty(true);
  EXPECT_EQ(error_of([&] { place->Setup(); }), OverflowError);
  // The failing quotient is tested before it is handed on: point 1 keeps its S of 0.
  expect_points(place, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  EXPECT_TRUE(place->Dirty());
}

TEST(Meanline, NothingInASlot) {
  // At position k > 0 the failure comes at the first call of segment k; at 0, of segment 1.
  auto l = meanline({{0, 1}, {3, 5}});
  l->Add(nullptr);
  l->Add(mdat(9, 9));
  EXPECT_EQ(error_of([&] { l->Setup(); }), ObjectNotSetError);
  expect_points(l, {{0, 0, 0}, {5, 1.6666666f, 5}});
  EXPECT_EQ(l->ItemAt(3)->M(), 0);

  auto front = create<MDatArr>();
  front->Add(nullptr);
  front->Add(mdat(3, 5));
  EXPECT_EQ(error_of([&] { front->Setup(); }), ObjectNotSetError);
  EXPECT_EQ(front->ItemAt(1)->M(), 0);
}

TEST(Meanline, OverflowingSumsFail) {
  // A distance beyond the Single range comes back as +inf; the total follows it, and the
  // second pass meets inf / inf.
  auto l = meanline({{-3.0e38f, 1}, {3.0e38f, 1}});
  EXPECT_EQ(error_of([&] { l->Setup(); }), OverflowError);
  EXPECT_EQ(l->ItemAt(1)->M(), kInf);
  EXPECT_EQ(l->ItemAt(1)->Mp(), kInf);
}

}  // namespace
}  // namespace corvane
