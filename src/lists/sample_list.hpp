#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/ref.hpp"
#include "frame/numeric.hpp"

namespace corvane::detail {

/// A definition's resampled points. The list is never handed out and holds only points of
/// the component's own class, so it keeps their values in one contiguous array and makes a
/// point object for an index only when a host asks for it; from then on that object is the
/// point, and every read and write of the index goes to it. The object is new to each
/// rebuild, as a resampled point is, and stays the same object for the host until the next
/// rebuild drops it.
///
/// No reference into the array may be held across a call into host code: a host may rebuild
/// the definition meanwhile.
template <class PointObject>
class SampleList {
 public:
  using Interface = typename PointObject::Interface;
  using Values = typename PointObject::Values;

  /// The most points a list of the component holds; adding one more fails with
  /// OverflowError (its room doubles as it fills, up to this count).
  static constexpr Integer kMaxCount = kMaxPoints;

  Integer count() const noexcept { return count_; }

  /// Empties the list; the point objects it made go in increasing order. The room stays.
  void clear() noexcept {
    std::vector<Ref<PointObject>> objects;
    objects.swap(objects_);
    for (Ref<PointObject>& p : objects) p = nullptr;
    count_ = 0;
  }

  /// Appends a point; at kMaxCount points fails with OverflowError, changing nothing.
  CORVANE_INLINE void add(const Values& v) {
    if (static_cast<std::size_t>(count_) == values_.size()) [[unlikely]]
      grow();
    values_[static_cast<std::size_t>(count_)] = v;
    ++count_;
  }

  /// Makes room for `n` points (at most kMaxCount), so that adding them moves nothing.
  void reserve(long long n) {
    const auto room = static_cast<std::size_t>(std::clamp<long long>(n, 0, kMaxCount));
    if (room > values_.size()) values_.resize(room);
  }

  /// True while no point has been made as an object: values() is then the whole list.
  bool plain() const noexcept { return objects_.empty(); }
  /// The values of the points, count() of them, for plain lists.
  Values* values() noexcept { return values_.data(); }

  /// The point at `i`; outside the list, a call through Nothing fails as it would.
  Values& at(Integer i) {
    if (i < 0 || i >= count_) throw Error(ObjectNotSetError);
    const auto k = static_cast<std::size_t>(i);
    if (k < objects_.size() && objects_[k]) return objects_[k]->values();
    return values_[k];
  }

  /// The point at `i` as an object, made on the first request; Nothing outside the list.
  Ref<Interface> item(Integer i) {
    if (i < 0 || i >= count_) return nullptr;
    const auto k = static_cast<std::size_t>(i);
    if (k >= objects_.size()) objects_.resize(static_cast<std::size_t>(count_));
    if (!objects_[k]) {
      objects_[k] = Ref<PointObject>::adopt(new PointObject);
      objects_[k]->values() = values_[k];
    }
    return objects_[k];
  }

 private:
  /// Room for more points: twice as much, up to kMaxCount; fails with OverflowError there.
  void grow() {
    if (count_ == kMaxCount) throw Error(OverflowError);
    const std::size_t more = values_.empty() ? 16 : values_.size() * 2;
    values_.resize(std::min(more, static_cast<std::size_t>(kMaxCount)));
  }

  std::vector<Values> values_;  // the first count_ are the list's; the rest is room
  Integer count_ = 0;
  std::vector<Ref<PointObject>> objects_;  // by index; shorter than the list or Nothing: none made
};

}  // namespace corvane::detail
