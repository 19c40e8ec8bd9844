// Fitting a reference blade section by section: each section's stream surface from its own
// (Z, R), a first guess of its camber line and thickness from its two sides, then a least-
// squares fit (Ceres) of the B-spline laws and every point's place on the fitted section,
// with exact derivatives from dual numbers through the section's construction.

#include "corvane/fit.hpp"

#include <ceres/ceres.h>

#include <Eigen/Dense>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <sstream>

#include "model.hpp"

namespace corvane::fit {

namespace detail {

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

}  // namespace detail

namespace {

using design::InputError;
using detail::Layout;
using detail::Piece;
using detail::StreamCurve;
constexpr double kPi = std::numbers::pi;

std::string number(double v) {
  std::ostringstream s;
  s.precision(6);
  s << v;
  return s.str();
}

std::string exact(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

/// Least squares for the control values of bspline(., n, p, .) through (u, y), with a small
/// penalty on the second differences so that knot spans without points stay smooth.
std::vector<double> fit_bspline(const std::vector<double>& u, const std::vector<double>& y,
                                std::size_t n, std::size_t p, double smoothing) {
  const std::size_t m = u.size();
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(long(m + n - 2), long(n));
  Eigen::VectorXd b = Eigen::VectorXd::Zero(long(m + n - 2));
  std::vector<double> unit(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    unit[j] = 1;
    for (std::size_t i = 0; i < m; ++i)
      a(long(i), long(j)) = design::detail::bspline(unit.data(), n, p, u[i]);
    unit[j] = 0;
  }
  for (std::size_t i = 0; i < m; ++i) b(long(i)) = y[i];
  for (std::size_t j = 0; j + 2 < n; ++j) {
    a(long(m + j), long(j)) = smoothing;
    a(long(m + j), long(j + 1)) = -2 * smoothing;
    a(long(m + j), long(j + 2)) = smoothing;
  }
  const Eigen::VectorXd c = a.colPivHouseholderQr().solve(b);
  return {c.data(), c.data() + c.size()};
}

struct Polar {
  double z, r, theta;
};

std::array<double, 3> cartesian(double z, double r, double theta) {
  return {r * std::cos(theta), r * std::sin(theta), z};
}

double distance(const Point& a, const Point& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

/// One section being fitted.
struct Fitting {
  std::size_t index = 0;
  std::vector<Point> points;
  std::vector<Polar> polar;
  StreamCurve curve;
  Layout layout;
  std::vector<double> g;
  std::vector<Piece> piece;
  std::vector<double> foot;
  double chord = 0;
  double span = 0;
  std::optional<std::array<double, 4>> ends;  ///< the built meanline's end directions
  const std::array<double, 4>* end_directions() const { return ends ? &*ends : nullptr; }
};

std::string where(const Reference& ref, std::size_t k) {
  return ref.path + ": section " + std::to_string(k + 1);
}

/// The loop's leading and trailing edges: its two points farthest apart, the upstream one
/// first (lower Z, or lower R where the blade runs more radially than axially), or as the
/// contours run when they are given.
std::pair<std::size_t, std::size_t> edges(const std::vector<Point>& p,
                                          const std::vector<std::array<double, 2>>& hub) {
  std::size_t a = 0, b = 0;
  double best = -1;
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = i + 1; j < p.size(); ++j)
      if (const double d = distance(p[i], p[j]); d > best) {
        best = d;
        a = i;
        b = j;
      }
  const double ra = std::hypot(p[a][0], p[a][1]), rb = std::hypot(p[b][0], p[b][1]);
  const double dz = p[b][2] - p[a][2], dr = rb - ra;
  double along = std::abs(dz) >= std::abs(dr) ? dz : dr;
  if (hub.size() >= 2) {
    const auto& h0 = hub.front();
    const auto& h1 = hub.back();
    along = dz * (h1[0] - h0[0]) + dr * (h1[1] - h0[1]);
  }
  if (along < 0) std::swap(a, b);
  return {a, b};
}

/// A point's place on the curve: Gauss-Newton from `u` on the squared distance.
double project_on(const StreamCurve& curve, double z, double r, double u) {
  for (int it = 0; it < 30; ++it) {
    double cz, cr, tz, tr;
    curve.at(u, cz, cr);
    curve.tangent(u, tz, tr);
    const double step = ((z - cz) * tz + (r - cr) * tr) / (tz * tz + tr * tr);
    u = std::clamp(u + step, 0.0, 1.0);
    if (std::abs(step) < 1e-14) break;
  }
  return u;
}

/// A least-squares B-spline through the (Z, R) of the points `use` marks, each point placed on
/// it by projection, refitted until the places settle; `u` holds every point's place.
StreamCurve fit_curve(const std::vector<Polar>& pts, const std::vector<bool>& use,
                      std::vector<double>& u, double length) {
  std::vector<double> uu, z, r;
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (use[i]) z.push_back(pts[i].z), r.push_back(pts[i].r);
  const std::size_t n = std::clamp<std::size_t>(z.size() / 8, 6, 24);
  StreamCurve curve;
  for (int round = 0; round < 6; ++round) {
    uu.clear();
    for (std::size_t i = 0; i < pts.size(); ++i)
      if (use[i]) uu.push_back(u[i]);
    curve = StreamCurve(fit_bspline(uu, z, n, 3, 1e-9 * length),
                        fit_bspline(uu, r, n, 3, 1e-9 * length));
    for (std::size_t i = 0; i < pts.size(); ++i) u[i] = project_on(curve, pts[i].z, pts[i].r, u[i]);
  }
  return curve;
}

/// The section's stream curve from all its points, first placed by their projection on the
/// line from the leading to the trailing edge.
StreamCurve stream_curve(const std::vector<Polar>& pts, std::size_t le, std::size_t te,
                         std::vector<double>& u) {
  const double dz = pts[te].z - pts[le].z, dr = pts[te].r - pts[le].r;
  const double l2 = dz * dz + dr * dr;
  std::vector<double> t(pts.size());
  double lo = 1e300, hi = -1e300;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    t[i] = ((pts[i].z - pts[le].z) * dz + (pts[i].r - pts[le].r) * dr) / l2;
    lo = std::min(lo, t[i]);
    hi = std::max(hi, t[i]);
  }
  const double margin = 0.02 * (hi - lo);
  lo -= margin;
  hi += margin;
  u.resize(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) u[i] = (t[i] - lo) / (hi - lo);
  return fit_curve(pts, std::vector<bool>(pts.size(), true), u, std::sqrt(l2));
}

/// A side's points from the leading to the trailing edge, as (m', Theta) rising in m'.
std::vector<std::pair<double, double>> side_of(const Fitting& f, const std::vector<double>& u,
                                               std::size_t le, std::size_t te, int step) {
  std::vector<std::pair<double, double>> out;
  const std::size_t n = f.polar.size();
  for (std::size_t i = le;; i = (i + n + std::size_t(step)) % n) {
    out.emplace_back(f.curve.mp(u[i]), f.polar[i].theta);
    if (i == te) break;
  }
  std::sort(out.begin(), out.end());
  return out;
}

double interpolate(const std::vector<std::pair<double, double>>& side, double x) {
  auto it = std::lower_bound(side.begin(), side.end(), std::make_pair(x, -1e300));
  if (it == side.begin()) return side.front().second;
  if (it == side.end()) return side.back().second;
  const auto& b = *it;
  const auto& a = *(it - 1);
  if (b.first == a.first) return a.second;
  return a.second + (b.second - a.second) * (x - a.first) / (b.first - a.first);
}

/// The first guess of the section's numbers from its two sides.
void first_guess(Fitting& f, const std::vector<std::array<double, 2>>& hub,
                 const std::string& here) {
  const std::size_t n = f.points.size();
  const auto [le, te] = edges(f.points, hub);
  f.chord = distance(f.points[le], f.points[te]);
  // Theta along the loop without jumps of 2 pi.
  f.polar.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point& p = f.points[i];
    double th = std::atan2(p[1], p[0]);
    if (i > 0) th += 2 * kPi * std::round((f.polar[i - 1].theta - th) / (2 * kPi));
    f.polar[i] = {p[2], std::hypot(p[0], p[1]), th};
  }
  for (const Polar& p : f.polar)
    if (!(p.r > 1e-9 * f.chord))
      throw InputError(here + ": a point on the axis (R = 0); a blade lies off it");
  // No point far from its neighbours: a loop with a gap is not one section.
  for (std::size_t i = 0; i < n; ++i) {
    const double d = distance(f.points[i], f.points[(i + 1) % n]);
    if (d > 0.3 * f.chord)
      throw InputError(here + ": points " + std::to_string(i + 1) + " and " +
                       std::to_string((i + 1) % n + 1) + " lie " + number(d) + " apart, " +
                       number(100 * d / f.chord) +
                       " % of the chord: the section has a gap (or its points are not in "
                       "order around it)");
  }
  std::vector<double> u;
  f.curve = stream_curve(f.polar, le, te, u);
  auto a = side_of(f, u, le, te, 1), b = side_of(f, u, le, te, -1);
  const double mp0 = f.curve.mp(u[le]), mp1 = f.curve.mp(u[te]);
  const double mpl = mp1 - mp0;
  // Width: points on one line have none.
  double width = 0;
  for (double s = 0.2; s <= 0.8; s += 0.05) {
    const double x = mp0 + s * mpl;
    const double rr = f.polar[le].r + s * (f.polar[te].r - f.polar[le].r);
    width = std::max(width, std::abs(interpolate(a, x) - interpolate(b, x)) * rr);
  }
  if (!(width > 1e-6 * f.chord))
    throw InputError(here +
                     ": its points lie on one line (no thickness between its two "
                     "sides); a blade section is a closed loop");
  // Samples of the camber line and thickness from 5 % to 95 %.
  std::vector<double> s, beta, thick;
  const int k = 90;
  std::vector<double> mid(k + 1), ss(k + 1), rr(k + 1);
  for (int i = 0; i <= k; ++i) {
    ss[std::size_t(i)] = 0.05 + 0.9 * i / k;
    const double x = mp0 + ss[std::size_t(i)] * mpl;
    mid[std::size_t(i)] = 0.5 * (interpolate(a, x) + interpolate(b, x));
    double zc, rc;
    f.curve.at(f.curve.u_of(x), zc, rc);
    rr[std::size_t(i)] = rc;
  }
  const bool a_high = interpolate(a, mp0 + 0.5 * mpl) > interpolate(b, mp0 + 0.5 * mpl);
  for (int i = 1; i < k; ++i) {
    const std::size_t j = std::size_t(i);
    const double slope = (mid[j + 1] - mid[j - 1]) / ((ss[j + 1] - ss[j - 1]) * mpl);
    const double bt = std::atan(slope);
    const double x = mp0 + ss[j] * mpl;
    s.push_back(ss[j]);
    beta.push_back(bt);
    thick.push_back(std::abs(interpolate(a, x) - interpolate(b, x)) * rr[j] * std::cos(bt));
  }
  const double te_t = std::max(0.3 * thick.back(), 1e-3 * f.chord);
  f.layout.angles = std::max<std::size_t>(f.layout.angles, 2);
  f.g.assign(f.layout.size(), 0.0);
  f.g[Layout::u_le] = u[le];
  f.g[Layout::u_te] = f.curve.u_of(mp1 - 0.5 * te_t / f.polar[te].r);
  f.g[Layout::theta0] = f.polar[le].theta;
  const std::size_t pa = std::min<std::size_t>(3, f.layout.angles - 1);
  const auto bc = fit_bspline(s, beta, f.layout.angles, pa, 1e-3);
  for (std::size_t i = 0; i < f.layout.angles; ++i)
    f.g[f.layout.beta(i)] = std::clamp(bc[i], -1.5, 1.5);
  std::vector<double> w;
  for (std::size_t i = 0; i < s.size(); ++i)
    w.push_back((thick[i] - te_t * s[i]) / (2 * std::sqrt(s[i]) * (1 - s[i])));
  const std::size_t pw = std::min<std::size_t>(3, f.layout.shape - 1);
  const auto wc = fit_bspline(s, w, f.layout.shape, pw, 1e-3 * f.chord);
  for (std::size_t i = 0; i < f.layout.shape; ++i)
    f.g[f.layout.w(i)] = std::max(wc[i], 1e-3 * f.chord);
  f.g[f.layout.te()] = te_t;
  (void)a_high;
}

/// Every point's nearest place on the section as the numbers stand: a search over each piece,
/// kept where it already is unless another piece is nearer.
void project(Fitting& f) {
  const detail::Section<double> sec(f.curve, f.layout, f.g.data(), f.end_directions());
  struct Sample {
    Piece piece;
    double t;
    Point p;
  };
  std::vector<Sample> samples;
  const int n = 600, e = 60;
  for (int i = 0; i <= n; ++i) {
    const double q = double(i) / n;
    for (Piece pc : {Piece::Pressure, Piece::Suction}) {
      double z, r, th;
      sec.point(pc, q, z, r, th);
      samples.push_back({pc, q, cartesian(z, r, th)});
    }
  }
  for (int i = 0; i <= e; ++i) {
    const double phi = kPi * i / e;
    double z, r, th;
    sec.point(Piece::TrailingEdge, phi, z, r, th);
    samples.push_back({Piece::TrailingEdge, phi, cartesian(z, r, th)});
  }
  f.piece.resize(f.points.size());
  f.foot.resize(f.points.size());
  for (std::size_t i = 0; i < f.points.size(); ++i) {
    double best = 1e300;
    for (const Sample& s : samples)
      if (const double d = distance(s.p, f.points[i]); d < best) {
        best = d;
        f.piece[i] = s.piece;
        f.foot[i] = s.t;
      }
  }
}

/// The stream curve again from the points on the blade's sides between its ends only: beyond
/// them (the edges) the layer continues the meanline straight, which a curve fitted through
/// those points too would bend towards. The ends keep their places.
void refit_curve(Fitting& f) {
  const std::size_t n = f.points.size();
  std::vector<double> u(n);
  std::vector<bool> use(n);
  const double a = f.g[Layout::u_le], b = f.g[Layout::u_te];
  double za, ra, zb, rb;
  f.curve.at(a, za, ra);
  f.curve.at(b, zb, rb);
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    u[i] = project_on(f.curve, f.polar[i].z, f.polar[i].r, 0.5 * (a + b));
    use[i] = f.piece[i] != Piece::TrailingEdge && u[i] > a && u[i] < b;
    count += use[i];
  }
  if (count < 12) return;
  f.curve = fit_curve(f.polar, use, u, std::hypot(zb - za, rb - ra));
  f.g[Layout::u_le] = project_on(f.curve, za, ra, a);
  f.g[Layout::u_te] = project_on(f.curve, zb, rb, b);
  f.ends.reset();
}

