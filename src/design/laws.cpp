// Laws given by a few numbers: a number varying over the span, the blade-angle law and the
// thickness family.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "bspline.hpp"
#include "corvane/design.hpp"
#include "corvane/math.hpp"
#include "law_tables.hpp"
#include "messages.hpp"
#include "span.hpp"

namespace corvane::design {

namespace {
thread_local ProgressSink progress_sink;
}  // namespace

ProgressScope::ProgressScope(ProgressSink sink) : previous_(std::move(progress_sink)) {
  progress_sink = std::move(sink);
}

ProgressScope::~ProgressScope() { progress_sink = std::move(previous_); }

void report_progress(std::string_view stage, double fraction) {
  if (progress_sink) progress_sink(stage, fraction);
}

double SpanValue::written_at(double fraction) const {
  if (span.size() < 2 || fraction <= span.front()) return value.front();
  if (fraction >= span.back()) return value.back();
  return detail::monotone_at(span, value.data(), fraction);
}

double SpanValue::at(double fraction) const {
  // Degrees become radians as a table's cells do.
  return written_at(fraction) * (degrees ? std::numbers::pi / 180.0 : 1.0);
}

double angle_law_beta(double beta_in, double beta_out, double front, double aft, double s) {
  // S(t) rises with t for 0 <= front <= aft <= 1; t is found by bisection, which ends on the
  // exact ends.
  if (s <= 0) return beta_in;
  if (s >= 1) return beta_out;
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (detail::angle_law_point(front, aft, mid).s < s ? lo : hi) = mid;
  }
  return beta_in + (beta_out - beta_in) * detail::angle_law_point(front, aft, 0.5 * (lo + hi)).w;
}

namespace {

/// NACA 65-010 basic thickness (NACA Report 824): stations x/c and half thicknesses y/c, in
/// percent of the chord; the leading-edge radius 0.687 percent.
constexpr double kNaca65X[] = {0,  0.5, 0.75, 1.25, 2.5, 5,  7.5, 10, 15, 20, 25, 30, 35,
                               40, 45,  50,   55,   60,  65, 70,  75, 80, 85, 90, 95, 100};
constexpr double kNaca65Y[] = {0,     0.772, 0.932, 1.169, 1.574, 2.177, 2.647, 3.040, 3.666,
                               4.143, 4.503, 4.760, 4.924, 4.996, 4.963, 4.812, 4.530, 4.146,
                               3.682, 3.156, 2.584, 1.987, 1.385, 0.810, 0.306, 0};
constexpr double kNaca65Radius = 0.687e-2;

/// y/c of NACA 65-010 at x/c = S: y = u g(u) with u = sqrt S and g the natural cubic spline
/// through (u_i, y_i / u_i), g(0) = sqrt(2 r / c): exact at every station, the nose the
/// section's own circle.
class Naca65 {
 public:
  Naca65() {
    for (std::size_t i = 0; i < std::size(kNaca65X); ++i) {
      const double x = kNaca65X[i] / 100, u = std::sqrt(x);
      u_.push_back(u);
      g_.push_back(i == 0 ? std::sqrt(2 * kNaca65Radius) : kNaca65Y[i] / 100 / u);
    }
    m_ = natural_spline(u_, g_);
  }
  double operator()(double s) const {
    const double u = std::sqrt(std::clamp(s, 0.0, 1.0));
    std::size_t i = 0;
    while (i + 2 < u_.size() && u_[i + 1] < u) ++i;
    const double h = u_[i + 1] - u_[i], a = (u_[i + 1] - u) / h, b = (u - u_[i]) / h;
    const double g = a * g_[i] + b * g_[i + 1] +
                     ((a * a * a - a) * m_[i] + (b * b * b - b) * m_[i + 1]) * h * h / 6;
    return u * g;
  }
  /// The half thickness per sqrt S at the nose, of the 10 percent section.
  static double nose() { return std::sqrt(2 * kNaca65Radius); }

 private:
  std::vector<double> u_, g_, m_;
};

const Naca65& naca65() {
  static const Naca65 section;
  return section;
}

}  // namespace

double clamped_bspline(const std::vector<double>& c, double x) {
  return detail::clamped_bspline(c.data(), c.size(), x);
}

