#pragma once

#include "corvane/mdat.hpp"
#include "corvane/ref.hpp"
#include "frame/numeric.hpp"
#include "points/mdat_object.hpp"

namespace corvane::detail {

/// The distance from p to the point before it: through Dist for any meanline point, on the
/// values directly for the component's own.
inline Single distance(const Ref<MDat>& p, const Ref<MDat>& previous) { return p->Dist(previous); }
inline Single distance(MDatValues* p, MDatValues* previous) {
  const Single r1 = previous->R();
  const Single z1 = previous->Z();
  return p->distance(r1, z1);
}

/// The meanline's length parameterisation along the points reached by at(i): counted
/// references to any MDat, or the values of the component's own points. Writes M (length
/// from the first point), Mp (running sum of segment length over mean radius) and S (M over
/// the total length) into points 1 to count - 1, from their Z and R. The sums run in
/// binary64; each value handed to a point is rounded and tested first. The first point is
/// never written. Each pass takes its bound from count() once, before it starts.
template <class Count, class At>
void measure(Count count, At at) {
  double total = 0.0;
  double mp_sum = 0.0;
  decltype(at(0)) previous{};

  const Integer last = sub(count(), Integer{1});
  for (Integer i = 1; i <= last; ++i) {
    previous = at(i - 1);
    const Single d = distance(at(i), previous);
    store_fast(total, [&]() CORVANE_INLINE_LAMBDA { return Dbl(total) + d; });
    at(i)->M(rounded(total));
    const Single r0 = previous->R();
    const Single r1 = at(i)->R();
    // The divisor, a sum of two Singles, cannot overflow.
    store_fast(mp_sum,
               [&]() CORVANE_INLINE_LAMBDA { return Dbl(mp_sum) + Dbl(2.0) * d / (Dbl(r1) + r0); });
    at(i)->Mp(rounded(mp_sum));
    at(i)->S(rounded(total));
  }

  const Integer last_again = sub(count(), Integer{1});
  for (Integer i = 1; i <= last_again; ++i) {
    const Single s = at(i)->S();
    Single normalised;
    store_fast(normalised, [&]() CORVANE_INLINE_LAMBDA { return Dbl(s) / total; });
    at(i)->S(normalised);
  }
}

}  // namespace corvane::detail
