// The corvane command: design files in, a resampled meanline or a camber line out.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string_view>

#include "corvane/corvane.hpp"
#include "corvane/design.hpp"
#include "corvane/text.hpp"
#include "plot.hpp"
#ifdef CORVANE_HAS_CAD
#include "corvane/cad_loader.hpp"
#endif
#ifdef CORVANE_HAS_FIT
#include "corvane/fit.hpp"
#endif

namespace {

using namespace corvane;
using namespace corvane::design;
using corvane::files::Output;
namespace fs = std::filesystem;
using corvane::cli::find_gnuplot;
using corvane::cli::plot_camber;
using corvane::cli::plot_format_known;

/// A count on the command line: a whole number, said so when it is not.
const CLI::Validator kWhole(
    [](std::string& text) -> std::string {
      int value = 0;
      // from_chars skips no blanks and stops at the first character it cannot use, so the end has
      // to be compared too: "12" passes, while "1e3" stops at the e and is refused. A value too
      // large for int sets ec and is refused as well.
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size()) return {};
      return "\"" + text.substr(0, 40) + "\" is not a whole number";
    },
    "INT");

/// A number on the command line: finite, said so when it is not (a range alone lets NaN by).
const CLI::Validator kFinite(
    [](std::string& text) -> std::string {
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (!text.empty() && *end == '\0' && std::isfinite(value)) return {};
      return "\"" + text.substr(0, 40) + "\" is not a finite number";
    },
    "NUMBER");

constexpr int kBadInput = 1;  // a file or the design is wrong; the message says where
constexpr int kUsage = 2;     // the command line is wrong

/// A wrong command line found after parsing; exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string meanline, angles, output, plot, design;
  bool output_given = false, plot_given = false;
  std::optional<int> ipoints;
  std::optional<double> le_theta;
  bool degrees = false;
  int spans = 0;
  int points = design::kDefaultPointsPerSide;
  bool step = false, iges = false, stl = false, wheel = false, large = false, geomturbo = false;
  bool no_metrics = false;
  double stl_tolerance = design::kDefaultStlTolerance;
  std::string host = "127.0.0.1";
  int port = 0;
  bool open = false;
  std::string reference, hub, shroud, units;
  std::optional<int> count;
  std::size_t angle_points = 0, shape_points = 0, rows = 0;  // the fit's own by default
  bool table = false;
  double smoothing = 0;
  int sections = 11;
  std::string axis = "z";
};

Settings settings_of(const Options& o) {
  std::optional<double> le_theta = o.le_theta;
  if (le_theta) le_theta = design::given_angle(*o.le_theta, o.degrees);
  return settings(o.ipoints ? std::optional<long long>(*o.ipoints) : std::nullopt, le_theta,
                  "--ipoints", "--le-theta");
}

/// A Single as text that reads back to the same Single.
void put(std::ostream& out, double v) {
  char buffer[32];
  out.write(buffer, write_text(buffer, v) - buffer);
}

void write_meanline_csv(std::ostream& out, const Meanline& m) {
  out << "S,M,Mp,Z,R\n";
  for (const auto& p : m.points) {
    // The last column is written apart from the loop, so that a row does not end in a comma.
    for (double v : {p.s, p.m, p.mp, p.z}) put(out, v), out << ',';
    put(out, p.r);
    out << '\n';
  }
}

void write_camber_csv(std::ostream& out, const Camber& c, bool degrees) {
  out << "S,Mp,M,Z,R,Theta,Beta,X,Y\n";
  for (const auto& p : c.points) {
    for (double v :
         {double(p.s), double(p.mp), double(p.m), double(p.z), double(p.r),
          design::written_angle(p.theta, degrees), design::written_angle(p.beta, degrees), p.x})
      put(out, v), out << ',';
    put(out, p.y);
    out << '\n';
  }
}

