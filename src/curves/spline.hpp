#pragma once

#include <array>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "corvane/create.hpp"
#include "frame/numeric.hpp"
#include "lists/point_list.hpp"
#include "points/point.hpp"

namespace corvane::detail {

/// The statements of the spline evaluation's scalars, each from Singles read beforehand;
/// Spline and OwnSpline both use them. h is the bracket's span, a and b the weights of its
/// ends, A and B their cubic terms, H the factor of the curvature terms.
namespace eval {
template <class Put = Tested>
CORVANE_INLINE void span(Single& h, Single s_hi, Single s_lo) {
  Put::put(h, CORVANE_STATEMENT(N, N(s_hi) - s_lo));
}
/// a = (S_hi - s) / h and b = (s - S_lo) / h.
template <class Put = Tested>
CORVANE_INLINE void weight(Single& w, Single from, Single to, Single h) {
  Put::put(w, CORVANE_STATEMENT(N, (N(from) - to) / h));
}
template <class Put = Tested>
CORVANE_INLINE void cubic(Single& big, Single w) {
  Put::put(big, CORVANE_STATEMENT(N, N(w) * w * w - w));
}
template <class Put = Tested>
CORVANE_INLINE void curvature_factor(Single& big_h, Single h) {
  Put::put(big_h, CORVANE_STATEMENT(N, N(h) * h / 6.0));
}

// The fit's scalars.
/// sigma = (S_i - S_prev) / (S_next - S_prev); the divisor cannot overflow.
template <class Put = Tested>
CORVANE_INLINE void ratio(Single& sigma, Single s_i, Single s_prev, Single s_next,
                          Single s_prev_again) {
  Put::put(sigma, CORVANE_STATEMENT(N, (N(s_i) - s_prev) / (N(s_next) - s_prev_again)));
}
/// sigma - 1.
template <class Put = Tested>
CORVANE_INLINE void less_one(Single& x, Single sigma) {
  Put::put(x, CORVANE_STATEMENT(N, N(sigma) - 1.0));
}
/// numerator / (S_hi - S_lo); the divisor cannot overflow.
template <class Put = Tested>
CORVANE_INLINE void reciprocal(Single& r, double numerator, Single s_hi, Single s_lo) {
  Put::put(r, CORVANE_STATEMENT(N, N(numerator) / (N(s_hi) - s_lo)));
}
}  // namespace eval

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
        eval::ratio(sigma, si, sp, sn, sp2);
      }
      // P = sigma * D2(i-1) + 2.
      const PointRef p = create<Point>();
      p->Copy(d2->ItemAt(prev));
      p->Multf(sigma);
      p->Plusf(2.0f);
      // Provisional D2(i) = (sigma - 1) / P.
      const PointRef y = create<Point>();
      y->Copy(p);
      {
        Single factor;
        eval::less_one(factor, sigma);
        y->Divf(factor);
      }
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
      eval::span(h, shi, slo);
    }
    eval::weight(a, S(ctrl, khi), s, h);
    eval::weight(b, s, S(ctrl, klo), h);
    eval::cubic(big_a, a);
    eval::cubic(big_b, b);
    eval::curvature_factor(big_h, h);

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
    Single r;
    eval::reciprocal(r, numerator, shi, slo);
    return r;
  }
};

/// The same evaluation as Spline::interpolate, for control points and second derivatives
/// that are all the component's own points: their values are read once into arrays, and
/// each step of the member sequence runs the points' own statements on them in the same
/// order, so the results and the first failure are the same to the bit. No host code can run
/// while it is used, so nothing can change the points meanwhile.
template <class PointObject>
class OwnSpline {
 public:
  using Vector = typename PointObject::Vector;

