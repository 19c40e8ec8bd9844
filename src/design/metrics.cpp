// What a review measures on the built blade: the throat and the passage between two
// neighbouring blades, and each section's thickness, edges and angles.
//
// Every section lies on its span's surface of revolution, ds^2 = dm^2 + r^2 dTheta^2. The
// distance between two points of it is taken on the frustum through their two circles, cut
// open and laid flat: exact on cylinders, cones and flat discs (which unroll), and on a
// meridian that curves between the points off by the frustum's departure from it (about
// 1e-4 of the width when the width is a third of the meridian's radius of curvature).
//
// Curves through the written points (cubic Hermite pieces on chord-length knots) carry the
// throat and the passage between them; the edges' radii and the sides' wedge angles come from
// the section's own shape at whatever S and edge angle they need.

#include "corvane/metrics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <tuple>

#include "corvane/math.hpp"
#include "corvane/text.hpp"
#include "messages.hpp"
#include "numerics.hpp"
#include "span.hpp"

namespace corvane::design {
namespace {

using detail::brent_min;
using detail::least_squares;
using detail::number;
using detail::root;
using detail::SectionShape;
constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
/// The passage's S grid: 0 to 1 in steps of 0.02.
constexpr int kPassageSteps = 50;

/// The distance on the surface of revolution between two of its points, `dtheta` apart in
/// Theta: on the frustum through their circles, unrolled (its opening angle is k dTheta with
/// k = dr/dm the frustum's slope).
double surface_distance(const SectionPoint& a, const SectionPoint& b, double dtheta) {
  const double dm = b.m - a.m;
  double k = dm != 0 ? (b.r - a.r) / dm : 0;
  k = std::clamp(k, -1.0, 1.0);
  // The unrolled chord across the sector: 2 sin(k dTheta / 2) / k, dTheta as k goes to 0.
  const double across = std::abs(k) < 1e-9 ? dtheta : 2 * math::sin(0.5 * k * dtheta) / k;
  return std::sqrt(dm * dm + a.r * b.r * across * across);
}

/// A curve through section points: cubic Hermite pieces on chord-length knots, every field
/// of the points carried along. The parameter u runs from 0 to size() - 1, point i at u = i.
class PointCurve {
 public:
  explicit PointCurve(std::vector<SectionPoint> p) : p_(std::move(p)) {
    const std::size_t n = p_.size();
    std::vector<double> knot(n, 0);
    for (std::size_t i = 1; i < n; ++i) {
      const double r = 0.5 * (p_[i].r + p_[i - 1].r);
      const double dm = p_[i].m - p_[i - 1].m, dq = r * (p_[i].theta - p_[i - 1].theta);
      const double step = std::sqrt(dm * dm + dq * dq);
      knot[i] = knot[i - 1] + std::max(step, 1e-300);
    }
    slope_.resize(n);
    h_.resize(n, 1);
    for (std::size_t i = 0; i + 1 < n; ++i) h_[i] = knot[i + 1] - knot[i];
    for (std::size_t i = 0; n > 1 && i < n; ++i) {
      // The three-point derivative on unequal steps, one-sided at the ends.
      const std::size_t lo = i == 0 ? 0 : i - 1, hi = i == n - 1 ? i : i + 1;
      const double a = i == 0 ? 0 : h_[i - 1], b = i == n - 1 ? 0 : h_[i];
      const double wl = lo == i ? 0 : (hi == i ? 1 / a : b / (a * (a + b)));
      const double wh = hi == i ? 0 : (lo == i ? 1 / b : a / (b * (a + b)));
      for (int f = 0; f < kFields; ++f)
        slope_[i][std::size_t(f)] = wl * (get(i, f) - get(lo, f)) + wh * (get(hi, f) - get(i, f));
    }
  }
  std::size_t size() const { return p_.size(); }
  const SectionPoint& operator[](std::size_t i) const { return p_[i]; }
  /// One field of the point at u: 0 S, 1 m', 2 M, 3 Z, 4 R, 5 Theta.
  double field(double u, int f) const {
    const Piece c = piece(u);
    return value(c, f);
  }
  static constexpr int kS = 0, kMp = 1;
  /// The point at u (clamped to the curve); its side is the nearer point's.
  SectionPoint at(double u) const {
    const Piece c = piece(u);
    SectionPoint out = p_[c.t < 0.5 ? c.i : c.i + 1];
    for (int f = 0; f < kFields; ++f) set(out, f, value(c, f));
    return out;
  }