/// The table's output: the -o name, or standard output without one ("-" too).
Output table_output(const Options& o) {
  // Without -o the string is empty as well, but that means standard output. Only an -o that was
  // really given with an empty name is an error.
  if (o.output_given && o.output.empty())
    throw UsageError("-o: the output name is empty; give a file name, or - for standard output");
  return Output(o.output_given ? o.output : "-");
}

/// The plot's output, which may not be the table's own file.
std::unique_ptr<Output> plot_output(const Options& o, const Output* table) {
  if (!o.plot_given) return nullptr;
  if (o.plot.empty()) throw UsageError("--plot: the plot's file name is empty");
  auto plot = std::make_unique<Output>(o.plot);
  if (plot->is_stdout())
    throw UsageError("--plot: the plot goes to a file, not to standard output");
  // The table is null when there is no single table file to collide with, as for the blade
  // command, which writes into a folder.
  if (table && plot->same_target(*table))
    throw UsageError("-o and --plot name the same file, " + o.plot + "; give each its own");
  return plot;
}

/// `corvane serve`: the page's server is a program of its own (corvane-serve, beside the
/// command in the build tree, in LIBEXECDIR/corvane when installed), started in this process's
/// place with the options checked here.
int run_serve(const Options& o) {
#ifdef CORVANE_HAS_SERVE
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
  for (const fs::path& p : {self / "corvane-serve", self / CORVANE_SERVE_PLACE / "corvane-serve"}) {
    if (::access(p.c_str(), X_OK) != 0) continue;
    const std::string program = p.lexically_normal().string(), port = std::to_string(o.port),
                      points = std::to_string(o.points), open = o.open ? "1" : "0";
    // The page's folder (found beside the server), then the reference blade, if one.
    const char* argv[] = {program.c_str(),
                          o.design.c_str(),
                          o.host.c_str(),
                          port.c_str(),
                          points.c_str(),
                          open.c_str(),
                          "",
                          o.reference.c_str(),
                          o.hub.c_str(),
                          o.shroud.c_str(),
                          o.units.c_str(),
                          nullptr};
    std::cout.flush();
    ::execv(program.c_str(), const_cast<char**>(argv));
    throw InputError("cannot start " + program + ": " + std::strerror(errno));
  }
  throw InputError("the design page's server (corvane-serve) is not installed beside corvane");
#else
  (void)o;
  throw InputError(
      "corvane serve needs the design page's server, which this corvane was built without "
      "(Boost and nlohmann-json were not found)");
#endif
}

// The output is set up before the input is read, so a wrong -o is reported first. The rows are
// staged and then committed, and the report is printed only after the commit has succeeded.
int run_meanline(const Options& o) {
  Output out = table_output(o);
  const Table table = read_meanline(o.meanline);
  const Meanline m = resample_meanline(table, settings_of(o));
  out.stage([&](std::ostream& s) { write_meanline_csv(s, m); });
  out.commit();
  // When the table itself goes to standard output, the report moves to standard error so that it
  // does not mix with the CSV rows.
  std::ostream& log = out.is_stdout() ? std::cerr : std::cout;
  log << "meanline " << o.meanline << ": " << table.rows() << " control points, " << m.points.size()
      << " resampled, MaxMp = ";
  put(log, m.max_mp);
  log << '\n';
  if (!out.is_stdout()) log << "wrote " << o.output << '\n';
  return 0;
}

/// The gnuplot to draw `plot` with, checked before anything is computed or written.
std::string plotter_for(const std::string& plot) {
  // plot_output has already refused an empty name that was given, so an empty name here means that
  // no plot was asked for and gnuplot need not be installed.
  if (plot.empty()) return {};
  if (!plot_format_known(plot))
    throw InputError("--plot " + plot + ": the name must end in .svg, .png or .pdf");
  std::string gnuplot = find_gnuplot();
  if (gnuplot.empty())
    throw InputError(
        "--plot needs gnuplot, which is not installed (Debian: apt-get install "
        "gnuplot-nox); nothing was written");
  return gnuplot;
}

