#pragma once

#include <vector>

#include "corvane/error.hpp"
#include "corvane/ref.hpp"
#include "corvane/types.hpp"

namespace corvane::detail {

/// A one-dimensional dynamic array of counted references with indexes 0 to an upper bound.
/// Every access is checked: outside the bounds, or before allocation, fails with
/// SubscriptError.
template <class T>
class RefArray {
 public:
  /// Allocates indexes 0 to `upper`, all Nothing, dropping what was held.
  void redim(Long upper) {
    std::vector<Ref<T>> fresh;
    fresh.reserve(static_cast<std::size_t>(upper) + 1);
    fresh.resize(static_cast<std::size_t>(upper) + 1);
    items_.swap(fresh);
    allocated_ = true;
  }
  /// Grows to indexes 0 to `upper`, keeping the contents; the new slots hold Nothing.
  /// The storage grows by exactly what is asked, never by a factor.
  void redim_preserve(Long upper) {
    if (!allocated_) return redim(upper);
    items_.reserve(static_cast<std::size_t>(upper) + 1);
    items_.resize(static_cast<std::size_t>(upper) + 1);
  }
  /// The upper bound.
  Long ubound() const {
    if (!allocated_) throw Error(SubscriptError);
    return static_cast<Long>(items_.size()) - 1;
  }
  /// The element at `i`.
  Ref<T>& at(Long i) {
    if (!allocated_ || i < 0 || static_cast<std::size_t>(i) >= items_.size())
      throw Error(SubscriptError);
    return items_[static_cast<std::size_t>(i)];
  }

 private:
  std::vector<Ref<T>> items_;
  bool allocated_ = false;
};

}  // namespace corvane::detail
