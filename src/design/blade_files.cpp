// The blade's files: the long section table, the mesher's curve files and the summary,
// written into one folder as a set.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "corvane/design.hpp"
#include "corvane/metrics.hpp"
#include "corvane/text.hpp"

namespace corvane::design {
namespace {

namespace fs = std::filesystem;

double angle_out(double radians, bool degrees) {
  return degrees ? radians * 180 / std::numbers::pi : radians;
}

std::string percent(double span) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", span * 100);
  return buffer;
}

/// Text built by appending into one buffer: numbers written in place, no stream or copy per
/// number; the buffer doubles when a piece might not fit.
class Text {
 public:
  /// Room for about `bytes` of text, so that a file's text grows without copies.
  explicit Text(std::size_t bytes = 0) : out_(std::max<std::size_t>(bytes, 64), '\0') {}
  Text& operator<<(double v) {
    room(32);
    end_ = static_cast<std::size_t>(write_text(out_.data() + end_, v) - out_.data());
    return *this;
  }
  Text& operator<<(char c) {
    room(1);
    out_[end_++] = c;
    return *this;
  }
  Text& operator<<(std::string_view t) {
    room(t.size());
    std::memcpy(out_.data() + end_, t.data(), t.size());
    end_ += t.size();
    return *this;
  }
  Text& count(std::size_t n) {
    room(24);
    end_ = static_cast<std::size_t>(
        std::to_chars(out_.data() + end_, out_.data() + out_.size(), n).ptr - out_.data());
    return *this;
  }
  std::string take() {
    out_.resize(end_);
    end_ = 0;
    return std::move(out_);
  }

 private:
  void room(std::size_t more) {
    if (end_ + more > out_.size()) out_.resize(std::max(2 * out_.size(), end_ + more));
  }
  std::string out_;
  std::size_t end_ = 0;
};

std::string sections_csv(const Blade& blade, const std::vector<ShapedSection>& sections) {
  const bool deg = blade.design().degrees;
  std::size_t points = 0;
  for (const auto& shaped : sections) points += shaped.section.loop.size();
  Text out(256 + points * 128);
  out << "# S is m'/MaxMp of the camber point (the angle table's S); Mp is the point's own m'; "
         "Theta in "
      << (deg ? "degrees" : "radians") << "; lengths in "
      << std::string_view(blade.design().length_unit)
      << "; X = R cos Theta, Y = R sin Theta, Z the axis\n";
  out << "span,side,index,S,Mp,M,Z,R,Theta,X,Y\n";
  for (const auto& shaped : sections) {
    const Section& sec = shaped.section;
    char span[32];  // the span's number, written once for all its rows
    const std::string_view span_text(span,
                                     static_cast<std::size_t>(write_text(span, sec.span) - span));
    for (std::size_t i = 0; i < sec.loop.size(); ++i) {
      const SectionPoint& p = sec.loop[i];
      const auto [x, y] = cartesian(p.r, p.theta);
      out << span_text << ',' << side_name(p.side) << ',';
      out.count(i) << ',' << p.s << ',' << p.mp << ',' << p.m << ',' << p.z << ',' << p.r << ','
                   << angle_out(p.theta, deg) << ',' << x << ',' << y << '\n';
    }
  }
  return out.take();
}

std::string contour_curve(const Blade& blade, const char* name,
                          const std::vector<std::array<double, 2>>& points) {
  Text out(128 + points.size() * 32);
  out << "# " << name << " contour, units " << std::string_view(blade.design().length_unit)
      << "; X Y Z with X = 0, Y = R, Z the axis\n";
  for (const auto& p : points) out << "0 " << p[1] << ' ' << p[0] << '\n';
  return out.take();
}

std::string profile_curve(const Blade& blade, const std::vector<ShapedSection>& sections) {
  std::size_t points = 0;
  for (const auto& shaped : sections) points += shaped.section.loop.size() + 1;
  Text out(256 + sections.size() * 32 + points * 48);
  out << "# blade profiles from hub to shroud, units "
      << std::string_view(blade.design().length_unit)
      << "; X Y Z with Z the axis; each loop closed (its first point repeated)\n";
  for (std::size_t k = 0; k < sections.size(); ++k) {
    if (k > 0) out << '\n';
    out << "# Profile ";
    const Section& sec = sections[k].section;
    out.count(k + 1) << " at " << percent(sec.span) << "%\n";
    const auto& loop = sec.loop;
    for (std::size_t i = 0; i <= loop.size(); ++i) {
      const SectionPoint& p = loop[i % loop.size()];
      const auto [x, y] = cartesian(p.r, p.theta);
      out << x << ' ' << y << ' ' << p.z << '\n';
    }
  }
  return out.take();
}

/// Files written as one set: every file goes to a hidden temporary beside its target first;
/// only when all are written are they renamed into place. A failure before that removes the
/// temporaries (and the folder, when it was made here), so the folder is as it was.
class FileSet {
 public:
  explicit FileSet(std::string dir) : dir_(std::move(dir)) {}
  ~FileSet() { discard(); }