template <int N>
using Jet = ceres::Jet<double, N>;

/// The section in dual numbers, built once per set of numbers and shared by every point.
template <int N>
struct SharedSection {
  const Fitting* f = nullptr;
  std::vector<double> key;
  std::unique_ptr<detail::Section<Jet<N>>> section;
  const detail::Section<Jet<N>>& at(const double* g) {
    const std::size_t m = f->layout.size();
    if (!section || !std::equal(key.begin(), key.end(), g)) {
      key.assign(g, g + m);
      std::vector<Jet<N>> jets(m);
      for (std::size_t i = 0; i < m; ++i) jets[i] = Jet<N>(g[i], int(i));
      section = std::make_unique<detail::Section<Jet<N>>>(f->curve, f->layout, jets.data(),
                                                          f->end_directions());
    }
    return *section;
  }
};

/// A reference point against its place on the section: the 3-D difference.
template <int N>
class PointCost final : public ceres::CostFunction {
 public:
  PointCost(SharedSection<N>* shared, Piece piece, const Point& p, double scale)
      : shared_(shared), piece_(piece), p_(p), scale_(scale) {
    set_num_residuals(3);
    mutable_parameter_block_sizes()->push_back(int(shared->f->layout.size()));
    mutable_parameter_block_sizes()->push_back(1);
  }
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    const auto& sec = shared_->at(parameters[0]);
    const int m = int(shared_->f->layout.size());
    const Jet<N> t(parameters[1][0], m);
    Jet<N> z, r, th;
    sec.point(piece_, t, z, r, th);
    const Jet<N> out[3] = {r * cos(th), r * sin(th), z};
    for (int k = 0; k < 3; ++k) {
      residuals[k] = (out[k].a - p_[std::size_t(k)]) / scale_;
      if (jacobians && jacobians[0])
        for (int j = 0; j < m; ++j) jacobians[0][k * m + j] = out[k].v[j] / scale_;
      if (jacobians && jacobians[1]) jacobians[1][k] = out[k].v[m] / scale_;
    }
    return std::isfinite(residuals[0]) && std::isfinite(residuals[1]) &&
           std::isfinite(residuals[2]);
  }

 private:
  SharedSection<N>* shared_;
  Piece piece_;
  Point p_;
  double scale_;
};

