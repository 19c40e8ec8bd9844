#pragma once

// The blade's solid as OpenCASCADE shapes, for the exporters and the tests.

#include <Geom_BSplineSurface.hxx>
#include <TopoDS_Shape.hxx>
#include <array>
#include <string>

#include "corvane/design.hpp"

namespace corvane::cad::detail {

struct BladeSolid {
  /// Leading edge, pressure side, trailing edge, suction side: v is the span fraction, u runs
  /// along the loop.
  std::array<Handle(Geom_BSplineSurface), 4> sides;
  TopoDS_Shape solid;
  double chord = 0;  ///< the smallest given span's chord
};

/// Builds the solid of one blade from the given sections; throws design::InputError naming
/// what was being built when that fails.
BladeSolid build_solid(const design::Blade& blade);

}  // namespace corvane::cad::detail
