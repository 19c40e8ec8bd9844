#pragma once

// The laws across the span: every B-spline number of the fitted sections as a value over the
// span of a few rows, read with the layer's monotone cubic, fitted to all sections' points
// together.

#include <vector>

#include "section.hpp"

namespace corvane::fit::detail {

/// The laws' numbers (the layout's angles, shape values and trailing-edge thickness, in that
/// order) as values over the span: `rows` the rising fractions, `values[j]` number j's value
/// at each row.
struct SpanTables {
  std::vector<double> rows;
  std::vector<std::vector<double>> values;
  /// Number j at span fraction f, on any value type.
  template <class T>
  T at(std::size_t j, const T* row_values, double f) const;
};

/// The rows for the sections at `spans`: every section's fraction when there are at most
/// `most`, otherwise `most` of them: the first, the last, and those the others give worst.
std::vector<double> span_rows(const std::vector<Fitting>& fits, const std::vector<double>& spans,
                              std::size_t most);

/// The tables from the sections' own numbers: at the rows, each number as the sections give
/// it (linearly between sections where a row falls between them).
SpanTables first_tables(const std::vector<Fitting>& fits, const std::vector<double>& spans,
                        const std::vector<double>& rows);

/// Fits the tables and every section's own numbers (its ends and Theta at the leading edge)
/// to all sections' points at once, each point's place on its section free; `smoothing`
/// weighs the rows' second differences across the span; at most `iterations` of Ceres, with
/// every `stride`-th point of each section. The sections' numbers are set to the tables'
/// values at their spans.
void fit_span_tables(std::vector<Fitting>& fits, const std::vector<double>& spans,
                     SpanTables& tables, double smoothing, const Options& o, int iterations,
                     std::size_t stride = 1);

/// Sets each section's law numbers to the tables' values at its span.
void apply_tables(std::vector<Fitting>& fits, const std::vector<double>& spans,
                  const SpanTables& tables);

}  // namespace corvane::fit::detail
