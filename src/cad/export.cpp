// The solid's files: STEP (AP214), IGES and STL through OpenCASCADE's writers, each written
// into a private work folder and read back whole, so that the blade's files are committed
// together as one set.

#include <APIHeaderSection_MakeHeader.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <IGESData_GlobalSection.hxx>
#include <IGESData_IGESModel.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <StepBasic_Product.hxx>
#include <StepData_StepModel.hxx>
#include <StlAPI_Writer.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <gp_Ax1.hxx>
#include <gp_Trsf.hxx>
#include <string>

#include "corvane/cad.hpp"
#include "corvane/files.hpp"
#include "solid.hpp"

namespace corvane::cad {
namespace {

using design::Blade;
using design::InputError;

[[noreturn]] void fail(const std::string& what, const std::string& why) {
  throw InputError("CAD export: " + what + ": " + why);
}

Standard_Boolean quiet_messages() {
  // OpenCASCADE's writers report to standard output; the command keeps it for its own lines.
  Message::DefaultMessenger()->ChangePrinters().Clear();
  return Standard_True;
}

/// The files' date: SOURCE_DATE_EPOCH (seconds since 1970, UTC) where it is set, else the
/// epoch itself, so that the same blade writes the same bytes whenever and wherever it is
/// written. Year, month, day, hour, minute, second.
std::array<int, 6> file_date() {
  long long t = 0;
  if (const char* e = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    const long long v = std::strtoll(e, &end, 10);
    if (*e && *end == '\0' && v >= 0 && v < 253402300800LL) t = v;  // before the year 10000
  }
  // Days to a civil date (proleptic Gregorian, after H. Hinnant's algorithm).
  const long long days = t / 86400, rest = t % 86400;
  const long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {int(y), int(m), int(d), int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

/// The shape as AP214 STEP in `unit` (a STEP unit name).
std::string step_file(const TopoDS_Shape& shape, const std::string& unit, files::WorkFolder& work) {
  STEPControl_Writer writer;
  Interface_Static::SetCVal("write.step.schema", "AP214IS");
  Interface_Static::SetCVal("write.step.unit", unit.c_str());
  Interface_Static::SetCVal("write.step.product.name", "corvane blade");
  if (writer.Transfer(shape, STEPControl_ManifoldSolidBrep) != IFSelect_RetDone)
    fail("blade.step", "the solid could not be translated to STEP");
  const std::array<int, 6> date = file_date();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", date[0], date[1], date[2],
                date[3], date[4], date[5]);
  APIHeaderSection_MakeHeader header(writer.Model());
  header.SetTimeStamp(new TCollection_HAsciiString(stamp));
  // The product's own name: OpenCASCADE numbers it by the writers made in the process before
  // ("corvane blade 2" from a server's second download).
  const Handle(TCollection_HAsciiString) name = new TCollection_HAsciiString("corvane blade");
  for (int i = 1; i <= writer.Model()->NbEntities(); ++i)
    if (const auto product = Handle(StepBasic_Product)::DownCast(writer.Model()->Value(i))) {
      product->SetId(name);
      product->SetName(name);
    }
  const std::string path = work.file("blade.step");
  if (writer.Write(path.c_str()) != IFSelect_RetDone) fail("blade.step", "writing failed");
  return files::read_file(path);
}

/// The shape as IGES in `unit` (a STEP unit name; IGES calls inches IN).
std::string iges_file(const TopoDS_Shape& shape, const std::string& unit, files::WorkFolder& work) {
  IGESControl_Controller::Init();
  IGESControl_Writer writer(unit == "INCH" ? "IN" : unit.c_str(), 1);
  if (!writer.AddShape(shape)) fail("blade.iges", "the solid could not be translated to IGES");
  writer.ComputeModel();
  const std::array<int, 6> date = file_date();
  IGESData_GlobalSection global = writer.Model()->GlobalSection();
  const Handle(TCollection_HAsciiString) stamp = IGESData_GlobalSection::NewDateString(
      date[0], date[1], date[2], date[3], date[4], date[5], -1);
  global.SetDate(stamp);
  global.SetLastChangeDate(stamp);
  writer.Model()->SetGlobalSection(global);
  const std::string path = work.file("blade.iges");
  if (!writer.Write(path.c_str())) fail("blade.iges", "writing failed");
  return files::read_file(path);
}

/// The shape as a binary STL, meshed to `deflection` (a length).
std::string stl_file(const TopoDS_Shape& shape, double deflection, files::WorkFolder& work) {
  BRepMesh_IncrementalMesh mesh(shape, deflection, Standard_False, 0.1, Standard_False);
  if (!mesh.IsDone()) fail("blade.stl", "meshing the solid failed");
  StlAPI_Writer writer;
  writer.ASCIIMode() = Standard_False;
  const std::string path = work.file("blade.stl");
  if (!writer.Write(shape, path.c_str())) fail("blade.stl", "writing failed");
  return files::read_file(path);
}

}  // namespace

std::string step_unit(const std::string& unit) { return design::step_length_unit(unit); }

std::vector<design::NamedFile> cad_files(const Blade& blade, const ExportOptions& options,
                                         SolidFacts* facts) {
  static const Standard_Boolean quiet = quiet_messages();
  (void)quiet;
  // The STL's tolerance, checked here for every front: NaN passes a range check.
  if (options.stl && !(options.stl_tolerance >= design::kMinStlTolerance &&
                       options.stl_tolerance <= design::kMaxStlTolerance))
    throw InputError("stl_tolerance: " + std::to_string(options.stl_tolerance) +
                     " is outside 1e-6 to 0.1 (the STL's largest distance from the solid, as a "
                     "fraction of the chord)");
  const auto& d = blade.design();
  const long long blades = options.wheel ? d.blade_count : 1;
  if (options.wheel)
    check_budget(d, static_cast<long long>(d.spans.size()), blade.points_per_side(), blades);
  const std::string unit = step_unit(blade.design().length_unit);
  if (unit.empty())
    throw InputError(blade.design().path + ": blade.length_unit: \"" + blade.design().length_unit +
                     "\" has no STEP or IGES unit; use mm, cm, m, um, in or ft");
  design::report_progress("solid", 0);
  const detail::BladeSolid built = detail::build_solid(blade);
  const TopoDS_Shape& solid = built.solid;
  const double chord = built.chord;
  try {
    if (facts) {
      // The volume only when it is reported (a tenth of the solid's time); the solid is
      // oriented outwards by its fix above.
      GProp_GProps props;
      BRepGProp::VolumeProperties(solid, props);
      if (!(props.Mass() > 0)) fail("solid", "its volume is not positive");
      facts->volume = props.Mass();
      facts->chord = chord;
      int faces = 0;
      for (TopExp_Explorer e(solid, TopAbs_FACE); e.More(); e.Next()) ++faces;
      facts->faces = faces;
      facts->stl_deflection = options.stl_tolerance * chord;
    }

    // The STL's size, counted on one blade's mesh before a wheel multiplies it: at most
    // kMaxStlTriangles unless the design is marked large.
    if (options.stl && !d.large) {
      BRepMesh_IncrementalMesh one(solid, options.stl_tolerance * chord, Standard_False, 0.1,
                                   Standard_False);
      long long triangles = 0;
      for (TopExp_Explorer e(solid, TopAbs_FACE); e.More(); e.Next()) {
        TopLoc_Location where;
        const Handle(Poly_Triangulation) mesh =
            BRep_Tool::Triangulation(TopoDS::Face(e.Current()), where);
        if (!mesh.IsNull()) triangles += mesh->NbTriangles();
      }
      if (triangles * blades > design::kMaxStlTriangles)
        throw InputError(d.path + ": the STL would have " + std::to_string(triangles * blades) +
                         " triangles (" + std::to_string(triangles) + " a blade" +
                         (blades > 1 ? " x " + std::to_string(blades) + " blades" : "") +
                         "), more than the " + std::to_string(design::kMaxStlTriangles) +
                         " it is made with; raise the tolerance, ask for fewer points or blades, "
                         "or lift the limit knowingly (the command's --large)");
    }
    TopoDS_Shape out = solid;
    if (options.wheel) {
      BRep_Builder b;
      TopoDS_Compound wheel;
      b.MakeCompound(wheel);
      for (int k = 0; k < blade.design().blade_count; ++k) {
        gp_Trsf turn;
        turn.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)),
                         k * design::pitch_angle(blade.design().blade_count));
        b.Add(wheel, BRepBuilderAPI_Transform(solid, turn, Standard_True).Shape());
      }
      out = wheel;
    }

    std::vector<design::NamedFile> files;
    try {
      files::WorkFolder work("cad");
      if (options.step) {
        design::report_progress("blade.step", 0);
        files.push_back({"blade.step", step_file(out, unit, work)});
      }
      if (options.iges) {
        design::report_progress("blade.iges", 0);
        files.push_back({"blade.iges", iges_file(out, unit, work)});
      }
      if (options.stl) {
        design::report_progress("blade.stl", 0);
        files.push_back({"blade.stl", stl_file(out, options.stl_tolerance * chord, work)});
      }
    } catch (const files::WriteError& e) {
      fail("the solid's files", e.what());
    }
    return files;
  } catch (const Standard_Failure& e) {
    fail("the solid", std::string("OpenCASCADE failed: ") + e.GetMessageString());
  }
}

}  // namespace corvane::cad
