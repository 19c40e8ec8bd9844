// The Python face of the core: the six classes with the names, members and numbers that a C++
// or automation host sees. No rule lives here; values are only converted at the border.
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>

#include "corvane/corvane.hpp"
#include "corvane/version.hpp"

// Binds the points, lists and definitions of the core to Python, with corvane::Ref as the holder.
// The count lives inside the object, so a new Ref may be made from a raw pointer at any time; the
// `true` tells pybind11 so, and ref() relies on it. Reals and integers come in through to_single
// and to_integer, and a core Error goes out as the Python class for its number. The module sets up
// the errors first, then the classes from shared add_ templates, and guards their attribute access
// last, so that an object without a component behind it is refused.
PYBIND11_DECLARE_HOLDER_TYPE(T, corvane::Ref<T>, true)

namespace py = pybind11;
using namespace corvane;

namespace {

/// A Python float as a Single: rounded to binary32; a finite value beyond its range overflows
/// as the host's own conversion would. Infinities and NaN pass.
Single to_single(double v) {
  const auto s = static_cast<Single>(v);
  // Infinite after the cast but finite before it means the value was too large: 1e39 fails with
  // error 6, while a true infinity is passed on. A double slightly above the greatest Single, such
  // as 3.4028235e38, still rounds down to it and is accepted.
  if (std::isinf(s) && std::isfinite(v)) throw Error(OverflowError);
  return s;
}

/// Any real that float() takes (NumPy's included) as a Single. A value that float() cannot
/// hold, or that becomes infinite only on the way (10**400, a long double of 1e4000),
/// overflows; whatever else float() raises passes through as it is.
Single to_single(py::handle h) {
  // Quick path for an exact float. A subclass takes the long way, because it may define its own
  // __float__.
  if (PyFloat_CheckExact(h.ptr())) return to_single(PyFloat_AS_DOUBLE(h.ptr()));
  // PyNumber_Float returns a new reference, which the steal takes over without counting again.
  // Null means that a Python error is now pending.
  const py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(h.ptr()));
  if (!f) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      // The pending Python error must go before a C++ exception takes its place; the translator
      // sets the final one. This is the path of 10**400, for which float() itself raises.
      PyErr_Clear();
      throw Error(OverflowError);
    }
    throw py::error_already_set();
  }
  const double v = PyFloat_AsDouble(f.ptr());
  if (std::isinf(v)) {
    // Separates a true infinity from a value that became one in float(). An infinite input equals
    // its float and passes; a long double of 1e4000 is finite, so it compares unequal and
    // overflows. A negative result means that the comparison itself raised.
    const int same = PyObject_RichCompareBool(h.ptr(), f.ptr(), Py_EQ);
    if (same < 0) throw py::error_already_set();
    if (same == 0) throw Error(OverflowError);
  }
  // The value fits a double at this point; the other overload still applies the narrower binary32
  // limit.
  return to_single(v);
}

/// Any integer that operator.index() takes (NumPy's included) as an Integer; outside
/// -32768..32767 it overflows.
Integer to_integer(py::handle h) {
  // operator.index() does not truncate, so a float such as 2.0 raises TypeError here instead of
  // being taken as 2.
  const py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(h.ptr()));
  if (!i) throw py::error_already_set();
  int overflow = 0;
  const long long x = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
  // `overflow` has to be tested as well as the range: for an integer too large for long long the
  // call returns -1, which would pass as a valid Integer.
  if (overflow != 0 || x < -32768 || x > 32767) throw Error(OverflowError);
  return static_cast<Integer>(x);
}

/// True when the object went through __init__ (a Python object made by __new__ alone has no
/// component object behind it).
bool initialised(PyObject* self) {
  // Reads pybind11's own record of the instance. __new__ only allocates it and __init__ constructs
  // the holder, so the holder's flag tells the two states apart. `self` must be an instance of a
  // class bound with pybind11, or the cast is meaningless.
  auto* inst = reinterpret_cast<py::detail::instance*>(self);
  return inst->get_value_and_holder().holder_constructed();
}

// For callers that may throw. The attribute hooks below set the same message with PyErr_Format
// instead, because the interpreter calls them directly and expects null or -1, not a C++
// exception.
[[noreturn]] void not_initialised(PyObject* self) {
  throw py::type_error(std::string("this ") + Py_TYPE(self)->tp_name +
                       " was made without __init__; make one with its class, such as "
                       "corvane.MDef()");
}