int run_camber(const Options& o) {
  Output out = table_output(o);
  const std::unique_ptr<Output> plot = plot_output(o, &out);
  const std::string gnuplot = plotter_for(o.plot);
  const Table meanline = read_meanline(o.meanline);
  const Table angles = read_angles(o.angles, o.degrees);
  if (o.le_theta && !angles.has("Beta"))
    throw InputError("--le-theta applies to a Beta distribution; " + o.angles + " gives Theta");
  const Camber c = camber_line(meanline, angles, settings_of(o));

  // Both are staged before either is put in place: the table and the plot come as a set.
  if (plot) plot_camber(c, gnuplot, *plot, o.meanline, o.angles);
  out.stage([&](std::ostream& s) { write_camber_csv(s, c, o.degrees); });
  out.commit();
  if (plot) plot->commit();

  std::ostream& log = out.is_stdout() ? std::cerr : std::cout;
  const char* unit = o.degrees ? " deg" : " rad";
  log << "meanline " << o.meanline << ": " << meanline.rows() << " control points, "
      << c.meanline.points.size() << " resampled, MaxMp = ";
  put(log, c.meanline.max_mp);
  log << "\nangles   " << o.angles << ": " << angles.rows() << " control points of "
      << (c.from_beta ? "Beta" : "Theta") << ", " << c.points.size() << " resampled\n"
      << "wrap angle at the trailing edge: ";
  put(log, design::written_angle(c.trailing_edge_theta, o.degrees));
  log << unit << '\n';
  if (!out.is_stdout()) log << "wrote " << o.output << '\n';
  if (plot) log << "wrote " << o.plot << '\n';
  return 0;
}

/// True when the plot is to be one of the blade folder's files (written with the set, so the
/// folder need not exist yet).
bool plot_in_folder(const Options& o) {
  if (!o.plot_given || o.plot.empty() || o.plot == "-") return false;
  const fs::path plot = fs::path(o.plot).lexically_normal();
  fs::path folder = fs::path(o.output).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();  // "out/"
  const fs::path parent = plot.has_parent_path() ? plot.parent_path() : fs::path(".");
  return parent == folder;
}

/// The time long work runs before its progress bar shows: CORVANE_PROGRESS_DELAY seconds
/// (a number >= 0), one second otherwise.
std::chrono::duration<double> progress_delay() {
  const char* text = std::getenv("CORVANE_PROGRESS_DELAY");
  if (text && *text) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end == '\0' && seconds >= 0 && std::isfinite(seconds))
      return std::chrono::duration<double>(seconds);
    std::cerr << "corvane: CORVANE_PROGRESS_DELAY is not a number of seconds (\"" << text
              << "\"); the bar shows after 1 s\n";
  }
  return std::chrono::seconds(1);
}

/// A progress bar on standard error for work that takes longer than the progress delay, when
/// standard error is a terminal; nothing otherwise.
class ProgressBar {
 public:
  ProgressBar()
      : tty_(::isatty(2) == 1),
        delay_(tty_ ? progress_delay() : std::chrono::seconds(1)),
        start_(std::chrono::steady_clock::now()) {}
  ~ProgressBar() { clear(); }
  /// The bar goes when the work is done, before anything else is said.
  void clear() {
    if (shown_) std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
  }
  void operator()(std::string_view stage, double fraction) {
    if (!tty_ || std::chrono::steady_clock::now() - start_ < delay_) return;
    const int percent = static_cast<int>(fraction * 100 + 0.5);
    if (shown_ && percent == percent_ && stage == stage_) return;  // nothing new to draw
    percent_ = percent;
    stage_ = stage;
    constexpr int kWidth = 30;
    const int done = std::clamp(static_cast<int>(fraction * kWidth + 0.5), 0, kWidth);
    std::cerr << "\rcorvane: [" << std::string(static_cast<std::size_t>(done), '#')
              << std::string(static_cast<std::size_t>(kWidth - done), ' ') << "] " << percent
              << "% " << stage << "\033[K" << std::flush;
    shown_ = true;
  }

