// The Python face of the design layer: the camber line and the blade, computed by the same
// C++ code as the command. Arrays in and out; every rule is the layer's.
#include "corvane/design.hpp"
#include "corvane/design/schema.hpp"
#include "corvane/files.hpp"
#ifdef CORVANE_HAS_CAD
#include "corvane/cad_loader.hpp"
#endif

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <filesystem>
#include <optional>

namespace py = pybind11;
using namespace corvane;
using namespace corvane::design;

namespace {

template <class T>
py::array_t<T> array_of(const std::vector<T>& v) {
  py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

/// A section's points as arrays by column name, as sections.csv has them (Theta in the
/// design's angle unit when `degrees`).
py::dict section_arrays(const Section& s, bool degrees) {
  std::vector<double> f[9];
  py::list sides;
  for (const SectionPoint& p : s.loop) {
    const auto [x, y] = cartesian(p.r, p.theta);
    const double v[] = {p.s, p.mp, p.m, p.z, p.r, written_angle(p.theta, degrees), x, y};
    for (int k = 0; k < 8; ++k) f[k].push_back(v[k]);
    sides.append(std::string(side_name(p.side)));
  }
  py::dict d;
  d["span"] = s.span;
  d["side"] = sides;
  const char* names[] = {"S", "Mp", "M", "Z", "R", "Theta", "X", "Y"};
  for (int k = 0; k < 8; ++k) d[names[k]] = array_of(f[k]);
  return d;
}

Settings settings_of(std::optional<int> ipoints, std::optional<double> le_theta) {
  return settings(ipoints ? std::optional<long long>(*ipoints) : std::nullopt, le_theta);
}

/// A blade's metrics as arrays: one value per span for each figure of the figures table, in
/// the design's units (a figure "a.b" as d["a"]["b"]), the passage as span x S arrays.
py::dict metrics_arrays(const Blade& blade, const BladeMetrics& m) {
  py::dict d;
  for (const Figure& f : figures()) {
    if (!f.measured) continue;
    std::vector<double> v;
    for (const SpanMetrics& s : m.spans)
      v.push_back(in_design_units(f.unit, f.measured(s), blade.design()));
    const std::string key(f.key);
    const std::size_t dot = key.find('.');
    if (dot == std::string::npos) {
      d[py::str(key)] = array_of(v);
      continue;
    }
    const py::str group(key.substr(0, dot));
    if (!d.contains(group)) d[group] = py::dict();
    d[group].cast<py::dict>()[py::str(key.substr(dot + 1))] = array_of(v);
  }
  const PassageMetrics& p = m.passage;
  const auto grid = [&](const std::vector<std::vector<double>>& rows) {
    const auto n = static_cast<py::ssize_t>(p.s.size());
    py::array_t<double> a({static_cast<py::ssize_t>(rows.size()), n});
    auto w = a.mutable_unchecked<2>();
    for (std::size_t k = 0; k < rows.size(); ++k)
      for (std::size_t j = 0; j < p.s.size(); ++j)
        w(static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(j)) = rows[k][j];
    return a;
  };
  py::dict passage;
  passage["S"] = array_of(p.s);
  passage["Mp"] = grid(p.mp), passage["Z"] = grid(p.z), passage["R"] = grid(p.r);
  passage["gap"] = grid(p.gap), passage["blockage"] = grid(p.blockage);
  passage["area"] = array_of(p.area);
  d["passage"] = passage;
  d["throat_area"] = m.throat_area;
  return d;
}

/// A Python design (dicts, lists, numbers, strings, paths, NumPy arrays and scalars) as the
/// design layer's value tree; `key` names the value in a TypeError.
Value value_of(py::handle v, const std::string& key, int depth = 0) {
  if (depth > 64) throw InputError("design: " + key + ": nested more than 64 levels deep");
  if (v.is_none()) return {};
  if (py::isinstance<py::bool_>(v)) return Value::of(v.cast<bool>());
  if (py::isinstance<py::dict>(v)) {
    Value out = Value::object();
    for (const auto& [k, item] : v.cast<py::dict>()) {
      const std::string name = py::str(k);
      out.add(name, value_of(item, key.empty() ? name : key + "." + name, depth + 1));
    }
    return out;
  }
  if (py::isinstance<py::str>(v)) return Value::of(v.cast<std::string>());
  if (py::hasattr(v, "__fspath__"))
    return Value::of(py::str(v.attr("__fspath__")()).cast<std::string>());
  const py::module_ np = py::module_::import("numpy");
  if (py::isinstance(v, np.attr("ndarray"))) return value_of(v.attr("tolist")(), key, depth);
  if (py::isinstance<py::int_>(v) || py::isinstance(v, np.attr("integer"))) {
    try {
      return Value::of(py::reinterpret_borrow<py::object>(v).attr("__index__")().cast<long long>());
    } catch (const py::cast_error&) {
      return Value::of(py::reinterpret_borrow<py::object>(v).attr("__float__")().cast<double>());
    }
  }
  if (py::isinstance<py::float_>(v) || py::isinstance(v, np.attr("floating")))
    return Value::of(py::reinterpret_borrow<py::object>(v).attr("__float__")().cast<double>());
  if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
    Value out = Value::array();
    std::size_t i = 0;
    for (py::handle item : v)
      out.items.push_back(value_of(item, key + "[" + std::to_string(i++) + "]", depth + 1));
    return out;
  }
  throw py::type_error("design: " + key +
                       ": a design value must be a number, string, list or "
                       "dict, not " +
                       std::string(py::str(py::type::of(v).attr("__name__"))));
}

}  // namespace

