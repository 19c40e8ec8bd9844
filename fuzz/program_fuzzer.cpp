// Reads its input as a program of calls on a handful of objects of all six classes, with
// nasty values, Nothing, self-arguments, lists near their limit and hostile host points,
// and checks after every call that only the four numbered errors (or the host's own
// exception) come out, that the list and Dirty rules hold, and that nothing is left alive.
//
// Each program runs twice: once on the component's own points, and once with every point it
// makes replaced by a host point that mirrors one (the same values and arithmetic, its member
// calls counted). The component reads its own points directly and a host's through member
// calls, so the two runs take the two paths; every result, error and the state after every
// call must be the same to the bit.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>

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

/// The harness's own points of class T, by their interface's address: what a dynamic_cast
/// would ask, without the type-name comparisons, which the fuzzer watches as it watches strcmp
/// (they took most of a program's time).
template <class T>
std::unordered_set<const void*>& known() {
  static std::unordered_set<const void*> all;
  return all;
}
template <class T, class Interface>
const T* known_as(const Interface* p) {
  return known<T>().count(p) != 0 ? static_cast<const T*>(p) : nullptr;
}

/// What a hostile host point does when one of its getters is called.
enum class Mood { Calm, Throw, DropDefinition };

struct World;

/// A host's angle point: fields, and a mood.
class HostADat final : public ADat {
 public:
  HostADat(World& w, Mood mood) : world_(w), mood_(mood) {
    known<HostADat>().insert(static_cast<const ADat*>(this));
  }
  ~HostADat() override { known<HostADat>().erase(static_cast<const ADat*>(this)); }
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
  /// The fields, read without the mood.
  template <class Sink>
  void describe(Sink& t) const;

 private:
  void react();
  World& world_;
  Mood mood_;
  Single s_ = 0.5f, t_ = 0, b_ = 0.3f;
};

/// A host's meanline point with a mood.
class HostMDat final : public MDat {
 public:
  HostMDat(World& w, Mood mood) : world_(w), mood_(mood) {
    known<HostMDat>().insert(static_cast<const MDat*>(this));
  }
  ~HostMDat() override { known<HostMDat>().erase(static_cast<const MDat*>(this)); }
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
  /// The fields, read without the mood.
  template <class Sink>
  void describe(Sink& t) const;

 private:
  void react();
  World& world_;
  Mood mood_;
  Single s_ = 0, m_ = 0, mp_ = 0, r_ = 1, z_ = 0;
};

/// Counts the member calls that mirror points receive.
struct CallCount {
  long long calls = 0;
};

/// A host's angle point that does what the component's own does: each member goes to an own
/// point inside, with mirror arguments replaced by theirs.
class MirrorADat final : public ADat {
 public:
  explicit MirrorADat(CallCount& count) : inner_(create<ADat>()), count_(count) {
    known<MirrorADat>().insert(static_cast<const ADat*>(this));
  }
  ~MirrorADat() override { known<MirrorADat>().erase(static_cast<const ADat*>(this)); }
  static Ref<ADat> inner(const Ref<ADat>& p) {
    const auto* m = known_as<MirrorADat>(p.get());
    return m != nullptr ? m->inner_ : p;
  }
  void Copy(const Ref<ADat>& p) override { note(), inner_->Copy(inner(p)); }
  void Beta(Single v) override { note(), inner_->Beta(v); }
  Single Beta() override { return note(), inner_->Beta(); }
  void Theta(Single v) override { note(), inner_->Theta(v); }
  Single Theta() override { return note(), inner_->Theta(); }
  void S(Single v) override { note(), inner_->S(v); }
  Single S() override { return note(), inner_->S(); }
  void Plus2(const Ref<ADat>& a, const Ref<ADat>& b) override {
    note(), inner_->Plus2(inner(a), inner(b));
  }
  void Minus(const Ref<ADat>& a) override { note(), inner_->Minus(inner(a)); }
  void Minus2(const Ref<ADat>& a, const Ref<ADat>& b) override {
    note(), inner_->Minus2(inner(a), inner(b));
  }
  void Div2(const Ref<ADat>& a, const Ref<ADat>& b) override {
    note(), inner_->Div2(inner(a), inner(b));
  }
  void Plus(const Ref<ADat>& a) override { note(), inner_->Plus(inner(a)); }
  void Plusf(Single v) override { note(), inner_->Plusf(v); }
  void Mult(const Ref<ADat>& a) override { note(), inner_->Mult(inner(a)); }
  void Div(const Ref<ADat>& a) override { note(), inner_->Div(inner(a)); }
  void Multf(Single v) override { note(), inner_->Multf(v); }
  void Divf(Single v) override { note(), inner_->Divf(v); }

