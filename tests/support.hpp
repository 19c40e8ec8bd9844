#pragma once

// Helpers shared by the suites: error expectations, bit-exact float comparison, and points
// implemented by the host that record the calls made on them.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/corvane.hpp"

namespace corvane::testing_support {

constexpr Single kInf = std::numeric_limits<Single>::infinity();
constexpr Single kNaN = std::numeric_limits<Single>::quiet_NaN();

/// The error number `f` raises, or 0 when it returns normally.
inline int error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

inline std::uint32_t bits(Single v) { return std::bit_cast<std::uint32_t>(v); }

#define EXPECT_SAME_SINGLE(actual, expected) \
  EXPECT_EQ(::corvane::testing_support::bits(actual), ::corvane::testing_support::bits(expected))

/// A log of the calls that host-implemented points receive, as "name.Member" strings.
using CallLog = std::vector<std::string>;

/// A host's own angle point: stores its fields, logs every call, and can be told to fail
/// in one getter (with a component error or with its own exception).
class HostADat final : public ADat {
 public:
  HostADat(std::string name, CallLog* log) : name_(std::move(name)), log_(log) {}
  ~HostADat() override {
    if (log_) log_->push_back(name_ + ".gone");
  }
  Single s = 0, theta = 0, beta = 0;
  std::string fail_on;              ///< member name whose call throws
  std::function<void()> fail_with;  ///< how it throws; a std::runtime_error by default
  std::function<void()> on_call;    ///< runs on every logged call

  void Copy(const Ref<ADat>& apnt) override {
    note("Copy");
    s = apnt->S();
    theta = apnt->Theta();
    beta = apnt->Beta();
  }
  void Beta(Single v) override { note("Beta="), beta = v; }
  Single Beta() override { return note("Beta"), beta; }
  void Theta(Single v) override { note("Theta="), theta = v; }
  Single Theta() override { return note("Theta"), theta; }
  void S(Single v) override { note("S="), s = v; }
  Single S() override { return note("S"), s; }
  void Plus2(const Ref<ADat>&, const Ref<ADat>&) override { note("Plus2"); }
  void Minus(const Ref<ADat>&) override { note("Minus"); }
  void Minus2(const Ref<ADat>&, const Ref<ADat>&) override { note("Minus2"); }
  void Div2(const Ref<ADat>&, const Ref<ADat>&) override { note("Div2"); }
  void Plus(const Ref<ADat>&) override { note("Plus"); }
  void Plusf(Single) override { note("Plusf"); }
  void Mult(const Ref<ADat>&) override { note("Mult"); }
  void Div(const Ref<ADat>&) override { note("Div"); }
  void Multf(Single) override { note("Multf"); }
  void Divf(Single) override { note("Divf"); }

 private:
  void note(const char* member) {
    if (log_) log_->push_back(name_ + "." + member);
    if (on_call) on_call();
    if (fail_on == member) {
      if (fail_with) fail_with();
      throw std::runtime_error("host failure in " + fail_on);
    }
  }
  std::string name_;
  CallLog* log_;
};

/// A host's own meanline point, like HostADat.
class HostMDat final : public MDat {
 public:
  HostMDat(std::string name, CallLog* log) : name_(std::move(name)), log_(log) {}
  ~HostMDat() override {
    if (log_) log_->push_back(name_ + ".gone");
  }
  Single s = 0, m = 0, mp = 0, r = 0, z = 0;
  std::string fail_on;
  std::function<void()> fail_with;
  std::function<void()> on_call;

  void Copy(const Ref<MDat>& p) override {
    note("Copy");
    s = p->S();
    m = p->M();
    mp = p->Mp();
    r = p->R();
    z = p->Z();
  }
  void Z(Single v) override { note("Z="), z = v; }
  Single Z() override { return note("Z"), z; }
  void R(Single v) override { note("R="), r = v; }
  Single R() override { return note("R"), r; }
  void Mp(Single v) override { note("Mp="), mp = v; }
  Single Mp() override { return note("Mp"), mp; }
  void M(Single v) override { note("M="), m = v; }
  Single M() override { return note("M"), m; }
  void S(Single v) override { note("S="), s = v; }
  Single S() override { return note("S"), s; }
  Single Dist(const Ref<MDat>& other) override {
    note("Dist");
    const Single r1 = other->R();
    const Single z1 = other->Z();
    const double dz = static_cast<double>(z) - z1;
    const double dr = static_cast<double>(r) - r1;
    // The same rule as the component's own points: an invalid difference is an overflow.
    if ((std::isnan(dz) && !std::isnan(z) && !std::isnan(z1)) ||
        (std::isnan(dr) && !std::isnan(r) && !std::isnan(r1)))
      throw Error(OverflowError);
    return static_cast<Single>(std::sqrt(dr * dr + dz * dz));
  }
  void Plus2(const Ref<MDat>&, const Ref<MDat>&) override { note("Plus2"); }
  void Minus(const Ref<MDat>&) override { note("Minus"); }
  void Minus2(const Ref<MDat>&, const Ref<MDat>&) override { note("Minus2"); }
  void Div(const Ref<MDat>&) override { note("Div"); }
  void Div2(const Ref<MDat>&, const Ref<MDat>&) override { note("Div2"); }
  void Plus(const Ref<MDat>&) override { note("Plus"); }
  void Plusf(Single) override { note("Plusf"); }
  void Mult(const Ref<MDat>&) override { note("Mult"); }
  void Multf(Single) override { note("Multf"); }
  void Divf(Single) override { note("Divf"); }

 private:
  void note(const char* member) {
    if (log_) log_->push_back(name_ + "." + member);
    if (on_call) on_call();
    if (fail_on == member) {
      if (fail_with) fail_with();
      throw std::runtime_error("host failure in " + fail_on);
    }
  }
  std::string name_;
  CallLog* log_;
};

inline Ref<ADat> adat(Single s, Single theta, Single beta) {
  auto p = create<ADat>();
  p->S(s);
  p->Theta(theta);
  p->Beta(beta);
  return p;
}

inline Ref<MDat> mdat(Single z, Single r) {
  auto p = create<MDat>();
  p->Z(z);
  p->R(r);
  return p;
}

}  // namespace corvane::testing_support
