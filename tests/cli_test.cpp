// The corvane command, run as a user runs it: numbers in its output against the library and
// against closed forms, the Beta -> Theta -> Beta round trip, and the exact messages and exit
// codes of bad input, with no output file left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <thread>

#include "corvane/version.hpp"
#include "shared_cases.hpp"
#include "support.hpp"

// Runs the built command as a child process and judges it by what it leaves: exit code, standard
// output, standard error and files. The Command fixture gives each test a folder of its own; tests
// put inputs there, call run(), which starts the child in that folder and waits for it, and then
// read the results back with read_csv(), slurp() or outputs(). Refusals are mostly tables of cases
// fed through one loop, which resets the folder or the files that matter before each case. The
// signal test spawns the child by itself, because run() returns only after the child has ended.
extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct Result {
  // Stays -1 when the child was ended by a signal, so a crash cannot pass for one of the expected
  // codes 0, 1 or 2.
  int code = -1;
  std::string out, err;
};

// Returns the whole file as bytes, and an empty string when it cannot be opened. A missing file
// and an empty one therefore look alike here, so tests that care which it is ask the file system.
// On a FIFO it blocks until the writer closes its end.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test framework builds a new fixture object for each TEST_F, so the settings that run() reads
// (stdout_to_, close_stdout_, env_) start at their defaults in every test. Within one test they
// persist from run to run until they are reset.
class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folders. Ids are reused, so a folder left by a run that was cut short may already
    // have this name; it is emptied before use.
    dir_ = fs::temp_directory_path() /
           ("corvane-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before a following run(). An existing file is truncated but keeps its mode, which lets a test
  // rewrite an executable script without setting its permissions again. Binary mode passes NUL
  // bytes and line ends through unchanged.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // fs::copy_file throws when the target exists, so this can be called once per fresh folder, not
  // repeatedly inside a loop over cases.
  void copy_example() {
    for (const char* f : {"meanline.csv", "angles.csv"})
      fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/impeller" / f, dir_ / f);
  }

  /// Runs the command in the test's folder; `path` replaces PATH when given. The words of
  /// CORVANE_COMMAND_WRAPPER, when set, come first (a memory checker, say).
  Result run(std::vector<std::string> args, const char* path = nullptr) {
    // The command goes in front first and the wrapper's words in front of that: a wrapper "tool
    // -q" gives "tool", "-q", the command, then the arguments. The split is on white space alone,
    // so a wrapper path with a space in it would come apart.
    args.insert(args.begin(), CORVANE_COMMAND);
    if (const char* wrapper = std::getenv("CORVANE_COMMAND_WRAPPER")) {
      std::stringstream words(wrapper);
      std::vector<std::string> prefix;
      for (std::string w; words >> w;) prefix.push_back(w);
      args.insert(args.begin(), prefix.begin(), prefix.end());
    }
    // These pointers refer to the strings inside args, so args must not change from here until the
    // spawn. The closing null pointer is what ends the list for the child.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    // With a replacement path the inherited PATH entry is left out, so the child gets one PATH and
    // not two whose order would decide.
    for (char** e = environ; *e; ++e)
      if (!path || std::string_view(*e).substr(0, 5) != "PATH=") env_text.emplace_back(*e);
    if (path) env_text.push_back(std::string("PATH=") + path);
    for (const auto& variable : env_) {
      const std::string prefix = variable.first + "=";
      // The inherited entry goes before the new one is added, for the same reason as with PATH.
      // The prefix includes "=", so setting TMPDIR does not remove a variable whose name merely
      // starts with TMPDIR.
      std::erase_if(env_text, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
      env_text.push_back(prefix + variable.second);
    }
    // Collected only once env_text is complete: a later push_back could move the strings and leave
    // these pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The streams go to files and not pipes, so a child with much to say cannot fill a pipe and
    // stall while this process sits in waitpid.
    const std::string out = (dir_ / ".stdout").string(), err = (dir_ / ".stderr").string();
    // Closing wins over redirection. In both of these cases the .stdout file is never made;
    // slurp() then gives an empty string for it and fs::remove quietly does nothing.
    if (close_stdout_) {
      posix_spawn_file_actions_addclose(&actions, 1);
    } else if (!stdout_to_.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, stdout_to_.c_str(), O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions are carried out in the order they were added, so the redirections above are
    // opened before the child changes folder. From here on relative names in the arguments mean
    // files in the test's folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid;
    // The search for a bare program name uses this process's PATH on glibc, not the one in envp. A
    // test can thus hide gnuplot from the command and a wrapper given by name is still found.
    EXPECT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    // The capture files are removed before returning, so outputs() and the folder listings see
    // only what the command itself left.
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  /// The files in the test's folder, other than the given inputs.
  std::vector<std::string> outputs(std::initializer_list<std::string> inputs) const {
    // Looks at the top level only, but includes names that start with a dot, so a forgotten
    // temporary shows up. The order of a directory listing is unspecified; callers compare the
    // result with an empty list, where order does not matter.
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) found.push_back(name);
    }
    return found;
  }

  /// The CSV file as columns of numbers by header name.
  std::map<std::string, std::vector<double>> read_csv(const std::string& name) {
    std::map<std::string, std::vector<double>> columns;
    std::ifstream in(dir_ / name);
    std::string line;
    // The loop body is empty because the condition does the work: it ends with the first line that
    // does not start with "#" in line, and that line is taken as the header.
    while (std::getline(in, line) && line.starts_with('#')) {
    }  // comment lines above the header
    std::vector<std::string> header;
    std::stringstream hs(line);
    for (std::string h; std::getline(hs, h, ',');) header.push_back(h);
    while (std::getline(in, line)) {
      std::stringstream ls(line);
      std::string cell;
      // Cells are matched to names by position. std::stod throws on a cell that does not start
      // with a number, which fails the test. Looking up a name that is not in the file through the
      // map gives an empty column, so tests check a size before they index.
      for (const auto& h : header) {
        std::getline(ls, cell, ',');
        columns[h].push_back(std::stod(cell));
      }
    }
    return columns;
  }

  // Both the child's working folder and the base for every file name the helpers take.
  fs::path dir_;
  std::string stdout_to_;  ///< where the command's standard output goes instead of a file
  // Starts the command with descriptor 1 closed, which differs from a redirected output: the first
  // write fails with a bad descriptor.
  bool close_stdout_ = false;
  std::map<std::string, std::string> env_;  ///< variables set for the command
};

TEST_F(Command, CamberMatchesTheLibrary) {
  copy_example();
  const Result r = run({"camber", "--meanline", "meanline.csv", "--angles", "angles.csv",
                        "--degrees", "--le-theta", "5", "-o", "camber.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  // With -o the summary goes to standard output and standard error stays empty. Without -o the
  // table takes standard output and the summary moves to standard error.
  EXPECT_EQ(r.err, "");
  auto csv = read_csv("camber.csv");
  ASSERT_EQ(csv["S"].size(), 99u);

  // The same request through the library, from the same files.
  auto meanline = create<MDef>();
  auto points = read_csv("meanline.csv");
  ASSERT_GE(points["Z"].size(), 3u);
  for (std::size_t i = 0; i < points["Z"].size(); ++i)
    meanline->Add(mdat(static_cast<Single>(points["Z"][i]), static_cast<Single>(points["R"][i])));
  // The list is filled in radians, with Theta as 0 because it is what gets computed. MaxMp and
  // LETheta are set before ComputeTheta, so that the result covers the meanline's length in m' and
  // starts from the 5 degrees given as --le-theta.
  auto angles = create<ADef>();
  const double rad = std::numbers::pi / 180;
  auto beta = read_csv("angles.csv");
  ASSERT_GE(beta["S"].size(), 3u);
  for (std::size_t i = 0; i < beta["S"].size(); ++i)
    angles->Add(
        adat(static_cast<Single>(beta["S"][i]), 0, static_cast<Single>(beta["Beta"][i] * rad)));
  angles->MaxMp(meanline->MaxMp());
  angles->LETheta(static_cast<Single>(5 * rad));
  angles->ComputeTheta();
  for (Integer i = 0; i < 99; ++i) {
    auto a = angles->IntItemAt(i);
    // The product is formed in double and rounded once to Single. Multiplying in Single could
    // round differently and break the exact comparisons below.
    const Single mp = static_cast<Single>(static_cast<double>(a->S()) * meanline->MaxMp());
    auto m = meanline->InterpMp(mp);
    // S, Mp, Z and R must be equal, not merely close: the decimal text in the file, read back and
    // rounded to Single, has to give the very value the library holds. Printing fewer digits would
    // fail here.
    EXPECT_EQ(static_cast<Single>(csv["S"][i]), a->S()) << i;
    EXPECT_EQ(static_cast<Single>(csv["Mp"][i]), mp) << i;
    EXPECT_EQ(static_cast<Single>(csv["Z"][i]), m->Z()) << i;
    EXPECT_EQ(static_cast<Single>(csv["R"][i]), m->R()) << i;
    // Theta and the coordinates get a tolerance because the values compared pass through a change
    // of unit or a sine and cosine in this test. The file's Theta is in degrees under --degrees,
    // while the library's is in radians.
    EXPECT_NEAR(csv["Theta"][i], a->Theta() / rad, 1e-5) << i;
    EXPECT_NEAR(csv["X"][i], m->R() * std::cos(a->Theta()), 1e-4) << i;
    EXPECT_NEAR(csv["Y"][i], m->R() * std::sin(a->Theta()), 1e-4) << i;
  }
  EXPECT_NE(r.out.find("wrap angle at the trailing edge: "), std::string::npos) << r.out;
}

TEST_F(Command, ConstantBladeAngleGivesThetaLinearInMprime) {
  copy_example();
  // Without --degrees the 0.5 is in radians. Theta is the integral of tan Beta over m', so a
  // constant Beta makes it a straight line of slope tan 0.5 = 0.5463 from the leading edge value:
  // at m' = 1 it would be 0.2 + 0.5463 = 0.7463.
  write("beta.csv", "S,Beta\n0,0.5\n0.5,0.5\n1,0.5\n");
  const Result r = run({"camber", "--meanline", "meanline.csv", "--angles", "beta.csv",
                        "--le-theta", "0.2", "-o", "camber.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto csv = read_csv("camber.csv");
  for (std::size_t i = 0; i < csv["S"].size(); ++i)
    EXPECT_NEAR(csv["Theta"][i], 0.2 + std::tan(0.5f) * csv["Mp"][i], 2e-6) << i;
}

TEST_F(Command, ConicalMeanlineMatchesTheIntegralOfDmOverR) {
  // A straight cone from (Z 0, R 1) to (Z 3, R 5): r = 1 + 0.8 m, so m' = 1.25 ln r.
  write("cone.csv", "Z,R\n0,1\n3,5\n");
  const Result r = run({"meanline", "cone.csv", "--ipoints", "2000", "-o", "out.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto csv = read_csv("out.csv");
  ASSERT_EQ(csv["R"].size(), 2001u);
  for (std::size_t i = 0; i < csv["R"].size(); ++i)
    EXPECT_NEAR(csv["Mp"][i], 1.25 * std::log(csv["R"][i]), 2e-6) << i;
  EXPECT_EQ(r.out,
            "meanline cone.csv: 2 control points, 2001 resampled, MaxMp = 2.01179719\n"
            "wrote out.csv\n");
}

// Beta -> Theta by the trapezoid rule, then Theta -> Beta by backward differences, over the
// same resampled points: tan Beta comes back as the mean of the tangents at the two ends of
// each step, so the error at a point is half the change of tan Beta over the step before it.
TEST_F(Command, BetaThetaBetaRoundTrip) {
  copy_example();
  ASSERT_EQ(run({"camber", "--meanline", "meanline.csv", "--angles", "angles.csv", "--degrees",
                 "-o", "forward.csv"})
                .code,
            0);
  auto forward = read_csv("forward.csv");
  std::ostringstream theta;
  // Nine significant digits are enough to bring any single-precision value back unchanged, so the
  // error measured below comes from the method and not from the text in between.
  theta.precision(9);
  theta << "S,Theta\n";
  for (std::size_t i = 0; i < forward["S"].size(); ++i)
    theta << forward["S"][i] << ',' << forward["Theta"][i] << '\n';
  write("theta.csv", theta.str());
  const Result r = run({"camber", "--meanline", "meanline.csv", "--angles", "theta.csv",
                        "--degrees", "-o", "back.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto back = read_csv("back.csv");
  ASSERT_EQ(back["S"].size(), forward["S"].size());
  const double rad = std::numbers::pi / 180;
  double worst = 0;
  // Starts at 1 because a backward difference needs a point before it; the first point has no step
  // to be judged by.
  for (std::size_t i = 1; i < back["S"].size(); ++i) {
    const double t0 = std::tan(forward["Beta"][i - 1] * rad),
                 t1 = std::tan(forward["Beta"][i] * rad);
    // Half the change in the tangent, turned into an angle, bounds the error. With t0 = 1.00 and
    // t1 = 1.02 the mean is 1.01, off by 0.01, so the bound is atan 0.01 = 0.573 degrees, while
    // the real error is about 0.28 because the arctangent is flatter away from zero. The 2e-4
    // degrees on top is room for rounding, which matters where the tangent hardly changes.
    const double bound = std::atan(std::abs(t1 - t0) / 2) / rad + 2e-4;
    const double error = std::abs(back["Beta"][i] - forward["Beta"][i]);
    EXPECT_LE(error, bound) << i;
    worst = std::max(worst, error);
  }
  EXPECT_LT(worst, 0.35);  // degrees: 0.31 on the bundled impeller, 98 steps
  RecordProperty("worst_beta_error_deg", std::to_string(worst));
}

TEST_F(Command, PlotsSvgPngAndPdf) {
  copy_example();
  // The capitals in camber.PNG check that the ending is recognised in either case. Each pass
  // writes the same camber.csv, so an existing table must be replaced without complaint.
  for (const char* plot : {"camber.svg", "camber.PNG", "camber.pdf"}) {
    const Result r = run({"camber", "--meanline", "meanline.csv", "--angles", "angles.csv",
                          "--degrees", "--plot", plot, "-o", "camber.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GT(fs::file_size(dir_ / plot), 1000u) << plot;
  }
  EXPECT_NE(slurp(dir_ / "camber.svg").find("<svg"), std::string::npos);
  // A PNG file starts with the byte 0x89 and then the letters, so the comparison begins at the
  // second byte.
  EXPECT_EQ(slurp(dir_ / "camber.PNG").substr(1, 3), "PNG");
  EXPECT_EQ(slurp(dir_ / "camber.pdf").substr(0, 5), "%PDF-");
}

TEST_F(Command, HelpVersionAndCompletion) {
  EXPECT_EQ(run({"--version"}).out, "corvane " CORVANE_VERSION_STRING "\n");
  // The completion is the command's own: every option its help lists completes.
  const std::string completion = run({"--bash-completion"}).out;
  std::vector<std::string> subcommands = {"blade", "camber", "serve", "meanline"};
#ifdef CORVANE_HAS_FIT
  subcommands.push_back("fit");
#endif
  for (const std::string& sub : subcommands) {
    SCOPED_TRACE(sub);
    const Result r = run({sub, "--help"});
    EXPECT_EQ(r.code, 0);
    const bool blade = sub == "blade" || sub == "serve" || sub == "fit";
    EXPECT_NE(r.out.find(blade ? "--points" : "--ipoints"), std::string::npos);
    const std::size_t line = completion.find("\n    " + sub + ") ");
    ASSERT_NE(line, std::string::npos) << completion;
    const std::string words = completion.substr(line, completion.find('\n', line + 1) - line);
    std::istringstream help(r.out);
    for (std::string w; help >> w;) {
      if (!w.starts_with("--")) continue;
      w = w.substr(0, w.find_first_of(",=[ "));
      EXPECT_TRUE(words.find(" " + w + " ") != std::string::npos ||
                  words.find(" " + w + "'") != std::string::npos)
          << w;
    }
  }
#ifdef CORVANE_HAS_FIT
  const std::string commands = "blade, camber, serve, fit, meanline";
#else
  const std::string commands = "blade, camber, serve, meanline";
#endif
  std::string alternatives = commands;
  for (std::size_t at; (at = alternatives.find(", ")) != std::string::npos;)
    alternatives.replace(at, 2, "|");
  EXPECT_NE(completion.find(alternatives), std::string::npos);
  // An unknown subcommand is an error whatever follows it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"server", "--help"}, {"server"}, {"blades", "x.toml"}}) {
    const Result r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("is not a command of corvane (" + commands + ")"), std::string::npos)
        << r.err;
  }
}

// One refused camber command. A null meanline or angles means the file is not written at all,
// which is a different case from an empty string, a file with no bytes.
struct BadInput {
  const char* what;
  const char* meanline;  // content of m.csv, or null for none
  const char* angles;    // content of a.csv, or null for none
  std::vector<std::string> args;
  // In the table below, 2 goes with an --ipoints value refused as an option, and 1 with everything
  // else, including options that are well formed but do not suit the input.
  int code;
  std::string message;  // the whole of standard error
};

// These strings must stay above kBadInputs. Namespace-scope objects in one source file are
// initialised in order of definition, and the table stores pointers into these strings and copies
// kCamber, directly or through with().
const std::string kMeanline = "Z,R\n0,1\n1,1.5\n2,1.8\n";
const std::string kAngles = "S,Beta\n0,0.3\n0.5,0.5\n1,0.6\n";
const std::vector<std::string> kCamber = {"camber", "--meanline", "m.csv",  "--angles",
                                          "a.csv",  "-o",         "out.csv"};

// Works on a copy of kCamber, so options added for one case do not reach the next.
std::vector<std::string> with(std::vector<std::string> extra) {
  std::vector<std::string> args = kCamber;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

const BadInput kBadInputs[] = {
    {"missing file", nullptr, kAngles.c_str(), kCamber, 1,
     "corvane: cannot read m.csv: No such file or directory\n"},
    {"empty file", "", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv: no header line; it must name the columns\n"},
    {"missing column", "Z,Radius\n0,1\n1,2\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv: the header has no column R; a meanline needs Z and R\n"},
    {"no angle column", kMeanline.c_str(), "S,Alpha\n0,1\n1,1\n", kCamber, 1,
     "corvane: a.csv: the header must name exactly one of Beta (to compute Theta) and Theta (to "
     "compute Beta)\n"},
    {"non-numeric cell", "Z,R\n0,1\n1,abc\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv:3: column R: \"abc\" is not a number\n"},
    {"empty cell", "Z,R\n0,1\n,2\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv:3: column Z is empty\n"},
    {"non-finite cell", "Z,R\n0,1\n1,inf\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv:3: column R: \"inf\" is not finite\n"},
    {"NaN cell", kMeanline.c_str(), "S,Beta\n0,nan\n1,1\n", kCamber, 1,
     "corvane: a.csv:2: column Beta: \"nan\" is not finite\n"},
    {"beyond binary32", "Z,R\n0,1\n1e39,1\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv:3: column Z: \"1e39\" is outside the single-precision range (largest "
     "magnitude 3.4028235e38)\n"},
    {"beyond binary64", "Z,R\n0,1\n1e400,1\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv:3: column Z: \"1e400\" is outside the single-precision range\n"},
    {"too few cells", "Z,R\n0,1\n1\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv:3: fewer cells than the header has columns\n"},
    {"one row", "# a comment\nZ,R\n\n0,1\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv: 1 data row; a meanline needs at least 2\n"},
    {"negative radius", "Z,R\n0,1\n1,-1\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv:3: column R: -1 is not above 0; a meanline point on the axis makes m' = "
     "integral of dm/r diverge\n"},
    {"one point on the axis", "Z,R\n0,1\n1,0\n3,1\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv:3: column R: 0 is not above 0; a meanline point on the axis makes m' = "
     "integral of dm/r diverge\n"},
    {"Beta of 90 degrees", kMeanline.c_str(), "S,Beta\n0,0.3\n1,1.5707964\n", kCamber, 1,
     "corvane: a.csv:3: column Beta: 90 degrees; the blade angle must lie strictly "
     "between -90 and 90 degrees (tan Beta is infinite at 90)\n"},
    {"all at one place", "Z,R\n2,3\n2,3\n2,3\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv: all meanline points lie at one place; the meanline has no length (error "
     "6: Overflow)\n"},
    {"repeated meanline point", "Z,R\n0,1\n1,1\n1,1\n2,1\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv:3,4: the same meanline point twice (a segment of zero length) (error 11: "
     "Division by zero)\n"},
    {"repeated S", kMeanline.c_str(), "S,Beta\n0,0.3\n0.5,0.4\n0.5,0.5\n1,0.6\n", kCamber, 1,
     "corvane: a.csv:3,4: repeated S = 0.5; S must rise strictly along the blade (error 11: "
     "Division by zero)\n"},
    {"falling S", kMeanline.c_str(), "S,Beta\n0,0.3\n0.6,0.4\n0.5,0.5\n1,0.6\n", kCamber, 1,
     "corvane: a.csv:3,4: S falls from 0.600000024 to 0.5; S must rise along the blade\n"},
    {"S beyond the trailing edge", kMeanline.c_str(), "S,Beta\n0,0.3\n1.5,0.4\n", kCamber, 1,
     "corvane: a.csv:3: column S: 1.5 is outside 0 to 1 (leading edge to trailing edge)\n"},
    {"more points than a list holds", "Z,R\n0,1\n1,1\n", kAngles.c_str(),
     with({"--ipoints", "32767"}), 1,
     "corvane: m.csv: the resampled meanline would have 32768 points and a list holds at most "
     "32752; lower --ipoints (error 6: Overflow)\n"},
    {"plus then minus", "Z,R\n0,1\n1,+-5\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv:3: column R: \"+-5\" is not a number\n"},
    {"semicolons", "Z;R\n0;1\n1;2\n", kAngles.c_str(), kCamber, 1,
     "corvane: m.csv: the header has no column Z; a meanline needs Z and R (columns are "
     "separated by commas; the header line \"Z;R\" holds semicolons)\n"},
    {"tabs", kMeanline.c_str(), "S\tBeta\n0\t1\n1\t1\n", kCamber, 1,
     "corvane: a.csv: the header has no column S (columns are separated by commas; the header "
     "line \"S\\tBeta\" holds tabs)\n"},
    {"ipoints not a number", kMeanline.c_str(), kAngles.c_str(), with({"--ipoints", "abc"}), 2,
     "corvane: --ipoints: \"abc\" is not a whole number\nRun with --help for more "
     "information.\n"},
    {"ipoints 0", kMeanline.c_str(), kAngles.c_str(), with({"--ipoints", "0"}), 2,
     "corvane: --ipoints: Value 0 not in range 1 to 32767\nRun with --help for more "
     "information.\n"},
    {"ipoints 32768", kMeanline.c_str(), kAngles.c_str(), with({"--ipoints", "32768"}), 2,
     "corvane: --ipoints: Value 32768 not in range 1 to 32767\nRun with --help for more "
     "information.\n"},
    {"stl-tolerance nan",
     nullptr,
     nullptr,
     {"blade", "b.toml", "-o", "out", "--stl", "--stl-tolerance", "nan"},
     2,
     "corvane: --stl-tolerance: \"nan\" is not a finite number\nRun with --help for more "
     "information.\n"},
    {"stl-tolerance inf",
     nullptr,
     nullptr,
     {"blade", "b.toml", "-o", "out", "--stl", "--stl-tolerance", "-inf"},
     2,
     "corvane: --stl-tolerance: \"-inf\" is not a finite number\nRun with --help for more "
     "information.\n"},
    {"le-theta with Theta input", kMeanline.c_str(), "S,Theta\n0,0\n1,1\n",
     with({"--le-theta", "1"}), 1,
     "corvane: --le-theta applies to a Beta distribution; a.csv gives Theta\n"},
    {"plot of unknown kind", kMeanline.c_str(), kAngles.c_str(), with({"--plot", "p.eps"}), 1,
     "corvane: --plot p.eps: the name must end in .svg, .png or .pdf\n"},
};

TEST_F(Command, BadInputGetsAClearMessageAndLeavesNoFile) {
  for (const BadInput& c : kBadInputs) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder; otherwise the m.csv of the case before would stand in
    // for a file meant to be missing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.meanline) write("m.csv", c.meanline);
    if (c.angles) write("a.csv", c.angles);
    const Result r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    // The whole text is compared, so an extra warning fails the case as surely as a changed word.
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    // Both input names may be listed even when a case does not write them; the list only says what
    // to ignore.
    EXPECT_EQ(outputs({"m.csv", "a.csv"}), std::vector<std::string>{});
  }
}

TEST_F(Command, PlotWithoutGnuplotWritesNothing) {
  copy_example();
  // The search path points at a folder that does not exist, so gnuplot cannot be found even on a
  // machine that has it. The table was asked for as well, and must not appear when the plot cannot
  // be drawn.
  const Result r = run({"camber", "--meanline", "meanline.csv", "--angles", "angles.csv", "-o",
                        "camber.csv", "--plot", "camber.svg"},
                       "/nonexistent");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "corvane: --plot needs gnuplot, which is not installed (Debian: apt-get install "
            "gnuplot-nox); nothing was written\n");
  EXPECT_EQ(outputs({"meanline.csv", "angles.csv"}), std::vector<std::string>{});
  // Without --plot the command does not need it.
  EXPECT_EQ(run({"camber", "--meanline", "meanline.csv", "--angles", "angles.csv", "--degrees",
                 "-o", "camber.csv"},
                "/nonexistent")
                .code,
            0);
}

TEST_F(Command, OutputGoesToStandardOutputWithoutAName) {
  write("m.csv", kMeanline);
  const Result r = run({"meanline", "m.csv", "--ipoints", "2"});
  ASSERT_EQ(r.code, 0);
  // The header with its line end is 11 characters. Checking from the first one shows that nothing,
  // not even the summary, comes before the table on standard output.
  EXPECT_EQ(r.out.substr(0, 11), "S,M,Mp,Z,R\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);  // header and 3 points
  // The summary has moved to standard error, which keeps standard output fit for piping into
  // another program.
  EXPECT_NE(r.err.find("MaxMp = "), std::string::npos);
}

// The blade: a design file in, a folder of files out, all or nothing.
TEST_F(Command, BladeWritesItsFilesAndSummary) {
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/impeller/meanline.csv",
                dir_ / "meanline.csv");
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "tests/data/impeller/blade.toml",
                dir_ / "blade.toml");
  const Result r = run({"blade", "blade.toml", "-o", "out", "--spans", "7", "--points", "40",
                        "--plot", "sheet.svg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(slurp(dir_ / "sheet.svg").find("corvane blade: blade.toml (7 blades)"),
            std::string::npos);
  for (const char* f : {"sections.csv", "hub.curve", "shroud.curve", "profile.curve", "summary.txt",
                        "metrics.csv", "passage.csv"})
    EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / f)) << f;
  EXPECT_EQ(slurp(dir_ / "out/summary.txt"), r.err);
  EXPECT_NE(r.err.find("measured at the 7 spans written"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("metrics.csv, passage.csv"), std::string::npos) << r.out;
  // Without the metrics: the same sections, and neither file.
  const Result bare =
      run({"blade", "blade.toml", "-o", "bare", "--spans", "7", "--points", "40", "--no-metrics"});
  ASSERT_EQ(bare.code, 0) << bare.err;
  EXPECT_FALSE(fs::exists(dir_ / "bare/metrics.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "bare/passage.csv"));
  EXPECT_EQ(bare.err.find("measured at"), std::string::npos);
  EXPECT_EQ(slurp(dir_ / "bare/sections.csv"), slurp(dir_ / "out/sections.csv"));
  EXPECT_NE(r.err.find("7 blades, 3 spans"), std::string::npos) << r.err;
  const std::string profiles = slurp(dir_ / "out/profile.curve");
  EXPECT_NE(profiles.find("# Profile 7 at 100%"), std::string::npos);
  EXPECT_EQ(profiles.find("# Profile 8"), std::string::npos);
  const std::string csv = slurp(dir_ / "out/sections.csv");
  EXPECT_EQ(csv.rfind("span,side,index,S,Mp,M,Z,R,Theta,X,Y\n", 0), 0u);
}

TEST_F(Command, AChannelDesignWithItsPlotInANewFolder) {
  // The plot inside the output folder is one file of the set, so the folder need not exist;
  // --spans builds a channel design's spans where they are.
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/axial-rotor/blade.toml",
                dir_ / "rotor.toml");
  const Result r = run({"blade", "rotor.toml", "-o", "new/out/", "--spans", "9", "--points", "30",
                        "--plot", "new/out/sheet.svg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(slurp(dir_ / "new/out/sheet.svg").find("<svg"), std::string::npos);
  EXPECT_NE(r.err.find("24 blades, 9 spans"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("laws by span"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "new/out/resolved.toml"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;  // each file once
}

#ifdef CORVANE_HAS_FIT
TEST_F(Command, FitWritesAnEditableDesign) {
  // A small blade's curve files in, its fitted design and the blade's files out; the design
  // builds again to the same sections.
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/axial-rotor/blade.toml",
                dir_ / "rotor.toml");
  ASSERT_EQ(
      run({"blade", "rotor.toml", "-o", "ref", "--spans", "3", "--points", "24", "--no-metrics"})
          .code,
      0);
  const Result r = run({"fit", "ref", "-o", "fitted", "--angle-points", "4", "--shape-points", "4",
                        "--points", "30"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: no blade count given"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("fit: 3 sections"), std::string::npos) << r.err;
  const std::string csv = slurp(dir_ / "fitted/fit.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "section,span,points,chord,mean,rms,max,mean_chord_pct,rms_chord_pct,max_chord_pct,"
            "mean_length_pct,rms_length_pct,max_length_pct");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  ASSERT_EQ(run({"blade", "fitted/design.toml", "-o", "again", "--points", "30"}).code, 0);
  EXPECT_EQ(slurp(dir_ / "again/sections.csv"), slurp(dir_ / "fitted/sections.csv"));
  // A reference that is not a blade: its reason, and nothing written.
  fs::create_directories(dir_ / "flat");
  std::ofstream(dir_ / "flat/profile.curve") << "# Profile 1\n0 0 0\n";
  const Result bad = run({"fit", "flat", "-o", "nothing"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("a blade to fit needs at least two"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir_ / "nothing"));
}
#endif

/// Runs the command with standard error on a pseudo-terminal (standard output to a file) and
/// CORVANE_PROGRESS_DELAY set to `delay`; what the terminal showed.
std::string on_a_terminal(const fs::path& dir, std::vector<std::string> args,
                          const std::string& delay) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error(std::string("no pseudo-terminal here: ") + std::strerror(errno));
  const std::string out = (dir / "out.log").string();
  args.insert(args.begin(), CORVANE_COMMAND);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"CORVANE_PROGRESS_DELAY=" + delay};
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 23) != "CORVANE_PROGRESS_DELAY=") env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  if (spawned != 0) {
    ::close(master);
    throw std::runtime_error("posix_spawn failed");
  }
  std::string terminal;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) terminal.append(buffer, n);
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the command failed: " + terminal);
  return terminal;
}

TEST_F(Command, LongWorkShowsABarOnATerminalOnly) {
  // Work that outlasts the progress delay shows a bar on a terminal, cleared before the
  // summary; work shorter than it shows none; into a file (every other test) nothing but the
  // summary. The delay is the test's, so that no machine is too fast or too slow for it.
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/axial-rotor/blade.toml",
                dir_ / "rotor.toml");
  const std::vector<std::string> args = {"blade",   "rotor.toml", "-o",       "big",
                                         "--spans", "9",          "--points", "60"};
  std::string terminal;
  try {
    terminal = on_a_terminal(dir_, args, "0");
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << e.what();
  }
  const std::size_t bar = terminal.find("corvane: [");
  ASSERT_NE(bar, std::string::npos) << terminal.substr(0, 400);
  EXPECT_TRUE(terminal.find("% sections") != std::string::npos ||
              terminal.find("% metrics") != std::string::npos)
      << terminal.substr(0, 400);
  // Cleared before the summary, which follows whole.
  EXPECT_LT(terminal.rfind("\r\033[K"), terminal.find("blade rotor.toml: 24 blades"));

  // A day's delay: no bar, and the summary alone.
  terminal = on_a_terminal(dir_, args, "86400");
  EXPECT_EQ(terminal.find("corvane: ["), std::string::npos) << terminal.substr(0, 400);
  EXPECT_NE(terminal.find("blade rotor.toml: 24 blades"), std::string::npos) << terminal;
  // A delay that is not a number of seconds is said, and the default used.
  terminal = on_a_terminal(dir_, args, "soon");
  EXPECT_NE(terminal.find("CORVANE_PROGRESS_DELAY is not a number of seconds"), std::string::npos)
      << terminal;
}

struct BadBlade {
  const char* what;
  const char* design;
  std::vector<std::string> args;
  int code;
  // Searched for inside the output, unlike BadInput::message, which has to match in full.
  const char* message;  // a fragment of standard error
};

TEST_F(Command, TheSharedBadDesignsAreRefusedAndLeaveNoFolder) {
  // The cases every suite reads (tests/data/designs/bad): exit 1, the message on standard
  // error after the file's name, nothing written.
  const auto cases =
      testing_cases::refused_designs(fs::path(CORVANE_SOURCE_DIR) / "tests/data/designs/bad");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + ": " + c.what);
    const Result r = run({"blade", c.path, "-o", "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("corvane: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
}

TEST_F(Command, AFolderHoldsOneRunsSet) {
  // A channel design's run with metrics, then a table design's without them into the same
  // folder: the first run's metrics.csv, passage.csv and resolved.toml go, a file of the
  // user's stays; a run that fails leaves the set before it whole.
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/axial-rotor/blade.toml",
                dir_ / "channel.toml");
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/impeller/meanline.csv",
                dir_ / "meanline.csv");
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "tests/data/impeller/blade.toml",
                dir_ / "table.toml");
  ASSERT_EQ(run({"blade", "channel.toml", "-o", "X", "--points", "20"}).code, 0);
  write("X/notes.txt", "mine\n");
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / "X"))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> first = names();
  EXPECT_NE(std::find(first.begin(), first.end(), "resolved.toml"), first.end());
  const std::string bad = (dir_ / "bad.toml").string();
  write("bad.toml", "[blade]\ncount = 5\n");
  EXPECT_EQ(run({"blade", "bad.toml", "-o", "X", "--no-metrics"}).code, 1);
  EXPECT_EQ(names(), first);
  const Result r = run({"blade", "table.toml", "-o", "X", "--no-metrics", "--points", "20"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(names(),
            (std::vector<std::string>{"hub.curve", "notes.txt", "profile.curve", "sections.csv",
                                      "shroud.curve", "summary.txt", "turbogrid.inf"}));
  EXPECT_EQ(slurp(dir_ / "X/notes.txt"), "mine\n");
}

TEST_F(Command, BadBladeDesignsLeaveTheFolderAsItWas) {
  const std::string spans =
      "[[span]]\nspan = 0\nthickness = { S = [0, 1], T = [1, 1] }\n[span.meanline]\n"
      "Z = [0, 10]\nR = [20, 30]\n[span.angles]\nS = [0, 1]\nBeta = [20, 40]\n"
      "[[span]]\nspan = 1\nthickness = { S = [0, 1], T = [1, 1] }\n[span.meanline]\n"
      "Z = [0, 10]\nR = [30, 40]\n[span.angles]\nS = [0, 1]\nBeta = [20, 40]\n";
  const std::string good = "[blade]\ncount = 5\n" + spans;
  const std::vector<BadBlade> cases = {
      {"thickness beyond the pitch", "[blade]\ncount = 500\n", {}, 1, "the blades would overlap"},
      {"neighbours overlapping between the given spans",
       "[blade]\ncount = 30\n[[span]]\nspan = 0\nthickness = { S = [0, 1], T = [2, 2] }\n"
       "meanline = { Z = [0, 80], R = [100, 100] }\nangles = { S = [0, 1], Beta = [0, 0] }\n"
       "[[span]]\nspan = 0.1\nthickness = { S = [0, 1], T = [20, 20] }\n"
       "meanline = { Z = [0, 80], R = [100, 100] }\nangles = { S = [0, 1], Beta = [0, 0] }\n"
       "[[span]]\nspan = 1\nthickness = { S = [0, 1], T = [2, 2] }\n"
       "meanline = { Z = [0, 80], R = [100, 100] }\nangles = { S = [0, 1], Beta = [0, 0] }\n",
       {"--spans", "5"},
       1,
       "corvane: d.toml: span 0.25: at S = 0 the blade takes"},
      {"spans below 2", good.c_str(), {"--spans", "1"}, 2, "--spans: Value 1 not in range"},
      {"points below 5", good.c_str(), {"--points", "4"}, 2, "--points: Value 4 not in range"},
      {"missing design", nullptr, {}, 1, "corvane: cannot read d.toml: No such file"},
      {"a misspelt edge",
       "[blade]\ncount = 5\n[edges]\ntraling = \"cut\"\n",
       {},
       1,
       "edges.traling: is not a key of [edges] (leading, leading_ratio, trailing); did you mean "
       "trailing?"},
      {"a misspelt stacking key",
       "[blade]\ncount = 5\n[stacking]\nsx = 0.0\n",
       {},
       1,
       "stacking.sx: is not a key of [stacking] (s, point, lean, sweep); did you mean s?"},
      {"a blade angle row beyond 89 degrees",
       "[blade]\ncount = 5\n[[span]]\nspan = 0\nthickness = { S = [0, 1], T = [1, 1] }\n"
       "meanline = { Z = [0, 10], R = [20, 30] }\nangles = { S = [0, 0.5, 1], Beta = [20, 89.5, "
       "40] }\n[[span]]\nspan = 1\nthickness = { S = [0, 1], T = [1, 1] }\n"
       "meanline = { Z = [0, 10], R = [30, 40] }\nangles = { S = [0, 1], Beta = [20, 40] }\n",
       {},
       1,
       "corvane: d.toml: span[0].angles row 2: column Beta: 89.5 degrees; the blade angle "
       "must lie within 89 degrees"},
      {"a missing table",
       "[blade]\ncount = 5\n[[span]]\nspan = 0\nmeanline = \"no.csv\"\n"
       "angles = { S = [0, 1], Beta = [20, 40] }\nthickness = { S = [0, 1], T = [1, 1] }\n"
       "[[span]]\nspan = 1\nmeanline = \"no.csv\"\nangles = { S = [0, 1], Beta = [20, 40] }\n"
       "thickness = { S = [0, 1], T = [1, 1] }\n",
       {},
       1,
       "corvane: d.toml: span[0].meanline: cannot read no.csv: No such file"},
  };
  for (const BadBlade& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    write("out/keep.txt", "kept\n");
    if (c.design) {
      std::string text = c.design;
      if (text.find("[[span]]") == std::string::npos) text += spans;
      write("d.toml", text);
    }
    std::vector<std::string> args = {"blade", "d.toml", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_ / "out"))
      left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(slurp(dir_ / "out/keep.txt"), "kept\n");
  }
  // A folder that does not exist yet is not made when the design is bad.
  write("d.toml", "[blade]\n");
  EXPECT_EQ(run({"blade", "d.toml", "-o", "new"}).code, 1);
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

#ifdef CORVANE_HAS_CAD
TEST_F(Command, OpenCascadeIsLoadedOnlyWhenACadFileIsAskedFor) {
  // The loader reports every library it maps (LD_DEBUG); OpenCASCADE's are libTK*.
  if (std::getenv("CORVANE_COMMAND_WRAPPER")) GTEST_SKIP() << "the wrapper maps its own";
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/axial-rotor/blade.toml",
                dir_ / "rotor.toml");
  env_["LD_DEBUG"] = "libs";
  const auto maps_occt = [](const Result& r) {
    return r.err.find("calling init: ") != std::string::npos &&
           r.err.find("/libTKernel.so") != std::string::npos;
  };
  const Result version = run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_FALSE(maps_occt(version));
  const Result plain = run({"blade", "rotor.toml", "-o", "plain", "--points", "20"});
  EXPECT_EQ(plain.code, 0) << plain.err.substr(plain.err.size() - 300);
  EXPECT_FALSE(maps_occt(plain));
  const Result step = run({"blade", "rotor.toml", "-o", "step", "--points", "20", "--step"});
  EXPECT_EQ(step.code, 0);
  EXPECT_TRUE(maps_occt(step));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "step/blade.step"));
}

TEST_F(Command, BladeWritesTheSolidWithTheOtherFiles) {
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples/impeller/meanline.csv",
                dir_ / "meanline.csv");
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "tests/data/impeller/blade.toml",
                dir_ / "blade.toml");
  const Result r =
      run({"blade", "blade.toml", "-o", "out", "--points", "30", "--step", "--iges", "--stl"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(dir_ / "out/blade.step").substr(0, 13), "ISO-10303-21;");
  EXPECT_NE(slurp(dir_ / "out/blade.step").find("SI_UNIT(.MILLI.,.METRE.)"), std::string::npos);
  EXPECT_GT(fs::file_size(dir_ / "out/blade.iges"), 1000u);
  EXPECT_GT(fs::file_size(dir_ / "out/blade.stl"), 1000u);
  EXPECT_NE(r.err.find("solid: 6 faces, volume "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("wrote out/blade.step\n"), std::string::npos) << r.out;
}

TEST_F(Command, BadDesignsAreRefusedBeforeTheSolidIsBuilt) {
  // The second span has a thickness of 0 in the middle of the chord. That is the fault in the
  // first case; the second case mends it before running.
  const std::string spans =
      "[[span]]\nspan = 0\nthickness = { S = [0, 1], T = [1, 1] }\n[span.meanline]\n"
      "Z = [0, 10]\nR = [20, 30]\n[span.angles]\nS = [0, 1]\nBeta = [20, 40]\n"
      "[[span]]\nspan = 1\nthickness = { S = [0, 0.5, 1], T = [1, 0, 1] }\n[span.meanline]\n"
      "Z = [0, 10]\nR = [30, 40]\n[span.angles]\nS = [0, 1]\nBeta = [20, 40]\n";
  struct Case {
    const char* what;
    std::string design;
    const char* message;
  };
  // The message counts spans from 0 and rows from 1: span[1] is the second span, and row 2 is its
  // middle entry, S = 0.5 with T = 0.
  const std::vector<Case> cases = {
      {"zero thickness at a span", "[blade]\ncount = 5\n" + spans,
       "corvane: d.toml: span[1].thickness row 2: column T: 0 is not above 0"},
      {"a unit STEP has no name for", "[blade]\ncount = 5\nlength_unit = \"furlong\"\n" + spans,
       "\"furlong\" has no STEP or IGES unit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "out");
    std::string design = c.design;
    // Puts a sound thickness in place of the zero, 13 characters for 13, so that the unit is the
    // only thing left to refuse.
    if (design.find("furlong") != std::string::npos)
      design.replace(design.find("T = [1, 0, 1]"), 13, "T = [1, 1, 1]");
    write("d.toml", design);
    const Result r = run({"blade", "d.toml", "-o", "out", "--step", "--stl"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The output folder was removed before the run, so its absence shows that the refusal came
    // before anything was created.
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
}
#endif

// Inputs that a table of text cannot hold the same way.
TEST_F(Command, HostileInputFilesAreNamedPrecisely) {
  struct Case {
    const char* what;
    std::string content;  // of m.csv; empty: m.csv is a folder
    std::string message;
  };
  // 40000 rows go past the 32752 points a list holds. Each row is valid by itself, so only the
  // count can be refused.
  std::string many = "Z,R\n";
  for (int i = 0; i < 40000; ++i) many += std::to_string(i) + ",1\n";
  // One "x" and ten million digits make the 10000001 characters named in the message, which quotes
  // only the start of the cell instead of printing it all.
  const std::string huge = "Z,R\n0,x" + std::string(10'000'000, '7') + "\n1,2\n";
  // The strings with a NUL are given an explicit length, because a plain literal would end at the
  // first NUL and the test would see a shorter, different file.
  const std::vector<Case> cases = {
      {"NUL inside a cell", std::string("Z,R\n0,30\0.5\n1,2\n", 17),
       "corvane: m.csv:2: a NUL byte; a table is text (is this a binary file?)\n"},
      {"NUL in the header", std::string("Z,R\0\n0,1\n1,2\n", 13),
       "corvane: m.csv:1: a NUL byte; a table is text (is this a binary file?)\n"},
      {"more rows than a list holds", many,
       "corvane: m.csv: 40000 data rows; a meanline holds at most 32752 points\n"},
      {"a 10 MB cell", huge,
       "corvane: m.csv:2: column R: \"x777777777777777777777777777777777777777...\" (10000001 "
       "characters) is not a number\n"},
      {"a folder", "", "corvane: cannot read m.csv: it is a folder, not a table\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all and not remove, since the name may belong to a file or to a folder depending on
    // the case.
    fs::remove_all(dir_ / "m.csv");
    if (c.content.empty()) {
      fs::create_directory(dir_ / "m.csv");
    } else {
      write("m.csv", c.content);
    }
    const Result r = run({"meanline", "m.csv", "-o", "out.csv"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
  }
}

TEST_F(Command, FailedWritesAreReported) {
  copy_example();
  struct Case {
    const char* what;
    std::string stdout_to;
    bool close;
    std::string message;
  };
  // Opening /dev/full succeeds and each write to it fails for lack of space, so the error shows up
  // only when output is written or flushed. A command that ignored the result of its last flush
  // would wrongly report success.
  for (const Case& c : {Case{"full device", "/dev/full", false,
                             "corvane: cannot write standard output: No space left on device\n"},
                        Case{"closed standard output", "", true,
                             "corvane: cannot write standard output: Bad file descriptor\n"}}) {
    SCOPED_TRACE(c.what);
    stdout_to_ = c.stdout_to;
    close_stdout_ = c.close;
    const Result r = run({"meanline", "meanline.csv"});
    EXPECT_EQ(r.code, 1);
    // Only a fragment is looked for, because standard error is also where the summary goes when
    // the table is sent to standard output.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Both settings outlive a run, so they are put back before the runs below that need ordinary
  // capture.
  stdout_to_.clear();
  close_stdout_ = false;
  // A device that takes nothing, named with -o.
  const Result full = run({"meanline", "meanline.csv", "-o", "/dev/full"});
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.err, "corvane: cannot write /dev/full: No space left on device\n");
  // The table cannot be written: the plot, drawn first, does not stay either.
  const Result r = run({"camber", "--meanline", "meanline.csv", "--angles", "angles.csv",
                        "--degrees", "-o", "missing/c.csv", "--plot", "p.svg"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot write missing/c.csv"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "p.svg"));
  EXPECT_EQ(outputs({"meanline.csv", "angles.csv"}), std::vector<std::string>{});
}

TEST_F(Command, OutputNamesAreTreatedAsWhatTheyAre) {
  copy_example();
  const std::vector<std::string> table = {"meanline", "meanline.csv", "--ipoints", "2"};
  auto with_o = [&](const std::string& name) {
    auto a = table;
    a.insert(a.end(), {"-o", name});
    return a;
  };
  // A symbolic link stays a link; its target is replaced and keeps its mode.
  write("target.csv", "old\n");
  // A mode unlike the usual default, so that a replacement file made with fresh permissions would
  // be noticed.
  fs::permissions(dir_ / "target.csv", fs::perms(0640));
  // The link holds a relative target, which is resolved from the link's own folder.
  fs::create_symlink("target.csv", dir_ / "link.csv");
  ASSERT_EQ(run(with_o("link.csv")).code, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
  EXPECT_EQ(slurp(dir_ / "target.csv").substr(0, 11), "S,M,Mp,Z,R\n");
  EXPECT_EQ(fs::status(dir_ / "target.csv").permissions() & fs::perms::all, fs::perms(0640));
  // A FIFO is written into, not replaced.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  std::string read_back;
  // The reader has to run in a second thread: opening a FIFO for writing blocks until someone
  // opens it for reading, and run() does not return before the command ends.
  std::thread reader([&] { read_back = slurp(dir_ / "fifo"); });
  EXPECT_EQ(run(with_o("fifo")).code, 0);
  // Joined before read_back is used, since until then the other thread may still be writing to it.
  reader.join();
  EXPECT_EQ(read_back.substr(0, 11), "S,M,Mp,Z,R\n");
  EXPECT_EQ(fs::status(dir_ / "fifo").type(), fs::file_type::fifo);
  // "-" is standard output; "" is a wrong command line.
  const Result dash = run(with_o("-"));
  EXPECT_EQ(dash.code, 0);
  EXPECT_EQ(dash.out.substr(0, 11), "S,M,Mp,Z,R\n");
  // An empty name, as an unset shell variable would give, is a usage error with code 2 and not a
  // request for standard output.
  const Result empty = run(with_o(""));
  EXPECT_EQ(empty.code, 2);
  EXPECT_EQ(empty.err.substr(0, 36), "corvane: -o: the output name is empt");
  // A name as long as a name may be (250 characters) works; its temporary fits too.
  const std::string long_name = std::string(246, 'n') + ".csv";
  EXPECT_EQ(run(with_o(long_name)).code, 0);
  EXPECT_TRUE(fs::exists(dir_ / long_name));
  // -o and --plot may not name one file.
  const Result same = run({"camber", "--meanline", "meanline.csv", "--angles", "angles.csv",
                           "--degrees", "-o", "x.svg", "--plot", "./x.svg"});
  EXPECT_EQ(same.code, 2);
  EXPECT_NE(same.err.find("-o and --plot name the same file"), std::string::npos) << same.err;
  // No temporary is left anywhere.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(Command, PlotFailuresAreExplainedInTheUsersTerms) {
  copy_example();
  const std::vector<std::string> args = {"camber",     "--meanline", "meanline.csv", "--angles",
                                         "angles.csv", "--degrees",  "-o",           "c.csv",
                                         "--plot",     "p.svg"};
  // TMPDIR that is no folder (a memory checker needs TMPDIR for itself: not under one).
  Result r;
  if (!std::getenv("CORVANE_COMMAND_WRAPPER")) {
    // Goes to the command only; the test's own environment stays as it was.
    env_["TMPDIR"] = (dir_ / "nowhere").string();
    r = run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot make a folder for the plot: TMPDIR (" +
                         (dir_ / "nowhere").string() + ") is not a folder"),
              std::string::npos)
        << r.err;
    // Without this the runs below would stop at the bad TMPDIR and never reach gnuplot.
    env_.clear();
  }
  // A gnuplot that fails says its own words, without the private folder's path.
  fs::create_directories(dir_ / "bin");
  write("bin/gnuplot",
        "#!/bin/sh\necho \"\\\"$PWD/plot.gp\\\" line 3: no such terminal\" >&2\nexit 3\n");
  fs::permissions(dir_ / "bin/gnuplot", fs::perms(0755));
  // The search path holds just this folder, so the script is found and a real gnuplot is not. The
  // script names /bin/sh in full and uses only what the shell has built in, so it needs no PATH.
  r = run(args, (dir_ / "bin").c_str());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "corvane: gnuplot failed to draw the plot: \"plot.gp\" line 3: no such terminal\n");
  // One that dies says so.
  write("bin/gnuplot", "#!/bin/sh\nkill -9 $$\n");
  r = run(args, (dir_ / "bin").c_str());
  EXPECT_EQ(r.err, "corvane: gnuplot failed to draw the plot: gnuplot was ended by signal 9\n");
  EXPECT_EQ(outputs({"meanline.csv", "angles.csv", "bin"}), std::vector<std::string>{});
}

TEST_F(Command, InterruptedRunsLeaveNoDebris) {
  if (std::getenv("CORVANE_COMMAND_WRAPPER")) GTEST_SKIP() << "signals go to the wrapper";
  copy_example();
  // A gnuplot that hangs: the command is ended while it waits.
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "tmp");
  // The shell records its process id and then becomes sleep through exec, so the recorded id is
  // that of the process that hangs. Without exec the sleep would be a child with another id.
  write("bin/gnuplot",
        "#!/bin/sh\necho $$ > \"" + (dir_ / "gnuplot.pid").string() + "\"\nexec sleep 30\n");
  fs::permissions(dir_ / "bin/gnuplot", fs::perms(0755));
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // The file from the first signal's pass would otherwise be read at once in the second, giving
    // the id of a process that has already ended.
    fs::remove(dir_ / "gnuplot.pid");
    std::string path = "PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin";
    std::string tmp = "TMPDIR=" + (dir_ / "tmp").string();
    std::vector<std::string> args = {CORVANE_COMMAND, "camber",     "--meanline", "meanline.csv",
                                     "--angles",      "angles.csv", "--degrees",  "-o",
                                     "c.csv",         "--plot",     "p.svg"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {path.data(), tmp.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The shell creates the file before it writes the number: wait for the whole line.
    std::string pid_line;
    // Polls every 10 ms, at most 500 times, so about 5 seconds. The signal has to arrive while the
    // command is waiting for gnuplot, and this file is the sign that it is.
    for (int i = 0; i < 500; ++i, ::usleep(10'000)) {
      pid_line = slurp(dir_ / "gnuplot.pid");
      if (!pid_line.empty() && pid_line.back() == '\n') break;
    }
    ASSERT_FALSE(pid_line.empty() || pid_line.back() != '\n') << "gnuplot never started";
    const pid_t gnuplot = std::stoi(pid_line);
    ::kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    // The command must end by the signal itself and not with an ordinary exit code, so that a
    // calling shell can tell an interruption from a failure.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    // gnuplot got the signal too, and the private folder is gone.
    bool gone = false;
    // Signal 0 delivers nothing and only asks whether the process exists. A killed process still
    // exists until it is reaped, hence the retries. The limit of about 2 seconds is far below the
    // script's 30, so a sleep that simply ran out cannot pass for one that was stopped.
    for (int i = 0; i < 200 && !gone; ++i, ::usleep(10'000)) gone = ::kill(gnuplot, 0) != 0;
    EXPECT_TRUE(gone);
    // Anything left here would be the private plot folder, which the command has to remove even
    // though a signal ends it.
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    // Neither c.csv nor p.svg may exist, nor a temporary for either; the names listed are the
    // test's own.
    EXPECT_EQ(outputs({"meanline.csv", "angles.csv", "bin", "tmp", "gnuplot.pid"}),
              std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corvane