  /// Reads the points, control points that are all the component's own (see all_own) and
  /// the second derivatives that the fit made; false when there are fewer than two or the
  /// fit did not give one for each.
  template <class ListRef>
  bool load(const ListRef& ctrl, const ListRef& d2) {
    const Integer c = ctrl->Count();
    if (c < 2 || d2->Count() != c) return false;
    s_.resize(static_cast<std::size_t>(c));
    y_.resize(s_.size());
    y2_.resize(s_.size());
    for (Integer i = 0; i < c; ++i) {
      const auto* p = own(ctrl->ItemAt(i).get());
      const auto* q = own(d2->ItemAt(i).get());
      s_[static_cast<std::size_t>(i)] = p->values().S();
      y_[static_cast<std::size_t>(i)] = p->values().vector();
      y2_[static_cast<std::size_t>(i)] = q->values().vector();
    }
    ordered_ = true;
    for (std::size_t i = 0; i < s_.size(); ++i)
      ordered_ = ordered_ && !std::isnan(s_[i]) && (i == 0 || s_[i - 1] <= s_[i]);
    cursor_ = 0;
    span_of_ = -1;
    return true;
  }

  /// S of control point i.
  Single S(Integer i) const { return s_[static_cast<std::size_t>(i)]; }

  /// The spline's components at `s`.
  ///
  /// First the whole evaluation runs without the tests (see untested_first). An infinity or
  /// NaN reaches every component: each scalar is a factor of every component (h through a,
  /// b and H), and the divisor h is a difference of control S, which no statement computes.
  /// So the components are what it checks.
  CORVANE_INLINE Vector interpolate(Single s) const {
    const Integer klo = bracket(s);
    const Integer khi = add(klo, Integer{1});
    Vector r;
    untested_first(
        [&] {
          r = combine<Untested>(klo, khi, weights<Untested>(klo, khi, s));
          return all_finite(r);
        },
        [&] { r = interpolate_tested(klo, khi, s); });
    return r;
  }

  /// The most positions interpolate_run takes.
  static constexpr int kMaxRun = 16;

  /// interpolate() at m <= kMaxRun positions in rising order, into r, with every statement
  /// untested. True when every component came out finite: then r holds what interpolate()
  /// gives (see there). The evaluations do not depend on one another, so running them
  /// together step by step lets the processor overlap them.
  bool interpolate_run(const Single* s, int m, Vector* r) const {
    std::array<Integer, kMaxRun> klo;
    std::array<Weights, kMaxRun> w;
    for (int k = 0; k < m; ++k) klo[k] = bracket(s[k]);
    for (int k = 0; k < m; ++k) {
      w[k] = weights<Untested>(klo[k], static_cast<Integer>(klo[k] + 1), s[k]);
    }
    bool finite = true;
    for (int k = 0; k < m; ++k) {
      r[k] = combine<Untested>(klo[k], static_cast<Integer>(klo[k] + 1), w[k]);
      finite &= all_finite(r[k]);
    }
    return finite;
  }

  /// The evaluation with every statement tested.
  CORVANE_COLD Vector interpolate_tested(Integer klo, Integer khi, Single s) const {
    const Weights w = weights<Tested>(klo, khi, s);
    return combine<Tested>(klo, khi, w);
  }

  /// The scalars of the evaluation at s in the bracket from klo to khi.
  struct Weights {
    Single h, a, b, big_a, big_b, big_h;
  };
  template <class Put>
  CORVANE_INLINE Weights weights(Integer klo, Integer khi, Single s) const {
    Weights w;
    if constexpr (std::is_same_v<Put, Untested>) {
      // h and H depend on the bracket only: worked out once for a run of samples in it.
      if (klo != span_of_) {
        eval::span<Put>(span_.h, S(khi), S(klo));
        eval::curvature_factor<Put>(span_.big_h, span_.h);
        span_of_ = klo;
      }
      w.h = span_.h;
    } else {
      eval::span<Put>(w.h, S(khi), S(klo));
    }
    eval::weight<Put>(w.a, S(khi), s, w.h);
    eval::weight<Put>(w.b, s, S(klo), w.h);
    eval::cubic<Put>(w.big_a, w.a);
    eval::cubic<Put>(w.big_b, w.b);
    if constexpr (std::is_same_v<Put, Untested>) {
      w.big_h = span_.big_h;
    } else {
      eval::curvature_factor<Put>(w.big_h, w.h);
    }
    return w;
  }

