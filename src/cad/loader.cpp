#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "corvane/cad_loader.hpp"
#include "entry.hpp"

namespace corvane::cad {
namespace {

using Entry = int (*)(const design::Blade&, const ExportOptions&, SolidFacts*,
                      std::vector<design::NamedFile>&, std::string&) noexcept;
using SectionsEntry = int (*)(const std::string&,
                              const std::vector<std::vector<std::array<double, 2>>>&, int,
                              std::vector<std::vector<std::array<double, 3>>>&,
                              std::string&) noexcept;

/// The folder of the file that holds this code: the program, or the Python module.
std::filesystem::path own_folder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  const auto file = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname).parent_path() : file.parent_path();
}

std::filesystem::path module_in(const std::filesystem::path& base, const std::string& place) {
  return (base / place / "corvane-cad.so").lexically_normal();
}

/// The module's entry point `name`, the module loaded on first use.
void* load(const std::vector<std::string>& places, const char* name) {
  static std::mutex lock;
  static void* module = nullptr;
  const std::lock_guard<std::mutex> hold(lock);
  if (module) {
    if (void* entry = ::dlsym(module, name)) return entry;
    throw design::InputError(std::string("the CAD module has no entry point ") + name +
                             "; reinstall corvane");
  }
  const std::filesystem::path base = own_folder();
  std::string tried, why;
  for (const std::string& place : places) {
    const std::filesystem::path file = module_in(base, place);
    tried += (tried.empty() ? "" : ", ") + file.string();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) continue;
    void* loaded = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!loaded) {
      why = ::dlerror();
      continue;
    }
    if (void* entry = ::dlsym(loaded, name)) {
      module = loaded;
      return entry;
    }
    why = file.string() + " has no CAD entry point";
  }
  throw design::InputError(
      "the CAD export (corvane-cad.so) could not be loaded" +
      (why.empty() ? " (looked in " + tried + ")" : ": " + why) +
      "; reinstall corvane with OpenCASCADE (Debian: libocct-data-exchange-dev, "
      "libocct-modeling-algorithms-dev); nothing was written");
}

}  // namespace

std::vector<std::string> places(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const std::size_t end = list.find('|');
    if (end != 0) out.emplace_back(list.substr(0, end));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return out;
}

bool cad_available(const std::vector<std::string>& places) {
  const std::filesystem::path base = own_folder();
  std::error_code ec;
  for (const std::string& place : places)
    if (std::filesystem::is_regular_file(module_in(base, place), ec)) return true;
  return false;
}

std::vector<design::NamedFile> load_cad_files(const design::Blade& blade,
                                              const ExportOptions& options, SolidFacts* facts,
                                              const std::vector<std::string>& places) {
  const auto call = reinterpret_cast<Entry>(load(places, "corvane_cad_files_1"));
  std::vector<design::NamedFile> files;
  std::string message;
  entry::raise(call(blade, options, facts, files, message), message);
  return files;
}

std::vector<std::vector<std::array<double, 3>>> load_solid_sections(
    const std::string& path, const std::vector<std::vector<std::array<double, 2>>>& surfaces,
    int points, const std::vector<std::string>& places) {
  const auto call = reinterpret_cast<SectionsEntry>(load(places, "corvane_cad_sections_1"));
  std::vector<std::vector<std::array<double, 3>>> sections;
  std::string message;
  entry::raise(call(path, surfaces, points, sections, message), message);
  return sections;
}

design::CadFiles request_files(const std::vector<std::string>& places, SolidFacts* facts) {
  return [places, facts](const design::Blade& blade, const design::WriteRequest& request) {
    ExportOptions options;
    options.step = request.step, options.iges = request.iges, options.stl = request.stl;
    options.wheel = request.wheel;
    options.stl_tolerance = request.stl_tolerance;
    return load_cad_files(blade, options, facts, places);
  };
}

}  // namespace corvane::cad
