// The Python face of the fit: a reference blade in, the fitted design's source and the
// deviations out, computed by the same C++ code as `corvane fit`.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "corvane/fit.hpp"
#ifdef CORVANE_HAS_CAD
#include "corvane/cad_loader.hpp"
#endif

namespace py = pybind11;
using namespace corvane;

void bind_fit(py::module_& m) {
  const fit::Options defaults;
  m.def(
      "_fit",
      [](const std::string& reference, const std::string& hub, const std::string& shroud,
         std::optional<int> count, const std::string& units, std::size_t angle_points,
         std::size_t shape_points, bool table, std::size_t rows, double smoothing, int sections,
         const std::string& axis) {
        fit::SolidCutter cutter;
#ifdef CORVANE_HAS_CAD
        cutter = [](const std::string& path, const auto& surfaces, int points) {
          return cad::load_solid_sections(path, surfaces, points, cad::places(CORVANE_CAD_PLACES));
        };
#endif
        if (axis.size() != 1) throw design::InputError("axis: \"" + axis + "\" is not x, y or z");
        fit::Reference ref =
            fit::read_reference(reference, hub, shroud, cutter, sections, axis.front());
        if (!units.empty()) ref.length_unit = units;
        fit::Options o;
        o.count = count;
        o.angle_points = angle_points;
        o.shape_points = shape_points;
        o.table = table;
        o.rows = rows;
        o.smoothing = smoothing;
        fit::Result r;
        {
          py::gil_scoped_release unlocked;  // the fit's own threads run without Python
          r = fit::fit(ref, o);
        }
        py::list measured;
        for (const fit::Deviation& d : r.deviations) {
          py::dict s;
          s["span"] = d.span, s["chord"] = d.chord, s["points"] = d.points;
          s["mean"] = d.mean, s["rms"] = d.rms, s["max"] = d.max;
          measured.append(s);
        }
        py::dict report;
        report["sections"] = measured;
        const fit::Overall all = fit::overall(r.deviations);
        report["mean"] = all.mean;
        report["max"] = all.max;
        report["midspan_length"] = r.midspan_length;
        report["warnings"] = r.warnings;
        report["csv"] = fit::fit_csv(r);
        report["summary"] = fit::fit_summary(r);
        return py::make_tuple(r.source, report);
      },
      py::arg("reference"), py::arg("hub") = "", py::arg("shroud") = "",
      py::arg("count") = py::none(), py::arg("units") = "",
      py::arg("angle_points") = defaults.angle_points,
      py::arg("shape_points") = defaults.shape_points, py::arg("table") = defaults.table,
      py::arg("rows") = defaults.rows, py::arg("smoothing") = defaults.smoothing,
      py::arg("sections") = 11, py::arg("axis") = "z",
      "The fitted design's source and the fit's report (see corvane.fit).");
}