 private:
  void note() { ++count_.calls; }
  Ref<ADat> inner_;
  CallCount& count_;
};

/// A host's meanline point that does what the component's own does, like MirrorADat.
class MirrorMDat final : public MDat {
 public:
  explicit MirrorMDat(CallCount& count) : inner_(create<MDat>()), count_(count) {
    known<MirrorMDat>().insert(static_cast<const MDat*>(this));
  }
  ~MirrorMDat() override { known<MirrorMDat>().erase(static_cast<const MDat*>(this)); }
  static Ref<MDat> inner(const Ref<MDat>& p) {
    const auto* m = known_as<MirrorMDat>(p.get());
    return m != nullptr ? m->inner_ : p;
  }
  void Copy(const Ref<MDat>& p) override { note(), inner_->Copy(inner(p)); }
  void Z(Single v) override { note(), inner_->Z(v); }
  Single Z() override { return note(), inner_->Z(); }
  void R(Single v) override { note(), inner_->R(v); }
  Single R() override { return note(), inner_->R(); }
  void Mp(Single v) override { note(), inner_->Mp(v); }
  Single Mp() override { return note(), inner_->Mp(); }
  void M(Single v) override { note(), inner_->M(v); }
  Single M() override { return note(), inner_->M(); }
  void S(Single v) override { note(), inner_->S(v); }
  Single S() override { return note(), inner_->S(); }
  Single Dist(const Ref<MDat>& p) override { return note(), inner_->Dist(inner(p)); }
  void Plus2(const Ref<MDat>& a, const Ref<MDat>& b) override {
    note(), inner_->Plus2(inner(a), inner(b));
  }
  void Minus(const Ref<MDat>& a) override { note(), inner_->Minus(inner(a)); }
  void Minus2(const Ref<MDat>& a, const Ref<MDat>& b) override {
    note(), inner_->Minus2(inner(a), inner(b));
  }
  void Div(const Ref<MDat>& a) override { note(), inner_->Div(inner(a)); }
  void Div2(const Ref<MDat>& a, const Ref<MDat>& b) override {
    note(), inner_->Div2(inner(a), inner(b));
  }
  void Plus(const Ref<MDat>& a) override { note(), inner_->Plus(inner(a)); }
  void Plusf(Single v) override { note(), inner_->Plusf(v); }
  void Mult(const Ref<MDat>& a) override { note(), inner_->Mult(inner(a)); }
  void Multf(Single v) override { note(), inner_->Multf(v); }
  void Divf(Single v) override { note(), inner_->Divf(v); }

 private:
  void note() { ++count_.calls; }
  Ref<MDat> inner_;
  CallCount& count_;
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
  bool mirrored = false;  ///< the points the program makes are mirrors
  CallCount count;
  std::string trace;  ///< the results of the calls and the state after each

