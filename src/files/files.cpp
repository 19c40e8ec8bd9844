// Files that appear whole or not at all, private work folders, and what is removed when a
// signal ends the program half way.

#include "corvane/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN  // (libstdc++ defines NOMINMAX)
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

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
// What the platform does its own way: temporaries, syncing, replacing, folders, the folder's
// lock. Everything above these calls is the same on Linux and Windows.

#ifdef _WIN32
constexpr std::size_t kNameMax = 255;
constexpr int kCloseOnExec = 0;
constexpr int kBinary = _O_BINARY;
int make_temporary(std::string& pattern) { return ::mkstemp(pattern.data()); }  // binary mode
/// A new file takes the permissions its folder passes on; there is no mode to carry over.
void keep_mode(int, const std::string&, bool = true) {}
int sync_file(int fd) { return ::_commit(fd); }
bool replace_file(const std::string& from, const std::string& to) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}
int make_folder(const std::string& path) { return ::_mkdir(path.c_str()); }
/// The folder's lock: an exclusive lock on a hidden file in it that goes with the last handle
/// (LockFileEx; another run opens the same file and waits for the lock).
long long lock_folder(const std::string& folder) {
  const HANDLE h = ::CreateFileA(
      (fs::path(folder) / ".corvane-lock").string().c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EACCES;
    return -1;
  }
  OVERLAPPED whole{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
    ::CloseHandle(h);
    errno = EIO;
    return -1;
  }
  return reinterpret_cast<long long>(h);
}
void unlock_folder(long long lock) noexcept { ::CloseHandle(reinterpret_cast<HANDLE>(lock)); }
bool make_work_folder(std::string& pattern) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    if (::_mktemp_s(name.data(), name.size() + 1) != 0) return false;
    if (::_mkdir(name.c_str()) == 0) {
      pattern = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}
#else
constexpr std::size_t kNameMax = NAME_MAX;
constexpr int kCloseOnExec = O_CLOEXEC;
constexpr int kBinary = 0;
int make_temporary(std::string& pattern) { return ::mkostemp(pattern.data(), O_CLOEXEC); }
/// A replaced file's mode, and its owner and group where the process may set them; a new
/// file gets 0666 less the umask.
/// `fresh`: the file is as mkstemp made it (0600).
void keep_mode(int fd, const std::string& target, bool fresh = true) {
  struct stat st {};
  mode_t mode = 0666;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(fd, st.st_uid, st.st_gid);
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (!fresh || mode != 0600) ::fchmod(fd, mode);
}
int sync_file(int fd) { return ::fsync(fd); }
bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
int make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777); }
/// The folder's lock: flock on the folder itself, released when its descriptor closes.
long long lock_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
  }
  return fd;
}
void unlock_folder(long long lock) noexcept { ::close(static_cast<int>(lock)); }
bool make_work_folder(std::string& pattern) { return ::mkdtemp(pattern.data()) != nullptr; }
#endif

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
#ifndef _WIN32
  if (const int pid = child.load(); pid > 0) ::kill(pid, sig);
#endif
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
#ifdef _WIN32
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(fs::absolute(name, ec), ec);
  return ec ? name : full.string();
#else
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
#endif
}

/// A hidden name for a temporary beside `target` that fits where the target's name fits.
std::string temporary_pattern(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string leaf = "." + target.filename().string() + ".XXXXXX";
  if (leaf.size() > kNameMax) leaf = ".corvane.XXXXXX";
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
#ifdef _WIN32
  for (int sig : {SIGINT, SIGTERM, SIGBREAK}) std::signal(sig, on_signal);
#else
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
#endif
}

// ---------------------------------------------------------------------------------------

StagedFile::StagedFile(std::string target, bool sync, std::string shown)
    : target_(std::move(target)), shown_(shown.empty() ? target_ : std::move(shown)), sync_(sync) {
  std::string pattern = temporary_pattern(target_);
  fd_ = make_temporary(pattern);
  if (fd_ < 0) fail("write", shown_);
  temporary_ = pattern;
  slot_ = claim(temporary_, false);  // until committed, a signal removes it
  keep_mode(fd_, target_);
}

