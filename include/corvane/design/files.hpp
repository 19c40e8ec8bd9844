#pragma once

// The blade's files: what one write holds and writing them, all or nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/design/blade.hpp"

namespace corvane::design {

struct BladeMetrics;

/// The summary as text, one line per span and the blade's figures; with `metrics`, the
/// throat and passage figures of the spans written too.
CORVANE_EXPORT std::string summary_text(const Blade& blade, const BladeMetrics* metrics = nullptr);

/// A file's name and its whole content.
struct NamedFile {
  std::string name, content;
};

/// What one write of the blade's files holds: the sections of the spans written and, unless
/// left out, their metrics (corvane/metrics.hpp).
struct CORVANE_EXPORT BladeWrite {
  BladeWrite();
  ~BladeWrite();
  BladeWrite(BladeWrite&&) noexcept;
  BladeWrite& operator=(BladeWrite&&) noexcept;
  std::vector<ShapedSection> sections;
  std::unique_ptr<BladeMetrics> metrics;
};

/// The spans a write of `spans` output spans builds, resolved in the design: a channel design
/// builds every span it writes from its channel and laws, so its given spans become those
/// (and 0 is returned); a table design keeps its given spans and writes `spans` between them
/// (returned as it is). Every front resolves a write's spans here, so that the same request
/// gives the same files (resolved.toml and summary.txt name the spans written).
CORVANE_EXPORT int resolve_spans(BladeDesign& design, int spans);
/// The same for a blade already built: the blade a write of `spans` builds, when it is
/// another (a channel design's at those spans, `spans` then set to 0), or nothing.
CORVANE_EXPORT std::optional<Blade> resolve_spans(const Blade& blade, int& spans);

/// The sections at `spans` output spans (the given ones when 0), and their metrics when
/// `metrics` is set. A blade whose neighbours overlap it is refused here, before anything is
/// written.
CORVANE_EXPORT BladeWrite prepare_write(const Blade& blade, int spans, bool metrics = true);

/// The names of every file a blade's set may hold: the curve files, the tables, the summary,
/// a channel design's resolved form and the solid's files. A folder holds one run's set: a
/// write removes the files of these names that it does not write itself.
CORVANE_EXPORT const std::vector<std::string>& blade_file_names();

/// Writes sections.csv, hub.curve, shroud.curve, profile.curve and summary.txt into `dir`
/// (created when missing), with metrics.csv and passage.csv when the write has metrics, a
/// channel design's resolved.toml, and the `extra` files beside them; an earlier run's files
/// of the set (blade_file_names) that this one does not write are removed with its commit,
/// other files of the folder stay. All or nothing: on failure the folder is as it was.
/// Returns the names of the blade's own files written, in the order written (the `extra`
/// files follow them in the folder).
CORVANE_EXPORT std::vector<std::string> write_blade(const Blade& blade, const std::string& dir,
                                                    const BladeWrite& write,
                                                    const std::vector<NamedFile>& extra = {});
/// The same for `spans` output spans, prepared here.
CORVANE_EXPORT void write_blade(const Blade& blade, const std::string& dir, int spans,
                                const std::vector<NamedFile>& extra = {}, bool metrics = true);

/// A length unit's metres where both meshers know it (mm, cm, m, in, ft, um).
CORVANE_EXPORT std::optional<double> mesher_metres(std::string_view unit);
/// TurboGrid's input file for the curve files (axis, blade count, units, the files' names),
/// empty where the design's length unit is not one TurboGrid knows (mm, cm, m, in, ft, um).
CORVANE_EXPORT std::string turbogrid_inf(const Blade& blade);
/// The blade row as a .geomTurbo file (version 5), in metres: the channel's hub and shroud as
/// ZR curves, the row's periodicity, the blade as suction and pressure sections from leading
/// to trailing edge at each span written, the tip gap.
CORVANE_EXPORT std::string geomturbo_file(const Blade& blade,
                                          const std::vector<ShapedSection>& sections);

/// What a front asks of one write of the blade's files: every option and its default, stated
/// here once for the command, the Python module and the page's downloads.
struct WriteRequest {
  int spans = 0;                       ///< output spans hub to shroud (0: the design's own)
  int points = kDefaultPointsPerSide;  ///< points on each side of a section
  bool metrics = true;                 ///< metrics.csv, passage.csv and the summary's figures
  bool step = false, iges = false, stl = false;  ///< the solid's files
  bool wheel = false;                            ///< the solid of every blade, not one
  double stl_tolerance = kDefaultStlTolerance;   ///< the STL's distance from the solid / chord
  bool geomturbo = false;                        ///< blade.geomTurbo for the mesher
  bool cad() const noexcept { return step || iges || stl; }
};

/// The solid's files of a blade for a request: the CAD export, which each front loads
/// (corvane/cad_loader.hpp); empty where the front has none.
using CadFiles = std::function<std::vector<NamedFile>(const Blade&, const WriteRequest&)>;

/// One write, ready: the blade it writes (a channel design's built at the spans asked), its
/// sections and metrics, and the solid's files.
struct CORVANE_EXPORT PreparedWrite {
  Blade blade;
  BladeWrite write;
  std::vector<NamedFile> cad;
  std::vector<NamedFile> mesher;  ///< blade.geomTurbo, when asked for
};

/// Prepares the write a request asks of a design, or of a blade already built at the
/// request's points: the spans resolved as for every front, the sections measured, the solid
/// made by `cad` when the request asks for it (refused, with nothing written, without one).
CORVANE_EXPORT PreparedWrite prepare_request(BladeDesign design, const WriteRequest& request,
                                             const CadFiles& cad = {});
CORVANE_EXPORT PreparedWrite prepare_request(const Blade& blade, const WriteRequest& request,
                                             const CadFiles& cad = {});
/// Writes a prepared write into `dir` as write_blade does, the solid's files and `extra`
/// beside the blade's own; returns the blade's own files' names.
CORVANE_EXPORT std::vector<std::string> write_request(const PreparedWrite& prepared,
                                                      const std::string& dir,
                                                      const std::vector<NamedFile>& extra = {});

}  // namespace corvane::design
