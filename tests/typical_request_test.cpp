// The typical request end to end on a curved meanline that turns from axial to radial:
// MDef -> MaxMp -> ADef -> ComputeTheta, checked against closed forms, against the host's
// own control points, and bit for bit against a stored result (so that every build, at
// every optimisation level, gives the same numbers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support.hpp"

namespace corvane {
namespace {

using namespace testing_support;

// An axial inlet at R = 30, a quarter circle of radius 40 about (Z 0, R 70), a radial outlet
// at Z = 40 up to R = 90.
std::vector<std::pair<Single, Single>> bend() {
  std::vector<std::pair<Single, Single>> zr = {{-20, 30}, {-10, 30}};
  for (int deg = 0; deg <= 90; deg += 15) {
    const double t = deg * M_PI / 180;
    zr.emplace_back(static_cast<Single>(40 * std::sin(t)),
                    static_cast<Single>(70 - 40 * std::cos(t)));
  }
  zr.emplace_back(40.0f, 80.0f);
  zr.emplace_back(40.0f, 90.0f);
  return zr;
}

// The exact m' of that path: 20/30 + the arc's integral of 40 dt / (70 - 40 cos t) + ln(90/70).
double bend_mprime() {
  const double a = 70, b = 40;
  const double arc = 40 * 2 / std::sqrt(a * a - b * b) * std::atan(std::sqrt((a + b) / (a - b)));
  return 20.0 / 30.0 + arc + std::log(90.0 / 70.0);
}

struct Request {
  Ref<MDef> meanline = create<MDef>();
  Ref<ADef> angles = create<ADef>();
  std::vector<Ref<MDat>> mctrl;
  std::vector<Ref<ADat>> actrl;

  Request() {
    for (auto [z, r] : bend()) {
      mctrl.push_back(mdat(z, r));
      meanline->Add(mctrl.back());
    }
    // Blade angle (radians) rising with a change in the sign of its curvature.
    const Single s[] = {0, 0.15f, 0.35f, 0.6f, 0.85f, 1};
    const Single beta[] = {0.50f, 0.58f, 0.80f, 1.02f, 1.10f, 1.12f};
    for (int i = 0; i < 6; ++i) {
      actrl.push_back(adat(s[i], 0, beta[i]));
      angles->Add(actrl.back());
    }
    angles->MaxMp(meanline->MaxMp());
    angles->LETheta(0.05f);
    angles->ComputeTheta();
  }
};

TEST(TypicalRequest, MeanlineMeasuresTheBend) {
  Request q;
  const Single max_mp = q.meanline->MaxMp();
  EXPECT_NEAR(max_mp, bend_mprime(), 2e-3 * bend_mprime());
  // The control points show S, M and Mp through the host's own references.
  EXPECT_EQ(q.mctrl.back()->Mp(), max_mp);
  EXPECT_NEAR(q.mctrl.back()->S(), 1, 1e-7);
  for (std::size_t k = 1; k < q.mctrl.size(); ++k) {
    EXPECT_GT(q.mctrl[k]->Mp(), q.mctrl[k - 1]->Mp());
    EXPECT_GT(q.mctrl[k]->S(), q.mctrl[k - 1]->S());
  }
  // Lookups by Mp: the point half way along m' lies on the bend.
  auto mid = q.meanline->InterpMp(max_mp / 2);
  const double dz = mid->Z(), dr = 70.0 - mid->R();
  EXPECT_NEAR(std::hypot(dz, dr), 40, 0.2);
}

TEST(TypicalRequest, WrapAngleFromBladeAngle) {
  Request q;
  const Single max_mp = q.angles->MaxMp();
  // Theta rises with S (Beta > 0) from LETheta; the control points hold the written values.
  EXPECT_EQ(q.actrl.front()->Theta(), 0.05f);
  for (std::size_t k = 1; k < q.actrl.size(); ++k)
    EXPECT_GT(q.actrl[k]->Theta(), q.actrl[k - 1]->Theta());
  EXPECT_EQ(q.angles->MaxTheta(), q.actrl.back()->Theta());
  // Against a fine trapezoid rule over the spline itself.
  double theta = 0.05;
  const int steps = 20000;
  for (int i = 1; i <= steps; ++i) {
    const Single s0 = static_cast<Single>(i - 1) / steps, s1 = static_cast<Single>(i) / steps;
    const double b0 = q.angles->InterpS(s0)->Beta(), b1 = q.angles->InterpS(s1)->Beta();
    theta += (s1 - s0) * (std::tan(b0) + std::tan(b1)) / 2 * max_mp;
  }
  EXPECT_NEAR(q.angles->MaxTheta(), theta, 1e-4 * theta);
}

TEST(TypicalRequest, ConstantBladeAngleGivesAWrapLinearInMprime) {
  Request q;
  auto d = create<ADef>();
  d->Add(adat(0, 0, 0.6f));
  d->Add(adat(0.5f, 0, 0.6f));
  d->Add(adat(1, 0, 0.6f));
  d->MaxMp(q.meanline->MaxMp());
  d->ComputeTheta();
  for (Integer i = 0; i <= 100; i += 10) {
    const auto p = d->IntItemAt(i);
    EXPECT_NEAR(p->Theta(), std::tan(0.6f) * p->S() * q.meanline->MaxMp(), 2e-6) << i;
  }
}

// Every resampled value of both definitions, as the bits of the Singles.
std::string fingerprint(const Request& q) {
  std::ostringstream out;
  out << std::hex;
  for (Integer i = 0;; ++i) {
    auto p = q.meanline->IntItemAt(i);
    if (!p) break;
    out << "m " << bits(p->S()) << ' ' << bits(p->M()) << ' ' << bits(p->Mp()) << ' '
        << bits(p->R()) << ' ' << bits(p->Z()) << '\n';
  }
  for (Integer i = 0;; ++i) {
    auto p = q.angles->IntItemAt(i);
    if (!p) break;
    out << "a " << bits(p->S()) << ' ' << bits(p->Theta()) << ' ' << bits(p->Beta()) << '\n';
  }
  return out.str();
}

TEST(TypicalRequest, SameBitsInEveryBuild) {
  Request q;
  const std::string actual = fingerprint(q);
  const std::string path = CORVANE_TEST_DATA "/expected/typical_request.txt";
  // CORVANE_WRITE_EXPECTED=FILE writes this build's bits there (to replace the stored file
  // by hand after a deliberate change); the comparison runs all the same.
  if (const char* out = std::getenv("CORVANE_WRITE_EXPECTED")) std::ofstream(out) << actual;
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_TRUE(actual == expected.str()) << "resampled values differ from " << path;
}

}  // namespace
}  // namespace corvane
