#include "plot.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <vector>

#include "corvane/design.hpp"

extern char** environ;

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

std::string extension_of(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

double degrees(Single radians) { return radians * 180.0 / std::numbers::pi; }

/// A private working folder, removed with everything in it when the plot is done.
class WorkFolder {
 public:
  WorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvane-plot-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
      throw InputError(std::string("cannot make a folder for the plot: ") + std::strerror(errno));
    path_ = buffer.data();
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string file(const char* name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

void write_data(const Camber& c, const WorkFolder& work) {
  std::ofstream controls(work.file("meanline_controls.dat"));
  for (auto [z, r] : c.meanline.controls) controls << z << ' ' << r << '\n';
  std::ofstream meanline(work.file("meanline.dat"));
  for (const auto& p : c.meanline.points) meanline << p.z << ' ' << p.r << '\n';
  std::ofstream camber(work.file("camber.dat"));
  camber.precision(9);
  for (const auto& p : c.points)
    camber << p.mp << ' ' << degrees(p.beta) << ' ' << degrees(p.theta) << ' ' << p.x << ' ' << p.y
           << '\n';
  std::ofstream angles(work.file("angle_controls.dat"));
  for (auto [s, angle] : c.controls)
    angles << static_cast<double>(s) * c.meanline.max_mp << ' ' << degrees(angle) << '\n';
}

void write_script(const Camber& c, const WorkFolder& work, const std::string& terminal) {
  std::ofstream gp(work.file("plot.gp"));
  gp << "set terminal " << terminal << " size 1200,900 font ',11'\n"
     << "set output 'plot.out'\n"
     << "set multiplot layout 2,2 title 'corvane camber line'\n"
     << "set grid\n"
     << "set key top left\n"
     << "set title 'Meridional view'\nset xlabel 'Z'\nset ylabel 'R'\nset size ratio -1\n"
     << "plot 'meanline.dat' using 1:2 with lines lw 2 title 'resampled meanline', "
        "'meanline_controls.dat' using 1:2 with linespoints pt 7 dt 2 title 'control polygon'\n"
     << "set size noratio\nset size 0.5,0.5\n"
     << "set title 'Blade angle'\nset xlabel \"m'\"\nset ylabel 'Beta [deg]'\n"
     << "plot 'camber.dat' using 1:2 with lines lw 2 title 'Beta'"
     << (c.from_beta ? ", 'angle_controls.dat' using 1:2 with points pt 7 title 'given'\n" : "\n")
     << "set title 'Wrap angle'\nset ylabel 'Theta [deg]'\n"
     << "plot 'camber.dat' using 1:3 with lines lw 2 title 'Theta'"
     << (c.from_beta ? "\n" : ", 'angle_controls.dat' using 1:2 with points pt 7 title 'given'\n")
     << "set title 'Camber line seen along the axis'\nset xlabel 'X'\nset ylabel 'Y'\n"
        "set size ratio -1\n"
     << "plot 'camber.dat' using 4:5 with lines lw 2 title 'camber line'\n"
     << "unset multiplot\n";
}

/// Runs gnuplot on the script in the work folder, without a shell.
void run_gnuplot(const std::string& gnuplot, const WorkFolder& work) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = work.file("gnuplot.log");
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const std::string folder = work.file("");
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv = {const_cast<char*>(gnuplot.c_str()), const_cast<char*>("plot.gp"),
                             nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, gnuplot.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw InputError("cannot run " + gnuplot + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    throw InputError("gnuplot failed to draw the plot: " + text.str());
  }
}

}  // namespace

bool plot_format_known(const std::string& path) {
  const std::string ext = extension_of(path);
  return ext == ".svg" || ext == ".png";
}

std::string find_gnuplot() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = (fs::path(folder) / "gnuplot").string();
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

void plot_camber(const Camber& camber, const std::string& gnuplot, const std::string& path) {
  const WorkFolder work;
  write_data(camber, work);
  write_script(camber, work, extension_of(path) == ".svg" ? "svg dynamic" : "pngcairo");
  run_gnuplot(gnuplot, work);
  design::install_file(work.file("plot.out"), path);
}

}  // namespace corvane::cli