 private:
  bool tty_, shown_ = false;
  std::chrono::duration<double> delay_;
  std::chrono::steady_clock::time_point start_;
  int percent_ = -1;
  std::string stage_;
};

#ifdef CORVANE_HAS_FIT
int run_fit(const Options& o) {
  ProgressBar bar;
  const ProgressScope progress([&bar](std::string_view stage, double f) { bar(stage, f); });
  if (o.output.empty()) throw UsageError("-o: the output folder name is empty");
  fit::SolidCutter cutter;
#ifdef CORVANE_HAS_CAD
  cutter = [](const std::string& path,
              const std::vector<std::vector<std::array<double, 2>>>& surfaces, int points) {
    return cad::load_solid_sections(path, surfaces, points, cad::places(CORVANE_CAD_PLACES));
  };
#endif
  fit::Reference reference = fit::read_reference(o.reference, o.hub, o.shroud, cutter, o.sections);
  if (!o.units.empty()) reference.length_unit = o.units;
  fit::Options options;
  options.count = o.count;
  if (o.angle_points) options.angle_points = o.angle_points;
  if (o.shape_points) options.shape_points = o.shape_points;
  if (o.rows) options.rows = o.rows;
  options.table = o.table;
  options.smoothing = o.smoothing;
  const bool plot_in_set = plot_in_folder(o);
  const std::unique_ptr<Output> plot = plot_in_set ? nullptr : plot_output(o, nullptr);
  const std::string gnuplot = plotter_for(o.plot);
  fit::Result result = fit::fit(reference, options);
  design::WriteRequest request;
  request.points = o.points;
  const design::PreparedWrite prepared = design::prepare_request(result.design, request);
  std::vector<NamedFile> extra = {{"design.toml", result.source},
                                  {"fit.csv", fit::fit_csv(result)}};
  if (plot || plot_in_set) {
    cli::FitOverlay overlay;
    for (const fit::Deviation& d : result.deviations) {
      auto& span = overlay.spans.emplace_back();
      for (const auto& at : d.at)
        span.push_back({at.mp, at.theta, at.along, 100 * at.distance / result.midspan_length});
      std::sort(span.begin(), span.end(),
                [](const auto& a, const auto& b) { return a.along < b.along; });
    }
    const design::Blade& blade = prepared.blade;
    const auto* metrics = prepared.write.metrics.get();
    if (plot) cli::plot_blade(blade, metrics, gnuplot, *plot, &overlay);
    if (plot_in_set)
      extra.push_back({fs::path(o.plot).filename().string(),
                       cli::plot_blade_content(blade, metrics, gnuplot, o.plot, &overlay)});
  }
  const std::vector<std::string> written = design::write_request(prepared, o.output, extra);
  if (plot) plot->commit();
  bar.clear();
  for (const std::string& w : result.warnings) std::cerr << "corvane: warning: " << w << '\n';
  std::cerr << summary_text(prepared.blade, prepared.write.metrics.get())
            << fit::fit_summary(result);
  std::cout << "wrote " << o.output << '/';
  for (std::size_t i = 0; i < written.size(); ++i) std::cout << (i ? ", " : "") << written[i];
  std::cout << '\n';
  for (const NamedFile& f : extra) std::cout << "wrote " << o.output << '/' << f.name << '\n';
  return 0;
}
#endif