 private:
  /// The piece u falls on (clamped to the curve) and the Hermite weights there.
  struct Piece {
    std::size_t i;
    double t, h, h00, h10, h01, h11;
  };
  Piece piece(double u) const {
    u = std::clamp(u, 0.0, double(p_.size() - 1));
    const std::size_t i = std::min(static_cast<std::size_t>(u), p_.size() - 2);
    const double t = u - double(i);
    return {i,
            t,
            h_[i],
            (1 + 2 * t) * (1 - t) * (1 - t),
            t * (1 - t) * (1 - t),
            t * t * (3 - 2 * t),
            t * t * (t - 1)};
  }
  double value(const Piece& c, int f) const {
    const auto k = std::size_t(f);
    return c.h00 * get(c.i, f) + c.h10 * c.h * slope_[c.i][k] + c.h01 * get(c.i + 1, f) +
           c.h11 * c.h * slope_[c.i + 1][k];
  }
  static constexpr int kFields = 6;
  static constexpr double SectionPoint::*kField[kFields] = {&SectionPoint::s, &SectionPoint::mp,
                                                            &SectionPoint::m, &SectionPoint::z,
                                                            &SectionPoint::r, &SectionPoint::theta};
  double get(std::size_t i, int f) const { return p_[i].*kField[f]; }
  static void set(SectionPoint& p, int f, double v) { p.*kField[f] = v; }
  std::vector<SectionPoint> p_;
  std::vector<double> h_;
  std::vector<std::array<double, kFields>> slope_;
};

/// The meridian of a section's surface: R against M along its camber line, straight beyond.
class Meridian {
 public:
  explicit Meridian(const std::vector<SectionPoint>& camber) {
    for (const SectionPoint& p : camber)
      if (m_.empty() || p.m > m_.back()) {
        m_.push_back(p.m);
        r_.push_back(p.r);
      }
  }
  double r(double m) const {
    if (m_.size() < 2) return r_.front();
    // Lookups come in runs near one another: from the last piece, stepping.
    std::size_t i = last_;
    while (i > 0 && m < m_[i]) --i;
    while (i + 2 < m_.size() && m >= m_[i + 1]) ++i;
    last_ = i;
    return r_[i] + (m - m_[i]) / (m_[i + 1] - m_[i]) * (r_[i + 1] - r_[i]);
  }

