#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

#include "corvane/design.hpp"
#include "csv.hpp"
#include "messages.hpp"
#include "span.hpp"

namespace corvane::design {
namespace {

// Tied to the three arguments in the read_header and read_row calls below; a larger value needs
// more arguments there.
constexpr unsigned kMaxColumns = 3;
using Reader =
    io::CSVReader<kMaxColumns, io::trim_chars<' ', '\t', '\r'>, io::double_quote_escape<',', '"'>,
                  io::throw_on_overflow, io::single_and_empty_line_comment<'#'>>;

/// A cell as messages quote it: whole when short, else its start and its length, so that a
/// huge cell does not flood the terminal.
std::string quoted(std::string_view s) {
  constexpr std::size_t kMost = 40;
  // Forty characters are still shown whole; at 41 the first 40 appear, followed by "(41
  // characters)".
  if (s.size() <= kMost) return "\"" + std::string(s) + "\"";
  return "\"" + std::string(s.substr(0, kMost)) + "...\" (" + std::to_string(s.size()) +
         " characters)";
}

}  // namespace

// Finds a wanted column even when the file lacked it, with its values empty, so callers ask has()
// first. A name that was never wanted is a programming error, hence logic_error. The reference
// points into this table and must not outlive it.
const Column& Table::column(std::string_view name) const {
  for (const Column& c : columns)
    if (c.name == name) return c;
  throw std::logic_error("no column " + std::string(name));
}

std::string Table::where(std::size_t row) const {
  // Gives "name row 3" or "name index 2" for inline data and "blade.csv:7" for a file. at() throws
  // if the row does not exist.
  if (inline_table) return path + " " + row_word + " " + std::to_string(lines.at(row));
  return path + ":" + std::to_string(lines.at(row));
}

std::string Table::separator_hint() const {
  // Semicolons win when the header holds both. With neither, the hint is empty and callers can
  // append it unconditionally.
  const char* found = header.find(';') != std::string::npos    ? "semicolons"
                      : header.find('\t') != std::string::npos ? "tabs"
                                                               : nullptr;
  if (found == nullptr) return {};
  std::string shown;
  // A tab is shown as a visible \t, since a raw one would look like spaces in the message.
  for (char c : header) shown += c == '\t' ? std::string("\\t") : std::string(1, c);
  return " (columns are separated by commas; the header line \"" + shown + "\" holds " + found +
         ")";
}

std::string Table::where(std::size_t a, std::size_t b) const {
  if (inline_table)
    return path + " " + row_word + (row_word == "index" ? "es " : "s ") +
           std::to_string(lines.at(a)) + "," + std::to_string(lines.at(b));
  return path + ":" + std::to_string(lines.at(a)) + "," + std::to_string(lines.at(b));
}

Single parse_cell(std::string_view text, std::string_view column, bool degrees,
                  const std::string& where) {
  const std::string prefix = where + ": column " + std::string(column);
  if (text.empty()) throw InputError(prefix + " is empty");
  std::string_view digits = text;
  // from_chars does not accept a leading plus sign, so one is taken off first.
  if (digits.front() == '+') digits.remove_prefix(1);
  // Without this test "+-5" would be read as -5. The pointer comparison tells whether a plus was
  // removed, so a plain "-5" passes.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-') &&
      digits.data() != text.data())
    throw InputError(prefix + ": " + quoted(text) + " is not a number");
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range)
    throw InputError(prefix + ": " + quoted(text) + " is outside the single-precision range");
  // The end test refuses trailing characters, as in "1.5mm", where from_chars stops after 1.5
  // without an error.
  if (ec != std::errc() || end != digits.data() + digits.size())
    throw InputError(prefix + ": " + quoted(text) + " is not a number");
  if (!std::isfinite(value)) throw InputError(prefix + ": " + quoted(text) + " is not finite");
  // Converted while still a double, so the result is rounded to single precision only once.
  if (degrees) value *= std::numbers::pi / 180.0;
  const auto single = static_cast<Single>(value);
  // A value such as 1e39 fits a double but becomes infinite as a Single. At the other end, 1e-60
  // becomes 0 and is accepted.
  if (std::isinf(single))
    throw InputError(prefix + ": " + quoted(text) + " is outside the single-precision range (" +
                     "largest magnitude 3.4028235e38)");
  return single;
}

