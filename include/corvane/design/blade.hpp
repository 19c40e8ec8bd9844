#pragma once

// The blade: every given span's section, and any span between them.

#include <array>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "corvane/design/design.hpp"
#include "corvane/design/span.hpp"
#include "corvane/math.hpp"

namespace corvane::design {

/// Second derivatives at x of the natural cubic spline through (x, y) (0 at both ends): the
/// spline that carries every section point from span to span.
CORVANE_EXPORT std::vector<double> natural_spline(const std::vector<double>& x,
                                                  const std::vector<double>& y);

/// Where a section point lies on the closed loop.
enum class Side { Pressure, TrailingEdge, Suction, LeadingEdge };
CORVANE_EXPORT std::string_view side_name(Side s) noexcept;

/// One point of a section; S is the angle table's S (m'/MaxMp) of the camber point it was
/// offset from, Mp its own m' (beyond 0..MaxMp on the edges).
struct SectionPoint {
  Side side;
  double s, mp, m, z, r, theta;
};

/// The distance of a (Z, R) point from a polyline of (Z, R) points (a contour, a meanline).
CORVANE_EXPORT double distance_to_curve(std::array<double, 2> p,
                                        const std::vector<std::array<double, 2>>& curve);

/// X and Y of the point at radius r and angle theta about the Z axis: X = R cos Theta,
/// Y = R sin Theta (the files', the solid's and the fronts' one convention).
inline std::array<double, 2> cartesian(double r, double theta) {
  double s, c;
  math::sincos(theta, s, c);
  return {r * c, r * s};
}
/// The angle from one blade of `count` to the next, 2 pi / count.
inline double pitch_angle(int count) { return 2 * std::numbers::pi / count; }
/// The pitch at radius r of `count` blades, 2 pi r / count.
inline double pitch_at(double r, int count) { return 2 * std::numbers::pi * r / count; }

/// One span's blade section: a closed loop LE -> pressure side -> TE -> suction side -> LE
/// (the last point is not repeated), and its camber line at the sides' S.
struct Section {
  double span = 0;
  std::vector<SectionPoint> loop;
  std::vector<SectionPoint> camber;  ///< side Pressure unused; S, Mp, M, Z, R, Theta
};

namespace detail {
class SectionShape;
}

/// A section with its shape: the same geometry at any S and edge angle, for measuring it.
struct ShapedSection {
  Section section;
  std::shared_ptr<const detail::SectionShape> shape;
};

/// What the summary reports of one span.
struct SpanSummary {
  double span, max_mp, wrap, beta_in, beta_out, t_min, t_max, chord, pitch, solidity;
};

/// The blade: the given spans' sections, and any span between them by interpolation.
class CORVANE_EXPORT Blade {
 public:
  /// Builds every given span's section with `points_per_side` points on each side.
  Blade(BladeDesign design, int points_per_side);

  const BladeDesign& design() const noexcept { return design_; }
  int points_per_side() const noexcept { return points_; }
  /// The sections of the given spans, hub to shroud.
  const std::vector<Section>& given() const noexcept { return given_; }
  /// The section at span fraction `span` (0..1): the given section at a given fraction,
  /// a natural cubic spline through the given sections point by point elsewhere.
  Section at(double span) const;
  /// `count` sections evenly from hub to shroud (the given ones when `count` is 0).
  std::vector<Section> sections(int count) const;
  /// As at() and sections(), each section with its shape.
  ShapedSection shaped_at(double span) const;
  std::vector<ShapedSection> shaped_sections(int count) const;
  /// The summary of the given spans.
  const std::vector<SpanSummary>& summary() const noexcept { return summary_; }
  /// The hub and shroud contours (resampled meanlines or the design's own contours), Z, R.
  const std::vector<std::array<double, 2>>& hub() const noexcept { return hub_; }
  const std::vector<std::array<double, 2>>& shroud() const noexcept { return shroud_; }
  /// The camber lines of the given spans as the core gives them.
  const std::vector<Camber>& cambers() const noexcept { return cambers_; }
  /// The thickness of given span `k` at S.
  double thickness(std::size_t k, double s) const;
  /// The thickness family of each given span as resolved there (empty for a table).
  const std::vector<std::optional<FamilyNumbers>>& families() const noexcept { return families_; }

 private:
  BladeDesign design_;
  int points_;
  std::vector<Camber> cambers_;
  std::vector<Section> given_;
  std::vector<SpanSummary> summary_;
  std::vector<std::array<double, 2>> hub_, shroud_;
  std::vector<std::optional<FamilyNumbers>> families_;
  std::vector<std::function<double(double)>> laws_;
  std::vector<std::shared_ptr<const detail::SectionShape>> shapes_;  ///< of the given spans
};

}  // namespace corvane::design
