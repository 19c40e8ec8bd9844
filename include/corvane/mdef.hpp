#pragma once

#include "corvane/mdat.hpp"

namespace corvane {

/// A meridional meanline: control points measured along their polygon, fitted with a natural
/// cubic spline over S, resampled and measured again, with lookups by Mp.
/// Members are declared in the interface's slot order.
class CORVANE_EXPORT MDef : public Object {
 public:
  /// Number of control points.
  virtual Integer Count() = 0;
  /// The control point at `i`, or Nothing.
  virtual Ref<MDat> ItemAt(Integer i) = 0;
  /// The resampled point at `i` as the last Setup left it, or Nothing.
  virtual Ref<MDat> IntItemAt(Integer i) = 0;
  /// Appends the caller's own control point and marks the definition dirty.
  virtual void Add(const Ref<MDat>& mpnt) = 0;
  /// Measures, fits, resamples, measures again and writes back while Dirty.
  ///
  /// The fit is over S of the control polygon. The write-back then gives each control point
  /// the S, M and Mp of its resampled point, that is the resampled polyline's measure, while
  /// the spline keeps the second derivatives it was fitted with: until the next rebuild,
  /// InterpS evaluates them over the new S. It still passes through the control points, but
  /// between them it is not the natural spline through the new S. A rebuild measures the
  /// polygon again and gives the same points.
  virtual void Setup() = 0;
  /// A new point on the fitted spline at `S`; its own S holds the bracket's lower abscissa.
  virtual Ref<MDat> InterpS(Single S) = 0;
  /// The S at which the resampled meanline reaches `Mp`.
  virtual Single FindSFromMp(Single Mp) = 0;
  /// The spline's point at the S where the meanline reaches `Mp`.
  virtual Ref<MDat> InterpMp(Single Mp) = 0;
  /// The total Mp of the meanline (always runs Setup first).
  virtual Single MaxMp() = 0;
  /// True while the resampled points are out of date.
  virtual bool Dirty() = 0;
  virtual void Dirty(bool blnVal) = 0;
  /// Requested number of resampling intervals.
  virtual Integer IPoints() = 0;
  virtual void IPoints(Integer intVal) = 0;
};

}  // namespace corvane
