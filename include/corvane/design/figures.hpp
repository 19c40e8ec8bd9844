#pragma once

// Every figure a span reports, stated once: what the summary says of each given span and what
// a review measures on each span written. metrics.csv, summary.txt, the page, Python and the
// review sheet iterate this table; a new figure is one entry and its computation.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/design/blade.hpp"
#include "corvane/design/metrics.hpp"

namespace corvane::design {

/// What a figure's number is: its unit follows the design's.
enum class FigureUnit { None, Length, Angle, Area };

struct Figure {
  std::string_view key;     ///< the name fronts use ("o_s", "throat_blade.S")
  std::string_view column;  ///< its metrics.csv column ("o/s"); "" when it is not one
  std::string_view title;   ///< one line: what it is
  FigureUnit unit = FigureUnit::None;
  /// Its value on a measured span (angles in radians); nullptr when it is not measured.
  double (*measured)(const SpanMetrics&) = nullptr;
  /// Its value in the summary of a given span; nullptr when the summary has none.
  double (*given)(const SpanSummary&) = nullptr;
  /// The summary's heading of it and its place in the summary's tables: of the given spans
  /// and of the measured ones (-1: not there).
  std::string_view heading;
  int given_place = -1, measured_place = -1;
};

/// Every figure, in metrics.csv's order (the figures that are not its columns last).
CORVANE_EXPORT const std::vector<Figure>& figures();
/// The figure of a key; throws std::out_of_range for none.
CORVANE_EXPORT const Figure& figure(std::string_view key);

/// A figure's unit in a design: the length unit, "deg" or "rad", "mm^2", or "-".
CORVANE_EXPORT std::string unit_name(FigureUnit unit, const BladeDesign& design);
/// A figure's value in the design's units (angles in its angle unit).
CORVANE_EXPORT double in_design_units(FigureUnit unit, double value, const BladeDesign& design);

/// metrics.csv: one row per span, each figure's unit in its header.
CORVANE_EXPORT std::string metrics_csv(const Blade& blade, const BladeMetrics& metrics);
/// passage.csv: span, S, m', gap, blockage, one row per span and S.
CORVANE_EXPORT std::string passage_csv(const Blade& blade, const BladeMetrics& metrics);
/// The throat and passage lines of summary.txt.
CORVANE_EXPORT std::string metrics_summary(const Blade& blade, const BladeMetrics& metrics);
/// A channel design's tip gap as built: the distances of the tip section's camber ends (the
/// leading and the trailing edge) from the shroud contour; none without a gap.
CORVANE_EXPORT std::optional<std::array<double, 2>> measured_tip_gap(const Blade& blade);

/// The summary's table of the given spans (its heading line and one line per span).
CORVANE_EXPORT std::string given_summary(const Blade& blade);

}  // namespace corvane::design
