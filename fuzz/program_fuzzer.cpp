// Reads its input as a program of calls on a handful of objects of all six classes, with
// nasty values, Nothing, self-arguments, lists near their limit and hostile host points,
// and checks after every call that only the four numbered errors (or the host's own
// exception) come out, that the list and Dirty rules hold, and that nothing is left alive.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "corvane/corvane.hpp"

namespace {

using namespace corvane;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

/// The host's own failure, foreign to the component.
struct HostFailure : std::runtime_error {
  HostFailure() : std::runtime_error("host failure") {}
};

constexpr float kValues[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             0.5f,
                             2.0f,
                             3.0f,
                             1e-45f,
                             -1e-45f,
                             1e-38f,
                             -1e-38f,
                             3.4e38f,
                             -3.4e38f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::signaling_NaN(),
                             32767.0f,
                             -32768.0f,
                             32767.5f,
                             0.25f,
                             0.75f,
                             1e10f,
                             0.1f};
constexpr Integer kIntegers[] = {0,   1,    -1,    2,     3,     5,     16,    17,
                                 100, 1000, 16386, 16387, 32751, 32752, 32767, -32768};

/// The program's input, read a byte at a time; zeros once it runs out.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t pick(std::size_t n) { return byte() % n; }
  float value() { return kValues[pick(std::size(kValues))]; }
  Integer integer() { return kIntegers[pick(std::size(kIntegers))]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

/// What a hostile host point does when one of its getters is called.
enum class Mood { Calm, Throw, DropDefinition };

struct World;

/// A host's angle point: fields, and a mood.
class HostADat final : public ADat {
 public:
  HostADat(World& w, Mood mood) : world_(w), mood_(mood) {}
  void Copy(const Ref<ADat>& p) override { s_ = p->S(), t_ = p->Theta(), b_ = p->Beta(); }
  void Beta(Single v) override { b_ = v; }
  Single Beta() override { return react(), b_; }
  void Theta(Single v) override { t_ = v; }
  Single Theta() override { return react(), t_; }
  void S(Single v) override { s_ = v; }
  Single S() override { return react(), s_; }
  void Plus2(const Ref<ADat>&, const Ref<ADat>&) override {}
  void Minus(const Ref<ADat>&) override {}
  void Minus2(const Ref<ADat>&, const Ref<ADat>&) override {}
  void Div2(const Ref<ADat>&, const Ref<ADat>&) override {}
  void Plus(const Ref<ADat>&) override {}
  void Plusf(Single) override {}
  void Mult(const Ref<ADat>&) override {}
  void Div(const Ref<ADat>&) override {}
  void Multf(Single) override {}
  void Divf(Single) override {}

 private:
  void react();
  World& world_;
  Mood mood_;
  Single s_ = 0.5f, t_ = 0, b_ = 0.3f;
};

/// A host's meanline point with a mood.
class HostMDat final : public MDat {
 public:
  HostMDat(World& w, Mood mood) : world_(w), mood_(mood) {}
  void Copy(const Ref<MDat>& p) override {
    s_ = p->S(), m_ = p->M(), mp_ = p->Mp(), r_ = p->R(), z_ = p->Z();
  }
  void Z(Single v) override { z_ = v; }
  Single Z() override { return react(), z_; }
  void R(Single v) override { r_ = v; }
  Single R() override { return react(), r_; }
  void Mp(Single v) override { mp_ = v; }
  Single Mp() override { return react(), mp_; }
  void M(Single v) override { m_ = v; }
  Single M() override { return react(), m_; }
  void S(Single v) override { s_ = v; }
  Single S() override { return react(), s_; }
  Single Dist(const Ref<MDat>& p) override {
    const double dr = static_cast<double>(r_) - p->R(), dz = static_cast<double>(z_) - p->Z();
    return static_cast<Single>(std::sqrt(dr * dr + dz * dz));
  }
  void Plus2(const Ref<MDat>&, const Ref<MDat>&) override {}
  void Minus(const Ref<MDat>&) override {}
  void Minus2(const Ref<MDat>&, const Ref<MDat>&) override {}
  void Div(const Ref<MDat>&) override {}
  void Div2(const Ref<MDat>&, const Ref<MDat>&) override {}
  void Plus(const Ref<MDat>&) override {}
  void Plusf(Single) override {}
  void Mult(const Ref<MDat>&) override {}
  void Multf(Single) override {}
  void Divf(Single) override {}

 private:
  void react();
  World& world_;
  Mood mood_;
  Single s_ = 0, m_ = 0, mp_ = 0, r_ = 1, z_ = 0;
};

constexpr std::size_t kSlots = 4;

/// The objects a program works on; any slot may hold Nothing.
struct World {
  Ref<ADat> adat[kSlots];
  Ref<MDat> mdat[kSlots];
  Ref<ADatArr> adatarr[2];
  Ref<MDatArr> mdatarr[2];
  Ref<ADef> adef[2];
  Ref<MDef> mdef[2];

  void drop_definitions() {
    for (auto& d : adef) d = nullptr;
    for (auto& d : mdef) d = nullptr;
  }
};

void HostADat::react() {
  if (mood_ == Mood::Throw) throw HostFailure();
  if (mood_ == Mood::DropDefinition) world_.drop_definitions();
}
void HostMDat::react() {
  if (mood_ == Mood::Throw) throw HostFailure();
  if (mood_ == Mood::DropDefinition) world_.drop_definitions();
}

template <class T>
Ref<T>& slot(Ref<T> (&slots)[kSlots], Input& in) {
  return slots[in.pick(kSlots)];
}
template <class T>
Ref<T>& slot(Ref<T> (&slots)[2], Input& in) {
  return slots[in.pick(2)];
}

/// An angle point argument: one of the slots (Nothing included) or a fresh host point.
Ref<ADat> adat_arg(World& w, Input& in) {
  const std::size_t k = in.pick(kSlots + 3);
  if (k < kSlots) return w.adat[k];
  return make_ref<HostADat>(w, static_cast<Mood>(k - kSlots));
}
Ref<MDat> mdat_arg(World& w, Input& in) {
  const std::size_t k = in.pick(kSlots + 3);
  if (k < kSlots) return w.mdat[k];
  return make_ref<HostMDat>(w, static_cast<Mood>(k - kSlots));
}

/// One of the arithmetic members that both point classes have, on p with arguments a and b
/// or the point itself.
template <class P>
void point_arithmetic(const Ref<P>& p, const Ref<P>& a, const Ref<P>& b, Input& in) {
  switch (in.pick(11)) {
    case 0:
      p->Copy(a);
      break;
    case 1:
      p->Plus2(a, b);
      break;
    case 2:
      p->Minus(in.byte() & 1 ? a : p);
      break;
    case 3:
      p->Minus2(a, b);
      break;
    case 4:
      p->Div2(a, b);
      break;
    case 5:
      p->Plus(in.byte() & 1 ? a : p);
      break;
    case 6:
      p->Plusf(in.value());
      break;
    case 7:
      p->Mult(a);
      break;
    case 8:
      p->Div(in.byte() & 1 ? a : p);
      break;
    case 9:
      p->Multf(in.value());
      break;
    default:
      p->Divf(in.value());
      break;
  }
}

template <class List>
void check_list(const Ref<List>& l) {
  if (!l) return;
  const Integer n = l->Count();
  check(n >= 0 && n <= 32752, "list count out of range");
  check(!l->ItemAt(n), "ItemAt(Count) is not Nothing");
  check(!l->ItemAt(-1), "ItemAt(-1) is not Nothing");
}

/// One call of the program.
void step(World& w, Input& in) {
  switch (in.pick(40)) {
    case 0:
      slot(w.adat, in) = create<ADat>();
      break;
    case 1:
      slot(w.mdat, in) = create<MDat>();
      break;
    case 2:
      slot(w.adatarr, in) = create<ADatArr>();
      break;
    case 3:
      slot(w.mdatarr, in) = create<MDatArr>();
      break;
    case 4:
      slot(w.adef, in) = create<ADef>();
      break;
    case 5:
      slot(w.mdef, in) = create<MDef>();
      break;
    case 6:
      slot(w.adat, in) = nullptr;
      break;
    case 7: {
      auto& p = slot(w.adat, in);
      const float v = in.value();
      switch (in.pick(3)) {
        case 0:
          p->S(v);
          break;
        case 1:
          p->Theta(v);
          break;
        default:
          p->Beta(v);
          break;
      }
      break;
    }
    case 8: {
      auto& p = slot(w.mdat, in);
      const float v = in.value();
      switch (in.pick(5)) {
        case 0:
          p->S(v);
          break;
        case 1:
          p->M(v);
          break;
        case 2:
          p->Mp(v);
          break;
        case 3:
          p->R(v);
          break;
        default:
          p->Z(v);
          break;
      }
      break;
    }
    case 9:
      point_arithmetic(slot(w.adat, in), adat_arg(w, in), adat_arg(w, in), in);
      break;
    case 10: {
      auto p = slot(w.mdat, in);
      if (in.pick(12) == 0) {
        (void)p->Dist(mdat_arg(w, in));
      } else {
        point_arithmetic(p, mdat_arg(w, in), mdat_arg(w, in), in);
      }
      break;
    }
    case 11:
      slot(w.adatarr, in)->Add(adat_arg(w, in));
      break;
    case 12:
      slot(w.mdatarr, in)->Add(mdat_arg(w, in));
      break;
    case 13:
      (void)slot(w.adatarr, in)->FindIndexFromS(in.value());
      break;
    case 14:
      (void)slot(w.mdatarr, in)->FindIndexFromMp(in.value());
      break;
    case 15:
      slot(w.mdatarr, in)->Setup();
      break;
    case 16:
      slot(w.adatarr, in)->Clear();
      break;
    case 17:
      slot(w.mdatarr, in)->Clear();
      break;
    case 18: {  // fill a list close to its limit with one point
      auto& l = slot(w.mdatarr, in);
      if (!l) break;
      const auto p = mdat_arg(w, in);
      const int target = 32740 + static_cast<int>(in.pick(16));
      while (l->Count() < target) l->Add(p);
      break;
    }
    case 19:
      slot(w.adatarr, in)->Dirty(in.byte() & 1);
      break;
    case 20: {
      auto d = slot(w.adef, in);
      if (!d) break;
      d->Add(adat_arg(w, in));
      check(d->Dirty(), "ADef.Add left Dirty False");
      break;
    }
    case 21: {
      auto d = slot(w.mdef, in);
      if (!d) break;
      d->Add(mdat_arg(w, in));
      check(d->Dirty(), "MDef.Add left Dirty False");
      break;
    }
    case 22: {
      auto d = slot(w.adef, in);
      if (!d) break;
      d->Setup();
      check(!d->Dirty(), "a successful ADef.Setup left Dirty True");
      break;
    }
    case 23: {
      auto d = slot(w.mdef, in);
      if (!d) break;
      d->Setup();
      check(!d->Dirty(), "a successful MDef.Setup left Dirty True");
      break;
    }
    case 24: {
      auto d = slot(w.adef, in);
      if (!d) break;
      const Integer before = d->IPoints(), v = in.integer();
      const bool dirty = d->Dirty();
      d->IPoints(v);
      check(d->IPoints() == v, "IPoints let");
      check(d->Dirty() == (dirty || v != before), "IPoints let and Dirty");
      break;
    }
    case 25: {
      auto d = slot(w.mdef, in);
      if (!d) break;
      const Integer before = d->IPoints(), v = in.integer();
      const bool dirty = d->Dirty();
      d->IPoints(v);
      check(d->Dirty() == (dirty || v != before), "IPoints let and Dirty");
      break;
    }
    case 26:
      slot(w.adef, in)->MaxMp(in.value());
      break;
    case 27:
      slot(w.adef, in)->LETheta(in.value());
      break;
    case 28:
      slot(w.adef, in)->ComputeTheta();
      break;
    case 29:
      slot(w.adef, in)->ComputeBeta();
      break;
    case 30:
      (void)slot(w.adef, in)->MaxTheta();
      break;
    case 31:
      (void)slot(w.adef, in)->InterpS(in.value());
      break;
    case 32:
      (void)slot(w.mdef, in)->InterpS(in.value());
      break;
    case 33:
      (void)slot(w.mdef, in)->FindSFromMp(in.value());
      break;
    case 34:
      (void)slot(w.mdef, in)->InterpMp(in.value());
      break;
    case 35:
      (void)slot(w.mdef, in)->MaxMp();
      break;
    case 36:
      slot(w.mdef, in)->Dirty(in.byte() & 1);
      break;
    case 37:
      (void)slot(w.adef, in)->IntItemAt(in.integer());
      break;
    case 38: {  // a meanline or angle definition of a few sensible points
      auto& d = slot(w.mdef, in);
      d = create<MDef>();
      const int n = 1 + static_cast<int>(in.pick(6));
      for (int i = 0; i < n; ++i) {
        auto p = create<MDat>();
        p->Z(static_cast<Single>(i));
        p->R(1.0f + static_cast<Single>(in.pick(4)));
        d->Add(p);
      }
      break;
    }
    default: {
      auto& d = slot(w.adef, in);
      d = create<ADef>();
      const int n = 1 + static_cast<int>(in.pick(6));
      for (int i = 0; i < n; ++i) {
        auto p = create<ADat>();
        p->S(static_cast<Single>(i) / static_cast<Single>(n));
        p->Beta(in.value() / 4);
        d->Add(p);
      }
      d->MaxMp(1.5f);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(live_objects() == 0, "objects alive before the program");
  {
    World w;
    Input in(data, size);
    for (int calls = 0; in.more() && calls < 200; ++calls) {
      try {
        step(w, in);
      } catch (const Error& e) {
        const int n = e.number();
        check(n == 6 || n == 9 || n == 11 || n == 28 || n == 91,
              "an error number outside the five");
      } catch (const HostFailure&) {
        // the host's own exception passes through unchanged
      }
      for (const auto& l : w.adatarr) check_list(l);
      for (const auto& l : w.mdatarr) check_list(l);
    }
  }
  check(live_objects() == 0, "objects left alive after the program");
  return 0;
}
