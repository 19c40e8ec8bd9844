#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <utility>

#include "corvane/ref.hpp"
#include "frame/component.hpp"
#include "frame/numeric.hpp"
#include "frame/recycler.hpp"

namespace corvane::detail {

/// One entry of a point's member table: the field that holds the member and the getter that
/// reads the same member of any point, get(point).
template <class State, class Get>
struct Member {
  Single State::*field;
  Get get;
};
template <class State, class Get>
Member(Single State::*, Get) -> Member<State, Get>;

/// A point's state: S, which every point has and which the spline runs over, then the
/// vector's components, stated once by the derived state's member table,
/// State::components() (kComponents long), in the order the point's members are read and
/// written. The vector, its components in turn and the reading of every member of another
/// point (S first) follow the table.
template <class State, std::size_t kComponents>
class PointState {
 public:
  using Vector = std::array<Single, kComponents>;

  Single S() const noexcept { return s_; }
  void S(Single v) noexcept { s_ = v; }

  /// The vector's components.
  Vector vector() const noexcept {
    return components([&]<std::size_t... K>(const auto& m, std::index_sequence<K...>) {
      return Vector{state().*(std::get<K>(m).field)...};
    });
  }
  /// S and the vector's components.
  void assign(Single s, const Vector& v) noexcept {
    s_ = s;
    components([&]<std::size_t... K>(const auto& m, std::index_sequence<K...>) {
      ((state().*(std::get<K>(m).field) = v[K]), ...);
    });
  }
  /// f(component, getter) for every component of the vector, in order; getter(point) reads
  /// the same component of another point.
  template <class F>
  void each(F& f) {
    components([&]<std::size_t... K>(const auto& m, std::index_sequence<K...>) {
      (f(state().*(std::get<K>(m).field), std::get<K>(m).get), ...);
    });
  }
  /// Every member of the point p, read through its getters in order: S, then the table.
  template <class P>
  void read(P& p) {
    s_ = p.S();
    components([&]<std::size_t... K>(const auto& m, std::index_sequence<K...>) {
      ((state().*(std::get<K>(m).field) = std::get<K>(m).get(p)), ...);
    });
  }

 private:
  State& state() noexcept {
    static_assert(std::tuple_size_v<decltype(State::components())> == kComponents,
                  "kComponents is the length of the member table");
    return static_cast<State&>(*this);
  }
  const State& state() const noexcept { return static_cast<const State&>(*this); }
  /// g(table, its indices).
  template <class G>
  static decltype(auto) components(G g) {
    constexpr auto m = State::components();
    return g(m, std::make_index_sequence<kComponents>{});
  }

  Single s_ = 0;
};

/// The statements of the point arithmetic: each updates one component c from Singles read
/// beforehand, by one operation. The point classes and the definitions' fast paths both use
/// these, so the arithmetic is written once.
namespace op {
template <class Put = Tested>
CORVANE_INLINE void plus2(Single& c, Single p1, Single p2) {
  put<Put>(c, CORVANE_STATEMENT(N, N(p2) + p1));
}
template <class Put = Tested>
CORVANE_INLINE void minus(Single& c, Single p1) {
  put<Put>(c, CORVANE_STATEMENT(N, N(c) - p1));
}
template <class Put = Tested>
CORVANE_INLINE void minus2(Single& c, Single p1, Single p2) {
  put<Put>(c, CORVANE_STATEMENT(N, N(p1) - p2));
}
template <class Put = Tested>
CORVANE_INLINE void div2(Single& c, Single p1, Single p2) {
  put<Put>(c, CORVANE_STATEMENT(N, N(p1) / p2));
}
template <class Put = Tested>
CORVANE_INLINE void plus(Single& c, Single p1) {
  put<Put>(c, CORVANE_STATEMENT(N, N(p1) + c));
}
template <class Put = Tested>
CORVANE_INLINE void plusf(Single& c, Single factor) {
  put<Put>(c, CORVANE_STATEMENT(N, N(c) + factor));
}
template <class Put = Tested>
CORVANE_INLINE void mult(Single& c, Single p1) {
  put<Put>(c, CORVANE_STATEMENT(N, N(p1) * c));
}
template <class Put = Tested>
CORVANE_INLINE void div(Single& c, Single p1) {
  put<Put>(c, CORVANE_STATEMENT(N, N(c) / p1));
}
template <class Put = Tested>
CORVANE_INLINE void multf(Single& c, Single factor) {
  put<Put>(c, CORVANE_STATEMENT(N, N(c) * factor));
}
template <class Put = Tested>
CORVANE_INLINE void divf(Single& c, Single factor) {
  put<Put>(c, CORVANE_STATEMENT(N, N(factor) / c));
}
}  // namespace op

/// What the component's ADat and MDat objects share: their state (`State`, a PointState),
/// S, Copy, the component-wise arithmetic, and the recycled memory.
///
/// Each component is one statement: its inputs are read, its result stored and then tested,
/// before anything of the next component is read. So an argument may be the point itself,
/// and a failure leaves the earlier components updated and the later ones untouched.
template <class PointInterface, class Derived, class State>
class Point : public Component<PointInterface> {
 public:
  using Interface = PointInterface;
  using Values = State;
  using Vector = typename State::Vector;
  using Arg = const Ref<Interface>&;

