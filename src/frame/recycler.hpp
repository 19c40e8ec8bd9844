#pragma once

#include <cstddef>
#include <new>

namespace corvane::detail {

/// Keeps the memory of freed objects of one size for the next one made on the same thread,
/// up to a bound. A definition replaces a second-derivative point per control point on every
/// rebuild, and its general path makes temporaries per sample; recycling their memory spares
/// the allocator most of those calls. Under AddressSanitizer every object gets fresh memory,
/// so that use after free stays visible.
template <std::size_t Size>
class Recycler {
 public:
  static void* allocate() {
#ifndef CORVANE_NO_RECYCLING
    if (!gone_) {
      Cache& c = cache();
      if (c.head != nullptr) {
        Node* n = c.head;
        c.head = n->next;
        --c.count;
        return n;
      }
    }
#endif
    return ::operator new(Size);
  }

  static void release(void* p) noexcept {
#ifndef CORVANE_NO_RECYCLING
    if (gone_) return ::operator delete(p);  // the thread is ending: no more keeping
    Cache& c = cache();
    if (c.count < kMaxKept) {
      c.head = ::new (p) Node{c.head};
      ++c.count;
      return;
    }
#endif
    ::operator delete(p);
  }

 private:
  static_assert(Size >= sizeof(void*));
  static constexpr std::size_t kMaxKept = 1 << 16;

  struct Node {
    Node* next;
  };
  struct Cache {
    Node* head = nullptr;
    std::size_t count = 0;
    ~Cache() {
      gone_ = true;
      while (head != nullptr) {
        Node* n = head;
        head = n->next;
        ::operator delete(n);
      }
    }
  };
  static Cache& cache() {
    static thread_local Cache c;
    return c;
  }
  /// Set when the thread's cache has been destroyed; trivially destructible, so it can be
  /// read until the thread's last object is freed.
  static inline thread_local bool gone_ = false;
};

}  // namespace corvane::detail
