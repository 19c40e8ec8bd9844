// The fit of a published blade: NASA Rotor 37's 13 sections to a channel design with the laws
// over the span (the command's defaults), the whole fit as corvane fit runs it.

#include <benchmark/benchmark.h>

#include <string>

#include "corvane/fit.hpp"

namespace {

void FitRotor37(benchmark::State& state) {
  const std::string dir = std::string(CORVANE_SOURCE_DIR) + "/examples/rotor37/";
  corvane::fit::Reference ref =
      corvane::fit::read_reference(dir + "sections.csv", dir + "hub.csv", dir + "shroud.csv");
  ref.length_unit = "cm";
  corvane::fit::Options o;
  o.count = 36;
  for (auto _ : state) benchmark::DoNotOptimize(corvane::fit::fit(ref, o));
}
BENCHMARK(FitRotor37)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
