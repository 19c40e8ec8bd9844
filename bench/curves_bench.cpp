// The definitions against the spline libraries people would use instead, on the same inputs
// and the same sample positions: GSL's natural cubic spline (one gsl_spline per component)
// and the limit, a plain binary64 natural spline over arrays with no objects.
#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "corvane/corvane.hpp"

// ---- Allocation accounting: every byte that operator new hands out ----

namespace {
// A running total of requested bytes that the deletes do not reduce, so the difference of two
// readings is the volume allocated in between, not the memory still held.
std::atomic<long long> g_bytes{0};
}

// Replaces the global operator new for the whole program. A request for 0 bytes asks malloc for 1,
// because malloc(0) may return null and would then be reported as out of memory.
void* operator new(std::size_t n) {
  g_bytes.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both deletes must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace corvane;

/// Keeps the allocator steady so that no side pays for the other's page faults.
const bool g_steady = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  // Free memory at the top of the heap goes back to the system only beyond 1 GiB, so passes that
  // allocate and release do not keep faulting the same pages in. 1 << 30 still fits the int that
  // mallopt takes.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Each growth of the heap asks for 64 MiB extra, which makes growth during a timed loop rare.
  mallopt(M_TOP_PAD, 64 << 20);
  // GSL's default handler aborts the program on an error; with it off, the GSL calls report errors
  // through their results.
  gsl_set_error_handler_off();
  return true;
}();

// ---- Inputs ----

/// c meanline control points on a bend from axial to radial.
std::vector<std::array<float, 2>> bend(int c) {
  std::vector<std::array<float, 2>> zr;
  for (int i = 0; i < c; ++i) {
    // c must be at least 2, because c - 1 divides. For c = 3 the angle is 0, 45 and 90 degrees,
    // giving (Z, R) of (0, 30), about (28.3, 41.7), and (40, 70).
    const double t = (M_PI / 2) * i / (c - 1);
    zr.push_back({static_cast<float>(40 * std::sin(t)), static_cast<float>(70 - 40 * std::cos(t))});
  }
  return zr;
}

/// c blade-angle control points: S from 0 to 1, Beta rising.
std::vector<std::array<float, 2>> blade(int c) {
  std::vector<std::array<float, 2>> sb;
  for (int i = 0; i < c; ++i) {
    // Needs c of at least 2 as well. For c = 3 the points are (0, 0.5), (0.5, 0.575) and (1, 0.8).
    const double s = static_cast<double>(i) / (c - 1);
    sb.push_back({static_cast<float>(s), static_cast<float>(0.5 + 0.3 * s * s)});
  }
  return sb;
}

/// The sample positions of the resampling: n per segment, s0 + j * delta, then the last S.
std::vector<double> samples(const std::vector<double>& s, int ipoints) {
  // s needs at least two entries, since the number of segments is a divisor below.
  const int segments = static_cast<int>(s.size()) - 1;
  // Raising ipoints to the number of segments keeps n at 1 or more. With 1000 control points and
  // ipoints = 100, it becomes 999, n is 1 and the result has 1000 positions.
  if (ipoints < segments) ipoints = segments;
  // The count per segment is rounded, so the total can miss ipoints: 50 control points and ipoints
  // = 100 give 100 / 49, n = 2 and 99 positions.
  const int n = static_cast<int>(std::nearbyint(static_cast<double>(ipoints) / segments));
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(segments * n + 1));
  for (int i = 0; i < segments; ++i) {
    // The step is rounded to float and widened again for the product, and each position is then
    // rounded to float too, so the positions carry single precision although s is double.
    const auto delta = static_cast<float>((s[i + 1] - s[i]) / n);
    for (int j = 0; j < n; ++j)
      out.push_back(static_cast<float>(s[i] + j * static_cast<double>(delta)));
  }
  // The end is copied rather than computed, so no rounding of the step can move it.
  out.push_back(s.back());
  return out;
}

/// Normalised polygon length of the meanline control points (what MDatArr.Setup gives).
std::vector<double> polygon_s(const std::vector<std::array<float, 2>>& zr) {
  std::vector<double> s(zr.size(), 0.0);
  for (std::size_t i = 1; i < zr.size(); ++i)
    s[i] = s[i - 1] + std::hypot(zr[i][0] - zr[i - 1][0], zr[i][1] - zr[i - 1][1]);
  // The division runs front to back in place, so s.back() still holds the full length until the
  // last element divides itself and becomes exactly 1. Segment lengths 3 and 4 give 0, 3, 7 and
  // then 0, 0.429, 1. The total length must not be zero.
  for (double& v : s) v /= s.back();
  return s;
}

