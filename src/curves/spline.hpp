#pragma once

#include "corvane/create.hpp"
#include "frame/numeric.hpp"

namespace corvane::detail {

/// The vector natural cubic spline over S, written with the point classes' component-wise
/// members so that one sweep fits every component at once. The same steps serve ADef
/// (ADat / ADatArr) and MDef (MDat / MDatArr). The order of the member calls fixes where
/// each value is rounded, so the results are those of this sequence to the bit.
template <class Point, class List>
struct Spline {
  using PointRef = Ref<Point>;
  using ListRef = Ref<List>;

  /// S of the control point at `i` (Nothing there fails with ObjectNotSetError).
  static Single S(const ListRef& list, Integer i) { return list->ItemAt(i)->S(); }

  /// Refills `d2` with the second-derivative vector at every control point of `ctrl`.
  static void fit(const ListRef& ctrl, const ListRef& d2) {
    d2->Clear();
    const ListRef u = create<List>();  // the sweep's right-hand sides; released on the way out
    u->Add(create<Point>());
    d2->Add(create<Point>());

    const Integer last = sub(ctrl->Count(), Integer{2});
    for (Integer i = 1; i <= last; ++i) {
      const Integer prev = sub(i, Integer{1});
      const Integer next = add(i, Integer{1});
      Single sigma;
      {
        const Single si = S(ctrl, i), sp = S(ctrl, prev), sn = S(ctrl, next), sp2 = S(ctrl, prev);
        store(sigma, (Dbl(si) - sp) / (Dbl(sn) - sp2));
      }
      // P = sigma * D2(i-1) + 2.
      const PointRef p = create<Point>();
      p->Copy(d2->ItemAt(prev));
      p->Multf(sigma);
      p->Plusf(2.0f);
      // Provisional D2(i) = (sigma - 1) / P.
      const PointRef y = create<Point>();
      y->Copy(p);
      y->Divf(rounded(Dbl(sigma) - 1.0));
      d2->Add(y);
      // Slopes on the right and on the left: a difference times a reciprocal.
      Single r = reciprocal(1.0, ctrl, next, i);
      const PointRef q = create<Point>();
      q->Copy(ctrl->ItemAt(next));
      q->Minus(ctrl->ItemAt(i));
      q->Multf(r);
      r = reciprocal(1.0, ctrl, i, prev);
      const PointRef t = create<Point>();
      t->Copy(ctrl->ItemAt(i));
      t->Minus(ctrl->ItemAt(prev));
      t->Multf(r);
      q->Minus(t);
      r = reciprocal(6.0, ctrl, next, prev);  // 6 over the span first, then the product
      q->Multf(r);
      t->Copy(u->ItemAt(prev));
      t->Multf(sigma);
      q->Minus(t);
      q->Div(p);
      u->Add(q);
    }
    d2->Add(create<Point>());  // the natural end

    // Back substitution, in place.
    for (Integer k = sub(ctrl->Count(), Integer{2}); k >= 0; --k) {
      d2->ItemAt(k)->Mult(d2->ItemAt(add(k, Integer{1})));
      d2->ItemAt(k)->Plus(u->ItemAt(k));
    }
  }

  /// A new point with the spline's value at `s`; its S is that of the bracket's lower
  /// control point. Outside the control points the end interval's cubic is extended.
  static PointRef interpolate(const ListRef& ctrl, const ListRef& d2, Single s) {
    const Integer klo = ctrl->FindIndexFromS(s);
    const Integer khi = add(klo, Integer{1});
    Single h, a, b, big_a, big_b, big_h;
    {
      const Single shi = S(ctrl, khi), slo = S(ctrl, klo);
      store(h, Dbl(shi) - slo);
    }
    store(a, (Dbl(S(ctrl, khi)) - s) / h);
    store(b, (Dbl(s) - S(ctrl, klo)) / h);
    store(big_a, Dbl(a) * a * a - a);
    store(big_b, Dbl(b) * b * b - b);
    store(big_h, Dbl(h) * h / 6.0);

    PointRef r = create<Point>();
    r->Copy(ctrl->ItemAt(klo));
    r->Multf(a);
    const PointRef t = create<Point>();
    t->Copy(ctrl->ItemAt(khi));
    t->Multf(b);
    r->Plus(t);
    t->Copy(d2->ItemAt(klo));
    t->Multf(big_a);
    const PointRef w = create<Point>();
    w->Copy(d2->ItemAt(khi));
    w->Multf(big_b);
    t->Plus(w);
    t->Multf(big_h);
    r->Plus(t);
    return r;
  }

 private:
  /// numerator / (S_hi - S_lo), rounded to Single.
  static Single reciprocal(double numerator, const ListRef& ctrl, Integer hi, Integer lo) {
    const Single shi = S(ctrl, hi), slo = S(ctrl, lo);
    return rounded(Dbl(numerator) / (Dbl(shi) - slo));
  }
};

}  // namespace corvane::detail
