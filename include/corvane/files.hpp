#pragma once

// Files that appear whole or not at all: one named output, or a set of files committed
// together into a folder, both through staged temporaries beside their targets; private work
// folders; and what is removed when a signal ends the program half way. No geometry here:
// the design layer, the CAD export and the fronts write through it.

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/export.hpp"

namespace corvane::files {

/// A file or folder that cannot be written, read or made; the message names it and says why.
class CORVANE_EXPORT WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A file written into a hidden temporary beside its target, then renamed over the target by
/// `commit`. The target keeps its mode (and owner, where the process may set them); a new file
/// gets 0666 less the umask. Every write and close is checked; the file's room is taken on the
/// disk before it is written where the system can (Linux), so a full disk fails before
/// anything is replaced: `reserve` takes it for the whole file at once (what is not written
/// is given back when the file is finished), a write beyond it takes its own. Until committed, a
/// signal (clean_up_on_signals) or the destructor removes the temporary. `sync` flushes the file to
/// the disk before it is closed. Errors name the file as `shown` (the target when empty).
class CORVANE_EXPORT StagedFile {
 public:
  StagedFile(std::string target, bool sync, std::string shown = {});
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const std::string& target() const noexcept { return target_; }
  /// The file takes the mode (and owner, where the process may set them) of `file`, an
  /// existing regular file, instead of its target's: a copy kept of another file.
  void keep_mode_of(const std::string& file);
  void reserve(std::size_t bytes);
  void write(std::string_view data);
  /// Closes the temporary (flushed first when `sync`); nothing more may be written.
  void finish();
  /// Renames the finished temporary over the target.
  void commit();

 private:
  std::string target_, shown_, temporary_;
  int fd_ = -1, slot_ = -1;
  bool sync_ = false;
  long long written_ = 0, reserved_ = 0;
};

/// Text appended into a buffer of its own and written to a StagedFile in pieces of `kPiece`
/// bytes, so that a file of any size costs the same small buffer. `room(n)` makes room for n
/// more characters (n <= kPiece) and returns where they go; `advance` counts what was put
/// there.
class CORVANE_EXPORT FileText {
 public:
  static constexpr std::size_t kPiece = std::size_t{1} << 16;
  explicit FileText(StagedFile& file);
  ~FileText();
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;

  char* room(std::size_t n) {
    if (end_ + n > kPiece) flush();
    return buffer_.get() + end_;
  }
  void advance(char* to) noexcept { end_ = static_cast<std::size_t>(to - buffer_.get()); }
  void append(std::string_view t);
  /// Writes what is buffered and finishes the file.
  void finish();

 private:
  void flush();
  StagedFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t end_ = 0;
};

/// Files written into one folder as a set: every file is staged beside its target; `commit`
/// renames them all into place. The folder is made where it is missing (every level, and
/// each level made here is removed again on failure or on a signal) and locked for the set
/// (flock: another run into the same folder waits until this one's last rename), so the
/// folder always holds one run's whole set. Files of the folder outside the set are left as
/// they are. A set destroyed uncommitted removes its temporaries and the levels it made.
class CORVANE_EXPORT FileSet {
 public:
  explicit FileSet(std::string folder, bool sync = false);
  ~FileSet();
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  /// A new file `name` of the set, to be written and finished by the caller (its room
  /// reserved for about `expected` bytes).
  StagedFile& stage(const std::string& name, std::size_t expected = 0);
  /// A file of the set with the whole of its content.
  void add(const std::string& name, std::string_view content);
  /// The names of files the set owns in its folder: those it does not write are removed
  /// when it commits, under its lock (files of other names stay as they are).
  void owns(std::vector<std::string> names) { owned_ = std::move(names); }
  /// The names of the files staged so far, in order.
  const std::vector<std::string>& staged() const noexcept { return names_; }
  void commit();

 private:
  void discard() noexcept;
  std::string folder_;
  bool sync_;
  std::vector<std::string> made_;  ///< the levels of the folder this set made, outermost first
  std::vector<int> slots_;
  long long lock_ = -1;  ///< the platform's handle of the folder's lock
  std::vector<std::unique_ptr<StagedFile>> files_;
  std::vector<std::string> names_, owned_;  ///< the names staged; the names owned
};

/// An output named by the user, written whole or not at all. The name is checked when the
/// Output is made (before anything is computed): "-" is standard output, "" is refused, a
/// symbolic link is followed to its target, a folder is refused. `stage` writes the content:
/// for a regular file (or a new one) into a StagedFile (synced), for a FIFO, a character
/// device or standard output into memory. `commit` puts it in place: the staged file is
/// renamed over the target; the others are written directly. Several outputs make one set
/// when all are staged before the first is committed; an Output destroyed uncommitted removes
/// its temporary.
class CORVANE_EXPORT Output {
 public:
  explicit Output(std::string name);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  /// The name as the user gave it.
  const std::string& name() const noexcept { return name_; }
  bool is_stdout() const noexcept { return stdout_; }
  /// True when both name the same existing file, or the same new path.
  bool same_target(const Output& other) const;
  void stage(const std::function<void(std::ostream&)>& write);
  /// Stages a copy of the finished file `from`.
  void stage_file(const std::string& from);
  void commit();

 private:
  std::string name_, target_, content_;
  std::unique_ptr<StagedFile> staged_file_;
  bool stdout_ = false, direct_ = false, staged_ = false;
  bool exists_ = false;
  unsigned long long device_ = 0, inode_ = 0;
};

/// Writes `path` through `write` as one Output.
CORVANE_EXPORT void write_file_atomically(const std::string& path,
                                          const std::function<void(std::ostream&)>& write);

/// A private folder for work files (in TMPDIR, else /tmp), removed with everything in it when
/// the object goes, and by the signal handler (with every file named through `file`).
class CORVANE_EXPORT WorkFolder {
 public:
  /// `purpose` names the folder ("corvane-<purpose>-XXXXXX") and the error.
  explicit WorkFolder(const std::string& purpose);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  /// The path of a file in the folder, registered for removal on a signal.
  std::string file(const std::string& name);
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  std::vector<std::string> names_;
  std::vector<int> slots_;
};

/// A whole file's content.
CORVANE_EXPORT std::string read_file(const std::string& path);

/// Removes the temporaries of uncommitted files and the registered work paths, and passes the
/// signal on to the registered child process, when SIGINT, SIGTERM, SIGHUP or SIGPIPE
/// arrives; then the signal takes its usual course. For programs (the command), not for a
/// library's host.
CORVANE_EXPORT void clean_up_on_signals();
/// Work files and folders to remove on such a signal (folders after files); -1 when there is
/// no room. Unregister with the slot returned.
CORVANE_EXPORT int register_work_path(const std::string& path, bool folder);
CORVANE_EXPORT void unregister_work_path(int slot) noexcept;
/// The child process to pass such a signal on to (0: none).
CORVANE_EXPORT void set_child_process(int pid) noexcept;

}  // namespace corvane::files