  // Points are made and dropped by the thousands on every rebuild (see Recycler).
  static void* operator new(std::size_t size) {
    return size == sizeof(Derived) ? Recycler<sizeof(Derived)>::allocate() : ::operator new(size);
  }
  static void operator delete(void* p, std::size_t size) noexcept {
    if (size == sizeof(Derived)) {
      Recycler<sizeof(Derived)>::release(p);
    } else {
      ::operator delete(p);
    }
  }

  /// The point's state, for the component's own code that works on its own points only.
  Values& values() noexcept { return v_; }
  const Values& values() const noexcept { return v_; }

  /// The state of any point of the interface, read through its members.
  static Values values_of(Interface& p) {
    Values v;
    v.read(p);
    return v;
  }

  void Copy(Arg p) override {
    Hold hold(this);
    v_.read(*p);
  }
  void S(Single vData) override { v_.S(vData); }
  Single S() override { return v_.S(); }

  void Plus2(Arg p1, Arg p2) override {
    Hold hold(this);
    each([&](Single& c, auto get) {
      const Single b = get(*p2);
      const Single a = get(*p1);
      op::plus2(c, a, b);
    });
  }
  void Minus(Arg p1) override {
    Hold hold(this);
    each([&](Single& c, auto get) { op::minus(c, get(*p1)); });
  }
  void Minus2(Arg p1, Arg p2) override {
    Hold hold(this);
    each([&](Single& c, auto get) {
      const Single b = get(*p2);
      const Single a = get(*p1);
      op::minus2(c, a, b);
    });
  }
  void Div2(Arg p1, Arg p2) override {
    Hold hold(this);
    each([&](Single& c, auto get) {
      const Single b = get(*p2);
      const Single a = get(*p1);
      op::div2(c, a, b);
    });
  }
  void Plus(Arg p1) override {
    Hold hold(this);
    each([&](Single& c, auto get) { op::plus(c, get(*p1)); });
  }
  void Plusf(Single factor) override {
    each([&](Single& c, auto) { op::plusf(c, factor); });
  }
  void Mult(Arg p1) override {
    Hold hold(this);
    each([&](Single& c, auto get) { op::mult(c, get(*p1)); });
  }
  void Div(Arg p1) override {
    Hold hold(this);
    each([&](Single& c, auto get) { op::div(c, get(*p1)); });
  }
  void Multf(Single factor) override {
    each([&](Single& c, auto) { op::multf(c, factor); });
  }
  void Divf(Single factor) override {
    each([&](Single& c, auto) { op::divf(c, factor); });
  }

 protected:
  Values v_;

 private:
  template <class F>
  void each(F&& f) {
    v_.each(f);
  }
};

}  // namespace corvane::detail
