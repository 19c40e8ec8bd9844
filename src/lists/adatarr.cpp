#include "corvane/adatarr.hpp"

#include "corvane/create.hpp"
#include "lists/point_list.hpp"

namespace corvane {
namespace {

/// The angle-point list: the shared list with nothing to set up.
class ADatArrObject final : public detail::PointList<ADatArr, ADat> {
 public:
  void Setup() override {}
};

}  // namespace

template <>
Ref<ADatArr> create<ADatArr>() {
  return Ref<ADatArr>::adopt(new ADatArrObject);
}

}  // namespace corvane
