#pragma once

// The laws given by numbers, resolved at a span: the angle law as the core's table, the
// thickness family's coefficients.

#include <string>

#include "corvane/design.hpp"

namespace corvane::design::detail {

/// The angle law's Bezier curve at its own parameter t: S(t), and the weight of the outlet
/// angle in Beta(t) = in + (out - in) w(t).
struct LawPoint {
  double s, w;
};
inline LawPoint angle_law_point(double front, double aft, double t) {
  const double u = 1 - t;
  return {3 * u * u * t * front + 3 * u * t * t * aft + t * t * t, 3 * u * t * t + t * t * t};
}

/// The blade-angle law at span fraction f as an angle table for the core (S, Beta radians),
/// its first and last Beta the binary32 of the law's end angles.
Table angle_law_table(const AngleLaw& law, double f, const std::string& path,
                      const Table* meanline = nullptr);

/// One span's thickness family resolved at `span`: `chord` for a maximum given of the chord,
/// `nose_scale` and `tail_scale` the camber line's length per unit of S at its ends (in the
/// blade-to-blade plane). Throws InputError under `where` for numbers out of range.
FamilyNumbers family_numbers(const ThicknessFamily& f, double span, double chord, double nose_scale,
                             double tail_scale, const std::string& where);

}  // namespace corvane::design::detail
