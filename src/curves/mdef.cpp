#include "corvane/mdef.hpp"

#include "curves/definition.hpp"
#include "lists/measure.hpp"
#include "points/mdat_object.hpp"

namespace corvane {
namespace {

using detail::Dbl;
using detail::Hold;
using detail::sub;

/// The meanline: the shared definition plus the length parameterisation of both point lists
/// and the lookups by Mp. Its Setup measures the control polygon, fits over its S, resamples,
/// measures the resampled polyline and gives each control point the S, M and Mp of its
/// resampled point.
class MDefObject final : public detail::Definition<MDef, MDat, MDatArr, detail::MDatObject> {
 public:
  /// Linear interpolation in the resampled points' (Mp, S), extrapolated from the end pairs.
  Single FindSFromMp(Single Mp) override {
    Hold hold(this);
    if (dirty_) self().Setup();
    const Integer i =
        samples_.plain()
            ? detail::bisect(samples_.count(), Mp,
                             [v = samples_.values()](Integer k) { return v[k].Mp(); })
            : detail::bisect(samples_.count(), Mp, [&](Integer k) { return sample_at(k).Mp(); });
    const Integer next = detail::add(i, Integer{1});
    // The resampled points are the component's own: a second read of S or Mp would give the
    // same value, so each is read once.
    const Single s0 = sample_at(i).S(), s1 = sample_at(next).S(), m0 = sample_at(i).Mp(),
                 m1 = sample_at(next).Mp();
    Single s;
    detail::put(s, CORVANE_STATEMENT(N, N(s0) + (N(s1) - s0) * (N(Mp) - m0) / (N(m1) - m0)));
    return s;
  }

  Ref<MDat> InterpMp(Single Mp) override {
    Hold hold(this);
    const Single s = self().FindSFromMp(Mp);
    return self().InterpS(s);
  }

  Single MaxMp() override {
    Hold hold(this);
    self().Setup();
    return ctrl_->ItemAt(sub(ctrl_->Count(), Integer{1}))->Mp();
  }

 private:
  /// The control list's Setup, with the decision whose the points are.
  void before_fit(bool own) override { detail::measure_list(ctrl_list(), own); }

  /// The measure of the resampled points, then the write-back.
  void after_resample(Integer n) override {
    measure_samples();
    const Integer last = sub(ctrl_->Count(), Integer{1});
    for (Integer k = 0; k <= last; ++k) {
      const detail::MDatValues r = sample_at(detail::mul(k, n));  // a copy: host code follows
      const Ref<MDat> c = ctrl_->ItemAt(k);
      c->S(r.S());
      c->M(r.M());
      c->Mp(r.Mp());
    }
  }

  /// The length parameterisation of the resampled points, as MDatArr.Setup gives it.
  void measure_samples() {
    if (samples_.count() <= 0) return;
    if (samples_.plain()) {
      // No host code runs meanwhile, so the array neither moves nor gets objects.
      detail::MDatValues* v = samples_.values();
      const Integer n = samples_.count();
      detail::measure([n] { return n; }, [v](Integer i) CORVANE_INLINE_LAMBDA { return v + i; });
    } else {
      detail::measure([&] { return samples_.count(); }, [&](Integer i) { return &sample_at(i); });
    }
  }
};

}  // namespace

template <>
Ref<MDef> create<MDef>() {
  return Ref<MDef>::adopt(new MDefObject);
}

}  // namespace corvane
