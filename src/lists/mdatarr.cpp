#include "corvane/mdatarr.hpp"

#include "corvane/create.hpp"
#include "lists/measure.hpp"
#include "lists/point_list.hpp"
#include "points/mdat_object.hpp"

namespace corvane {
namespace {

/// The meanline-point list: the shared list plus the bisection on Mp and the meanline's
/// length parameterisation (measure_list).
class MDatArrObject final : public detail::PointList<MDatArr, MDat> {
 public:
  Integer FindIndexFromMp(Single Mp) override {
    detail::Hold hold(this);
    return bisect(Mp, [](MDat& p) { return p.Mp(); });
  }

  void Setup() override { detail::measure_list(*this, all_own<detail::MDatObject>()); }
};

}  // namespace

template <>
Ref<MDatArr> create<MDatArr>() {
  return Ref<MDatArr>::adopt(new MDatArrObject);
}

}  // namespace corvane