int run_blade(const Options& o) {
  ProgressBar bar;
  const ProgressScope progress([&bar](std::string_view stage, double f) { bar(stage, f); });
  if (o.output.empty()) throw UsageError("-o: the output folder name is empty");
  const bool plot_in_set = plot_in_folder(o);
  const std::unique_ptr<Output> plot = plot_in_set ? nullptr : plot_output(o, nullptr);
  const std::string gnuplot = plotter_for(o.plot);
  design::WriteRequest request;
  request.spans = o.spans, request.points = o.points, request.metrics = !o.no_metrics;
  request.step = o.step, request.iges = o.iges, request.stl = o.stl, request.wheel = o.wheel;
  request.stl_tolerance = o.stl_tolerance, request.geomturbo = o.geomturbo;
  design::CadFiles cad;
#ifdef CORVANE_HAS_CAD
  cad::SolidFacts facts{};
  cad = cad::request_files(cad::places(CORVANE_CAD_PLACES), &facts);
#endif
  BladeDesign given = read_design(o.design);
  given.large = o.large;
  // The sections written and their metrics, once for the files, the summary and the plot.
  const design::PreparedWrite prepared = design::prepare_request(std::move(given), request, cad);
  const Blade& blade = prepared.blade;
  const BladeWrite& write = prepared.write;
  std::vector<NamedFile> extra;
  if (plot) cli::plot_blade(blade, write.metrics.get(), gnuplot, *plot);
  if (plot_in_set)
    extra.push_back({fs::path(o.plot).filename().string(),
                     cli::plot_blade_content(blade, write.metrics.get(), gnuplot, o.plot)});
  const std::vector<std::string> written = design::write_request(prepared, o.output, extra);
  if (plot) plot->commit();
  const std::string summary = summary_text(blade, write.metrics.get());
  bar.clear();
  std::cerr << summary;
  std::cout << "wrote " << o.output << '/';
  for (std::size_t i = 0; i < written.size(); ++i) std::cout << (i ? ", " : "") << written[i];
  std::cout << '\n';
  for (const std::vector<NamedFile>* files :
       {&prepared.cad, &prepared.mesher, &std::as_const(extra)})
    for (const NamedFile& f : *files) std::cout << "wrote " << o.output << '/' << f.name << '\n';
#ifdef CORVANE_HAS_CAD
  if (request.cad()) {
    std::cerr << "solid: " << facts.faces << " faces, volume " << facts.volume << ' '
              << blade.design().length_unit << "^3 per blade";
    if (o.stl)
      std::cerr << "; STL within " << facts.stl_deflection << ' ' << blade.design().length_unit
                << " of the solid";
    std::cerr << '\n';
  }
#endif
  if (!o.plot.empty() && !plot_in_set) std::cout << "wrote " << o.plot << '\n';
  return 0;
}

