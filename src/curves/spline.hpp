#pragma once

#include <array>
#include <cmath>
#include <concepts>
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
  put<Put>(h, CORVANE_STATEMENT(N, N(s_hi) - s_lo));
}
/// a = (S_hi - s) / h and b = (s - S_lo) / h.
template <class Put = Tested>
CORVANE_INLINE void weight(Single& w, Single from, Single to, Single h) {
  put<Put>(w, CORVANE_STATEMENT(N, (N(from) - to) / h));
}
template <class Put = Tested>
CORVANE_INLINE void cubic(Single& big, Single w) {
  put<Put>(big, CORVANE_STATEMENT(N, N(w) * w * w - w));
}
template <class Put = Tested>
CORVANE_INLINE void curvature_factor(Single& big_h, Single h) {
  put<Put>(big_h, CORVANE_STATEMENT(N, N(h) * h / 6.0));
}

/// h and H of the bracket from klo to khi, read from g's S (S(khi) first), for the accesses
/// that work them out at every evaluation.
template <class Put, class G>
CORVANE_INLINE Single bracket_span(G& g, Integer klo, Integer khi) {
  const Single shi = g.S(khi), slo = g.S(klo);
  Single h;
  span<Put>(h, shi, slo);
  return h;
}
template <class Put>
CORVANE_INLINE Single bracket_curvature(Single h) {
  Single big_h;
  curvature_factor<Put>(big_h, h);
  return big_h;
}

// The fit's scalars.
/// sigma = (S_i - S_prev) / (S_next - S_prev).
template <class Put = Tested>
CORVANE_INLINE void ratio(Single& sigma, Single s_i, Single s_prev, Single s_next,
                          Single s_prev_again) {
  put<Put>(sigma, CORVANE_STATEMENT(N, (N(s_i) - s_prev) / (N(s_next) - s_prev_again)));
}
/// sigma - 1.
template <class Put = Tested>
CORVANE_INLINE void less_one(Single& x, Single sigma) {
  put<Put>(x, CORVANE_STATEMENT(N, N(sigma) - 1.0));
}
/// numerator / (S_hi - S_lo).
template <class Put = Tested>
CORVANE_INLINE void reciprocal(Single& r, double numerator, Single s_hi, Single s_lo) {
  put<Put>(r, CORVANE_STATEMENT(N, N(numerator) / (N(s_hi) - s_lo)));
}
}  // namespace eval

// The spline's two algorithms, the fit and the evaluation, are each written once below
// (fit_spline, evaluate) over an access policy `g` that says what a point is and how it is
// reached and changed:
//  - MemberAccess: counted references to any point, through their members in the documented
//    order (a host's points included); every statement tested.
//  - the accesses of OwnSpline: the values of the component's own points, read once per
//    rebuild into arrays, with the points' own statements on them (op::, OwnArithmetic),
//    tested or not as Put says.
// The same steps in the same order on either, so the same results to the bit.

/// A point as an access policy makes it: a counted reference, or a vector of values.
template <class G>
using AccessPoint = decltype(std::declval<G&>().point(std::declval<G&>().ctrl(Integer{})));

/// What both algorithms ask of an access policy: the control points' S, the control points
/// and second derivatives as points, and the point arithmetic on them.
template <class G>
concept SplineAccess = requires(G& g, Integer i, Single f, AccessPoint<G>& p) {
  { g.S(i) } -> std::convertible_to<Single>;
  g.d2(i);
  g.multf(p, f);
  g.plus(p, p);
  g.copy(p, g.d2(i));
};

/// What evaluate() asks besides: the bracket's span and curvature factor, tested as Put says.
template <class G, class Put>
concept SplineEvaluationAccess = SplineAccess<G> && requires(G& g, Integer i, Single f) {
  { g.template span<Put>(i, i) } -> std::convertible_to<Single>;
  { g.template curvature<Put>(f) } -> std::convertible_to<Single>;
};