  /// The member sequence of the evaluation on the component values: R = C(klo) a, then
  /// + C(khi) b, T = D2(klo) A + D2(khi) B, T = T H, R = R + T, each step over every
  /// component in turn.
  template <class Put>
  CORVANE_INLINE Vector combine(Integer klo, Integer khi, const Weights& k) const {
    Vector r = y(klo), t = y(khi), w = y2(khi);
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::multf<Put>(r[c], k.a); });
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::multf<Put>(t[c], k.b); });
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::plus<Put>(r[c], t[c]); });
    t = y2(klo);
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::multf<Put>(t[c], k.big_a); });
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::multf<Put>(w[c], k.big_b); });
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::plus<Put>(t[c], w[c]); });
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::multf<Put>(t[c], k.big_h); });
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::plus<Put>(r[c], t[c]); });
    return r;
  }

  /// What the bisection finds for `s`. On keys in order, that is the last k from 1 to
  /// count - 2 whose key is not above s (0 when there is none), unless s is NaN; the samples
  /// come in rising order, so a cursor finds it in a step or two.
  Integer bracket(Single s) const {
    const auto count = static_cast<Integer>(s_.size());
    if (!ordered_ || std::isnan(s)) [[unlikely]]
      return search(s);
    const Integer last = static_cast<Integer>(count - 2);
    while (cursor_ < last && S(static_cast<Integer>(cursor_ + 1)) <= s) ++cursor_;
    while (cursor_ > 0 && S(cursor_) > s) --cursor_;
    return cursor_;
  }

  /// The bisection for s.
  CORVANE_COLD Integer search(Single s) const {
    return bisect(static_cast<Integer>(s_.size()), s, [&](Integer i) { return S(i); });
  }

  /// A point known to be the component's own (see all_own), as what it is.
  template <class P>
  static const PointObject* own(const P* p) {
    return static_cast<const PointObject*>(p);
  }

 private:
  /// True when every component is finite: their sum in binary64, where it cannot overflow,
  /// added pairwise so that the additions overlap.
  CORVANE_INLINE static bool all_finite(const Vector& r) {
    if constexpr (std::tuple_size_v<Vector> == 4) {
      return std::isfinite((static_cast<double>(r[0]) + r[1]) + (static_cast<double>(r[2]) + r[3]));
    } else {
      double sum = 0;
      each([&](std::size_t k) CORVANE_INLINE_LAMBDA { sum += r[k]; });
      return std::isfinite(sum);
    }
  }

  /// f(k) for every component k in turn, written out so that the values stay in registers.
  template <class F>
  CORVANE_INLINE static void each(F f) {
    [&]<std::size_t... K>(std::index_sequence<K...>) CORVANE_INLINE_LAMBDA { (f(K), ...); }
    (std::make_index_sequence<std::tuple_size_v<Vector>>{});
  }

  const Vector& y(Integer i) const { return y_[static_cast<std::size_t>(i)]; }
  const Vector& y2(Integer i) const { return y2_[static_cast<std::size_t>(i)]; }

  std::vector<Single> s_;
  std::vector<Vector> y_, y2_;
  bool ordered_ = false;
  mutable Integer cursor_ = 0;
  /// h and H of the bracket starting at span_of_, from the untested evaluation.
  struct Span {
    Single h, big_h;
  };
  mutable Span span_{};
  mutable Integer span_of_ = -1;
};

/// Spline::fit for control points that are all the component's own (at least three; see
/// all_own): their
/// values are read once and the same statements run on them in the same order, without the
/// tests. A statement signals only when its result is an infinity or NaN, and such a value
/// reaches the final D2 through +, - and *, which keep it one (an infinity times zero is NaN),
/// except through a division: the divisors are P, which D2 and the right-hand sides are
/// divided by and which is checked itself, and differences of control S, which no statement
/// computes. So when every P and the final D2 are all finite none signalled, and D2 gets the
/// values Spline::fit gives, as new points. Otherwise nothing has changed, and the caller
/// runs Spline::fit as written.
template <class PointObject>
class OwnFit {
 public:
  using Vector = typename PointObject::Vector;