class Progress final : public ceres::IterationCallback {
 public:
  Progress(double from, double to, int budget) : from_(from), to_(to), budget_(budget) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary& s) override {
    design::report_progress("fit",
                            from_ + (to_ - from_) * std::min(1.0, double(s.iteration) / budget_));
    return ceres::SOLVER_CONTINUE;
  }

 private:
  double from_, to_;
  int budget_;
};

template <int N>
void solve(Fitting& f, const Options& o, double from, double to) {
  SharedSection<N> shared;
  shared.f = &f;
  ceres::Problem::Options po;
  po.cost_function_ownership = ceres::TAKE_OWNERSHIP;
  ceres::Problem problem(po);
  for (std::size_t i = 0; i < f.points.size(); ++i) {
    problem.AddResidualBlock(new PointCost<N>(&shared, f.piece[i], f.points[i], f.chord), nullptr,
                             f.g.data(), &f.foot[i]);
    problem.SetParameterLowerBound(&f.foot[i], 0, 0.0);
    problem.SetParameterUpperBound(&f.foot[i], 0, f.piece[i] == Piece::TrailingEdge ? kPi : 1.0);
  }
  double* g = f.g.data();
  problem.SetParameterLowerBound(g, Layout::u_le, 0.0);
  problem.SetParameterUpperBound(g, Layout::u_le, 1.0);
  problem.SetParameterLowerBound(g, Layout::u_te, 0.0);
  problem.SetParameterUpperBound(g, Layout::u_te, 1.0);
  const double limit = 89 * kPi / 180;
  for (std::size_t i = 0; i < f.layout.angles; ++i) {
    problem.SetParameterLowerBound(g, int(f.layout.beta(i)), -limit);
    problem.SetParameterUpperBound(g, int(f.layout.beta(i)), limit);
  }
  for (std::size_t i = 0; i < f.layout.shape; ++i)
    problem.SetParameterLowerBound(g, int(f.layout.w(i)), 1e-6 * f.chord);
  problem.SetParameterLowerBound(g, int(f.layout.te()), 1e-6 * f.chord);
  ceres::Solver::Options so;
  so.linear_solver_type = ceres::DENSE_SCHUR;
  so.max_num_iterations = o.iterations;
  so.max_solver_time_in_seconds = o.time_limit;
  so.function_tolerance = 1e-16;
  so.gradient_tolerance = 1e-16;
  so.parameter_tolerance = 1e-14;
  so.num_threads = 1;
  so.logging_type = ceres::SILENT;
  Progress progress(from, to, o.iterations);
  so.callbacks.push_back(&progress);
  ceres::Solver::Summary summary;
  ceres::Solve(so, &problem, &summary);
}

