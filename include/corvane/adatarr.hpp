#pragma once

#include "corvane/adat.hpp"

namespace corvane {

/// A growable list of shared ADat points with a bisection on S.
/// Members are declared in the interface's slot order.
class CORVANE_EXPORT ADatArr : public Object {
 public:
  /// Marker set by Add; the list itself never reads it.
  virtual bool Dirty() = 0;
  virtual void Dirty(bool blnVal) = 0;
  /// Number of points stored.
  virtual Integer Count() = 0;
  /// The stored point at `i`, or Nothing outside 0 to Count - 1.
  virtual Ref<ADat> ItemAt(Integer i) = 0;
  /// Appends the caller's own point (Nothing allowed).
  virtual void Add(const Ref<ADat>& apnt) = 0;
  /// Does nothing.
  virtual void Setup() = 0;
  /// Left end of the pair of neighbours whose S brackets `S`.
  virtual Integer FindIndexFromS(Single S) = 0;
  /// Releases every point and returns to the initial capacity.
  virtual void Clear() = 0;
};

}  // namespace corvane