// ---- The limit: a plain binary64 natural spline over arrays ----

struct ScalarSpline {
  // After fit, y2 holds the second derivative at each knot. x must rise strictly, because its
  // differences are divisors, and needs at least two knots.
  std::vector<double> x, y, y2;
  // Solves the tridiagonal system for the second derivatives in two sweeps. The forward sweep
  // leaves elimination factors in y2 and reduced right-hand sides in u; the backward sweep turns
  // y2 into the solution. For x = 0, 1, 2 and y = 0, 1, 0, the middle knot gets the factor -0.25
  // and u = -3, so y2 ends as 0, -3, 0.
  void fit(const std::vector<double>& xs, const std::vector<double>& ys) {
    x = xs, y = ys;
    const std::size_t n = x.size();
    y2.assign(n, 0.0);
    std::vector<double> u(n, 0.0);
    // Only interior knots are visited. The ends keep their zeros in y2 and u, and that is the
    // natural end condition.
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
      const double p = sig * y2[i - 1] + 2.0;
      y2[i] = (sig - 1.0) / p;
      u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
      u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    // Runs from n - 2 down to 0, since each value needs its right neighbour finished. The test and
    // decrement are one step because k is unsigned and cannot go below zero.
    for (std::size_t k = n - 1; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
  }
  /// Evaluates at rising positions with a moving interval.
  double at(double s, std::size_t& klo) const {
    while (klo + 2 < x.size() && s >= x[klo + 1]) ++klo;
    // klo stops at the last interval, so khi is a valid index even for the final position. The
    // index does not move back, so the caller must start each rising pass with klo = 0.
    const std::size_t khi = klo + 1;
    const double h = x[khi] - x[klo], a = (x[khi] - s) / h, b = (s - x[klo]) / h;
    // Linear interpolation plus a cubic correction that vanishes at both knots. With y = 0, 1, 0
    // at x = 0, 1, 2, s = 0.5 gives a = b = 0.5 and 0.5 + 0.1875 = 0.6875.
    return a * y[klo] + b * y[khi] +
           ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * h * h / 6.0;
  }
};

// ---- MDef: Setup + MaxMp ----

void MDefCorvane(benchmark::State& state) {
  const int c = static_cast<int>(state.range(0)), ipoints = static_cast<int>(state.range(1));
  auto def = create<MDef>();
  for (auto [z, r] : bend(c)) {
    auto p = create<MDat>();
    p->Z(z);
    p->R(r);
    def->Add(p);
  }
  def->IPoints(static_cast<Integer>(ipoints));
  // One untimed call comes before the points are counted and the byte counter is read, so building
  // the definition is left out of both figures.
  def->MaxMp();
  long long points = 0;
  while (def->IntItemAt(static_cast<Integer>(points))) ++points;
  const long long before = g_bytes.load();
  for (auto _ : state) {
    // Dirty is set on every pass, so that each MaxMp is timed with the flag raised and not just
    // the first.
    def->Dirty(true);
    benchmark::DoNotOptimize(def->MaxMp());
  }
  state.counters["points"] = static_cast<double>(points);
  // Total bytes are spread over passes and points: 1000 passes on 101 points divide by 101000.
  state.counters["bytes_per_point"] = static_cast<double>(g_bytes.load() - before) /
                                      static_cast<double>(state.iterations() * points);
}

void MDefGsl(benchmark::State& state) {
  const int c = static_cast<int>(state.range(0)), ipoints = static_cast<int>(state.range(1));
  const auto zr = bend(c);
  // m and mp start as zeros, and the loop below fills them from index 1, so both lengths begin at
  // 0.
  std::vector<double> z, r, m(zr.size()), mp(zr.size());
  for (auto [zi, ri] : zr) z.push_back(zi), r.push_back(ri);
  const auto s = polygon_s(zr);
  // The normalised positions and the samples are worked out before the loop, so their cost is not
  // in the measured time.
  const auto at = samples(s, ipoints);
  std::vector<double> out_z(at.size()), out_r(at.size()), out_m(at.size()), out_mp(at.size());
  for (auto _ : state) {
    // Measure the control polygon, fit four splines, evaluate, measure the samples.
    for (std::size_t i = 1; i < zr.size(); ++i) {
      const double d = std::hypot(z[i] - z[i - 1], r[i] - r[i - 1]);
      m[i] = m[i - 1] + d;
      // Adds the segment length divided by the mean of its two radii: a length of 5 between radii
      // 30 and 50 adds 10 / 80 = 0.125.
      mp[i] = mp[i - 1] + 2 * d / (r[i] + r[i - 1]);
    }
    gsl_interp_accel* acc = gsl_interp_accel_alloc();
    std::array<gsl_spline*, 4> splines;
    // ys and outs are matched by index, so both must keep the order m, mp, r, z.
    const std::array<const std::vector<double>*, 4> ys = {&m, &mp, &r, &z};
    std::array<std::vector<double>*, 4> outs = {&out_m, &out_mp, &out_r, &out_z};
    for (int k = 0; k < 4; ++k) {
      splines[k] = gsl_spline_alloc(gsl_interp_cspline, s.size());
      gsl_spline_init(splines[k], s.data(), ys[k]->data(), s.size());
    }
    for (int k = 0; k < 4; ++k) {
      // One accelerator serves all four splines. It remembers the last interval used, which lies
      // at the far end when the next spline starts again from the first position.
      gsl_interp_accel_reset(acc);
      for (std::size_t j = 0; j < at.size(); ++j)
        (*outs[k])[j] = gsl_spline_eval(splines[k], at[j], acc);
    }
    // The splined m and mp are replaced by lengths measured along the sampled z and r. Index 0
    // keeps the spline's value at the first knot.
    double total = 0, sum = 0;
    for (std::size_t j = 1; j < at.size(); ++j) {
      const double d = std::hypot(out_z[j] - out_z[j - 1], out_r[j] - out_r[j - 1]);
      total += d;
      sum += 2 * d / (out_r[j] + out_r[j - 1]);
      out_m[j] = total, out_mp[j] = sum;
    }
    benchmark::DoNotOptimize(sum);
    // Splines and accelerator are allocated and freed within each pass, so that cost is part of
    // the GSL figure.
    for (auto* sp : splines) gsl_spline_free(sp);
    gsl_interp_accel_free(acc);
  }
  state.counters["points"] = static_cast<double>(at.size());
}

void MDefLimit(benchmark::State& state) {
  const int c = static_cast<int>(state.range(0)), ipoints = static_cast<int>(state.range(1));
  const auto zr = bend(c);
  std::vector<double> z, r, m(zr.size()), mp(zr.size());
  for (auto [zi, ri] : zr) z.push_back(zi), r.push_back(ri);
  const auto s = polygon_s(zr);
  const auto at = samples(s, ipoints);
  // Kept outside the loop so that x, y and y2 reuse their storage from the first pass on; the
  // scratch vector u in fit is still allocated on each call.
  std::array<ScalarSpline, 4> splines;
  // One row per sample, in the order m, mp, r, z that the fits below use.
  std::vector<std::array<double, 4>> out(at.size());
  for (auto _ : state) {
    for (std::size_t i = 1; i < zr.size(); ++i) {
      const double d = std::hypot(z[i] - z[i - 1], r[i] - r[i - 1]);
      m[i] = m[i - 1] + d;
      mp[i] = mp[i - 1] + 2 * d / (r[i] + r[i - 1]);
    }
    splines[0].fit(s, m), splines[1].fit(s, mp), splines[2].fit(s, r), splines[3].fit(s, z);
    // ScalarSpline::at moves its interval forward only, so every pass needs four fresh indices at
    // 0.
    std::array<std::size_t, 4> klo{};
    for (std::size_t j = 0; j < at.size(); ++j)
      for (int k = 0; k < 4; ++k) out[j][k] = splines[k].at(at[j], klo[k]);
    double total = 0, sum = 0;
    for (std::size_t j = 1; j < at.size(); ++j) {
      const double d = std::hypot(out[j][3] - out[j - 1][3], out[j][2] - out[j - 1][2]);
      total += d;
      sum += 2 * d / (out[j][2] + out[j - 1][2]);
      // As in MDefGsl, the measured lengths overwrite the splined columns 0 and 1.
      out[j][0] = total, out[j][1] = sum;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["points"] = static_cast<double>(at.size());
}

// ---- ADef: Setup + ComputeTheta (and ComputeBeta) ----

Ref<ADef> angles(int c, int ipoints) {
  auto def = create<ADef>();
  for (auto [s, b] : blade(c)) {
    auto p = create<ADat>();
    p->S(s);
    p->Beta(b);
    def->Add(p);
  }
  def->IPoints(static_cast<Integer>(ipoints));
  // The same 2.4 is the factor in adef_peer's trapezoid sum; change both together so that the
  // sides keep working on the same input.
  def->MaxMp(2.4f);
  return def;
}

void ADefCorvane(benchmark::State& state) {
  auto def = angles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  def->ComputeTheta();
  long long points = 0;
  while (def->IntItemAt(static_cast<Integer>(points))) ++points;
  const long long before = g_bytes.load();
  for (auto _ : state) {
    def->Dirty(true);
    def->ComputeTheta();
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["bytes_per_point"] = static_cast<double>(g_bytes.load() - before) /
                                      static_cast<double>(state.iterations() * points);
}

void ADefSetupCorvane(benchmark::State& state) {
  auto def = angles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // Times Setup without ComputeTheta, so its result can be set against ADefCorvane on the same
    // grid.
    def->Dirty(true);
    def->Setup();
  }
}

void ADefBetaCorvane(benchmark::State& state) {
  auto def = angles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // angles() fills in S and Beta but no Theta, so ComputeTheta runs once, untimed, before
  // ComputeBeta is measured.
  def->ComputeTheta();
  for (auto _ : state) {
    def->Dirty(true);
    def->ComputeBeta();
  }
}

/// Theta and Beta as two splines, evaluated at the samples, then the trapezoid rule.
template <class Fit>
void adef_peer(benchmark::State& state, Fit fit_and_eval) {
  const int c = static_cast<int>(state.range(0)), ipoints = static_cast<int>(state.range(1));
  std::vector<double> s, theta, beta;
  // Theta goes in as zeros. Its spline is fitted and evaluated like Beta's, although the trapezoid
  // pass then overwrites every value.
  for (auto [si, bi] : blade(c)) s.push_back(si), theta.push_back(0), beta.push_back(bi);
  const auto at = samples(s, ipoints);
  std::vector<double> out_theta(at.size()), out_beta(at.size());
  for (auto _ : state) {
    fit_and_eval(s, theta, beta, at, out_theta, out_beta);
    double t = 0;
    out_theta[0] = t;
    for (std::size_t j = 1; j < at.size(); ++j) {
      // Step in S times the mean tangent of Beta at its two ends times 2.4. From S = 0 to 0.5 with
      // Beta 0.5 and 0.575, the mean tangent is about 0.597 and Theta grows by about 0.717.
      t += (at[j] - at[j - 1]) * ((std::tan(out_beta[j - 1]) + std::tan(out_beta[j])) * 0.5) * 2.4;
      out_theta[j] = t;
    }
    benchmark::DoNotOptimize(t);
  }
  state.counters["points"] = static_cast<double>(at.size());
}

void ADefGsl(benchmark::State& state) {
  adef_peer(state, [](const auto& s, const auto& theta, const auto& beta, const auto& at, auto& ot,
                      auto& ob) {
    gsl_interp_accel* acc = gsl_interp_accel_alloc();
    gsl_spline* st = gsl_spline_alloc(gsl_interp_cspline, s.size());
    gsl_spline* sb = gsl_spline_alloc(gsl_interp_cspline, s.size());
    gsl_spline_init(st, s.data(), theta.data(), s.size());
    gsl_spline_init(sb, s.data(), beta.data(), s.size());
    for (std::size_t j = 0; j < at.size(); ++j) ot[j] = gsl_spline_eval(st, at[j], acc);
    // The Beta pass starts again at the first position, so the interval remembered from the Theta
    // pass is dropped.
    gsl_interp_accel_reset(acc);
    for (std::size_t j = 0; j < at.size(); ++j) ob[j] = gsl_spline_eval(sb, at[j], acc);
    gsl_spline_free(st);
    gsl_spline_free(sb);
    gsl_interp_accel_free(acc);
  });
}

void ADefLimit(benchmark::State& state) {
  adef_peer(state, [](const auto& s, const auto& theta, const auto& beta, const auto& at, auto& ot,
                      auto& ob) {
    // Static, so the storage survives between passes and grid sizes. fit replaces x, y and y2
    // completely, so nothing from an earlier size remains.
    static ScalarSpline st, sb;
    st.fit(s, theta);
    sb.fit(s, beta);
    std::size_t kt = 0, kb = 0;
    for (std::size_t j = 0; j < at.size(); ++j) ot[j] = st.at(at[j], kt), ob[j] = sb.at(at[j], kb);
  });
}

// ---- Lookups by Mp on a 30001-point meanline ----

/// The bend of 50 control points resampled into 30001 points.
Ref<MDef> long_meanline() {
  auto def = create<MDef>();
  for (auto [z, r] : bend(50)) {
    auto p = create<MDat>();
    p->Z(z);
    p->R(r);
    def->Add(p);
  }
  def->IPoints(30000);
  return def;
}

void FindSFromMpCorvane(benchmark::State& state) {
  const auto def = long_meanline();
  // MaxMp runs before the byte counter is read, so bytes_per_call covers the lookups and not the
  // work of this first call.
  const Single total = def->MaxMp();
  const long long before = g_bytes.load();
  Single mp = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(def->FindSFromMp(mp));
    // The key walks through the range in steps of total / 977 and wraps by subtracting total, so
    // it stays between 0 and total and successive lookups land in different places.
    mp += total / 977;
    if (mp > total) mp -= total;
  }
  state.counters["bytes_per_call"] =
      static_cast<double>(g_bytes.load() - before) / static_cast<double>(state.iterations());
}

void InterpMpCorvane(benchmark::State& state) {
  const auto def = long_meanline();
  const Single total = def->MaxMp();
  // Uses the same sequence of keys as FindSFromMpCorvane, so the two timings are comparable.
  Single mp = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(def->InterpMp(mp));
    mp += total / 977;
    if (mp > total) mp -= total;
  }
}

void FindSFromMpLimit(benchmark::State& state) {
  const auto def = long_meanline();
  const Single total = def->MaxMp();
  // S and Mp are copied into plain arrays before the loop, until IntItemAt returns null; the timed
  // part then touches no point objects.
  std::vector<float> s, mps;
  for (Integer i = 0;; ++i) {
    auto p = def->IntItemAt(i);
    if (!p) break;
    s.push_back(p->S()), mps.push_back(p->Mp());
  }
  Single mp = 0;
  for (auto _ : state) {
    // Bisection that ends with hi = lo + 1. While the gap exceeds 1, mid lies strictly between the
    // two, so each step shrinks the range: 0 and 3 give mid = 2. A key equal to an entry moves lo
    // onto it.
    std::size_t lo = 0, hi = mps.size() - 1;
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi + 1) / 2;
      (mps[mid] > mp ? hi : lo) = mid;
    }
    // Linear interpolation between the two neighbours, with differences taken in double. S of 0.2
    // and 0.4 at Mp 1.0 and 1.5 gives 0.3 for mp = 1.25.
    benchmark::DoNotOptimize(
        static_cast<float>(s[lo] + (static_cast<double>(s[lo + 1]) - s[lo]) * (mp - mps[lo]) /
                                       (static_cast<double>(mps[lo + 1]) - mps[lo])));
    mp += total / 977;
    if (mp > total) mp -= total;
  }
}

void Grid(benchmark::internal::Benchmark* b) {
  // Nine combinations of control points and requested samples. The largest request, 30000, must
  // stay within a 16-bit Integer, the type in which IPoints receives it. At 1000 control points,
  // samples() raises the request of 100 to 999.
  for (int c : {3, 50, 1000})
    for (int ipoints : {100, 3000, 30000}) b->Args({c, ipoints});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(MDefCorvane)->Apply(Grid);
BENCHMARK(MDefGsl)->Apply(Grid);
BENCHMARK(MDefLimit)->Apply(Grid);
BENCHMARK(ADefCorvane)->Apply(Grid);
BENCHMARK(ADefGsl)->Apply(Grid);
BENCHMARK(ADefLimit)->Apply(Grid);
BENCHMARK(ADefSetupCorvane)->Apply(Grid);
BENCHMARK(ADefBetaCorvane)->Apply(Grid);
// The lookups take no arguments from Grid because the meanline they search has a fixed size.
BENCHMARK(FindSFromMpCorvane);
BENCHMARK(InterpMpCorvane);
BENCHMARK(FindSFromMpLimit);

}  // namespace
