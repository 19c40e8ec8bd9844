// tan and atan against MPFR's correctly rounded results: random arguments over every binade,
// the published hard-to-round arguments, special values, and the precise evaluation alone.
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

}  // namespace
