// The blade: every given span's section from its camber line and thickness, closed by the
// edges and stacked, and the sections between the spans by a spline along the span.
//
// Each span lives on its own surface of revolution, the meanline turned about the Z axis.
// Its blade-to-blade plane is (m, r*theta): the camber line runs at the blade angle Beta
// from the meridional direction (tan Beta = r dTheta/dm = dTheta/dm'), and the thickness T
// is laid off normal to it, T/2 to each side.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "corvane/design.hpp"
#include "corvane/math.hpp"
#include "law_tables.hpp"
#include "messages.hpp"
#include "span.hpp"

namespace corvane::design {
namespace {

using detail::KnotSpline;
using detail::Monotone;
using detail::number;
constexpr double kPi = std::numbers::pi;

/// The camber line between the core's resampled points: Theta by cubic Hermite pieces whose
/// slopes are the blade angle (dTheta/dS = tan Beta * MaxMp), Beta from that slope.
class CamberCurve {
 public:
  CamberCurve(const Camber& c) : max_mp_(c.meanline.max_mp) {
    for (const CamberPoint& p : c.points) {
      s_.push_back(p.s);
      theta_.push_back(p.theta);
    }
    const std::size_t n = s_.size();
    slope_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (c.from_beta) {
        slope_[i] = math::tan(static_cast<double>(c.points[i].beta)) * max_mp_;
      } else {
        const std::size_t a = i == 0 ? 0 : i - 1, b = std::min(i + 1, n - 1);
        slope_[i] = (theta_[b] - theta_[a]) / (s_[b] - s_[a]);
      }
    }
  }
  /// Theta and Beta at S.
  std::pair<double, double> at(double s) const {
    const std::size_t i = detail::bracket(s_, s);
    const double h = s_[i + 1] - s_[i], t = (s - s_[i]) / h;
    const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
    const double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
    const double theta =
        h00 * theta_[i] + h10 * h * slope_[i] + h01 * theta_[i + 1] + h11 * h * slope_[i + 1];
    const double d00 = 6 * t * t - 6 * t, d10 = 3 * t * t - 4 * t + 1;
    const double d01 = -d00, d11 = 3 * t * t - 2 * t;
    const double dtheta_ds =
        (d00 * theta_[i] + d01 * theta_[i + 1]) / h + d10 * slope_[i] + d11 * slope_[i + 1];
    return {theta, math::atan(dtheta_ds / max_mp_)};
  }

 private:
  double max_mp_;
  std::vector<double> s_, theta_, slope_;
};

/// Points of the meanline by m': the core's lookup inside 0..MaxMp, and a straight
/// continuation along the end tangent beyond it (the edges reach a little past the ends).
class MeanlineCurve {
 public:
  MeanlineCurve(Ref<MDef> def, const Meanline& m) : lookup_(std::move(def), m), max_mp_(m.max_mp) {
    const auto& p = m.points;
    first_ = end_of(p[0], p[1]);
    last_ = end_of(p[p.size() - 1], p[p.size() - 2]);
  }
  /// M, Z, R at m'.
  std::array<double, 3> at(double mp) const {
    if (mp < 0) return beyond(first_, -mp, -1);
    if (mp > max_mp_) return beyond(last_, mp - max_mp_, 1);
    const auto p = lookup_.at(static_cast<Single>(mp));
    return {p->M(), p->Z(), p->R()};
  }
  double max_mp() const { return max_mp_; }

 private:
  struct End {
    double m, z, r, dz, dr;  // the end point and the unit direction away from the meanline
  };
  static End end_of(const MeanlinePoint& e, const MeanlinePoint& inner) {
    const double dz = e.z - inner.z, dr = e.r - inner.r, l = math::hypot(dz, dr);
    return {e.m, e.z, e.r, dz / l, dr / l};
  }
  // Along the tangent, dm = r dm'; r changes linearly with m there, so m' = ln(r/r0)/(dr/dm).
  static std::array<double, 3> beyond(const End& e, double dmp, int sign) {
    const double k = e.dr;  // dr/dm along the continuation
    const double dm = std::abs(k) < 1e-12 ? e.r * dmp : e.r * math::expm1(k * dmp) / k;
    return {e.m + sign * dm, e.z + e.dz * dm, e.r + e.dr * dm};
  }
  detail::MeanlineLookup lookup_;
  double max_mp_;
  End first_, last_;
};

/// S of point i of n along a side: clustered towards both edges (cosine spacing).
double side_s(int i, int n) {
  if (2 * i == n - 1) return 0.5;
  if (2 * i > n - 1) return 1 - side_s(n - 1 - i, n);  // the same spacing at both edges
  if (i == 0) return 0;
  return 0.5 * (1 - math::cos(kPi * i / (n - 1)));
}

/// Points on each quarter of an edge, for `points` points per side.
int edge_points(int points) { return std::max(4, points / 10); }

/// The thickness law of one span: the monotone cubic through its table, or its family.
Monotone thickness_table(const Table& t) {
  std::vector<double> s, th;
  for (Single v : t.column("S").values) s.push_back(v);
  for (Single v : t.column("T").values) th.push_back(v);
  return Monotone(std::move(s), std::move(th));
}

}  // namespace