double FamilyNumbers::operator()(double s) const {
  if (s <= 0) return 0;
  if (s >= 1) return te_thickness;
  if (shape == ThicknessShape::BSpline)
    return 2 * std::sqrt(s) * (1 - s) * clamped_bspline(w, s) + te_thickness * s;
  if (shape == ThicknessShape::Naca65) return 2 * scale / 0.10 * naca65()(s) + te_thickness * s;
  if (shape == ThicknessShape::Dca) {
    // The nose circle up to where the arc leaves it, then the arc.
    const double y = s <= nose_end
                         ? std::sqrt(std::max(0.0, s * (2 * nose - s)))
                         : std::sqrt(arc_radius * arc_radius - (s - arc_x) * (s - arc_x)) -
                               (arc_radius - 0.5 * t_max / length);
    return 2 * length * y;
  }
  if (shape == ThicknessShape::Naca4)
    return 10 * scale *
           (0.2969 * std::sqrt(s) + s * (-0.1260 + s * (-0.3516 + s * (0.2843 + s * a4))));
  if (s <= s_max) return 2 * (a[0] * std::sqrt(s) + s * (a[1] + s * (a[2] + s * a[3])));
  const double q = 1 - s;
  return 2 * (d[0] + q * (d[1] + q * (d[2] + q * (d[3] + q * d4))));
}

namespace {

using detail::number;

/// The double circular arc at a span, in units of L = the camber line's length per unit of S at
/// the nose (x = S): half thickness k = t_max / 2L, nose radius rho = le_radius / L, half the
/// trailing edge h = te / 2L. The arc, centre (c, -(R - k)), is tangent to the nose circle
/// (centre (rho, 0)): (c - rho)^2 = (k - rho)(2R - rho - k); and passes through (1, h):
/// (1 - c)^2 = (k - h)(2R - k + h). Each gives R of c, the first rising, the second falling
/// (for c below 1): their crossing is found by bisection.
FamilyNumbers dca_numbers(FamilyNumbers n, const ThicknessFamily& f, double span, double t_max,
                          double nose_scale, double tail_scale, const std::string& where) {
  n.le_radius = f.le_radius.at(span);
  const double length = nose_scale, k = t_max / (2 * length), rho = n.le_radius / length,
               h = n.te_thickness / (2 * length);
  if (!(n.le_radius > 0 && rho < k))
    throw InputError(where + ": le_radius " + number(n.le_radius) +
                     " is not between 0 and half the maximum thickness " + number(t_max));
  const auto by_nose = [&](double c) { return ((c - rho) * (c - rho) / (k - rho) + rho + k) / 2; };
  const auto by_tail = [&](double c) { return ((1 - c) * (1 - c) / (k - h) + k - h) / 2; };
  double lo = rho, hi = 1;
  for (int i = 0; i < 200 && lo < hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid == lo || mid == hi) break;
    (by_nose(mid) < by_tail(mid) ? lo : hi) = mid;
  }
  n.arc_x = 0.5 * (lo + hi);
  n.arc_radius = by_nose(n.arc_x);
  n.nose = rho;
  n.nose_end = n.arc_x + (rho - n.arc_x) * n.arc_radius / (n.arc_radius - rho);
  n.length = length;
  n.t_max = t_max;
  n.s_max = n.arc_x;
  n.a[0] = std::sqrt(2 * n.le_radius * nose_scale);
  constexpr double ds = 1e-6;
  n.te_wedge = 2 * math::atan((n(1 - ds) - n.te_thickness) / (2 * ds) / tail_scale);
  if (!(n.arc_x > n.nose_end && n.arc_x < 1))
    throw InputError(where +
                     ": the arcs find no crest between the nose and the trailing edge; "
                     "thin the edges or thicken the section");
  return n;
}

