#pragma once

// The clamped uniform B-spline of the laws, on any scalar type: the layer evaluates it in
// double, the fit in dual numbers for its derivatives, from this one definition.

#include <algorithm>
#include <cstddef>
#include <utility>

namespace corvane::design::detail {

/// The clamped uniform B-spline of degree p (at most 3, below n) with control values c[0..n)
/// on 0..1, at x: de Boor's algorithm on the knots 0 (p + 1 times), the interior ones evenly,
/// 1 (p + 1 times). Its ends are c[0] and c[n - 1]. The knots depend on n and p only, so x may
/// be a dual number and the values too.
template <class T, class X>
auto bspline(const T* c, std::size_t n, std::size_t p, const X& x) {
  using R = decltype(std::declval<T>() * std::declval<X>());
  const auto knot = [&](std::size_t i) {
    if (i <= p) return 0.0;
    if (i >= n) return 1.0;
    return double(i - p) / double(n - p);
  };
  std::size_t k = p;
  while (k + 1 < n && knot(k + 1) <= x) ++k;
  R d[4];
  for (std::size_t j = 0; j <= p; ++j) d[j] = R(c[k - p + j]);
  for (std::size_t r = 1; r <= p; ++r)
    for (std::size_t j = p; j >= r; --j) {
      const std::size_t i = k - p + j;
      const double den = knot(i + p + 1 - r) - knot(i);
      if (den > 0) {
        const X a = (x - knot(i)) / den;
        d[j] = (1.0 - a) * d[j - 1] + a * d[j];
      } else {
        d[j] = d[j - 1];
      }
    }
  return d[p];
}

/// The laws' B-spline: degree min(3, n - 1).
template <class T, class X>
auto clamped_bspline(const T* c, std::size_t n, const X& x) {
  return bspline(c, n, std::min<std::size_t>(3, n - 1), x);
}

/// The derivative's control values of bspline(c, n, p, .): a spline of degree p - 1 on the
/// same interior knots, n - 1 values.
template <class T>
void bspline_derivative(const T* c, std::size_t n, std::size_t p, T* out) {
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto knot = [&](std::size_t j) {
      if (j <= p) return 0.0;
      if (j >= n) return 1.0;
      return double(j - p) / double(n - p);
    };
    out[i] = double(p) * (c[i + 1] - c[i]) / (knot(i + p + 1) - knot(i + 1));
  }
}

}  // namespace corvane::design::detail
