#pragma once

// The CAD export for the fronts, loaded at run time from the module corvane-cad.so: the
// command and the Python module map OpenCASCADE only when a CAD file is asked for.

#include <string>
#include <vector>

#include "corvane/cad.hpp"

namespace corvane::cad {

/// cad_files through the module, loaded on first use. `places` are the folders to look in,
/// relative to the folder of the program or module that holds this code (its own folder
/// first). Throws design::InputError as cad_files does, and when the module is not found or
/// does not load, saying where it looked.
std::vector<design::NamedFile> load_cad_files(const design::Blade& blade,
                                              const ExportOptions& options, SolidFacts* facts,
                                              const std::vector<std::string>& places);

}  // namespace corvane::cad
