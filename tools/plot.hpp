#pragma once

#include <string>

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

/// Draws the blade's review sheet: the meridional view with hub, shroud, every span's
/// meanline and the edges; Beta and thickness against m' for every span; the sections in the
/// conformal view; the blade with its two neighbours in 3-D and seen along the axis.
/// With `metrics`, also the blade-to-blade view with two neighbours and the throat, the gap
/// and passage area against S, and the key figures.
void plot_blade(const design::Blade& blade, const design::BladeMetrics* metrics,
                const std::string& gnuplot, files::Output& out);
/// The same drawing as the bytes of a file named `name` (its extension picks the format), for
/// a plot written as one file of the blade's set.
std::string plot_blade_content(const design::Blade& blade, const design::BladeMetrics* metrics,
                               const std::string& gnuplot, const std::string& name);

}  // namespace corvane::cli