/// The bash completion of the command, written from its own subcommands and options: a
/// value of type FILE or DIR completes as a path, a positional argument as a file.
std::string bash_completion(const CLI::App& app) {
  std::vector<const CLI::App*> subs;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    subs.push_back(sub);
  std::string names;
  for (const CLI::App* sub : subs) names += (names.empty() ? "" : "|") + sub->get_name();
  std::ostringstream s;
  s << "# bash completion for the corvane command (written by corvane --bash-completion)\n"
    << "_corvane() {\n  local cur prev words cword\n  _init_completion || return\n"
    << "  local sub=\"\" w\n  for w in \"${words[@]:1:cword-1}\"; do\n"
    << "    case \"$w\" in " << names << ") sub=$w; break ;; esac\n  done\n"
    << "  case \"$sub $prev\" in\n";
  for (const CLI::App* sub : subs) {
    for (const CLI::Option* opt : sub->get_options()) {
      if (opt->get_positional() || opt->get_expected_min() == 0) continue;
      std::string patterns;
      for (const std::string& n : opt->get_snames())
        patterns += (patterns.empty() ? "" : "|") + ("\"" + sub->get_name() + " -" + n + "\"");
      for (const std::string& n : opt->get_lnames())
        patterns += (patterns.empty() ? "" : "|") + ("\"" + sub->get_name() + " --" + n + "\"");
      const std::string type = opt->get_type_name();
      s << "    " << patterns << ") "
        << (type == "FILE"  ? "_filedir; "
            : type == "DIR" ? "_filedir -d; "
                            : "")
        << "return ;;\n";
    }
  }
  s << "  esac\n  case \"$sub\" in\n";
  for (const CLI::App* sub : subs) {
    std::string words;
    for (const CLI::Option* opt : sub->get_options()) {
      if (opt->get_positional()) continue;
      for (const std::string& n : opt->get_snames()) words += " -" + n;
      for (const std::string& n : opt->get_lnames()) words += " --" + n;
    }
    s << "    " << sub->get_name() << ") if [[ \"$cur\" == -* ]]; then COMPREPLY=($(compgen -W '"
      << words.substr(1) << "' -- \"$cur\")); else _filedir; fi ;;\n";
  }
  std::string all;
  for (const CLI::App* sub : subs) all += sub->get_name() + " ";
  s << "    *) COMPREPLY=($(compgen -W '" << all << "--help --version' -- \"$cur\")) ;;\n"
    << "  esac\n}\ncomplete -F _corvane corvane\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"corvane: turbomachinery blades from design files, camber lines and meanlines",
               "corvane"};
  app.set_version_flag("--version", "corvane " + std::string(version()));
  // The same options on every platform: on Windows too, "/x" is a path, not an option.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "corvane: " + std::string(e.what()) + "\nRun with --help for more information.\n";
  });
  Options o;
  std::vector<CLI::Option*> outputs, plots;

  auto* blade = app.add_subcommand(
      "blade", "The whole blade from a design file: sections from hub to shroud, curve files");
  blade->add_option("design", o.design, "Design file (TOML)")->required()->type_name("FILE");
  outputs.push_back(
      blade->add_option("-o,--output", o.output, "Folder for the files (made when missing)")
          ->required()
          ->type_name("DIR"));
  blade
      ->add_option("--spans", o.spans,
                   "Output spans from hub to shroud (default: the design's own spans)")
      ->check(kWhole)
      ->check(CLI::Range(design::kMinSpans, design::kMaxSpans));
  plots.push_back(
      blade->add_option("--plot", o.plot, "Draw the review sheet into this .svg, .png or .pdf")
          ->type_name("FILE"));
  blade->add_flag("--step", o.step, "Also write the solid as blade.step (AP214)");
  blade->add_flag("--iges", o.iges, "Also write the solid as blade.iges");
  blade->add_flag("--stl", o.stl, "Also write a closed triangle mesh of the solid as blade.stl");
  blade->add_flag("--wheel", o.wheel, "Write all blades about the axis, not one");
  blade->add_flag("--geomturbo", o.geomturbo,
                  "Also write the blade row as blade.geomTurbo (in metres) for its mesher");
  blade->add_flag("--large", o.large,
                  "Lift the work budget of 10^6 section points (spans x points x 2, a wheel's "
                  "blades together)");
  blade
      ->add_option("--stl-tolerance", o.stl_tolerance,
                   "Largest distance of the STL from the solid, as a fraction of the chord "
                   "(default " +
                       to_text(design::kDefaultStlTolerance) + ")")
      ->check(kFinite)
      ->check(CLI::Range(design::kMinStlTolerance, design::kMaxStlTolerance));
  blade->add_flag("--no-metrics", o.no_metrics,
                  "Leave out metrics.csv and passage.csv (the throat, the passage and the "
                  "measured sections)");
  const std::string points_help = "Points on each side of a section (default " +
                                  std::to_string(design::kDefaultPointsPerSide) + ")";
  blade->add_option("--points", o.points, points_help)
      ->check(kWhole)
      ->check(CLI::Range(design::kMinPointsPerSide, design::kMaxPointsPerSide));

  auto* camber = app.add_subcommand(
      "camber", "Wrap angle, blade angle and the 3-D camber line from a meanline and blade angles");
  camber->add_option("--meanline", o.meanline, "Meanline CSV with columns Z and R")
      ->required()
      ->type_name("FILE");
  camber
      ->add_option("--angles", o.angles,
                   "Blade-angle CSV with columns S and Beta (Theta is computed) or S and "
                   "Theta (Beta is computed); S runs from 0 to 1 along the blade")
      ->required()
      ->type_name("FILE");
  outputs.push_back(camber
                        ->add_option("-o,--output", o.output,
                                     "Camber-line CSV (standard output when omitted or -)")
                        ->type_name("FILE"));
  plots.push_back(camber
                      ->add_option("--plot", o.plot,
                                   "Draw the camber line into this .svg, .png or .pdf (gnuplot)")
                      ->type_name("FILE"));
  camber->add_option("--ipoints", o.ipoints, "Resampling intervals (1 to 32767; default 100)")
      ->check(kWhole)
      ->check(CLI::Range(design::kMinIPoints, design::kMaxIPoints));
  camber->add_option("--le-theta", o.le_theta, "Wrap angle at the leading edge (default 0)");
  camber->add_flag("--degrees", o.degrees, "Angles in degrees, in the input and the output");

  auto* serve = app.add_subcommand(
      "serve", "The design page: a local web server that redraws the blade as it is changed");
  serve->add_option("design", o.design, "Design file (TOML)")->required()->type_name("FILE");
  serve->add_option("--host", o.host,
                    "Address to listen on (default 127.0.0.1, this machine only)");
  serve->add_option("--port", o.port, "Port to listen on (default: a free one)")
      ->check(CLI::Range(0, 65535));
  serve->add_option("--points", o.points, points_help)
      ->check(CLI::Range(design::kMinPointsPerSide, design::kMaxPointsPerSide));
  serve->add_flag("--open", o.open, "Open the page in the system's browser");
  serve
      ->add_option("--reference", o.reference,
                   "A blade to draw over every view, its deviation per span shown live (the "
                   "fit's references: curve files, a sections CSV, a point cloud)")
      ->type_name("FILE");
  serve->add_option("--hub", o.hub, "The reference's hub contour")->type_name("FILE");
  serve->add_option("--shroud", o.shroud, "The reference's shroud contour")->type_name("FILE");
  serve->add_option("--units", o.units, "The reference's length unit when its files do not say");

