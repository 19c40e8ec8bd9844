#include "corvane/mdatarr.hpp"

#include "corvane/create.hpp"
#include "lists/measure.hpp"
#include "lists/point_list.hpp"
#include "points/mdat_object.hpp"

namespace corvane {
namespace {

/// The meanline-point list: the shared list plus the bisection on Mp and the meanline's
/// length parameterisation.
class MDatArrObject final : public detail::PointList<MDatArr, MDat> {
 public:
  Integer FindIndexFromMp(Single Mp) override {
    detail::Hold hold(this);
    return bisect(Mp, [](MDat& p) { return p.Mp(); });
  }

  /// The meanline's length parameterisation along the list's points; Dirty is cleared only
  /// when the whole pass succeeds.
  void Setup() override {
    detail::Hold hold(this);
    if (Count() <= 0) return;
    const auto count = [&] { return Count(); };
    if (detail::all_own<detail::MDatObject>(Count(),
                                            [&](Integer i) { return items().at(i).get(); })) {
      detail::measure(count, [&](Integer i) { return &own_at<detail::MDatObject>(i).values(); });
    } else {
      detail::measure(count, [&](Integer i) { return Ref<MDat>(items().at(i)); });
    }
    Dirty(false);
  }
};

}  // namespace

template <>
Ref<MDatArr> create<MDatArr>() {
  return Ref<MDatArr>::adopt(new MDatArrObject);
}

}  // namespace corvane
