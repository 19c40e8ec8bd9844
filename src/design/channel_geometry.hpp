#pragma once

// A channel design's contours as curves by normalised arc length, and its edge lines placed.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/design.hpp"
#include "interpolation.hpp"

namespace corvane::design::detail {

/// Resampling intervals of a channel's contours: fine enough that the natural spline through
/// the resampled points is the core's spline to far below 1e-6 of the chord.
constexpr Integer kContourIntervals = 1000;

/// A channel contour by its normalised arc length u (0 to 1).
class Contour {
 public:
  explicit Contour(const Table& t);
  /// Z, R at u.
  std::array<double, 2> at(double u) const;
  /// The first u where the contour reaches Z = z, if it does.
  std::optional<double> u_at_z(double z) const;

 private:
  std::vector<double> u_, z_, r_, mz_, mr_;
  std::optional<KnotSpline> along_;  ///< the spline's knots, u
};

struct ChannelGeometry {
  /// Z, R of span fraction f's meanline at u: (1 - f) hub(u) + f shroud(u); with stream
  /// surfaces, the natural cubic spline in f through the hub, the surfaces and the shroud at
  /// u (through each surface exactly).
  std::array<double, 2> meanline(double f, double u) const {
    const auto h = hub.at(u), s = shroud.at(u);
    if (surfaces.empty()) return {(1 - f) * h[0] + f * s[0], (1 - f) * h[1] + f * s[1]};
    return across(f, u);
  }
  std::array<double, 2> across(double f, double u) const;
  Contour hub, shroud;
  std::vector<double> fractions;  ///< the stream surfaces' span fractions, rising in (0, 1)
  std::vector<Contour> surfaces;  ///< the stream surfaces, hub to shroud
  std::optional<Contour> le_curve, te_curve;                    ///< edge lines given as curves
  double le_hub = 0, le_shroud = 0, te_hub = 1, te_shroud = 1;  ///< the edge lines' ends, in u
};

/// A meridional curve by the contours' u: Z, R.
using Curve = std::function<std::array<double, 2>(double)>;

/// The u where span f's meanline crosses the edge curve (extended 5 % beyond its ends).
double curve_crossing(const ChannelGeometry& g, double f, const Contour& edge,
                      const std::string& what);
/// The same for any meanline `point` (named `name` in the message).
double curve_crossing(const Curve& point, const std::string& name, const Contour& edge,
                      const std::string& what);

/// Checks the channel and places its edge lines; messages name `name` and the key.
std::shared_ptr<const ChannelGeometry> channel_geometry(const Channel& c, const std::string& name);

}  // namespace corvane::design::detail
