// The definitions evaluate their own points on values read once (the fast path) and a host's
// points through their interfaces (the general path). On random inputs, including inputs
// that fail midway, both give the same bits, the same error and the same partial state.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "support.hpp"

namespace corvane {
namespace {

using namespace testing_support;

struct Outcome {
  int error = 0;
  bool dirty = false;
  std::vector<std::uint32_t> values;  // every resampled and control value, as bits

  bool operator==(const Outcome&) const = default;
};

template <class Def>
void collect_adef(const Ref<Def>& d, Outcome& o) {
  o.dirty = d->Dirty();
  for (Integer i = 0;; ++i) {
    auto p = d->IntItemAt(i);
    if (!p) break;
    o.values.insert(o.values.end(), {bits(p->S()), bits(p->Theta()), bits(p->Beta())});
  }
  for (Integer i = 0; i < d->Count(); ++i) {
    auto p = d->ItemAt(i);
    o.values.insert(o.values.end(), {bits(p->S()), bits(p->Theta()), bits(p->Beta())});
  }
}

template <class Def>
void collect_mdef(const Ref<Def>& d, Outcome& o) {
  o.dirty = d->Dirty();
  for (Integer i = 0;; ++i) {
    auto p = d->IntItemAt(i);
    if (!p) break;
    o.values.insert(o.values.end(),
                    {bits(p->S()), bits(p->M()), bits(p->Mp()), bits(p->R()), bits(p->Z())});
  }
  for (Integer i = 0; i < d->Count(); ++i) {
    auto p = d->ItemAt(i);
    o.values.insert(o.values.end(), {bits(p->S()), bits(p->M()), bits(p->Mp())});
  }
}

/// A value: mostly ordinary, sometimes one that makes a statement fail.
Single draw(std::mt19937& rng, Single ordinary) {
  switch (rng() % 40) {
    case 0:
      return kInf;
    case 1:
      return kNaN;
    case 2:
      return 3.0e38f;
    case 3:
      return 0;
    default:
      return ordinary;
  }
}

TEST(FastPath, AngleDefinitionsAgreeWithHostPoints) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> step(0.0f, 0.4f), angle(-1.4f, 1.4f);
  int failures = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int c = 1 + static_cast<int>(rng() % 9);
    auto own = create<ADef>();
    auto host = create<ADef>();
    Single s = rng() % 10 == 0 ? 0.0f : step(rng);
    for (int i = 0; i < c; ++i) {
      const Single si = rng() % 25 == 0 ? s - 0.1f : s;  // now and then a falling S
      const Single theta = draw(rng, angle(rng)), beta = draw(rng, angle(rng));
      own->Add(adat(si, theta, beta));
      auto h = make_ref<HostADat>("h", nullptr);
      h->s = si, h->theta = theta, h->beta = beta;
      host->Add(h);
      s += rng() % 12 == 0 ? 0.0f : step(rng);  // ties now and then
    }
    const Integer ipoints = static_cast<Integer>(1 + rng() % 300);
    const Single max_mp = rng() % 10 == 0 ? 3.0e38f : 0.5f + step(rng);
    Outcome results[2];
    int k = 0;
    for (const auto& d : {own, host}) {
      d->IPoints(ipoints);
      d->MaxMp(max_mp);
      d->LETheta(0.1f);
      Outcome& o = results[k++];
      o.error = error_of([&] {
        if (trial % 2 == 0) {
          d->ComputeTheta();
        } else {
          d->ComputeBeta();
        }
      });
      collect_adef(d, o);
    }
    failures += results[0].error != 0;
    ASSERT_EQ(results[0], results[1]) << "trial " << trial;
  }
  EXPECT_GT(failures, 20);  // the failing cases were exercised too
}

// Control points where a single check of the fast path decides: without it the fast path
// would keep values that the general one fails on.
TEST(FastPath, HandPickedAngleDefinitionsAgreeWithHostPoints) {
  struct Case {
    const char* what;
    std::vector<Single> s;
    int error;  // what the general path raises
  };
  const Case cases[] = {
      // P = sigma * D2 + 2 overflows while D2 itself comes out zero.
      {"P overflows", {0, 1e4f, 1e-34f, 10000.001f, 2e4f}, OverflowError},
      {"sigma - 1 is zero", {0, 0, 1, 2}, DivisionByZeroError},
      {"a zero span", {0, 1, 1, 2}, DivisionByZeroError},
      {"a NaN S", {0, kNaN, 1}, 0},
      {"the span overflows", {-3e38f, 3e38f}, OverflowError},
      {"ordinary", {0, 0.3f, 0.5f, 1}, 0},
      // An infinite S fails no statement of the fit, but the untested fit's values differ
      // from the tested fit's (a division by infinity is NaN there, zero here): the
      // resampling must use the tested fit's.
      {"an infinite S", {0, 0.3f, 0.5f, kInf}, OverflowError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome results[2];
    for (int k = 0; k < 2; ++k) {
      auto d = create<ADef>();
      for (std::size_t i = 0; i < c.s.size(); ++i) {
        const Single theta = 0.1f * static_cast<Single>(i), beta = 0.2f;
        if (k == 0) {
          d->Add(adat(c.s[i], theta, beta));
        } else {
          auto h = make_ref<HostADat>("h", nullptr);
          h->s = c.s[i], h->theta = theta, h->beta = beta;
          d->Add(h);
        }
      }
      d->IPoints(12);
      d->MaxMp(1.5f);
      results[k].error = error_of([&] { d->ComputeTheta(); });
      collect_adef(d, results[k]);
    }
    EXPECT_EQ(results[1].error, c.error);
    EXPECT_EQ(results[0], results[1]);
  }
}

TEST(FastPath, MeanlineDefinitionsAgreeWithHostPoints) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> step(-1.0f, 3.0f), radius(0.0f, 4.0f);
  int failures = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int c = 1 + static_cast<int>(rng() % 9);
    auto own = create<MDef>();
    auto host = create<MDef>();
    Single z = 0;
    for (int i = 0; i < c; ++i) {
      const Single r = rng() % 15 == 0 ? 0.0f : draw(rng, radius(rng));
      own->Add(mdat(z, r));
      auto h = make_ref<HostMDat>("h", nullptr);
      h->z = z, h->r = r;
      host->Add(h);
      if (rng() % 10 != 0) z += step(rng);  // repeated points now and then
    }
    const Integer ipoints = static_cast<Integer>(1 + rng() % 300);
    Outcome results[2];
    int k = 0;
    // Lookups after the rebuild: the spline in a bracket on the own points' values, through
    // the members on the host's, including positions outside the points and ones that fail.
    std::vector<Single> at;
    for (int j = 0; j < 12; ++j) at.push_back(draw(rng, step(rng) * 0.6f - 0.3f));
    for (const auto& d : {own, host}) {
      d->IPoints(ipoints);
      Outcome& o = results[k++];
      o.error = error_of([&] { d->MaxMp(); });
      collect_mdef(d, o);
      for (Single s : at) {
        Ref<MDat> p;
        o.values.push_back(static_cast<std::uint32_t>(error_of([&] { p = d->InterpS(s); })));
        if (p)
          o.values.insert(o.values.end(),
                          {bits(p->S()), bits(p->M()), bits(p->Mp()), bits(p->R()), bits(p->Z())});
      }
    }
    failures += results[0].error != 0;
    ASSERT_EQ(results[0], results[1]) << "trial " << trial;
  }
  EXPECT_GT(failures, 20);
}

}  // namespace
}  // namespace corvane
