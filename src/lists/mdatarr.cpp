#include "corvane/mdatarr.hpp"

#include <typeinfo>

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
    if (all_own()) {
      detail::measure(count, [&](Integer i) { return &own_at<detail::MDatObject>(i).values(); });
    } else {
      detail::measure(count, [&](Integer i) { return Ref<MDat>(items().at(i)); });
    }
    Dirty(false);
  }

 private:
  /// True when every point is the component's own, so no host code can run during Setup.
  bool all_own() {
    for (Integer i = 0; i < Count(); ++i) {
      const MDat* p = items().at(i).get();
      if (p == nullptr || typeid(*p) != typeid(detail::MDatObject)) return false;
    }
    return true;
  }
};

}  // namespace

template <>
Ref<MDatArr> create<MDatArr>() {
  return Ref<MDatArr>::adopt(new MDatArrObject);
}

}  // namespace corvane
