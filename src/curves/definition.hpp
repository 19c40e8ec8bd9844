#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "corvane/create.hpp"
#include "corvane/error.hpp"
#include "corvane/ref.hpp"
#include "curves/resampling.hpp"
#include "curves/spline.hpp"
#include "frame/component.hpp"
#include "frame/numeric.hpp"
#include "lists/point_list.hpp"

namespace corvane::detail {

/// A definition's resampled points. The list is never handed out and holds only points of
/// the component's own class, so it keeps their values in one contiguous array and makes a
/// point object for an index only when a host asks for it; from then on that object is the
/// point, and every read and write of the index goes to it. The object is new to each
/// rebuild, as a resampled point is, and stays the same object for the host until the next
/// rebuild drops it.
///
/// No reference into the array may be held across a call into host code: a host may rebuild
/// the definition meanwhile.
template <class PointObject>
class SampleList {
 public:
  using Interface = typename PointObject::Interface;
  using Values = typename PointObject::Values;

  /// The most points a list of the component holds; adding one more fails with
  /// OverflowError (its room doubles as it fills, up to this count).
  static constexpr Integer kMaxCount = kMaxPoints;

  Integer count() const noexcept { return count_; }

  /// Empties the list; the point objects it made go in increasing order. The room stays.
  void clear() noexcept {
    std::vector<Ref<PointObject>> objects;
    objects.swap(objects_);
    for (Ref<PointObject>& p : objects) p = nullptr;
    count_ = 0;
  }

  /// Appends a point; at kMaxCount points fails with OverflowError, changing nothing.
  CORVANE_INLINE void add(const Values& v) {
    if (static_cast<std::size_t>(count_) == values_.size()) [[unlikely]]
      grow();
    values_[static_cast<std::size_t>(count_)] = v;
    ++count_;
  }

  /// Makes room for `n` points (at most kMaxCount), so that adding them moves nothing.
  void reserve(long long n) {
    const auto room = static_cast<std::size_t>(std::clamp<long long>(n, 0, kMaxCount));
    if (room > values_.size()) values_.resize(room);
  }

  /// True while no point has been made as an object: values() is then the whole list.
  bool plain() const noexcept { return objects_.empty(); }
  /// The values of the points, count() of them, for plain lists.
  Values* values() noexcept { return values_.data(); }

  /// The point at `i`; outside the list, a call through Nothing fails as it would.
  Values& at(Integer i) {
    if (i < 0 || i >= count_) throw Error(ObjectNotSetError);
    const auto k = static_cast<std::size_t>(i);
    if (k < objects_.size() && objects_[k]) return objects_[k]->values();
    return values_[k];
  }

  /// The point at `i` as an object, made on the first request; Nothing outside the list.
  Ref<Interface> item(Integer i) {
    if (i < 0 || i >= count_) return nullptr;
    const auto k = static_cast<std::size_t>(i);
    if (k >= objects_.size()) objects_.resize(static_cast<std::size_t>(count_));
    if (!objects_[k]) {
      objects_[k] = Ref<PointObject>::adopt(new PointObject);
      objects_[k]->values() = values_[k];
    }
    return objects_[k];
  }

 private:
  /// Room for more points: twice as much, up to kMaxCount; fails with OverflowError there.
  void grow() {
    if (count_ == kMaxCount) throw Error(OverflowError);
    const std::size_t more = values_.empty() ? 16 : values_.size() * 2;
    values_.resize(std::min(more, static_cast<std::size_t>(kMaxCount)));
  }

  std::vector<Values> values_;  // the first count_ are the list's; the rest is room
  Integer count_ = 0;
  std::vector<Ref<PointObject>> objects_;  // by index; shorter than the list or Nothing: none made
};

/// What ADef and MDef share: three owned lists (control points, resampled points, second
/// derivatives), the Dirty and IPoints rules, the spline, and the resampling. The resampled
/// points are a SampleList: their values, made into objects only for a host that asks.
template <class Interface, class Point, class List, class PointObject>
class Definition : public Component<Interface> {
 public:
  using PointRef = Ref<Point>;
  using Curve = Spline<Point, List>;

  Definition() : ctrl_(create<List>()), d2_(create<List>()) {}

  Integer Count() override { return ctrl_->Count(); }
  PointRef ItemAt(Integer i) override { return ctrl_->ItemAt(i); }
  PointRef IntItemAt(Integer i) override { return samples_.item(i); }

  void Add(const PointRef& p) override {
    Hold hold(this);
    ctrl_->Add(p);
    dirty_ = true;
  }

  /// The bisection through the list's member, then the spline in the bracket: on the four
  /// points' values when they are the component's own (no point objects made for the steps),
  /// through their members otherwise.
  PointRef InterpS(Single S) override {
    Hold hold(this);
    const Integer klo = ctrl_->FindIndexFromS(S);
    if (PointRef p = interpolate_own(klo, S)) return p;
    return Curve::interpolate_in(ctrl_, d2_, klo, S);
  }

