#pragma once

#include <cstddef>
#include <typeinfo>
#include <vector>

#include "corvane/ref.hpp"
#include "frame/component.hpp"
#include "frame/numeric.hpp"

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

/// The list members that ADatArr and MDatArr share: a zero-based array of shared point
/// references with slots 0 to Capacity, Capacity growing by 16 at a time up to 32752 points,
/// and the bisection. The slot at index Capacity is never filled: the array grows as soon as
/// Count reaches it. A slot beyond the array fails with SubscriptError, one within it but
/// past Count holds Nothing.
template <class Interface, class Point>
class PointList : public Component<Interface> {
 public:
  PointList() { items_.resize(slots(capacity_)); }

  bool Dirty() override { return dirty_; }
  void Dirty(bool blnVal) override { dirty_ = blnVal; }
  Integer Count() override { return count_; }

  Ref<Point> ItemAt(Integer i) override {
    if (i < 0 || i >= count_) return nullptr;
    return slot(i);
  }

  void Add(const Ref<Point>& p) override {
    if (count_ == capacity_) {
      const Integer grown = add(capacity_, Integer{16});  // fails at the 32753rd point
      items_.resize(slots(grown));                        // moves the references: no count changes
      capacity_ = grown;
    }
    slot(count_) = p;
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
    for (Integer i = 0; i < n; ++i) slot(i) = nullptr;  // released in increasing order
    count_ = 0;
    capacity_ = 16;
    std::vector<Ref<Point>> fresh(slots(capacity_));  // the room of a long list goes too
    items_.swap(fresh);
  }

  /// True when every point of the list is an object of the component's own class P (none
  /// is Nothing). Then no host code runs while the points are read and written, so their
  /// values may be worked on directly; the callers decide this once per rebuild.
  template <class P>
  bool all_own() {
    for (Integer i = 0; i < count_; ++i)
      if (own_or_null<P>(i) == nullptr) return false;
    return true;
  }

  /// The point in slot `i` as the component's own class P, or null when it is Nothing or a
  /// host's point.
  template <class P>
  const P* own_or_null(Integer i) {
    const Point* p = slot(i).get();
    return p != nullptr && typeid(*p) == typeid(P) ? static_cast<const P*>(p) : nullptr;
  }

  /// The point at `i` as the component's own class P, for callers that know every point of
  /// the list is one (see all_own): what ItemAt gives, and a call through Nothing fails as it
  /// would.
  template <class P>
  P& own_at(Integer i) {
    if (i < 0 || i >= count_) throw Error(ObjectNotSetError);
    return static_cast<P&>(*slot(i));
  }

  /// The slot at `i`, Nothing past Count; beyond the array fails with SubscriptError.
  Ref<Point>& slot(Integer i) {
    if (i < 0 || static_cast<std::size_t>(i) >= items_.size()) throw Error(SubscriptError);
    return items_[static_cast<std::size_t>(i)];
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
    return detail::bisect(count_, value, [&](Integer i) { return key(*slot(i)); });
  }

 private:
  static constexpr std::size_t slots(Integer capacity) noexcept {
    return static_cast<std::size_t>(capacity) + 1;
  }

  Integer capacity_ = 16;
  std::vector<Ref<Point>> items_;
  Integer count_ = 0;
  bool dirty_ = false;
};

}  // namespace corvane::detail
