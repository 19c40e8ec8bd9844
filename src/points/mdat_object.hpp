#pragma once

#include <array>

#include "corvane/mdat.hpp"
#include "points/point.hpp"

namespace corvane::detail {

/// The state of a meanline point: S, then the vector (M, Mp, R, Z). The component's point
/// objects hold one, and a definition keeps its resampled points as plain values of it until
/// a host asks for one of them as an object.
class MDatValues : public PointState<MDatValues, 4> {
 public:
  /// The member table: the vector's components.
  static constexpr auto components() {
    return std::tuple{Member{&MDatValues::m_, [](auto& p) { return p.M(); }},
                      Member{&MDatValues::mp_, [](auto& p) { return p.Mp(); }},
                      Member{&MDatValues::r_, [](auto& p) { return p.R(); }},
                      Member{&MDatValues::z_, [](auto& p) { return p.Z(); }}};
  }

  Single M() const noexcept { return m_; }
  void M(Single v) noexcept { m_ = v; }
  Single Mp() const noexcept { return mp_; }
  void Mp(Single v) noexcept { mp_ = v; }
  Single R() const noexcept { return r_; }
  void R(Single v) noexcept { r_ = v; }
  Single Z() const noexcept { return z_; }
  void Z(Single v) noexcept { z_ = v; }

  /// The distance in the Z-R plane to a point at (z1, r1): the squares as products,
  /// each difference and the sum tested (as Put stores them), the final rounding not
  /// (+infinity when too far).
  template <class Put = Tested>
  CORVANE_INLINE Single distance(Single r1, Single z1) const {
    double dz, a, dr, b, sum, d;
    put<Put>(dz, CORVANE_STATEMENT(N, N(z_) - z1));
    put<Put>(a, CORVANE_STATEMENT(N, square(N(dz))));
    put<Put>(dr, CORVANE_STATEMENT(N, N(r_) - r1));
    put<Put>(b, CORVANE_STATEMENT(N, square(N(dr))));
    put<Put>(sum, CORVANE_STATEMENT(N, N(b) + a));
    put<Put>(d, CORVANE_STATEMENT(N, square_root(N(sum))));
    return to_single(d);
  }

 private:
  Single m_ = 0;
  Single mp_ = 0;
  Single r_ = 0;
  Single z_ = 0;
};

/// The component's meanline point.
class MDatObject final : public Point<MDat, MDatObject, MDatValues> {
 public:
  void Z(Single vData) override { v_.Z(vData); }
  Single Z() override { return v_.Z(); }
  void R(Single vData) override { v_.R(vData); }
  Single R() override { return v_.R(); }
  void Mp(Single vData) override { v_.Mp(vData); }
  Single Mp() override { return v_.Mp(); }
  void M(Single vData) override { v_.M(vData); }
  Single M() override { return v_.M(); }

  Single Dist(const Ref<MDat>& mpnt) override {
    Hold hold(this);
    const Single r1 = mpnt->R();
    const Single z1 = mpnt->Z();
    return v_.distance(r1, z1);
  }
};

}  // namespace corvane::detail
