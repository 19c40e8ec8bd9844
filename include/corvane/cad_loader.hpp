#pragma once

// The CAD export for the fronts, loaded at run time from the module corvane-cad.so: the
// command, the page's server and the Python module map OpenCASCADE only when a CAD file is
// asked for.

#include <string>
#include <string_view>
#include <vector>

#include "corvane/cad.hpp"

namespace corvane::cad {

/// The folders to look in for the module, from a list separated by '|' (CORVANE_CAD_PLACES,
/// which CMake's corvane_find_cad sets for each front), relative to the folder of the program
/// or module that holds this code.
std::vector<std::string> places(std::string_view list);

/// cad_files through the module, loaded on first use from the first of `places` that holds
/// it. Throws design::InputError as cad_files does, and when the module is not found or does
/// not load, saying where it looked.
std::vector<design::NamedFile> load_cad_files(const design::Blade& blade,
                                              const ExportOptions& options, SolidFacts* facts,
                                              const std::vector<std::string>& places);

/// solid_sections through the module: a STEP or IGES solid's sections on the surfaces.
std::vector<std::vector<std::array<double, 3>>> load_solid_sections(
    const std::string& path, const std::vector<std::vector<std::array<double, 2>>>& surfaces,
    int points, const std::vector<std::string>& places);

/// The solid's files of a write request through the module (for design::prepare_request),
/// its facts kept in `facts` when given.
design::CadFiles request_files(const std::vector<std::string>& places, SolidFacts* facts = nullptr);

/// Whether the module is in one of `places` (it is not loaded): a front offers CAD files only
/// where it is.
bool cad_available(const std::vector<std::string>& places);

}  // namespace corvane::cad