#ifdef CORVANE_HAS_FIT
  const fit::Options fit_defaults;
  auto* fit = app.add_subcommand(
      "fit", "An editable design fitted to an existing blade (curve files, a CSV, a STEP or IGES)");
  fit->add_option("reference", o.reference,
                  "The blade: a folder with profile.curve (hub.curve, shroud.curve), a profile "
                  "file, or a sections CSV")
      ->required()
      ->type_name("PATH");
  fit->add_option("--hub", o.hub, "Hub contour (X Y Z lines or a Z, R CSV)")->type_name("FILE");
  fit->add_option("--shroud", o.shroud, "Shroud contour")->type_name("FILE");
  fit->add_option("--count", o.count, "Blades about the axis (default: the most that fit)")
      ->check(CLI::Range(design::kMinBlades, design::kMaxBlades));
  fit->add_option("--units", o.units, "The reference's length unit when its files do not say")
      ->check(CLI::IsMember({"mm", "cm", "m", "in"}));
  fit->add_option("--angle-points", o.angle_points,
                  "Control angles of the B-spline blade angle (2 to 20; default " +
                      std::to_string(fit_defaults.angle_points) + ")")
      ->check(CLI::Range(2, 20));
  fit->add_option("--shape-points", o.shape_points,
                  "Shape values of the B-spline thickness (2 to 20; default " +
                      std::to_string(fit_defaults.shape_points) + ")")
      ->check(CLI::Range(2, 20));
  fit->add_option("--axis", o.axis,
                  "The reference's axis of rotation, x, y or z (default z); it becomes the "
                  "design's Z")
      ->check(CLI::IsMember({"x", "y", "z"}));
  fit->add_option("--sections", o.sections,
                  "Sections a STEP or IGES solid is cut into, hub to shroud (default 11)")
      ->check(CLI::Range(2, 101));
  fit->add_flag("--table", o.table,
                "Write a table design (each section its own span and laws) instead of a channel "
                "design with the laws over the span");
  fit->add_option("--rows", o.rows,
                  "The most rows of a law's value over the span (2 to 8; default " +
                      std::to_string(fit_defaults.rows) + ")")
      ->check(CLI::Range(2, 8));
  fit->add_option("--smoothing", o.smoothing,
                  "Weight of the laws' second differences across the span (default 0)")
      ->check(CLI::NonNegativeNumber);
  fit->add_option("--points", o.points, points_help)
      ->check(kWhole)
      ->check(CLI::Range(design::kMinPointsPerSide, design::kMaxPointsPerSide));
  plots.push_back(fit->add_option("--plot", o.plot,
                                  "Draw the review sheet with the reference points and their "
                                  "distances into this .svg, .png or .pdf")
                      ->type_name("FILE"));
  outputs.push_back(
      fit->add_option("-o,--output", o.output, "Folder for the fitted design and its files")
          ->required()
          ->type_name("DIR"));