 private:
  std::vector<double> m_, r_;
  mutable std::size_t last_ = 0;
};

/// The length, on the surface whose meridian is `meridian`, of the path from a to b (b's Theta
/// as it stands) that is straight on the unrolled frustum through their circles: the frustum's
/// own distance where the meridian is straight, and within a few 1e-7 of the geodesic where it
/// curves as much as a sphere's a few widths across (the geodesic is stationary, so a path
/// this near it is longer only to second order). Gauss-Legendre in 6 points.
double surface_length(const SectionPoint& a, const SectionPoint& b, const Meridian& meridian) {
  static constexpr double kNode[3] = {0.2386191860831969, 0.6612093864662645, 0.9324695142031521};
  static constexpr double kWeight[3] = {0.4679139345726910, 0.3607615730481386, 0.1713244923791704};
  const double dm = b.m - a.m, dtheta = b.theta - a.theta;
  const double k = std::clamp(dm != 0 ? (b.r - a.r) / dm : 0, -1.0, 1.0);
  if (std::abs(k) < 1e-9) {  // a cylinder: M and Theta change evenly along the line
    double sum = 0;
    for (int n = 0; n < 3; ++n)
      for (int sign : {-1, 1}) {
        const double r = meridian.r(a.m + 0.5 * (1 + sign * kNode[n]) * dm);
        sum += 0.5 * kWeight[n] * std::sqrt(dm * dm + r * r * dtheta * dtheta);
      }
    return sum;
  }
  // Unrolled about the apex: a at (rho_a, 0), b at rho_b (cos phi, sin phi); rho and M grow
  // together where R grows with M (k > 0), against each other where it falls.
  const double side = k > 0 ? 1 : -1, ra = a.r / k, rb = b.r / k, phi = k * dtheta;
  double sin_phi, cos_phi;
  math::sincos(phi, sin_phi, cos_phi);
  const double bx = rb * cos_phi, by = rb * sin_phi, vx = bx - ra, vy = by;
  double sum = 0;
  for (int n = 0; n < 3; ++n) {
    for (int sign : {-1, 1}) {
      const double t = 0.5 * (1 + sign * kNode[n]);
      const double px = ra + t * vx, py = t * vy;
      const double rho2 = px * px + py * py, rho = std::sqrt(rho2);
      const double m = a.m + side * (rho - std::abs(ra));
      const double rate_m = (px * vx + py * vy) / rho, rate_theta = (px * vy - py * vx) / rho2 / k;
      const double r = meridian.r(m);
      sum += 0.5 * kWeight[n] * std::sqrt(rate_m * rate_m + r * r * rate_theta * rate_theta);
    }
  }
  return sum;
}

SectionPlace place_of(const SectionPoint& p) { return {p.s, p.mp, p.z, p.r, p.theta}; }

/// The loop without one of its sides, in loop order from that side's last point round to its
/// first (both kept, the ends of what remains): the other side with both edges.
std::vector<SectionPoint> without_side(const Section& sec, Side side) {
  const auto& loop = sec.loop;
  const std::size_t n = loop.size();
  std::size_t first = n, last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (loop[i].side != side) continue;
    first = std::min(first, i);
    last = std::max(last, i);
  }
  std::vector<SectionPoint> out;
  for (std::size_t k = 0; k + (last - first + 1) <= n + 1; ++k) out.push_back(loop[(last + k) % n]);
  return out;
}

struct Throat {
  double width = std::numeric_limits<double>::infinity();
  SectionPoint blade{}, next{};
};

/// The narrowest distance from curve `a` to curve `b` turned by `shift` in Theta: the best
/// pair of a coarse grid, walked to the best pair of points, then refined on the curves by
/// alternate nearest points.
Throat narrowest(const PointCurve& a, const PointCurve& b, double shift, const Meridian& meridian) {
  // The frustum's distance finds the place, the surface's finishes it; the coarse grid takes
  // the cylinder's through the two radii, which orders the pairs as well.
  const auto grid_dist = [&](const SectionPoint& p, const SectionPoint& q) {
    const double dm = q.m - p.m, dtheta = q.theta + shift - p.theta;
    return dm * dm + p.r * q.r * dtheta * dtheta;
  };
  const auto coarse_dist = [&](const SectionPoint& p, const SectionPoint& q) {
    return surface_distance(p, q, q.theta + shift - p.theta);
  };
  const auto dist = [&](const SectionPoint& p, SectionPoint q) {
    q.theta += shift;
    return surface_length(p, q, meridian);
  };
  const std::size_t na = a.size(), nb = b.size();
  const std::size_t sa = std::max<std::size_t>(1, na / 24), sb = std::max<std::size_t>(1, nb / 24);
  struct Pair {
    std::size_t i, j;
    double d;
  };
  // Every step-th point and the last.
  const auto grid = [](std::size_t n, std::size_t step) {
    std::vector<std::size_t> g;
    for (std::size_t i = 0; i < n; i += step) g.push_back(i);
    if (g.back() != n - 1) g.push_back(n - 1);
    return g;
  };
  std::vector<Pair> coarse;
  coarse.reserve((na / sa + 2) * (nb / sb + 2));
  for (std::size_t i : grid(na, sa))
    for (std::size_t j : grid(nb, sb)) coarse.push_back({i, j, grid_dist(a[i], b[j])});
  const auto least = [](const Pair& x, const Pair& y) { return x.d < y.d; };
  const Pair first = *std::min_element(coarse.begin(), coarse.end(), least);
  Throat best;
  // The best coarse pair and the best one away from it: two basins at most compete.
  std::vector<Pair> starts = {first};
  const auto apart = [&](const Pair& p) {
    const auto gap = [](std::size_t x, std::size_t y) { return x > y ? x - y : y - x; };
    return gap(p.i, first.i) > 2 * sa || gap(p.j, first.j) > 2 * sb;
  };
  Pair second{0, 0, std::numeric_limits<double>::infinity()};
  for (const Pair& p : coarse)
    if (p.d < second.d && apart(p)) second = p;
  // The second basin competes only when it comes near the first (the grid's figures are
  // squared distances).
  if (std::isfinite(second.d) && second.d < 1.1 * first.d) starts.push_back(second);
  // Down to the best pair of written points: by the frustum's distance, then the surface's.
  const auto walk = [&](Pair& p, auto&& distance) {
    p.d = distance(a[p.i], b[p.j]);
    for (bool moved = true; moved;) {
      moved = false;
      for (int di = -1; di <= 1; ++di) {
        for (int dj = -1; dj <= 1; ++dj) {
          const auto i = std::ptrdiff_t(p.i) + di, j = std::ptrdiff_t(p.j) + dj;
          if (i < 0 || j < 0 || i >= std::ptrdiff_t(na) || j >= std::ptrdiff_t(nb)) continue;
          const double d = distance(a[std::size_t(i)], b[std::size_t(j)]);
          if (d < p.d) {
            p = {std::size_t(i), std::size_t(j), d};
            moved = true;
          }
        }
      }
    }
  };
  // Between the points: the nearest point of one curve to the other's, in turn.
  const auto refine = [&](double& u, double& v, int rounds, auto&& distance) {
    const auto window = [](double x, std::size_t n) {
      return std::pair{std::max(0.0, x - 1), std::min(double(n - 1), x + 1)};
    };
    for (int round = 0; round < rounds; ++round) {
      const SectionPoint pa = a.at(u);
      const auto [v0, v1] = window(v, nb);
      const double v2 = brent_min([&](double x) { return distance(pa, b.at(x)); }, v0, v1).first;
      const SectionPoint pb = b.at(v2);
      const auto [u0, u1] = window(u, na);
      const double u2 = brent_min([&](double x) { return distance(a.at(x), pb); }, u0, u1).first;
      const bool settled = std::abs(u2 - u) < 1e-6 && std::abs(v2 - v) < 1e-6;
      u = u2;
      v = v2;
      if (settled) break;
    }
  };
  for (Pair p : starts) {
    // The frustum's distance finds the place; the surface's own, which differs from it by
    // little and smoothly, finishes it from there.
    walk(p, coarse_dist);
    double u = double(p.i), v = double(p.j);
    refine(u, v, 4, coarse_dist);
    refine(u, v, 2, dist);
    p.d = dist(a[p.i], b[p.j]);
    // The refinement never ends above the best written pair.
    Throat found{p.d, a[p.i], b[p.j]};
    if (const double refined = dist(a.at(u), b.at(v)); refined < found.width)
      found = {refined, a.at(u), b.at(v)};
    if (found.width < best.width) best = found;
  }
  best.next.theta += shift;
  return best;
}

/// Where the closed loop crosses m' = mp for each of the rising `targets`: Theta of each
/// crossing, in one pass over the loop's pieces.
std::vector<std::vector<double>> crossings(const PointCurve& loop,
                                           const std::vector<double>& targets) {
  std::vector<std::vector<double>> out(targets.size());
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    const double a = loop[i].mp, b = loop[i + 1].mp;
    // The piece crosses every target t with min(a, b) < t <= max(a, b).
    const auto first = std::upper_bound(targets.begin(), targets.end(), std::min(a, b));
    const auto last = std::upper_bound(first, targets.end(), std::max(a, b));
    for (auto t = first; t != last; ++t) {
      const double u = root([&](double x) { return loop.field(x, PointCurve::kMp) - *t; },
                            double(i), double(i + 1), a - *t, b - *t);
      out[std::size_t(t - targets.begin())].push_back(loop.at(u).theta);
    }
  }
  return out;
}