/// What fit_spline() asks besides: the count, the sweep's lists of second derivatives and
/// right-hand sides, the rest of the arithmetic, and a check of each result.
template <class G>
concept SplineFitAccess = SplineAccess<G> &&
    requires(G& g, Integer i, Single f, AccessPoint<G>& p) {
  { g.count() } -> std::convertible_to<Integer>;
  g.begin();
  g.u(i);
  g.new_point();
  g.plusf(p, f);
  g.divf(p, f);
  g.minus(p, g.ctrl(i));
  g.mult(g.d2(i), g.d2(i));
  g.div(p, p);
  g.add_d2(p);
  g.add_u(p);
  g.check(g.d2(i));
};

/// The scalars of the evaluation at s in the bracket from klo to khi.
struct Weights {
  Single h, a, b, big_a, big_b, big_h;
};

/// The scalars of the evaluation at s in the bracket from klo to khi, on g.
template <class Put, class G>
requires SplineEvaluationAccess<G, Put> CORVANE_INLINE Weights weights(G& g, Integer klo,
                                                                       Integer khi, Single s) {
  Weights k;
  k.h = g.template span<Put>(klo, khi);
  eval::weight<Put>(k.a, g.S(khi), s, k.h);
  eval::weight<Put>(k.b, s, g.S(klo), k.h);
  eval::cubic<Put>(k.big_a, k.a);
  eval::cubic<Put>(k.big_b, k.b);
  k.big_h = g.template curvature<Put>(k.h);
  return k;
}

/// The points' part of the evaluation with the bracket's scalars k: R = C(klo) a, + C(khi) b,
/// T = D2(klo) A + D2(khi) B, T = T H, R = R + T. A new point (its S that of C(klo)).
template <class Put, class G>
requires SplineEvaluationAccess<G, Put> CORVANE_INLINE auto combine(G& g, Integer klo, Integer khi,
                                                                    const Weights& k) {
  auto r = g.point(g.ctrl(klo));
  g.multf(r, k.a);
  auto t = g.point(g.ctrl(khi));
  g.multf(t, k.b);
  g.plus(r, t);
  g.copy(t, g.d2(klo));
  g.multf(t, k.big_a);
  auto w = g.point(g.d2(khi));
  g.multf(w, k.big_b);
  g.plus(t, w);
  g.multf(t, k.big_h);
  g.plus(r, t);
  return r;
}

/// The spline's value at s, on g: the bracket's scalars, then the points' part.
template <class Put, class G>
requires SplineEvaluationAccess<G, Put> CORVANE_INLINE auto evaluate(G& g, Integer klo, Integer khi,
                                                                     Single s) {
  return combine<Put>(g, klo, khi, weights<Put>(g, klo, khi, s));
}

/// numerator / (S_hi - S_lo), rounded to Single.
template <class Put, class G>
CORVANE_INLINE Single reciprocal(G& g, double numerator, Integer hi, Integer lo) {
  const Single shi = g.S(hi), slo = g.S(lo);
  Single r;
  eval::reciprocal<Put>(r, numerator, shi, slo);
  return r;
}

