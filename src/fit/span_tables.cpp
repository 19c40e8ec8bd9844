// The laws across the span, fitted to every section's points at once: the rows of each
// number's value over the span, each section's own ends and Theta at its leading edge, and
// every point's place. A point's derivatives by its section's numbers come from the dual
// numbers through the section; those by the rows, from the layer's monotone cubic in dual
// numbers (the chain rule through the section's numbers at its span).

#include "span_tables.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <thread>

#include "interpolation.hpp"

namespace corvane::fit::detail {

namespace {

constexpr double kPi = std::numbers::pi;
/// The most rows a table has here: the dual numbers of the rows' derivatives hold them.
constexpr std::size_t kMostRows = 8;
using RowJet = ceres::Jet<double, kMostRows>;

/// The number of law numbers in a layout, in the order the tables hold them.
std::size_t law_numbers(const Layout& l) { return l.angles + l.shape + 1; }
std::size_t law_index(const Layout&, std::size_t j) { return 3 + j; }  // beta, w, te follow

/// Number j's value at f and its derivatives by its rows.
RowJet row_weights(const SpanTables& t, const double* values, double f) {
  RowJet rows[kMostRows];
  for (std::size_t r = 0; r < t.rows.size(); ++r) rows[r] = RowJet(values[r], int(r));
  return t.at(t.rows.size(), rows, f);
}

/// Every section in dual numbers at the point Ceres evaluates next, made once per point for
/// all the costs (which then only read it, from any thread): its numbers from its own block
/// and the tables' rows, and each law number's derivatives by its rows.
template <int N>
class Prepared final : public ceres::EvaluationCallback {
 public:
  Prepared(std::vector<Fitting>& fits, const std::vector<double>& spans, const SpanTables& tables,
           const double* rows)
      : fits_(fits),
        spans_(spans),
        tables_(tables),
        rows_(rows),
        sections_(fits.size()),
        weights_(fits.size()) {}
  void PrepareForEvaluation(bool, bool new_point) override {
    if (!new_point && made_) return;
    made_ = true;
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t k; (k = next++) < fits_.size();) make(k);
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
  }
  const Section<Jet<N>>& section(std::size_t k) const { return *sections_[k]; }
  const std::vector<RowJet>& weights(std::size_t k) const { return weights_[k]; }

 private:
  void make(std::size_t k) {
    const Fitting& f = fits_[k];
    const Layout& l = f.layout;
    const std::size_t rows = tables_.rows.size();
    std::vector<Jet<N>> g(l.size());
    for (std::size_t i = 0; i < 3; ++i) g[i] = Jet<N>(f.g[i], int(i));
    weights_[k].resize(law_numbers(l));
    for (std::size_t j = 0; j < law_numbers(l); ++j) {
      weights_[k][j] = row_weights(tables_, rows_ + j * rows, spans_[k]);
      g[law_index(l, j)] = Jet<N>(weights_[k][j].a, int(law_index(l, j)));
    }
    sections_[k] = std::make_unique<Section<Jet<N>>>(f.curve, l, g.data(), f.end_directions());
  }
  std::vector<Fitting>& fits_;
  const std::vector<double>& spans_;
  const SpanTables& tables_;
  const double* rows_;
  std::vector<std::unique_ptr<Section<Jet<N>>>> sections_;
  std::vector<std::vector<RowJet>> weights_;
  bool made_ = false;
};

/// A reference point against its place on its section, the section's laws from the tables.
template <int N>
class SpanPointCost final : public ceres::CostFunction {
 public:
  SpanPointCost(const Prepared<N>* prepared, std::size_t section, const Layout& layout,
                std::size_t rows, Piece piece, const Point& p, double scale)
      : prepared_(prepared),
        section_(section),
        layout_(layout),
        rows_(rows),
        piece_(piece),
        p_(p),
        scale_(scale) {
    set_num_residuals(3);
    mutable_parameter_block_sizes()->push_back(int(law_numbers(layout) * rows));
    mutable_parameter_block_sizes()->push_back(3);
    mutable_parameter_block_sizes()->push_back(1);
  }
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    const std::size_t numbers = law_numbers(layout_);
    const auto& sec = prepared_->section(section_);
    const auto& w = prepared_->weights(section_);
    const int m = int(layout_.size());
    const Jet<N> t(parameters[2][0], m);
    Jet<N> z, r, th;
    sec.point(piece_, t, z, r, th);
    const Jet<N> out[3] = {r * cos(th), r * sin(th), z};
    for (std::size_t k = 0; k < 3; ++k) {
      residuals[k] = (out[k].a - p_[k]) / scale_;
      if (!jacobians) continue;
      if (jacobians[0])
        for (std::size_t j = 0; j < numbers; ++j)
          for (std::size_t q = 0; q < rows_; ++q)
            jacobians[0][k * numbers * rows_ + j * rows_ + q] =
                out[k].v[long(law_index(layout_, j))] * w[j].v[long(q)] / scale_;
      if (jacobians[1])
        for (std::size_t i = 0; i < 3; ++i) jacobians[1][k * 3 + i] = out[k].v[long(i)] / scale_;
      if (jacobians[2]) jacobians[2][k] = out[k].v[m] / scale_;
    }
    return std::isfinite(residuals[0]) && std::isfinite(residuals[1]) &&
           std::isfinite(residuals[2]);
  }

