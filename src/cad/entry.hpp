// The CAD module's C entry points hand exceptions across as a code and a message: the module
// turns an exception into them (`guarded`), the loader turns them back (`raise`).
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "corvane/design.hpp"

namespace corvane::cad::entry {

enum Code : int { ok = 0, input = 1, failed = 2, missing_file = 3 };

/// Runs `work`, returning ok, or the code and message of what it threw.
template <class Work>
int guarded(Work&& work, std::string& message, const char* fallback) noexcept {
  try {
    work();
    return ok;
  } catch (const design::InputError& e) {
    message = e.what();
    return e.kind() == design::InputError::Kind::MissingFile ? missing_file : input;
  } catch (const std::exception& e) {
    message = e.what();
    return failed;
  } catch (...) {
    message = fallback;
    return failed;
  }
}

/// Throws what an entry point's code and message stand for; returns on ok.
inline void raise(int code, const std::string& message) {
  switch (code) {
    case ok:
      return;
    case input:
      throw design::InputError(message);
    case missing_file:
      throw design::InputError(message, design::InputError::Kind::MissingFile);
    default:
      throw std::runtime_error(message);
  }
}

}  // namespace corvane::cad::entry
