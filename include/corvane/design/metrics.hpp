#pragma once

// What a design review measures on the built blade: the throat and the passage between
// neighbouring blades, and each section's own figures, for every span written.

#include <string>
#include <vector>

#include "corvane/design/blade.hpp"

namespace corvane::design {

/// Where on a section a figure lies.
struct SectionPlace {
  double s = 0, mp = 0, z = 0, r = 0, theta = 0;
};

/// One span's figures, measured on its built section (not restated from the design) at the
/// density each needs. Beside the figures the design states, the design's own value: NaN
/// where the design states none at this span (a span blended between a table design's given
/// spans). Angles in radians, lengths in the design's unit.
struct SpanMetrics {
  double span = 0;
  /// The narrowest passage from this blade (its pressure side and edges) to the next blade
  /// (its suction side and edges; it sits one pitch 2 pi / count away, on the pressure side),
  /// along the span's surface of revolution.
  double throat = 0;
  double throat_pitch = 0;                 ///< the pitch 2 pi R / count at the throat's mean radius
  SectionPlace throat_blade, throat_next;  ///< its ends, on this blade and on the next
  /// The thickest point, thickness measured as the construction lays it off: between the
  /// pressure and suction points of one S, in (dm, R_camber dTheta).
  double t_max = 0, s_t_max = 0;
  double le_radius = 0, te_radius = 0;  ///< the edges' radii of curvature at their tips (cut: 0)
  double le_wedge = 0, te_wedge = 0;    ///< the angle between the two sides where they end
  double chord = 0;                     ///< straight distance between the camber line's ends
  /// The chord line's angle in (m', Theta) from the meridional direction, signed as Beta.
  double stagger = 0;
  double beta_in = 0, beta_out = 0;  ///< the camber line's angles at its ends
  double camber = 0;                 ///< beta_out - beta_in
  double wrap = 0;                   ///< Theta of the camber line's end less its start
  double pitch = 0;                  ///< 2 pi R / count at the mean radius of the camber's ends
  double solidity = 0;               ///< chord / pitch
  double t_max_design = 0, s_t_max_design = 0, le_radius_design = 0, te_radius_design = 0,
         te_wedge_design = 0, beta_in_design = 0, beta_out_design = 0;
};

/// The passage between two neighbouring blades on an S grid common to every span.
struct PassageMetrics {
  std::vector<double> s;  ///< S of the camber point (m'/MaxMp): 0, 0.02, ..., 1
  /// Per span, per S: m', Z and R of the camber point (the quasi-orthogonal joins them from
  /// hub to shroud); the circumferential gap R dTheta at that m' from the pressure side of one
  /// blade to the suction side of the next; the blockage, the blade's circumferential
  /// thickness over the pitch (gap = pitch (1 - blockage)).
  std::vector<std::vector<double>> mp, z, r, gap, blockage;
  /// A(S): the gap integrated along the quasi-orthogonal from hub to shroud, the area of the
  /// passage between two blades there.
  std::vector<double> area;
};

struct BladeMetrics {
  std::vector<SpanMetrics> spans;  ///< hub to shroud, one per span written
  PassageMetrics passage;
  /// The throat area: the throat width integrated from hub to shroud along the throat line,
  /// across the spans' surfaces (trapezoids between the spans measured).
  double throat_area = 0;
};

/// The blade's figures at the spans it writes with `spans` (as Blade::sections). A blade
/// whose neighbours overlap it somewhere between the given spans is refused first, with the
/// pitch rule's message.
CORVANE_EXPORT BladeMetrics measure(const Blade& blade, int spans = 0);
/// The same for sections already built.
CORVANE_EXPORT BladeMetrics measure(const Blade& blade, const std::vector<ShapedSection>& sections);

}  // namespace corvane::design
