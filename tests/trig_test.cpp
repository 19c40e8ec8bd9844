// tan, atan, sin, cos, atan2, hypot, expm1 and x^(3/2) against MPFR's correctly rounded
// results: random arguments over every binade and where blades need them, the published
// hard-to-round arguments, exact and halfway results, special values, and the precise
// evaluations alone.
#include "frame/trig.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using corvane::detail::atan_precise;
using corvane::detail::atan_rn;
using corvane::detail::tan_precise;
using corvane::detail::tan_rn;

struct Function {
  const char* name;
  double (*ours)(double);
  int (*reference)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
};

double tan_inline(double x) { return tan_rn(x); }
double tan_alone(double x) { return tan_precise(x); }
double atan_alone(double x) { return atan_precise(x); }
double atan_whole(double x) { return atan_rn(x); }

const Function kTan{"tan", tan_inline, mpfr_tan};
const Function kAtan{"atan", atan_whole, mpfr_atan};
const Function kTanPrecise{"tan_precise", tan_alone, mpfr_tan};
const Function kAtanPrecise{"atan_precise", atan_alone, mpfr_atan};

/// The binary64 value nearest to f(x), subnormals included.
class Reference {
 public:
  Reference() {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_init2(x_, 53);
    mpfr_init2(y_, 53);
  }
  ~Reference() {
    mpfr_clear(x_);
    mpfr_clear(y_);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  double operator()(const Function& f, double x) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    const int t = f.reference(y_, x_, MPFR_RNDN);
    mpfr_subnormalize(y_, t, MPFR_RNDN);
    return mpfr_get_d(y_, MPFR_RNDN);
  }

 private:
  mpfr_t x_, y_;
};

bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

/// Checks f on every argument; reports the first few differences and their count.
void expect_agrees(const Function& f, const std::vector<double>& args) {
  Reference reference;
  long differences = 0;
  for (const double x : args) {
    const double ours = f.ours(x), want = reference(f, x);
    if (!same(ours, want) && ++differences <= 5)
      ADD_FAILURE() << f.name << "(" << std::hexfloat << x << ") = " << ours << ", MPFR gives "
                    << want;
  }
  EXPECT_EQ(differences, 0) << f.name << ": differences in " << args.size() << " arguments";
}

/// A binary64 value with a random sign and significand, in a binade drawn evenly from all.
double any_binade(std::mt19937_64& g) {
  const std::uint64_t sign = g() & (std::uint64_t{1} << 63);
  const std::uint64_t biased = g() % 2047;  // 0 (subnormals) to 2046
  return std::bit_cast<double>(sign | (biased << 52) | (g() >> 12));
}
/// The same over the binary32 binades: the angles the core hands to tan are binary32 values.
double any_single(std::mt19937_64& g) {
  const auto sign = static_cast<std::uint32_t>(g()) & 0x80000000u;
  const auto biased = static_cast<std::uint32_t>(g() % 255);
  return std::bit_cast<float>(sign | (biased << 23) | static_cast<std::uint32_t>(g() >> 41));
}

constexpr int kShards = 10;
constexpr int kPerShard = 1'000'000;

/// Shard `shard` of the random arguments of f: 10^7 in all for each function.
std::vector<double> random_arguments(const Function& f, int shard) {
  std::mt19937_64 g(0x5eed0000u + static_cast<unsigned>(shard) * 2u + (&f == &kAtan ? 1u : 0u));
  std::uniform_real_distribution<double> blade(-1.6, 1.6), wide(-8.0, 8.0);
  std::vector<double> args(kPerShard);
  for (int i = 0; i < kPerShard; ++i) {
    double& x = args[static_cast<std::size_t>(i)];
    switch (i % 4) {
      case 0:
        x = any_binade(g);
        break;
      case 1:
        x = &f == &kTan ? any_single(g) : any_binade(g) / any_binade(g);
        break;
      case 2:
        x = &f == &kTan ? static_cast<float>(blade(g)) : wide(g);
        break;
      default:
        x = blade(g);
        break;
    }
  }
  return args;
}

class RandomArguments : public testing::TestWithParam<std::tuple<const Function*, int>> {};

TEST_P(RandomArguments, AgreeWithMpfr) {
  const auto [f, shard] = GetParam();
  expect_agrees(*f, random_arguments(*f, shard));
}

