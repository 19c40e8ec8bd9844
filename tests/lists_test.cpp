// ADatArr and MDatArr: storage, growth, sharing, Clear, and the bisection. The shared
// behaviour runs on both twins.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lists/point_list.hpp"
#include "support.hpp"

namespace corvane {
namespace {

using namespace testing_support;

template <class List>
struct Twin;
template <>
struct Twin<ADatArr> {
  using Point = ADat;
  using Host = HostADat;
  static Ref<ADat> point(Single s) { return adat(s, 0, 0); }
};
template <>
struct Twin<MDatArr> {
  using Point = MDat;
  using Host = HostMDat;
  // The other values stay at their creation default of 0, so these points suit tests that look at
  // S alone.
  static Ref<MDat> point(Single s) {
    auto p = create<MDat>();
    p->S(s);
    return p;
  }
};

// A dependent base in the typed tests, which is why they reach its static helpers through this->
// and its types through TestFixture.
template <class List>
class Lists : public ::testing::Test {
 protected:
  using Point = typename Twin<List>::Point;
  using Host = typename Twin<List>::Host;
  static Ref<Point> point(Single s) { return Twin<List>::point(s); }
  // Adds the keys in the order given, without sorting; a test that goes on to search must pass
  // them in increasing order.
  static Ref<List> list_of(std::initializer_list<Single> keys) {
    auto l = create<List>();
    for (Single k : keys) l->Add(point(k));
    return l;
  }
};
using ListTypes = ::testing::Types<ADatArr, MDatArr>;
TYPED_TEST_SUITE(Lists, ListTypes);

TYPED_TEST(Lists, NewListIsEmpty) {
  auto l = create<TypeParam>();
  EXPECT_EQ(l->Count(), 0);
  EXPECT_FALSE(l->Dirty());
  EXPECT_FALSE(l->ItemAt(0));
}

TYPED_TEST(Lists, StoresTheCallersObjectsInOrderPastTheFirstGrowth) {
  auto l = create<TypeParam>();
  std::vector<Ref<typename TestFixture::Point>> added;
  for (int i = 0; i < 40; ++i) {
    added.push_back(this->point(static_cast<Single>(i)));
    l->Add(added.back());
  }
  ASSERT_EQ(l->Count(), 40);
  // Ref equality compares identity, so this shows that the list holds the caller's own objects and
  // not equal copies.
  for (Integer i = 0; i < 40; ++i) EXPECT_TRUE(l->ItemAt(i) == added[i]);
  // An index outside 0 to Count - 1 gives an empty Ref, not an error.
  EXPECT_FALSE(l->ItemAt(-1));
  EXPECT_FALSE(l->ItemAt(40));
  EXPECT_FALSE(l->ItemAt(-32768));
}

TYPED_TEST(Lists, SharesPointsNothingAndRepeats) {
  auto l = create<TypeParam>();
  auto p = this->point(1);
  l->Add(p);
  l->Add(nullptr);
  l->Add(p);
  EXPECT_EQ(l->Count(), 3);
  EXPECT_FALSE(l->ItemAt(1));
  // Changed after both Adds: positions 0 and 2 must show the new key because they refer to one
  // object.
  p->S(9);
  EXPECT_EQ(l->ItemAt(0)->S(), 9);
  EXPECT_EQ(l->ItemAt(2)->S(), 9);
}

TYPED_TEST(Lists, DirtyIsAMarkerForTheOwner) {
  auto l = create<TypeParam>();
  l->Add(this->point(0));
  EXPECT_TRUE(l->Dirty());
  // Starts from false, so the next check passes only if Add itself sets the marker.
  l->Dirty(false);
  l->Add(this->point(1));
  EXPECT_TRUE(l->Dirty());  // Add sets it even right after the host cleared it
  l->Clear();
  EXPECT_TRUE(l->Dirty());  // Clear leaves it
  l->Dirty(false);
  l->Clear();
  EXPECT_FALSE(l->Dirty());
}

TYPED_TEST(Lists, ClearReleasesInIncreasingOrderAndStartsAgain) {
  CallLog log;
  auto l = create<TypeParam>();
  auto kept = this->point(5);
  for (const char* name : {"a", "b", "c"}) {
    l->Add(make_ref<typename TestFixture::Host>(name, &log));
  }
  // The test's own reference keeps this point alive through Clear, unlike the three host points,
  // which only the list holds.
  l->Add(kept);
  l->Clear();
  // Checked while the list is still alive, so the releases come from Clear and not from the end of
  // the list.
  EXPECT_EQ(log, (CallLog{"a.gone", "b.gone", "c.gone"}));
  EXPECT_EQ(l->Count(), 0);
  EXPECT_FALSE(l->ItemAt(0));
  EXPECT_EQ(kept->S(), 5);
  for (int i = 0; i < 20; ++i) l->Add(kept);  // grows again from 16
  EXPECT_EQ(l->Count(), 20);
}

TYPED_TEST(Lists, HoldsAtMost32752Points) {
  auto l = create<TypeParam>();
  auto p = this->point(0);
  // One object repeated fills the list to its limit without creating 32752 points.
  for (int i = 0; i < 32752; ++i) l->Add(p);
  // Reset so that a refused Add that still set the marker would be caught below.
  l->Dirty(false);
  EXPECT_EQ(error_of([&] { l->Add(p); }), OverflowError);
  EXPECT_EQ(l->Count(), 32752);  // nothing changed
  EXPECT_FALSE(l->Dirty());
  EXPECT_TRUE(l->ItemAt(32751) == p);
  l->Clear();
  l->Add(p);
  EXPECT_EQ(l->Count(), 1);
}

// ---- Bisection ----

TYPED_TEST(Lists, BisectionTable) {
  auto l = this->list_of({0, 1, 2, 3, 4});
  // The answer is the lower index of an interval, so it stays within 0 to Count - 2, here 3. For
  // 2.5: mid 2 has 2 > 2.5 false, so lo = 2; mid 3 has 3 > 2.5 true, so hi = 3; the answer is 2.
  // Every comparison with NaN is false, so lo climbs to 3.
  const std::pair<Single, Integer> cases[] = {
      {-1, 0}, {0, 0}, {0.5f, 0}, {1, 1}, {2.5f, 2}, {3, 3}, {4, 3}, {9, 3}, {kNaN, 3}, {-kInf, 0},
  };
  for (const auto& [value, index] : cases) EXPECT_EQ(l->FindIndexFromS(value), index) << value;
}

TYPED_TEST(Lists, ShortListsAnswerZeroWithoutReadingAPoint) {
  CallLog log;
  auto l = create<TypeParam>();
  // The searches run with 0, 1 and 2 points; the third point is added after the last search. Had a
  // getter been called, its entry would stand in the log ahead of the three releases.
  for (int n = 0; n <= 2; ++n) {
    EXPECT_EQ(l->FindIndexFromS(0.5f), 0);
    l->Add(make_ref<typename TestFixture::Host>("p", &log));
  }
  l = nullptr;
  EXPECT_EQ(log, (CallLog{"p.gone", "p.gone", "p.gone"}));
}

TYPED_TEST(Lists, BisectionNeverReadsTheEnds) {
  CallLog log;
  auto l = create<TypeParam>();
  for (const char* name : {"first", "a", "b", "c", "last"}) {
    auto h = make_ref<typename TestFixture::Host>(name, &log);
    l->Add(h);
  }
  log.clear();
  l->FindIndexFromS(kNaN);  // lo moves at every step: mid 2, then 3
  EXPECT_EQ(log, (CallLog{"b.S", "c.S"}));
  log.clear();
  EXPECT_EQ(l->FindIndexFromS(-1), 0);  // mid 2, then 1 (all keys are 0, so lo moves: 0 > -1)
  EXPECT_EQ(log, (CallLog{"b.S", "a.S"}));
  l = nullptr;
}

TYPED_TEST(Lists, ProbedNothingFailsAndChangesNothing) {
  auto l = this->list_of({0, 1});
  l->Add(nullptr);  // position 2, the midpoint of 0..4
  l->Add(this->point(3));
  l->Add(this->point(4));
  l->Dirty(false);
  EXPECT_EQ(error_of([&] { l->FindIndexFromS(2); }), ObjectNotSetError);
  EXPECT_EQ(l->Count(), 5);
  EXPECT_FALSE(l->Dirty());
  // A Nothing that is never probed does no harm.
  auto ends = create<TypeParam>();
  // Of three positions only 1 is probed: 1 > 5 is false, so lo becomes 1, next to hi = 2, and the
  // answer is 1.
  ends->Add(nullptr);
  ends->Add(this->point(1));
  ends->Add(nullptr);
  EXPECT_EQ(ends->FindIndexFromS(5), 1);
}

TYPED_TEST(Lists, HostFailureInAKeyPassesThrough) {
  auto l = this->list_of({0, 1});
  auto h = make_ref<typename TestFixture::Host>("h", nullptr);
  h->fail_on = "S";
  // Lands at position 2, the first midpoint of five points, so the search is sure to call the
  // failing getter.
  l->Add(h);
  l->Add(this->point(3));
  l->Add(this->point(4));
  EXPECT_THROW(l->FindIndexFromS(2), std::runtime_error);
  EXPECT_EQ(l->Count(), 5);
}

// Every key of a full list is found, including the upper half, where a 16-bit lo + hi would
// overflow (lists of 16387 points and more).
TYPED_TEST(Lists, BisectionOnLongListsFindsEveryKey) {
  // The lengths straddle the 16-bit limit. At the top of 16386 points the last sum is 16382 +
  // 16385 = 32767, which still fits; with 16387 points it reaches 16382 + 16386 = 32768. 32752 is
  // the full list.
  for (int n : {16386, 16387, 32752}) {
    auto l = create<TypeParam>();
    for (int i = 0; i < n; ++i) l->Add(this->point(static_cast<Single>(i)));
    for (int i = 0; i < n; ++i) {
      // A value of i + 0.5 lies between keys i and i + 1, so the answer is i, except past the last
      // key, where it is held at n - 2.
      const Integer expected = static_cast<Integer>(std::min(i, n - 2));
      const Integer found = l->FindIndexFromS(static_cast<Single>(i) + 0.5f);
      if (found != expected) {
        ADD_FAILURE() << n << " points, key " << i << ": " << found;
        break;
      }
    }
    EXPECT_EQ(l->FindIndexFromS(static_cast<Single>(n)), n - 2);
    EXPECT_EQ(l->FindIndexFromS(16382), 16382);
  }
}

// The probes of the bisection are (lo + hi) / 2 converted to Integer, which rounds half to
// even; a host sees them as the keys read. Compared probe by probe with that rule.
TEST(Bisection, ProbesRoundHalfToEven) {
  const auto reference = [](int count, Single value, std::vector<int>& probes) {
    int lo = 0, hi = count - 1;
    // With a count of 0, hi is -1 and the loop is skipped, so the answer is 0. With 6 keys the
    // first midpoint is 2.5, rounded to 2; if lo moves there, the next is 3.5, rounded to 4.
    while (hi - lo > 1) {
      const int mid = static_cast<int>(std::nearbyint((lo + hi) / 2.0));
      probes.push_back(mid);
      (static_cast<Single>(mid) > value ? hi : lo) = mid;
    }
    return lo;
  };
  std::vector<int> counts;
  for (int n = 0; n <= 300; ++n) counts.push_back(n);
  for (int n : {16386, 16387, 32751, 32752}) counts.push_back(n);
  for (int n : counts) {
    // Up to 300 keys each position is tried; the long lists are sampled at every 97th to keep the
    // run short.
    const int step = n > 300 ? 97 : 1;
    // Starting at -1 and going up to n covers values below the first key and above the last.
    for (int k = -1; k <= n; k += step) {
      for (Single value : {static_cast<Single>(k), static_cast<Single>(k) + 0.5f}) {
        std::vector<int> expected, probes;
        const int lo = reference(n, value, expected);
        const Integer found = detail::bisect(static_cast<Integer>(n), value, [&](Integer i) {
          probes.push_back(i);
          return static_cast<Single>(i);
        });
        ASSERT_EQ(found, lo) << n << " keys, value " << value;
        ASSERT_EQ(probes, expected) << n << " keys, value " << value;
      }
    }
  }
}

TEST(MDatArr, BisectionOnMp) {
  auto l = create<MDatArr>();
  for (Single mp : {0.f, 1.f, 2.f, 3.f, 4.f}) {
    auto p = create<MDat>();
    p->Mp(mp);
    // S falls from 10 to 6 as Mp rises, so a search that compared S would answer 0 for 2.5 instead
    // of 2.
    p->S(10 - mp);  // S plays no part
    l->Add(p);
  }
  const std::pair<Single, Integer> cases[] = {{-1, 0}, {0.5f, 0}, {1, 1},   {2.5f, 2},
                                              {4, 3},  {9, 3},    {kNaN, 3}};
  for (const auto& [value, index] : cases) EXPECT_EQ(l->FindIndexFromMp(value), index) << value;
}

// A host point that empties its list from inside the list's Setup: the measure goes on to
// the point's own slot, which still exists (Nothing) within the 17 slots an emptied list
// has, and does not beyond them.
TEST(MDatArr, SetupAfterTheListIsEmptiedFromInside) {
  // Slots 0 to 16 remain after Clear, so position 5 reads as Nothing, while position 18 is out of
  // bounds and gives the subscript error.
  const std::pair<int, ErrorNumber> cases[] = {{5, ObjectNotSetError}, {18, SubscriptError}};
  for (const auto& [at, error] : cases) {
    SCOPED_TRACE(at);
    CallLog log;
    auto l = create<MDatArr>();
    // This reference keeps the host point alive when its own callback clears the list.
    auto host = make_ref<HostMDat>("h", &log);
    for (int i = 0; i < 20; ++i) {
      if (i == at) {
        host->z = static_cast<Single>(i), host->r = 1;
        l->Add(host);
      } else {
        auto p = create<MDat>();
        p->Z(static_cast<Single>(i));
        p->R(1);
        l->Add(p);
      }
    }
    host->on_call = [&] {
      if (log.back() == "h.Dist") l->Clear();
    };
    EXPECT_EQ(error_of([&] { l->Setup(); }), error);
    EXPECT_EQ(l->Count(), 0);
    // The callback captures this iteration's list and log by reference, so it is dropped before
    // they go out of scope.
    host->on_call = nullptr;
  }
}

TEST(ADatArr, SetupChangesNothing) {
  auto l = create<ADatArr>();
  auto p = adat(0.5f, 1, 2);
  l->Add(p);
  l->Add(adat(0.7f, 1, 2));
  l->Setup();
  // The marker set by Add survives Setup, and below a cleared one stays cleared: Setup changes it
  // in neither direction.
  EXPECT_TRUE(l->Dirty());
  EXPECT_EQ(p->S(), 0.5f);
  l->Dirty(false);
  l->Setup();
  EXPECT_FALSE(l->Dirty());
}

}  // namespace
}  // namespace corvane