void bind_design(py::module_& m) {
  // The fronts' defaults, stated once in the design layer.
  m.attr("DEFAULT_POINTS") = kDefaultPointsPerSide;
  m.attr("DEFAULT_STL_TOLERANCE") = kDefaultStlTolerance;
  auto& error = py::register_exception<InputError>(m, "DesignError", PyExc_ValueError);
  error.doc() = "A design input that breaks a rule; the message names the input, row and rule.";
  // A file that cannot be written is reported as the design layer reports it.
  static PyObject* const design_error = error.ptr();  // the module keeps it alive
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const files::WriteError& e) {
      PyErr_SetString(design_error, e.what());
    } catch (const InputError& e) {
      // DesignError with the failure's kind, which the module turns into
      // DesignFileNotFoundError for a file the design names that is not there.
      PyObject* value = PyObject_CallFunction(design_error, "s", e.what());
      if (!value) return;
      PyObject_SetAttrString(
          value, "kind",
          py::str(e.kind() == InputError::Kind::MissingFile ? "missing file" : "rule").ptr());
      // Where the error lies, as fields (None where the layer does not say).
      const ErrorPlace& at = e.place();
      const auto field = [&](const char* name, const std::string& text) {
        PyObject_SetAttrString(value, name, text.empty() ? Py_None : py::str(text).ptr());
      };
      field("file", at.file);
      field("key", at.key);
      field("rule", at.rule);
      PyObject_SetAttrString(value, "row", at.row ? py::int_(at.row).ptr() : Py_None);
      PyErr_SetObject(design_error, value);
      Py_DECREF(value);
    }
  });

  m.def("_schema_json", &schema_json, "The design's keys as JSON (see corvane.schema).");
  m.def(
      "_figures",
      [] {
        py::list out;
        for (const Figure& f : figures()) {
          py::dict d;
          d["key"] = std::string(f.key), d["column"] = std::string(f.column);
          d["title"] = std::string(f.title);
          const char* units[] = {"", "length", "angle", "area"};
          d["unit"] = units[static_cast<int>(f.unit)];
          d["measured"] = f.measured != nullptr, d["summary"] = f.given != nullptr;
          out.append(d);
        }
        return out;
      },
      "Every figure of a span (see corvane.figures).");
  m.def(
      "_check_key",
      [](const std::string& path) {
        if (find_key(path)) return;
        // The nearest name under the deepest group the path does name.
        const std::string canon = canonical_path(path);
        std::string parent = canon, name = canon;
        if (const std::size_t dot = canon.rfind('.'); dot != std::string::npos)
          parent = canon.substr(0, dot), name = canon.substr(dot + 1);
        else
          parent.clear();
        std::string group;  // the parent with its indices as []: "span[]"
        for (std::size_t i = 0; i < parent.size(); ++i) {
          if (parent[i] != '[') {
            group += parent[i];
            continue;
          }
          group += "[]";
          i = parent.find(']', i);
          if (i == std::string::npos) break;
        }
        const std::size_t bracket = name.find('[');
        throw InputError(path + ": not a key of a design" +
                         nearest_name(name.substr(0, bracket), keys_under(group)));
      },
      py::arg("path"), "Refuses a key path that names no key of a design.");
  m.def(
      "_check_meanline",
      [](std::vector<double> z, std::vector<double> r) {
        check_meanline(array_table("meanline", {{"Z", z}, {"R", r}}, false));
      },
      py::arg("z"), py::arg("r"), "Applies the meanline rules to the arrays.");
  m.def(
      "_check_angles",
      [](std::vector<double> s, std::vector<double> values, const std::string& kind) {
        if (kind != "Beta" && kind != "Theta") throw InputError("kind is Beta or Theta");
        check_angles(array_table("angles", {{"S", s}, {kind, values}}, false));
      },
      py::arg("s"), py::arg("values"), py::arg("kind"),
      "Applies the blade-angle rules to the arrays (radians).");
  m.def(
      "camber_line",
      [](std::vector<double> z, std::vector<double> r, std::vector<double> s,
         std::optional<std::vector<double>> beta, std::optional<std::vector<double>> theta,
         double le_theta, std::optional<int> ipoints) {
        if (beta.has_value() == theta.has_value())
          throw InputError("camber_line: give exactly one of beta and theta");
        const Table meanline = array_table("meanline", {{"Z", z}, {"R", r}}, false);
        check_meanline(meanline);
        const char* kind = beta ? "Beta" : "Theta";
        const Table angles =
            array_table("angles", {{"S", s}, {kind, beta ? *beta : *theta}}, false);
        check_angles(angles);
        const Camber c = camber_line(meanline, angles, settings_of(ipoints, le_theta));
        std::vector<float> S, Mp, M, Z, R, Th, B;
        std::vector<double> X, Y;
        for (const CamberPoint& p : c.points) {
          S.push_back(p.s), Mp.push_back(p.mp), M.push_back(p.m), Z.push_back(p.z);
          R.push_back(p.r), Th.push_back(p.theta), B.push_back(p.beta);
          X.push_back(p.x), Y.push_back(p.y);
        }
        py::dict d;
        d["S"] = array_of(S), d["Mp"] = array_of(Mp), d["M"] = array_of(M);
        d["Z"] = array_of(Z), d["R"] = array_of(R), d["Theta"] = array_of(Th);
        d["Beta"] = array_of(B), d["X"] = array_of(X), d["Y"] = array_of(Y);
        return d;
      },
      py::arg("z"), py::arg("r"), py::arg("s"), py::arg("beta") = py::none(),
      py::arg("theta") = py::none(), py::arg("le_theta") = 0.0, py::arg("ipoints") = py::none(),
      "The camber line of `corvane camber` as arrays (radians): the meanline (z, r) gives MaxMp;\n"
      "the angles (s with beta, or s with theta) are converted with ComputeTheta or ComputeBeta;\n"
      "every resampled angle point is placed on the meanline at Mp = S * MaxMp. Returns S, Mp,\n"
      "M, Z, R, Theta, Beta, X, Y with X = R cos Theta and Y = R sin Theta.");

  py::class_<Blade>(m, "_Blade", "The blade of a design (see corvane.Blade).")
      .def(py::init([](const std::string& text, const std::string& name, const std::string& base,
                       int points) { return Blade(parse_design(text, name, base), points); }),
           py::arg("text"), py::arg("name"), py::arg("base_dir"), py::arg("points"))
      .def_static(
          "from_data",
          [](py::dict design, const std::string& name, const std::string& base, int points) {
            return Blade(parse_design(value_of(design, ""), name, base), points);
          },
          py::arg("design"), py::arg("name"), py::arg("base_dir"), py::arg("points"))
      .def_static(
          "from_file",
          [](const std::string& path, int points) { return Blade(read_design(path), points); },
          py::arg("path"), py::arg("points"))
      .def(
          "sections",
          [](const Blade& b, int spans, bool design_units) {
            py::list out;
            for (const Section& s : b.sections(spans))
              out.append(section_arrays(s, design_units && b.design().degrees));
            return out;
          },
          py::arg("spans"), py::arg("design_units"))
      .def(
          "sections_at",
          [](const Blade& b, const std::vector<double>& fractions) {
            py::list out;
            for (const double f : fractions)
              out.append(section_arrays(b.at(f), b.design().degrees));
            return out;
          },
          py::arg("fractions"))
      .def("summary",
           [](const Blade& b) {
             // Every figure the summary gives a span, in the design's units.
             py::list out;
             for (const SpanSummary& s : b.summary()) {
               py::dict d;
               for (const Figure& f : figures())
                 if (f.given)
                   d[py::str(std::string(f.key))] = in_design_units(f.unit, f.given(s), b.design());
               out.append(d);
             }
             return out;
           })
      .def("summary_text", [](const Blade& b) { return summary_text(b, nullptr); })
      .def(
          "metrics", [](const Blade& b, int spans) { return metrics_arrays(b, measure(b, spans)); },
          py::arg("spans"))
      .def(
          "write",
          [](const Blade& given, const std::string& dir, int spans, bool step, bool iges, bool stl,
             bool wheel, double stl_tolerance, bool metrics, bool geomturbo) {
            // The request as every front makes it, at this blade's points.
            WriteRequest request;
            request.spans = spans, request.points = given.points_per_side();
            request.metrics = metrics, request.step = step, request.iges = iges;
            request.stl = stl, request.wheel = wheel, request.stl_tolerance = stl_tolerance;
            request.geomturbo = geomturbo;
            CadFiles cad;
#ifdef CORVANE_HAS_CAD
            cad = cad::request_files(cad::places(CORVANE_CAD_PLACES));
#endif
            write_request(prepare_request(given, request, cad), dir);
          },
          py::arg("dir"), py::arg("spans"), py::arg("step"), py::arg("iges"), py::arg("stl"),
          py::arg("wheel"), py::arg("stl_tolerance"), py::arg("metrics"),
          py::arg("geomturbo") = false)
      .def("contours",
           [](const Blade& b) {
             auto arrays = [](const std::vector<std::array<double, 2>>& c) {
               std::vector<double> z, r;
               for (const auto& p : c) z.push_back(p[0]), r.push_back(p[1]);
               py::dict d;
               d["Z"] = array_of(z), d["R"] = array_of(r);
               return d;
             };
             return py::make_tuple(arrays(b.hub()), arrays(b.shroud()));
           })
      .def_property_readonly("blade_count", [](const Blade& b) { return b.design().blade_count; })
      .def_property_readonly("length_unit", [](const Blade& b) { return b.design().length_unit; })
      .def_property_readonly("degrees", [](const Blade& b) { return b.design().degrees; })
      .def_property_readonly("path", [](const Blade& b) { return b.design().path; })
      .def_property_readonly("points", [](const Blade& b) { return b.points_per_side(); })
      .def_property_readonly("span_count", [](const Blade& b) { return b.given().size(); })
      .def_property_readonly("tip_gap",
                             [](const Blade& b) -> std::optional<std::array<double, 2>> {
                               return measured_tip_gap(b);
                             })
      .def("source", [](const Blade& b) { return design_source(b.design()); })
      .def(
          "save",
          [](const Blade& b, const std::string& path, bool keep_text) {
            // Over the design's own file, only what changed is written into its text.
            const std::string text =
                keep_text ? edited_source(files::read_file(path), b.design(),
                                          std::filesystem::path(path).parent_path().string())
                          : design_source(b.design());
            files::write_file_atomically(path, [&](std::ostream& o) { o << text; });
          },
          py::arg("path"), py::arg("keep_text") = false);
}
