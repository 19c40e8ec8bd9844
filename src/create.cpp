// The class factory: a new object of any of the component's classes by name or ProgID. It
// knows every class, so it sits above their folders rather than in frame/.

#include "corvane/create.hpp"

#include <cctype>

namespace corvane {

namespace {
bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
}  // namespace

std::string_view class_named(std::string_view name) noexcept {
  const bool prog_id = name.size() > kProgIdPrefix.size() &&
                       equal_ignoring_case(name.substr(0, kProgIdPrefix.size()), kProgIdPrefix);
  const std::string_view wanted = prog_id ? name.substr(kProgIdPrefix.size()) : name;
  std::string_view found;
  for_each_class([&]<class T>() {
    if (!equal_ignoring_case(wanted, class_name<T>)) return false;
    found = class_name<T>;
    return true;
  });
  return found;
}

Ref<Object> create(std::string_view name) {
  const std::string_view wanted = class_named(name);
  Ref<Object> made;
  for_each_class([&]<class T>() {
    if (wanted != class_name<T>) return false;
    made = create<T>();
    return true;
  });
  return made;
}

}  // namespace corvane