/// A section's shape for one measurement: a blend's given shapes are evaluated once per
/// parameter and kept, since every blended span asks them at the same parameters.
class Shape {
 public:
  using Cache = std::map<std::tuple<const SectionShape*, int, double>, SectionPoint>;
  Shape(const SectionShape& shape, Cache& cache) : shape_(shape), cache_(cache) {}
  SectionPoint point(Side part, double t) const { return get(int(part), t); }
  SectionPoint camber(double s) const { return get(kCamber, s); }
  bool family_nose() const { return shape_.family_nose(); }
  const Edge& edge(int end) const { return shape_.edge(end); }
  const std::optional<detail::SectionDesign>& design() const { return shape_.design(); }

 private:
  static constexpr int kCamber = -1;
  static SectionPoint direct(const SectionShape& s, int part, double t) {
    return part == kCamber ? s.camber(t) : s.point(Side(part), t);
  }
  SectionPoint get(int part, double t) const {
    if (shape_.given().empty()) return direct(shape_, part, t);
    std::vector<SectionPoint> at(shape_.given().size());
    for (std::size_t g = 0; g < shape_.given().size(); ++g) {
      const SectionShape* given = shape_.given()[g].get();
      const auto key = std::tuple{given, part, t};
      auto it = cache_.find(key);
      if (it == cache_.end()) it = cache_.emplace(key, direct(*given, part, t)).first;
      at[g] = it->second;
    }
    return shape_.combine(at.data());
  }
  const SectionShape& shape_;
  Cache& cache_;
};

/// A point in the construction's frame at a camber point: x along the camber tangent `t`
/// (unit, in (dm, R dTheta)), y across it.
struct Frame {
  SectionPoint origin;
  double tm = 1, tq = 0;
  std::array<double, 2> of(const SectionPoint& p) const {
    const double dm = p.m - origin.m, dq = origin.r * (p.theta - origin.theta);
    return {dm * tm + dq * tq, -dm * tq + dq * tm};
  }
};

