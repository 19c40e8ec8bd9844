#pragma once

#include <atomic>

#include "corvane/object.hpp"

namespace corvane::detail {

/// Number of the component's live objects: what DllCanUnloadNow and the leak checks read.
std::atomic<long>& live_count() noexcept;

/// Base of the component's own classes: counts the instance among the live objects.
template <class Interface>
class Component : public Interface {
 protected:
  Component() noexcept { live_count().fetch_add(1, std::memory_order_relaxed); }
  ~Component() override { live_count().fetch_sub(1, std::memory_order_relaxed); }
};

/// The reference a public call holds on its own object for the whole call, so that the
/// object outlives the call even when its last outside reference is dropped meanwhile.
class Hold {
 public:
  explicit Hold(Object* self) noexcept : self_(self) { self_->AddRef(); }
  ~Hold() { self_->Release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Object* self_;
};

}  // namespace corvane::detail