class ThicknessLaw {
 public:
  explicit ThicknessLaw(Monotone table) : table_(std::move(table)) {}
  explicit ThicknessLaw(FamilyNumbers family) : family_(family) {}
  double operator()(double s) const { return table_ ? (*table_)(s) : family_(s); }
  bool family() const { return !table_; }
  const FamilyNumbers& numbers() const { return family_; }

 private:
  std::optional<Monotone> table_;
  FamilyNumbers family_;
};

namespace {

/// A stacking table's value at span fraction `span`, piecewise linear, constant beyond it.
double stacking_at(const std::optional<Table>& table, const char* column, double span) {
  if (!table) return 0;
  const auto& sp = table->column("span").values;
  const auto& th = table->column(column).values;
  if (sp.size() == 1 || span <= sp.front()) return th.front();
  if (span >= sp.back()) return th.back();
  std::size_t i = 1;
  while (sp[i] < span) ++i;
  const double t = (span - sp[i - 1]) / (sp[i] - sp[i - 1]);
  return th[i - 1] + t * (th[i] - th[i - 1]);
}

/// Theta of the stacking point at span fraction `span`.
double lean_at(const BladeDesign& d, double span) { return stacking_at(d.lean, "Theta", span); }

}  // namespace

/// Theta of a closed loop's area centroid on its surface of revolution (dA = r dm dTheta): by
/// Green's theorem, the integrals of r Theta^2 / 2 and r Theta along the loop in m, each
/// segment by the trapezoid rule.
double centroid_theta(const std::vector<SectionPoint>& loop) {
  double area = 0, moment = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const SectionPoint &a = loop[i], &b = loop[(i + 1) % loop.size()];
    const double dm = b.m - a.m;
    area += 0.5 * (a.r * a.theta + b.r * b.theta) * dm;
    moment += 0.25 * (a.r * a.theta * a.theta + b.r * b.theta * b.theta) * dm;
  }
  return moment / area;
}

/// Builds one span's section, and any point of it afterwards; fails with the span's key on a
/// bad design. Holds what it needs by value, so a blade's shapes outlive the building.
class detail::SpanBuilder {
 public:
  SpanBuilder(const BladeDesign& d, const SpanInput& span, std::string key, const Camber& camber,
              Ref<MDef> meanline, ThicknessLaw law)
      : rotation_(d.rotation),
        leading_(d.leading_edge),
        trailing_(d.trailing_edge),
        key_(std::move(key)),
        curve_(camber),
        line_(std::move(meanline), camber.meanline),
        law_(std::move(law)) {
    sweep_ = stacking_at(d.sweep, "M", span.span);
    if (d.stack_centroid) {
      // The section's area centroid on the stacking line: its Theta at no shift, from a
      // dense loop of the section itself, moved to the lean's.
      shift_ = 0;
      shift_ = lean_at(d, span.span) - centroid_theta(build(span.span, kCentroidPoints).loop);
    } else {
      shift_ = lean_at(d, span.span) - curve_.at(d.stack_s).first;
    }
  }

  /// Points on each side of the loop a section's centroid is measured on.
  static constexpr int kCentroidPoints = 1000;