void StagedFile::keep_mode_of(const std::string& file) {
  if (fd_ < 0) throw std::logic_error("StagedFile::keep_mode_of after finish");
  keep_mode(fd_, file, false);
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
#if defined(__linux__)
  if (reserved_ > written_ && ::ftruncate(fd, static_cast<off_t>(written_)) != 0) fail_closing();
#endif
  if (sync_ && sync_file(fd) != 0 && errno != EINVAL && errno != EROFS) fail_closing();
  if (::close(fd) != 0) fail("write", shown_);
}

void StagedFile::commit() {
  finish();
  if (temporary_.empty()) throw std::logic_error("StagedFile::commit twice");
  if (!replace_file(temporary_, target_)) fail("write", shown_);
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
      if (make_folder(level->string()) == 0) {
        made_.push_back(level->string());
      } else if (errno != EEXIST) {
        fail("make the folder", level->string());
      }
    }
    // A signal removes the levels made here: the handler takes the slots in order, so the
    // deepest is claimed first (an outer level is only empty once the inner ones are gone).
    for (auto level = made_.rbegin(); level != made_.rend(); ++level)
      slots_.push_back(register_work_path(*level, true));
    lock_ = lock_folder(folder_);
    if (lock_ < 0) fail("lock the folder", folder_);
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
  names_.push_back(name);
  if (expected > 0) files_.back()->reserve(expected);
  return *files_.back();
}

void FileSet::add(const std::string& name, std::string_view content) {
  StagedFile& file = stage(name);
  file.write(content);  // which reserves its room
  file.finish();
}

void FileSet::commit() {
  for (const auto& file : files_) file->finish();
  for (const auto& file : files_) file->commit();
  // The set's own files that this run did not write go, so the folder never mixes runs. A
  // folder of such a name is not the set's and stays.
  std::string stale;
  for (const std::string& name : owned_) {
    if (std::find(names_.begin(), names_.end(), name) != names_.end()) continue;
    const fs::path path = fs::path(folder_) / name;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) continue;
    if (!fs::remove(path, ec) && ec) stale += (stale.empty() ? "" : ", ") + path.string();
  }
  files_.clear();
  names_.clear();
  made_.clear();
  for (int slot : slots_) unregister_work_path(slot);
  slots_.clear();
  if (lock_ >= 0) unlock_folder(lock_);
  lock_ = -1;
  if (!stale.empty())
    throw WriteError("wrote the new set, but cannot remove the earlier run's " + stale +
                     ": remove it by hand");
}

void FileSet::discard() noexcept {
  files_.clear();  // each removes its temporary
  names_.clear();
  for (int slot : slots_) unregister_work_path(slot);
  slots_.clear();
  if (lock_ >= 0) unlock_folder(lock_);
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
  file->write(out.view());
  file->finish();
  staged_file_ = std::move(file);
  staged_ = true;
}

void Output::stage_file(const std::string& from) {
  const std::string content = read_file(from);
  stage([&](std::ostream& out) { out << content; });
}

void Output::commit() {
  if (!staged_) throw std::logic_error("Output::commit before stage");
  if (stdout_) {
#ifdef _WIN32
    std::cout.flush();
    ::_setmode(::_fileno(stdout), _O_BINARY);  // the bytes as staged, no line ends added
#endif
    std::cout.write(content_.data(), static_cast<std::streamsize>(content_.size()));
    std::cout.flush();
    if (!std::cout) throw WriteError("cannot write standard output: " + reason());
    return;
  }
  if (direct_) {
    const int fd = ::open(target_.c_str(), O_WRONLY | kCloseOnExec | kBinary);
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
#ifdef _WIN32
  const fs::path base = tmpdir && *tmpdir ? fs::path(tmpdir) : fs::temp_directory_path(ec);
#else
  const fs::path base = tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
#endif
  if (!fs::is_directory(base, ec))
    throw WriteError("cannot make a folder for the " + purpose + ": TMPDIR (" + base.string() +
                     ") is not a folder");
  std::string pattern = (base / ("corvane-" + purpose + "-XXXXXX")).string();
  if (!make_work_folder(pattern))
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
