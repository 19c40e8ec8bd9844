#pragma once

// Fitting an existing blade: its sections read from curve files or a sections table, each
// matched by least squares with corvane's B-spline laws on its own stream surface, and
// written back as an editable design.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/design.hpp"

namespace corvane::fit {

using Point = std::array<double, 3>;  ///< X, Y, Z with Z the axis

/// One reference section: its points in order around the loop (or along each side).
struct ReferenceSection {
  std::vector<Point> points;
  std::optional<double> span;  ///< its span fraction, when the reference gives one
  /// Per point, when the reference names it: +1 pressure, -1 suction, 0 an edge or unknown.
  std::vector<int> side;
};

/// A blade as read: its sections from hub to shroud, and the contours when given.
struct Reference {
  std::string path;
  std::vector<ReferenceSection> sections;
  std::vector<std::array<double, 2>> hub, shroud;  ///< (Z, R) from upstream to downstream
  std::string length_unit = "mm";
};

/// What cuts a solid (STEP or IGES) on surfaces of revolution: for each (Z, R) curve, the
/// solid's section there as `points` points in order around it. The fronts give the CAD
/// module's (corvane/cad_loader.hpp); without one a solid is refused.
using SolidCutter = std::function<std::vector<std::vector<Point>>(
    const std::string& path, const std::vector<std::vector<std::array<double, 2>>>& surfaces,
    int points)>;

/// The stream surfaces a solid is cut on: `count` span fractions evenly from 0.02 to 0.98,
/// each the curve (1 - f) hub(u) + f shroud(u) at the contours' normalised arc length u.
struct CutSurfaces {
  std::vector<double> spans;
  std::vector<std::vector<std::array<double, 2>>> curves;
};
CORVANE_EXPORT CutSurfaces cut_surfaces(const std::vector<std::array<double, 2>>& hub,
                                        const std::vector<std::array<double, 2>>& shroud,
                                        int count);

/// Reads a reference blade: a folder holding profile.curve (with hub.curve and shroud.curve
/// when there), a profile file of `# Profile` blocks of X Y Z lines, or a sections table (CSV
/// with a `span` or `section` column and X, Y, Z or Z, R, Theta). `hub` and `shroud` name
/// contour files (X Y Z lines with X = 0, Y = R, or Z, R CSV). Throws design::InputError
/// naming the file and the rule for what is not a blade. A STEP or IGES solid (by its
/// extension) is cut by `cutter` on `sections` stream surfaces between the hub and shroud
/// contours, which it needs; so is a point cloud (X Y Z lines with no `# Profile` line).
/// `axis` (x, y or z) names the files' axis of rotation, which becomes corvane's Z (x: the
/// points' (Y, Z, X); y: their (Z, X, Y)).
CORVANE_EXPORT Reference read_reference(const std::string& path, const std::string& hub = {},
                                        const std::string& shroud = {},
                                        const SolidCutter& cutter = {}, int sections = 11,
                                        char axis = 'z');

struct Options {
  std::optional<int> count;       ///< blades about the axis (by default one the pitch rule allows)
  std::size_t angle_points = 8;   ///< the B-spline blade angle's control angles (2 to 20)
  std::size_t shape_points = 14;  ///< the B-spline thickness's shape values (2 to 20)
  int iterations = 200;           ///< the least-squares budget per round and section
  double time_limit = 60;         ///< seconds per section
  std::string length_unit;        ///< the reference's unit when its files do not say
  /// A table design (one span per section, each its own laws) instead of the channel design
  /// (the sections' stream surfaces, the laws as values over the span).
  bool table = false;
  std::size_t rows = 7;  ///< the most rows of a law's value over the span (2 to 8)
  double smoothing = 0;  ///< the weight of the laws' second differences across the span
  std::string name = "design.toml";
};

/// How far one reference section's points lie from the fitted blade, measured on the
/// rebuilt design.
struct Deviation {
  double span = 0, chord = 0;
  std::size_t points = 0;
  double mean = 0, rms = 0, max = 0;  ///< length units
  /// Each reference point as measured: where it lies in the section's blade-to-blade view
  /// (the m' of its nearest place on the section, its own Theta in radians), that place around
  /// the section's loop (0 to 1 from the leading edge's tip), and its distance (length units).
  struct At {
    double mp, theta, along, distance;
  };
  std::vector<At> at;
};

struct Result {
  std::string source;  ///< the fitted design as TOML, in corvane's source form
  design::BladeDesign design;
  std::vector<Deviation> deviations;
  double midspan_length = 0;  ///< the mid-span section's meridional length
  std::vector<std::string> warnings;
};

/// Fits the reference; throws design::InputError for a reference that is not a blade.
CORVANE_EXPORT Result fit(const Reference& reference, const Options& options = {});

/// The deviations of a reference's points from a blade, measured on it: each point's distance
/// from the blade's surface through its section at its span (the section's loop, edges
/// included, with the surface's direction across the span from its neighbours 0.005 away).
CORVANE_EXPORT std::vector<Deviation> deviations(const design::Blade& blade,
                                                 const Reference& reference,
                                                 const std::vector<double>& spans);

/// Every reference point together: how many, their mean and their largest distance.
struct Overall {
  std::size_t points = 0;
  double mean = 0, max = 0;  ///< length units
};
CORVANE_EXPORT Overall overall(const std::vector<Deviation>& deviations);

/// fit.csv: per reference section, the mean, RMS and maximum distance in length units, in %
/// of the section's chord and in % of the mid-span meridional length.
CORVANE_EXPORT std::string fit_csv(const Result& result);

/// The summary's lines of a fit: the worst and mean deviations.
CORVANE_EXPORT std::string fit_summary(const Result& result);

}  // namespace corvane::fit
