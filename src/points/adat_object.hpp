#pragma once

#include <array>

#include "corvane/adat.hpp"
#include "points/point.hpp"

namespace corvane::detail {

/// The state of an angle point: S, then the vector (Theta, Beta). The component's point
/// objects hold one, and a definition keeps its resampled points as plain values of it until
/// a host asks for one of them as an object.
class ADatValues : public PointState<ADatValues, 2> {
 public:
  /// The member table: the vector's components.
  static constexpr auto components() {
    return std::tuple{Member{&ADatValues::theta_, [](auto& p) { return p.Theta(); }},
                      Member{&ADatValues::beta_, [](auto& p) { return p.Beta(); }}};
  }

  Single Theta() const noexcept { return theta_; }
  void Theta(Single v) noexcept { theta_ = v; }
  Single Beta() const noexcept { return beta_; }
  void Beta(Single v) noexcept { beta_ = v; }

 private:
  Single theta_ = 0;
  Single beta_ = 0;
};

/// The component's angle point.
class ADatObject final : public Point<ADat, ADatObject, ADatValues> {
 public:
  void Beta(Single vData) override { v_.Beta(vData); }
  Single Beta() override { return v_.Beta(); }
  void Theta(Single vData) override { v_.Theta(vData); }
  Single Theta() override { return v_.Theta(); }
};

}  // namespace corvane::detail