  Ref<ADat> new_adat() {
    return mirrored ? Ref<ADat>(make_ref<MirrorADat>(count)) : create<ADat>();
  }
  Ref<MDat> new_mdat() {
    return mirrored ? Ref<MDat>(make_ref<MirrorMDat>(count)) : create<MDat>();
  }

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

// The trace's bookkeeping is not the component's code: it is left out of the coverage the
// fuzzer steers by (it would only add noise), and it writes without printf, so that a
// program's own calls, not its trace, take the fuzzer's time.
#define CORVANE_TRACE_CODE __attribute__((no_sanitize("coverage")))

/// Appends the bits of a Single, in hexadecimal.
CORVANE_TRACE_CODE void put(std::string& t, Single v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  char text[9];
  for (int k = 7; k >= 0; --k, bits >>= 4) text[k] = "0123456789abcdef"[bits & 15];
  text[8] = ' ';
  t.append(text, sizeof text);
}
CORVANE_TRACE_CODE void put_integer(std::string& t, long long v) {
  char text[24];
  char* end = std::to_chars(text, text + sizeof text - 1, v).ptr;
  *end++ = ' ';
  t.append(text, end);
}

/// FNV-1a of what is written to it: a trace's sink that keeps only the digest (the resampled
/// points, tens of thousands of them, are folded in as bits, not written out).
struct Digest {
  std::uint64_t h = 1469598103934665603ull;
  CORVANE_TRACE_CODE void add(unsigned char c) { h = (h ^ c) * 1099511628211ull; }
  CORVANE_TRACE_CODE Digest& operator+=(std::string_view text) {
    for (const char c : text) add(static_cast<unsigned char>(c));
    return *this;
  }
};
CORVANE_TRACE_CODE void put(Digest& d, Single v) {
  unsigned char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  for (const unsigned char b : bytes) d.add(b);
}
CORVANE_TRACE_CODE std::uint64_t digest(std::string_view text) {
  Digest d;
  d += text;
  return d.h;
}

template <class Sink>
void HostADat::describe(Sink& t) const {
  t += "host ";
  put(t, s_), put(t, t_), put(t, b_);
}
template <class Sink>
void HostMDat::describe(Sink& t) const {
  t += "host ";
  put(t, s_), put(t, m_), put(t, mp_), put(t, r_), put(t, z_);
}

/// A point's values, read without calling host code: a mirror's from its own point.
template <class Sink>
CORVANE_TRACE_CODE void describe(Sink& t, const Ref<ADat>& p) {
  if (!p) {
    t += "- ";
  } else if (const auto* h = known_as<HostADat>(p.get())) {
    h->describe(t);
  } else {
    const Ref<ADat> q = MirrorADat::inner(p);
    put(t, q->S()), put(t, q->Theta()), put(t, q->Beta());
  }
}
template <class Sink>
CORVANE_TRACE_CODE void describe(Sink& t, const Ref<MDat>& p) {
  if (!p) {
    t += "- ";
  } else if (const auto* h = known_as<HostMDat>(p.get())) {
    h->describe(t);
  } else {
    const Ref<MDat> q = MirrorMDat::inner(p);
    put(t, q->S()), put(t, q->M()), put(t, q->Mp()), put(t, q->R()), put(t, q->Z());
  }
}

/// A list: its count, its first four points and its last.
template <class List>
void describe_list(std::string& t, const Ref<List>& l) {
  if (!l) {
    t += "- ";
    return;
  }
  const Integer n = l->Count();
  put_integer(t, n), put_integer(t, l->Dirty());
  for (Integer i = 0; i < n && i < 4; ++i) describe(t, l->ItemAt(i));
  if (n > 4) describe(t, l->ItemAt(static_cast<Integer>(n - 1)));
}

/// A definition: count, Dirty, IPoints, every control point and, with `samples`, a digest of
/// the resampled points (asking for them makes them objects, which a host's request would
/// too, so only now and then).
template <class Definition>
CORVANE_TRACE_CODE void describe_definition(std::string& t, const Ref<Definition>& d,
                                            bool samples) {
  if (!d) {
    t += "- ";
    return;
  }
  const Integer n = d->Count();
  put_integer(t, n), put_integer(t, d->Dirty()), put_integer(t, d->IPoints());
  if constexpr (std::is_same_v<Definition, ADef>) put(t, d->MaxMp()), put(t, d->LETheta());
  for (Integer i = 0; i < n; ++i) describe(t, d->ItemAt(i));
  if (!samples) return;
  Digest all;
  Integer i = 0;
  for (; i < 32767; ++i) {
    const auto p = d->IntItemAt(i);
    if (!p) break;
    describe(all, p);
  }
  t += "samples ";
  put_integer(t, i);
  put_integer(t, static_cast<long long>(all.h));
}

/// The state of every object in the world.
void describe_world(World& w, bool samples) {
  std::string& t = w.trace;
  for (const auto& p : w.adat) describe(t, p);
  for (const auto& p : w.mdat) describe(t, p);
  for (const auto& l : w.adatarr) describe_list(t, l);
  for (const auto& l : w.mdatarr) describe_list(t, l);
  for (const auto& d : w.adef) describe_definition(t, d, samples);
  for (const auto& d : w.mdef) describe_definition(t, d, samples);
  t += '\n';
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
      slot(w.adat, in) = w.new_adat();
      break;
    case 1:
      slot(w.mdat, in) = w.new_mdat();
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
        put(w.trace, p->Dist(mdat_arg(w, in)));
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
      put_integer(w.trace, slot(w.adatarr, in)->FindIndexFromS(in.value()));
      break;
    case 14:
      put_integer(w.trace, slot(w.mdatarr, in)->FindIndexFromMp(in.value()));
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
      put(w.trace, slot(w.adef, in)->MaxTheta());
      break;
    case 31:
      describe(w.trace, slot(w.adef, in)->InterpS(in.value()));
      break;
    case 32:
      describe(w.trace, slot(w.mdef, in)->InterpS(in.value()));
      break;
    case 33:
      put(w.trace, slot(w.mdef, in)->FindSFromMp(in.value()));
      break;
    case 34:
      describe(w.trace, slot(w.mdef, in)->InterpMp(in.value()));
      break;
    case 35:
      put(w.trace, slot(w.mdef, in)->MaxMp());
      break;
    case 36:
      slot(w.mdef, in)->Dirty(in.byte() & 1);
      break;
    case 37:
      describe(w.trace, slot(w.adef, in)->IntItemAt(in.integer()));
      break;
    case 38: {  // a meanline or angle definition of a few sensible points
      auto& d = slot(w.mdef, in);
      d = create<MDef>();
      const int n = 1 + static_cast<int>(in.pick(6));
      for (int i = 0; i < n; ++i) {
        auto p = w.new_mdat();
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
        auto p = w.new_adat();
        p->S(static_cast<Single>(i) / static_cast<Single>(n));
        p->Beta(in.value() / 4);
        d->Add(p);
      }
      d->MaxMp(1.5f);
      break;
    }
  }
}

