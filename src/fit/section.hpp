#pragma once

// One section being fitted: its points, its stream curve, its numbers and every point's place,
// from the first guess to the least-squares solution.

#include <ceres/ceres.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/fit.hpp"
#include "model.hpp"

namespace corvane::fit::detail {

std::string number(double v);  ///< six digits, for messages
std::string exact(double v);   ///< every digit

struct Polar {
  double z, r, theta;
};

std::array<double, 3> cartesian(double z, double r, double theta);
double distance(const Point& a, const Point& b);

/// Least squares for the control values of bspline(., n, p, .) through (u, y), with a small
/// penalty on the second differences so that knot spans without points stay smooth.
std::vector<double> fit_bspline(const std::vector<double>& u, const std::vector<double>& y,
                                std::size_t n, std::size_t p, double smoothing);

/// One section being fitted.
struct Fitting {
  std::vector<Point> points;
  std::vector<Polar> polar;
  StreamCurve curve;
  Layout layout;
  std::vector<double> g;
  std::vector<Piece> piece;
  std::vector<double> foot;
  double chord = 0;
  bool precise = true;  ///< solved to the end, not as a start for the laws over the span
  std::optional<std::array<double, 4>> ends;  ///< the built meanline's end directions
  const std::array<double, 4>* end_directions() const { return ends ? &*ends : nullptr; }
};

/// "REFERENCE: section K", for messages.
std::string where(const Reference& ref, std::size_t k);

/// The section's stream curve, edges, sides and a first guess of its numbers from its points;
/// refuses what is not a blade section.
void first_guess(Fitting& f, const std::vector<std::array<double, 2>>& hub,
                 const std::string& here);
/// Every point's nearest place on the section as the numbers stand.
void project(Fitting& f);
/// The stream curve again from the points between the blade's ends only.
void refit_curve(Fitting& f);
/// The least-squares solution from the numbers and places as they stand; progress reported
/// from `from` to `to`.
void solve_section(Fitting& f, const Options& o, double from, double to);
/// The whole fit of one section: rounds of projection and solution; `final` when these numbers
/// are the design's (once more with the ends they give), not a start for the span's laws.
void fit_section(Fitting& f, const Options& o, double from, double to, bool final);

/// Rows of the fitted design's meanline: the stream curve between the blade's ends, evenly in
/// its parameter (rows crowded at the ends would leave the core end intervals too short to
/// give their direction to binary32 precision).
constexpr int kMeanlineRows = 81;
/// The fitted design's resampling intervals.
constexpr int kIPoints = 400;

/// The fitted design's meanline rows of the section.
void meanline_rows(const Fitting& f, std::vector<double>& z, std::vector<double>& r);
/// The directions in which the layer continues those rows' meanline beyond its ends.
std::array<double, 4> built_ends(const Fitting& f);
/// The same from a meanline the layer resampled.
std::array<double, 4> ends_of(const design::Meanline& m);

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

/// Ceres' iterations as the layer's progress, from `from` to `to` of the whole; nothing when
/// `from` is negative (a worker thread: only the front's own thread reports).
class Progress final : public ceres::IterationCallback {
 public:
  Progress(double from, double to, int budget) : from_(from), to_(to), budget_(budget) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary& s) override {
    if (from_ < 0) return ceres::SOLVER_CONTINUE;
    design::report_progress("fit",
                            from_ + (to_ - from_) * std::min(1.0, double(s.iteration) / budget_));
    return ceres::SOLVER_CONTINUE;
  }

 private:
  double from_, to_;
  int budget_;
};

}  // namespace corvane::fit::detail
