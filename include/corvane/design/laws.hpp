#pragma once

// Laws given by a few numbers, each number constant or varying over the span: the blade
// angle and the thickness family.

#include <optional>
#include <vector>

#include "corvane/export.hpp"

namespace corvane::design {

/// One number of a law: a constant, or a table against span fraction read with the monotone
/// cubic (weighted harmonic-mean slopes, secant end slopes), exact at its rows and constant beyond
/// them.
struct CORVANE_EXPORT SpanValue {
  std::vector<double> span;   ///< rising fractions; empty for a constant
  std::vector<double> value;  ///< the constant, or one value per fraction, as written
  bool degrees = false;       ///< an angle written in degrees: at() gives radians
  double at(double fraction) const;
  /// The value at `fraction` in the unit it was written in.
  double written_at(double fraction) const;
};

/// The blade angle from the inlet to the outlet angle along a cubic Bezier curve in (S, Beta)
/// (or, as `shape` says, along one or two circular arcs in the blade-to-blade plane (m, r
/// Theta): constant curvature d Beta / dl, so that sin Beta is linear in the meridional length
/// m along the span's meanline, exactly a circular arc on a cylinder)
/// with control points (0, in), (front, in), (aft, out), (1, out): the end angles are met
/// exactly and the turning sits towards the front when front and aft are small.
///
/// Or, as a law in Theta (the wrap), a Bezier curve in (S, Theta) through its control polygon:
/// `theta` the polygon's Theta (radians), `theta_s` its S (evenly from 0 to 1 when empty);
/// Beta is then computed from Theta by the core.
/// The shape of an angle law given by its end angles.
enum class AngleShape {
  Bezier,       ///< the cubic Bezier curve in (S, Beta) shaped by front and aft
  CircularArc,  ///< constant curvature in the blade-to-blade plane: sin Beta linear in m
  MultipleArc,  ///< two such arcs meeting at S = transition with Beta = beta_transition
  BSpline,      ///< a clamped uniform B-spline in S of the control angles `beta`, the ends exact
};

struct AngleLaw {
  AngleShape shape = AngleShape::Bezier;
  SpanValue beta_in, beta_out;            ///< radians
  SpanValue front, aft;                   ///< 0 <= front <= aft <= 1 (Bezier)
  SpanValue transition, beta_transition;  ///< where the two arcs meet (MultipleArc)
  std::vector<SpanValue> beta;            ///< the B-spline's control angles (radians)
  std::vector<SpanValue> theta, theta_s;  ///< a law in Theta when `theta` is not empty
  bool in_theta() const { return !theta.empty(); }
};

/// The clamped uniform B-spline of degree 3 (or one less than the control values) with
/// control values `c` on 0..1, at x; its ends are the first and last control values.
CORVANE_EXPORT double clamped_bspline(const std::vector<double>& c, double x);

/// Beta at S of one span's law (radians); front and aft as resolved at the span.
CORVANE_EXPORT double angle_law_beta(double beta_in, double beta_out, double front, double aft,
                                     double s);

/// Which thickness law a family is: corvane's own (below), or a published section's.
enum class ThicknessShape {
  Family,   ///< a0 sqrt S + a1 S + a2 S^2 + a3 S^3 to the maximum, a cubic in (1 - S) after it
  Naca65,   ///< the NACA 65-010 basic thickness (NACA Report 824), scaled to t_max
  Naca4,    ///< the NACA four-digit thickness, its S^4 term set by the trailing-edge thickness
  BSpline,  ///< T = 2 sqrt(S) (1 - S) w(S) + te S, w the clamped cubic B-spline of `shape`
  Dca,      ///< double circular arc: both sides arcs from the nose circle to te_thickness
};

/// A thickness family that makes its own nose: the half thickness rises as a0 sqrt(S) + a1 S
/// + a2 S^2 + a3 S^3 to its maximum and falls as a cubic in (1 - S) to half the trailing-edge
/// thickness, the two joined with equal value, slope (zero) and curvature at the maximum.
/// a0 gives the nose its radius in the blade-to-blade plane. Or a published section's
/// thickness (`shape`), with the section's x/c taken as S: NACA 65-010's ordinates y/c scaled
/// by t_max / 0.10 (T = 2 y t_max / 0.10 + te_thickness S, the trailing edge thickened
/// linearly), or NACA four-digit's T = 10 t_max (0.2969 sqrt S - 0.1260 S - 0.3516 S^2 +
/// 0.2843 S^3 + a4 S^4) with a4 giving T(1) = te_thickness; their s_max and nose are their own.
/// Or a double-circular-arc section (`Dca`): in the blade-to-blade plane, with x = S times the
/// camber line's length per unit of S at the nose, each side is a circular arc tangent to the
/// nose circle of le_radius (centred on the camber line) and reaching T = te_thickness at
/// S = 1, the two arcs the mirror of each other about the camber line, T = t_max at their
/// crest (its s_max).
struct ThicknessFamily {
  ThicknessShape shape = ThicknessShape::Family;
  std::vector<SpanValue> shape_values;  ///< BSpline: the control values of w (length units)
  SpanValue t_max;                      ///< the maximum thickness, in length units or of the chord
  bool t_max_of_chord = false;          ///< t_max is a fraction of the span's chord
  SpanValue s_max;                      ///< the S of the maximum, 0.1 to 0.9
  SpanValue le_radius;                  ///< the nose radius, length units
  SpanValue te_thickness;               ///< the thickness at S = 1, length units (0: a sharp edge)
  std::optional<SpanValue> te_wedge;    ///< the full wedge angle at S = 1 (radians)
};

/// One span's family, every number resolved there: T(S) = 2 (a0 sqrt S + ...).
struct CORVANE_EXPORT FamilyNumbers {
  ThicknessShape shape = ThicknessShape::Family;
  double t_max = 0, s_max = 0, le_radius = 0, te_thickness = 0, te_wedge = 0;
  double a[4] = {}, d[4] = {};  ///< the forward and aft coefficients of the half thickness
  /// The aft part's q^4 coefficient: 0 unless the cubic would give the law a second maximum
  /// (an aft maximum, a thin nose), when the curvature at the maximum is chosen for one.
  double d4 = 0;
  double scale = 0;       ///< a published section's t_max as given (length units)
  double a4 = 0;          ///< the four-digit section's S^4 coefficient
  std::vector<double> w;  ///< the B-spline thickness\'s control values at the span
  /// The double circular arc's half thickness in units of `length` against x = S: the arcs'
  /// centre x and radius, the nose circle's radius and the x where the arc meets it.
  double arc_x = 0, arc_radius = 0, nose = 0, nose_end = 0, length = 0;
  /// The thickness at S.
  double operator()(double s) const;
};

}  // namespace corvane::design