Table array_table(const std::string& name,
                  const std::vector<std::pair<std::string, std::vector<double>>>& columns,
                  bool degrees) {
  Table t;
  t.path = name;
  t.inline_table = true;
  // Arrays are numbered from 0, as the loop that fills `lines` does, and messages say "index"
  // where design files say "row".
  t.row_word = "index";
  std::size_t rows = columns.empty() ? 0 : columns.front().second.size();
  for (const auto& [column, values] : columns) {
    // Each array is measured against the first one.
    if (values.size() != rows)
      throw InputError(name + ": the arrays differ in length (" + std::to_string(rows) + " and " +
                       std::to_string(values.size()) + ")");
  }
  for (std::size_t i = 0; i < rows; ++i) t.lines.push_back(static_cast<unsigned>(i));
  for (const auto& [column, values] : columns) {
    Column c{column, true, {}};
    // Angles are recognised by column name here, since this function gets no WantedColumn list.
    const bool angle = column == "Beta" || column == "Theta";
    for (std::size_t i = 0; i < values.size(); ++i) {
      char text[40];
      // to_chars writes the shortest text that reads back as the same double, at most 24
      // characters, so the buffer is large enough. Infinities and NaN become words that parse_cell
      // refuses.
      const auto [end, ec] = std::to_chars(text, text + sizeof text, values[i]);
      c.values.push_back(parse_cell(std::string_view(text, static_cast<std::size_t>(end - text)),
                                    column, degrees && angle, t.where(i)));
    }
    t.columns.push_back(std::move(c));
  }
  return t;
}

std::string detail::read_text(const std::string& path, const char* what) {
  // Only a regular file of bounded size: a device never ends, a FIFO may never answer. The
  // file is opened without blocking so that a FIFO is seen for what it is.
  if (path.find('\0') != std::string::npos)
    throw InputError("cannot read " + path.substr(0, path.find('\0')) +
                     "\\x00...: the file name holds a NUL byte");
#ifdef _WIN32
  const int fd = ::open(path.c_str(), O_RDONLY | O_BINARY);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
  if (fd < 0)
    throw InputError("cannot read " + path + ": " + std::strerror(errno),
                     errno == ENOENT ? InputError::Kind::MissingFile : InputError::Kind::Rule);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode))
    throw InputError("cannot read " + path + ": it is a folder, not a " + what);
  if (!S_ISREG(st.st_mode))
    throw InputError("cannot read " + path +
                     ": it is not a regular file (a device, a FIFO or a socket); a " + what +
                     " is read from a file");
  const auto too_large = [&](long long bytes) {
    return InputError("cannot read " + path + ": it holds " + std::to_string(bytes) + " bytes; a " +
                      what + " holds at most " + std::to_string(kMaxFileBytes) + " bytes (64 MiB)");
  };
  if (st.st_size > kMaxFileBytes) throw too_large(st.st_size);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError("cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > static_cast<std::size_t>(kMaxFileBytes))
      throw too_large(static_cast<long long>(text.size()));  // it grew while read
  }
  return text;
}

Table read_table(const std::string& path, const std::vector<WantedColumn>& wanted, bool degrees) {
  if (wanted.empty() || wanted.size() > kMaxColumns) throw std::logic_error("column count");
  const std::string text = detail::read_text(path, "table");
  // The reader stops a cell at a NUL byte; a table is text, so say where one is.
  if (const auto nul = text.find('\0'); nul != std::string::npos) {
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(nul), '\n');
    throw InputError(path + ":" + std::to_string(line) +
                     ": a NUL byte; a table is text (is this a binary file?)");
  }
  std::istringstream file(text);
  std::string header_line;
  {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      header_line = line.substr(0, 80);
      break;
    }
  }

  Table table;
  table.path = path;
  table.header = header_line;
  std::array<std::string, kMaxColumns> names;
  for (std::size_t i = 0; i < kMaxColumns; ++i) {
    // Unused slots get names no header can hold.
    names[i] = i < wanted.size() ? std::string(wanted[i].name) : "\n" + std::to_string(i);
    if (i < wanted.size()) table.columns.push_back({names[i], false, {}});
  }

  try {
    Reader reader(path, file);
    reader.read_header(io::ignore_extra_column | io::ignore_missing_column, names[0], names[1],
                       names[2]);
    for (Column& c : table.columns) c.present = reader.has_column(c.name);
    std::array<std::string, kMaxColumns> cells;
    while (reader.read_row(cells[0], cells[1], cells[2])) {
      table.lines.push_back(reader.get_file_line());
      const std::string where = table.where(table.rows() - 1);
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        Column& c = table.columns[i];
        if (c.present)
          c.values.push_back(parse_cell(cells[i], c.name, degrees && wanted[i].angle, where));
      }
    }
  } catch (const io::error::header_missing&) {
    throw InputError(path + ": no header line; it must name the columns");
  } catch (const io::error::duplicated_column_in_header& e) {
    throw InputError(path + ": the header names column " + quoted(e.column_name) + " twice");
  } catch (const io::error::too_few_columns& e) {
    throw InputError(path + ":" + std::to_string(e.file_line) +
                     ": fewer cells than the header has columns");
  } catch (const io::error::too_many_columns& e) {
    throw InputError(path + ":" + std::to_string(e.file_line) +
                     ": more cells than the header has columns");
  } catch (const io::error::escaped_string_not_closed& e) {
    throw InputError(path + ":" + std::to_string(e.file_line) + ": a quoted cell is not closed");
  } catch (const io::error::base& e) {
    throw InputError(path + ": " + e.what());
  }
  if (file.bad()) throw InputError("cannot read " + path + ": " + std::strerror(errno));
  return table;
}

}  // namespace corvane::design