INSTANTIATE_TEST_SUITE_P(Trig, RandomArguments,
                         testing::Combine(testing::Values(&kTan, &kAtan),
                                          testing::Range(0, kShards)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)->name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

std::vector<double> hard_cases(const char* file) {
  std::ifstream in(std::string(CORVANE_TEST_DATA) + "/data/" + file);
  std::vector<double> args;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const double x = std::strtod(line.c_str(), nullptr);
    args.push_back(x);
    args.push_back(-x);
  }
  return args;
}

TEST(Trig, HardToRoundArgumentsAgreeWithMpfr) {
  const std::vector<double> tan_args = hard_cases("tan_hard.txt");
  const std::vector<double> atan_args = hard_cases("atan_hard.txt");
  ASSERT_GT(tan_args.size(), 200u);
  ASSERT_GT(atan_args.size(), 200u);
  expect_agrees(kTan, tan_args);
  expect_agrees(kTanPrecise, tan_args);
  expect_agrees(kAtan, atan_args);
  expect_agrees(kAtanPrecise, atan_args);
}

/// The edges of every evaluation: zeros, the smallest numbers, the bounds where the methods
/// change, values next to multiples of pi/2, the largest numbers, infinities and NaN.
TEST(Trig, SpecialArgumentsAgreeWithMpfr) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> args = {0.0,
                              4.9e-324,
                              2.2250738585072014e-308,
                              0x1p-28,
                              0x1p-27,
                              0x1.0000000000001p-27,
                              0x1.fffffffffffffp-28,
                              1.25,
                              0x1.4000000000001p+0,
                              0x1.921fb54442d18p-1,
                              0x1.921fb54442d18p+0,
                              0x1.921fb54442d18p+1,
                              0x1p20,
                              0x1.fffffffffffffp+19,
                              0x1p60,
                              0x1.0000000000001p+60,
                              0x1.fffffffffffffp+1023,
                              1.0,
                              0.5,
                              0x1.6a09e667f3bcdp-1,
                              3.0,
                              1e22,
                              6381956970095103.0 * 0x1p797,
                              inf,
                              std::numeric_limits<double>::quiet_NaN()};
  const std::size_t n = args.size();
  for (std::size_t i = 0; i < n; ++i) args.push_back(-args[i]);
  for (const Function* f : {&kTan, &kAtan, &kTanPrecise, &kAtanPrecise}) expect_agrees(*f, args);
  EXPECT_TRUE(std::signbit(tan_rn(-0.0)));
  EXPECT_TRUE(std::signbit(atan_rn(-0.0)));
}

/// tan_rn_pair, two arguments at once, against tan_rn one at a time: blade angles, any
/// binade, the hard cases and special values, each paired with a random other one, so that
/// both lanes meet every kind of partner (one out of range, one undecided).
TEST(Trig, PairsAgreeWithOneAtATime) {
  std::mt19937_64 g(11);
  std::uniform_real_distribution<double> blade(-1.6, 1.6);
  std::vector<double> args = hard_cases("tan_hard.txt");
  for (const double x :
       {0.0, -0.0, 0x1p-27, 0x1.fffffffffffffp-28, 1.25, 0x1.4000000000001p+0,
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    args.push_back(x);
  for (int i = 0; i < 400000; ++i)
    args.push_back(i % 3 == 0 ? any_binade(g) : static_cast<float>(blade(g)));
  long differences = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const double x[2] = {args[i], args[g() % args.size()]};
    double r[2];
    corvane::detail::tan_rn_pair(x, r);
    for (int k = 0; k < 2; ++k)
      if (!same(r[k], tan_rn(x[k])) && ++differences <= 5)
        ADD_FAILURE() << "lane " << k << ": tan(" << std::hexfloat << x[k] << ") = " << r[k]
                      << ", one at a time " << tan_rn(x[k]);
  }
  EXPECT_EQ(differences, 0);
}

/// The precise evaluation on its own, which the fast one hides but for about one argument
/// in a few hundred.
TEST(Trig, PreciseEvaluationAgreesWithMpfr) {
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> blade(-1.6, 1.6);
  std::vector<double> args;
  for (int i = 0; i < 20000; ++i) args.push_back(i % 2 == 0 ? any_binade(g) : blade(g));
  expect_agrees(kTanPrecise, args);
  expect_agrees(kAtanPrecise, args);
}

// ---- sin, cos, atan2, hypot, expm1, x^(3/2) ----

using corvane::detail::atan2_precise;
using corvane::detail::atan2_rn;
using corvane::detail::cos_precise;
using corvane::detail::cos_rn;
using corvane::detail::expm1_precise;
using corvane::detail::expm1_rn;
using corvane::detail::hypot_precise;
using corvane::detail::hypot_rn;
using corvane::detail::pow_three_halves_rn;
using corvane::detail::sin_precise;
using corvane::detail::sin_rn;

int mpfr_three_halves(mpfr_ptr y, mpfr_srcptr x, mpfr_rnd_t rnd) {
  mpfr_t e;
  mpfr_init2(e, 8);
  mpfr_set_d(e, 1.5, MPFR_RNDN);
  const int t = mpfr_pow(y, x, e, rnd);
  mpfr_clear(e);
  return t;
}

const Function kSin{"sin", [](double x) { return sin_rn(x); }, mpfr_sin};
const Function kCos{"cos", [](double x) { return cos_rn(x); }, mpfr_cos};
const Function kExpm1{"expm1", [](double x) { return expm1_rn(x); }, mpfr_expm1};
const Function kThreeHalves{"pow(x, 1.5)", [](double x) { return pow_three_halves_rn(x); },
                            mpfr_three_halves};
const Function kSinPrecise{"sin_precise", [](double x) { return sin_precise(x); }, mpfr_sin};
const Function kCosPrecise{"cos_precise", [](double x) { return cos_precise(x); }, mpfr_cos};
const Function kExpm1Precise{"expm1_precise", [](double x) { return expm1_precise(x); },
                             mpfr_expm1};

/// A function of two arguments and its MPFR reference.
struct Function2 {
  const char* name;
  double (*ours)(double, double);
  int (*reference)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);
};
const Function2 kAtan2{"atan2", [](double y, double x) { return atan2_rn(y, x); }, mpfr_atan2};
const Function2 kHypot{"hypot", [](double x, double y) { return hypot_rn(x, y); }, mpfr_hypot};
const Function2 kAtan2Precise{"atan2_precise",
                              [](double y, double x) { return atan2_precise(y, x); }, mpfr_atan2};
