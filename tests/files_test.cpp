// Files written whole or not at all: staged files, their room on the disk, text written in
// pieces, sets committed together into a folder, work folders.
#include "corvane/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvane::files;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class Files : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvane-files-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Files, AStagedFileReplacesItsTargetKeepingItsModeAndIsRoomedToItsSize) {
  // Room reserved above, below and at the size written; the target new or with its own mode.
  struct Case {
    std::size_t reserve, size;
    bool existing;
  };
  for (const Case c : {Case{0, 5000, false}, Case{100000, 5000, true}, Case{3000, 70000, true},
                       Case{70000, 70000, false}}) {
    SCOPED_TRACE(std::to_string(c.reserve) + " reserved, " + std::to_string(c.size) + " written");
    const fs::path target = dir_ / "out.txt";
    fs::remove(target);
    if (c.existing) {
      std::ofstream(target) << "old";
      ::chmod(target.c_str(), 0640);
    }
    const std::string text(c.size, 'x');
    {
      StagedFile file(target.string(), false);
      file.reserve(c.reserve);
      file.write(std::string_view(text).substr(0, c.size / 3));
      file.write(std::string_view(text).substr(c.size / 3));
      EXPECT_EQ(read(target), c.existing ? "old" : "") << "replaced before the commit";
      file.commit();
    }
    EXPECT_EQ(read(target), text);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 07777, c.existing ? 0640u : (0666u & ~mask));
    // No room held beyond the file's last block.
    EXPECT_LE(static_cast<long long>(st.st_blocks) * 512,
              (static_cast<long long>(c.size) + 4095) / 4096 * 4096 + 4096);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"out.txt"}) << "a temporary is left";
  }
}

TEST_F(Files, TextLargerThanAPieceArrivesWholeAndInOrder) {
  std::string expected;
  {
    StagedFile file((dir_ / "t.txt").string(), false);
    FileText text(file);
    for (int i = 0; i < 20000; ++i) {
      const std::string piece = std::to_string(i) + (i % 7 ? "," : "\n");
      char* at = text.room(piece.size());
      std::copy(piece.begin(), piece.end(), at);
      text.advance(at + piece.size());
      expected += piece;
    }
    const std::string big(3 * FileText::kPiece + 17, 'y');
    text.append(big);
    expected += big;
    text.finish();
    file.commit();
  }
  EXPECT_EQ(read(dir_ / "t.txt"), expected);
}

TEST_F(Files, ASetIsCommittedTogetherOrLeavesTheFolderAsItWas) {
  std::ofstream(dir_ / "a.txt") << "old a\n";
  std::ofstream(dir_ / "notes.txt") << "mine\n";
  {
    FileSet set(dir_.string());
    set.add("a.txt", "new a\n");
    set.add("b.txt", "new b\n");
    EXPECT_EQ(read(dir_ / "a.txt"), "old a\n");
    // Destroyed uncommitted: nothing replaced, no temporary left.
  }
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a.txt", "notes.txt"}));
  EXPECT_EQ(read(dir_ / "a.txt"), "old a\n");
  {
    FileSet set(dir_.string());
    set.add("a.txt", "new a\n");
    set.add("b.txt", "new b\n");
    set.commit();
  }
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a.txt", "b.txt", "notes.txt"}));
  EXPECT_EQ(read(dir_ / "a.txt"), "new a\n");
  EXPECT_EQ(read(dir_ / "notes.txt"), "mine\n");

  // A folder in the way of one file fails the set; the levels it made go again.
  const fs::path nested = dir_ / "n1" / "n2";
  {
    FileSet set(nested.string());
    set.add("x.txt", "x");
    fs::create_directories(nested / "y.txt");
    EXPECT_THROW(set.add("y.txt", "y"), WriteError);
    fs::remove(nested / "y.txt");
  }
  EXPECT_FALSE(fs::exists(dir_ / "n1"));
  EXPECT_THROW(FileSet(((dir_ / "a.txt") / "sub").string()), WriteError);
  EXPECT_THROW(FileSet(""), WriteError);
}

TEST_F(Files, ASetRemovesItsOwnNamesThatItDoesNotWrite) {
  // An earlier run wrote a, b and c; this one writes a alone. b and c go with its commit,
  // a folder of an owned name and files of other names stay; uncommitted, nothing goes.
  for (const char* name : {"a.txt", "b.txt", "c.txt", "notes.txt"})
    std::ofstream(dir_ / name) << "old\n";
  fs::create_directory(dir_ / "d.txt");
  const std::vector<std::string> owned = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
  {
    FileSet set(dir_.string());
    set.owns(owned);
    set.add("a.txt", "new a\n");
  }
  EXPECT_EQ(names_in(dir_),
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "notes.txt"}));
  {
    FileSet set(dir_.string());
    set.owns(owned);
    set.add("a.txt", "new a\n");
    set.commit();
  }
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a.txt", "d.txt", "notes.txt"}));
  EXPECT_EQ(read(dir_ / "a.txt"), "new a\n");
  EXPECT_EQ(read(dir_ / "notes.txt"), "old\n");
}

TEST_F(Files, ASignalRemovesTheSetsTemporariesAndEveryLevelItMade) {
  // A program that cleans up on signals is ended while a set into a new nested folder is
  // staged: its temporary and all three levels go, the folder that was there stays.
  const fs::path nested = dir_ / "n1" / "n2" / "n3";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    clean_up_on_signals();
    FileSet set(nested.string());
    set.add("x.txt", "x");
    ::raise(SIGTERM);
    ::_exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(fs::exists(dir_ / "n1"));
  EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(Files, AWorkFolderGoesWithEverythingInIt) {
  std::string path;
  {
    WorkFolder work("test");
    path = work.path();
    EXPECT_NE(fs::path(path).filename().string().find("corvane-test-"), std::string::npos);
    std::ofstream(work.file("a.dat")) << "1";
    EXPECT_EQ(read_file(work.file("a.dat")), "1");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_THROW(read_file(path + "/none"), WriteError);
}

}  // namespace