/// The section's shape at one end of the camber line: the camber line and both sides at the
/// end and two steps into the blade, for slopes by one-sided second-order differences.
struct EndSamples {
  static constexpr double kStep = 2e-3;
  SectionPoint camber[3], pressure[3], suction[3];
  EndSamples(const Shape& shape, int end) {
    const double in = end == 0 ? 1 : -1;
    for (int k = 0; k < 3; ++k) {
      const double s = end + in * k * kStep;
      camber[k] = shape.camber(s);
      pressure[k] = shape.point(Side::Pressure, s);
      suction[k] = shape.point(Side::Suction, s);
    }
  }
  /// The frame at the camber line's end, x pointing out of the blade.
  Frame frame() const {
    const SectionPoint* c = camber;
    const double dm = -(-3 * c[0].m + 4 * c[1].m - c[2].m);
    const double dq = -c[0].r * (-3 * c[0].theta + 4 * c[1].theta - c[2].theta);
    const double l = std::sqrt(dm * dm + dq * dq);
    return {c[0], dm / l, dq / l};
  }
  /// Beta of the camber line at the end, from its slope dTheta/dm'.
  double beta() const {
    const SectionPoint* c = camber;
    return math::atan((-3 * c[0].theta + 4 * c[1].theta - c[2].theta) /
                      (-3 * c[0].mp + 4 * c[1].mp - c[2].mp));
  }
  /// Half the distance across from the pressure to the suction side at the end.
  double half() const {
    const SectionPoint &p = pressure[0], &q = suction[0];
    return 0.5 * math::hypot(p.m - q.m, camber[0].r * (p.theta - q.theta));
  }
  /// The angle between the two sides where they end.
  double wedge() const {
    const Frame f = frame();
    std::array<double, 2> dir[2];
    int k = 0;
    for (const SectionPoint* side : {pressure, suction}) {
      const auto p0 = f.of(side[0]), p1 = f.of(side[1]), p2 = f.of(side[2]);
      dir[k++] = {-3 * p0[0] + 4 * p1[0] - p2[0], -3 * p0[1] + 4 * p1[1] - p2[1]};
    }
    const double dot = dir[0][0] * dir[1][0] + dir[0][1] * dir[1][1];
    const double cross = dir[0][0] * dir[1][1] - dir[0][1] * dir[1][0];
    return math::atan2(std::abs(cross), dot);
  }
};

/// The radius of curvature at the tip of a round or elliptic edge: a conic fitted to the
/// edge (it is one), its curvature where the tip lies on it.
double conic_tip_radius(const Shape& shape, int end, const Frame& frame, double scale) {
  const Side part = end == 0 ? Side::LeadingEdge : Side::TrailingEdge;
  std::vector<std::array<double, 2>> pts;
  for (int k = 0; k <= 8; ++k) {
    const double phi = 0.2 + (kPi - 0.4) * k / 8;
    const auto p = frame.of(shape.point(part, phi));
    pts.push_back({p[0] / scale, p[1] / scale});
  }
  // x^2 + B xy + C y^2 + D x + E y + F = 0.
  const auto c = least_squares<5>(pts, [](const std::array<double, 2>& p) {
    const double x = p[0], y = p[1];
    return std::pair{std::array<double, 5>{x * y, y * y, x, y, 1}, -x * x};
  });
  const auto tip0 = frame.of(shape.point(part, 0.5 * kPi));
  double x = tip0[0] / scale, y = tip0[1] / scale;
  const auto grad = [&](double px, double py) {
    return std::array<double, 2>{2 * px + c[0] * py + c[2], c[0] * px + 2 * c[1] * py + c[3]};
  };
  for (int k = 0; k < 4; ++k) {  // onto the conic, along its normal
    const double f = x * x + c[0] * x * y + c[1] * y * y + c[2] * x + c[3] * y + c[4];
    const auto g = grad(x, y);
    const double gg = g[0] * g[0] + g[1] * g[1];
    x -= f * g[0] / gg;
    y -= f * g[1] / gg;
  }
  const auto g = grad(x, y);
  const double fxx = 2, fxy = c[0], fyy = 2 * c[1];
  const double kappa = std::abs(g[1] * g[1] * fxx - 2 * g[0] * g[1] * fxy + g[0] * g[0] * fyy) /
                       math::pow_three_halves(g[0] * g[0] + g[1] * g[1]);
  return scale / kappa;
}