const Function2 kHypotPrecise{"hypot_precise",
                              [](double x, double y) { return hypot_precise(x, y); }, mpfr_hypot};

using Pairs = std::vector<std::pair<double, double>>;

void expect_agrees(const Function2& f, const Pairs& args) {
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_t a, b, r;
  mpfr_inits2(53, a, b, r, static_cast<mpfr_ptr>(nullptr));
  long differences = 0;
  for (const auto& [x, y] : args) {
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_set_d(b, y, MPFR_RNDN);
    const int t = f.reference(r, a, b, MPFR_RNDN);
    mpfr_subnormalize(r, t, MPFR_RNDN);
    const double want = mpfr_get_d(r, MPFR_RNDN), ours = f.ours(x, y);
    if (!same(ours, want) && ++differences <= 5)
      ADD_FAILURE() << f.name << "(" << std::hexfloat << x << ", " << y << ") = " << ours
                    << ", MPFR gives " << want;
  }
  mpfr_clears(a, b, r, static_cast<mpfr_ptr>(nullptr));
  EXPECT_EQ(differences, 0) << f.name << ": differences in " << args.size() << " arguments";
}

/// Arguments of f: every binade, and the ranges blades use (angles to a few turns, lengths).
std::vector<double> elementary_arguments(const Function& f, int n, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> turn(-7.0, 7.0), near(-1.6, 1.6), far(-40.0, 40.0),
      length(0.0, 2000.0);
  std::vector<double> args(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double& x = args[static_cast<std::size_t>(i)];
    const int kind = i % 4;
    if (&f == &kThreeHalves) {
      const double k = static_cast<double>(g() >> 38);  // x = k^2 exactly: x^(3/2) = k^3
      // Results in the normal range, where it is correctly rounded (x >= 2^-681).
      x = kind == 0   ? std::fmax(std::fabs(any_binade(g)), 0x1p-681)
          : kind == 1 ? length(g)
          : kind == 2 ? k * k
                      : std::fabs(near(g));
    } else if (&f == &kExpm1) {
      x = kind == 0 ? any_binade(g) : kind == 1 ? far(g) : kind == 2 ? near(g) * 1e-3 : near(g);
    } else {
      x = kind == 0 ? any_binade(g) : kind == 1 ? turn(g) : kind == 2 ? near(g) : far(g);
    }
  }
  return args;
}

class ElementaryArguments : public testing::TestWithParam<const Function*> {};

TEST_P(ElementaryArguments, AgreeWithMpfr) {
  const Function& f = *GetParam();
  // MPFR's pow is the slowest of the references.
  const int n = &f == &kThreeHalves ? 300'000 : 1'000'000;
  expect_agrees(f, elementary_arguments(f, n, 0xe1e0u + f.name[0] + f.name[1]));
}

