// The corvane command on the bundled impeller: the in-process pipeline (read, compute, write)
// and the whole command as a process.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "corvane/design.hpp"
#include "corvane/files.hpp"

extern char** environ;

namespace {

using namespace corvane::design;
const std::string kExample = std::string(CORVANE_SOURCE_DIR) + "/examples/impeller/";

void CamberPipeline(benchmark::State& state) {
  const std::string out = (std::filesystem::temp_directory_path() / "corvane-bench.csv").string();
  for (auto _ : state) {
    const Table m = read_meanline(kExample + "meanline.csv");
    const Table a = read_angles(kExample + "angles.csv", true);
    const Camber c = camber_line(m, a, {});
    corvane::files::write_file_atomically(out, [&](std::ostream& o) {
      for (const auto& p : c.points) o << p.s << ',' << p.theta << ',' << p.x << ',' << p.y << '\n';
    });
  }
  std::remove(out.c_str());
}
BENCHMARK(CamberPipeline)->Unit(benchmark::kMillisecond);

void CamberCommand(benchmark::State& state) {
  const std::string out = (std::filesystem::temp_directory_path() / "corvane-bench.csv").string();
  // posix_spawn takes non-const char pointers, which string literals cannot give, so the arguments
  // live in strings that outlast every launch.
  std::string args[] = {CORVANE_COMMAND,
                        "camber",
                        "--meanline",
                        kExample + "meanline.csv",
                        "--angles",
                        kExample + "angles.csv",
                        "--degrees",
                        "-o",
                        out};
  // The null entry ends the list, since posix_spawn is given no argument count.
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                  args[5].data(), args[6].data(), args[7].data(), args[8].data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // The child's descriptor 1 is opened on /dev/null, which keeps its standard output out of the
  // benchmark report; standard error is left alone.
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", 1 /* O_WRONLY */, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start the command");
      break;
    }
    int status = 0;
    // Waiting inside the loop makes each pass last until the child has exited, and reaps it so
    // that no zombies pile up.
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&quiet);
  std::remove(out.c_str());
}
BENCHMARK(CamberCommand)->Unit(benchmark::kMillisecond);

}  // namespace
