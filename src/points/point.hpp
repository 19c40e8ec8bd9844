#pragma once

#include "corvane/ref.hpp"
#include "frame/component.hpp"
#include "frame/numeric.hpp"

namespace corvane::detail {

/// The component-wise arithmetic that ADat and MDat share. `Derived::each(f)` calls
/// f(field, getter) for every component of the point vector, in order, where getter(point)
/// reads the same component of another point through its interface.
///
/// Each component is one statement: its inputs are read, its result stored and then tested,
/// before anything of the next component is read. So an argument may be the point itself,
/// and a failure leaves the earlier components updated and the later ones untouched.
template <class Interface, class Derived>
class Point : public Component<Interface> {
 public:
  using Arg = const Ref<Interface>&;

  void Plus2(Arg p1, Arg p2) override {
    Hold hold(this);
    each([&](Single& c, auto get) {
      const Single b = get(*p2);
      const Single a = get(*p1);
      store(c, Dbl(b) + a);
    });
  }
  void Minus(Arg p1) override {
    Hold hold(this);
    each([&](Single& c, auto get) {
      const Single a = get(*p1);
      store(c, Dbl(c) - a);
    });
  }
  void Minus2(Arg p1, Arg p2) override {
    Hold hold(this);
    each([&](Single& c, auto get) {
      const Single b = get(*p2);
      const Single a = get(*p1);
      store(c, Dbl(a) - b);
    });
  }
  void Div2(Arg p1, Arg p2) override {
    Hold hold(this);
    each([&](Single& c, auto get) {
      const Single b = get(*p2);
      const Single a = get(*p1);
      store(c, Dbl(a) / b);
    });
  }
  void Plus(Arg p1) override {
    Hold hold(this);
    each([&](Single& c, auto get) {
      const Single a = get(*p1);
      store(c, Dbl(a) + c);
    });
  }
  void Plusf(Single factor) override {
    each([&](Single& c, auto) { store(c, Dbl(c) + factor); });
  }
  void Mult(Arg p1) override {
    Hold hold(this);
    each([&](Single& c, auto get) {
      const Single a = get(*p1);
      store(c, Dbl(a) * c);
    });
  }
  void Div(Arg p1) override {
    Hold hold(this);
    each([&](Single& c, auto get) {
      const Single a = get(*p1);
      store(c, Dbl(c) / a);
    });
  }
  void Multf(Single factor) override {
    each([&](Single& c, auto) { store(c, Dbl(c) * factor); });
  }
  void Divf(Single factor) override {
    each([&](Single& c, auto) { store(c, Dbl(factor) / c); });
  }

 private:
  template <class F>
  void each(F&& f) {
    static_cast<Derived*>(this)->each(f);
  }
};

}  // namespace corvane::detail
