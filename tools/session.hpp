#pragma once

// One design open for the design page (`corvane serve`). The page edits the design as data and
// the server rebuilds the blade with the design layer; every rule and message is the layer's.

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "corvane/design.hpp"

namespace corvane::cli {

using Json = nlohmann::ordered_json;

/// A save that is refused (the design file turned into a link, or gone): nothing written.
class SaveRefused : public corvane::design::InputError {
 public:
  using InputError::InputError;
};

/// A blade to draw over the design's (`corvane serve --reference`): the fit's reference forms.
struct ReferenceOptions {
  std::string path, hub, shroud, units;
};

/// One design open for the page: its file, its current form and the blade built from it.
/// Not thread-safe: the server serialises its requests.
class DesignSession {
 public:
  /// Reads and builds the design at `path` with `points` points per side; with a reference,
  /// each build measures the reference's deviation from the blade.
  DesignSession(std::string path, int points, const ReferenceOptions& reference = {});
  ~DesignSession();

  /// The design file's name as given.
  const std::string& path() const { return path_; }
  /// {"path", "design": the data, "source": the TOML source form, "files": the downloads}.
  Json data() const;
  /// The blade last built: sections, spans, summary and metrics, and the build's time.
  const Json& blade() const { return blade_; }
  /// Puts `data` (the whole design, as data() gives it) in place of the design and rebuilds.
  /// A design that breaks a rule leaves everything as it was and returns the layer's error:
  /// {"error": the message, and where known "file", "key" (its key path), "row", "rule"}.
  /// Its tables may name only the files the started design named: no request picks a file.
  std::optional<Json> change(const Json& data);
  /// What Save would write: the file as it is and as it would be (edited_source of it), and
  /// the difference as lines ("-" gone, "+" new, " " kept, around each change).
  Json save_preview() const;
  /// Writes the design over its file, changed only where its values changed (comments, order
  /// and the keys left out kept; edited_source), the file before it kept as NAME.bak
  /// with the design's own mode. A design that started as a symbolic link is written to the
  /// link's target (the link stays); a link that appeared since, or that points elsewhere
  /// now, is refused, and so is a design file that can no longer be read (the .bak would lose
  /// the good copy): InputError, nothing written.
  void save();
  /// The file Save writes: the design's own, or the target of the link it started as.
  std::string save_target() const;
  /// The files offered as downloads: design.toml and the blade's set (its solid's files
  /// only where the CAD export is installed, resolved.toml for a channel design).
  std::vector<std::string> downloads() const;
  /// One of the downloads by its name; nothing for any other name.
  std::optional<std::string> file(const std::string& name) const;

 private:
  void build(corvane::design::BladeDesign d, Json data);
  std::string path_, base_dir_;
  /// Where a design that started as a symbolic link points (absolute); empty for a file.
  std::string link_target_;
  bool cad_ = false;  ///< the CAD export is there to load
  struct Reference;
  std::unique_ptr<Reference> reference_;  ///< the reference blade, in the design's unit
  int points_;
  corvane::design::BladeDesign design_;
  Json data_;
  /// The CSV files the started design named: the only ones a changed design may name.
  std::vector<std::string> readable_;
  Json blade_;
};

}  // namespace corvane::cli
