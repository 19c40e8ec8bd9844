#pragma once

// The design layer: design tables and files, their validation, the camber line of one span
// and the whole blade from hub to shroud, built on the core's MDef and ADef. The command and
// the Python module are fronts over it; every design rule lives here once.

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/export.hpp"
#include "corvane/math.hpp"
#include "corvane/types.hpp"

namespace corvane::design {

/// The version of corvane, from the build ("1.2.1").
CORVANE_EXPORT std::string_view version() noexcept;

/// A problem with the user's input or the design; the message names the file, the row and
/// the rule, and is shown as it stands.
class CORVANE_EXPORT InputError : public std::runtime_error {
 public:
  /// What kind of failure: a rule broken, or a file the design names that is not there
  /// (which a front may report as its own "file not found").
  enum class Kind { Rule, MissingFile };
  explicit InputError(const std::string& what, Kind kind = Kind::Rule)
      : std::runtime_error(what), kind_(kind) {}
  explicit InputError(const char* what, Kind kind = Kind::Rule)
      : std::runtime_error(what), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

/// Where long work reports how far it is: a stage ("sections", "solid", ...) and the
/// fraction of it done. A sink is set for the calling thread by a ProgressScope, for as long
/// as the scope lives; without one, reports go nowhere. For fronts that show progress.
using ProgressSink = std::function<void(std::string_view stage, double fraction)>;

class CORVANE_EXPORT ProgressScope {
 public:
  explicit ProgressScope(ProgressSink sink);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressSink previous_;
};

/// Reports progress to this thread's sink, if any.
CORVANE_EXPORT void report_progress(std::string_view stage, double fraction);

// ---------------------------------------------------------------------------------------
// Tables

/// One column of a table: its values, converted to Single, in row order.
struct Column {
  std::string name;
  bool present = false;
  std::vector<Single> values;
};

/// The rows of a design table, read from a CSV file or given inline in a design file.
struct CORVANE_EXPORT Table {
  std::string path;             ///< the file, or "FILE: key" for an inline table
  std::string file;             ///< a CSV file's name as the design file gives it
  std::vector<unsigned> lines;  ///< file line (CSV) or row number (inline) of each data row
  std::vector<Column> columns;  ///< in the order asked for