  Section build(double span, int n) const {
    Section out;
    out.span = span;
    const int e = edge_points(n);
    const bool nose = law_.family();  // the family closes the leading edge itself
    // Leading edge, from the nose to the pressure side.
    if (!nose)
      for (int j = 0; j < e; ++j) out.loop.push_back(edge(0, 0.5 * kPi * (1 - double(j) / e)));
    std::vector<SectionPoint> pressure, suction;
    for (int i = 0; i < n; ++i) {
      const double s = side_s(i, n);
      pressure.push_back(side(Side::Pressure, s));
      suction.push_back(side(Side::Suction, s));
      out.camber.push_back(camber(s));
    }
    check_sides(pressure, "pressure");
    check_sides(suction, "suction");
    if (nose) {
      // The family's first points on each side are its nose, from the tip (S = 0, on the
      // camber line) round to the sides: they form the leading edge, and the tip is one
      // point of the loop.
      for (int i = 0; i < e; ++i) pressure[std::size_t(i)].side = Side::LeadingEdge;
      for (int i = 0; i < e; ++i) suction[std::size_t(i)].side = Side::LeadingEdge;
      suction.erase(suction.begin());
    }
    out.loop.insert(out.loop.end(), pressure.begin(), pressure.end());
    // Trailing edge, from the pressure side to the suction side.
    for (int j = 1; j < 2 * e; ++j) out.loop.push_back(edge(1, kPi * j / (2 * e)));
    out.loop.insert(out.loop.end(), suction.rbegin(), suction.rend());
    // Leading edge, from the suction side back towards the nose.
    if (!nose)
      for (int j = 1; j < e; ++j) out.loop.push_back(edge(0, kPi - 0.5 * kPi * j / e));
    return out;
  }

  /// A side's point at S, or an edge's at its angle (0 on the pressure side, pi on the
  /// suction side).
  SectionPoint side(Side part, double t) const {
    switch (part) {
      case Side::Pressure:
        return place(part, t, 0, rotation_ * law_(t) / 2);
      case Side::Suction:
        return place(part, t, 0, -rotation_ * law_(t) / 2);
      case Side::LeadingEdge:
        return edge(0, t);
      case Side::TrailingEdge:
        return edge(1, t);
    }
    return {};
  }
  /// The camber line's point at S (side Pressure).
  SectionPoint camber(double s) const { return place(Side::Pressure, s, 0, 0); }
  const ThicknessLaw& law() const { return law_; }
  const Edge& edge_shape(int end) const { return end == 0 ? leading_ : trailing_; }

 private:
  /// The point at physical distance (along, across) from the camber point at S, `along` on
  /// the camber tangent and `across` on the normal towards +Theta.
  SectionPoint place(Side side, double s, double along, double across) const {
    const auto [theta, beta] = curve_.at(s);
    const double mp = s * line_.max_mp();
    const auto c = line_.at(mp);
    const double r = c[2];
    double sin_beta, cos_beta;
    math::sincos(beta, sin_beta, cos_beta);
    const double dm = along * cos_beta - across * sin_beta + sweep_;
    const double drt = along * sin_beta + across * cos_beta;
    // dm' = dm / r with r taken halfway along the step (two passes), for a step of true
    // meridional length dm on a meanline whose radius changes.
    double mp2 = mp + dm / r;
    for (int pass = 0; pass < 2; ++pass) mp2 = mp + dm / line_.at(0.5 * (mp + mp2))[2];
    const auto p = line_.at(mp2);
    return {side, s, mp2, p[0], p[1], p[2], theta + shift_ + drt / r};
  }

  /// An edge point at angle phi: 0 on the pressure side, pi on the suction side.
  SectionPoint edge(int end, double phi) const {
    const Edge& shape = edge_shape(end);
    const double half = law_(end) / 2;
    const Side side = end == 0 ? Side::LeadingEdge : Side::TrailingEdge;
    const double outward = end == 0 ? -1 : 1;  // along the tangent, away from the blade
    if (shape.shape == EdgeShape::Cut) {
      const double t = phi / kPi;  // straight across from pressure to suction
      return place(side, end, 0, rotation_ * half * (1 - 2 * t));
    }
    double sin_phi, cos_phi;
    math::sincos(phi, sin_phi, cos_phi);
    return place(side, end, outward * shape.ratio * half * sin_phi, rotation_ * half * cos_phi);
  }

