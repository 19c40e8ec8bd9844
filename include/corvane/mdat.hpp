#pragma once

#include "corvane/ref.hpp"
#include "corvane/types.hpp"

namespace corvane {

/// A point of a meridional meanline: axial position Z, radius R, and the coordinates along
/// the meanline M, Mp and S. Its arithmetic works on (M, Mp, R, Z), in that order, and never
/// touches S. Members are declared in the interface's slot order.
class CORVANE_EXPORT MDat : public Object {
 public:
  /// S, M, Mp, R, Z := those of `mpnt`, read and stored in that order.
  virtual void Copy(const Ref<MDat>& mpnt) = 0;
  virtual void Z(Single vData) = 0;
  /// Axial position.
  virtual Single Z() = 0;
  virtual void R(Single vData) = 0;
  /// Radius.
  virtual Single R() = 0;
  virtual void Mp(Single vData) = 0;
  /// Dimensionless meridional coordinate, the discrete integral of dm / r.
  virtual Single Mp() = 0;
  virtual void M(Single vData) = 0;
  /// Meridional length from the first point.
  virtual Single M() = 0;
  virtual void S(Single vData) = 0;
  /// Normalised meridional length, 0 to 1.
  virtual Single S() = 0;
  /// Straight distance to `mpnt` in the Z-R plane.
  virtual Single Dist(const Ref<MDat>& mpnt) = 0;
  /// c := p2.c + p1.c.
  virtual void Plus2(const Ref<MDat>& p1, const Ref<MDat>& p2) = 0;
  /// c := c - p1.c.
  virtual void Minus(const Ref<MDat>& p1) = 0;
  /// c := p1.c - p2.c.
  virtual void Minus2(const Ref<MDat>& p1, const Ref<MDat>& p2) = 0;
  /// c := c / p1.c.
  virtual void Div(const Ref<MDat>& p1) = 0;
  /// c := p1.c / p2.c.
  virtual void Div2(const Ref<MDat>& p1, const Ref<MDat>& p2) = 0;
  /// c := p1.c + c.
  virtual void Plus(const Ref<MDat>& p1) = 0;
  /// c := c + factor.
  virtual void Plusf(Single factor) = 0;
  /// c := p1.c * c.
  virtual void Mult(const Ref<MDat>& p1) = 0;
  /// c := c * factor.
  virtual void Multf(Single factor) = 0;
  /// c := factor / c (the factor is the dividend).
  virtual void Divf(Single factor) = 0;
};

}  // namespace corvane
