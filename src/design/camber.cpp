#include <cmath>
#include <numbers>
#include <sstream>

#include "corvane/corvane.hpp"
#include "corvane/design.hpp"
#include "corvane/version.hpp"
#include "messages.hpp"
#include "span.hpp"

namespace corvane::design {

// Nine significant digits tell any two single-precision values apart, so two table values that
// differ also look different in a message.
std::string detail::number(double v) {
  std::ostringstream s;
  s.precision(9);
  s << v;
  return s.str();
}

std::string detail::error_text(const Error& e) {
  return "(error " + std::to_string(e.number()) + ": " + e.what() + ")";
}

std::string detail::short_number(double v) {
  std::ostringstream s;
  s.precision(6);
  s << v;
  return s.str();
}

namespace {

using detail::short_number;

using detail::error_text;
using detail::number;

std::string rows(const Table& t, std::size_t a, std::size_t b) { return t.where(a, b); }

/// Explains the core's failure as a resampled list longer than a list holds, when it is one.
/// (The table has 2 to kMaxPoints rows here; `ipoints` is the definition's.)
void refuse_overflow(const Table& t, const char* what, const Error& e, Integer ipoints) {
  if (const long n = resampling(static_cast<Integer>(t.rows()), ipoints).points; n > kMaxPoints)
    throw InputError(t.path + ": the resampled " + what + " would have " + std::to_string(n) +
                     " points and a list holds at most " + std::to_string(kMaxPoints) +
                     "; lower --ipoints " + error_text(e));
}

[[noreturn]] void explain_meanline_failure(const Table& t, const Error& e, Integer ipoints) {
  const auto& z = t.column("Z").values;
  const auto& r = t.column("R").values;
  bool one_place = true;
  // Compares exactly with the first point; one differing Z or R anywhere clears the flag for good.
  for (std::size_t i = 1; i < t.rows(); ++i) one_place = one_place && z[i] == z[0] && r[i] == r[0];
  if (one_place)
    throw InputError(t.path +
                     ": all meanline points lie at one place; the meanline has no "
                     "length " +
                     error_text(e));
  // Only neighbours are compared, so a meanline that returns to an earlier point is not reported
  // as a repeat.
  for (std::size_t i = 0; i + 1 < t.rows(); ++i) {
    if (z[i] == z[i + 1] && r[i] == r[i + 1])
      throw InputError(rows(t, i, i + 1) +
                       ": the same meanline point twice (a segment of zero length) " +
                       error_text(e));
  }
  refuse_overflow(t, "meanline", e, ipoints);
  throw InputError(t.path +
                   ": the meanline cannot be resampled: its numbers leave the "
                   "single-precision range " +
                   error_text(e));
}

[[noreturn]] void explain_angle_failure(const Table& t, const Error& e, Integer ipoints) {
  const auto& s = t.column("S").values;
  for (std::size_t i = 0; i + 1 < t.rows(); ++i) {
    if (s[i] == s[i + 1])
      throw InputError(rows(t, i, i + 1) + ": repeated S = " + number(s[i]) +
                       "; S must rise strictly along the blade " + error_text(e));
  }
  refuse_overflow(t, "angle distribution", e, ipoints);
  throw InputError(t.path +
                   ": the blade angles cannot be converted: their numbers leave the "
                   "single-precision range " +
                   error_text(e));
}

}  // namespace

Table read_meanline(const std::string& path) {
  Table t = read_table(path, {{"Z"}, {"R"}}, false);
  check_meanline(t);
  return t;
}

Table read_angles(const std::string& path, bool degrees) {
  // The `true` marks the columns that are angles: only those are converted to radians when
  // `degrees` is set, and S stays a plain fraction.
  Table t = read_table(path, {{"S"}, {"Beta", true}, {"Theta", true}}, degrees);
  check_angles(t);
  return t;
}

namespace {

/// An MDef with the table's points, set up; `out` receives its resampled points.
Ref<MDef> set_up_meanline(const Table& t, const Settings& settings, Meanline& out) {
  const auto& z = t.column("Z").values;
  const auto& r = t.column("R").values;
  auto def = create<MDef>();
  for (std::size_t i = 0; i < t.rows(); ++i) {
    auto p = create<MDat>();
    p->Z(z[i]);
    p->R(r[i]);
    def->Add(p);
    out.controls.emplace_back(z[i], r[i]);
  }
  if (settings.ipoints) def->IPoints(*settings.ipoints);
  try {
    out.max_mp = def->MaxMp();
  } catch (const Error& e) {
    explain_meanline_failure(t, e, def->IPoints());
  }
  for (Integer i = 0;; ++i) {
    const auto p = def->IntItemAt(i);
    if (!p) break;
    out.points.push_back({p->S(), p->M(), p->Mp(), p->Z(), p->R()});
  }
  // The spline through the rows may swing where the rows do not: below the axis, where m'
  // has no meaning, or back on itself, where m' stops rising.
  for (std::size_t i = 0; i < out.points.size(); ++i) {
    const MeanlinePoint& p = out.points[i];
    if (!(p.r > 0))
      throw InputError(t.path +
                       ": the meanline's spline through its rows reaches R = " + number(p.r) +
                       " near Z = " + number(p.z) + " (resampled point " + std::to_string(i) +
                       "); a meanline must stay off the axis: ease the rows there");
    if (i > 0 && !(p.mp > out.points[i - 1].mp))
      throw InputError(t.path + ": the meanline's m' does not rise near Z = " + number(p.z) +
                       " (resampled points " + std::to_string(i - 1) + " and " + std::to_string(i) +
                       ", m' " + number(out.points[i - 1].mp) + " then " + number(p.mp) +
                       "); m' = integral of dm/r must rise along the meanline");
  }
  return def;
}

}  // namespace

Meanline resample_meanline(const Table& t, const Settings& settings) {
  Meanline out;
  // The returned MDef is dropped; only the copied points are wanted here.
  set_up_meanline(t, settings, out);
  return out;
}

Camber camber_line(const Table& mt, const Table& at, const Settings& settings) {
  Ref<MDef> meanline;
  return detail::camber_line(mt, at, settings, meanline);
}

Camber detail::camber_line(const Table& mt, const Table& at, const Settings& settings,
                           Ref<MDef>& meanline) {
  Camber out;
  meanline = set_up_meanline(mt, settings, out.meanline);

  out.from_beta = at.has("Beta");
  const auto& s = at.column("S").values;
  const auto& given = at.column(out.from_beta ? "Beta" : "Theta").values;
  auto angles = create<ADef>();
  for (std::size_t i = 0; i < at.rows(); ++i) {
    auto p = create<ADat>();
    p->S(s[i]);
    if (out.from_beta) {
      p->Beta(given[i]);
    } else {
      p->Theta(given[i]);
    }
    angles->Add(p);
    out.controls.emplace_back(s[i], given[i]);
  }
  if (settings.ipoints) angles->IPoints(*settings.ipoints);
  angles->MaxMp(out.meanline.max_mp);
  if (settings.le_theta) angles->LETheta(*settings.le_theta);
  try {
    if (out.from_beta) {
      angles->ComputeTheta();
    } else {
      angles->ComputeBeta();
    }
    out.trailing_edge_theta = angles->MaxTheta();
  } catch (const Error& e) {
    explain_angle_failure(at, e, angles->IPoints());
  }

  const detail::MeanlineLookup lookup(meanline, out.meanline);
  for (Integer i = 0;; ++i) {
    const auto a = angles->IntItemAt(i);
    if (!a) break;
    CamberPoint c{};
    c.s = a->S();
    c.theta = a->Theta();
    c.beta = a->Beta();
    c.mp = static_cast<Single>(static_cast<double>(c.s) * out.meanline.max_mp);
    try {
      const auto m = lookup.at(c.mp);
      c.m = m->M();
      c.z = m->Z();
      c.r = m->R();
    } catch (const Error& e) {
      explain_meanline_failure(mt, e, meanline->IPoints());
    }
    const auto [x, y] = cartesian(c.r, c.theta);
    c.x = x;
    c.y = y;
    out.points.push_back(c);
  }
  return out;
}

std::string_view version() noexcept { return CORVANE_VERSION_STRING; }

}  // namespace corvane::design
