// The CAD export as a module loaded at run time, so that a run without CAD outputs maps no
// OpenCASCADE library. One C entry point; every exception stays inside, as a code and a
// message.

#include <exception>
#include <string>
#include <vector>

#include "corvane/cad.hpp"

extern "C" __attribute__((visibility("default"))) int corvane_cad_files_1(
    const corvane::design::Blade& blade, const corvane::cad::ExportOptions& options,
    corvane::cad::SolidFacts* facts, std::vector<corvane::design::NamedFile>& files,
    std::string& message) noexcept {
  try {
    files = corvane::cad::cad_files(blade, options, facts);
    return 0;
  } catch (const corvane::design::InputError& e) {
    message = e.what();
    return 1;
  } catch (const std::exception& e) {
    message = e.what();
    return 2;
  } catch (...) {
    message = "the CAD export failed";
    return 2;
  }
}

extern "C" __attribute__((visibility("default"))) int corvane_cad_sections_1(
    const std::string& path, const std::vector<std::vector<std::array<double, 2>>>& surfaces,
    int points, std::vector<std::vector<std::array<double, 3>>>& sections,
    std::string& message) noexcept {
  try {
    sections = corvane::cad::solid_sections(path, surfaces, points);
    return 0;
  } catch (const corvane::design::InputError& e) {
    message = e.what();
    return e.kind() == corvane::design::InputError::Kind::MissingFile ? 3 : 1;
  } catch (const std::exception& e) {
    message = e.what();
    return 2;
  } catch (...) {
    message = "reading the solid failed";
    return 2;
  }
}
