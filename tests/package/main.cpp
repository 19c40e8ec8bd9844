// Walks the typical request through the installed package.
#include <corvane/corvane.hpp>
#include <cstdio>

// Builds a straight meanline from (Z, R) = (0, 1) to (3, 5), passes its MaxMp to an angle
// definition with Beta 0.5 at both ends, and exits 0 only if MaxTheta exceeds 1.
int main() {
  using namespace corvane;
  auto meanline = ref_cast<MDef>(create("CorvaneCommon121.MDef"));
  for (Single z : {0.0f, 3.0f}) {
    auto p = create<MDat>();
    p->Z(z);
    p->R(1 + z * 4 / 3);
    meanline->Add(p);
  }
  auto angles = create<ADef>();
  for (Single s : {0.0f, 1.0f}) {
    auto a = create<ADat>();
    a->S(s);
    a->Beta(0.5f);
    angles->Add(a);
  }
  angles->MaxMp(meanline->MaxMp());
  angles->ComputeTheta();
  std::printf("MaxMp %.6f MaxTheta %.6f\n", meanline->MaxMp(), angles->MaxTheta());
  return angles->MaxTheta() > 1.0f ? 0 : 1;
}
