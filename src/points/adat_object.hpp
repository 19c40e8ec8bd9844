#pragma once

#include <array>

#include "corvane/adat.hpp"
#include "frame/recycler.hpp"
#include "points/point.hpp"

namespace corvane::detail {

/// The component's angle point: S, then the vector (Theta, Beta).
class ADatObject final : public Point<ADat, ADatObject> {
 public:
  // Points are made and dropped by the tens of thousands on every rebuild.
  static void* operator new(std::size_t size) {
    return size == sizeof(ADatObject) ? Recycler<sizeof(ADatObject)>::allocate()
                                      : ::operator new(size);
  }
  static void operator delete(void* p, std::size_t size) noexcept {
    if (size == sizeof(ADatObject)) {
      Recycler<sizeof(ADatObject)>::release(p);
    } else {
      ::operator delete(p);
    }
  }

  using Vector = std::array<Single, 2>;

  void Copy(const Ref<ADat>& apnt) override {
    Hold hold(this);
    s_ = apnt->S();
    theta_ = apnt->Theta();
    beta_ = apnt->Beta();
  }
  void Beta(Single vData) override { beta_ = vData; }
  Single Beta() override { return beta_; }
  void Theta(Single vData) override { theta_ = vData; }
  Single Theta() override { return theta_; }
  void S(Single vData) override { s_ = vData; }
  Single S() override { return s_; }

  template <class F>
  void each(F& f) {
    f(theta_, [](auto& p) { return p.Theta(); });
    f(beta_, [](auto& p) { return p.Beta(); });
  }

  // Direct access for the definitions' fast paths, which work on their own points only.
  Single s() const noexcept { return s_; }
  Vector vector() const noexcept { return {theta_, beta_}; }
  void assign(Single s, const Vector& v) noexcept {
    s_ = s;
    theta_ = v[0];
    beta_ = v[1];
  }

 private:
  Single s_ = 0;
  Single theta_ = 0;
  Single beta_ = 0;
};

}  // namespace corvane::detail