/// The second-derivative vector at every control point, on g: the tridiagonal sweep of the
/// natural spline with a right-hand side u, then the back substitution in place. g.begin()
/// starts D2 and u with a new point each, g.add_d2 / g.add_u append, and g.check(D2(k))
/// marks the results, which an untested run must find finite.
template <class Put, class G>
requires SplineFitAccess<G>
void fit_spline(G& g) {
  g.begin();
  const Integer last = sub(g.count(), Integer{2});
  for (Integer i = 1; i <= last; ++i) {
    const Integer prev = sub(i, Integer{1});
    const Integer next = add(i, Integer{1});
    Single sigma;
    {
      const Single si = g.S(i), sp = g.S(prev), sn = g.S(next), sp2 = g.S(prev);
      eval::ratio<Put>(sigma, si, sp, sn, sp2);
    }
    // P = sigma * D2(i-1) + 2.
    auto p = g.point(g.d2(prev));
    g.multf(p, sigma);
    g.plusf(p, 2.0f);
    // Provisional D2(i) = (sigma - 1) / P.
    auto y = g.point(p);
    {
      Single factor;
      eval::less_one<Put>(factor, sigma);
      g.divf(y, factor);
    }
    g.add_d2(y);
    // Slopes on the right and on the left: a difference times a reciprocal.
    Single r = reciprocal<Put>(g, 1.0, next, i);
    auto q = g.point(g.ctrl(next));
    g.minus(q, g.ctrl(i));
    g.multf(q, r);
    r = reciprocal<Put>(g, 1.0, i, prev);
    auto t = g.point(g.ctrl(i));
    g.minus(t, g.ctrl(prev));
    g.multf(t, r);
    g.minus(q, t);
    r = reciprocal<Put>(g, 6.0, next, prev);  // 6 over the span first, then the product
    g.multf(q, r);
    g.copy(t, g.u(prev));
    g.multf(t, sigma);
    g.minus(q, t);
    g.div(q, p);
    g.add_u(q);
  }
  g.add_d2(g.new_point());  // the natural end

  // Back substitution, in place.
  for (Integer k = sub(g.count(), Integer{2}); k >= 0; --k) {
    g.mult(g.d2(k), g.d2(add(k, Integer{1})));
    g.plus(g.d2(k), g.u(k));
    g.check(g.d2(k));
  }
}

/// Points reached through their members: counted references to any point of the class, in
/// the lists of control points and second derivatives (and the fit's right-hand sides).
template <class Point, class List>
class MemberAccess {
 public:
  using PointRef = Ref<Point>;
  using ListRef = Ref<List>;

  MemberAccess(const ListRef& ctrl, const ListRef& d2) : ctrl_(ctrl), d2_(d2) {}

  Integer count() { return ctrl_->Count(); }
  /// S of the control point at `i` (Nothing there fails with ObjectNotSetError).
  Single S(Integer i) { return ctrl_->ItemAt(i)->S(); }
  PointRef ctrl(Integer i) { return ctrl_->ItemAt(i); }
  PointRef d2(Integer i) { return d2_->ItemAt(i); }
  PointRef u(Integer i) { return u_->ItemAt(i); }

  template <class Put>
  Single span(Integer klo, Integer khi) {
    return eval::bracket_span<Put>(*this, klo, khi);
  }
  template <class Put>
  Single curvature(Single h) {
    return eval::bracket_curvature<Put>(h);
  }

  PointRef new_point() { return create<Point>(); }
  PointRef point(const PointRef& from) {
    PointRef p = create<Point>();
    p->Copy(from);
    return p;
  }
  void copy(const PointRef& p, const PointRef& from) { p->Copy(from); }
  void multf(const PointRef& p, Single f) { p->Multf(f); }
  void plusf(const PointRef& p, Single f) { p->Plusf(f); }
  void divf(const PointRef& p, Single f) { p->Divf(f); }
  void plus(const PointRef& p, const PointRef& q) { p->Plus(q); }
  void minus(const PointRef& p, const PointRef& q) { p->Minus(q); }
  void mult(const PointRef& p, const PointRef& q) { p->Mult(q); }
  void div(const PointRef& p, const PointRef& q) { p->Div(q); }

  void begin() {
    d2_->Clear();
    u_ = create<List>();  // the sweep's right-hand sides; released with the access
    u_->Add(create<Point>());
    d2_->Add(create<Point>());
  }
  void add_d2(const PointRef& p) { d2_->Add(p); }
  void add_u(const PointRef& p) { u_->Add(p); }
  void check(const PointRef&) {}  // every member call is tested

 private:
  const ListRef& ctrl_;
  const ListRef& d2_;
  ListRef u_;
};