/// The object behind `self`, which must have been initialised.
template <class T>
T& self_of(py::handle self) {
  // len(), iter() and repr() find their methods on the type and so bypass guarded_getattro; this
  // check does its work for them. It must precede the cast, which would otherwise hand out a
  // reference with no constructed object behind it.
  if (!initialised(self.ptr())) not_initialised(self.ptr());
  return py::cast<T&>(self);
}

// Looks at the two leading underscores only, so `__class__` and `__x` both count. A name that has
// no UTF-8 form gives null and does not count.
bool dunder(PyObject* name) {
  const char* n = PyUnicode_AsUTF8(name);
  return n != nullptr && n[0] == '_' && n[1] == '_';
}

/// Attribute access on an object made without __init__ is refused before it reaches a member.
PyObject* guarded_getattro(PyObject* self, PyObject* name) {
  // Names with two leading underscores are let through, so `__class__` can still be read and
  // `__init__` can still be called on an object that lacks it.
  if (!initialised(self) && !dunder(name)) {
    PyErr_Format(PyExc_TypeError,
                 "this %s was made without __init__; make one with its class, such as "
                 "corvane.MDef()",
                 Py_TYPE(self)->tp_name);
    return nullptr;
  }
  return PyObject_GenericGetAttr(self, name);
}

int guarded_setattro(PyObject* self, PyObject* name, PyObject* value) {
  // Stricter than reading: names with leading underscores are refused too. Deleting an attribute
  // also arrives here, with a null `value`.
  if (!initialised(self)) {
    PyErr_Format(PyExc_TypeError,
                 "this %s was made without __init__; make one with its class, such as "
                 "corvane.MDef()",
                 Py_TYPE(self)->tp_name);
    return -1;
  }
  return PyObject_GenericSetAttr(self, name, value);
}

// Writes the hooks straight into the type's slots. PyType_Modified then tells the interpreter that
// what it has cached about the type is out of date. A Python subclass inherits the hooks unless it
// defines its own.
void guard(py::handle type) {
  auto* t = reinterpret_cast<PyTypeObject*>(type.ptr());
  t->tp_getattro = guarded_getattro;
  t->tp_setattro = guarded_setattro;
  PyType_Modified(t);
}

/// repr, len() and iteration over the points of a list or a definition.
template <class C, class L>
void add_sequence(C& c) {
  // An owned copy, because the __repr__ lambda captures it by value and runs long after this
  // function has returned.
  const std::string name(class_name<L>);
  c.def("__len__", [](py::handle self) { return self_of<L>(self).Count(); })
      .def("__iter__",
           [](py::handle self) {
             L& l = self_of<L>(self);
             // Iteration walks a list filled up front, so points added during a Python loop are
             // not visited by that loop. A stored Nothing appears in it as None.
             py::list points;
             for (Integer i = 0; i < l.Count(); ++i) points.append(py::cast(l.ItemAt(i)));
             return py::iter(points);
           })
      .def("__repr__", [name](py::handle self) {
        // repr() answers here instead of raising, so a debugger or a traceback can still show such
        // an object.
        if (!initialised(self.ptr())) return "<" + name + ", not initialised>";
        L& l = self_of<L>(self);
        std::string text = name + "(Count=" + std::to_string(l.Count()) +
                           ", Dirty=" + (l.Dirty() ? "True" : "False");
        // Decided at compile time from the type: the definitions have IPoints and the lists do
        // not. An MDef with three points just added and IPoints set to 40 gives "MDef(Count=3,
        // Dirty=True, IPoints=40)".
        if constexpr (requires { l.IPoints(); }) text += ", IPoints=" + std::to_string(l.IPoints());
        return text + ")";
      });
}

// Turns the raw pointer that pybind11 supplies into a counted reference, with null (Python's None)
// becoming Nothing. The temporary gives its reference back when the call ends; a callee that keeps
// the point holds its own copy of the Ref.
template <class T>
Ref<T> ref(T* p) {
  return Ref<T>(p);
}

// Filled by add_errors in the order of its `kinds` table and read by class_for by position: 0 is
// error 6, 1 is 9, 2 is 11, 3 is 91 and 4 is 28. A change to one order needs the same change in
// the other.
PyObject* error_class[5] = {};

