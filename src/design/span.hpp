#pragma once

// What the blade needs of one span beyond the public camber line: the meanline object, for
// lookups by m' at the sections' own points.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/corvane.hpp"
#include "corvane/design.hpp"
#include "interpolation.hpp"

namespace corvane::design::detail {

/// The camber line as camber_line gives it; `meanline` receives the set-up MDef it lies on.
Camber camber_line(const Table& meanline_table, const Table& angles, const Settings& settings,
                   Ref<MDef>& meanline);

class SpanBuilder;  // one built span's section at any parameter

/// The meanline's point at m', as the core's InterpMp gives it: S from m' found here, on the
/// resampled points' (m', S) read once (the core's FindSFromMp: the same bracket and the same
/// statement, so the same Single), then the core's InterpS. Where the S found here is not
/// finite, or m' does not rise along the points, the core's own InterpMp answers, and fails
/// as it fails.
class MeanlineLookup {
 public:
  MeanlineLookup(Ref<MDef> def, const Meanline& m) : def_(std::move(def)) {
    for (const MeanlinePoint& p : m.points) {
      rising_ = rising_ && (mp_.empty() || p.mp > mp_.back());
      mp_.push_back(p.mp);
      s_.push_back(p.s);
    }
    rising_ = rising_ && mp_.size() >= 2;
  }
  Ref<MDat> at(Single mp) const {
    const Single s = s_from_mp(mp);
    return std::isfinite(s) ? def_->InterpS(s) : def_->InterpMp(mp);
  }

 private:
  /// The core's linear interpolation in (m', S) from the bracket its bisection finds: on
  /// rising keys, the last of the points 1 to n - 2 at or below m' (0 when none is).
  Single s_from_mp(Single mp) const {
    if (!rising_ || std::isnan(mp)) return std::numeric_limits<Single>::quiet_NaN();
    const auto inner = mp_.begin() + 1, end = mp_.end() - 1;
    const auto i = static_cast<std::size_t>(
        std::max<std::ptrdiff_t>(std::upper_bound(inner, end, mp) - mp_.begin() - 1, 0));
    const Single s0 = s_[i], s1 = s_[i + 1], m0 = mp_[i], m1 = mp_[i + 1];
    const double v = static_cast<double>(s0) + (static_cast<double>(s1) - s0) *
                                                   (static_cast<double>(mp) - m0) /
                                                   (static_cast<double>(m1) - m0);
    return static_cast<Single>(v);
  }
  Ref<MDef> def_;
  std::vector<Single> mp_, s_;
  bool rising_ = true;
};

/// What one built span's laws say of its section, for setting beside what is measured.
struct SectionDesign {
  double t_max = 0, s_max = 0;          ///< the thickness law's maximum and its S
  double t_le = 0, t_te = 0;            ///< the law's thickness at S = 0 and 1
  std::optional<FamilyNumbers> family;  ///< a family's numbers
  double beta_in = 0, beta_out = 0;     ///< the camber line's end angles (radians)
};

/// One section's geometry at any parameter: a built span's own, or, between the given spans
/// of a table design, the blend of theirs at the same parameter (the natural spline across
/// the spans, as the written sections are blended), the lean taken out and put back.
class SectionShape {
 public:
  SectionShape(std::shared_ptr<const SpanBuilder> built, SectionDesign design);
  SectionShape(std::vector<std::shared_ptr<const SectionShape>> given, std::vector<double> weights,
               std::vector<double> given_lean, double own_lean);
  /// A side's point at S (Pressure, Suction), or an edge's at its angle (LeadingEdge,
  /// TrailingEdge: 0 on the pressure side, pi on the suction side).
  SectionPoint point(Side part, double t) const;
  /// The camber line's point at S.
  SectionPoint camber(double s) const;
  /// The laws of a span built from them; empty for a blend.
  const std::optional<SectionDesign>& design() const { return design_; }
  /// True when the leading edge is the thickness family's own nose.
  bool family_nose() const { return nose_; }
  const Edge& edge(int end) const { return end == 0 ? leading_ : trailing_; }
  /// A blend's given shapes (empty for a built span), and the blend of their points at one
  /// parameter, one point per given shape in that order.
  const std::vector<std::shared_ptr<const SectionShape>>& given() const { return given_; }
  SectionPoint combine(const SectionPoint* points) const;

