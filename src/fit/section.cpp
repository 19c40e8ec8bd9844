// One section's fit: its stream surface from its own (Z, R), a first guess of its camber line
// and thickness from its two sides, then a least-squares fit (Ceres) of the B-spline laws and
// every point's place on the section, with exact derivatives from dual numbers through the
// section's construction.

#include "section.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace corvane::fit::detail {

using design::InputError;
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

std::array<double, 3> cartesian(double z, double r, double theta) {
  return {r * std::cos(theta), r * std::sin(theta), z};
}

double distance(const Point& a, const Point& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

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
  // Inside the layer's 89 degrees, so that the angle written in degrees reads back inside it.
  const double limit = (89 - 1e-6) * kPi / 180;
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
  // A start for the laws over the span needs less than the design's own numbers.
  so.function_tolerance = f.precise ? 1e-16 : 1e-10;
  so.gradient_tolerance = f.precise ? 1e-16 : 1e-12;
  so.parameter_tolerance = f.precise ? 1e-14 : 1e-8;
  so.num_threads = 1;
  so.logging_type = ceres::SILENT;
  Progress progress(from, to, o.iterations);
  so.callbacks.push_back(&progress);
  ceres::Solver::Summary summary;
  ceres::Solve(so, &problem, &summary);
}

void solve_section(Fitting& f, const Options& o, double from, double to) {
  const std::size_t m = f.layout.size() + 1;
  if (m <= 16) return solve<16>(f, o, from, to);
  if (m <= 24) return solve<24>(f, o, from, to);
  if (m <= 32) return solve<32>(f, o, from, to);
  return solve<48>(f, o, from, to);
}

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
std::array<double, 4> ends_of(const design::Meanline& m) {
  const auto dir = [](const design::MeanlinePoint& e, const design::MeanlinePoint& inner) {
    const double dz = double(e.z) - inner.z, dr = double(e.r) - inner.r, l = std::hypot(dz, dr);
    return std::array<double, 2>{dz / l, dr / l};
  };
  const auto& p = m.points;
  const auto a = dir(p[0], p[1]), b = dir(p[p.size() - 1], p[p.size() - 2]);
  return {a[0], a[1], b[0], b[1]};
}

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
  return ends_of(design::resample_meanline(t, settings));
}

void fit_section(Fitting& f, const Options& o, double from, double to, bool final) {
  f.precise = final;
  constexpr int kRounds = 3;
  const double step = (to - from) / kRounds;
  for (int round = 0; round < kRounds; ++round) {
    if (round == 1) refit_curve(f);
    project(f);
    const double a = from + round * step;
    solve_section(f, o, a, a + step);
    f.ends = built_ends(f);
  }
  f.precise = true;  // from here on, the design's own numbers
  if (!final) return;
  // Once more with the ends the final numbers give.
  solve_section(f, o, to, to);
  f.ends = built_ends(f);
}

}  // namespace corvane::fit::detail