INSTANTIATE_TEST_SUITE_P(Elementary, ElementaryArguments,
                         testing::Values(&kSin, &kCos, &kExpm1, &kThreeHalves),
                         [](const auto& info) {
                           const std::string name = info.param->name;
                           return name.substr(0, name.find('('));
                         });

/// Pairs of f's arguments: every binade, blade-sized coordinates, and the exact and halfway
/// results of hypot (a Pythagorean triple whose hypotenuse has 54 bits lies halfway between
/// two doubles).
Pairs pair_arguments(int n, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> coordinate(-500.0, 500.0), unit(-1.0, 1.0);
  Pairs args;
  for (int i = 0; i < n; ++i) {
    switch (i % 5) {
      case 0:
        args.emplace_back(any_binade(g), any_binade(g));
        break;
      case 1:
        args.emplace_back(coordinate(g), coordinate(g));
        break;
      case 2:
        args.emplace_back(unit(g), unit(g) * 1e-6);
        break;
      case 3:
        args.emplace_back(coordinate(g), any_binade(g));
        break;
      default: {
        // p^2 + q^2 in [2^53, 2^54) odd: p, q of opposite parity near 2^26.5.
        const auto q = static_cast<double>((g() >> 40) + 70'000'000u);
        const double p = q + static_cast<double>(2 * (g() >> 52) + 1);
        args.emplace_back((p * p - q * q) * std::ldexp(1.0, static_cast<int>(g() % 40) - 20),
                          2 * p * q * std::ldexp(1.0, static_cast<int>(g() % 40) - 20));
        break;
      }
    }
  }
  return args;
}

