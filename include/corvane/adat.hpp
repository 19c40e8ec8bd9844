#pragma once

#include "corvane/ref.hpp"
#include "corvane/types.hpp"

namespace corvane {

/// A point of a blade-angle distribution: curve position S, wrap angle Theta, blade angle
/// Beta. Its arithmetic works on (Theta, Beta), Theta first, and never touches S.
/// Members are declared in the interface's slot order.
class CORVANE_EXPORT ADat : public Object {
 public:
  /// S, Theta, Beta := those of `apnt`, read and stored in that order.
  virtual void Copy(const Ref<ADat>& apnt) = 0;
  virtual void Beta(Single vData) = 0;
  /// Second angle: the blade angle in ADef.
  virtual Single Beta() = 0;
  virtual void Theta(Single vData) = 0;
  /// First angle: the wrap angle in ADef.
  virtual Single Theta() = 0;
  virtual void S(Single vData) = 0;
  /// Curve position.
  virtual Single S() = 0;
  /// c := p2.c + p1.c.
  virtual void Plus2(const Ref<ADat>& p1, const Ref<ADat>& p2) = 0;
  /// c := c - p1.c.
  virtual void Minus(const Ref<ADat>& p1) = 0;
  /// c := p1.c - p2.c.
  virtual void Minus2(const Ref<ADat>& p1, const Ref<ADat>& p2) = 0;
  /// c := p1.c / p2.c.
  virtual void Div2(const Ref<ADat>& p1, const Ref<ADat>& p2) = 0;
  /// c := p1.c + c.
  virtual void Plus(const Ref<ADat>& p1) = 0;
  /// c := c + factor.
  virtual void Plusf(Single factor) = 0;
  /// c := p1.c * c.
  virtual void Mult(const Ref<ADat>& p1) = 0;
  /// c := c / p1.c.
  virtual void Div(const Ref<ADat>& p1) = 0;
  /// c := c * factor.
  virtual void Multf(Single factor) = 0;
  /// c := factor / c (the factor is the dividend).
  virtual void Divf(Single factor) = 0;
};

}  // namespace corvane
