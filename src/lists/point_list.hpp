#pragma once

#include <typeinfo>

#include "corvane/ref.hpp"
#include "frame/component.hpp"
#include "frame/numeric.hpp"
#include "frame/ref_array.hpp"

namespace corvane::detail {

/// The bisection of the lists: the left end of the pair of neighbours among `count` keys
/// (read by key(i)) that bracket `value`. lo moves unless the probed key is greater than the
/// value (so also on equality and on NaN); the first and last keys are never read. The probe
/// is (lo + hi) / 2 rounded half to even, as a conversion to Integer rounds; the sum is
/// formed in 32 bits, so that searches in the upper half of long lists do not overflow.
template <class Key>
CORVANE_INLINE Integer bisect(Integer count, Single value, Key key) {
  int lo = 0;
  int hi = sub(count, Integer{1});
  while (hi - lo > 1) {
    const int sum = lo + hi;
    const int mid = (sum >> 1) + (sum & (sum >> 1) & 1);  // x.5 goes to the even neighbour
    if (key(static_cast<Integer>(mid)) > value) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return static_cast<Integer>(lo);
}

/// True when each of the `count` points that point(i) gives is an object of the component's
/// own class PointObject (none is Nothing). Then no host code runs while the points are read
/// and written, so the points' values may be worked on directly; the callers decide this
/// once per rebuild.
template <class PointObject, class PointAt>
bool all_own(Integer count, PointAt point) {
  for (Integer i = 0; i < count; ++i) {
    const auto* p = point(i);
    if (p == nullptr || typeid(*p) != typeid(PointObject)) return false;
  }
  return true;
}

/// The list members that ADatArr and MDatArr share: a zero-based array of shared point
/// references that grows by 16 slots at a time, up to 32752 points, and the bisection.
/// The slot at index Capacity is never filled: the array grows as soon as Count reaches it.
template <class Interface, class Point>
class PointList : public Component<Interface> {
 public:
  PointList() { items_.redim(capacity_); }

  bool Dirty() override { return dirty_; }
  void Dirty(bool blnVal) override { dirty_ = blnVal; }
  Integer Count() override { return count_; }

  Ref<Point> ItemAt(Integer i) override {
    if (i < 0 || i >= count_) return nullptr;
    return items_.at(i);
  }

  void Add(const Ref<Point>& p) override {
    if (count_ == capacity_) {
      capacity_ = add(capacity_, Integer{16});  // fails at the 32753rd point, changing nothing
      items_.redim_preserve(add(items_.ubound(), Long{16}));
    }
    items_.at(count_) = p;
    dirty_ = true;
    count_ = add(count_, Integer{1});
  }

  Integer FindIndexFromS(Single S) override {
    Hold hold(this);
    return bisect(S, [](Point& p) { return p.S(); });
  }

  void Clear() override {
    Hold hold(this);
    const Integer n = count_;
    for (Integer i = 0; i < n; ++i) items_.at(i) = nullptr;  // released in increasing order
    count_ = 0;
    capacity_ = 16;
    items_.redim(16);
  }

  /// The point at `i` as the component's own class P, for callers that know every point of
  /// the list is one (the definitions' resampled points): what ItemAt gives, and a call
  /// through Nothing fails as it would.
  template <class P>
  P& own_at(Integer i) {
    if (i < 0 || i >= count_) throw Error(ObjectNotSetError);
    return static_cast<P&>(*items_.at(i));
  }

 protected:
  /// Destruction empties the list through its own interface.
  void Terminate() noexcept override {
    try {
      static_cast<Interface*>(this)->Clear();
    } catch (...) {
      // A host's point may fail while it is released; the list goes regardless.
    }
  }

  /// The bisection on the key that `key(point)` reads.
  template <class Key>
  Integer bisect(Single value, Key key) {
    return detail::bisect(count_, value, [&](Integer i) { return key(*items_.at(i)); });
  }

  RefArray<Point>& items() noexcept { return items_; }

 private:
  Integer capacity_ = 16;
  RefArray<Point> items_;
  Integer count_ = 0;
  bool dirty_ = false;
};

}  // namespace corvane::detail