PyObject* class_for(ErrorNumber n) {
  switch (n) {
    case OverflowError:
      return error_class[0];
    case SubscriptError:
      return error_class[1];
    case DivisionByZeroError:
      return error_class[2];
    case ObjectNotSetError:
      return error_class[3];
    case OutOfStackSpaceError:
      return error_class[4];
  }
  // Reached only by a number that is none of the five enumerators, which is then reported with the
  // class for error 6.
  return error_class[0];
}

void add_errors(py::module_& m) {
  auto base = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "corvane.Error", "A numbered error of the component; `number` is 6, 9, 11, 28 or 91.",
      PyExc_Exception, nullptr));
  // A default on the base class; each subclass hides it with its own number, so code that catches
  // corvane.Error can read `number` without knowing which subclass it has.
  base.attr("number") = py::none();
  m.attr("Error") = base;
  const struct {
    const char* name;
    int number;
    PyObject* builtin;
    const char* doc;
  } kinds[] = {
      {"OverflowError", OverflowError, PyExc_OverflowError,
       "Error 6: an overflow or invalid operation, or a count out of its 16-bit range."},
      {"SubscriptError", SubscriptError, PyExc_IndexError,
       "Error 9: an array element addressed outside its bounds."},
      {"DivisionByZeroError", DivisionByZeroError, PyExc_ZeroDivisionError,
       "Error 11: a non-zero number divided by zero."},
      {"ObjectNotSetError", ObjectNotSetError, nullptr,
       "Error 91: a member called through Nothing (None)."},
      {"OutOfStackSpaceError", OutOfStackSpaceError, PyExc_RecursionError,
       "Error 28: a host's point kept asking a definition to rebuild from inside its rebuild."},
  };
  int i = 0;
  for (const auto& k : kinds) {
    // With two bases, one error can be caught either way: number 11 is caught by `except
    // corvane.Error` and by `except ZeroDivisionError`. ObjectNotSetError has no builtin partner
    // and gets the base alone.
    py::tuple bases =
        k.builtin ? py::make_tuple(base, py::handle(k.builtin)) : py::make_tuple(base);
    py::dict attrs;
    attrs["number"] = k.number;
    const std::string qualified = std::string("corvane.") + k.name;
    PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), k.doc, bases.ptr(), attrs.ptr());
    if (cls == nullptr) throw py::error_already_set();
    // The temporary takes over the new class's reference and drops it when the statement ends, by
    // which time the module holds its own.
    m.attr(k.name) = py::reinterpret_steal<py::object>(cls);
    error_class[i++] = cls;  // kept alive by the module
  }
  // Rethrowing is how the type of the exception is recovered. Only Error is caught; another type
  // leaves the lambda, and pybind11 offers it to the next translator.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Error& e) {
      // The number itself is not passed on: it is a class attribute, so the choice of class
      // already carries it.
      PyErr_SetString(class_for(e.number()), e.what());
    }
  });
}

/// The arithmetic that ADat and MDat share, with their documentation.
template <class P, class C>
void add_arithmetic(C& c) {
  // none(true) lets None in as a null pointer, which ref() turns into Nothing; a member call
  // through Nothing fails with error 91, so None meets the core's own rule rather than a TypeError
  // from pybind11. Factors come in as bare handles so that to_single, not pybind11, converts them.
  c.def(
       "Plus2", [](P& self, P* p1, P* p2) { self.Plus2(ref(p1), ref(p2)); },
       py::arg("p1").none(true), py::arg("p2").none(true), "Each component := p2's + p1's.")
      .def(
          "Minus", [](P& self, P* p1) { self.Minus(ref(p1)); }, py::arg("p1").none(true),
          "Each component := its value - p1's.")
      .def(
          "Minus2", [](P& self, P* p1, P* p2) { self.Minus2(ref(p1), ref(p2)); },
          py::arg("p1").none(true), py::arg("p2").none(true), "Each component := p1's - p2's.")
      .def(
          "Div2", [](P& self, P* p1, P* p2) { self.Div2(ref(p1), ref(p2)); },
          py::arg("p1").none(true), py::arg("p2").none(true),
          "Each component := p1's / p2's. Returns None.")
      .def(
          "Plus", [](P& self, P* p1) { self.Plus(ref(p1)); }, py::arg("p1").none(true),
          "Each component := p1's + its value.")
      .def(
          "Plusf", [](P& self, py::handle f) { self.Plusf(to_single(f)); }, py::arg("factor"),
          "Each component := its value + factor.")
      .def(
          "Mult", [](P& self, P* p1) { self.Mult(ref(p1)); }, py::arg("p1").none(true),
          "Each component := p1's * its value.")
      .def(
          "Div", [](P& self, P* p1) { self.Div(ref(p1)); }, py::arg("p1").none(true),
          "Each component := its value / p1's. Returns None.")
      .def(
          "Multf", [](P& self, py::handle f) { self.Multf(to_single(f)); }, py::arg("factor"),
          "Each component := its value * factor.")
      .def(
          "Divf", [](P& self, py::handle f) { self.Divf(to_single(f)); }, py::arg("factor"),
          "Each component := factor / its value (the factor is the dividend).");
}

