#pragma once

#include <string>
#include <vector>

#include "corvane/design.hpp"
#include "corvane/files.hpp"

namespace corvane::cli {

using design::Camber;
using design::InputError;

/// True when `path` ends in .svg, .png or .pdf (any case).
bool plot_format_known(const std::string& path);

/// The gnuplot program on PATH, or empty when it is not installed.
std::string find_gnuplot();

/// Draws the camber line with gnuplot and stages it in `out` (SVG, PNG or PDF by its name): the
/// meridional view, Beta and Theta against m', and the camber line seen along the axis.
/// Angles are drawn in degrees. Nothing of the user's reaches the gnuplot script but numbers.
void plot_camber(const Camber& camber, const std::string& gnuplot, files::Output& out,
                 const std::string& meanline_file, const std::string& angles_file);

/// What a fit adds to a blade's review sheet: per given span, its reference points in the
/// blade-to-blade view and their distances from the fitted surface.
struct FitOverlay {
  struct Point {
    double mp, theta;  ///< in the blade-to-blade view (Theta in radians)
    double along;      ///< its place around the section's loop, 0 to 1 from the leading edge
    double deviation;  ///< its distance, in % of the mid-span meridional length
  };
  std::vector<std::vector<Point>> spans;  ///< one list per given span, in their order
};

/// Draws the blade's review sheet: the meridional view with hub, shroud, every span's
/// meanline and the edges; Beta and thickness against m' for every span; the sections in the
/// conformal view; the blade with its two neighbours in 3-D and seen along the axis.
/// With `metrics`, also the blade-to-blade view with two neighbours and the throat, the gap
/// and passage area against S, and the key figures.
/// With `fit`, the reference points over the sections and a deviation panel in place of the key
/// figures.
void plot_blade(const design::Blade& blade, const design::BladeMetrics* metrics,
                const std::string& gnuplot, files::Output& out, const FitOverlay* fit = nullptr);
/// The same drawing as the bytes of a file named `name` (its extension picks the format), for
/// a plot written as one file of the blade's set.
std::string plot_blade_content(const design::Blade& blade, const design::BladeMetrics* metrics,
                               const std::string& gnuplot, const std::string& name,
                               const FitOverlay* fit = nullptr);

}  // namespace corvane::cli
