#include "corvane/mdat.hpp"

#include "corvane/create.hpp"
#include "points/point.hpp"

namespace corvane {
namespace {

using detail::Dbl;
using detail::store;

/// A meanline point: S, then the vector (M, Mp, R, Z).
class MDatObject final : public detail::Point<MDat, MDatObject> {
 public:
  void Copy(const Ref<MDat>& mpnt) override {
    detail::Hold hold(this);
    s_ = mpnt->S();
    m_ = mpnt->M();
    mp_ = mpnt->Mp();
    r_ = mpnt->R();
    z_ = mpnt->Z();
  }
  void Z(Single vData) override { z_ = vData; }
  Single Z() override { return z_; }
  void R(Single vData) override { r_ = vData; }
  Single R() override { return r_; }
  void Mp(Single vData) override { mp_ = vData; }
  Single Mp() override { return mp_; }
  void M(Single vData) override { m_ = vData; }
  Single M() override { return m_; }
  void S(Single vData) override { s_ = vData; }
  Single S() override { return s_; }

  Single Dist(const Ref<MDat>& mpnt) override {
    detail::Hold hold(this);
    const Single r1 = mpnt->R();
    const Single z1 = mpnt->Z();
    double dz, a, dr, b, sum, d;
    store(dz, Dbl(z_) - z1);
    store(a, detail::power(dz, 2.0));
    store(dr, Dbl(r_) - r1);
    store(b, detail::power(dr, 2.0));
    store(sum, Dbl(b) + a);
    store(d, detail::square_root(sum));
    return static_cast<Single>(d);  // the one rounding left untested: +infinity when too far
  }

  template <class F>
  void each(F& f) {
    f(m_, [](MDat& p) { return p.M(); });
    f(mp_, [](MDat& p) { return p.Mp(); });
    f(r_, [](MDat& p) { return p.R(); });
    f(z_, [](MDat& p) { return p.Z(); });
  }

 private:
  Single s_ = 0;
  Single m_ = 0;
  Single mp_ = 0;
  Single r_ = 0;
  Single z_ = 0;
};

}  // namespace

template <>
Ref<MDat> create<MDat>() {
  return Ref<MDat>::adopt(new MDatObject);
}

}  // namespace corvane
