#pragma once

// One section of a fitted blade as a function of its numbers, on any scalar type: the same
// construction the layer builds (the camber line from the B-spline blade angle on the span's
// meanline, the B-spline thickness laid off normal to it, the round trailing edge), in binary64
// and with the exact m' = integral of dm/r, so that dual numbers give its exact derivatives.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "bspline.hpp"

namespace corvane::fit::detail {

using std::atan;
using std::cos;
using std::expm1;
using std::floor;
using std::sin;
using std::sqrt;
using std::tan;

/// A span's stream surface as a curve in the meridional plane: Z(u), R(u) cubic B-splines
/// on u in 0..1, with m'(u) tabulated finely and read by cubic Hermite pieces whose slopes are
/// the exact dm'/du, so that m' and its inverse are smooth to the dual numbers.
class StreamCurve {
 public:
  StreamCurve() = default;
  StreamCurve(std::vector<double> z, std::vector<double> r);

  std::size_t controls() const { return z_.size(); }
  const std::vector<double>& z_controls() const { return z_; }
  const std::vector<double>& r_controls() const { return r_; }

  template <class T>
  void at(const T& u, T& z, T& r) const {
    z = design::detail::bspline(z_.data(), z_.size(), 3, u);
    r = design::detail::bspline(r_.data(), r_.size(), 3, u);
  }
  template <class T>
  void tangent(const T& u, T& dz, T& dr) const {
    dz = design::detail::bspline(dz_.data(), dz_.size(), 2, u);
    dr = design::detail::bspline(dr_.data(), dr_.size(), 2, u);
  }
  /// m'(u) from u = 0.
  template <class T>
  T mp(const T& u) const {
    const double x = value_of(u) * kNodes;
    std::size_t k = x <= 0 ? 0 : std::size_t(floor(x));
    if (k >= kNodes) k = kNodes - 1;
    const double h = 1.0 / kNodes;
    const T t = (u - double(k) * h) / h;
    const T h00 = (1.0 + 2.0 * t) * (1.0 - t) * (1.0 - t), h10 = t * (1.0 - t) * (1.0 - t);
    const T h01 = t * t * (3.0 - 2.0 * t), h11 = t * t * (t - 1.0);
    return h00 * mp_[k] + h10 * (h * slope_[k]) + h01 * mp_[k + 1] + h11 * (h * slope_[k + 1]);
  }
  double mp_slope(double u) const;
  /// u at m': Newton's iteration to convergence in double, then one step in T, which carries
  /// the exact derivative du/dm' = 1 / (dm'/du) of the converged equation.
  template <class T>
  T u_at(const T& mp_value) const {
    const double u0 = u_of(value_of(mp_value));
    return u0 + (mp_value - mp(u0)) / mp_slope(u0);
  }
  double u_of(double mp_value) const;
  double max_mp() const { return mp_.back(); }

  static double value_of(double x) { return x; }
  template <class J>
  static double value_of(const J& x) {
    return x.a;
  }

 private:
  static constexpr std::size_t kNodes = 4000;
  std::vector<double> z_, r_, dz_, dr_;
  std::vector<double> mp_, slope_;  // at u = k / kNodes
};

/// The natural cubic spline through rows evenly on 0..1, as the core draws the blade angle
/// through the rows it is handed: the rows' second derivatives are a fixed linear map of
/// their values, worked out once.
class EvenNaturalSpline {
 public:
  explicit EvenNaturalSpline(std::size_t rows);
  std::size_t rows() const { return n_; }
  /// Second derivatives m[0..n) of the spline through y[0..n).
  template <class T>
  void second_derivatives(const T* y, T* m) const {
    for (std::size_t i = 0; i < n_; ++i) {
      T sum = 0.0 * y[0];
      for (std::size_t j = 0; j < n_; ++j)
        if (const double k = map_[i * n_ + j]; k != 0) sum = sum + k * y[j];
      m[i] = sum;
    }
  }
  template <class T, class S>
  S at(const T* y, const T* m, const S& x) const {
    const double h = 1.0 / double(n_ - 1);
    const double v = StreamCurveValue(x) / h;
    std::size_t i = v <= 0 ? 0 : std::size_t(floor(v));
    if (i >= n_ - 1) i = n_ - 2;
    const S b = (x - double(i) * h) / h, a = 1.0 - b;
    return a * y[i] + b * y[i + 1] +
           ((a * a * a - a) * m[i] + (b * b * b - b) * m[i + 1]) * (h * h / 6.0);
  }

