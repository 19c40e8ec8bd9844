#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "corvane/error.hpp"
#include "corvane/object.hpp"

namespace corvane {

/// A counted reference to an object, or Nothing. Copying counts, moving takes over,
/// assigning takes the new reference before it releases the old one.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  /// Counts a new reference to `p`.
  explicit Ref(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& other) noexcept : Ref(other.p_) {}
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
  noexcept : Ref(other.get()) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(Ref<U>&& other)
  noexcept : p_(other.detach()) {}
  ~Ref() {
    if (p_) p_->Release();
  }

  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  /// Takes over a reference that the caller already owns (a new object's first reference).
  static Ref adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  /// Hands the reference over to the caller, leaving Nothing.
  T* detach() noexcept { return std::exchange(p_, nullptr); }

  /// The object; a call through Nothing fails with ObjectNotSetError.
  T* operator->() const {
    if (!p_) throw Error(ObjectNotSetError);
    return p_;
  }
  T& operator*() const { return *operator->(); }
  T* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  /// Identity: two references are equal when they hold the same object.
  template <class U>
  friend bool operator==(const Ref& a, const Ref<U>& b) noexcept {
    return static_cast<const Object*>(a.get()) == static_cast<const Object*>(b.get());
  }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return !a.p_; }

 private:
  T* p_ = nullptr;
};

/// Creates a host's own implementation of an interface with its first reference.
template <class T, class... Args>
Ref<T> make_ref(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

/// The same object through another interface, or Nothing when it does not implement it.
template <class T, class U>
Ref<T> ref_cast(const Ref<U>& r) noexcept {
  return Ref<T>(dynamic_cast<T*>(r.get()));
}

}  // namespace corvane
