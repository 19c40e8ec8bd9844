#pragma once

// Small numerical methods of the measurements: a minimum by Brent's method, a root by regula
// falsi, small dense solves and least squares.

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace corvane::design::detail {

/// The smallest of f on [a, b], for a function with one minimum there: Brent's method
/// (parabolic steps where they behave, golden sections where not).
template <class F>
std::pair<double, double> brent_min(F f, double a, double b) {
  const double golden = 0.5 * (3 - std::sqrt(5.0)), eps = 1.5e-8, t = 1e-9;
  double x = a + golden * (b - a), w = x, v = x, e = 0, d = 0;
  double fx = f(x), fw = fx, fv = fx;
  for (int iter = 0; iter < 100; ++iter) {
    const double m = 0.5 * (a + b), tol = eps * std::abs(x) + t, t2 = 2 * tol;
    if (std::abs(x - m) <= t2 - 0.5 * (b - a)) break;
    double p = 0, q = 0, r = 0;
    if (std::abs(e) > tol) {  // the parabola through x, w, v
      r = (x - w) * (fx - fv);
      q = (x - v) * (fx - fw);
      p = (x - v) * q - (x - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::abs(q);
      r = e;
      e = d;
    }
    if (std::abs(p) < std::abs(0.5 * q * r) && p > q * (a - x) && p < q * (b - x)) {
      d = p / q;
      const double u = x + d;
      if (u - a < t2 || b - u < t2) d = x < m ? tol : -tol;
    } else {
      e = (x < m ? b : a) - x;
      d = golden * e;
    }
    const double u = x + (std::abs(d) >= tol ? d : (d > 0 ? tol : -tol));
    const double fu = f(u);
    if (fu <= fx) {
      (u < x ? b : a) = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      (u < x ? a : b) = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  return {x, fx};
}

/// Where f changes sign on [a, b], f(a) = fa and f(b) = fb of opposite signs: regula falsi
/// with the Illinois step, which keeps the bracket and converges superlinearly.
template <class F>
double root(F f, double a, double b, double fa, double fb) {
  double c = a;
  int kept = 0;  // which end stayed in the last step: -1 a, +1 b
  for (int k = 0; k < 60; ++k) {
    const double next = fa == fb ? 0.5 * (a + b) : b - fb * (b - a) / (fb - fa);
    const bool settled = std::abs(next - c) < 1e-12;
    c = next;
    const double fc = f(c);
    if (fc == 0 || settled) return c;
    // The end of fc's sign moves to c; an end kept twice running has its value halved.
    if ((fc < 0) == (fb < 0)) {
      b = c;
      fb = fc;
      if (kept == -1) fa *= 0.5;
      kept = -1;
    } else {
      a = c;
      fa = fc;
      if (kept == 1) fb *= 0.5;
      kept = 1;
    }
  }
  return c;
}

/// Solves the small dense system a x = b (Gaussian elimination, partial pivoting).
template <std::size_t N>
std::array<double, N> solve(std::array<std::array<double, N>, N> a, std::array<double, N> b) {
  for (std::size_t c = 0; c < N; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < N; ++r)
      if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(b[c], b[p]);
    for (std::size_t r = c + 1; r < N; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < N; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::array<double, N> x{};
  for (std::size_t c = N; c-- > 0;) {
    double v = b[c];
    for (std::size_t k = c + 1; k < N; ++k) v -= a[c][k] * x[k];
    x[c] = v / a[c][c];
  }
  return x;
}

/// Least squares of sum_k c_k basis_k(point) = target(point) over the points.
template <std::size_t N, class Basis>
std::array<double, N> least_squares(const std::vector<std::array<double, 2>>& pts, Basis basis) {
  std::array<std::array<double, N>, N> a{};
  std::array<double, N> b{};
  for (const auto& p : pts) {
    const auto [row, target] = basis(p);
    for (std::size_t i = 0; i < N; ++i) {
      b[i] += row[i] * target;
      for (std::size_t k = 0; k < N; ++k) a[i][k] += row[i] * row[k];
    }
  }
  return solve<N>(a, b);
}

}  // namespace corvane::design::detail
