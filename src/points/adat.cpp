#include "corvane/adat.hpp"

#include "corvane/create.hpp"
#include "points/point.hpp"

namespace corvane {
namespace {

/// An angle point: S, then the vector (Theta, Beta).
class ADatObject final : public detail::Point<ADat, ADatObject> {
 public:
  void Copy(const Ref<ADat>& apnt) override {
    detail::Hold hold(this);
    s_ = apnt->S();
    theta_ = apnt->Theta();
    beta_ = apnt->Beta();
  }
  void Beta(Single vData) override { beta_ = vData; }
  Single Beta() override { return beta_; }
  void Theta(Single vData) override { theta_ = vData; }
  Single Theta() override { return theta_; }
  void S(Single vData) override { s_ = vData; }
  Single S() override { return s_; }

  template <class F>
  void each(F& f) {
    f(theta_, [](ADat& p) { return p.Theta(); });
    f(beta_, [](ADat& p) { return p.Beta(); });
  }

 private:
  Single s_ = 0;
  Single theta_ = 0;
  Single beta_ = 0;
};

}  // namespace

template <>
Ref<ADat> create<ADat>() {
  return Ref<ADat>::adopt(new ADatObject);
}

}  // namespace corvane
