// The CAD export as a module loaded at run time, so that a run without CAD outputs maps no
// OpenCASCADE library. C entry points; every exception stays inside, as a code and a message.

#include <string>
#include <vector>

#include "corvane/cad.hpp"
#include "entry.hpp"

extern "C" __attribute__((visibility("default"))) int corvane_cad_files_1(
    const corvane::design::Blade& blade, const corvane::cad::ExportOptions& options,
    corvane::cad::SolidFacts* facts, std::vector<corvane::design::NamedFile>& files,
    std::string& message) noexcept {
  return corvane::cad::entry::guarded(
      [&] { files = corvane::cad::cad_files(blade, options, facts); }, message,
      "the CAD export failed");
}

extern "C" __attribute__((visibility("default"))) int corvane_cad_sections_1(
    const std::string& path, const std::vector<std::vector<std::array<double, 2>>>& surfaces,
    int points, std::vector<std::vector<std::array<double, 3>>>& sections,
    std::string& message) noexcept {
  return corvane::cad::entry::guarded(
      [&] { sections = corvane::cad::solid_sections(path, surfaces, points); }, message,
      "reading the solid failed");
}
