// Hosts that misbehave: a host point that throws its own exception, or that drops the
// host's last reference to the definition calling it. The component stays consistent: the
// exception passes unchanged, nothing leaks, the state is what an error would leave, and
// the definition still works afterwards.
#include <gtest/gtest.h>

#include "support.hpp"

namespace corvane {
namespace {

using namespace testing_support;

struct State {
  bool dirty;
  int resampled;
  long live;
  bool operator==(const State&) const = default;
};

State state_of(const Ref<ADef>& d) {
  int n = 0;
  while (d->IntItemAt(static_cast<Integer>(n))) ++n;
  return {d->Dirty(), n, live_objects()};
}

Ref<ADef> three_angles(const Ref<ADat>& middle) {
  auto d = create<ADef>();
  d->Add(adat(0, 0, 0.2f));
  d->Add(middle);
  d->Add(adat(1, 0, 0.6f));
  d->MaxMp(2);
  return d;
}

/// ComputeTheta with the middle control point failing in `member`, by the host's own
/// exception or by a numbered error; returns the state it leaves, after checking that the
/// definition works again once the host behaves.
State fail_in(const char* member, bool numbered) {
  auto host = make_ref<HostADat>("h", nullptr);
  host->s = 0.5f, host->beta = 0.4f;
  host->fail_on = member;
  if (numbered) host->fail_with = [] { throw Error(ObjectNotSetError); };
  auto d = three_angles(host);
  try {
    d->ComputeTheta();
    ADD_FAILURE() << "no failure";
  } catch (const Error& e) {
    EXPECT_TRUE(numbered);
    EXPECT_EQ(e.number(), ObjectNotSetError);
  } catch (const std::runtime_error&) {
    EXPECT_FALSE(numbered);  // the host's exception arrives unchanged
  }
  const State state = state_of(d);

  host->fail_on = "";
  d->ComputeTheta();
  EXPECT_FALSE(d->Dirty());
  auto own = three_angles(adat(0.5f, 0, 0.4f));
  own->ComputeTheta();
  EXPECT_SAME_SINGLE(d->MaxTheta(), own->MaxTheta());
  return state;
}

TEST(HostileHost, ForeignExceptionLeavesTheStateAnErrorWould) {
  for (const char* member : {"S", "Beta"}) {
    SCOPED_TRACE(member);
    const State foreign = fail_in(member, false);
    EXPECT_EQ(foreign, fail_in(member, true));
    EXPECT_TRUE(foreign.dirty);
  }
}

TEST(HostileHost, ForeignExceptionInTheMeanlineMeasure) {
  auto def = create<MDef>();
  def->Add(mdat(0, 1));
  auto host = make_ref<HostMDat>("h", nullptr);
  host->z = 1, host->r = 1.5f;
  host->fail_on = "R";
  def->Add(host);
  def->Add(mdat(2, 1.8f));
  const long before = live_objects();
  EXPECT_THROW(def->MaxMp(), std::runtime_error);
  EXPECT_EQ(live_objects(), before);  // no temporary survives
  EXPECT_TRUE(def->Dirty());
  EXPECT_GT(host->m, 0);  // M was written before R was read: nothing rolled back
  host->fail_on = "";
  EXPECT_GT(def->MaxMp(), 0);
}

TEST(HostileHost, DroppingTheDefinitionDuringItsOwnCall) {
  Ref<ADef> def = create<ADef>();
  def->Add(adat(0, 0, 0.3f));
  auto host = make_ref<HostADat>("h", nullptr);
  host->s = 1, host->beta = 0.5f;
  def->Add(host);
  def->MaxMp(1);
  ADef* raw = def.get();
  host->on_call = [&def] { def = nullptr; };  // the host's only reference goes
  raw->ComputeTheta();                        // finishes on the reference it holds itself
  EXPECT_FALSE(def);
  host->on_call = nullptr;
  EXPECT_GT(host->theta, 0);  // the write-back reached the host's point
  // The definition, its lists and their points are gone; the host's point is not counted.
  EXPECT_EQ(live_objects(), 0);
}

/// A meanline (0, 1), the host's point at (1, 1.5), (2, 1.8).
Ref<MDef> meanline_around(const Ref<HostMDat>& host) {
  auto d = create<MDef>();
  d->Add(mdat(0, 1));
  host->z = 1, host->r = 1.5f;
  d->Add(host);
  d->Add(mdat(2, 1.8f));
  return d;
}

// The host's point rebuilds the meanline (fewer samples) from inside the write-back of
// Setup. The outer write-back goes on with the values it read before the call, then finds no
// resampled point at its next index; nothing reads a point the rebuild dropped.
TEST(HostileHost, RebuildingTheMeanlineFromItsOwnWriteBack) {
  CallLog log;
  auto host = make_ref<HostMDat>("h", &log);
  auto d = meanline_around(host);
  d->IPoints(100);
  bool rebuilt = false;
  host->on_call = [&] {
    // The write-back gives S, then M: the measures write M first.
    if (rebuilt || log.size() < 2 || log.back() != "h.M=" || log[log.size() - 2] != "h.S=") return;
    rebuilt = true;
    d->IPoints(7);
    d->Setup();
  };
  EXPECT_EQ(error_of([&] { d->MaxMp(); }), ObjectNotSetError);
  EXPECT_TRUE(rebuilt);
  host->on_call = nullptr;
  auto reference = create<MDef>();
  reference->Add(mdat(0, 1));
  reference->Add(mdat(1, 1.5f));
  reference->Add(mdat(2, 1.8f));
  reference->MaxMp();
  EXPECT_EQ(host->m, reference->ItemAt(1)->M());  // from the 100-sample resampling
  EXPECT_EQ(host->mp, reference->ItemAt(1)->Mp());
  d->Dirty(true);
  EXPECT_GT(d->MaxMp(), 0);
}

// A host point whose M setter reads MaxMp of the definition writing into it asks for a
// rebuild from inside every rebuild, without end: the nesting is bounded and fails with
// error 28, each level unwinding as from any error; the definition stays usable.
TEST(HostileHost, RebuildingWithoutEndFailsWithOutOfStackSpace) {
  CallLog log;
  auto host = make_ref<HostMDat>("h", &log);
  auto d = meanline_around(host);
  int calls = 0;
  host->on_call = [&] {
    if (log.empty() || log.back() != "h.M=") return;
    ++calls;
    d->MaxMp();
  };
  EXPECT_EQ(error_of([&] { d->MaxMp(); }), OutOfStackSpaceError);
  EXPECT_EQ(calls, 64);
  EXPECT_TRUE(d->Dirty());
  host->on_call = nullptr;
  EXPECT_GT(d->MaxMp(), 0);
  EXPECT_FALSE(d->Dirty());
  EXPECT_STREQ(Error(OutOfStackSpaceError).what(), "Out of stack space");
}

TEST(HostileHost, ThrowingWhileAListReleasesItsPoints) {
  // A host point's getter that throws does not stop its list from going.
  auto list = create<ADatArr>();
  auto host = make_ref<HostADat>("h", nullptr);
  host->fail_on = "S";
  list->Add(adat(0, 0, 0));
  list->Add(host);
  list->Add(host);
  list->Add(adat(3, 0, 0));
  EXPECT_THROW(list->FindIndexFromS(1), std::runtime_error);
  list = nullptr;
  EXPECT_EQ(live_objects(), 0);
}

}  // namespace
}  // namespace corvane