  /// Makes the folder where it is missing (every level, remembering which), then locks it
  /// for the set: another run into the same folder waits until this one's last rename, so
  /// the folder always holds one run's whole set.
  void open_folder() {
    std::error_code ec;
    if (fs::exists(dir_, ec) && !fs::is_directory(dir_, ec))
      throw InputError("cannot write into " + dir_ + ": it exists and is not a folder");
    std::vector<fs::path> missing;
    for (fs::path p = fs::path(dir_).lexically_normal(); !p.empty() && !fs::exists(p, ec);
         p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
      if (::mkdir(level->c_str(), 0777) == 0) {
        made_.push_back(level->string());
      } else if (errno != EEXIST) {
        throw InputError("cannot make the folder " + level->string() + ": " + std::strerror(errno));
      }
    }
    // A signal removes the levels made here, the deepest first.
    for (auto level = made_.rbegin(); level != made_.rend(); ++level)
      slots_.push_back(register_work_path(*level, true));
    lock_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ < 0) throw InputError("cannot open the folder " + dir_ + ": " + std::strerror(errno));
    while (::flock(lock_, LOCK_EX) != 0) {
      if (errno != EINTR)
        throw InputError("cannot lock the folder " + dir_ + ": " + std::strerror(errno));
    }
  }

  void add(const std::string& name, const std::string& content) {
    const std::string target = (fs::path(dir_) / name).string();
    std::error_code ec;
    if (fs::is_directory(target, ec))
      throw InputError("cannot write " + target + ": a folder of that name is in the way");
    std::string pattern = (fs::path(dir_) / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw InputError("cannot write " + target + ": " + std::strerror(errno));
    temporaries_.push_back({pattern, target});
    slots_.push_back(register_work_path(pattern, false));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // The file's room taken at once: a full disk fails here, before anything is replaced,
    // and a file with its blocks in place is renamed without the kernel first writing it out.
    // (Linux's own call: where a file system has no such thing, nothing is emulated.)
    if (!content.empty() && ::fallocate(fd, 0, 0, static_cast<off_t>(content.size())) != 0 &&
        (errno == ENOSPC || errno == EFBIG)) {
      const int err = errno;
      ::close(fd);
      throw InputError("cannot write " + target + ": " + std::strerror(err));
    }
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = errno;
        ::close(fd);
        throw InputError("cannot write " + target + ": " + std::strerror(err));
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw InputError("cannot write " + target + ": " + std::strerror(errno));
  }

  void commit() {
    for (const auto& [temporary, target] : temporaries_) {
      if (std::rename(temporary.c_str(), target.c_str()) != 0)
        throw InputError("cannot write " + target + ": " + std::strerror(errno));
    }
    temporaries_.clear();
    made_.clear();
    release_slots();
    unlock();
  }

 private:
  void release_slots() noexcept {
    for (int slot : slots_) unregister_work_path(slot);
    slots_.clear();
  }
  void discard() noexcept {
    release_slots();
    for (const auto& t : temporaries_) std::remove(t.first.c_str());
    temporaries_.clear();
    unlock();
    for (auto level = made_.rbegin(); level != made_.rend(); ++level) {
      std::error_code ec;
      fs::remove(*level, ec);
    }
    made_.clear();
  }
  void unlock() noexcept {
    if (lock_ >= 0) ::close(lock_);  // closing releases the lock
    lock_ = -1;
  }
  std::string dir_;
  std::vector<std::string> made_;  ///< the levels of the folder this set made, outermost first
  int lock_ = -1;
  std::vector<std::pair<std::string, std::string>> temporaries_;
  std::vector<int> slots_;  // what a signal removes before the set is committed
};

}  // namespace