  /// Each side must run forwards along the camber line; where T/2 exceeds the camber line's
  /// radius of curvature it folds back, and the two sides cross.
  void check_sides(const std::vector<SectionPoint>& side, const char* name) const {
    for (std::size_t i = 1; i < side.size(); ++i) {
      const double s = 0.5 * (side[i - 1].s + side[i].s);
      const double beta = curve_.at(s).second;
      const double r = 0.5 * (side[i - 1].r + side[i].r);
      const double dm = side[i].m - side[i - 1].m, drt = r * (side[i].theta - side[i - 1].theta);
      double sin_beta, cos_beta;
      math::sincos(beta, sin_beta, cos_beta);
      if (dm * cos_beta + drt * sin_beta <= 0)
        throw InputError(key_ + ": near S = " + number(s) + " the " + name +
                         " side folds back: the half thickness T/2 = " + number(law_(s) / 2) +
                         " exceeds the camber line's radius of curvature there, so the pressure "
                         "and suction sides cross; lower the thickness or ease the blade angle");
    }
  }

  int rotation_;
  Edge leading_, trailing_;
  std::string key_;
  CamberCurve curve_;
  MeanlineCurve line_;
  ThicknessLaw law_;
  double shift_ = 0;
  double sweep_ = 0;  ///< the meridional shift of the whole section
};

namespace {

/// The thickness must leave room between neighbouring blades: the circumferential thickness
/// T / cos Beta stays below the pitch 2 pi R / count.
void check_room(const BladeDesign& d, const SpanInput& span, const std::string& key,
                const Camber& camber, const ThicknessLaw& law) {
  const Table& t = span.thickness;
  for (const CamberPoint& p : camber.points) {
    const double blocked = law(p.s) / math::cos(static_cast<double>(p.beta));
    const double pitch = 2 * kPi * p.r / d.blade_count;
    if (blocked >= pitch) {
      std::string where = key + ".thickness";
      if (!law.family()) {
        const auto& s = t.column("S").values;
        std::size_t row = 0;
        while (row + 1 < t.rows() && s[row + 1] <= p.s) ++row;
        where = t.where(row);
      }
      throw InputError(where + ": the thickness " + number(law(p.s)) + " at S = " + number(p.s) +
                       " takes " + number(blocked) + " of the circumference at R = " + number(p.r) +
                       ", more than the pitch " + number(pitch) + " (2 pi R / " +
                       std::to_string(d.blade_count) + " blades); the blades would overlap");
    }
  }
}

/// The spline through the Beta table may swing beyond the table's own angles; past 90
/// degrees the camber line would turn back on itself.
void check_spline_angles(const SpanInput& span, const Camber& c) {
  // Within 89 degrees, inclusive: a value written as 89 degrees is binary32 of its radians,
  // and every Single up to that one passes.
  const auto limit = static_cast<Single>(89 * (kPi / 180));
  const auto beyond = [&](Single beta) { return !(std::abs(beta) <= limit); };
  // The spline between rows at 89 degrees rounds to a few binary32 steps either side of it.
  Single spline_limit = limit;
  for (int i = 0; i < 4; ++i) spline_limit = std::nextafter(spline_limit, 2.0f);
  const auto swings = [&](Single beta) { return !(std::abs(beta) <= spline_limit); };
  const auto degrees = [](Single beta) {
    return detail::short_number(static_cast<double>(beta) * 180 / kPi);
  };
  const Table& t = span.angles;
  if (t.has("Beta")) {
    const auto& beta = t.column("Beta").values;
    for (std::size_t i = 0; i < t.rows(); ++i)
      if (beyond(beta[i]))
        throw InputError(t.where(i) + ": column Beta: " + degrees(beta[i]) +
                         " degrees; the blade angle must lie within 89 degrees of the "
                         "meridional direction");
  }
  for (const CamberPoint& p : c.points) {
    if (swings(p.beta))
      throw InputError(span.angles.path + ": the blade angle reaches " +
                       number(static_cast<double>(p.beta) * 180 / kPi) +
                       " degrees near S = " + number(p.s) +
                       " between the given rows (the spline swings past them); it must stay "
                       "within 89 degrees of the meridional direction: add rows there or ease "
                       "the change");
  }
}

std::vector<std::array<double, 2>> contour(const std::optional<Table>& given, const Table& span,
                                           const Settings& settings) {
  const Meanline m = resample_meanline(given ? *given : span, settings);
  std::vector<std::array<double, 2>> out;
  for (const MeanlinePoint& p : m.points) out.push_back({p.z, p.r});
  return out;
}

}  // namespace

std::vector<double> natural_spline(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> m;
  KnotSpline(x).second_derivatives(y.data(), m);
  return m;
}

std::string_view side_name(Side s) noexcept {
  switch (s) {
    case Side::Pressure:
      return "pressure";
    case Side::TrailingEdge:
      return "te";
    case Side::Suction:
      return "suction";
    case Side::LeadingEdge:
      return "le";
  }
  return "";
}