/// The spline with the point classes' members, for any points: the same steps serve ADef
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
    MemberAccess<Point, List> g(ctrl, d2);
    fit_spline<Tested>(g);
  }

  /// A new point with the spline's value at `s`; its S is that of the bracket's lower
  /// control point. Outside the control points the end interval's cubic is extended.
  static PointRef interpolate(const ListRef& ctrl, const ListRef& d2, Single s) {
    return interpolate_in(ctrl, d2, ctrl->FindIndexFromS(s), s);
  }
  /// The same in the bracket from klo, which the bisection has found.
  static PointRef interpolate_in(const ListRef& ctrl, const ListRef& d2, Integer klo, Single s) {
    MemberAccess<Point, List> g(ctrl, d2);
    return evaluate<Tested>(g, klo, add(klo, Integer{1}), s);
  }
};

/// The point arithmetic on the values of the component's own points (see OwnSpline), each
/// step the points' own statement (op::) on every component, tested or not (Put).
template <class PointObject, class Put>
struct OwnArithmetic {
  using Vector = typename PointObject::Vector;

  /// f(k) for every component k in turn, written out so that the values stay in registers.
  template <class F>
  CORVANE_INLINE static void each(F f) {
    [&]<std::size_t... K>(std::index_sequence<K...>) CORVANE_INLINE_LAMBDA { (f(K), ...); }
    (std::make_index_sequence<std::tuple_size_v<Vector>>{});
  }

  static Vector new_point() { return Vector{}; }
  static Vector point(const Vector& from) { return from; }
  static void copy(Vector& p, const Vector& from) { p = from; }
  CORVANE_INLINE static void multf(Vector& p, Single f) {
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::multf<Put>(p[c], f); });
  }
  CORVANE_INLINE static void plusf(Vector& p, Single f) {
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::plusf<Put>(p[c], f); });
  }
  CORVANE_INLINE static void divf(Vector& p, Single f) {
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::divf<Put>(p[c], f); });
  }
  CORVANE_INLINE static void plus(Vector& p, const Vector& q) {
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::plus<Put>(p[c], q[c]); });
  }
  CORVANE_INLINE static void minus(Vector& p, const Vector& q) {
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::minus<Put>(p[c], q[c]); });
  }
  CORVANE_INLINE static void mult(Vector& p, const Vector& q) {
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::mult<Put>(p[c], q[c]); });
  }
  CORVANE_INLINE static void div(Vector& p, const Vector& q) {
    each([&](std::size_t c) CORVANE_INLINE_LAMBDA { op::div<Put>(p[c], q[c]); });
  }
};

/// True when every component is finite: their sum in binary64, where it cannot overflow,
/// added pairwise so that the additions overlap.
template <std::size_t N>
CORVANE_INLINE bool all_finite(const std::array<Single, N>& r) {
  if constexpr (N == 4) {
    return std::isfinite((static_cast<double>(r[0]) + r[1]) + (static_cast<double>(r[2]) + r[3]));
  } else {
    double sum = 0;
    for (Single v : r) sum += v;
    return std::isfinite(sum);
  }
}

/// The access evaluate() uses on the four points of one bracket, the control points at klo
/// and klo + 1 and their second derivatives, when all four are the component's own: their
/// values directly, the statements tested or not as Put says. No host code is reached, so
/// nothing but the temporaries tells it from MemberAccess, and the results and the failing
/// statement are the same.
template <class PointObject, class Put>
struct BracketAccess : OwnArithmetic<PointObject, Put> {
  using Vector = typename PointObject::Vector;
  Integer klo;
  const PointObject *lo, *hi, *d2_lo, *d2_hi;
  Single S(Integer i) const { return (i == klo ? lo : hi)->values().S(); }
  Vector ctrl(Integer i) const { return (i == klo ? lo : hi)->values().vector(); }
  Vector d2(Integer i) const { return (i == klo ? d2_lo : d2_hi)->values().vector(); }
  template <class P>
  Single span(Integer k0, Integer k1) const {
    return eval::bracket_span<P>(*this, k0, k1);
  }
  template <class P>
  Single curvature(Single h) const {
    return eval::bracket_curvature<P>(h);
  }
};

