#pragma once

// The design layer's errors and its progress reports.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "corvane/export.hpp"

namespace corvane::design {

/// The version of corvane, from the build ("1.2.1").
CORVANE_EXPORT std::string_view version() noexcept;

/// Where an input error lies, as fields a front can act on (the page puts the message under
/// the field of `key`): the file, the key path (canonical, "span[0].angles.beta_out", a
/// table's cell as "span[0].meanline.R[3]"), the row of a table (its file line, or its
/// inline row from 1; 0 for none) and the rule broken. Empty where the error does not say.
struct ErrorPlace {
  std::string file, key;
  long row = 0;
  std::string rule;
};

/// A problem with the user's input or the design; the message names the file, the row and
/// the rule, and is shown as it stands; place() gives them as fields where they are known.
class CORVANE_EXPORT InputError : public std::runtime_error {
 public:
  /// What kind of failure: a rule broken, or a file the design names that is not there
  /// (which a front may report as its own "file not found").
  enum class Kind { Rule, MissingFile };
  explicit InputError(const std::string& what, Kind kind = Kind::Rule)
      : std::runtime_error(what), kind_(kind) {}
  explicit InputError(const char* what, Kind kind = Kind::Rule)
      : std::runtime_error(what), kind_(kind) {}
  InputError(const std::string& what, ErrorPlace place, Kind kind = Kind::Rule)
      : std::runtime_error(what), kind_(kind), place_(std::move(place)) {}
  Kind kind() const noexcept { return kind_; }
  const ErrorPlace& place() const noexcept { return place_; }

 private:
  Kind kind_;
  ErrorPlace place_;
};

/// Where long work reports how far it is: a stage ("sections", "solid", ...) and the
/// fraction of it done. A sink is set for the calling thread by a ProgressScope, for as long
/// as the scope lives; without one, reports go nowhere. For fronts that show progress.
using ProgressSink = std::function<void(std::string_view stage, double fraction)>;

class CORVANE_EXPORT ProgressScope {
 public:
  explicit ProgressScope(ProgressSink sink);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressSink previous_;
};

/// Reports progress to this thread's sink, if any.
CORVANE_EXPORT void report_progress(std::string_view stage, double fraction);

}  // namespace corvane::design
