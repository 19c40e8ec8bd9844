// The design layer: a whole blade from its tables to the mesher's curve files and the review
// metrics, for the bundled impeller and for a 21-span blade at 200 points per side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "corvane/design.hpp"
#include "corvane/metrics.hpp"
#ifdef CORVANE_HAS_CAD
#include "corvane/cad.hpp"
#endif

namespace {

using namespace corvane::design;
namespace fs = std::filesystem;

/// A mixed-flow impeller with `spans` spans: quarter-circle meanlines about (Z 0, R 70) from
/// radius 50 (hub) to 25 (shroud), blade angles and thickness blended from hub to shroud.
std::string design_text(int spans) {
  std::ostringstream t;
  t.precision(9);
  t << "[blade]\ncount = 7\nrotation = \"-theta\"\n[edges]\nleading = \"elliptic\"\n";
  for (int k = 0; k < spans; ++k) {
    // spans must be at least 2, because spans - 1 divides. f runs from 0 at the first span to 1 at
    // the last.
    const double f = double(k) / (spans - 1);
    // The inlet radius is where the arc about R = 70 begins, so the straight inlet joins it
    // without a jump. At f = 0.5 the bend is 37.5 and the inlet 32.5.
    const double bend = 50 - 25 * f, inlet = 70 - bend;
    t << "[[span]]\nspan = " << f << "\nthickness = { S = [0, 0.15, 0.5, 0.85, 1], T = [" << 3 - f
      << ", " << 5 - 2 * f << ", " << 5 - 2 * f << ", " << 3.5 - f << ", " << 2.5 - f
      << "] }\n[span.meanline]\nZ = [-20, -10, 0";
    // Six arc points at 15 degree steps, the last at 90 degrees where Z equals bend and R equals
    // 70. Z and R each get 3 inlet, 6 arc and 2 outlet values, and the two loops must stay in
    // step.
    for (int i = 1; i <= 6; ++i) t << ", " << bend * std::sin(i * std::numbers::pi / 12);
    t << ", " << bend << ", " << bend << "]\nR = [" << inlet << ", " << inlet << ", " << inlet;
    for (int i = 1; i <= 6; ++i) t << ", " << 70 - bend * std::cos(i * std::numbers::pi / 12);
    t << ", 80, 90]\n[span.angles]\nS = [0, 0.1, 0.25, 0.4, 0.55, 0.7, 0.85, 1]\nBeta = [";
    const double hub[] = {12, 13.5, 17, 23, 31, 40, 47, 52},
                 tip[] = {48, 49, 51, 54, 57, 59, 60, 60};
    // Blends each angle linearly: the first one is 12 at the hub, 48 at the tip and 30 at f = 0.5.
    for (int i = 0; i < 8; ++i) t << (i ? ", " : "") << hub[i] + f * (tip[i] - hub[i]);
    t << "]\n";
  }
  return t.str();
}

void run(benchmark::State& state, const std::string& text, const std::string& base, int points,
         bool step = false, int spans = 0, bool metrics = true) {
  const std::string dir = (fs::temp_directory_path() / "corvane-design-bench").string();
  for (auto _ : state) {
    const Blade blade(parse_design(text, "bench.toml", base), points);
    std::vector<NamedFile> extra;
#ifdef CORVANE_HAS_CAD
    if (step) {
      corvane::cad::ExportOptions options;
      options.step = true;
      extra = corvane::cad::cad_files(blade, options);
    }
#else
    (void)step;
#endif
    write_blade(blade, dir, spans, extra, metrics);
  }
  fs::remove_all(dir);
}

std::string example_text() {
  std::ostringstream text;
  text << std::ifstream(fs::path(CORVANE_SOURCE_DIR) / "tests/data/impeller/blade.toml").rdbuf();
  return text.str();
}
const std::string kExampleDir = CORVANE_SOURCE_DIR "/tests/data/impeller";

void BladeExample(benchmark::State& state) { run(state, example_text(), kExampleDir, 100); }
BENCHMARK(BladeExample)->Unit(benchmark::kMillisecond);

/// The same to the curve files alone, as the command's --no-metrics writes them.
void BladeExampleNoMetrics(benchmark::State& state) {
  run(state, example_text(), kExampleDir, 100, false, 0, false);
}
BENCHMARK(BladeExampleNoMetrics)->Unit(benchmark::kMillisecond);

void Blade21Spans(benchmark::State& state) { run(state, design_text(21), "", 200); }
BENCHMARK(Blade21Spans)->Unit(benchmark::kMillisecond);

/// The review metrics' cost: the same 21-span blade written without them, and the bundled
/// impeller's three given spans written at 21 (18 blended between them), with and without.
void Blade21SpansNoMetrics(benchmark::State& state) {
  run(state, design_text(21), "", 200, false, 0, false);
}
BENCHMARK(Blade21SpansNoMetrics)->Unit(benchmark::kMillisecond);

void BladeExample21Spans(benchmark::State& state) {
  run(state, example_text(), kExampleDir, 200, false, 21, state.range(0) != 0);
}
BENCHMARK(BladeExample21Spans)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

/// What each step of the bundled impeller's 21-span, 200-point job costs: the design text
/// parsed and checked; the given spans built; the 21 sections written (18 blended); their
/// metrics; the files' text and the files written as a set.
enum class Step { Parse, Build, Sections, Metrics, Write };
void ImpellerStep(benchmark::State& state) {
  const auto step = static_cast<Step>(state.range(0));
  const std::string text = example_text();
  const BladeDesign design = parse_design(text, "blade.toml", kExampleDir);
  const Blade blade(design, 200);
  const std::vector<ShapedSection> sections = blade.shaped_sections(21);
  BladeWrite write;
  write.sections = sections;
  write.metrics = std::make_unique<corvane::design::BladeMetrics>(measure(blade, sections));
  const std::string dir = (fs::temp_directory_path() / "corvane-step-bench").string();
  for (auto _ : state) {
    switch (step) {
      case Step::Parse:
        benchmark::DoNotOptimize(parse_design(text, "blade.toml", kExampleDir).spans.data());
        break;
      case Step::Build:
        benchmark::DoNotOptimize(Blade(design, 200).given().data());
        break;
      case Step::Sections:
        benchmark::DoNotOptimize(blade.shaped_sections(21).data());
        break;
      case Step::Metrics:
        benchmark::DoNotOptimize(measure(blade, sections).spans.data());
        break;
      case Step::Write:
        write_blade(blade, dir, write);
        break;
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(ImpellerStep)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

const std::string kRotor = CORVANE_SOURCE_DIR "/examples/axial-rotor/blade.toml";

/// The axial rotor from its channel and laws to its sections, in process, at `range(0)`
/// spans and 100 points per side (the design read once; the spans resolved and built).
void AxialRotorSections(benchmark::State& state) {
  const BladeDesign design = read_design(kRotor);
  const int spans = static_cast<int>(state.range(0));
  for (auto _ : state) {
    BladeDesign d = design;
    set_spans(d, spans);
    const Blade blade(std::move(d), 100);
    benchmark::DoNotOptimize(blade.given().data());
  }
}
BENCHMARK(AxialRotorSections)->Arg(3)->Arg(21)->Arg(101)->Unit(benchmark::kMillisecond);

/// One parameter changed and the axial rotor rebuilt at its own spans and 100 points: the
/// design's text parsed again (as a front does after an edit) and every span built.
void AxialRotorOneChange(benchmark::State& state) {
  std::ostringstream text;
  text << std::ifstream(kRotor).rdbuf();
  std::string t = text.str();
  const std::string key = "front = 0.3";
  const std::size_t at = t.find(key);
  int i = 0;
  for (auto _ : state) {
    t.replace(at, key.size(), i++ % 2 ? "front = 0.3" : "front = 0.2");
    const Blade blade(parse_design(t, "blade.toml", ""), 100);
    benchmark::DoNotOptimize(blade.given().data());
  }
}
BENCHMARK(AxialRotorOneChange)->Unit(benchmark::kMillisecond);

#ifdef CORVANE_HAS_CAD
void StepExample(benchmark::State& state) { run(state, example_text(), kExampleDir, 100, true); }
BENCHMARK(StepExample)->Unit(benchmark::kMillisecond);

void Step21Spans(benchmark::State& state) { run(state, design_text(21), "", 200, true); }
BENCHMARK(Step21Spans)->Unit(benchmark::kMillisecond);

/// The solid's parts for the 21-span blade, built once outside the loop: the solid alone
/// (surfaces, sewing, end faces, fix and check: no file asked for), and the solid with its
/// STEP text (the translation and the writer).
void SolidParts(benchmark::State& state) {
  const Blade blade(parse_design(design_text(21), "bench.toml", ""), 200);
  corvane::cad::ExportOptions options;
  options.step = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(corvane::cad::cad_files(blade, options).data());
}
BENCHMARK(SolidParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
