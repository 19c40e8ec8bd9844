#pragma once

#include <array>

#include "corvane/adat.hpp"
#include "points/point.hpp"

namespace corvane::detail {

/// The state of an angle point: S, then the vector (Theta, Beta). The component's point
/// objects hold one, and a definition keeps its resampled points as plain values of it until
/// a host asks for one of them as an object.
class ADatValues {
 public:
  using Vector = std::array<Single, 2>;

  Single S() const noexcept { return s_; }
  void S(Single v) noexcept { s_ = v; }
  Single Theta() const noexcept { return theta_; }
  void Theta(Single v) noexcept { theta_ = v; }
  Single Beta() const noexcept { return beta_; }
  void Beta(Single v) noexcept { beta_ = v; }

  Vector vector() const noexcept { return {theta_, beta_}; }
  void assign(Single s, const Vector& v) noexcept {
    s_ = s;
    theta_ = v[0];
    beta_ = v[1];
  }

  /// f(component, getter) for every component of the vector, in order; getter(point) reads
  /// the same component of another point.
  template <class F>
  void each(F& f) {
    f(theta_, [](auto& p) { return p.Theta(); });
    f(beta_, [](auto& p) { return p.Beta(); });
  }

 private:
  Single s_ = 0;
  Single theta_ = 0;
  Single beta_ = 0;
};

/// The component's angle point.
class ADatObject final : public Point<ADat, ADatObject, ADatValues> {
 public:
  void Copy(const Ref<ADat>& apnt) override {
    Hold hold(this);
    v_.S(apnt->S());
    v_.Theta(apnt->Theta());
    v_.Beta(apnt->Beta());
  }
  void Beta(Single vData) override { v_.Beta(vData); }
  Single Beta() override { return v_.Beta(); }
  void Theta(Single vData) override { v_.Theta(vData); }
  Single Theta() override { return v_.Theta(); }
  void S(Single vData) override { v_.S(vData); }
  Single S() override { return v_.S(); }

  /// The state of any angle point, read through its members.
  static Values values_of(ADat& p) {
    Values v;
    v.S(p.S());
    v.Theta(p.Theta());
    v.Beta(p.Beta());
    return v;
  }
};

}  // namespace corvane::detail
