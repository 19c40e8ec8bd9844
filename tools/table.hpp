#pragma once

// Design tables: small CSV files with a header line, read into binary32 columns with the
// file line of every row kept for messages.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/types.hpp"

namespace corvane::cli {

/// A problem with the user's input or the design; the message is shown as it stands.
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One column of a table: its values, converted to Single, in row order.
struct Column {
  std::string name;
  bool present = false;
  std::vector<Single> values;
};

/// The rows of a design table.
struct Table {
  std::string path;
  std::vector<unsigned> lines;  ///< file line of each data row
  std::vector<Column> columns;  ///< in the order asked for

  const Column& column(std::string_view name) const;
  bool has(std::string_view name) const { return column(name).present; }
  std::size_t rows() const { return lines.size(); }
  /// "FILE:LINE" of data row `row`.
  std::string where(std::size_t row) const;
};

/// How a column's cells become Singles: angle columns may be given in degrees.
struct ColumnSpec {
  std::string_view name;
  bool angle = false;
};

/// Reads `path`: a header line naming the columns (in any order, others ignored), then one
/// row per line; blank lines and lines starting with '#' are skipped. Every cell of a wanted
/// column that the header has must be a finite number within the binary32 range.
/// Throws UserError with the file and line on any problem.
Table read_table(const std::string& path, const std::vector<ColumnSpec>& wanted, bool degrees);

/// Parses one cell as a finite binary32 value (after conversion from degrees when asked).
Single parse_cell(std::string_view text, std::string_view column, bool degrees,
                  const std::string& where);

}  // namespace corvane::cli