  template <class ListRef>
  bool fit(const ListRef& ctrl, const ListRef& d2) {
    const Integer c = ctrl->Count();
    if (c < 3) return false;
    const auto n = static_cast<std::size_t>(c);
    s_.resize(n);
    y_.resize(n);
    d_.assign(n, Vector{});  // D2 and the right-hand sides start as new points
    u_.assign(n, Vector{});
    std::vector<Single>& s = s_;
    std::vector<Vector>&y = y_, &d = d_, &u = u_;
    for (std::size_t i = 0; i < n; ++i) {
      const PointObject* p =
          OwnSpline<PointObject>::own(ctrl->ItemAt(static_cast<Integer>(i)).get());
      s[i] = p->values().S();
      y[i] = p->values().vector();
    }

    bool finite = true;
    const auto note_finite = [&finite](const Vector& v) CORVANE_INLINE_LAMBDA {
      for (const Single x : v) finite &= std::isfinite(x);
    };
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const std::size_t prev = i - 1, next = i + 1;
      Single sigma, factor, r;
      eval::ratio<Untested>(sigma, s[i], s[prev], s[next], s[prev]);
      eval::less_one<Untested>(factor, sigma);
      // P = sigma * D2(i-1) + 2; provisional D2(i) = (sigma - 1) / P.
      Vector p = d[prev];
      for (Single& x : p) op::multf<Untested>(x, sigma);
      for (Single& x : p) op::plusf<Untested>(x, 2.0f);
      note_finite(p);
      d[i] = p;
      for (Single& x : d[i]) op::divf<Untested>(x, factor);
      // The slopes and the right-hand side, as in Spline::fit.
      Vector q = y[next], t = y[i];
      eval::reciprocal<Untested>(r, 1.0, s[next], s[i]);
      for (std::size_t k = 0; k < q.size(); ++k) op::minus<Untested>(q[k], y[i][k]);
      for (Single& x : q) op::multf<Untested>(x, r);
      eval::reciprocal<Untested>(r, 1.0, s[i], s[prev]);
      for (std::size_t k = 0; k < t.size(); ++k) op::minus<Untested>(t[k], y[prev][k]);
      for (Single& x : t) op::multf<Untested>(x, r);
      for (std::size_t k = 0; k < q.size(); ++k) op::minus<Untested>(q[k], t[k]);
      eval::reciprocal<Untested>(r, 6.0, s[next], s[prev]);
      for (Single& x : q) op::multf<Untested>(x, r);
      t = u[prev];
      for (Single& x : t) op::multf<Untested>(x, sigma);
      for (std::size_t k = 0; k < q.size(); ++k) op::minus<Untested>(q[k], t[k]);
      for (std::size_t k = 0; k < q.size(); ++k) op::div<Untested>(q[k], p[k]);
      u[i] = q;
    }
    for (std::size_t k = n - 1; k-- > 0;) {
      for (std::size_t j = 0; j < d[k].size(); ++j) op::mult<Untested>(d[k][j], d[k + 1][j]);
      for (std::size_t j = 0; j < d[k].size(); ++j) op::plus<Untested>(d[k][j], u[k][j]);
      note_finite(d[k]);
    }
    if (!finite) return false;

    d2->Clear();
    for (const Vector& v : d) {
      auto* point = new PointObject;
      const Ref<typename PointObject::Interface> held =
          Ref<typename PointObject::Interface>::adopt(point);
      point->values().assign(0, v);
      d2->Add(held);
    }
    return true;
  }

 private:
  // Kept from one fit to the next, so that a rebuild allocates nothing here.
  std::vector<Single> s_;
  std::vector<Vector> y_, d_, u_;
};

}  // namespace corvane::detail