#endif

  auto* meanline = app.add_subcommand("meanline", "The resampled meanline with S, M, Mp, Z, R");
  meanline->add_option("file", o.meanline, "Meanline CSV with columns Z and R")
      ->required()
      ->type_name("FILE");
  outputs.push_back(
      meanline
          ->add_option("-o,--output", o.output, "Output CSV (standard output when omitted or -)")
          ->type_name("FILE"));
  meanline->add_option("--ipoints", o.ipoints, "Resampling intervals (1 to 32767; default 100)")
      ->check(kWhole)
      ->check(CLI::Range(design::kMinIPoints, design::kMaxIPoints));

  if (argc == 2 && std::string_view(argv[1]) == "--bash-completion") {
    std::cout << bash_completion(app);
    return 0;
  }
  // A word before any option names the subcommand: an unknown one is an error, whatever
  // follows it (--help included).
  std::string known;
  bool is_command = false;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    known += (known.empty() ? "" : ", ") + sub->get_name();
    is_command = is_command || (argc >= 2 && sub->get_name() == argv[1]);
  }
  if (argc >= 2 && argv[1][0] != '-' && !is_command) {
    std::cerr << "corvane: " << std::string(argv[1]).substr(0, 80)
              << " is not a command of corvane (" << known
              << ")\nRun with --help for more information.\n";
    return kUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kUsage;
  }
  for (const CLI::Option* opt : outputs) o.output_given = o.output_given || opt->count() > 0;
  for (const CLI::Option* opt : plots) o.plot_given = o.plot_given || opt->count() > 0;

  // Interrupted, the command removes its temporaries and ends gnuplot.
  files::clean_up_on_signals();
  int code = 0;
  try {
    if (blade->parsed()) {
      code = run_blade(o);
#ifdef CORVANE_HAS_FIT
    } else if (fit->parsed()) {
      code = run_fit(o);
#endif
    } else if (serve->parsed()) {
      code = run_serve(o);
    } else {
      code = camber->parsed() ? run_camber(o) : run_meanline(o);
    }
  } catch (const UsageError& e) {
    std::cerr << "corvane: " << e.what() << "\nRun with --help for more information.\n";
    code = kUsage;
  } catch (const InputError& e) {
    std::cerr << "corvane: " << e.what() << '\n';
    code = kBadInput;
  } catch (const corvane::Error& e) {
    std::cerr << "corvane: error " << e.number() << ": " << e.what() << '\n';
    code = kBadInput;
  } catch (const std::exception& e) {
    std::cerr << "corvane: " << e.what() << '\n';
    code = kBadInput;
  }
  // Whatever went to standard output must have arrived there.
  std::cout.flush();
  if ((!std::cout || std::fflush(stdout) != 0) && code == 0) {
    std::cerr << "corvane: cannot write standard output: " << std::strerror(errno) << '\n';
    code = kBadInput;
  }
  return code;
}
