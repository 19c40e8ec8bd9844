// Output files that appear whole or not at all, and what is removed when a signal ends the
// program half way.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <vector>

#include "corvane/design.hpp"

namespace corvane::design {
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

std::string reason() { return std::strerror(errno); }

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
    if (ec) throw InputError("cannot write " + name + ": " + ec.message());
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  throw InputError("cannot write " + name + ": too many levels of symbolic links");
}

/// A hidden name for a temporary beside `target` that fits where the target's name fits.
std::string temporary_pattern(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string leaf = "." + target.filename().string() + ".XXXXXX";
  if (leaf.size() > NAME_MAX) leaf = ".corvane.XXXXXX";
  return (folder / leaf).string();
}

void write_all(int fd, const std::string& data, const std::string& name) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw InputError("cannot write " + name + ": " + reason());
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

Output::Output(std::string name) : name_(std::move(name)) {
  if (name_.empty())
    throw InputError("the output name is empty; give a file name, or - for standard output");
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
    if (S_ISDIR(st.st_mode)) throw InputError("cannot write " + name_ + ": it is a folder");
    direct_ = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
    if (!direct_ && !S_ISREG(st.st_mode))
      throw InputError("cannot write " + name_ +
                       ": it is neither a regular file, a FIFO nor a device");
  } else if (errno != ENOENT) {
    throw InputError("cannot write " + name_ + ": " + reason());
  }
}

Output::~Output() {
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  unregister_work_path(slot_);
}

bool Output::same_target(const Output& other) const {
  if (stdout_ || other.stdout_) return stdout_ && other.stdout_;
  if (exists_ && other.exists_) return device_ == other.device_ && inode_ == other.inode_;
  std::error_code a, b;
  return fs::weakly_canonical(fs::absolute(target_, a), a) ==
         fs::weakly_canonical(fs::absolute(other.target_, b), b);
}

void Output::stage(const std::function<void(std::ostream&)>& write) {
  if (direct_) {
    std::ostringstream out;
    write(out);
    content_ = out.str();
    staged_ = true;
    return;
  }
  std::string pattern = temporary_pattern(target_);
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw InputError("cannot write " + name_ + ": " + reason());
  temporary_ = pattern;
  slot_ = claim(temporary_, false);  // until committed, a signal removes it
  struct stat st {};
  mode_t mode = 0666;
  if (exists_ && ::stat(target_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    // The owner and group stay where the process may set them; otherwise the file is ours.
    [[maybe_unused]] const int ignored = ::fchown(fd, st.st_uid, st.st_gid);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd, mode);
  try {
    std::ostringstream out;
    write(out);
    write_all(fd, out.str(), name_);
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
      throw InputError("cannot write " + name_ + ": " + reason());
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw InputError("cannot write " + name_ + ": " + reason());
  staged_ = true;
}

void Output::stage_file(const std::string& from) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw InputError("cannot read " + from + ": " + reason());
  stage([&](std::ostream& out) { out << in.rdbuf(); });
}

void Output::commit() {
  if (!staged_) throw std::logic_error("Output::commit before stage");
  if (stdout_) {
    std::cout.write(content_.data(), static_cast<std::streamsize>(content_.size()));
    std::cout.flush();
    if (!std::cout) throw InputError("cannot write standard output: " + reason());
    return;
  }
  if (direct_) {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw InputError("cannot write " + name_ + ": " + reason());
    try {
      write_all(fd, content_, name_);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) throw InputError("cannot write " + name_ + ": " + reason());
    return;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw InputError("cannot write " + name_ + ": " + reason());
  unregister_work_path(slot_);
  slot_ = -1;
  temporary_.clear();
}

void write_file_atomically(const std::string& path,
                           const std::function<void(std::ostream&)>& write) {
  Output out(path);
  out.stage(write);
  out.commit();
}

}  // namespace corvane::design
