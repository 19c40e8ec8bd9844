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

/// A problem with the user's input or the design; the message names the file, the row and
/// the rule, and is shown as it stands.
class CORVANE_EXPORT InputError : public std::runtime_error {
 public:
  /// What kind of failure: a rule broken, or a file the design names that is not there
  /// (which a front may report as its own "file not found").
  enum class Kind { Rule, MissingFile };
  explicit InputError(const std::string& what, Kind kind = Kind::Rule)
      : std::runtime_error(what), kind_(kind) {}
  explicit InputError(const char* what, Kind kind = Kind::Rule)
      : std::runtime_error(what), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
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
