#pragma once

// A design as read and checked: its spans, edges, stacking and laws, and the limits of its
// numbers.

#include <optional>
#include <string>
#include <vector>

#include "corvane/design/channel.hpp"
#include "corvane/design/laws.hpp"
#include "corvane/design/tables.hpp"

namespace corvane::design {

enum class EdgeShape { Round, Elliptic, Cut };

struct Edge {
  EdgeShape shape = EdgeShape::Round;
  double ratio = 1;  ///< Elliptic: the half-axis along the camber line over T/2
};

/// One given span: its fraction from hub (0) to shroud (1) and its three laws.
struct SpanInput {
  double span = 0;
  Table meanline;                         ///< Z, R
  Table angles;                           ///< S with Beta or Theta (radians)
  Table thickness;                        ///< S, T (length units); unused with a family
  std::optional<ThicknessFamily> family;  ///< the thickness as a family instead of a table
  std::optional<AngleLaw> angle_law;      ///< the law `angles` was sampled from, if any
};

/// A design file, read and checked.
/// A channel design's tip clearance, measured normal to the shroud contour: at the leading
/// and the trailing edge, linear in the shroud's S between them.
struct TipGap {
  double le = 0, te = 0;  ///< length units
};

struct BladeDesign {
  std::string path;
  int blade_count = 0;
  std::string length_unit = "mm";
  bool degrees = true;  ///< angles in the file (and in the outputs) in degrees
  int rotation = 1;     ///< +1: the blade turns towards +Theta; -1: towards -Theta
  std::vector<SpanInput> spans;
  std::optional<Table> hub, shroud;  ///< Z, R contours for the mesher
  double stack_s = 0;                ///< the S that sits at the common Theta
  /// The section's area centroid sits at the common Theta instead (in the blade-to-blade
  /// surface, dA = r dm dTheta; Theta only: the meridional place is the meanline's).
  bool stack_centroid = false;
  std::optional<Table> lean;  ///< Theta of the stacking point against span (radians)
  /// A table design's sweep: the meridional shift M (length units) of every section along its
  /// meanline against span, read piecewise linearly as the lean is.
  std::optional<Table> sweep;
  Edge leading_edge, trailing_edge;
  std::optional<Integer> ipoints;
  /// A channel design: the spans' meanlines and laws come from the channel and these laws,
  /// and `spans` is resolved from them at `span_fractions`.
  std::optional<Channel> channel;
  std::optional<AngleLaw> angle_law;
  std::optional<ThicknessFamily> family;
  std::optional<Table> thickness_table;  ///< a channel design's thickness table, every span
  /// The blade is built as without it and cut at the tip surface, this far inside the shroud;
  /// its last span is the tip section on that surface.
  std::optional<TipGap> tip_gap;
  /// A channel design with a tip gap: its spans as given, from the hub (0) to the tip (1);
  /// its spans' own fractions are these times tip_span().
  std::vector<double> tip_fractions;
  /// The spans written (empty: the given spans; a channel design's are its given spans).
  std::vector<double> output_spans;
  /// Lifts the work budget (kMaxSectionPoints), knowingly.
  bool large = false;
};

/// The limits of a blade's numbers, stated here once: the layer refuses what is outside them
/// and every front (the command, the Python module, the page) only translates them.
/// Blades about the axis.
inline constexpr int kMinBlades = 1, kMaxBlades = 1000;
/// Resampling intervals (IPoints): the core's Integer.
inline constexpr long kMinIPoints = 1, kMaxIPoints = 32767;
/// Meanline control points a channel design hands the core per span.
inline constexpr int kMinChannelSamples = 50, kMaxChannelSamples = 2000;
/// Points on each side of a section, and the fronts' default.
inline constexpr int kMinPointsPerSide = 5, kMaxPointsPerSide = 5000;
inline constexpr int kDefaultPointsPerSide = 100;
/// Spans written from hub to shroud.
inline constexpr int kMinSpans = 2, kMaxSpans = 1000;
/// The STL's largest distance from the solid, as a fraction of the chord, and the default.
inline constexpr double kMinStlTolerance = 1e-6, kMaxStlTolerance = 1e-1;
inline constexpr double kDefaultStlTolerance = 1e-4;

/// The most section points (spans x points per side x 2, a wheel's blades together) a blade
/// is built with unless its design is marked `large`: 101 spans x 1000 points fit.
inline constexpr long long kMaxSectionPoints = 1000000;
/// The most triangles an STL is made with (a wheel's blades together) unless the design is
/// `large`: counted on one blade's mesh before the rest is made.
inline constexpr long long kMaxStlTriangles = 5000000;

/// The STEP unit name of a design's length unit ("mm" -> "MM"), or empty when STEP (and IGES)
/// has none: a design in such a unit writes its curve files, and its solid is refused.
CORVANE_EXPORT std::string step_length_unit(const std::string& length_unit);

/// Applies every rule of a design that its values can be held to without building it: the
/// counts and units, the stacking, the channel's contours, the given spans' order and each
/// span's tables; throws InputError naming the file, the key or row and the rule. A parsed
/// design has passed it; a Blade checks the design it is given.
CORVANE_EXPORT void check(const BladeDesign& design);

/// Refuses, up front and with the estimate and the limit, work of more than
/// kMaxSectionPoints section points: `spans` sections of `points` points per side, `blades`
/// times.
CORVANE_EXPORT void check_budget(const BladeDesign& design, long long spans, long long points,
                                 long long blades = 1);

/// Gives a design its spans: a channel design is resolved at `count` evenly spaced fractions
/// (or at `fractions`), a table design writes those spans between its given ones.
CORVANE_EXPORT void set_spans(BladeDesign& design, int count);
CORVANE_EXPORT void set_spans(BladeDesign& design, std::vector<double> fractions);

/// A channel design's span at fraction f, every law resolved there. With a tip gap, the span
/// at tip_span() is the tip section, on the tip surface; spans beyond it are refused.
CORVANE_EXPORT SpanInput channel_span(const BladeDesign& design, double fraction);

/// Whether the design has a tip gap: one given, and not zero at both edges.
CORVANE_EXPORT bool has_tip_gap(const BladeDesign& design);

/// The span fraction of a channel design's tip: 1, or with a tip gap the fraction at which
/// the laws are read for the tip section (the span whose meanline lies the gap inside the
/// shroud at the shroud's mid-chord).
CORVANE_EXPORT double tip_span(const BladeDesign& design);

}  // namespace corvane::design
