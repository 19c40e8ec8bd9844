#pragma once

#include <cmath>
#include <type_traits>

#include "corvane/mdat.hpp"
#include "corvane/ref.hpp"
#include "frame/component.hpp"
#include "frame/numeric.hpp"
#include "lists/point_list.hpp"
#include "points/mdat_object.hpp"
#include "points/point.hpp"

namespace corvane::detail {

/// The statements of the length parameterisation, each from values read beforehand.
namespace length {
/// total = total + d.
template <class Put = Tested>
CORVANE_INLINE void add_length(double& total, Single d) {
  put<Put>(total, CORVANE_STATEMENT(N, N(total) + d));
}
/// mp_sum = mp_sum + 2 d / (r1 + r0).
template <class Put = Tested>
CORVANE_INLINE void add_mprime(double& mp_sum, Single d, Single r1, Single r0) {
  put<Put>(mp_sum, CORVANE_STATEMENT(N, N(mp_sum) + N(2.0) * d / (N(r1) + r0)));
}
/// S over the total length.
template <class Put = Tested>
CORVANE_INLINE void normalise(Single& normalised, Single s, double total) {
  put<Put>(normalised, CORVANE_STATEMENT(N, N(s) / total));
}
}  // namespace length

/// The distance from p to the point before it: through Dist for any meanline point (its own
/// statements are tested), on the values directly for the component's own.
template <class Put>
Single distance(const Ref<MDat>& p, const Ref<MDat>& previous) {
  static_assert(std::is_same_v<Put, Tested>, "a host's point is only reached tested");
  return p->Dist(previous);
}
template <class Put>
CORVANE_INLINE Single distance(const MDatValues* p, const MDatValues* previous) {
  const Single r1 = previous->R();
  const Single z1 = previous->Z();
  return p->template distance<Put>(r1, z1);
}

/// Point i's step of the first pass: its M, Mp and S from the running sums, the point reached
/// by at(i) each time anew. `previous` holds the point before it until the next step
/// replaces it.
template <class Put, class At, class P>
CORVANE_INLINE void measure_step(At at, Integer i, P& previous, double& total, double& mp_sum) {
  previous = at(i - 1);
  const Single d = distance<Put>(at(i), previous);
  length::add_length<Put>(total, d);
  at(i)->M(rounded<Put>(total));
  const Single r0 = previous->R();
  const Single r1 = at(i)->R();
  length::add_mprime<Put>(mp_sum, d, r1, r0);
  at(i)->Mp(rounded<Put>(mp_sum));
  at(i)->S(rounded<Put>(total));
}

/// The meanline's length parameterisation along the points reached by at(i): counted
/// references to any MDat, or the values of the component's own points. Writes M (length
/// from the first point), Mp (running sum of segment length over mean radius) and S (M over
/// the total length) into points 1 to count - 1, from their Z and R. The sums run in
/// binary64; each value handed to a point is rounded and tested first. The first point is
/// never written. Each pass takes its bound from count() once, before it starts.
///
/// On the component's own values, which no host code can reach meanwhile, each point's step
/// runs first without the tests on a copy of the point (see untested_first): every statement
/// feeds M or Mp, so they are what it checks. Otherwise the step runs again tested, from the
/// sums as they were, and finds the failing statement with what was written before it.
template <class Count, class At>
void measure(Count count, At at) {
  double total = 0.0;
  double mp_sum = 0.0;
  decltype(at(0)) previous{};
  const Integer last = sub(count(), Integer{1});
  for (Integer i = 1; i <= last; ++i) {
    if constexpr (std::is_same_v<decltype(at(i)), MDatValues*>) {
      untested_first(
          [&] {
            MDatValues point = *at(i);
            double t = total;
            double m = mp_sum;
            const auto on_copy = [&](Integer k)
                                     CORVANE_INLINE_LAMBDA { return k == i ? &point : at(k); };
            MDatValues* before = nullptr;
            measure_step<Untested>(on_copy, i, before, t, m);
            if (!std::isfinite(static_cast<double>(point.M()) + point.Mp())) return false;
            *at(i) = point;
            total = t;
            mp_sum = m;
            return true;
          },
          [&] { measure_step<Tested>(at, i, previous, total, mp_sum); });
    } else {
      measure_step<Tested>(at, i, previous, total, mp_sum);
    }
  }

  const Integer last_again = sub(count(), Integer{1});
  for (Integer i = 1; i <= last_again; ++i) {
    const Single s = at(i)->S();
    Single normalised;
    length::normalise(normalised, s, total);
    at(i)->S(normalised);
  }
}

/// MDatArr.Setup: the length parameterisation along the list's points, on their values when
/// every point is the component's own (`own`, which the caller has decided), through their
/// members otherwise. Dirty is cleared only when the whole pass succeeds.
inline void measure_list(PointList<MDatArr, MDat>& list, bool own) {
  Hold hold(&list);
  if (list.Count() <= 0) return;
  const auto count = [&] { return list.Count(); };
  if (own) {
    measure(count, [&](Integer i) { return &list.own_at<MDatObject>(i).values(); });
  } else {
    measure(count, [&](Integer i) { return Ref<MDat>(list.slot(i)); });
  }
  list.Dirty(false);
}

}  // namespace corvane::detail