/// Runs the program on a new world and gives its trace.
std::string run(const std::uint8_t* data, std::size_t size, bool mirrored) {
  check(live_objects() == 0, "objects alive before the program");
  std::string trace;
  {
    World w;
    w.mirrored = mirrored;
    Input in(data, size);
    for (int calls = 0; in.more() && calls < 200; ++calls) {
      bool failed = true;
      try {
        step(w, in);
        w.trace += "ok";
        failed = false;
      } catch (const Error& e) {
        const int n = e.number();
        check(n == 6 || n == 9 || n == 11 || n == 28 || n == 91,
              "an error number outside the five");
        w.trace += "error " + std::to_string(n);
      } catch (const HostFailure&) {
        // the host's own exception passes through unchanged
        w.trace += "host failure";
      }
      w.trace += " | ";
      for (const auto& l : w.adatarr) check_list(l);
      for (const auto& l : w.mdatarr) check_list(l);
      // The resampled points after a failure (the partial state) and at the end.
      describe_world(w, failed || !in.more() || calls == 199);
    }
    trace.swap(w.trace);
  }
  check(live_objects() == 0, "objects left alive after the program");
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string own = run(data, size, false);
  const std::string mirrored = run(data, size, true);
  // Compared by digest first: the traces run to megabytes, and a comparison the fuzzer
  // watches (as it watches memcmp) would cost more than the program.
  if (own.size() != mirrored.size() || digest(own) != digest(mirrored)) {
    std::size_t at = 0;
    while (own[at] == mirrored[at]) ++at;
    const std::size_t line = own.rfind('\n', at);
    const std::size_t from = line == std::string::npos ? 0 : line + 1;
    std::fprintf(stderr, "own points:    %.400s\nmirror points: %.400s\n", own.c_str() + from,
                 mirrored.c_str() + from);
    fail("the component's own points and host points that mirror them give different results");
  }
  return 0;
}
