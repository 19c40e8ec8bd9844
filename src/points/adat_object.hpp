#pragma once

#include <array>

#include "corvane/adat.hpp"
#include "points/point.hpp"

namespace corvane::detail {

/// The state of an angle point: S, then the vector (Theta, Beta). The component's point
/// objects hold one, and a definition keeps its resampled points as plain values of it until
/// a host asks for one of them as an object.
class ADatValues : public PointState<ADatValues, 3> {
 public:
  /// The member table.
  static constexpr auto members() {
    return std::tuple{Member{&ADatValues::s_, [](auto& p) { return p.S(); }},
                      Member{&ADatValues::theta_, [](auto& p) { return p.Theta(); }},
                      Member{&ADatValues::beta_, [](auto& p) { return p.Beta(); }}};
  }

  Single S() const noexcept { return s_; }
  void S(Single v) noexcept { s_ = v; }
  Single Theta() const noexcept { return theta_; }
  void Theta(Single v) noexcept { theta_ = v; }
  Single Beta() const noexcept { return beta_; }
  void Beta(Single v) noexcept { beta_ = v; }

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
    v_.read(*apnt);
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
    v.read(p);
    return v;
  }
};

}  // namespace corvane::detail
