#pragma once

// The design computations of the corvane command, on the core's objects: the resampled
// meanline, and the camber line from a meanline and a blade-angle distribution.

#include <optional>
#include <string>
#include <vector>

#include "corvane/types.hpp"
#include "table.hpp"

namespace corvane::cli {

/// One resampled meanline point.
struct MeanlinePoint {
  Single s, m, mp, z, r;
};

struct Meanline {
  std::vector<std::pair<Single, Single>> controls;  ///< (Z, R) as given
  std::vector<MeanlinePoint> points;                ///< resampled
  Single max_mp = 0;
};

/// One point of the camber line.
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

/// Reads a meanline table (columns Z and R).
Table read_meanline(const std::string& path);
/// Reads a blade-angle table (columns S and Beta, or S and Theta).
Table read_angles(const std::string& path, bool degrees);

/// Fits, resamples and measures the meanline. Throws UserError naming the rows concerned
/// and the core's error number when the core fails.
Meanline resample_meanline(const Table& meanline, const Settings& settings);

/// The camber line: the angle distribution along the meanline's m', converted between Beta
/// and Theta, placed on the meanline.
Camber camber_line(const Table& meanline, const Table& angles, const Settings& settings);

}  // namespace corvane::cli
