#pragma once

#include "corvane/export.hpp"

namespace corvane {

/// Base of every interface: the reference count. A new object starts with one reference,
/// which belongs to its creator; the last Release runs Terminate once and deletes the object.
/// A host that implements an interface itself derives from it and gets the counting for free.
class CORVANE_EXPORT Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  /// Takes one more reference.
  void AddRef() noexcept { ++references_; }
  /// Gives one reference back; the last one terminates and frees the object.
  void Release() noexcept {
    if (--references_ == 0 && !terminating_) {
      terminating_ = true;
      Terminate();
      delete this;
    }
  }

 protected:
  Object() = default;
  virtual ~Object() = default;

  /// The class's terminate hook: runs once, with the object still whole, before it is freed.
  /// Calls that the object makes on itself from here do not revive it.
  virtual void Terminate() noexcept {}

 private:
  long references_ = 1;
  bool terminating_ = false;
};

/// Number of the component's objects alive now, in every thread.
CORVANE_EXPORT long live_objects() noexcept;

}  // namespace corvane
