#include "corvane/mdatarr.hpp"

#include <typeinfo>

#include "corvane/create.hpp"
#include "lists/point_list.hpp"
#include "points/mdat_object.hpp"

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
    if (all_own()) {
      measure([&](Integer i) { return &own_at<detail::MDatObject>(i); });
    } else {
      measure([&](Integer i) { return Ref<MDat>(items().at(i)); });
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

  static Single distance(const Ref<MDat>& p, const Ref<MDat>& previous) {
    return p->Dist(previous);
  }
  static Single distance(detail::MDatObject* p, detail::MDatObject* previous) {
    const Single r1 = previous->R();
    const Single z1 = previous->Z();
    return p->distance(r1, z1);
  }

  /// The two passes, on points reached by at(i): counted references to any MDat, or the
  /// component's own points reached directly. The statements and calls are the same.
  template <class At>
  void measure(At at) {
    double total = 0.0;
    double mp_sum = 0.0;
    decltype(at(0)) previous{};

    const Integer last = detail::sub(Count(), Integer{1});
    for (Integer i = 1; i <= last; ++i) {
      previous = at(i - 1);
      const Single d = distance(at(i), previous);
      store(total, Dbl(total) + d);
      at(i)->M(rounded(total));
      const Single r0 = previous->R();
      const Single r1 = at(i)->R();
      store(mp_sum, Dbl(mp_sum) + Dbl(2.0) * d / (Dbl(r1) + r0));
      at(i)->Mp(rounded(mp_sum));
      at(i)->S(rounded(total));
    }

    const Integer last_again = detail::sub(Count(), Integer{1});
    for (Integer i = 1; i <= last_again; ++i) {
      const Single s = at(i)->S();
      at(i)->S(rounded(Dbl(s) / total));
    }
  }
};

}  // namespace

template <>
Ref<MDatArr> create<MDatArr>() {
  return Ref<MDatArr>::adopt(new MDatArrObject);
}

}  // namespace corvane