void solve_any(Fitting& f, const Options& o, double from, double to) {
  const std::size_t m = f.layout.size() + 1;
  if (m <= 16) return solve<16>(f, o, from, to);
  if (m <= 24) return solve<24>(f, o, from, to);
  if (m <= 32) return solve<32>(f, o, from, to);
  return solve<48>(f, o, from, to);
}

/// Rows of the fitted design's meanline: the stream curve between the blade's ends, evenly in
/// its parameter (rows crowded at the ends would leave the core end intervals too short to
/// give their direction to binary32 precision).
constexpr int kMeanlineRows = 81;
/// The fitted design's resampling intervals.
constexpr int kIPoints = 400;

void meanline_rows(const Fitting& f, std::vector<double>& z, std::vector<double>& r) {
  const double a = f.g[Layout::u_le], b = f.g[Layout::u_te];
  z.clear();
  r.clear();
  for (int i = 0; i < kMeanlineRows; ++i) {
    const double t = double(i) / (kMeanlineRows - 1);
    double zz, rr;
    f.curve.at(a + (b - a) * t, zz, rr);
    z.push_back(zz);
    r.push_back(rr);
  }
}

/// The directions in which the layer continues the meanline these rows give beyond its ends:
/// those of its resampled end intervals.
std::array<double, 4> built_ends(const Fitting& f) {
  std::vector<double> z, r;
  meanline_rows(f, z, r);
  design::Table t;
  t.path = "meanline";
  std::vector<Single> zs(z.begin(), z.end()), rs(r.begin(), r.end());
  for (std::size_t i = 0; i < zs.size(); ++i) t.lines.push_back(unsigned(i + 1));
  t.columns.push_back({"Z", true, std::move(zs)});
  t.columns.push_back({"R", true, std::move(rs)});
  design::Settings settings;
  settings.ipoints = kIPoints;
  const design::Meanline m = design::resample_meanline(t, settings);
  const auto dir = [](const design::MeanlinePoint& e, const design::MeanlinePoint& inner) {
    const double dz = double(e.z) - inner.z, dr = double(e.r) - inner.r, l = std::hypot(dz, dr);
    return std::array<double, 2>{dz / l, dr / l};
  };
  const auto& p = m.points;
  const auto a = dir(p[0], p[1]), b = dir(p[p.size() - 1], p[p.size() - 2]);
  return {a[0], a[1], b[0], b[1]};
}