 private:
  std::shared_ptr<const SpanBuilder> built_;
  std::optional<SectionDesign> design_;
  std::vector<std::shared_ptr<const SectionShape>> given_;
  std::vector<double> weights_, given_lean_;
  double own_lean_ = 0;
  bool nose_ = false;
  Edge leading_, trailing_;
};

/// "(error N: text)" for a core error.
std::string error_text(const Error& e);

/// The largest design file or table read, in bytes.
constexpr long long kMaxFileBytes = 64LL << 20;

/// The whole of a regular file of at most kMaxFileBytes; anything else (a folder, a device,
/// a FIFO, a larger file) is refused with InputError naming the path and the `what` it is.
std::string read_text(const std::string& path, const char* what);

/// A number as messages print it (9 significant digits).
std::string number(double v);

/// "a whole number[ of <what>] from <lo> to <hi>": how the rules on counts are worded, for
/// the readers that refuse what cannot even be held (a fraction, a number beyond the type).
std::string whole_number_rule(long long lo, long long hi, const char* of = nullptr);

/// Resampling intervals of a channel's contours: fine enough that the natural spline through
/// the resampled points is the core's spline to far below 1e-6 of the chord.
constexpr Integer kContourIntervals = 1000;

/// A channel contour by its normalised arc length u (0 to 1).
class Contour {
 public:
  explicit Contour(const Table& t);
  /// Z, R at u.
  std::array<double, 2> at(double u) const;
  /// The first u where the contour reaches Z = z, if it does.
  std::optional<double> u_at_z(double z) const;

 private:
  std::vector<double> u_, z_, r_, mz_, mr_;
  std::optional<KnotSpline> along_;  ///< the spline's knots, u
};

struct ChannelGeometry {
  /// Z, R of span fraction f's meanline at u: (1 - f) hub(u) + f shroud(u).
  std::array<double, 2> meanline(double f, double u) const {
    const auto h = hub.at(u), s = shroud.at(u);
    return {(1 - f) * h[0] + f * s[0], (1 - f) * h[1] + f * s[1]};
  }
  Contour hub, shroud;
  std::optional<Contour> le_curve, te_curve;                    ///< edge lines given as curves
  double le_hub = 0, le_shroud = 0, te_hub = 1, te_shroud = 1;  ///< the edge lines' ends, in u
};

/// The u where span f's meanline crosses the edge curve (extended 5 % beyond its ends).
double curve_crossing(const ChannelGeometry& g, double f, const Contour& edge,
                      const std::string& what);

/// Checks the channel and places its edge lines; messages name `name` and the key.
std::shared_ptr<const ChannelGeometry> channel_geometry(const Channel& c, const std::string& name);

/// The angle law's Bezier curve at its own parameter t: S(t), and the weight of the outlet
/// angle in Beta(t) = in + (out - in) w(t).
struct LawPoint {
  double s, w;
};
inline LawPoint angle_law_point(double front, double aft, double t) {
  const double u = 1 - t;
  return {3 * u * u * t * front + 3 * u * t * t * aft + t * t * t, 3 * u * t * t + t * t * t};
}

/// A number with six significant digits, for values shown rounded (angles from binary32).
std::string short_number(double v);

/// The blade-angle law at span fraction f as an angle table for the core (S, Beta radians),
/// its first and last Beta the binary32 of the law's end angles.
Table angle_law_table(const AngleLaw& law, double f, const std::string& path);

/// One span's thickness family resolved at `span`: `chord` for a maximum given of the chord,
/// `nose_scale` and `tail_scale` the camber line's length per unit of S at its ends (in the
/// blade-to-blade plane). Throws InputError under `where` for numbers out of range.
FamilyNumbers family_numbers(const ThicknessFamily& f, double span, double chord, double nose_scale,
                             double tail_scale, const std::string& where);

}  // namespace corvane::design::detail
