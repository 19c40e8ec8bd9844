#pragma once

#include "corvane/mdat.hpp"

namespace corvane {

/// A growable list of shared MDat points with bisections on S and Mp, and the meanline's
/// length parameterisation. Members are declared in the interface's slot order.
class CORVANE_EXPORT MDatArr : public Object {
 public:
  /// Marker set by Add, cleared by Setup; the list itself never reads it.
  virtual bool Dirty() = 0;
  virtual void Dirty(bool blnVal) = 0;
  /// Number of points stored.
  virtual Integer Count() = 0;
  /// The stored point at `i`, or Nothing outside 0 to Count - 1.
  virtual Ref<MDat> ItemAt(Integer i) = 0;
  /// Appends the caller's own point (Nothing allowed).
  virtual void Add(const Ref<MDat>& mpnt) = 0;
  /// Writes M, Mp and the normalised S into points 1 to Count - 1 from their Z and R.
  virtual void Setup() = 0;
  /// Left end of the pair of neighbours whose S brackets `S`.
  virtual Integer FindIndexFromS(Single S) = 0;
  /// Left end of the pair of neighbours whose Mp brackets `Mp`.
  virtual Integer FindIndexFromMp(Single Mp) = 0;
  /// Releases every point and returns to the initial capacity.
  virtual void Clear() = 0;
};

}  // namespace corvane