/// Spline::fit and Spline::interpolate for control points that are all the component's own
/// (see all_own), on their values: S and the vector of every control point, and the second
/// derivatives, in arrays. A rebuild reads the control points once, for the fit and the
/// resampling alike; no host code can run meanwhile, so nothing can change them. The arrays
/// are kept from one rebuild to the next, so that a rebuild allocates nothing here.
template <class PointObject>
class OwnSpline {
 public:
  using Vector = typename PointObject::Vector;

  Integer count() const { return static_cast<Integer>(s_.size()); }
  Single S(Integer i) const { return s_[static_cast<std::size_t>(i)]; }
  const Vector& ctrl(Integer i) const { return y_[static_cast<std::size_t>(i)]; }

  /// Spline::fit without the tests (see untested_first), for three control points or more.
  /// Every value of the sweep reaches the final D2 of its own index or a lower one, so the
  /// final D2 are what it checks; when they are finite `d2` gets their values as new points
  /// and true is returned. Otherwise nothing has changed, and the caller runs Spline::fit
  /// as written.
  template <class ListRef>
  bool fit(const ListRef& ctrl, const ListRef& d2) {
    fitted_ = false;
    if (ctrl->Count() < 3) return false;
    read_ctrl(ctrl);
    FitAccess g{{}, *this};
    fit_spline<Untested>(g);
    if (!finite_) return false;

    d2->Clear();
    for (const Vector& v : d2_) {
      auto* point = new PointObject;
      const Ref<typename PointObject::Interface> held =
          Ref<typename PointObject::Interface>::adopt(point);
      point->values().assign(0, v);
      d2->Add(held);
    }
    fitted_ = true;
    return true;
  }

  /// Makes ready for interpolate: when the last fit() of this rebuild succeeded, its values
  /// are the points' already; otherwise reads the control points and the second derivatives
  /// the fit made. False when there are fewer than two control points or the fit did not
  /// give one second derivative for each.
  template <class ListRef>
  bool load(const ListRef& ctrl, const ListRef& d2) {
    if (!fitted_) {
      const Integer c = ctrl->Count();
      if (c < 2 || d2->Count() != c) return false;
      read_ctrl(ctrl);
      d2_.resize(s_.size());
      for (Integer i = 0; i < c; ++i)
        d2_[static_cast<std::size_t>(i)] = own(d2->ItemAt(i).get())->values().vector();
    }
    fitted_ = false;
    ordered_ = true;
    for (std::size_t i = 0; i < s_.size(); ++i)
      ordered_ = ordered_ && !std::isnan(s_[i]) && (i == 0 || s_[i - 1] <= s_[i]);
    cursor_ = 0;
    span_of_ = -1;
    return true;
  }

  /// The spline's components at `s`: evaluated first without the tests (see untested_first).
  /// An infinity or NaN reaches every component, since each scalar is a factor of every
  /// component, so the components are what it checks.
  CORVANE_INLINE Vector interpolate(Single s) const {
    const Integer klo = bracket(s);
    const Integer khi = add(klo, Integer{1});
    Vector r;
    untested_first(
        [&] {
          r = evaluate_on<Untested>(klo, khi, s);
          return all_finite(r);
        },
        [&] { r = evaluate_on<Tested>(klo, khi, s); });
    return r;
  }

  /// The most positions interpolate_run takes.
  static constexpr int kMaxRun = 16;