/// The span fraction of each section: as the reference gives it, across the channel between
/// the given contours, or by the distance of the sections' mid points from the first.
std::vector<double> span_fractions(const Reference& ref, const std::vector<Fitting>& fits) {
  const std::size_t n = fits.size();
  std::vector<double> out(n);
  bool given = true;
  for (const ReferenceSection& s : ref.sections) given = given && s.span.has_value();
  std::vector<std::array<double, 2>> mid(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Fitting& f = fits[k];
    const detail::Section<double> sec(f.curve, f.layout, f.g.data(), f.end_directions());
    double z, r, th;
    sec.point(Piece::Pressure, std::sqrt(0.5), z, r, th);
    double z2, r2, th2;
    sec.point(Piece::Suction, std::sqrt(0.5), z2, r2, th2);
    mid[k] = {0.5 * (z + z2), 0.5 * (r + r2)};
  }
  if (given) {
    for (std::size_t k = 0; k < n; ++k) out[k] = *ref.sections[k].span;
  } else if (!ref.hub.empty()) {
    const auto to = [](const std::vector<std::array<double, 2>>& c,
                       const std::array<double, 2>& p) {
      double best = 1e300;
      for (std::size_t i = 0; i + 1 < c.size(); ++i) {
        const double dz = c[i + 1][0] - c[i][0], dr = c[i + 1][1] - c[i][1];
        const double l2 = dz * dz + dr * dr;
        const double t =
            l2 > 0 ? std::clamp(((p[0] - c[i][0]) * dz + (p[1] - c[i][1]) * dr) / l2, 0.0, 1.0)
                   : 0.0;
        best = std::min(best, std::hypot(p[0] - c[i][0] - t * dz, p[1] - c[i][1] - t * dr));
      }
      return best;
    };
    for (std::size_t k = 0; k < n; ++k) {
      const double a = to(ref.hub, mid[k]), b = to(ref.shroud, mid[k]);
      out[k] = a / (a + b);
    }
  } else {
    out[0] = 0;
    for (std::size_t k = 1; k < n; ++k)
      out[k] = out[k - 1] + std::hypot(mid[k][0] - mid[k - 1][0], mid[k][1] - mid[k - 1][1]);
    for (std::size_t k = 1; k < n; ++k) out[k] /= out[n - 1];
  }
  for (std::size_t k = 1; k < n; ++k)
    if (!(out[k] > out[k - 1]))
      throw InputError(ref.path + ": sections " + std::to_string(k) + " and " +
                       std::to_string(k + 1) + " are out of order (span " + number(out[k - 1]) +
                       " then " + number(out[k]) + "); give them from hub to shroud");
  return out;
}

