#pragma once

#include <array>
#include <memory>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/ref.hpp"
#include "corvane/types.hpp"

namespace corvane::detail {

/// A one-dimensional dynamic array of counted references with indexes 0 to an upper bound.
/// Every access is checked: outside the bounds, or before allocation, fails with
/// SubscriptError.
///
/// The slots live in blocks of 16 that never move: growing adds blocks and copies no
/// reference, so a list that grows 16 slots at a time costs linear time and holds at most 15
/// unused slots beyond its bound.
template <class T>
class RefArray {
 public:
  static constexpr Long kBlock = 16;

  /// Allocates indexes 0 to `upper`, all Nothing, dropping what was held.
  void redim(Long upper) {
    std::vector<std::unique_ptr<Block>> fresh;
    blocks_.swap(fresh);
    size_ = 0;
    allocated_ = true;
    grow_to(upper);
  }
  /// Grows to indexes 0 to `upper`, keeping the contents where they are; new slots hold
  /// Nothing.
  void redim_preserve(Long upper) {
    if (!allocated_) return redim(upper);
    grow_to(upper);
  }
  /// The upper bound.
  Long ubound() const {
    if (!allocated_) throw Error(SubscriptError);
    return size_ - 1;
  }
  /// The element at `i`.
  Ref<T>& at(Long i) {
    if (!allocated_ || i < 0 || i >= size_) throw Error(SubscriptError);
    return (*blocks_[static_cast<std::size_t>(i / kBlock)])[static_cast<std::size_t>(i % kBlock)];
  }

 private:
  using Block = std::array<Ref<T>, kBlock>;

  void grow_to(Long upper) {
    const Long size = upper + 1;
    while (static_cast<Long>(blocks_.size()) * kBlock < size)
      blocks_.push_back(std::make_unique<Block>());
    size_ = size;
  }

  std::vector<std::unique_ptr<Block>> blocks_;
  Long size_ = 0;
  bool allocated_ = false;
};

}  // namespace corvane::detail