  /// interpolate() at m <= kMaxRun positions in rising order, into r, with every statement
  /// untested. True when every component came out finite: then r holds what interpolate()
  /// gives (see there). The evaluations do not depend on one another, so running them
  /// together lets the processor overlap them.
  bool interpolate_run(const Single* s, int m, Vector* r) const {
    std::array<Integer, kMaxRun> klo;
    std::array<Weights, kMaxRun> w;
    Access<Untested> g{{}, *this};
    for (int k = 0; k < m; ++k) klo[k] = bracket(s[k]);
    // Every position's scalars first, then every position's points: the same statements per
    // position, in two passes that the processor can overlap.
    for (int k = 0; k < m; ++k)
      w[k] = weights<Untested>(g, klo[k], static_cast<Integer>(klo[k] + 1), s[k]);
    bool finite = true;
    for (int k = 0; k < m; ++k) {
      r[k] = combine<Untested>(g, klo[k], static_cast<Integer>(klo[k] + 1), w[k]);
      finite &= all_finite(r[k]);
    }
    return finite;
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

 private:
  /// A point known to be the component's own (see all_own), as what it is.
  template <class P>
  static const PointObject* own(const P* p) {
    return static_cast<const PointObject*>(p);
  }

  /// Reads S and the vector of every control point.
  template <class ListRef>
  void read_ctrl(const ListRef& ctrl) {
    const auto n = static_cast<std::size_t>(ctrl->Count());
    s_.resize(n);
    y_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const PointObject* p = own(ctrl->ItemAt(static_cast<Integer>(i)).get());
      s_[i] = p->values().S();
      y_[i] = p->values().vector();
    }
  }

  /// The access fit_spline uses: D2 and the right-hand sides in the arrays, untested.
  struct FitAccess : OwnArithmetic<PointObject, Untested> {
    OwnSpline& spline;
    Integer count() const { return spline.count(); }
    Single S(Integer i) const { return spline.S(i); }
    const Vector& ctrl(Integer i) const { return spline.ctrl(i); }
    Vector& d2(Integer i) const { return spline.d2_[static_cast<std::size_t>(i)]; }
    Vector& u(Integer i) const { return spline.u_[static_cast<std::size_t>(i)]; }
    void begin() const {
      spline.d2_.assign(1, Vector{});  // D2 and the right-hand sides start with a new point each
      spline.u_.assign(1, Vector{});
      spline.finite_ = true;
    }
    void add_d2(const Vector& p) const { spline.d2_.push_back(p); }
    void add_u(const Vector& p) const { spline.u_.push_back(p); }
    void check(const Vector& p) const { spline.finite_ &= all_finite(p); }
  };

  /// The access evaluate() uses: these values with the statements tested or not (Put).
  template <class Put>
  struct Access : OwnArithmetic<PointObject, Put> {
    const OwnSpline& spline;
    Single S(Integer i) const { return spline.S(i); }
    const Vector& ctrl(Integer i) const { return spline.ctrl(i); }
    const Vector& d2(Integer i) const { return spline.d2_[static_cast<std::size_t>(i)]; }
    /// h and H: untested, worked out once for the runs of samples in a bracket.
    template <class P>
    CORVANE_INLINE Single span(Integer klo, Integer khi) const {
      if constexpr (std::is_same_v<P, Untested>) {
        if (klo != spline.span_of_) {
          eval::span<P>(spline.span_.h, S(khi), S(klo));
          eval::curvature_factor<P>(spline.span_.big_h, spline.span_.h);
          spline.span_of_ = klo;
        }
        return spline.span_.h;
      } else {
        Single h;
        eval::span<P>(h, S(khi), S(klo));
        return h;
      }
    }
    template <class P>
    CORVANE_INLINE Single curvature(Single h) const {
      if constexpr (std::is_same_v<P, Untested>) {
        return spline.span_.big_h;
      } else {
        Single big_h;
        eval::curvature_factor<P>(big_h, h);
        return big_h;
      }
    }
  };

  template <class Put>
  CORVANE_INLINE Vector evaluate_on(Integer klo, Integer khi, Single s) const {
    Access<Put> g{{}, *this};
    return evaluate<Put>(g, klo, khi, s);
  }

  std::vector<Single> s_;
  std::vector<Vector> y_;
  std::vector<Vector> d2_, u_;  // the second derivatives; the fit's right-hand sides
  bool finite_ = true;          // the fit's checks so far
  bool fitted_ = false;         // the last fit() succeeded and no load() followed
  bool ordered_ = false;
  mutable Integer cursor_ = 0;
  /// h and H of the bracket starting at span_of_, from the untested evaluation.
  struct Span {
    Single h, big_h;
  };
  mutable Span span_{};
  mutable Integer span_of_ = -1;
};

}  // namespace corvane::detail
