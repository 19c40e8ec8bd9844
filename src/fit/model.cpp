// The section model's fixed parts: the stream curve's m' table and the blade angle's spline.

#include "model.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace corvane::fit::detail {

StreamCurve::StreamCurve(std::vector<double> z, std::vector<double> r)
    : z_(std::move(z)), r_(std::move(r)) {
  dz_.resize(z_.size() - 1);
  dr_.resize(r_.size() - 1);
  design::detail::bspline_derivative(z_.data(), z_.size(), 3, dz_.data());
  design::detail::bspline_derivative(r_.data(), r_.size(), 3, dr_.data());
  mp_.resize(kNodes + 1);
  slope_.resize(kNodes + 1);
  for (std::size_t k = 0; k <= kNodes; ++k) slope_[k] = mp_slope(double(k) / kNodes);
  mp_[0] = 0;
  const double h = 1.0 / kNodes;
  for (std::size_t k = 0; k < kNodes; ++k)  // Simpson's rule on each cell
    mp_[k + 1] = mp_[k] + h / 6 * (slope_[k] + 4 * mp_slope((k + 0.5) * h) + slope_[k + 1]);
}

double StreamCurve::mp_slope(double u) const {
  double z, r, dz, dr;
  at(u, z, r);
  tangent(u, dz, dr);
  return std::hypot(dz, dr) / r;
}

double StreamCurve::u_of(double mp_value) const {
  std::size_t k = std::size_t(std::upper_bound(mp_.begin(), mp_.end(), mp_value) - mp_.begin());
  k = std::clamp<std::size_t>(k, 1, kNodes) - 1;
  double u = (k + (mp_value - mp_[k]) / (mp_[k + 1] - mp_[k])) / kNodes;
  for (int i = 0; i < 30; ++i) {
    const double step = (mp_value - mp(u)) / mp_slope(u);
    u += step;
    if (std::abs(step) < 1e-15) break;
  }
  return u;
}

EvenNaturalSpline::EvenNaturalSpline(std::size_t rows) : n_(rows), map_(rows * rows, 0.0) {
  // h^2/6 (m[i-1] + 4 m[i] + m[i+1]) = y[i-1] - 2 y[i] + y[i+1], m at both ends 0: the inverse
  // of the tridiagonal system, column by column (Thomas's algorithm on each unit right side).
  const double h = 1.0 / double(rows - 1);
  const std::size_t k = rows - 2;  // interior unknowns
  std::vector<double> c(k), d(k);
  for (std::size_t j = 0; j < rows; ++j) {
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t row = i + 1;
      d[i] = ((row - 1 == j) - 2.0 * (row == j) + (row + 1 == j)) * 6 / (h * h);
    }
    // Forward sweep on diagonal 4, off-diagonals 1.
    c[0] = 1.0 / 4;
    d[0] = d[0] / 4;
    for (std::size_t i = 1; i < k; ++i) {
      const double den = 4 - c[i - 1];
      c[i] = 1.0 / den;
      d[i] = (d[i] - d[i - 1]) / den;
    }
    for (std::size_t i = k - 1; i-- > 0;) d[i] -= c[i] * d[i + 1];
    for (std::size_t i = 0; i < k; ++i) map_[(i + 1) * rows + j] = d[i];
  }
}

const EvenNaturalSpline& even_natural_spline(std::size_t rows) {
  static std::mutex lock;
  static std::map<std::size_t, std::unique_ptr<EvenNaturalSpline>> made;
  const std::lock_guard<std::mutex> hold(lock);
  auto& s = made[rows];
  if (!s) s = std::make_unique<EvenNaturalSpline>(rows);
  return *s;
}

}  // namespace corvane::fit::detail
