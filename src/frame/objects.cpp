// The count of the component's live objects, which every object keeps.

#include "corvane/object.hpp"
#include "frame/component.hpp"

namespace corvane {

namespace detail {
std::atomic<long>& live_count() noexcept {
  static std::atomic<long> count{0};
  return count;
}
}  // namespace detail

long live_objects() noexcept { return detail::live_count().load(std::memory_order_relaxed); }

}  // namespace corvane