/// The radius of a double circular arc's nose: the circle fitted (algebraically, exact for a
/// circle) to the section's points on it, up to half the S where the arcs leave it.
double circle_nose_radius(const Shape& shape, const Frame& frame, double nose_end) {
  std::vector<std::array<double, 2>> pts;
  for (int k = 0; k <= 12; ++k) {
    const double s = 0.5 * nose_end * (k / 12.0) * (k / 12.0);
    for (Side part : {Side::Pressure, Side::Suction}) pts.push_back(frame.of(shape.point(part, s)));
  }
  // x^2 + y^2 + D x + E y + F = 0, in least squares.
  const auto c = least_squares<3>(pts, [](const std::array<double, 2>& p) {
    return std::pair{std::array<double, 3>{p[0], p[1], 1}, -(p[0] * p[0] + p[1] * p[1])};
  });
  return std::sqrt(0.25 * (c[0] * c[0] + c[1] * c[1]) - c[2]);
}

/// The radius of curvature at the tip of the thickness family's nose: x against y near the
/// tip, fitted with the terms the law's sqrt(S) start gives (1, y, y^2, |y|^3, y^4), over
/// half a first estimate of the radius either side.
double nose_radius(const Shape& shape, const Frame& frame) {
  const auto point = [&](Side part, double s) { return frame.of(shape.point(part, s)); };
  // A first estimate: the circle through the tip and the two sides' points at a small S.
  const double s0 = 1e-3;
  const auto p0 = point(Side::Pressure, s0), q0 = point(Side::Suction, s0);
  const double x0 = -0.5 * (p0[0] + q0[0]), y0 = 0.5 * std::abs(p0[1] - q0[1]);
  const double estimate = (x0 * x0 + y0 * y0) / (2 * x0);
  const double s_window = s0 * ((0.5 * estimate / y0) * (0.5 * estimate / y0));
  std::vector<std::array<double, 2>> pts = {{0, 0}};
  for (int k = 1; k <= 12; ++k) {
    const double s = s_window * (k / 12.0) * (k / 12.0);
    for (Side part : {Side::Pressure, Side::Suction}) {
      const auto p = point(part, s);
      pts.push_back({p[0] / estimate, p[1] / estimate});
    }
  }
  const auto c = least_squares<5>(pts, [](const std::array<double, 2>& p) {
    const double y = p[1];
    return std::pair{std::array<double, 5>{1, y, y * y, std::abs(y) * y * y, y * y * y * y}, p[0]};
  });
  return estimate * math::pow_three_halves(1 + c[1] * c[1]) / std::abs(2 * c[2]);
}

double edge_radius_design(const Edge& edge, double thickness) {
  switch (edge.shape) {
    case EdgeShape::Round:
      return thickness / 2;
    case EdgeShape::Elliptic:
      return thickness / 2 / edge.ratio;  // b^2 / a with b = T/2, a = ratio b
    case EdgeShape::Cut:
      return 0;
  }
  return kNaN;
}

