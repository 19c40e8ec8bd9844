#pragma once

// One span: its meanline resampled by the core and its camber line.

#include <optional>
#include <utility>
#include <vector>

#include "corvane/design/tables.hpp"

namespace corvane::design {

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

}  // namespace corvane::design