/// A Single property with get and let.
template <class C, class T>
void single_property(C& c, const char* name, Single (T::*get)(), void (T::*let)(Single),
                     const char* doc) {
  // The setter takes a bare handle, so to_single decides what is accepted and how it fails:
  // setting `p.Z = 1e39` on an MDat raises corvane.OverflowError. The member pointers are captured
  // by value, since the lambdas outlive this call.
  c.def_property(
      name, [get](T& self) { return (self.*get)(); },
      [let](T& self, py::handle v) { (self.*let)(to_single(v)); }, doc);
}

template <class C, class T>
void bool_property(C& c, const char* name, bool (T::*get)(), void (T::*let)(bool),
                   const char* doc) {
  // A bool has no range to check, so pybind11's own conversion is enough here.
  c.def_property(
      name, [get](T& self) { return (self.*get)(); }, [let](T& self, bool v) { (self.*let)(v); },
      doc);
}

template <class C, class T>
void integer_property(C& c, const char* name, Integer (T::*get)(), void (T::*let)(Integer),
                      const char* doc) {
  // The range check happens before the component is called: IPoints = 40000 raises error 6 and 2.5
  // raises TypeError, both leaving the old value in place.
  c.def_property(
      name, [get](T& self) { return (self.*get)(); },
      [let](T& self, py::handle v) { (self.*let)(to_integer(v)); }, doc);
}

/// Members that both lists share.
template <class L, class P, class C>
void add_list(C& c, const char* point_arg) {
  bool_property(c, "Dirty", &L::Dirty, &L::Dirty, "Marker set by Add; the list never reads it.");
  // In ItemAt, an index beyond 16 bits fails in to_integer before the list is asked, while one
  // that merely misses the list gives None: with three points, ItemAt(3) is None and ItemAt(40000)
  // raises error 6. Nor does -1 mean the last point, as it would in a Python list.
  c.def_property_readonly(
       "Count", [](L& self) { return self.Count(); }, "Number of points stored.")
      .def(
          "ItemAt", [](L& self, py::handle i) { return self.ItemAt(to_integer(i)); }, py::arg("i"),
          "The stored point at i (the same object), or None outside the list.")
      .def(
          "Add", [](L& self, P* p) { self.Add(ref(p)); }, py::arg(point_arg).none(true),
          "Appends the caller's own point (None stores Nothing).")
      .def(
          "FindIndexFromS", [](L& self, py::handle s) { return self.FindIndexFromS(to_single(s)); },
          py::arg("S"), "Left end of the pair of neighbours whose S brackets the value.")
      .def(
          "Clear", [](L& self) { self.Clear(); }, "Releases every point.");
}

/// Members that both definitions share.
template <class D, class P, class C>
void add_definition(C& c, const char* point_arg) {
  // Shared by ADef and MDef, which offer these members under the same names. IntItemAt does not
  // bring anything up to date: after Add it goes on giving the earlier resampling until Setup has
  // run.
  c.def_property_readonly(
       "Count", [](D& self) { return self.Count(); }, "Number of control points.")
      .def(
          "ItemAt", [](D& self, py::handle i) { return self.ItemAt(to_integer(i)); }, py::arg("i"),
          "The control point at i (the host's own object), or None.")
      .def(
          "IntItemAt", [](D& self, py::handle i) { return self.IntItemAt(to_integer(i)); },
          py::arg("i"), "The resampled point at i as the last Setup left it, or None.")
      .def(
          "Add", [](D& self, P* p) { self.Add(ref(p)); }, py::arg(point_arg).none(true),
          "Appends the caller's own control point and sets Dirty.")
      .def(
          "Setup", [](D& self) { self.Setup(); }, "Fits and resamples while Dirty.")
      .def(
          "InterpS", [](D& self, py::handle s) { return self.InterpS(to_single(s)); }, py::arg("S"),
          "A new point on the fitted spline at S; its S holds the bracket's lower abscissa.");
  bool_property(c, "Dirty", &D::Dirty, &D::Dirty,
                "True while the resampled points are out of date.");
  integer_property(c, "IPoints", &D::IPoints, &D::IPoints,
                   "Requested number of resampling intervals (16-bit).");
}

}  // namespace