/// One span's section figures and throat.
SpanMetrics measure_span(const Blade& blade, const ShapedSection& shaped, Shape::Cache& cache) {
  const BladeDesign& d = blade.design();
  const Section& sec = shaped.section;
  const Shape shape(*shaped.shape, cache);
  const double pitch_angle = design::pitch_angle(d.blade_count);
  SpanMetrics m;
  m.span = sec.span;

  // The throat, from this blade to the next on its pressure side: this one's pressure side
  // and edges to the next one's suction side and edges.
  const Throat t = narrowest(PointCurve(without_side(sec, Side::Suction)),
                             PointCurve(without_side(sec, Side::Pressure)),
                             d.rotation * pitch_angle, Meridian(sec.camber));
  m.throat = t.width;
  m.throat_pitch = pitch_at(0.5 * (t.blade.r + t.next.r), d.blade_count);
  m.throat_blade = place_of(t.blade);
  m.throat_next = place_of(t.next);

  // The thickest point: the pressure and suction points of each S, in the construction's
  // metric, and the parabola through the thickest three.
  std::vector<SectionPoint> pressure, suction_side;
  for (const SectionPoint& p : sec.loop) {
    if (p.side == Side::Pressure) pressure.push_back(p);
    if (p.side == Side::Suction) suction_side.push_back(p);
  }
  std::reverse(suction_side.begin(), suction_side.end());
  std::vector<double> s, thick;
  for (std::size_t i = 0; i < std::min(pressure.size(), suction_side.size()); ++i) {
    const SectionPoint &p = pressure[i], &q = suction_side[i];
    // The camber point of this S: its R scales dTheta as the construction's normal did.
    const std::size_t c =
        std::size_t(std::lower_bound(sec.camber.begin(), sec.camber.end(), p.s,
                                     [](const SectionPoint& a, double v) { return a.s < v; }) -
                    sec.camber.begin());
    const double rc = sec.camber[std::min(c, sec.camber.size() - 1)].r;
    s.push_back(0.5 * (p.s + q.s));
    thick.push_back(math::hypot(p.m - q.m, rc * (p.theta - q.theta)));
  }
  const std::size_t k = std::size_t(std::max_element(thick.begin(), thick.end()) - thick.begin());
  m.t_max = thick[k];
  m.s_t_max = s[k];
  if (k > 0 && k + 1 < thick.size()) {
    const double x0 = s[k - 1], x1 = s[k], x2 = s[k + 1];
    const double y0 = thick[k - 1], y1 = thick[k], y2 = thick[k + 1];
    const double d01 = (y1 - y0) / (x1 - x0), d12 = (y2 - y1) / (x2 - x1);
    const double a = (d12 - d01) / (x2 - x0);  // y = y1 + b (x - x1) + a (x - x1)^2
    const double b = d01 + a * (x1 - x0);
    if (a < 0) {
      const double dx = std::clamp(-b / (2 * a), x0 - x1, x2 - x1);
      m.t_max = y1 + b * dx + a * dx * dx;
      m.s_t_max = x1 + dx;
    }
  }

  // The edges and the camber line's ends, from the section's own shape.
  const EndSamples ends[2] = {EndSamples(shape, 0), EndSamples(shape, 1)};
  const auto radius = [&](int end) {
    const Frame f = ends[end].frame();
    if (end == 0 && shape.family_nose()) {
      const auto& law = shape.design();
      if (law && law->family && law->family->shape == ThicknessShape::Dca)
        return circle_nose_radius(shape, f, law->family->nose_end);
      return nose_radius(shape, f);
    }
    const double half = ends[end].half();
    // A cut edge, or one of no thickness, ends in a corner.
    if (shape.edge(end).shape == EdgeShape::Cut || !(half > 1e-9 * m.t_max)) return 0.0;
    return conic_tip_radius(shape, end, f, half);
  };
  m.le_radius = radius(0);
  m.te_radius = radius(1);
  // The family's nose starts as sqrt(S): its sides leave the tip straight across the camber.
  m.le_wedge = shape.family_nose() ? kPi : ends[0].wedge();
  m.te_wedge = ends[1].wedge();
  const SectionPoint &a = ends[0].camber[0], &b = ends[1].camber[0];
  const auto xyz = [](const SectionPoint& p) {
    const auto [x, y] = cartesian(p.r, p.theta);
    return std::array<double, 3>{x, y, p.z};
  };
  const auto pa = xyz(a), pb = xyz(b);
  m.chord = math::hypot(pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]);
  m.stagger = math::atan2(b.theta - a.theta, b.mp - a.mp);
  m.beta_in = ends[0].beta();
  m.beta_out = ends[1].beta();
  m.camber = m.beta_out - m.beta_in;
  m.wrap = b.theta - a.theta;
  m.pitch = pitch_at(0.5 * (a.r + b.r), d.blade_count);
  m.solidity = m.chord / m.pitch;

  m.t_max_design = m.s_t_max_design = m.le_radius_design = m.te_radius_design = m.te_wedge_design =
      m.beta_in_design = m.beta_out_design = kNaN;
  if (const auto& law = shape.design()) {
    m.t_max_design = law->t_max;
    m.s_t_max_design = law->s_max;
    m.le_radius_design =
        law->family ? law->family->le_radius : edge_radius_design(shape.edge(0), law->t_le);
    m.te_radius_design = edge_radius_design(shape.edge(1), law->t_te);
    if (law->family) m.te_wedge_design = law->family->te_wedge;
    m.beta_in_design = law->beta_in;
    m.beta_out_design = law->beta_out;
  }
  return m;
}

}  // namespace

BladeMetrics measure(const Blade& blade, int spans) {
  return measure(blade, blade.shaped_sections(spans));
}

