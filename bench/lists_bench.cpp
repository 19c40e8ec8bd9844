// Point lists at their limit: fill 32752 points, search every key, clear.
#include <benchmark/benchmark.h>

#include <vector>

#include "corvane/corvane.hpp"

namespace {

using namespace corvane;

template <class List, class Point>
void FillSearchClear(benchmark::State& state) {
  // The count, and so every index, fits the 16-bit Integer, whose maximum is 32767.
  const int n = 32752;
  std::vector<Ref<Point>> points;
  for (int i = 0; i < n; ++i) {
    points.push_back(create<Point>());
    points.back()->S(static_cast<Single>(i));
  }
  auto list = create<List>();
  for (auto _ : state) {
    for (const auto& p : points) list->Add(p);
    long sum = 0;
    // Each key lies halfway between two neighbouring S values, and the last lies beyond the final
    // point. Values of this size plus 0.5 are exact in Single.
    for (int i = 0; i < n; ++i) sum += list->FindIndexFromS(static_cast<Single>(i) + 0.5f);
    benchmark::DoNotOptimize(sum);
    // Emptying the list lets the next pass add the same points again from the start.
    list->Clear();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(FillSearchClear<ADatArr, ADat>)->Unit(benchmark::kMillisecond);
BENCHMARK(FillSearchClear<MDatArr, MDat>)->Unit(benchmark::kMillisecond);

void MeanlineMeasure(benchmark::State& state) {
  auto list = create<MDatArr>();
  for (int i = 0; i < 32752; ++i) {
    auto p = create<MDat>();
    p->Z(static_cast<Single>(i));
    // R rises from 1, so no point has a zero radius.
    p->R(1.0f + static_cast<Single>(i) * 0.001f);
    list->Add(p);
  }
  for (auto _ : state) list->Setup();
  state.SetItemsProcessed(state.iterations() * 32752);
}
BENCHMARK(MeanlineMeasure)->Unit(benchmark::kMillisecond);

}  // namespace