void bind_design(py::module_& m);  // blade_bindings.cpp
#ifdef CORVANE_HAS_FIT
void bind_fit(py::module_& m);  // fit_bindings.cpp
#endif

PYBIND11_MODULE(_core, m) {
  m.doc() = "The corvane component: meridional meanlines and blade-angle distributions.";
  add_errors(m);

  py::class_<ADat, Ref<ADat>> adat(m, class_name<ADat>.data(),
                                   "A point of a blade-angle distribution: S, Theta (wrap angle), "
                                   "Beta (blade angle). Arithmetic works on (Theta, Beta).");
  adat.def(py::init([] { return create<ADat>(); }), "A new point with all fields 0.")
      .def(
          "Copy", [](ADat& self, ADat* p) { self.Copy(ref(p)); }, py::arg("apnt").none(true),
          "S, Theta, Beta := those of apnt.");
  single_property(adat, "Beta", &ADat::Beta, &ADat::Beta, "Blade angle (radians).");
  single_property(adat, "Theta", &ADat::Theta, &ADat::Theta, "Wrap angle (radians).");
  single_property(adat, "S", &ADat::S, &ADat::S, "Curve position.");
  add_arithmetic<ADat>(adat);
  adat.def("__repr__", [](py::handle self) {
    if (!initialised(self.ptr())) return std::string("<ADat, not initialised>");
    ADat& p = self_of<ADat>(self);
    return "ADat(S=" + to_text(p.S()) + ", Theta=" + to_text(p.Theta()) +
           ", Beta=" + to_text(p.Beta()) + ")";
  });

  py::class_<MDat, Ref<MDat>> mdat(m, class_name<MDat>.data(),
                                   "A point of a meridional meanline: Z, R and the coordinates M, "
                                   "Mp, S along it. Arithmetic works on (M, Mp, R, Z).");
  mdat.def(py::init([] { return create<MDat>(); }), "A new point with all fields 0.")
      .def(
          "Copy", [](MDat& self, MDat* p) { self.Copy(ref(p)); }, py::arg("mpnt").none(true),
          "S, M, Mp, R, Z := those of mpnt.")
      .def(
          "Dist", [](MDat& self, MDat* p) { return self.Dist(ref(p)); }, py::arg("mpnt").none(true),
          "Straight distance to mpnt in the Z-R plane.");
  single_property(mdat, "Z", &MDat::Z, &MDat::Z, "Axial position.");
  single_property(mdat, "R", &MDat::R, &MDat::R, "Radius.");
  single_property(mdat, "Mp", &MDat::Mp, &MDat::Mp, "Dimensionless meridional coordinate m'.");
  single_property(mdat, "M", &MDat::M, &MDat::M, "Meridional length from the first point.");
  single_property(mdat, "S", &MDat::S, &MDat::S, "Normalised meridional length.");
  add_arithmetic<MDat>(mdat);
  mdat.def("__repr__", [](py::handle self) {
    if (!initialised(self.ptr())) return std::string("<MDat, not initialised>");
    MDat& p = self_of<MDat>(self);
    return "MDat(Z=" + to_text(p.Z()) + ", R=" + to_text(p.R()) + ", M=" + to_text(p.M()) +
           ", Mp=" + to_text(p.Mp()) + ", S=" + to_text(p.S()) + ")";
  });

  py::class_<ADatArr, Ref<ADatArr>> adatarr(
      m, class_name<ADatArr>.data(), "A growable list of shared ADat points (at most 32752).");
  adatarr.def(py::init([] { return create<ADatArr>(); }), "A new empty list.")
      .def(
          "Setup", [](ADatArr& self) { self.Setup(); }, "Does nothing.");
  add_list<ADatArr, ADat>(adatarr, "apnt");
  add_sequence<decltype(adatarr), ADatArr>(adatarr);

  py::class_<MDatArr, Ref<MDatArr>> mdatarr(m, class_name<MDatArr>.data(),
                                            "A growable list of shared MDat points (at most 32752) "
                                            "with the meanline's length parameterisation.");
  mdatarr.def(py::init([] { return create<MDatArr>(); }), "A new empty list.")
      .def(
          "Setup", [](MDatArr& self) { self.Setup(); },
          "Writes M, Mp and the normalised S into points 1 onwards from their Z and R.")
      .def(
          "FindIndexFromMp",
          [](MDatArr& self, py::handle v) { return self.FindIndexFromMp(to_single(v)); },
          py::arg("Mp"), "Left end of the pair of neighbours whose Mp brackets the value.");
  add_list<MDatArr, MDat>(mdatarr, "mpnt");
  add_sequence<decltype(mdatarr), MDatArr>(mdatarr);

  py::class_<ADef, Ref<ADef>> adef(
      m, class_name<ADef>.data(),
      "A blade-angle distribution fitted with a natural cubic spline "
      "over S, converted between Beta and Theta along Mp = MaxMp * S.");
  adef.def(py::init([] { return create<ADef>(); }), "A new, empty definition.")
      .def(
          "ComputeTheta", [](ADef& self) { self.ComputeTheta(); },
          "Integrates tan(Beta) dMp from LETheta; writes Theta back into the control points.")
      .def(
          "ComputeBeta", [](ADef& self) { self.ComputeBeta(); },
          "Differentiates Theta along Mp; writes Beta back into the control points.")
      .def(
          "MaxTheta", [](ADef& self) { return self.MaxTheta(); },
          "Theta of the last control point.");
  add_definition<ADef, ADat>(adef, "apnt");
  add_sequence<decltype(adef), ADef>(adef);
  single_property(adef, "LETheta", &ADef::LETheta, &ADef::LETheta,
                  "Wrap angle of the first resampled point (radians).");
  single_property(adef, "MaxMp", &ADef::MaxMp, &ADef::MaxMp,
                  "Total m' of the meanline; the conversions do nothing while it is not above 0.");

  py::class_<MDef, Ref<MDef>> mdef(
      m, class_name<MDef>.data(),
      "A meridional meanline fitted with a natural cubic spline over "
      "its normalised length, resampled and measured, with lookups by Mp.");
  mdef.def(py::init([] { return create<MDef>(); }), "A new, empty definition.")
      .def(
          "FindSFromMp", [](MDef& self, py::handle v) { return self.FindSFromMp(to_single(v)); },
          py::arg("Mp"), "The S at which the resampled meanline reaches Mp.")
      .def(
          "InterpMp", [](MDef& self, py::handle v) { return self.InterpMp(to_single(v)); },
          py::arg("Mp"), "The spline's point where the meanline reaches Mp.")
      .def(
          "MaxMp", [](MDef& self) { return self.MaxMp(); },
          "The total m' of the meanline (runs Setup first).");
  add_definition<MDef, MDat>(mdef, "mpnt");
  add_sequence<decltype(mdef), MDef>(mdef);
  for (py::handle type : {py::handle(adat), py::handle(mdat), py::handle(adatarr),
                          py::handle(mdatarr), py::handle(adef), py::handle(mdef)})
    guard(type);

  m.def(
      "create",
      [](const std::string& name) -> py::object {
        const Ref<Object> o = create(name);
        py::object made;
        for_each_class([&]<class T>() {
          const Ref<T> p = ref_cast<T>(o);
          if (p) made = py::cast(p);
          return bool(p);
        });
        if (made) return made;
        throw py::value_error("no class " + name +
                              "; give a class name such as \"MDef\" or a "
                              "ProgID such as \"CorvaneCommon121.MDef\"");
      },
      py::arg("name"), "A new object by class name or ProgID.");
  m.attr("__version__") = CORVANE_VERSION_STRING;
  bind_design(m);
#ifdef CORVANE_HAS_FIT
  bind_fit(m);
#endif
  guard(m.attr("_Blade"));
  m.def("live_objects", &live_objects, "Number of the component's objects alive now.");
}