BladeMetrics measure(const Blade& blade, const std::vector<ShapedSection>& sections) {
  const BladeDesign& d = blade.design();
  const double pitch_angle = design::pitch_angle(d.blade_count);
  BladeMetrics out;
  PassageMetrics& pass = out.passage;
  for (int j = 0; j <= kPassageSteps; ++j) pass.s.push_back(double(j) / kPassageSteps);

  // The passage first: a blade that its neighbour overlaps has no passage to measure.
  for (const ShapedSection& shaped : sections) {
    const Section& sec = shaped.section;
    std::vector<SectionPoint> closed = sec.loop;
    closed.push_back(sec.loop.front());
    const PointCurve loop(std::move(closed));
    const PointCurve camber(sec.camber);
    std::vector<SectionPoint> at_s;  // the camber points of the S grid
    for (double s : pass.s) {
      std::size_t i = 0;
      while (i + 2 < camber.size() && camber[i + 1].s <= s) ++i;
      const double fa = camber[i].s - s, fb = camber[i + 1].s - s;
      at_s.push_back(
          fa == 0   ? camber[i]
          : fb == 0 ? camber[i + 1]
                    : camber.at(root([&](double x) { return camber.field(x, PointCurve::kS) - s; },
                                     double(i), double(i + 1), fa, fb)));
    }
    std::vector<double> mp, z, r, gap, blockage;
    for (const SectionPoint& c : at_s) mp.push_back(c.mp);
    if (!std::is_sorted(mp.begin(), mp.end()))
      throw InputError(d.path + ": span " + number(sec.span) +
                       ": the camber line runs back in m', so the passage cannot be measured "
                       "along it");
    auto cross = crossings(loop, mp);
    for (std::size_t j = 0; j < at_s.size(); ++j) {
      const SectionPoint& c = at_s[j];
      std::vector<double>& theta = cross[j];
      std::sort(theta.begin(), theta.end());
      double blocked = 0;
      for (std::size_t i = 0; i + 1 < theta.size(); i += 2) blocked += theta[i + 1] - theta[i];
      const double b = blocked / pitch_angle;
      if (b >= 1)
        throw InputError(d.path + ": span " + number(sec.span) + ": at S = " + number(pass.s[j]) +
                         " the blade takes " + number(c.r * blocked) +
                         " of the circumference at R = " + number(c.r) + ", more than the pitch " +
                         number(c.r * pitch_angle) + " (2 pi R / " + std::to_string(d.blade_count) +
                         " blades); the blades would overlap");
      z.push_back(c.z);
      r.push_back(c.r);
      blockage.push_back(b);
      gap.push_back(c.r * pitch_angle * (1 - b));
    }
    pass.mp.push_back(std::move(mp));
    pass.z.push_back(std::move(z));
    pass.r.push_back(std::move(r));
    pass.gap.push_back(std::move(gap));
    pass.blockage.push_back(std::move(blockage));
  }
  // A(S): trapezoids along the quasi-orthogonal through the spans' camber points; a blade of
  // one span has no passage area, nor a throat area (NaN: left out of the files).
  pass.area.assign(pass.s.size(), sections.size() < 2 ? kNaN : 0);
  if (sections.size() < 2) out.throat_area = kNaN;
  for (std::size_t k = 0; k + 1 < sections.size(); ++k)
    for (std::size_t j = 0; j < pass.s.size(); ++j)
      pass.area[j] += 0.5 * (pass.gap[k][j] + pass.gap[k + 1][j]) *
                      math::hypot(pass.z[k + 1][j] - pass.z[k][j], pass.r[k + 1][j] - pass.r[k][j]);

  Shape::Cache cache;
  for (std::size_t k = 0; k < sections.size(); ++k) {
    report_progress("metrics", double(k) / double(sections.size()));
    out.spans.push_back(measure_span(blade, sections[k], cache));
  }

  // The throat area: widths integrated across the spans' surfaces, each step between two
  // spans' throats measured normal to their meridional direction.
  for (std::size_t k = 0; k + 1 < sections.size(); ++k) {
    const SpanMetrics &a = out.spans[k], &b = out.spans[k + 1];
    const auto mid = [](const SpanMetrics& m) {
      return std::array<double, 2>{0.5 * (m.throat_blade.z + m.throat_next.z),
                                   0.5 * (m.throat_blade.r + m.throat_next.r)};
    };
    // The meridional direction of each span at its throat, from its camber line.
    const auto direction = [&](std::size_t span, const SpanMetrics& m) {
      const auto& c = sections[span].section.camber;
      const double s = std::clamp(0.5 * (m.throat_blade.s + m.throat_next.s), 0.0, 1.0);
      std::size_t i = 1;
      while (i + 1 < c.size() && c[i].s < s) ++i;
      const double dz = c[i].z - c[i - 1].z, dr = c[i].r - c[i - 1].r, l = math::hypot(dz, dr);
      return std::array<double, 2>{dz / l, dr / l};
    };
    const auto pa = mid(a), pb = mid(b);
    const auto ta = direction(k, a), tb = direction(k + 1, b);
    double tz = ta[0] + tb[0], tr = ta[1] + tb[1];
    const double l = math::hypot(tz, tr);
    tz /= l;
    tr /= l;
    const double across = std::abs(-(pb[0] - pa[0]) * tr + (pb[1] - pa[1]) * tz);
    out.throat_area += 0.5 * (a.throat + b.throat) * across;
  }
  return out;
}

}  // namespace corvane::design