TEST(Elementary, PairsAgreeWithMpfr) {
  const Pairs args = pair_arguments(300'000, 21);
  expect_agrees(kAtan2, args);
  expect_agrees(kHypot, args);
  Pairs swapped;
  for (const auto& [x, y] : args) swapped.emplace_back(y, -x);
  expect_agrees(kAtan2, swapped);
  expect_agrees(kHypot, swapped);
}

TEST(Elementary, SinCosAtOnceAreSinAndCosApart) {
  std::mt19937_64 g(9);
  std::uniform_real_distribution<double> turn(-7.0, 7.0);
  std::vector<double> args = hard_cases("sin_hard.txt");
  for (const double x : hard_cases("cos_hard.txt")) args.push_back(x);
  for (int i = 0; i < 300'000; ++i) args.push_back(i % 3 == 0 ? any_binade(g) : turn(g));
  for (const double x : {0.0, -0.0, 0x1p-27, 2.5, 5.5, 0x1.921fb54442d18p+1,
                         std::numeric_limits<double>::infinity()})
    args.push_back(x);
  long differences = 0;
  for (const double x : args) {
    double s, c;
    corvane::detail::sin_cos_rn(x, s, c);
    if ((!same(s, sin_rn(x)) || !same(c, cos_rn(x))) && ++differences <= 5)
      ADD_FAILURE() << "sincos(" << std::hexfloat << x << ") = " << s << ", " << c;
  }
  EXPECT_EQ(differences, 0);
}

TEST(Elementary, HypotOfThreeAgreesWithMpfr) {
  // The reference: the squares' sum exact in 400 bits, its root rounded once.
  mpfr_t a, sum, root;
  mpfr_init2(a, 400);
  mpfr_init2(sum, 400);
  mpfr_init2(root, 53);
  std::mt19937_64 g(3);
  std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
  long differences = 0;
  for (int i = 0; i < 200'000; ++i) {
    const double x = coordinate(g), y = i % 3 == 0 ? coordinate(g) * 1e-9 : coordinate(g);
    const double z = i % 5 == 0 ? 0.0 : coordinate(g);
    mpfr_set_zero(sum, 1);
    for (const double c : {x, y, z}) {
      mpfr_set_d(a, c, MPFR_RNDN);
      mpfr_sqr(a, a, MPFR_RNDN);
      mpfr_add(sum, sum, a, MPFR_RNDN);
    }
    mpfr_sqrt(root, sum, MPFR_RNDN);
    const double want = mpfr_get_d(root, MPFR_RNDN);
    const double ours = corvane::detail::hypot3_rn(x, y, z);
    if (!same(ours, want) && ++differences <= 5)
      ADD_FAILURE() << "hypot(" << std::hexfloat << x << ", " << y << ", " << z << ") = " << ours
                    << ", MPFR gives " << want;
  }
  mpfr_clears(a, sum, root, static_cast<mpfr_ptr>(nullptr));
  EXPECT_EQ(differences, 0);
  EXPECT_EQ(corvane::detail::hypot3_rn(2, -3, 6), 7);  // exact
  EXPECT_EQ(corvane::detail::hypot3_rn(std::numeric_limits<double>::quiet_NaN(), 1,
                                       -std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
}

Pairs hard_pairs(const char* file) {
  std::ifstream in(std::string(CORVANE_TEST_DATA) + "/data/" + file);
  Pairs args;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    char* end = nullptr;
    const double x = std::strtod(line.c_str(), &end);
    const double y = std::strtod(end, nullptr);
    for (const double sx : {1.0, -1.0})
      for (const double sy : {1.0, -1.0}) args.emplace_back(sx * x, sy * y);
  }
  return args;
}

TEST(Elementary, HardToRoundArgumentsAgreeWithMpfr) {
  const std::vector<double> sin_args = hard_cases("sin_hard.txt");
  const std::vector<double> cos_args = hard_cases("cos_hard.txt");
  const std::vector<double> expm1_args = hard_cases("expm1_hard.txt");
  ASSERT_GT(sin_args.size(), 700u);
  ASSERT_GT(cos_args.size(), 700u);
  ASSERT_GT(expm1_args.size(), 700u);
  for (const Function* f : {&kSin, &kSinPrecise}) expect_agrees(*f, sin_args);
  for (const Function* f : {&kCos, &kCosPrecise}) expect_agrees(*f, cos_args);
  for (const Function* f : {&kExpm1, &kExpm1Precise}) expect_agrees(*f, expm1_args);
  const Pairs atan2_args = hard_pairs("atan2_hard.txt"), hypot_args = hard_pairs("hypot_hard.txt");
  ASSERT_GT(atan2_args.size(), 1500u);
  ASSERT_GT(hypot_args.size(), 1500u);
  for (const Function2* f : {&kAtan2, &kAtan2Precise}) expect_agrees(*f, atan2_args);
  for (const Function2* f : {&kHypot, &kHypotPrecise}) expect_agrees(*f, hypot_args);
}

/// Zeros, infinities, NaN, the bounds where the methods change, and the precise evaluations
/// alone on random arguments (the fast ones hide them but for one argument in many).
TEST(Elementary, SpecialArgumentsAndThePreciseEvaluationsAgreeWithMpfr) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> args = {0.0,
                              4.9e-324,
                              2.2250738585072014e-308,
                              0x1p-54,
                              0x1p-27,
                              0x1p-26,
                              0x1.fffffffffffffp-27,
                              2.5,
                              0x1.4000000000001p+1,
                              0x1.921fb54442d18p-1,
                              0x1.921fb54442d18p+0,
                              0x1.921fb54442d18p+1,
                              0x1p-10,
                              1.0,
                              38.0,
                              709.78,
                              709.8,
                              1e22,
                              0x1p20,
                              inf,
                              nan};
  const std::size_t n = args.size();
  for (std::size_t i = 0; i < n; ++i) args.push_back(-args[i]);
  for (const Function* f :
       {&kSin, &kCos, &kExpm1, &kThreeHalves, &kSinPrecise, &kCosPrecise, &kExpm1Precise})
    expect_agrees(*f, args);
  Pairs pairs;
  for (const double x : args)
    for (const double y : {0.0, -0.0, 1.0, -3.0, 1e-300, 1e300, inf, -inf, nan})
      pairs.emplace_back(x, y), pairs.emplace_back(y, x);
  for (const Function2* f : {&kAtan2, &kHypot, &kAtan2Precise, &kHypotPrecise})
    expect_agrees(*f, pairs);
  std::mt19937_64 g(5);
  std::vector<double> random;
  Pairs random_pairs;
  for (int i = 0; i < 20000; ++i) {
    random.push_back(i % 2 == 0 ? any_binade(g) : std::ldexp(static_cast<double>(g() >> 11), -52));
    random_pairs.emplace_back(any_binade(g), i % 2 == 0 ? any_binade(g) : random.back());
  }
  for (const Function* f : {&kSinPrecise, &kCosPrecise, &kExpm1Precise}) expect_agrees(*f, random);
  for (const Function2* f : {&kAtan2Precise, &kHypotPrecise}) expect_agrees(*f, random_pairs);
}

}  // namespace