 private:
  const Prepared<N>* prepared_;
  std::size_t section_;
  Layout layout_;
  std::size_t rows_;
  Piece piece_;
  Point p_;
  double scale_;
};

/// The second differences of one number's rows, weighed: a smooth law across the span.
class Smoothness final : public ceres::CostFunction {
 public:
  Smoothness(std::size_t numbers, std::size_t rows, std::vector<double> weights)
      : numbers_(numbers), rows_(rows), weights_(std::move(weights)) {
    set_num_residuals(int(numbers * (rows - 2)));
    mutable_parameter_block_sizes()->push_back(int(numbers * rows));
  }
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    const double* v = parameters[0];
    const std::size_t width = numbers_ * rows_;
    if (jacobians && jacobians[0])
      std::fill(jacobians[0], jacobians[0] + width * numbers_ * (rows_ - 2), 0.0);
    for (std::size_t j = 0; j < numbers_; ++j)
      for (std::size_t r = 1; r + 1 < rows_; ++r) {
        const std::size_t row = j * (rows_ - 2) + r - 1, at = j * rows_ + r;
        const double w = weights_[j];
        residuals[row] = w * (v[at - 1] - 2 * v[at] + v[at + 1]);
        if (jacobians && jacobians[0]) {
          jacobians[0][row * width + at - 1] = w;
          jacobians[0][row * width + at] = -2 * w;
          jacobians[0][row * width + at + 1] = w;
        }
      }
    return true;
  }

 private:
  std::size_t numbers_, rows_;
  std::vector<double> weights_;
};

template <int N>
void solve_tables(std::vector<Fitting>& fits, const std::vector<double>& spans, SpanTables& tables,
                  double smoothing, const Options& o, int iterations, std::size_t stride) {
  const Layout& l = fits.front().layout;
  const std::size_t rows = tables.rows.size(), numbers = law_numbers(l);
  std::vector<double> v(numbers * rows);
  for (std::size_t j = 0; j < numbers; ++j)
    for (std::size_t r = 0; r < rows; ++r) v[j * rows + r] = tables.values[j][r];
  const double chord = fits[fits.size() / 2].chord;
  Prepared<N> prepared(fits, spans, tables, v.data());
  ceres::Problem::Options po;
  po.cost_function_ownership = ceres::TAKE_OWNERSHIP;
  po.evaluation_callback = &prepared;
  ceres::Problem problem(po);
  for (std::size_t k = 0; k < fits.size(); ++k) {
    Fitting& f = fits[k];
    for (std::size_t i = 0; i < f.points.size(); i += stride) {
      problem.AddResidualBlock(
          new SpanPointCost<N>(&prepared, k, l, rows, f.piece[i], f.points[i], chord), nullptr,
          v.data(), f.g.data(), &f.foot[i]);
      problem.SetParameterLowerBound(&f.foot[i], 0, 0.0);
      problem.SetParameterUpperBound(&f.foot[i], 0, f.piece[i] == Piece::TrailingEdge ? kPi : 1.0);
    }
    for (int i = 0; i < 2; ++i) {
      problem.SetParameterLowerBound(f.g.data(), i, 0.0);
      problem.SetParameterUpperBound(f.g.data(), i, 1.0);
    }
  }
  std::vector<double> weights(numbers);
  for (std::size_t j = 0; j < numbers; ++j) {
    const bool angle = j < l.angles;
    weights[j] = smoothing * (angle ? 1.0 : 1.0 / chord);
    for (std::size_t r = 0; r < rows; ++r) {
      const int at = int(j * rows + r);
      if (angle) {
        // Inside the layer's 89 degrees, so that the angle written in degrees reads back inside.
        problem.SetParameterLowerBound(v.data(), at, -(89 - 1e-6) * kPi / 180);
        problem.SetParameterUpperBound(v.data(), at, (89 - 1e-6) * kPi / 180);
      } else {
        problem.SetParameterLowerBound(v.data(), at, 1e-6 * chord);
      }
    }
  }
  if (smoothing > 0 && rows > 2)
    problem.AddResidualBlock(new Smoothness(numbers, rows, weights), nullptr, v.data());
  ceres::Solver::Options so;
  so.linear_solver_type = ceres::DENSE_SCHUR;
  so.max_num_iterations = iterations;
  so.max_solver_time_in_seconds = o.time_limit;
  so.function_tolerance = 1e-10;
  so.gradient_tolerance = 1e-14;
  so.parameter_tolerance = 1e-8;
  so.num_threads = int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8));
  so.logging_type = ceres::SILENT;
  Progress progress(0.5, 0.9, iterations);
  so.callbacks.push_back(&progress);
  ceres::Solver::Summary summary;
  ceres::Solve(so, &problem, &summary);
  for (std::size_t j = 0; j < numbers; ++j)
    for (std::size_t r = 0; r < rows; ++r) tables.values[j][r] = v[j * rows + r];
  apply_tables(fits, spans, tables);
}

}  // namespace

