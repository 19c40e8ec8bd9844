#include "corvane/adef.hpp"

#include "curves/definition.hpp"

namespace corvane {
namespace {

using detail::Dbl;
using detail::Hold;
using detail::store;
using detail::store_untested_rounding;
using detail::sub;

/// The blade-angle distribution: the shared definition plus LETheta, MaxMp and the
/// conversions between blade angle and wrap angle along Mp = MaxMp * S.
class ADefObject final : public detail::Definition<ADef, ADat, ADatArr> {
 public:
  void Setup() override {
    Hold hold(this);
    if (!dirty_) return;
    fit_spline();
    resample();
    dirty_ = false;
  }

  Single LETheta() override { return le_theta_; }
  void LETheta(Single sngVal) override { le_theta_ = sngVal; }
  Single MaxMp() override { return max_mp_; }
  void MaxMp(Single sngVal) override { max_mp_ = sngVal; }

  /// Trapezoid rule on d(Theta) = tan(Beta) dMp along the resampled points, from LETheta.
  /// The running sum is binary64; each Theta is rounded without a test as it is stored.
  void ComputeTheta() override {
    Hold hold(this);
    if (!(max_mp_ > 0)) return;
    if (dirty_) self().Setup();
    double theta;
    store(theta, Dbl(le_theta_));
    int_->ItemAt(0)->Theta(le_theta_);
    const Integer last = sub(int_->Count(), Integer{1});
    for (Integer i = 1; i <= last; ++i) {
      const Integer prev = sub(i, Integer{1});
      double t1, t0, ds;
      store(t1, detail::tangent(int_->ItemAt(i)->Beta()));
      store(t0, detail::tangent(int_->ItemAt(prev)->Beta()));
      {
        const Single s1 = int_->ItemAt(i)->S(), s0 = int_->ItemAt(prev)->S();
        store(ds, Dbl(s1) - s0);
      }
      store(theta, Dbl(theta) + Dbl(ds) * ((Dbl(t0) + t1) * 0.5) * max_mp_);
      Single value;
      store_untested_rounding(value, theta);
      int_->ItemAt(i)->Theta(value);
    }
    write_back([](ADat& from, ADat& to) { to.Theta(from.Theta()); });
  }

  /// Backward differences: Beta = atan(dTheta / dMp) ending at each resampled point; the
  /// first point copies the second's. Each Beta is rounded without a test as it is stored.
  void ComputeBeta() override {
    Hold hold(this);
    if (!(max_mp_ > 0)) return;
    if (dirty_) self().Setup();
    const Integer last = sub(int_->Count(), Integer{1});
    for (Integer i = 1; i <= last; ++i) {
      const Integer prev = sub(i, Integer{1});
      double dtheta, dm;
      {
        const Single t1 = int_->ItemAt(i)->Theta(), t0 = int_->ItemAt(prev)->Theta();
        store(dtheta, Dbl(t1) - t0);
      }
      {
        const Single s1 = int_->ItemAt(i)->S(), s0 = int_->ItemAt(prev)->S();
        store(dm, (Dbl(s1) - s0) * max_mp_);
      }
      Single value;
      store_untested_rounding(value, detail::arc_tangent(Dbl(dtheta) / dm));
      int_->ItemAt(i)->Beta(value);
    }
    const Single second = int_->ItemAt(1)->Beta();
    int_->ItemAt(0)->Beta(second);
    write_back([](ADat& from, ADat& to) { to.Beta(from.Beta()); });
  }

  Single MaxTheta() override {
    Hold hold(this);
    return ctrl_->ItemAt(sub(ctrl_->Count(), Integer{1}))->Theta();
  }

 private:
  /// Copies one angle from resampled point k * n into control point k, for every k.
  template <class CopyAngle>
  void write_back(CopyAngle copy) {
    const Integer n = samples_per_segment();
    const Integer last = sub(ctrl_->Count(), Integer{1});
    for (Integer k = 0; k <= last; ++k) {
      const Ref<ADat> from = int_->ItemAt(detail::mul(k, n));
      copy(*from, *ctrl_->ItemAt(k));
    }
  }

  Single le_theta_ = 0;
  Single max_mp_ = -1.0f;
};

}  // namespace

template <>
Ref<ADef> create<ADef>() {
  return Ref<ADef>::adopt(new ADefObject);
}

}  // namespace corvane
