// Files that appear whole or not at all, private work folders, and what is removed when a
// signal ends the program half way.

#include "corvane/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace corvane::files {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// The paths a signal handler removes. Fixed storage, written before a slot is marked used,
// so that the handler reads only complete paths and calls only async-signal-safe functions.

constexpr int kSlots = 64;
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 file, 2 folder
  char path[PATH_MAX];
};
std::array<Slot, kSlots> slots;
std::atomic<int> child{0};

int claim(const std::string& path, bool folder) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (slots[i].state.compare_exchange_strong(expected, -1)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(folder ? 2 : 1);
      return i;
    }
  }
  return -1;
}

extern "C" void on_signal(int sig) {
  if (const int pid = child.load(); pid > 0) ::kill(pid, sig);
  for (int kind : {1, 2}) {
    for (Slot& s : slots) {
      if (s.state.load() != kind) continue;
      if (kind == 1) {
        ::unlink(s.path);
      } else {
        ::rmdir(s.path);
      }
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::string reason(int err = errno) { return std::strerror(err); }

[[noreturn]] void fail(const std::string& what, const std::string& name, int err = errno) {
  throw WriteError("cannot " + what + " " + name + ": " + reason(err));
}

/// The file a name stands for, symbolic links followed. The kernel resolves what exists
/// (its own links such as /dev/stdout included); a link to a file yet to be made is followed
/// by hand (at most 40 links, relative targets taken from the link's folder).
std::string resolve(const std::string& name) {
  if (char* real = ::realpath(name.c_str(), nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) return name;  // exists, but has no path of its own
  fs::path p(name);
  for (int i = 0; i < 40; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) throw WriteError("cannot write " + name + ": " + ec.message());
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  throw WriteError("cannot write " + name + ": too many levels of symbolic links");
}

/// A hidden name for a temporary beside `target` that fits where the target's name fits.
std::string temporary_pattern(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string leaf = "." + target.filename().string() + ".XXXXXX";
  if (leaf.size() > NAME_MAX) leaf = ".corvane.XXXXXX";
  return (folder / leaf).string();
}

void write_all(int fd, std::string_view data, const std::string& name) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write", name);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int register_work_path(const std::string& path, bool folder) { return claim(path, folder); }

void unregister_work_path(int slot) noexcept {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(0);
}

void set_child_process(int pid) noexcept { child.store(pid); }

void clean_up_on_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

// ---------------------------------------------------------------------------------------

StagedFile::StagedFile(std::string target, bool sync, std::string shown)
    : target_(std::move(target)), shown_(shown.empty() ? target_ : std::move(shown)), sync_(sync) {
  std::string pattern = temporary_pattern(target_);
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) fail("write", shown_);
  temporary_ = pattern;
  slot_ = claim(temporary_, false);  // until committed, a signal removes it
  struct stat st {};
  mode_t mode = 0666;
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    // The owner and group stay where the process may set them; otherwise the file is ours.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(fd_, st.st_uid, st.st_gid);
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (mode != 0600) ::fchmod(fd_, mode);  // mkstemp made it 0600
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  unregister_work_path(slot_);
}

void StagedFile::reserve(std::size_t bytes) {
  if (fd_ < 0) throw std::logic_error("StagedFile::reserve after finish");
#if defined(__linux__)
  // The room taken first: a full disk fails here, before anything is replaced, and a file
  // with its blocks in place is renamed without the kernel first writing it out. One call for
  // the whole file keeps it in one piece on the disk. (Linux's own call: where a file system
  // has no such thing, nothing is emulated.)
  const auto want = static_cast<long long>(bytes);
  if (want <= reserved_) return;
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(want)) == 0) {
    reserved_ = want;
  } else if (errno == ENOSPC || errno == EFBIG) {
    fail("write", shown_);
  }
#else
  (void)bytes;
#endif
}

void StagedFile::write(std::string_view data) {
  if (fd_ < 0) throw std::logic_error("StagedFile::write after finish");
  if (data.empty()) return;
  if (written_ + static_cast<long long>(data.size()) > reserved_)
    reserve(static_cast<std::size_t>(written_) + data.size());
  write_all(fd_, data, shown_);
  written_ += static_cast<long long>(data.size());
}

void StagedFile::finish() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  const auto fail_closing = [&] {
    const int err = errno;
    ::close(fd);
    fail("write", shown_, err);
  };
  // Room reserved beyond what was written is given back (truncating to the file's own size
  // frees the blocks past its end).
  if (reserved_ > written_ && ::ftruncate(fd, static_cast<off_t>(written_)) != 0) fail_closing();
  if (sync_ && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) fail_closing();
  if (::close(fd) != 0) fail("write", shown_);
}

void StagedFile::commit() {
  finish();
  if (temporary_.empty()) throw std::logic_error("StagedFile::commit twice");
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail("write", shown_);
  temporary_.clear();
  unregister_work_path(slot_);
  slot_ = -1;
}

// ---------------------------------------------------------------------------------------

FileText::FileText(StagedFile& file)
    : file_(file), buffer_(std::make_unique_for_overwrite<char[]>(kPiece)) {}

FileText::~FileText() = default;

void FileText::append(std::string_view t) {
  while (!t.empty()) {
    const std::size_t n = std::min(t.size(), kPiece);
    std::memcpy(room(n), t.data(), n);
    end_ += n;
    t.remove_prefix(n);
  }
}

void FileText::flush() {
  file_.write({buffer_.get(), end_});
  end_ = 0;
}

void FileText::finish() {
  flush();
  file_.finish();
}

// ---------------------------------------------------------------------------------------