namespace {

/// One span built: its camber line, thickness law, section and summary.
struct Built {
  Camber camber;
  std::optional<ThicknessLaw> law;
  Section section;
  SpanSummary summary{};
  std::shared_ptr<const detail::SectionShape> shape;
};

double chord_of(const Camber& c) {
  const CamberPoint &a = c.points.front(), &b = c.points.back();
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   double(a.z - b.z) * double(a.z - b.z));
}

Built build_span(const BladeDesign& d, const SpanInput& in, const std::string& key, int points,
                 const Settings& settings) {
  Built out;
  Ref<MDef> meanline;
  out.camber = detail::camber_line(in.meanline, in.angles, settings, meanline);
  const Camber& c = out.camber;
  check_spline_angles(in, c);
  const double chord = chord_of(c);
  if (in.family) {
    // The camber line's length per unit of S at its ends, in the blade-to-blade plane.
    const auto scale = [&](const CamberPoint& p) {
      return double(p.r) * c.meanline.max_mp / math::cos(static_cast<double>(p.beta));
    };
    out.law.emplace(detail::family_numbers(
        *in.family, in.span, chord, scale(c.points.front()), scale(c.points.back()),
        d.channel ? d.path + ": thickness" : key + ".thickness"));
  } else {
    out.law.emplace(thickness_table(in.thickness));
  }
  const ThicknessLaw& law = *out.law;
  check_room(d, in, key, c, law);
  auto builder = std::make_shared<const detail::SpanBuilder>(d, in, key, c, meanline, law);
  out.section = builder->build(in.span, points);

  SpanSummary& s = out.summary;
  s.span = in.span;
  s.max_mp = c.meanline.max_mp;
  s.wrap = static_cast<double>(c.points.back().theta) - c.points.front().theta;
  s.beta_in = c.points.front().beta;
  s.beta_out = c.points.back().beta;
  s.t_min = s.t_max = law(0);
  double s_max = 0;
  for (int i = 0; i <= 1000; ++i) {
    const double t = law(i / 1000.0);
    s.t_min = std::min(s.t_min, t);
    if (t > s.t_max) s_max = i / 1000.0;
    s.t_max = std::max(s.t_max, t);
  }
  if (law.family()) {
    s.t_max = std::max(s.t_max, law.numbers().t_max);
    s_max = law.numbers().s_max;
  }
  detail::SectionDesign design;
  design.t_max = s.t_max;
  design.s_max = s_max;
  design.t_le = law(0);
  design.t_te = law(1);
  if (law.family()) design.family = law.numbers();
  design.beta_in = s.beta_in;
  design.beta_out = s.beta_out;
  out.shape = std::make_shared<const detail::SectionShape>(std::move(builder), design);
  const CamberPoint &a = c.points.front(), &b = c.points.back();
  s.chord = chord;
  s.pitch = pitch_at(0.5 * (double(a.r) + b.r), d.blade_count);
  s.solidity = s.chord / s.pitch;
  return out;
}

std::string span_key(const BladeDesign& d, std::size_t k) {
  if (d.channel) return d.path + ": span " + number(d.spans[k].span);
  return d.path + ": span[" + std::to_string(k) + "]";
}

}  // namespace

void check_budget(const BladeDesign& d, long long spans, long long points, long long blades) {
  const long long work = spans * points * 2 * blades;
  if (d.large || work <= kMaxSectionPoints) return;
  throw InputError(d.path + ": " + std::to_string(spans) + " spans x " + std::to_string(points) +
                   " points per side x 2 sides" +
                   (blades > 1 ? " x " + std::to_string(blades) + " blades" : std::string()) +
                   " = " + std::to_string(work) + " section points, more than the " +
                   std::to_string(kMaxSectionPoints) +
                   " a blade is built with; ask for fewer spans or points, or lift the limit "
                   "knowingly (the command's --large)");
}