std::string list(const std::vector<double>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + exact(v[i]);
  return s + "]";
}

/// The blade count when none is given: a mid-span solidity (chord over pitch) of 1.5, no more
/// blades than leave room for the thickness in the pitch at every section.
int assumed_blades(const std::vector<Fitting>& fits) {
  double worst = 0;
  for (const Fitting& f : fits) {
    const detail::Section<double> sec(f.curve, f.layout, f.g.data(), f.end_directions());
    for (int i = 0; i <= 200; ++i) {
      const double q = std::sqrt(i / 200.0);
      double z, r, th;
      sec.point(Piece::Pressure, q, z, r, th);
      worst = std::max(worst, sec.thickness_q(q) / std::cos(sec.beta(q * q)) / (2 * kPi * r));
    }
  }
  const int most = std::max(1, int(std::floor(0.999 / worst)));
  const Fitting& mid = fits[fits.size() / 2];
  const double r = 0.5 * (mid.polar.front().r + mid.polar[mid.polar.size() / 2].r);
  const int count = int(std::lround(1.5 * 2 * kPi * r / mid.chord));
  return std::clamp(count, 1, most);
}

}  // namespace

std::vector<Deviation> deviations(const design::Blade& blade, const Reference& ref,
                                  const std::vector<double>& spans) {
  std::vector<Deviation> out;
  const auto xyz = [](const design::SectionPoint& p) { return cartesian(p.z, p.r, p.theta); };
  const auto loop_of = [&](double span) {
    std::vector<Point> lp;
    for (const auto& p : blade.shaped_at(span).section.loop) lp.push_back(xyz(p));
    return lp;
  };
  const bool one_span = blade.given().size() == 1 && !blade.design().channel;
  for (std::size_t k = 0; k < ref.sections.size(); ++k) {
    const design::ShapedSection shaped = blade.shaped_at(spans[k]);
    const std::vector<Point> lp = loop_of(spans[k]);
    // The surface's direction across the span at each loop point, from the sections a little
    // to each side: a point is measured from the surface, not from the section's curve.
    std::vector<Point> across(lp.size(), Point{0, 0, 0});
    if (!one_span) {
      const double lo = std::max(0.0, spans[k] - 0.005), hi = std::min(1.0, spans[k] + 0.005);
      const std::vector<Point> a = loop_of(lo), b = loop_of(hi);
      for (std::size_t i = 0; i < lp.size() && a.size() == lp.size() && b.size() == lp.size(); ++i)
        across[i] = {b[i][0] - a[i][0], b[i][1] - a[i][1], b[i][2] - a[i][2]};
    }
    Deviation d;
    d.span = spans[k];
    const auto& c = shaped.section.camber;
    d.chord = distance(xyz(c.front()), xyz(c.back()));
    double sum = 0, sum2 = 0;
    for (const Point& p : ref.sections[k].points) {
      // The nearest place on the loop's segments (the loop dense enough that its chords lie
      // within 1e-7 of the chord of the section's curve), then the distance from the surface
      // through it: without the part of the offset along the span.
      double near = 1e300;
      std::size_t seg = 0;
      double at = 0;
      for (std::size_t i = 0; i < lp.size(); ++i) {
        const Point& a = lp[i];
        const Point& b = lp[(i + 1) % lp.size()];
        const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
        double t =
            l2 > 0 ? ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1] + (p[2] - a[2]) * ab[2]) / l2
                   : 0;
        t = std::clamp(t, 0.0, 1.0);
        if (const double dd = distance(p, {a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]});
            dd < near) {
          near = dd;
          seg = i;
          at = t;
        }
      }
      const std::size_t next = (seg + 1) % lp.size();
      Point e, tc, sp;
      for (std::size_t j = 0; j < 3; ++j) {
        e[j] = p[j] - (lp[seg][j] + at * (lp[next][j] - lp[seg][j]));
        tc[j] = lp[next][j] - lp[seg][j];
        sp[j] = across[seg][j] + at * (across[next][j] - across[seg][j]);
      }
      const auto dot = [](const Point& x, const Point& y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
      };
      const double tt = dot(tc, tc);
      if (tt > 0)
        for (std::size_t j = 0; j < 3; ++j) sp[j] -= dot(sp, tc) / tt * tc[j];
      double best = near;
      if (const double ss = dot(sp, sp); ss > 0) {
        const double along = dot(e, sp) / ss;
        Point n;
        for (std::size_t j = 0; j < 3; ++j) n[j] = e[j] - along * sp[j];
        best = std::sqrt(dot(n, n));
      }
      sum += best;
      sum2 += best * best;
      d.max = std::max(d.max, best);
      ++d.points;
    }
    d.mean = sum / double(d.points);
    d.rms = std::sqrt(sum2 / double(d.points));
    out.push_back(d);
  }
  return out;
}

