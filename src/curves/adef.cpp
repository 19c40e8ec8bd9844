#include "corvane/adef.hpp"

#include <algorithm>
#include <array>

#include "curves/definition.hpp"
#include "points/adat_object.hpp"

namespace corvane {
namespace {

using detail::Dbl;
using detail::Hold;
using detail::put;
using detail::sub;

/// The blade-angle distribution: the shared definition plus LETheta, MaxMp and the
/// conversions between blade angle and wrap angle along Mp = MaxMp * S.
class ADefObject final : public detail::Definition<ADef, ADat, ADatArr, detail::ADatObject> {
 public:
  Single LETheta() override { return le_theta_; }
  void LETheta(Single sngVal) override { le_theta_ = sngVal; }
  Single MaxMp() override { return max_mp_; }
  void MaxMp(Single sngVal) override { max_mp_ = sngVal; }

  /// Trapezoid rule on d(Theta) = tan(Beta) dMp along the resampled points, from LETheta.
  /// The running sum is binary64; each Theta is rounded without a test as it is stored.
  /// tan(Beta) of a point is worked out once and used for both steps it belongs to.
  void ComputeTheta() override {
    Hold hold(this);
    if (!(max_mp_ > 0)) return;
    if (dirty_) self().Setup();
    if (samples_.plain() && samples_.count() > 0) {
      // No host code runs in the sum, so the array neither moves nor gets objects.
      detail::ADatValues* v = samples_.values();
      integrate([v](Integer i) { return v + i; });
    } else {
      integrate([&](Integer i) { return &sample_at(i); });
    }
    write_back([](const detail::ADatValues& from, ADat& to) { to.Theta(from.Theta()); });
  }

  /// Backward differences: Beta = atan(dTheta / dMp) ending at each resampled point; the
  /// first point copies the second's. Each Beta is rounded without a test as it is stored.
  void ComputeBeta() override {
    Hold hold(this);
    if (!(max_mp_ > 0)) return;
    if (dirty_) self().Setup();
    const Integer last = sub(samples_.count(), Integer{1});
    for (Integer i = 1; i <= last; ++i) {
      auto& p1 = sample_at(i);
      auto& p0 = sample_at(sub(i, Integer{1}));
      double dtheta, dm;
      put(dtheta, Dbl(p1.Theta()) - p0.Theta());
      put(dm, (Dbl(p1.S()) - p0.S()) * max_mp_);
      Single value;
      put<detail::RoundingUntested>(value, detail::arc_tangent(Dbl(dtheta) / dm));
      p1.Beta(value);
    }
    const Single second = sample_at(1).Beta();
    sample_at(0).Beta(second);
    write_back([](const detail::ADatValues& from, ADat& to) { to.Beta(from.Beta()); });
  }

  Single MaxTheta() override {
    Hold hold(this);
    return ctrl_->ItemAt(sub(ctrl_->Count(), Integer{1}))->Theta();
  }

 private:
  /// The trapezoid sum along the resampled points reached by at(i).
  template <class At>
  void integrate(At at) {
    double theta;
    put(theta, Dbl(le_theta_));
    at(0)->Theta(le_theta_);
    const Integer last = sub(samples_.count(), Integer{1});
    // tan(Beta) of the points ahead, worked out two at a time without the bookkeeping: the
    // values their statements give (the sum below changes no Beta).
    constexpr int kAhead = 32;
    std::array<double, kAhead> tangents;
    int first = 0, end = 0;  // tangents[k - first] belongs to point k, for first <= k < end
    const auto work_out_from = [&](int k) {
      first = k;
      end = std::min(k + kAhead, last + 1);
      int j = first;
      for (; j + 1 < end; j += 2) {
        const double x[2] = {at(static_cast<Integer>(j))->Beta(),
                             at(static_cast<Integer>(j + 1))->Beta()};
        detail::tan_rn_pair(x, &tangents[j - first]);
      }
      if (j < end) tangents[j - first] = detail::tan_rn(at(static_cast<Integer>(j))->Beta());
    };
    work_out_from(0);  // the points are visited in rising order from 0
    const auto tangent_of = [&](Integer k) CORVANE_INLINE_LAMBDA {
      if (k >= end) [[unlikely]]
        work_out_from(k);
      return tangents[k - first];
    };
    double t_before = 0;
    for (Integer i = 1; i <= last; ++i) {
      auto* p1 = at(i);
      auto* p0 = at(sub(i, Integer{1}));
      double t1, t0, ds;
      // The tangents' untested values were worked out ahead, a block at a time.
      put(t1, CORVANE_STATEMENT(N, detail::tangent(N(p1->Beta()))), tangent_of(i));
      if (i == 1) {
        put(t0, CORVANE_STATEMENT(N, detail::tangent(N(p0->Beta()))), tangent_of(0));
      } else {
        t0 = t_before;
      }
      put(ds, CORVANE_STATEMENT(N, N(p1->S()) - p0->S()));
      put(theta, CORVANE_STATEMENT(N, N(theta) + N(ds) * ((N(t0) + t1) * 0.5) * max_mp_));
      Single value;
      put<detail::RoundingUntested>(value, Dbl(theta));
      p1->Theta(value);
      t_before = t1;
    }
  }

  /// Copies one angle from resampled point k * n into control point k, for every k.
  template <class CopyAngle>
  void write_back(CopyAngle copy) {
    const Integer n = samples_per_segment();
    const Integer last = sub(ctrl_->Count(), Integer{1});
    for (Integer k = 0; k <= last; ++k) {
      const detail::ADatValues from = sample_at(detail::mul(k, n));  // a copy: host code follows
      copy(from, *ctrl_->ItemAt(k));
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
