// Runs random programs on the component and prints every stored value's bits, every error
// and every result, one line per step: the native and the Windows build print the same.
// usage: corvane_programs SEED COUNT
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "corvane/corvane.hpp"

namespace {

using namespace corvane;

// One random program. A single generator supplies the kind of definition, its points, its settings
// and the lookup arguments, so adding, dropping or reordering a draw changes everything printed
// after it for the same seed.
class Program {
 public:
  explicit Program(std::uint64_t seed) : g_(seed) {}

  void run() {
    if (g_() % 2 == 0) {
      angles();
    } else {
      meanline();
    }
  }

 private:
  // Copies the representation instead of converting the number, so -0 and 0, or two different
  // NaNs, print differently and no decimal rounding hides a difference.
  std::uint32_t bits(Single v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  }
  void print(const char* what, Single v) { std::printf(" %s=%08" PRIx32, what, bits(v)); }

  /// Mostly ordinary values, sometimes any bit pattern (NaNs of either sign, infinities).
  Single value(Single scale) {
    // Draws are reduced with % because the standard distributions may differ between libraries.
    // One case in 16 is a raw bit pattern and one is 0; the rest fall in [-scale, scale]. A draw
    // of 500000 with scale 2 gives 2 * (0.5 - 1) = -1.
    switch (g_() % 16) {
      case 0: {
        const auto b = static_cast<std::uint32_t>(g_());
        Single v;
        std::memcpy(&v, &b, sizeof v);
        return v;
      }
      case 1:
        return 0.0f;
      default:
        return scale * (static_cast<Single>(g_() % 2000001) / 1000000.0f - 1.0f);
    }
  }

  template <class F>
  void step(const char* name, F f) {
    // The name goes out first, so values printed by f stay on the line even if a later call in f
    // fails. Only Error is caught; another exception ends the run.
    std::printf("%s:", name);
    try {
      f();
      std::printf(" ok");
    } catch (const Error& e) {
      std::printf(" error %d", e.number());
    }
    std::printf("\n");
  }

  void angles() {
    auto d = create<ADef>();
    const int count = 2 + static_cast<int>(g_() % 6);
    Single s = 0;
    for (int i = 0; i < count; ++i) {
      auto p = create<ADat>();
      // S normally climbs by 0.01 to 1.00 per point; about one in 64 is replaced by a random
      // value, which can break the ascending order.
      p->S(g_() % 64 == 0 ? value(1) : s);
      p->Theta(value(2));
      p->Beta(value(1.6f));
      d->Add(p);
      s += static_cast<Single>(1 + g_() % 100) / 100.0f;
    }
    d->IPoints(static_cast<Integer>(1 + g_() % 400));
    d->MaxMp(value(3));
    d->LETheta(value(1));
    step(g_() % 2 == 0 ? "ComputeTheta" : "ComputeBeta", [&] {
      if (g_() % 2 == 0) {
        d->ComputeTheta();
      } else {
        d->ComputeBeta();
      }
    });
    step("MaxTheta", [&] { print("", d->MaxTheta()); });
    dump(d);
  }

  void meanline() {
    auto d = create<MDef>();
    const int count = 2 + static_cast<int>(g_() % 6);
    for (int i = 0; i < count; ++i) {
      auto p = create<MDat>();
      p->Z(value(50));
      // Ordinary radii lie between 10 and 30, away from the axis; the raw bit patterns from value
      // can still give any radius.
      p->R(20 + value(10));
      d->Add(p);
    }
    d->IPoints(static_cast<Integer>(1 + g_() % 60));
    step("Setup", [&] { d->Setup(); });
    step("MaxMp", [&] { print("", d->MaxMp()); });
    // Ordinary arguments span -2 to 2, so lookups before the start of the curve occur too.
    for (int k = 0; k < 3; ++k) step("FindSFromMp", [&] { print("", d->FindSFromMp(value(2))); });
    step("InterpMp", [&] {
      auto p = d->InterpMp(value(2));
      print("Z", p->Z());
      print("R", p->R());
    });
    dump(d);
  }

  // Runs even after failed steps, so partly updated points are compared as well. Samples have no
  // count here; the first empty IntItemAt ends the loop.
  template <class Definition>
  void dump(const Ref<Definition>& d) {
    for (Integer i = 0; i < d->Count(); ++i) point("control", d->ItemAt(i));
    for (Integer i = 0;; ++i) {
      auto p = d->IntItemAt(i);
      if (!p) break;
      point("sample", p);
    }
  }
  void point(const char* what, const Ref<ADat>& p) {
    std::printf("%s", what);
    print("S", p->S());
    print("Theta", p->Theta());
    print("Beta", p->Beta());
    std::printf("\n");
  }
  void point(const char* what, const Ref<MDat>& p) {
    std::printf("%s", what);
    print("S", p->S());
    print("M", p->M());
    print("Mp", p->Mp());
    print("R", p->R());
    print("Z", p->Z());
    std::printf("\n");
  }

  std::mt19937_64 g_;  // the same sequence on every platform
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: corvane_programs SEED COUNT\n");
    return 2;
  }
  const std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
  const long count = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    std::printf("program %ld\n", i);
    // Each program gets its own generator, so its output does not depend on how much the previous
    // one drew. Seed 2, program 5 starts from 2 * 1000003 + 5 = 2000011.
    Program(seed * 1000003u + static_cast<std::uint64_t>(i)).run();
  }
  return 0;
}