template <class T>
T SpanTables::at(std::size_t, const T* row_values, double f) const {
  // As the layer reads a value over the span: constant beyond the rows.
  if (rows.size() < 2 || f <= rows.front()) return row_values[0];
  if (f >= rows.back()) return row_values[rows.size() - 1];
  return design::detail::monotone_at(rows, row_values, f);
}

std::vector<double> span_rows(const std::vector<Fitting>& fits, const std::vector<double>& spans,
                              std::size_t most) {
  if (spans.size() <= most) return spans;
  // Greedily: the first and the last section, then each time the section whose numbers the
  // rows so far give worst (each number measured in what it moves: an angle by the chord, a
  // length as it is).
  const Layout& l = fits.front().layout;
  const double chord = fits[fits.size() / 2].chord;
  std::vector<std::size_t> chosen = {0, spans.size() - 1};
  while (chosen.size() < most) {
    std::sort(chosen.begin(), chosen.end());
    SpanTables t;
    for (std::size_t k : chosen) t.rows.push_back(spans[k]);
    t.values.assign(law_numbers(l), {});
    for (std::size_t j = 0; j < law_numbers(l); ++j)
      for (std::size_t k : chosen) t.values[j].push_back(fits[k].g[law_index(l, j)]);
    std::size_t worst = 0;
    double largest = -1;
    for (std::size_t k = 0; k < spans.size(); ++k) {
      double e = 0;
      for (std::size_t j = 0; j < law_numbers(l); ++j) {
        const double d = fits[k].g[law_index(l, j)] - t.at(j, t.values[j].data(), spans[k]);
        e = std::max(e, std::abs(d) * (j < l.angles ? chord : 1.0));
      }
      if (e > largest) largest = e, worst = k;
    }
    if (std::find(chosen.begin(), chosen.end(), worst) != chosen.end()) break;
    chosen.push_back(worst);
  }
  std::sort(chosen.begin(), chosen.end());
  std::vector<double> out;
  for (std::size_t k : chosen) out.push_back(spans[k]);
  return out;
}

SpanTables first_tables(const std::vector<Fitting>& fits, const std::vector<double>& spans,
                        const std::vector<double>& rows) {
  SpanTables t;
  t.rows = rows;
  const Layout& l = fits.front().layout;
  t.values.assign(law_numbers(l), std::vector<double>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::size_t k = 0;
    while (k + 2 < spans.size() && spans[k + 1] < rows[r]) ++k;
    const double a = spans[k], b = spans[k + 1];
    const double u = std::clamp((rows[r] - a) / (b - a), 0.0, 1.0);
    for (std::size_t j = 0; j < law_numbers(l); ++j) {
      const std::size_t i = law_index(l, j);
      t.values[j][r] = (1 - u) * fits[k].g[i] + u * fits[k + 1].g[i];
    }
  }
  return t;
}

void apply_tables(std::vector<Fitting>& fits, const std::vector<double>& spans,
                  const SpanTables& tables) {
  for (std::size_t k = 0; k < fits.size(); ++k)
    for (std::size_t j = 0; j < tables.values.size(); ++j)
      fits[k].g[law_index(fits[k].layout, j)] = tables.at(j, tables.values[j].data(), spans[k]);
}

void fit_span_tables(std::vector<Fitting>& fits, const std::vector<double>& spans,
                     SpanTables& tables, double smoothing, const Options& o, int iterations,
                     std::size_t stride) {
  const std::size_t m = fits.front().layout.size() + 1;
  if (m <= 16) return solve_tables<16>(fits, spans, tables, smoothing, o, iterations, stride);
  if (m <= 24) return solve_tables<24>(fits, spans, tables, smoothing, o, iterations, stride);
  if (m <= 32) return solve_tables<32>(fits, spans, tables, smoothing, o, iterations, stride);
  return solve_tables<48>(fits, spans, tables, smoothing, o, iterations, stride);
}

}  // namespace corvane::fit::detail