  const Column& column(std::string_view name) const;
  bool has(std::string_view name) const {
    for (const Column& c : columns)
      if (c.name == name) return c.present;
    return false;
  }
  std::size_t rows() const { return lines.size(); }
  /// "FILE:LINE" of data row `row` ("FILE: key row N" for an inline table).
  std::string where(std::size_t row) const;
  /// "FILE:A,B" of two data rows.
  std::string where(std::size_t a, std::size_t b) const;
  bool inline_table = false;     ///< rows are numbered, not file lines
  std::string row_word = "row";  ///< what an inline table calls a row ("index" for arrays)
  std::string header;            ///< a CSV file's header line (its start), for messages
  /// "; the header line ... holds ..." when it looks separated by something other than
  /// commas, else empty: an explanation for a column that was not found.
  std::string separator_hint() const;
};

/// How a column's cells become Singles: angle columns may be given in degrees.
struct WantedColumn {
  std::string_view name;
  bool angle = false;
};

/// Reads `path`: a header line naming the columns (in any order, others ignored), then one
/// row per line; blank lines and lines starting with '#' are skipped. Every cell of a wanted
/// column that the header has must be a finite number within the binary32 range.
CORVANE_EXPORT Table read_table(const std::string& path, const std::vector<WantedColumn>& wanted,
                                bool degrees);

/// Parses one cell as a finite binary32 value (after conversion from degrees when asked).
CORVANE_EXPORT Single parse_cell(std::string_view text, std::string_view column, bool degrees,
                                 const std::string& where);

/// A table from arrays of numbers (a front's own data): every value is checked as a cell is,
/// and rows are called "index" from 0 in messages, under the name `name`.
CORVANE_EXPORT Table
array_table(const std::string& name,
            const std::vector<std::pair<std::string, std::vector<double>>>& columns, bool degrees);

/// A meanline table (columns Z and R), checked: at least 2 rows, R > 0 everywhere.
CORVANE_EXPORT Table read_meanline(const std::string& path);
/// A blade-angle table (S with Beta, or S with Theta), checked: S in 0..1 and rising,
/// |Beta| < 90 degrees.
CORVANE_EXPORT Table read_angles(const std::string& path, bool degrees);
/// Applies the meanline rules to a table however it was read.
CORVANE_EXPORT void check_meanline(const Table& t);
/// Applies the blade-angle rules to a table however it was read.
CORVANE_EXPORT void check_angles(const Table& t);
/// Applies the thickness rules (S from 0 to 1 rising strictly, T > 0) to a table.
CORVANE_EXPORT void check_thickness(const Table& t);

// ---------------------------------------------------------------------------------------
// One span: the meanline and the camber line

/// One resampled meanline point; S is m/M, the meanline's own normalised length.
struct MeanlinePoint {
  Single s, m, mp, z, r;
};

struct Meanline {
  std::vector<std::pair<Single, Single>> controls;  ///< (Z, R) as given
  std::vector<MeanlinePoint> points;                ///< resampled
  Single max_mp = 0;
};

/// One point of the camber line; S is m'/MaxMp, the angle table's S.
struct CamberPoint {
  Single s, mp, m, z, r, theta, beta;
  double x, y;  ///< Cartesian, Z being the axis: X = R cos Theta, Y = R sin Theta
};

struct Camber {
  Meanline meanline;
  bool from_beta = true;  ///< Beta given (Theta computed), or Theta given (Beta computed)
  std::vector<std::pair<Single, Single>> controls;  ///< (S, given angle) of the control points
  std::vector<CamberPoint> points;
  Single trailing_edge_theta = 0;
};

struct Settings {
  std::optional<Integer> ipoints;  ///< resampling intervals; the core's default when empty
  std::optional<Single> le_theta;  ///< wrap angle at the leading edge (Beta input only)
};

/// Settings from a front's numbers, held to the layer's rules: IPoints from kMinIPoints to
/// kMaxIPoints, the wrap at the leading edge (radians) finite as a Single. Messages name each
/// number as the front calls it.
CORVANE_EXPORT Settings settings(std::optional<long long> ipoints, std::optional<double> le_theta,
                                 std::string_view ipoints_name = "ipoints",
                                 std::string_view le_theta_name = "le_theta");

/// Fits, resamples and measures the meanline. Throws InputError naming the rows concerned
/// and the core's error number when the core fails.
CORVANE_EXPORT Meanline resample_meanline(const Table& meanline, const Settings& settings);

/// The camber line: the angle distribution along the meanline's m' (Mp = S * MaxMp),
/// converted between Beta and Theta, placed on the meanline.
CORVANE_EXPORT Camber camber_line(const Table& meanline, const Table& angles,
                                  const Settings& settings);

// ---------------------------------------------------------------------------------------
// The blade

enum class EdgeShape { Round, Elliptic, Cut };

struct Edge {
  EdgeShape shape = EdgeShape::Round;
  double ratio = 1;  ///< Elliptic: the half-axis along the camber line over T/2
};

// ---------------------------------------------------------------------------------------
// Laws given by a few numbers, each number constant or varying over the span

/// One number of a law: a constant, or a table against span fraction read with the monotone
/// cubic (Fritsch-Carlson), exact at its rows and constant beyond them.
struct CORVANE_EXPORT SpanValue {
  std::vector<double> span;   ///< rising fractions; empty for a constant
  std::vector<double> value;  ///< the constant, or one value per fraction, as written
  bool degrees = false;       ///< an angle written in degrees: at() gives radians
  double at(double fraction) const;
  /// The value at `fraction` in the unit it was written in.
  double written_at(double fraction) const;
};

/// The blade angle from the inlet to the outlet angle along a cubic Bezier curve in (S, Beta)
/// with control points (0, in), (front, in), (aft, out), (1, out): the end angles are met
/// exactly and the turning sits towards the front when front and aft are small.
///
/// Or, as a law in Theta (the wrap), a Bezier curve in (S, Theta) through its control polygon:
/// `theta` the polygon's Theta (radians), `theta_s` its S (evenly from 0 to 1 when empty);
/// Beta is then computed from Theta by the core.
struct AngleLaw {
  SpanValue beta_in, beta_out;            ///< radians
  SpanValue front, aft;                   ///< 0 <= front <= aft <= 1
  std::vector<SpanValue> theta, theta_s;  ///< a law in Theta when `theta` is not empty
  bool in_theta() const { return !theta.empty(); }
};

/// Beta at S of one span's law (radians); front and aft as resolved at the span.
CORVANE_EXPORT double angle_law_beta(double beta_in, double beta_out, double front, double aft,
                                     double s);

/// A thickness family that makes its own nose: the half thickness rises as a0 sqrt(S) + a1 S
/// + a2 S^2 + a3 S^3 to its maximum and falls as a cubic in (1 - S) to half the trailing-edge
/// thickness, the two joined with equal value, slope (zero) and curvature at the maximum.
/// a0 gives the nose its radius in the blade-to-blade plane.
struct ThicknessFamily {
  SpanValue t_max;                    ///< the maximum thickness, in length units or of the chord
  bool t_max_of_chord = false;        ///< t_max is a fraction of the span's chord
  SpanValue s_max;                    ///< the S of the maximum, 0.1 to 0.9
  SpanValue le_radius;                ///< the nose radius, length units
  SpanValue te_thickness;             ///< the thickness at S = 1, length units (0: a sharp edge)
  std::optional<SpanValue> te_wedge;  ///< the full wedge angle at S = 1 (radians)
};

/// One span's family, every number resolved there: T(S) = 2 (a0 sqrt S + ...).
struct CORVANE_EXPORT FamilyNumbers {
  double t_max = 0, s_max = 0, le_radius = 0, te_thickness = 0, te_wedge = 0;
  double a[4] = {}, d[4] = {};  ///< the forward and aft coefficients of the half thickness
  /// The thickness at S.
  double operator()(double s) const;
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

/// Where an edge line meets a contour: at a normalised arc length, or at an axial position.
struct EdgeEnd {
  bool by_z = false;
  double value = 0;
};

/// The meridional channel: hub and shroud contours and the edge lines between them. The
/// meanline of span fraction f is (1 - f) hub(u) + f shroud(u), u being each contour's
/// normalised arc length along the core's spline through its rows; the blade's part of it
/// runs between its crossings with the edge lines (straight from hub to shroud, or curves).
namespace detail {
struct ChannelGeometry;
}
struct Channel {
  Table hub, shroud;  ///< Z, R
  EdgeEnd leading_hub, leading_shroud, trailing_hub, trailing_shroud;
  /// An edge line given as its own (Z, R) curve from hub to shroud instead of by its ends.
  std::optional<Table> leading_curve, trailing_curve;
  int samples = 101;  ///< meanline control points handed to the core per span
  /// The contours as curves and the edge lines' ends, made once when the design is read.
  std::shared_ptr<const detail::ChannelGeometry> geometry;
};

/// A design file, read and checked.
struct BladeDesign {
  std::string path;
  int blade_count = 0;
  std::string length_unit = "mm";
  bool degrees = true;  ///< angles in the file (and in the outputs) in degrees
  int rotation = 1;     ///< +1: the blade turns towards +Theta; -1: towards -Theta
  std::vector<SpanInput> spans;
  std::optional<Table> hub, shroud;  ///< Z, R contours for the mesher
  double stack_s = 0;                ///< the S that sits at the common Theta
  std::optional<Table> lean;         ///< Theta of the stacking point against span (radians)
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

/// A channel design's span at fraction f, every law resolved there.
CORVANE_EXPORT SpanInput channel_span(const BladeDesign& design, double fraction);

/// The design in its source form, as TOML text that parse_design reads back to the same
/// design: tables that came from CSV files stay file names, every other table is written
/// inline, numbers in the shortest form that reads back to the same value; the angles in the
/// design's unit. Comments and the order of keys are not kept.
CORVANE_EXPORT std::string design_source(const BladeDesign& design);

/// The design in its resolved form: a table design with every span written (each meanline as
/// its control points, every law's numbers as they are at that span), which reads back to
/// the same sections at those spans.
CORVANE_EXPORT std::string design_resolved(const BladeDesign& design);

/// The design's source form as JSON text: the tables of design_source as objects, its arrays
/// as arrays, numbers and words as they stand, for fronts that edit the design as data.
CORVANE_EXPORT std::string design_source_json(const BladeDesign& design);

/// Reads and checks a design file (TOML). Tables may be CSV files named relative to the
/// design file, or inline arrays.
CORVANE_EXPORT BladeDesign read_design(const std::string& path);
/// Reads and checks a design given as TOML text; `name` stands for the file in messages and
/// CSV tables are named relative to `base_dir`.
CORVANE_EXPORT BladeDesign parse_design(std::string_view toml_text, const std::string& name,
                                        const std::string& base_dir);
/// The same, its tables allowed to name only the files in `readable` (a front's guard: the
/// text comes from a request, which must not choose what is read); none when it is empty.
CORVANE_EXPORT BladeDesign parse_design(std::string_view toml_text, const std::string& name,
                                        const std::string& base_dir,
                                        const std::vector<std::string>* readable);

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

struct BladeMetrics;

/// The summary as text, one line per span and the blade's figures; with `metrics`, the
/// throat and passage figures of the spans written too.
CORVANE_EXPORT std::string summary_text(const Blade& blade, const BladeMetrics* metrics = nullptr);

/// A file's name and its whole content.
struct NamedFile {
  std::string name, content;
};

/// What one write of the blade's files holds: the sections of the spans written and, unless
/// left out, their metrics (corvane/metrics.hpp).
struct CORVANE_EXPORT BladeWrite {
  BladeWrite();
  ~BladeWrite();
  BladeWrite(BladeWrite&&) noexcept;
  BladeWrite& operator=(BladeWrite&&) noexcept;
  std::vector<ShapedSection> sections;
  std::unique_ptr<BladeMetrics> metrics;
};

/// The spans a write of `spans` output spans builds, resolved in the design: a channel design
/// builds every span it writes from its channel and laws, so its given spans become those
/// (and 0 is returned); a table design keeps its given spans and writes `spans` between them
/// (returned as it is). Every front resolves a write's spans here, so that the same request
/// gives the same files (resolved.toml and summary.txt name the spans written).
CORVANE_EXPORT int resolve_spans(BladeDesign& design, int spans);
/// The same for a blade already built: the blade a write of `spans` builds, when it is
/// another (a channel design's at those spans, `spans` then set to 0), or nothing.
CORVANE_EXPORT std::optional<Blade> resolve_spans(const Blade& blade, int& spans);

/// The sections at `spans` output spans (the given ones when 0), and their metrics when
/// `metrics` is set. A blade whose neighbours overlap it is refused here, before anything is
/// written.
CORVANE_EXPORT BladeWrite prepare_write(const Blade& blade, int spans, bool metrics = true);

/// The names of every file a blade's set may hold: the curve files, the tables, the summary,
/// a channel design's resolved form and the solid's files. A folder holds one run's set: a
/// write removes the files of these names that it does not write itself.
CORVANE_EXPORT const std::vector<std::string>& blade_file_names();

/// Writes sections.csv, hub.curve, shroud.curve, profile.curve and summary.txt into `dir`
/// (created when missing), with metrics.csv and passage.csv when the write has metrics, a
/// channel design's resolved.toml, and the `extra` files beside them; an earlier run's files
/// of the set (blade_file_names) that this one does not write are removed with its commit,
/// other files of the folder stay. All or nothing: on failure the folder is as it was.
/// Returns the names of the blade's own files written, in the order written (the `extra`
/// files follow them in the folder).
CORVANE_EXPORT std::vector<std::string> write_blade(const Blade& blade, const std::string& dir,
                                                    const BladeWrite& write,
                                                    const std::vector<NamedFile>& extra = {});
/// The same for `spans` output spans, prepared here.
CORVANE_EXPORT void write_blade(const Blade& blade, const std::string& dir, int spans,
                                const std::vector<NamedFile>& extra = {}, bool metrics = true);

}  // namespace corvane::design