  /// Fits and resamples while Dirty. Whose the control points are is decided once, for every
  /// step; a definition adds its own steps before the fit (before_fit) and after the
  /// resampling (after_resample).
  void Setup() override {
    Hold hold(this);
    if (!dirty_) return;
    const Nesting nesting(rebuilds_);
    const bool own = own_points();
    before_fit(own);
    fit_spline(own);
    after_resample(resample(own));
    dirty_ = false;
  }

  bool Dirty() override { return dirty_; }
  void Dirty(bool blnVal) override { dirty_ = blnVal; }
  Integer IPoints() override { return ipoints_; }
  void IPoints(Integer intVal) override {
    if (intVal != ipoints_) {
      dirty_ = true;
      ipoints_ = intVal;
    }
  }

 protected:
  /// Class_Terminate: the three lists go, in the order they were made.
  void Terminate() noexcept override {
    ctrl_ = nullptr;
    samples_.clear();
    d2_ = nullptr;
  }

  /// The object's own interface, for the calls it makes on itself.
  Interface& self() noexcept { return *this; }

  /// The control points' list: always the component's own, made with the definition.
  PointList<List, Point>& ctrl_list() { return static_cast<PointList<List, Point>&>(*ctrl_); }

  /// A definition's own steps of Setup, given whether every control point is the
  /// component's own, and the number of samples per segment: none here.
  virtual void before_fit(bool /*own*/) {}
  virtual void after_resample(Integer /*n*/) {}

  /// The values of resampled point i; outside the list a call through Nothing fails as it
  /// would. Not to be held across a call into host code.
  typename PointObject::Values& sample_at(Integer i) { return samples_.at(i); }

  /// n of the last resampling, worked out again from IPoints and the control points.
  Integer samples_per_segment() {
    return to_integer(Dbl(ipoints_) / sub(ctrl_->Count(), Integer{1}));
  }

  Ref<List> ctrl_;
  SampleList<PointObject> samples_;
  Ref<List> d2_;
  Integer ipoints_ = 100;
  bool dirty_ = true;

 private:
  /// Counts the rebuilds running on this definition. Host code that a rebuild calls (a host
  /// point's setter in the write-back) may ask for another rebuild, and one that always asks
  /// would recurse until the stack ends: the rebuild nested kMaxNesting deep fails with
  /// OutOfStackSpaceError instead, and each level unwinds as from any other error.
  class Nesting {
   public:
    static constexpr int kMaxNesting = 64;
    explicit Nesting(int& depth) : depth_(depth) {
      if (depth_ >= kMaxNesting) throw Error(OutOfStackSpaceError);
      ++depth_;
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    int& depth_;
  };

  /// The spline at s in the bracket from klo on the values of its four points, as a new
  /// point, when all four are there and the component's own; Nothing otherwise.
  PointRef interpolate_own(Integer klo, Single s) {
    if (klo < 0 || klo >= sub(ctrl_->Count(), Integer{1}) || d2_->Count() != ctrl_->Count())
      return nullptr;
    const Integer khi = add(klo, Integer{1});
    auto& d2 = static_cast<PointList<List, Point>&>(*d2_);
    const BracketAccess<PointObject, Untested> g{{},
                                                 klo,
                                                 ctrl_list().template own_or_null<PointObject>(klo),
                                                 ctrl_list().template own_or_null<PointObject>(khi),
                                                 d2.template own_or_null<PointObject>(klo),
                                                 d2.template own_or_null<PointObject>(khi)};
    if (!g.lo || !g.hi || !g.d2_lo || !g.d2_hi) return nullptr;
    // Untested first: an infinity or NaN reaches every component (see OwnSpline::interpolate).
    typename PointObject::Vector r;
    untested_first(
        [&] {
          r = evaluate<Untested>(g, klo, khi, s);
          return all_finite(r);
        },
        [&] {
          const BracketAccess<PointObject, Tested> tested{{}, klo, g.lo, g.hi, g.d2_lo, g.d2_hi};
          r = evaluate<Tested>(tested, klo, khi, s);
        });
    auto* point = new PointObject;
    const PointRef held = PointRef::adopt(point);
    point->values().assign(g.lo->values().S(), r);
    return held;
  }

  /// True when every control point is the component's own: decided once per rebuild, for
  /// all its steps, since no host code can run in between that would change it.
  bool own_points() { return ctrl_list().template all_own<PointObject>(); }

  /// The spline through the control points; on the component's own points (`own`) without
  /// the member calls (OwnSpline), with the same results.
  void fit_spline(bool own) {
    untested_first([&] { return own && own_.fit(ctrl_, d2_); }, [&] { Curve::fit(ctrl_, d2_); });
  }