Blade::Blade(BladeDesign design, int points_per_side)
    : design_(std::move(design)), points_(points_per_side) {
  if (points_ < kMinPointsPerSide || points_ > kMaxPointsPerSide)
    throw InputError("points per side: " + std::to_string(points_) + " is outside " +
                     std::to_string(kMinPointsPerSide) + " to " +
                     std::to_string(kMaxPointsPerSide));
  check(design_);  // a design made in code meets the rules a parsed one has met
  check_budget(design_, static_cast<long long>(design_.spans.size()), points_);
  if (!design_.output_spans.empty())
    check_budget(design_, static_cast<long long>(design_.output_spans.size()), points_);
  Settings settings;
  settings.ipoints = design_.ipoints;
  for (std::size_t k = 0; k < design_.spans.size(); ++k) {
    report_progress("sections", double(k) / double(design_.spans.size()));
    Built b = build_span(design_, design_.spans[k], span_key(design_, k), points_, settings);
    cambers_.push_back(std::move(b.camber));
    given_.push_back(std::move(b.section));
    summary_.push_back(b.summary);
    shapes_.push_back(std::move(b.shape));
    const ThicknessLaw law = *b.law;
    families_.push_back(law.family() ? std::optional<FamilyNumbers>(law.numbers()) : std::nullopt);
    laws_.push_back([law](double s) { return law(s); });
  }
  hub_ = contour(design_.hub, design_.spans.front().meanline, settings);
  shroud_ = contour(design_.shroud, design_.spans.back().meanline, settings);
}

double Blade::thickness(std::size_t k, double s) const { return laws_.at(k)(s); }

Section Blade::at(double span) const { return shaped_at(span).section; }

ShapedSection Blade::shaped_at(double span) const {
  std::vector<double> x;
  for (std::size_t k = 0; k < given_.size(); ++k) {
    if (given_[k].span == span) return {given_[k], shapes_[k]};
    x.push_back(given_[k].span);
  }
  if (design_.channel) {
    // A channel design's span is built where it is, from the channel and the laws.
    if (!(span >= 0 && span <= 1))
      throw InputError("span " + number(span) + " is outside 0 (hub) to 1 (shroud)");
    Settings settings;
    settings.ipoints = design_.ipoints;
    const SpanInput in = channel_span(design_, span);
    Built b = build_span(design_, in, design_.path + ": span " + number(span), points_, settings);
    return {std::move(b.section), std::move(b.shape)};
  }
  if (given_.size() == 1)
    throw InputError(design_.path + ": span " + number(span) + ": a blade of one given span (" +
                     number(given_.front().span) +
                     ") has that section only; there is nothing to blend it with");
  Section out;
  out.span = span;
  // The given sections carry their span's lean: the blend is of the sections without it, and
  // the lean of this span is added back.
  std::vector<double> lean;
  for (const Section& g : given_) lean.push_back(design_.lean ? lean_at(design_, g.span) : 0);
  const double own_lean = design_.lean ? lean_at(design_, span) : 0;
  const KnotSpline across(x);
  const KnotSpline::At here = across.at(span);
  const auto blend = [&](const std::vector<SectionPoint> Section::*part) {
    std::vector<SectionPoint> pts = given_.front().*part;
    for (const Section& g : given_)
      if ((g.*part).size() != pts.size())
        throw InputError(design_.path +
                         ": the given sections differ in their number of "
                         "points and cannot be blended from span to span");
    // The six values of a point, each along the span by its own spline, solved together.
    constexpr std::array<double SectionPoint::*, 6> fields = {
        &SectionPoint::s, &SectionPoint::mp, &SectionPoint::m,
        &SectionPoint::z, &SectionPoint::r,  &SectionPoint::theta};
    std::array<std::vector<double>, 6> y, m;
    std::array<const double*, 6> rows;
    for (std::size_t k = 0; k < 6; ++k) {
      y[k].resize(given_.size());
      rows[k] = y[k].data();
    }
    for (std::size_t i = 0; i < pts.size(); ++i) {
      for (std::size_t k = 0; k < 6; ++k) {
        const bool theta = fields[k] == &SectionPoint::theta && design_.lean;
        for (std::size_t g = 0; g < given_.size(); ++g)
          y[k][g] = (given_[g].*part)[i].*fields[k] - (theta ? lean[g] : 0);
      }
      across.second_derivatives<6>(rows, m);
      for (std::size_t k = 0; k < 6; ++k) {
        const bool theta = fields[k] == &SectionPoint::theta && design_.lean;
        pts[i].*fields[k] = KnotSpline::value(here, y[k].data(), m[k]) + (theta ? own_lean : 0);
      }
    }
    return pts;
  };
  out.loop = blend(&Section::loop);
  out.camber = blend(&Section::camber);
  // The spline along the span may swing below the axis between given sections.
  for (const SectionPoint& p : out.loop)
    if (!(p.r > 0))
      throw InputError(design_.path + ": span " + number(span) +
                       ": the sections blended between the given spans reach R = " + number(p.r) +
                       ", on or below the axis, at S = " + number(p.s) +
                       "; add a given span there or ease the change from span to span");
  // The spline is linear in the values: its weights of the given spans at this span.
  std::vector<double> weights(given_.size());
  std::vector<double> unit(given_.size(), 0);
  for (std::size_t g = 0; g < given_.size(); ++g) {
    unit[g] = 1;
    weights[g] = across(unit.data(), span);
    unit[g] = 0;
  }
  return {std::move(out), std::make_shared<const detail::SectionShape>(shapes_, std::move(weights),
                                                                       std::move(lean), own_lean)};
}