std::string summary_text(const Blade& blade, const BladeMetrics* metrics) {
  const BladeDesign& d = blade.design();
  const bool deg = d.degrees;
  const char* unit = deg ? "deg" : "rad";
  std::ostringstream out;
  out << "blade " << d.path << ": " << d.blade_count << " blades, " << d.spans.size()
      << " spans, lengths in " << d.length_unit << ", angles in " << unit << '\n';
  out << "  span    MaxMp       wrap        Beta_in     Beta_out    T_min       T_max       "
         "chord       pitch       solidity\n";
  for (const SpanSummary& s : blade.summary()) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "  %-6.3g  %-10.6g  %-10.6g  %-10.6g  %-10.6g  %-10.6g  %-10.6g  %-10.6g  "
                  "%-10.6g  %-.6g\n",
                  s.span, s.max_mp, angle_out(s.wrap, deg), angle_out(s.beta_in, deg),
                  angle_out(s.beta_out, deg), s.t_min, s.t_max, s.chord, s.pitch, s.solidity);
    out << line;
  }
  // The laws given by numbers, as resolved at each span.
  bool any_law = false, any_family = false;
  for (const SpanInput& in : d.spans)
    any_law = any_law || (in.angle_law && !in.angle_law->in_theta());
  for (const auto& f : blade.families()) any_family = any_family || f.has_value();
  if (any_law || any_family) {
    out << "  laws by span:\n  span  ";
    if (any_law) out << "  beta_in     beta_out    front       aft       ";
    if (any_family) out << "  t_max       s_max       le_radius   te_thick    te_wedge";
    out << '\n';
    for (std::size_t k = 0; k < d.spans.size(); ++k) {
      const SpanInput& in = d.spans[k];
      char line[256];
      std::snprintf(line, sizeof line, "  %-6.3g", in.span);
      out << line;
      if (const auto& law = in.angle_law; law && !law->in_theta()) {
        const double f = in.span;
        std::snprintf(line, sizeof line, "  %-10.6g  %-10.6g  %-10.6g  %-10.6g",
                      angle_out(law->beta_in.at(f), deg), angle_out(law->beta_out.at(f), deg),
                      law->front.at(f), law->aft.at(f));
        out << line;
      } else if (any_law) {
        out << "  (a table)                                     ";
      }
      if (const auto& fam = blade.families()[k]) {
        std::snprintf(line, sizeof line, "  %-10.6g  %-10.6g  %-10.6g  %-10.6g  %-.6g", fam->t_max,
                      fam->s_max, fam->le_radius, fam->te_thickness, angle_out(fam->te_wedge, deg));
        out << line;
      }
      out << '\n';
    }
  }
  out << "  (MaxMp: total m' of the span's meanline; wrap: Theta at the trailing edge less Theta "
         "at the leading edge; chord: straight distance between the camber line's ends; pitch: "
         "2 pi R / blades at the mean of the two ends' radii; solidity: chord / pitch)\n";
  if (metrics) out << metrics_summary(blade, *metrics);
  return out.str();
}

BladeWrite::BladeWrite() = default;
BladeWrite::~BladeWrite() = default;
BladeWrite::BladeWrite(BladeWrite&&) noexcept = default;
BladeWrite& BladeWrite::operator=(BladeWrite&&) noexcept = default;

BladeWrite prepare_write(const Blade& blade, int spans, bool metrics) {
  BladeWrite w;
  w.sections = blade.shaped_sections(spans);
  if (metrics) w.metrics = std::make_unique<BladeMetrics>(measure(blade, w.sections));
  return w;
}

void write_blade(const Blade& blade, const std::string& dir, int spans,
                 const std::vector<NamedFile>& extra, bool metrics) {
  if (dir.empty()) throw InputError("-o: the output folder name is empty");
  write_blade(blade, dir, prepare_write(blade, spans, metrics), extra);
}

void write_blade(const Blade& blade, const std::string& dir, const BladeWrite& write,
                 const std::vector<NamedFile>& extra) {
  if (dir.empty()) throw InputError("-o: the output folder name is empty");
  const std::vector<ShapedSection>& sections = write.sections;
  // Everything is computed before anything is written.
  const std::string csv = sections_csv(blade, sections);
  const std::string hub = contour_curve(blade, "hub", blade.hub());
  const std::string shroud = contour_curve(blade, "shroud", blade.shroud());
  const std::string profiles = profile_curve(blade, sections);
  const std::string summary = summary_text(blade, write.metrics.get());

  FileSet files(dir);
  files.open_folder();
  files.add("sections.csv", csv);
  files.add("hub.curve", hub);
  files.add("shroud.curve", shroud);
  files.add("profile.curve", profiles);
  files.add("summary.txt", summary);
  if (write.metrics) {
    files.add("metrics.csv", metrics_csv(blade, *write.metrics));
    files.add("passage.csv", passage_csv(blade, *write.metrics));
  }
  // A channel design also gets its resolved form: every span as a table design reads it.
  if (blade.design().channel) files.add("resolved.toml", design_resolved(blade.design()));
  for (const NamedFile& f : extra) files.add(f.name, f.content);
  files.commit();
}

}  // namespace corvane::design