FileSet::FileSet(std::string folder, bool sync) : folder_(std::move(folder)), sync_(sync) {
  if (folder_.empty()) throw WriteError("the output folder name is empty");
  std::error_code ec;
  if (fs::exists(folder_, ec) && !fs::is_directory(folder_, ec))
    throw WriteError("cannot write into " + folder_ + ": it exists and is not a folder");
  std::vector<fs::path> missing;
  for (fs::path p = fs::path(folder_).lexically_normal(); !p.empty() && !fs::exists(p, ec);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  try {
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
      if (::mkdir(level->c_str(), 0777) == 0) {
        made_.push_back(level->string());
        // A signal removes the levels made here, the deepest first (they are claimed in
        // order, and the handler takes folders after files, each as it comes).
        slots_.push_back(register_work_path(made_.back(), true));
      } else if (errno != EEXIST) {
        fail("make the folder", level->string());
      }
    }
    lock_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ < 0) fail("open the folder", folder_);
    while (::flock(lock_, LOCK_EX) != 0) {
      if (errno != EINTR) fail("lock the folder", folder_);
    }
  } catch (...) {
    discard();
    throw;
  }
}

FileSet::~FileSet() { discard(); }

StagedFile& FileSet::stage(const std::string& name, std::size_t expected) {
  const std::string target = (fs::path(folder_) / name).string();
  std::error_code ec;
  if (fs::is_directory(target, ec))
    throw WriteError("cannot write " + target + ": a folder of that name is in the way");
  files_.push_back(std::make_unique<StagedFile>(target, sync_));
  if (expected > 0) files_.back()->reserve(expected);
  return *files_.back();
}

void FileSet::add(const std::string& name, std::string_view content) {
  StagedFile& file = stage(name);
  file.reserve(content.size());
  file.write(content);
  file.finish();
}

void FileSet::commit() {
  for (const auto& file : files_) file->finish();
  for (const auto& file : files_) file->commit();
  files_.clear();
  made_.clear();
  for (int slot : slots_) unregister_work_path(slot);
  slots_.clear();
  if (lock_ >= 0) ::close(lock_);  // closing releases the lock
  lock_ = -1;
}

void FileSet::discard() noexcept {
  files_.clear();  // each removes its temporary
  for (int slot : slots_) unregister_work_path(slot);
  slots_.clear();
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
  for (auto level = made_.rbegin(); level != made_.rend(); ++level) {
    std::error_code ec;
    fs::remove(*level, ec);
  }
  made_.clear();
}

// ---------------------------------------------------------------------------------------

Output::Output(std::string name) : name_(std::move(name)) {
  if (name_.empty())
    throw WriteError("the output name is empty; give a file name, or - for standard output");
  if (name_ == "-") {
    stdout_ = direct_ = true;
    return;
  }
  target_ = resolve(name_);
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    exists_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    if (S_ISDIR(st.st_mode)) throw WriteError("cannot write " + name_ + ": it is a folder");
    direct_ = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
    if (!direct_ && !S_ISREG(st.st_mode))
      throw WriteError("cannot write " + name_ +
                       ": it is neither a regular file, a FIFO nor a device");
  } else if (errno != ENOENT) {
    fail("write", name_);
  }
}

Output::~Output() = default;

bool Output::same_target(const Output& other) const {
  if (stdout_ || other.stdout_) return stdout_ && other.stdout_;
  if (exists_ && other.exists_) return device_ == other.device_ && inode_ == other.inode_;
  std::error_code a, b;
  return fs::weakly_canonical(fs::absolute(target_, a), a) ==
         fs::weakly_canonical(fs::absolute(other.target_, b), b);
}

void Output::stage(const std::function<void(std::ostream&)>& write) {
  std::ostringstream out;
  if (direct_) {
    write(out);
    content_ = out.str();
    staged_ = true;
    return;
  }
  auto file = std::make_unique<StagedFile>(target_, true, name_);
  write(out);
  file->reserve(out.view().size());
  file->write(out.view());
  file->finish();
  staged_file_ = std::move(file);
  staged_ = true;
}

void Output::stage_file(const std::string& from) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw WriteError("cannot read " + from + ": " + reason());
  stage([&](std::ostream& out) { out << in.rdbuf(); });
}

void Output::commit() {
  if (!staged_) throw std::logic_error("Output::commit before stage");
  if (stdout_) {
    std::cout.write(content_.data(), static_cast<std::streamsize>(content_.size()));
    std::cout.flush();
    if (!std::cout) throw WriteError("cannot write standard output: " + reason());
    return;
  }
  if (direct_) {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail("write", name_);
    try {
      write_all(fd, content_, name_);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) fail("write", name_);
    return;
  }
  staged_file_->commit();
  staged_file_.reset();
}

void write_file_atomically(const std::string& path,
                           const std::function<void(std::ostream&)>& write) {
  Output out(path);
  out.stage(write);
  out.commit();
}

// ---------------------------------------------------------------------------------------

WorkFolder::WorkFolder(const std::string& purpose) {
  std::error_code ec;
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path base = tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
  if (!fs::is_directory(base, ec))
    throw WriteError("cannot make a folder for the " + purpose + ": TMPDIR (" + base.string() +
                     ") is not a folder");
  std::string pattern = (base / ("corvane-" + purpose + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw WriteError("cannot make a folder for the " + purpose + " in " + base.string() + ": " +
                     reason());
  path_ = pattern;
  slots_.push_back(register_work_path(path_, true));
}

WorkFolder::~WorkFolder() {
  for (int slot : slots_) unregister_work_path(slot);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string WorkFolder::file(const std::string& name) {
  const std::string p = (fs::path(path_) / name).string();
  if (std::find(names_.begin(), names_.end(), p) == names_.end()) {
    names_.push_back(p);
    slots_.push_back(register_work_path(p, false));
  }
  return p;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WriteError("cannot read " + path + ": " + reason());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace corvane::files
