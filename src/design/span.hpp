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

}  // namespace corvane::design::detail