/// Points per side the fitted design is rebuilt with to be measured.
constexpr int kJudgePoints = 2000;
/// The fitted design names no files: its tables are inline.
const std::vector<std::string> kNothing;

Result fit(const Reference& ref, const Options& o) {
  if (ref.sections.size() < 2)
    throw InputError(ref.path + ": " + std::to_string(ref.sections.size()) +
                     " section; a blade to fit needs at least two, from hub to shroud");
  for (std::size_t n : {o.angle_points, o.shape_points})
    if (n < 2 || n > 20)
      throw InputError("control points: " + std::to_string(n) + " is outside 2 to 20");
  std::vector<Fitting> fits(ref.sections.size());
  for (std::size_t k = 0; k < fits.size(); ++k) {
    Fitting& f = fits[k];
    f.index = k;
    f.points = ref.sections[k].points;
    if (f.points.size() < 20)
      throw InputError(where(ref, k) + ": " + std::to_string(f.points.size()) +
                       " points; a section to fit needs at least 20 around it");
    f.layout.angles = o.angle_points;
    f.layout.shape = o.shape_points;
    first_guess(f, ref.hub, where(ref, k));
  }
  // Mixed units: neighbouring sections' chords differ by far more than a blade's do.
  for (std::size_t k = 1; k < fits.size(); ++k) {
    const double ratio = fits[k].chord / fits[k - 1].chord;
    if (ratio > 5 || ratio < 0.2)
      throw InputError(where(ref, k) + ": its chord " + number(fits[k].chord) + " is " +
                       number(ratio) + " times the one before (" + number(fits[k - 1].chord) +
                       "): the sections are in different units, or not of one blade");
  }
  const std::size_t total = fits.size();
  for (std::size_t k = 0; k < total; ++k) {
    Fitting& f = fits[k];
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
      if (round == 1) refit_curve(f);
      project(f);
      const double a = (double(k) + double(round) / kRounds) / double(total);
      solve_any(f, o, a, a + 1.0 / (kRounds * double(total)));
      f.ends = built_ends(f);
      if (round == kRounds - 1) {
        // Once more with the ends the final numbers give.
        solve_any(f, o, a, a);
        f.ends = built_ends(f);
      }
    }
  }
  const std::vector<double> spans = span_fractions(ref, fits);
  Result result;
  int count = 0;
  if (o.count) {
    count = *o.count;
  } else {
    count = assumed_blades(fits);
    result.warnings.push_back("no blade count given: " + std::to_string(count) +
                              " blades assumed (a mid-span solidity of about 1.5 that leaves "
                              "room for the thickness in the pitch); the shape does not depend "
                              "on it, the passage figures do (--count N)");
  }
  // The design: one span per reference section on its own stream surface, the B-spline laws.
  std::ostringstream toml;
  toml << "# Fitted to " << ref.path << " by corvane fit: one span per reference section, each\n"
       << "# on its own stream surface, with the B-spline blade angle and thickness.\n"
       << "[blade]\ncount = " << count << "\nlength_unit = \"" << ref.length_unit
       << "\"\nangle_unit = \"deg\"\nrotation = \"+theta\"\nipoints = " << kIPoints << "\n";
  if (!ref.hub.empty()) {
    const auto contour = [&](const std::vector<std::array<double, 2>>& c) {
      std::vector<double> z, r;
      for (const auto& p : c) {
        z.push_back(p[0]);
        r.push_back(p[1]);
      }
      return "{ Z = " + list(z) + ", R = " + list(r) + " }";
    };
    toml << "hub = " << contour(ref.hub) << "\nshroud = " << contour(ref.shroud) << '\n';
  }
  std::vector<double> lean;
  for (const Fitting& f : fits) lean.push_back(f.g[Layout::theta0] * 180 / kPi);
  toml << "\n[stacking]\ns = 0\nlean = { span = " << list(spans) << ", Theta = " << list(lean)
       << " }\n\n[edges]\ntrailing = \"round\"\n";
  for (std::size_t k = 0; k < total; ++k) {
    const Fitting& f = fits[k];
    std::vector<double> z, r;
    meanline_rows(f, z, r);
    std::vector<double> beta, shape;
    for (std::size_t i = 0; i < f.layout.angles; ++i)
      beta.push_back(f.g[f.layout.beta(i)] * 180 / kPi);
    for (std::size_t i = 0; i < f.layout.shape; ++i) shape.push_back(f.g[f.layout.w(i)]);
    toml << "\n[[span]]\nspan = " << exact(spans[k]) << "\nmeanline = { Z = " << list(z)
         << ", R = " << list(r) << " }\nangles = { law = \"bspline\", beta = " << list(beta)
         << " }\nthickness = { law = \"bspline\", shape = " << list(shape)
         << ", te_thickness = " << exact(f.g[f.layout.te()]) << " }\n";
  }
  design::BladeDesign d = design::parse_design(toml.str(), o.name, ".", &kNothing);
  result.source = "# Fitted by corvane fit to " + ref.path +
                  ": one span per reference section on its own\n# stream surface, with the "
                  "B-spline blade angle and thickness.\n" +
                  design::design_source(d);
  const design::Blade blade(d, kJudgePoints);
  result.deviations = deviations(blade, ref, spans);
  // The mid-span section's meridional length.
  const std::size_t mid = std::size_t(
      std::min_element(spans.begin(), spans.end(),
                       [](double x, double y) { return std::abs(x - 0.5) < std::abs(y - 0.5); }) -
      spans.begin());
  const auto& cm = blade.cambers()[mid].meanline.points;
  result.midspan_length = cm.back().m - cm.front().m;
  result.design = std::move(d);
  design::report_progress("fit", 1);
  return result;
}