  /// Rebuilds the resampled points: IPoints is raised to the number of segments when it is
  /// smaller, every segment gets the same n samples equally spaced in S, and a last sample
  /// lies at the last control point. Returns n.
  ///
  /// When every control point is the component's own (`own`), the samples are evaluated on
  /// values read once (OwnSpline) instead of through InterpS: the same statements in the same
  /// order.
  Integer resample(bool own) {
    samples_.clear();
    const Integer c = ctrl_->Count();
    ipoints_ = raised_ipoints(c, ipoints_);
    const Integer n = segment_samples(c, ipoints_);
    OwnSpline<PointObject>& spline = own_;
    if (own && spline.load(ctrl_, d2_)) {
      samples_.reserve(static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(n) + 1);
      sweep(
          c, n, [&](Integer i) { return spline.S(i); },
          [&](Single s0, Single delta) { own_segment(spline, s0, delta, n); },
          [&](Single s) { add_own_sample(spline, s); });
    } else {
      sweep(
          c, n, [&](Integer i) { return Curve::S(ctrl_, i); },
          [&](Single s0, Single delta) {
            const Integer last_sample = sub(n, Integer{1});
            for (Integer j = 0; j <= last_sample; ++j) {
              Single s;
              position(s, s0, j, delta);
              add_sample(s);
            }
          },
          [&](Single s) { add_sample(s); });
    }
    return n;
  }

  /// The sample positions: n per segment from its start, s0 + j * delta, then the last
  /// control point's S. `s_at(i)` reads S of control point i, `segment(s0, delta)` adds the
  /// samples j = 0 to n - 1 of a segment, and `sample(s)` the last point.
  template <class SAt, class Segment, class Sample>
  void sweep(Integer c, Integer n, SAt s_at, Segment segment, Sample sample) {
    const Integer last_segment = sub(c, Integer{2});
    for (Integer i = 0; i <= last_segment; ++i) {
      const Single s0 = s_at(i);
      const Single s1 = s_at(add(i, Integer{1}));
      Single delta;
      put(delta, (Dbl(s1) - s0) / n);
      segment(s0, delta);
    }
    sample(s_at(sub(c, Integer{1})));
  }

  /// The position of sample j of a segment: s0 + j * delta, rounded once.
  template <class Put = Tested>
  CORVANE_INLINE static void position(Single& s, Single s0, Integer j, Single delta) {
    put<Put>(s, CORVANE_STATEMENT(N, N(s0) + N(j) * delta));
  }

  /// The samples j = 0 to n - 1 of a segment on the component's own values, in runs: a run's
  /// positions and evaluations go first without the tests, all together, so that the
  /// processor overlaps them; when everything comes out finite they are the values the
  /// tested statements give, and the run's points are added in order. A position that is not
  /// finite makes its evaluation's weights and so every component infinite or NaN, so the
  /// components' check covers it. A run where anything does not come out finite is done
  /// again one sample at a time, tested, as the statements stand.
  void own_segment(const OwnSpline<PointObject>& own, Single s0, Single delta, Integer n) {
    using Vector = typename PointObject::Vector;
    constexpr int kRun = OwnSpline<PointObject>::kMaxRun;
    std::array<Single, kRun> s;
    std::array<Vector, kRun> r;
    typename PointObject::Values v;
    for (int j0 = 0; j0 < n; j0 += kRun) {
      const int m = std::min(kRun, n - j0);
      untested_first(
          [&] {
            for (int k = 0; k < m; ++k)
              position<Untested>(s[k], s0, static_cast<Integer>(j0 + k), delta);
            if (!own.interpolate_run(s.data(), m, r.data())) return false;
            for (int k = 0; k < m; ++k) {
              v.assign(s[k], r[k]);
              samples_.add(v);
            }
            return true;
          },
          [&] {
            for (int k = 0; k < m; ++k) {
              Single p;
              position(p, s0, static_cast<Integer>(j0 + k), delta);
              add_own_sample(own, p);
            }
          });
    }
  }

  /// The spline's point at `s` on the component's own values, given that S.
  void add_own_sample(const OwnSpline<PointObject>& own, Single s) {
    typename PointObject::Values v;
    v.assign(s, own.interpolate(s));
    samples_.add(v);
  }

  /// The spline's point at `s`, evaluated through the object's own interface, given that S.
  /// The point is the component's own; the list keeps its values.
  void add_sample(Single s) {
    const PointRef p = self().InterpS(s);
    p->S(s);
    samples_.add(PointObject::values_of(*p));
  }

  int rebuilds_ = 0;  // rebuilds running now, nested through host code
  // The fast paths' arrays, kept between rebuilds.
  OwnSpline<PointObject> own_;
};

}  // namespace corvane::detail
