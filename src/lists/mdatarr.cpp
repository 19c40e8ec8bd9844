#include "corvane/mdatarr.hpp"

#include "corvane/create.hpp"
#include "lists/point_list.hpp"

namespace corvane {
namespace {

using detail::Dbl;
using detail::rounded;
using detail::store;

/// The meanline-point list: the shared list plus the bisection on Mp and the meanline's
/// length parameterisation.
class MDatArrObject final : public detail::PointList<MDatArr, MDat> {
 public:
  Integer FindIndexFromMp(Single Mp) override {
    detail::Hold hold(this);
    return bisect(Mp, [](MDat& p) { return p.Mp(); });
  }

  /// Writes M (length from the first point), Mp (running sum of segment length over mean
  /// radius) and S (M over the total length) into points 1 to Count - 1, from their Z and R.
  /// The sums run in binary64; each value handed to a point is rounded and tested first.
  /// The first point is never written. Dirty is cleared only when the whole pass succeeds.
  void Setup() override {
    detail::Hold hold(this);
    if (Count() <= 0) return;
    auto& items = this->items();
    double total = 0.0;
    double mp_sum = 0.0;
    Ref<MDat> previous;

    const Integer last = detail::sub(Count(), Integer{1});
    for (Integer i = 1; i <= last; ++i) {
      previous = items.at(i - 1);
      const Single d = items.at(i)->Dist(previous);
      store(total, Dbl(total) + d);
      items.at(i)->M(rounded(total));
      const Single r0 = previous->R();
      const Single r1 = items.at(i)->R();
      store(mp_sum, Dbl(mp_sum) + Dbl(2.0) * d / (Dbl(r1) + r0));
      items.at(i)->Mp(rounded(mp_sum));
      items.at(i)->S(rounded(total));
    }

    const Integer last_again = detail::sub(Count(), Integer{1});
    for (Integer i = 1; i <= last_again; ++i) {
      const Single s = items.at(i)->S();
      items.at(i)->S(rounded(Dbl(s) / total));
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
