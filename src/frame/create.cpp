#include "corvane/create.hpp"

#include "corvane/class_table.hpp"
#include "frame/component.hpp"

namespace corvane {

namespace detail {
std::atomic<long>& live_count() noexcept {
  static std::atomic<long> count{0};
  return count;
}
}  // namespace detail

long live_objects() noexcept { return detail::live_count().load(std::memory_order_relaxed); }

Ref<Object> create(std::string_view name) {
  const ClassInfo* c = find_class(name);
  if (c == nullptr) return nullptr;
  if (c->name == "ADat") return create<ADat>();
  if (c->name == "ADatArr") return create<ADatArr>();
  if (c->name == "ADef") return create<ADef>();
  if (c->name == "MDat") return create<MDat>();
  if (c->name == "MDatArr") return create<MDatArr>();
  return create<MDef>();
}

}  // namespace corvane