std::string fit_csv(const Result& r) {
  std::ostringstream out;
  out.precision(9);
  out << "section,span,points,chord,mean,rms,max,mean_chord_pct,rms_chord_pct,max_chord_pct,"
         "mean_length_pct,rms_length_pct,max_length_pct\n";
  for (std::size_t k = 0; k < r.deviations.size(); ++k) {
    const Deviation& d = r.deviations[k];
    const double c = 100 / d.chord, l = 100 / r.midspan_length;
    out << k + 1 << ',' << d.span << ',' << d.points << ',' << d.chord << ',' << d.mean << ','
        << d.rms << ',' << d.max << ',' << d.mean * c << ',' << d.rms * c << ',' << d.max * c << ','
        << d.mean * l << ',' << d.rms * l << ',' << d.max * l << '\n';
  }
  return out.str();
}

std::string fit_summary(const Result& r) {
  double sum = 0, worst = 0;
  std::size_t n = 0;
  for (const Deviation& d : r.deviations) {
    sum += d.mean * double(d.points);
    n += d.points;
    worst = std::max(worst, d.max);
  }
  const double l = 100 / r.midspan_length;
  std::ostringstream out;
  out << "fit: " << r.deviations.size() << " sections, " << n << " points; mean deviation "
      << number(sum / double(n)) << " (" << number(sum / double(n) * l) << " % of the mid-span "
      << "meridional length " << number(r.midspan_length) << "), maximum " << number(worst) << " ("
      << number(worst * l) << " %)\n";
  return out.str();
}

}  // namespace corvane::fit
