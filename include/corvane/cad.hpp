#pragma once

// CAD export of the blade through OpenCASCADE: the blade as one closed solid bounded by
// B-spline surfaces (degree 3 both ways) through every section point, written as STEP
// (AP214), IGES and STL. Built only when OpenCASCADE is found (CORVANE_HAS_CAD).

#include <array>
#include <string>
#include <vector>

#include "corvane/design.hpp"

namespace corvane::cad {

/// Which files to make, and how.
struct ExportOptions {
  bool step = false;   ///< blade.step (AP214, the design's length unit)
  bool iges = false;   ///< blade.iges
  bool stl = false;    ///< blade.stl, a closed triangle mesh of the solid
  bool wheel = false;  ///< all blades about the axis instead of one
  /// Largest distance of the STL's triangles from the solid, as a fraction of the smallest
  /// span's chord.
  double stl_tolerance = design::kDefaultStlTolerance;
};

/// What the solid of a blade is made of, for the summary and the tests.
struct SolidFacts {
  double volume = 0;      ///< of one blade, in the design's length unit cubed
  int faces = 0;          ///< pressure, suction, leading edge, trailing edge, hub, tip
  double chord = 0;       ///< the smallest given span's chord, the scale of the tolerances
  double stl_deflection;  ///< the STL's chordal tolerance, in length units
};

/// Builds the solid of `blade` from its given spans and returns the files asked for as
/// (name, content) pairs, ready for write_blade. Throws design::InputError naming what was
/// being built when OpenCASCADE fails or the result is not a valid closed solid.
std::vector<design::NamedFile> cad_files(const design::Blade& blade, const ExportOptions& options,
                                         SolidFacts* facts = nullptr);

/// A solid's sections on surfaces of revolution about Z: for each `surfaces` curve ((Z, R) from
/// upstream to downstream) the loop where the solid read from `path` (STEP or IGES, by its
/// extension) crosses the surface, `points` points in order around it (X, Y, Z). Throws
/// design::InputError when the file does not read or a surface misses the solid.
std::vector<std::vector<std::array<double, 3>>> solid_sections(
    const std::string& path, const std::vector<std::vector<std::array<double, 2>>>& surfaces,
    int points);

/// The STEP unit name of a design's length unit, as design::step_length_unit gives it.
std::string step_unit(const std::string& length_unit);

}  // namespace corvane::cad
