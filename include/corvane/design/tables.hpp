#pragma once

// Design tables: CSV files or inline arrays read into checked columns of Singles.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/design/errors.hpp"
#include "corvane/types.hpp"

namespace corvane::design {

/// One column of a table: its values, converted to Single, in row order.
struct Column {
  std::string name;
  bool present = false;
  std::vector<Single> values;
};

/// The rows of a design table, read from a CSV file or given inline in a design file.
struct CORVANE_EXPORT Table {
  std::string path;             ///< the file, or "FILE: key" for an inline table
  std::string file;             ///< a CSV file's name as the design file gives it
  std::string key;              ///< the design's key that gives the table, when it has one
  std::vector<unsigned> lines;  ///< file line (CSV) or row number (inline) of each data row
  std::vector<Column> columns;  ///< in the order asked for

  const Column& column(std::string_view name) const;
  bool has(std::string_view name) const {
    for (const Column& c : columns)
      if (c.name == name) return c.present;
    return false;
  }
  std::size_t rows() const { return lines.size(); }
  /// "FILE:LINE" of data row `row` ("FILE: key row N" for an inline table).
  std::string where(std::size_t row) const;
  /// "FILE:A,B" of two data rows.
  std::string where(std::size_t a, std::size_t b) const;
  bool inline_table = false;     ///< rows are numbered, not file lines
  std::string row_word = "row";  ///< what an inline table calls a row ("index" for arrays)
  std::string header;            ///< a CSV file's header line (its start), for messages
  /// "; the header line ... holds ..." when it looks separated by something other than
  /// commas, else empty: an explanation for a column that was not found.
  std::string separator_hint() const;
};

/// An angle in radians as the files, the fronts and the messages write it in a design's unit:
/// radians * 180 / pi in degrees, as it stands in radians.
inline double written_angle(double radians, bool degrees) {
  return degrees ? radians * 180 / 3.141592653589793 : radians;
}
/// An angle given in a design's unit, in radians: value * pi / 180 from degrees.
inline double given_angle(double value, bool degrees) {
  return degrees ? value * 3.141592653589793 / 180 : value;
}
/// The length of a design's angle unit in radians (pi / 180 for degrees): a view's scale.
inline double radians_per_unit(bool degrees) { return degrees ? 3.141592653589793 / 180 : 1; }

/// How a column's cells become Singles: angle columns may be given in degrees.
struct WantedColumn {
  std::string_view name;
  bool angle = false;
};

/// Reads `path`: a header line naming the columns (in any order, others ignored), then one
/// row per line; blank lines and lines starting with '#' are skipped. Every cell of a wanted
/// column that the header has must be a finite number within the binary32 range.
CORVANE_EXPORT Table read_table(const std::string& path, const std::vector<WantedColumn>& wanted,
                                bool degrees);

/// Parses one cell as a finite binary32 value (after conversion from degrees when asked).
CORVANE_EXPORT Single parse_cell(std::string_view text, std::string_view column, bool degrees,
                                 const std::string& where);

/// A table from arrays of numbers (a front's own data): every value is checked as a cell is,
/// and rows are called "index" from 0 in messages, under the name `name`.
CORVANE_EXPORT Table
array_table(const std::string& name,
            const std::vector<std::pair<std::string, std::vector<double>>>& columns, bool degrees);

/// A meanline table (columns Z and R), checked: at least 2 rows, R > 0 everywhere.
CORVANE_EXPORT Table read_meanline(const std::string& path);
/// A blade-angle table (S with Beta, or S with Theta), checked: S in 0..1 and rising,
/// |Beta| < 90 degrees.
CORVANE_EXPORT Table read_angles(const std::string& path, bool degrees);
/// Applies the meanline rules to a table however it was read.
CORVANE_EXPORT void check_meanline(const Table& t);
/// Applies the blade-angle rules to a table however it was read.
CORVANE_EXPORT void check_angles(const Table& t);
/// Applies the thickness rules (S from 0 to 1 rising strictly, T > 0) to a table.
CORVANE_EXPORT void check_thickness(const Table& t);

}  // namespace corvane::design