/// A published section's numbers at a span: its own maximum, nose and wedge, from its shape.
FamilyNumbers published_numbers(const ThicknessFamily& f, double span, double t_max,
                                double nose_scale, double tail_scale, const std::string& where) {
  FamilyNumbers n;
  n.shape = f.shape;
  n.scale = t_max;
  n.te_thickness = f.te_thickness.at(span);
  if (f.shape == ThicknessShape::BSpline) {
    // The shape's control values: the first sets the nose (h = w0 sqrt S there), and the
    // thickness must stay above 0 between the edges.
    for (const SpanValue& v : f.shape_values) n.w.push_back(v.at(span));
    if (!(n.w.front() > 0))
      throw InputError(where + ": shape[0] " + number(n.w.front()) +
                       " is not above 0; it sets the nose radius");
    if (!(n.te_thickness > 0))
      throw InputError(where + ": te_thickness " + number(n.te_thickness) + " is not above 0");
    n.a[0] = n.w.front();
    n.le_radius = n.w.front() * n.w.front() / (2 * nose_scale);
    for (int i = 1; i < 4000; ++i) {
      const double s = i / 4000.0, t = n(s);
      if (!(t > 0))
        throw InputError(where + ": the thickness is " + number(t) + " at S = " + number(s) +
                         "; the shape's values keep it above 0 between the edges");
      if (t > n.t_max) n.t_max = t, n.s_max = s;
    }
    constexpr double ds = 1e-6;
    n.te_wedge = 2 * math::atan((n(1 - ds) - n.te_thickness) / (2 * ds) / tail_scale);
    return n;
  }
  if (!(t_max > 0)) throw InputError(where + ": t_max " + number(t_max) + " is not above 0");
  if (!(n.te_thickness > 0 && n.te_thickness < t_max))
    throw InputError(where + ": te_thickness " + number(n.te_thickness) +
                     " is not between 0 and the maximum thickness " + number(t_max) +
                     " (the trailing edge is closed by [edges] trailing, round or cut)");
  if (f.shape == ThicknessShape::Dca)
    return dca_numbers(n, f, span, t_max, nose_scale, tail_scale, where);
  // The four-digit section's S^4 term closes it at the thickness asked for.
  n.a4 = n.te_thickness / (10 * t_max) - (0.2969 - 0.1260 - 0.3516 + 0.2843);
  // The half thickness per sqrt S at the nose: its circle's radius in the blade-to-blade plane
  // (as the family's a0).
  const double a0 =
      f.shape == ThicknessShape::Naca65 ? t_max / 0.10 * Naca65::nose() : 5 * t_max * 0.2969;
  n.a[0] = a0;
  n.le_radius = a0 * a0 / (2 * nose_scale);
  // Its maximum, and the wedge its sides make at S = 1.
  for (int i = 1; i < 4000; ++i) {
    const double s = i / 4000.0, t = n(s);
    if (t > n.t_max) n.t_max = t, n.s_max = s;
  }
  constexpr double ds = 1e-6;
  n.te_wedge = 2 * math::atan((n(1 - ds) - n.te_thickness) / (2 * ds) / tail_scale);
  (void)span;
  return n;
}

}  // namespace