 private:
  static double StreamCurveValue(double x) { return x; }
  template <class J>
  static double StreamCurveValue(const J& x) {
    return x.a;
  }
  std::size_t n_;
  std::vector<double> map_;
};

/// The numbers of one fitted section, in one array: where the blade starts and ends on the
/// stream curve (u), Theta at the leading edge, the B-spline blade angles (radians), the
/// B-spline thickness shape and the trailing-edge thickness (lengths).
struct Layout {
  std::size_t angles = 6, shape = 6;
  std::size_t size() const { return 3 + angles + shape + 1; }
  static constexpr std::size_t u_le = 0, u_te = 1, theta0 = 2;
  std::size_t beta(std::size_t i) const { return 3 + i; }
  std::size_t w(std::size_t i) const { return 3 + angles + i; }
  std::size_t te() const { return 3 + angles + shape; }
};

/// Where a point of the section lies: on a side at q = sqrt(S) (smooth through the nose,
/// where the thickness rises as sqrt(S)), or on the round trailing edge at its angle phi
/// (0 on the pressure side, pi on the suction side).
enum class Piece { Pressure, Suction, TrailingEdge };

/// Camber-line Theta at S by Gauss-Legendre quadrature of dTheta/dS = MaxMp tan Beta, from a
/// table of the integral at S = j / kCells.
template <class T>
class Section {
 public:
  static constexpr std::size_t kCells = 64;

  /// `ends`, when given, are the unit directions (dZ, dR) in which the meanline continues
  /// beyond its leading and its trailing edge, away from the blade: the built meanline's own
  /// (its end intervals), where the stream curve's tangent would differ from them.
  Section(const StreamCurve& curve, const Layout& layout, const T* g,
          const std::array<double, 4>* ends = nullptr)
      : curve_(curve), layout_(layout), g_(g, g + layout.size()), rows_(spline_for(layout)) {
    // The blade angle as the layer hands it to the core: the B-spline at rows evenly in S,
    // its ends exact, and the natural spline through them.
    const std::size_t n = rows_.rows();
    beta_rows_.resize(n);
    beta_m_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      beta_rows_[i] = i == 0 ? g_[layout_.beta(0)]
                      : i == n - 1
                          ? g_[layout_.beta(layout_.angles - 1)]
                          : design::detail::clamped_bspline(&g_[layout_.beta(0)], layout_.angles,
                                                            double(i) / double(n - 1));
    rows_.second_derivatives(beta_rows_.data(), beta_m_.data());
    mp_le_ = curve.mp(g_[Layout::u_le]);
    max_mp_ = curve.mp(g_[Layout::u_te]) - mp_le_;
    integral_.resize(kCells + 1);
    integral_[0] = T(0.0);
    for (std::size_t j = 0; j < kCells; ++j)
      integral_[j + 1] =
          integral_[j] + tan_integral(T(double(j) / kCells), T(double(j + 1) / kCells));
    end_le_ = end(g_[Layout::u_le], -1.0);
    end_te_ = end(g_[Layout::u_te], 1.0);
    if (ends) {
      end_le_.dz = T((*ends)[0]);
      end_le_.dr = T((*ends)[1]);
      end_te_.dz = T((*ends)[2]);
      end_te_.dr = T((*ends)[3]);
    }
  }

  template <class S>
  S beta(const S& s) const {
    return rows_.at(beta_rows_.data(), beta_m_.data(), s);
  }
  /// The rows the layer hands the core for `angles` control angles.
  static std::size_t beta_rows(std::size_t angles) { return std::max<std::size_t>(51, 8 * angles); }
  /// The thickness at S = q^2.
  template <class S>
  S thickness_q(const S& q) const {
    const S s = q * q;
    return 2.0 * q * (1.0 - s) *
               design::detail::clamped_bspline(&g_[layout_.w(0)], layout_.shape, s) +
           g_[layout_.te()] * s;
  }
  /// Camber Theta at S (Theta at S = 0 is theta0).
  template <class S>
  S camber_theta(const S& s) const {
    const double x = StreamCurve::value_of(s) * kCells;
    std::size_t j = x <= 0 ? 0 : std::size_t(floor(x));
    if (j >= kCells) j = kCells - 1;
    const S a = S(double(j) / kCells);
    return g_[Layout::theta0] + max_mp_ * (integral_[j] + tan_integral(a, s));
  }

