#pragma once

// The meridional channel of a channel design: hub and shroud contours and the edge lines.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "corvane/design/tables.hpp"

namespace corvane::design {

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
  /// Stream surfaces between hub and shroud: (span fraction, its Z, R curve), rising; a span's
  /// meanline is then the natural spline across hub, surfaces and shroud.
  std::vector<std::pair<double, Table>> stream_surfaces;
  std::string stream_surfaces_file;  ///< the CSV file they were read from, if one
  /// An edge line given as its own (Z, R) curve from hub to shroud instead of by its ends.
  std::optional<Table> leading_curve, trailing_curve;
  int samples = 101;  ///< meanline control points handed to the core per span
  /// The contours as curves and the edge lines' ends, made once when the design is read.
  std::shared_ptr<const detail::ChannelGeometry> geometry;
};

}  // namespace corvane::design
