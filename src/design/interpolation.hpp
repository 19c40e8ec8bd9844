#pragma once

// The design layer's interpolation, written once: the bracket of an abscissa, the natural
// cubic spline over fixed knots (the span-to-span blend, the channel's contours) and the
// monotone cubic through a thickness table.

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace corvane::design::detail {

/// The interval i of the rising knots x (at least two) that holds t: x[i] <= t < x[i + 1],
/// the first or the last interval for t outside them.
inline std::size_t bracket(const std::vector<double>& x, double t) {
  const auto it = std::upper_bound(x.begin(), x.end(), t);
  const auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - x.begin() - 1, 0));
  return std::min(i, x.size() - 2);
}

/// The natural cubic spline over fixed knots x, for many value sets: what depends on the
/// knots alone (the sweep's pivots, the bracket and weights of one abscissa) worked out once,
/// the same operations in the same order as for a single spline, so the same numbers.
class KnotSpline {
 public:
  explicit KnotSpline(const std::vector<double>& x)
      : x_(x),
        h0_(x.size(), 0),
        h1_(x.size(), 0),
        a_(x.size(), 0),
        c_(x.size(), 0),
        den_(x.size(), 0) {
    for (std::size_t i = 1; i + 1 < x_.size(); ++i) {
      const double h0 = x_[i] - x_[i - 1], h1 = x_[i + 1] - x_[i];
      const double a = h0 / 6, b = (h0 + h1) / 3, cc = h1 / 6;
      h0_[i] = h0, h1_[i] = h1, a_[i] = a;
      den_[i] = b - a * c_[i - 1];
      c_[i] = cc / den_[i];
    }
  }
  /// The second derivatives at the knots of the splines through each of K value sets y[k],
  /// into m[k] (0 at both ends). The sets' sweeps run side by side: chains of divisions that
  /// do not wait for one another.
  template <std::size_t K>
  void second_derivatives(const std::array<const double*, K>& y,
                          std::array<std::vector<double>, K>& m) const {
    const std::size_t n = x_.size();
    for (auto& mk : m) mk.assign(n, 0);
    if (n < 3) return;
    d_.assign(K * n, 0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const double h0 = h0_[i], h1 = h1_[i], a = a_[i], den = den_[i];
      for (std::size_t k = 0; k < K; ++k) {
        const double* yk = y[k];
        const double r = (yk[i + 1] - yk[i]) / h1 - (yk[i] - yk[i - 1]) / h0;
        d_[i * K + k] = (r - a * d_[(i - 1) * K + k]) / den;
      }
    }
    for (std::size_t i = n - 2; i >= 1; --i)
      for (std::size_t k = 0; k < K; ++k) m[k][i] = d_[i * K + k] - c_[i] * m[k][i + 1];
  }
  /// The same for one value set.
  void second_derivatives(const double* y, std::vector<double>& m) const {
    std::array<std::vector<double>, 1> one;
    second_derivatives<1>({y}, one);
    m = std::move(one[0]);
  }
  /// One abscissa's bracket and weights.
  struct At {
    std::size_t i;
    double h, a, b;
  };
  At at(double t) const {
    const std::size_t i = bracket(x_, t);
    const double h = x_[i + 1] - x_[i];
    return {i, h, (x_[i + 1] - t) / h, (t - x_[i]) / h};
  }
  /// The spline through y (second derivatives m) at an abscissa.
  static double value(const At& w, const double* y, const std::vector<double>& m) {
    const std::size_t i = w.i;
    const double a = w.a, b = w.b, h = w.h;
    return a * y[i] + b * y[i + 1] +
           ((a * a * a - a) * m[i] + (b * b * b - b) * m[i + 1]) * h * h / 6;
  }
  /// The spline through y at t.
  double operator()(const double* y, double t) const {
    std::vector<double> m;
    second_derivatives(y, m);
    return value(at(t), y, m);
  }

 private:
  std::vector<double> x_, h0_, h1_, a_, c_, den_;  // the knots and what depends on them alone
  mutable std::vector<double> d_;  // the sweeps' right-hand sides, kept for the next value sets
};

/// Monotone piecewise cubic Hermite interpolation through a thickness table: interior slopes
/// the weighted harmonic mean of the two neighbouring secants (Fritsch-Butland, the slopes of
/// PCHIP), zero where the secants change sign, and the end secants at the ends. No overshoot
/// between the rows, so a positive table gives a positive thickness.
class Monotone {
 public:
  Monotone(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {
    const std::size_t n = x_.size();
    std::vector<double> delta(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) delta[i] = (y_[i + 1] - y_[i]) / (x_[i + 1] - x_[i]);
    d_.assign(n, 0);
    d_[0] = delta[0];
    d_[n - 1] = delta[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i) {
      if (delta[i - 1] * delta[i] <= 0) continue;
      const double w1 = 2 * (x_[i + 1] - x_[i]) + (x_[i] - x_[i - 1]);
      const double w2 = (x_[i + 1] - x_[i]) + 2 * (x_[i] - x_[i - 1]);
      d_[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
    }
  }
  double operator()(double x) const {
    const std::size_t i = bracket(x_, x);
    const double h = x_[i + 1] - x_[i], t = (x - x_[i]) / h;
    const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
    const double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
    return h00 * y_[i] + h10 * h * d_[i] + h01 * y_[i + 1] + h11 * h * d_[i + 1];
  }

 private:
  std::vector<double> x_, y_, d_;
};

/// The monotone cubic's value at t, on any value type (the fit's dual numbers): the same
/// operations as Monotone's, only those of t's interval and its two slopes.
template <class T>
T monotone_at(const std::vector<double>& x, const T* y, double t) {
  const std::size_t n = x.size();
  const std::size_t i = bracket(x, t);
  const auto secant = [&](std::size_t k) { return (y[k + 1] - y[k]) / (x[k + 1] - x[k]); };
  const auto slope = [&](std::size_t k) -> T {
    if (k == 0) return secant(0);
    if (k == n - 1) return secant(n - 2);
    const T a = secant(k - 1), b = secant(k);
    if (a * b <= 0) return T(0.0);
    const double w1 = 2 * (x[k + 1] - x[k]) + (x[k] - x[k - 1]);
    const double w2 = (x[k + 1] - x[k]) + 2 * (x[k] - x[k - 1]);
    return (w1 + w2) / (w1 / a + w2 / b);
  };
  const double h = x[i + 1] - x[i], u = (t - x[i]) / h;
  const double h00 = (1 + 2 * u) * (1 - u) * (1 - u), h10 = u * (1 - u) * (1 - u);
  const double h01 = u * u * (3 - 2 * u), h11 = u * u * (u - 1);
  return h00 * y[i] + h10 * h * slope(i) + h01 * y[i + 1] + h11 * h * slope(i + 1);
}

}  // namespace corvane::design::detail
