#pragma once

#include <exception>

#include "corvane/export.hpp"

namespace corvane {

/// The numbered errors; every failure of the component is one of them. 28 is raised only
/// when a host's own point keeps asking a definition to rebuild from inside its rebuild.
enum ErrorNumber : int {
  OverflowError = 6,
  SubscriptError = 9,
  DivisionByZeroError = 11,
  OutOfStackSpaceError = 28,
  ObjectNotSetError = 91,
};

/// The only failure the core raises: a numbered error that travels unchanged to the host.
class CORVANE_EXPORT Error : public std::exception {
 public:
  explicit Error(ErrorNumber number) noexcept : number_(number) {}

  /// The error's number (6, 9, 11, 28 or 91).
  ErrorNumber number() const noexcept { return number_; }
  /// A short English description of the number.
  const char* what() const noexcept override;

 private:
  ErrorNumber number_;
};

/// The description of an error number ("Overflow", "Division by zero", ...).
CORVANE_EXPORT const char* describe(ErrorNumber number) noexcept;

}  // namespace corvane
