#pragma once

#include <array>

#include "corvane/mdat.hpp"
#include "frame/recycler.hpp"
#include "points/point.hpp"

namespace corvane::detail {

/// The component's meanline point: S, then the vector (M, Mp, R, Z).
class MDatObject final : public Point<MDat, MDatObject> {
 public:
  // Points are made and dropped by the tens of thousands on every rebuild.
  static void* operator new(std::size_t size) {
    return size == sizeof(MDatObject) ? Recycler<sizeof(MDatObject)>::allocate()
                                      : ::operator new(size);
  }
  static void operator delete(void* p, std::size_t size) noexcept {
    if (size == sizeof(MDatObject)) {
      Recycler<sizeof(MDatObject)>::release(p);
    } else {
      ::operator delete(p);
    }
  }

  using Vector = std::array<Single, 4>;

  void Copy(const Ref<MDat>& mpnt) override {
    Hold hold(this);
    s_ = mpnt->S();
    m_ = mpnt->M();
    mp_ = mpnt->Mp();
    r_ = mpnt->R();
    z_ = mpnt->Z();
  }
  void Z(Single vData) override { z_ = vData; }
  Single Z() override { return z_; }
  void R(Single vData) override { r_ = vData; }
  Single R() override { return r_; }
  void Mp(Single vData) override { mp_ = vData; }
  Single Mp() override { return mp_; }
  void M(Single vData) override { m_ = vData; }
  Single M() override { return m_; }
  void S(Single vData) override { s_ = vData; }
  Single S() override { return s_; }

  Single Dist(const Ref<MDat>& mpnt) override {
    Hold hold(this);
    const Single r1 = mpnt->R();
    const Single z1 = mpnt->Z();
    return distance(r1, z1);
  }

  /// The distance in the Z-R plane to a point at (z1, r1): squares by the power function,
  /// each difference and the sum tested, the final rounding not (+infinity when too far).
  Single distance(Single r1, Single z1) const {
    double dz, a, dr, b, sum, d;
    store(dz, Dbl(z_) - z1);
    store(a, power(dz, 2.0));
    store(dr, Dbl(r_) - r1);
    store(b, power(dr, 2.0));
    store(sum, Dbl(b) + a);
    store(d, square_root(sum));
    return static_cast<Single>(d);
  }

  template <class F>
  void each(F& f) {
    f(m_, [](auto& p) { return p.M(); });
    f(mp_, [](auto& p) { return p.Mp(); });
    f(r_, [](auto& p) { return p.R(); });
    f(z_, [](auto& p) { return p.Z(); });
  }

  // Direct access for the definitions' fast paths, which work on their own points only.
  Single s() const noexcept { return s_; }
  Vector vector() const noexcept { return {m_, mp_, r_, z_}; }
  void assign(Single s, const Vector& v) noexcept {
    s_ = s;
    m_ = v[0];
    mp_ = v[1];
    r_ = v[2];
    z_ = v[3];
  }

 private:
  Single s_ = 0;
  Single m_ = 0;
  Single mp_ = 0;
  Single r_ = 0;
  Single z_ = 0;
};

}  // namespace corvane::detail
