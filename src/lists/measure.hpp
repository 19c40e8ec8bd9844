#pragma once

#include <cmath>

#include "corvane/mdat.hpp"
#include "corvane/ref.hpp"
#include "frame/numeric.hpp"
#include "points/mdat_object.hpp"
#include "points/point.hpp"

namespace corvane::detail {

/// The statements of the length parameterisation, each from values read beforehand.
namespace length {
/// total = total + d.
template <class Put = Tested>
CORVANE_INLINE void add_length(double& total, Single d) {
  Put::put(total, CORVANE_STATEMENT(N, N(total) + d));
}
/// mp_sum = mp_sum + 2 d / (r1 + r0); the divisor, a sum of two Singles, cannot overflow.
template <class Put = Tested>
CORVANE_INLINE void add_mprime(double& mp_sum, Single d, Single r1, Single r0) {
  Put::put(mp_sum, CORVANE_STATEMENT(N, N(mp_sum) + N(2.0) * d / (N(r1) + r0)));
}
/// S over the total length.
template <class Put = Tested>
CORVANE_INLINE void normalise(Single& normalised, Single s, double total) {
  Put::put(normalised, CORVANE_STATEMENT(N, N(s) / total));
}
}  // namespace length

/// The distance from p to the point before it: through Dist for any meanline point, on the
/// values directly for the component's own.
inline Single distance(const Ref<MDat>& p, const Ref<MDat>& previous) { return p->Dist(previous); }
CORVANE_INLINE Single distance(MDatValues* p, MDatValues* previous) {
  const Single r1 = previous->R();
  const Single z1 = previous->Z();
  return p->distance(r1, z1);
}

/// Point i's step of the first pass: its M, Mp and S from the running sums. `previous` holds
/// the point before it until the next step replaces it.
template <class At, class P>
CORVANE_INLINE void measure_step(At at, Integer i, P& previous, double& total, double& mp_sum) {
  previous = at(i - 1);
  const Single d = distance(at(i), previous);
  length::add_length(total, d);
  at(i)->M(rounded(total));
  const Single r0 = previous->R();
  const Single r1 = at(i)->R();
  length::add_mprime(mp_sum, d, r1, r0);
  at(i)->Mp(rounded(mp_sum));
  at(i)->S(rounded(total));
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
  for (Integer i = 1; i <= last; ++i) measure_step(at, i, previous, total, mp_sum);

  const Integer last_again = sub(count(), Integer{1});
  for (Integer i = 1; i <= last_again; ++i) {
    const Single s = at(i)->S();
    Single normalised;
    length::normalise(normalised, s, total);
    at(i)->S(normalised);
  }
}

/// measure() on `count` values of the component's own points in an array, which no host code
/// can reach meanwhile. Each point's step runs first without the tests (see untested_first):
/// every statement feeds M or Mp, so they are what it checks; otherwise the point's step
/// runs again tested, from the sums as they were, and finds the failing statement with what
/// was written before it.
inline void measure(MDatValues* v, Integer count) {
  double total = 0.0;
  double mp_sum = 0.0;
  const auto at = [v](Integer i) CORVANE_INLINE_LAMBDA { return v + i; };
  for (Integer i = 1; i < count; ++i) {
    untested_first(
        [&] {
          MDatValues& p = v[i];
          const MDatValues& previous = v[i - 1];
          const Single d = p.distance<Untested>(previous.R(), previous.Z());
          double t = total;
          double m = mp_sum;
          length::add_length<Untested>(t, d);
          length::add_mprime<Untested>(m, d, p.R(), previous.R());
          const auto length = static_cast<Single>(t);
          const auto mprime = static_cast<Single>(m);
          if (!std::isfinite(static_cast<double>(length) + mprime)) return false;
          p.M(length);
          p.Mp(mprime);
          p.S(length);
          total = t;
          mp_sum = m;
          return true;
        },
        [&] {
          MDatValues* before = nullptr;
          measure_step(at, i, before, total, mp_sum);
        });
  }

  for (Integer i = 1; i < count; ++i) {
    Single normalised;
    length::normalise(normalised, v[i].S(), total);
    v[i].S(normalised);
  }
}

}  // namespace corvane::detail