FamilyNumbers detail::family_numbers(const ThicknessFamily& f, double span, double chord,
                                     double nose_scale, double tail_scale,
                                     const std::string& where) {
  FamilyNumbers n;
  const std::string at_span = " at span " + number(span);
  if (f.shape == ThicknessShape::BSpline)
    return published_numbers(f, span, 0, nose_scale, tail_scale, where + at_span);
  n.t_max = f.t_max.at(span) * (f.t_max_of_chord ? chord : 1);
  if (f.shape != ThicknessShape::Family)
    return published_numbers(f, span, n.t_max, nose_scale, tail_scale, where + at_span);
  n.s_max = f.s_max.at(span);
  n.le_radius = f.le_radius.at(span);
  n.te_thickness = f.te_thickness.at(span);
  const std::string& at = at_span;
  if (!(n.t_max > 0))
    throw InputError(where + ".t_max: " + number(n.t_max) + at + " is not above 0");
  if (!(n.s_max >= 0.1 && n.s_max <= 0.9))
    throw InputError(where + ".s_max: " + number(n.s_max) + at + " is outside 0.1 to 0.9");
  if (!(n.le_radius > 0))
    throw InputError(where + ".le_radius: " + number(n.le_radius) + at + " is not above 0");
  if (!(n.te_thickness > 0 && n.te_thickness < n.t_max))
    throw InputError(where + ".te_thickness: " + number(n.te_thickness) + at +
                     " is not between 0 and the maximum thickness " + number(n.t_max) +
                     " (the trailing edge is closed by [edges] trailing, round or cut)");
  const double h = n.t_max / 2, ht = n.te_thickness / 2, sm = n.s_max, qm = 1 - sm;
  // Aft: h = ht + d1 q + d2 q^2 + d3 q^3 with q = 1 - S, h(qm) = h, h'(qm) = 0. d1 is the
  // slope at the trailing edge: from the wedge angle (tail_scale is the camber line's length
  // per unit of S there), else 1.5 times the mean slope.
  double d1 = 1.5 * (h - ht) / qm;
  if (f.te_wedge) {
    n.te_wedge = f.te_wedge->at(span);
    if (!(n.te_wedge > 0 && n.te_wedge < 1.5))
      throw InputError(where + ".te_wedge: " + number(n.te_wedge) + at +
                       " rad is outside 0 to 1.5 (about 86 degrees)");
    d1 = math::tan(n.te_wedge / 2) * tail_scale;
  }
  const double d3 = (d1 * qm - 2 * (h - ht)) / (qm * qm * qm);
  const double d2 = -(d1 + 3 * d3 * qm * qm) / (2 * qm);
  n.d[0] = ht, n.d[1] = d1, n.d[2] = d2, n.d[3] = d3;
  if (!f.te_wedge) n.te_wedge = 2 * math::atan(d1 / tail_scale);
  // Forward: h = a0 sqrt S + a1 S + a2 S^2 + a3 S^3. Near the nose h^2 = a0^2 S = a0^2 x / L
  // along the camber line (x = L S), the parabola of radius a0^2 / (2 L).
  const double a0 = std::sqrt(2 * n.le_radius * nose_scale);
  const double rs = std::sqrt(sm);
  const auto det3 = [](const double(&x)[3][3]) {
    return x[0][0] * (x[1][1] * x[2][2] - x[1][2] * x[2][1]) -
           x[0][1] * (x[1][0] * x[2][2] - x[1][2] * x[2][0]) +
           x[0][2] * (x[1][0] * x[2][1] - x[1][1] * x[2][0]);
  };
  // The solution of m x = b by Cramer's rule, into out[0..2].
  const auto cramer = [&](const double(&m)[3][3], const double(&b)[3], double* out) {
    const double det = det3(m);
    for (int c = 0; c < 3; ++c) {
      double mc[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mc[i][j] = j == c ? b[i] : m[i][j];
      out[c] = det3(mc) / det;
    }
  };
  // The forward part: value, slope and curvature k at sm, less a0's part, as a linear system
  // in a1, a2, a3.
  const auto forward = [&](double k) {
    const double m[3][3] = {{sm, sm * sm, sm * sm * sm}, {1, 2 * sm, 3 * sm * sm}, {0, 2, 6 * sm}};
    const double b[3] = {h - a0 * rs, -a0 / (2 * rs), k + a0 / (4 * sm * rs)};
    n.a[0] = a0;
    cramer(m, b, n.a + 1);
  };
  // One maximum: the thickness rises to it and falls after it; else where it turns.
  constexpr int kChecks = 2000;
  const auto turn = [&]() -> std::optional<std::pair<double, bool>> {
    double before = 0;
    for (int i = 1; i <= kChecks; ++i) {
      const double s = double(i) / kChecks, t = n(s);
      const bool rising = s <= sm;
      if (i > 1 && (rising ? !(t > before) : !(t < before)) && std::abs(s - sm) > 1.0 / kChecks)
        return std::pair{s, rising};
      before = t;
    }
    return std::nullopt;
  };
  const double k0 = 2 * d2 + 6 * d3 * qm;  // the curvature at the maximum, from the aft part
  forward(k0);
  auto turned = turn();
  if (turned) {
    // An aft maximum or a thin nose can leave the two cubics no single maximum: the aft part
    // takes a q^4 term, which frees the curvature at the maximum, and the curvature nearest
    // the cubic's (scanned flatter and sharper in turn) that gives one maximum is taken.
    const auto aft = [&](double k) {
      // h = ht + d1 q + d2 q^2 + d3 q^3 + d4 q^4: value h, slope 0 and curvature k at qm.
      const double m[3][3] = {{qm * qm, qm * qm * qm, qm * qm * qm * qm},
                              {2 * qm, 3 * qm * qm, 4 * qm * qm * qm},
                              {2, 6 * qm, 12 * qm * qm}};
      const double b[3] = {h - ht - d1 * qm, -d1, k};
      double x[3];
      cramer(m, b, x);
      n.d[2] = x[0], n.d[3] = x[1], n.d4 = x[2];
    };
    const double step = 0.05 * h / (sm * qm);
    for (int i = 1; i <= 400 && turned; ++i)
      for (const double k : {k0 + step * i, k0 - step * i}) {
        if (!(k < 0)) continue;
        forward(k);
        aft(k);
        if (!(turned = turn())) break;
      }
  }
  if (turned)
    throw InputError(where + at + ": near S = " + number(turned->first) + " the thickness " +
                     (turned->second ? "falls before" : "rises after") +
                     " its maximum at S = " + number(sm) +
                     "; with these numbers the family has a second maximum: "
                     "change le_radius, s_max or te_wedge");
  return n;
}

}  // namespace corvane::design