std::vector<Section> Blade::sections(int count) const {
  if (count == 0 && design_.output_spans.empty()) return given_;
  std::vector<Section> out;
  for (ShapedSection& s : shaped_sections(count)) out.push_back(std::move(s.section));
  return out;
}

std::vector<ShapedSection> Blade::shaped_sections(int count) const {
  std::vector<ShapedSection> out;
  if (count == 0 && !design_.output_spans.empty()) {
    for (double f : design_.output_spans) out.push_back(shaped_at(f));
    return out;
  }
  if (count == 0) {
    for (std::size_t k = 0; k < given_.size(); ++k) out.push_back({given_[k], shapes_[k]});
    return out;
  }
  if (count > kMaxSpans)
    throw InputError("spans: " + std::to_string(count) + " is above " + std::to_string(kMaxSpans));
  check_budget(design_, count, points_);
  if (design_.channel) {
    // From the hub to the tip (the shroud, or the tip section of a tip gap).
    const double top = tip_span(design_);
    for (int i = 0; i < count; ++i) {
      report_progress("spans", double(i) / count);
      out.push_back(shaped_at(i == count - 1 ? top : top * i / (count - 1)));
    }
    return out;
  }
  if (given_.size() == 1)
    throw InputError(design_.path + ": spans: " + std::to_string(count) +
                     " asked of a blade of one given span, which has that section only");
  if (count < kMinSpans)
    throw InputError("spans: " + std::to_string(count) + " is below " + std::to_string(kMinSpans));
  const double a = given_.front().span, b = given_.back().span;
  for (int i = 0; i < count; ++i) {
    report_progress("spans", double(i) / count);
    out.push_back(shaped_at(i == count - 1 ? b : a + (b - a) * i / (count - 1)));
  }
  return out;
}

namespace detail {

SectionShape::SectionShape(std::shared_ptr<const SpanBuilder> built, SectionDesign design)
    : built_(std::move(built)), design_(design) {
  nose_ = built_->law().family();
  leading_ = built_->edge_shape(0);
  trailing_ = built_->edge_shape(1);
}

SectionShape::SectionShape(std::vector<std::shared_ptr<const SectionShape>> given,
                           std::vector<double> weights, std::vector<double> given_lean,
                           double own_lean)
    : given_(std::move(given)),
      weights_(std::move(weights)),
      given_lean_(std::move(given_lean)),
      own_lean_(own_lean) {
  nose_ = given_.front()->family_nose();
  leading_ = given_.front()->edge(0);
  trailing_ = given_.front()->edge(1);
}

SectionPoint SectionShape::combine(const SectionPoint* points) const {
  SectionPoint out{};
  out.side = points[0].side;
  for (std::size_t g = 0; g < given_.size(); ++g) {
    const SectionPoint& p = points[g];
    const double w = weights_[g];
    out.s += w * p.s;
    out.mp += w * p.mp;
    out.m += w * p.m;
    out.z += w * p.z;
    out.r += w * p.r;
    out.theta += w * (p.theta - given_lean_[g]);
  }
  out.theta += own_lean_;
  return out;
}

SectionPoint SectionShape::point(Side part, double t) const {
  if (built_) return built_->side(part, t);
  std::vector<SectionPoint> points;
  for (const auto& g : given_) points.push_back(g->point(part, t));
  return combine(points.data());
}

SectionPoint SectionShape::camber(double s) const {
  if (built_) return built_->camber(s);
  std::vector<SectionPoint> points;
  for (const auto& g : given_) points.push_back(g->camber(s));
  return combine(points.data());
}

}  // namespace detail

}  // namespace corvane::design