  /// The point (Z, R, Theta) of a piece at its parameter.
  template <class S>
  void point(Piece piece, const S& t, S& z, S& r, S& theta) const {
    if (piece == Piece::TrailingEdge) {
      const S one(1.0);
      const S half = 0.5 * g_[layout_.te()] + 0.0 * t;
      place(one, half * sin(t), half * cos(t), z, r, theta);
      return;
    }
    const S half = 0.5 * thickness_q(t);
    place(t * t, S(0.0) * t, piece == Piece::Pressure ? half : -half, z, r, theta);
  }

  const T& max_mp() const { return max_mp_; }
  const T& mp_le() const { return mp_le_; }

 private:
  struct End {
    T z, r, dz, dr;
  };
  End end(const T& u, double sign) const {
    End e;
    curve_.at(u, e.z, e.r);
    curve_.tangent(u, e.dz, e.dr);
    const T l = sqrt(e.dz * e.dz + e.dr * e.dr);
    e.dz = sign * e.dz / l;
    e.dr = sign * e.dr / l;
    return e;
  }
  /// Z and R at m' from the blade's start (straight on along the end tangent beyond the ends,
  /// as the layer continues its meanlines).
  template <class S>
  void at(const S& mp, S& z, S& r) const {
    if (StreamCurve::value_of(mp) < 0) return beyond(end_le_, -mp, z, r);
    if (StreamCurve::value_of(mp) > StreamCurve::value_of(max_mp_))
      return beyond(end_te_, mp - max_mp_, z, r);
    const S u = curve_.u_at(mp + mp_le_);
    curve_.at(u, z, r);
  }
  template <class S>
  void beyond(const End& e, const S& dmp, S& z, S& r) const {
    const S dm =
        std::abs(StreamCurve::value_of(e.dr)) < 1e-12 ? e.r * dmp : e.r * expm1(e.dr * dmp) / e.dr;
    z = e.z + e.dz * dm;
    r = e.r + e.dr * dm;
  }
  /// The point at (along, across) from the camber point at S, as the layer places it.
  template <class S>
  void place(const S& s, const S& along, const S& across, S& z, S& r, S& theta) const {
    const S b = beta(s);
    const S theta_c = camber_theta(s);
    const S mp = s * max_mp_;
    S zc, rc;
    at(mp, zc, rc);
    const S sin_b = sin(b), cos_b = cos(b);
    const S dm = along * cos_b - across * sin_b;
    const S drt = along * sin_b + across * cos_b;
    S mp2 = mp + dm / rc;
    for (int pass = 0; pass < 2; ++pass) {
      S zm, rm;
      at(0.5 * (mp + mp2), zm, rm);
      mp2 = mp + dm / rm;
    }
    at(mp2, z, r);
    theta = theta_c + drt / rc;
  }
  /// The integral of tan Beta from a to b (b - a at most one cell) by 5-point Gauss-Legendre.
  template <class S>
  S tan_integral(const S& a, const S& b) const {
    static constexpr double x[5] = {0.0, -0.5384693101056831, 0.5384693101056831,
                                    -0.9061798459386640, 0.9061798459386640};
    static constexpr double w[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                    0.2369268850561891, 0.2369268850561891};
    const S mid = 0.5 * (a + b), half = 0.5 * (b - a);
    S sum = S(0.0) * half;
    for (int i = 0; i < 5; ++i) sum = sum + w[i] * tan(beta(mid + x[i] * half));
    return half * sum;
  }

  static const EvenNaturalSpline& spline_for(const Layout& layout);

  const StreamCurve& curve_;
  Layout layout_;
  std::vector<T> g_;
  const EvenNaturalSpline& rows_;
  std::vector<T> beta_rows_, beta_m_;
  T mp_le_, max_mp_;
  std::vector<T> integral_;
  End end_le_, end_te_;
};

/// The spline of the rows for a layout's angles, one per row count, made on first use.
const EvenNaturalSpline& even_natural_spline(std::size_t rows);

template <class T>
const EvenNaturalSpline& Section<T>::spline_for(const Layout& layout) {
  return even_natural_spline(beta_rows(layout.angles));
}

}  // namespace corvane::fit::detail
