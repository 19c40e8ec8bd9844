#pragma once

#include "corvane/adat.hpp"

namespace corvane {

/// A blade-angle distribution: control points fitted with a natural cubic spline over S,
/// resampled, and converted between blade angle and wrap angle along Mp = MaxMp * S.
/// Members are declared in the interface's slot order.
class CORVANE_EXPORT ADef : public Object {
 public:
  /// Number of control points.
  virtual Integer Count() = 0;
  /// The control point at `i`, or Nothing.
  virtual Ref<ADat> ItemAt(Integer i) = 0;
  /// The resampled point at `i` as the last Setup left it, or Nothing.
  virtual Ref<ADat> IntItemAt(Integer i) = 0;
  /// Appends the caller's own control point and marks the definition dirty.
  virtual void Add(const Ref<ADat>& apnt) = 0;
  /// Fits and resamples while Dirty.
  virtual void Setup() = 0;
  /// A new point on the fitted spline at `S`; its own S holds the bracket's lower abscissa.
  virtual Ref<ADat> InterpS(Single S) = 0;
  /// Wrap angle given to the first resampled point by ComputeTheta.
  virtual Single LETheta() = 0;
  virtual void LETheta(Single sngVal) = 0;
  /// Integrates tan(Beta) into Theta and writes Theta back into the control points.
  virtual void ComputeTheta() = 0;
  /// Differentiates Theta into Beta and writes Beta back into the control points.
  virtual void ComputeBeta() = 0;
  /// True while the resampled points are out of date.
  virtual bool Dirty() = 0;
  virtual void Dirty(bool blnVal) = 0;
  /// Requested number of resampling intervals.
  virtual Integer IPoints() = 0;
  virtual void IPoints(Integer intVal) = 0;
  /// Scale from S to Mp; the conversions do nothing while it is not above 0.
  virtual Single MaxMp() = 0;
  virtual void MaxMp(Single sngVal) = 0;
  /// Theta of the last control point.
  virtual Single MaxTheta() = 0;
};

}  // namespace corvane
