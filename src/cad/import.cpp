// A solid's sections on surfaces of revolution: the file read, each surface made by turning
// its (Z, R) curve about the axis, the solid's boundary cut with it, the cut's edges joined
// into loops and the longest loop sampled evenly along its length.

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <IGESControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <ShapeAnalysis_FreeBounds.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Wire.hxx>
#include <cmath>
#include <filesystem>
#include <gp_Ax1.hxx>

#include "corvane/cad.hpp"

namespace corvane::cad {
namespace {

TopoDS_Shape read_solid(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (!std::filesystem::exists(path))
    throw design::InputError(path + ": cannot be read (No such file or directory)",
                             design::InputError::Kind::MissingFile);
  IFSelect_ReturnStatus status = IFSelect_RetFail;
  TopoDS_Shape shape;
  if (ext == ".step" || ext == ".stp") {
    STEPControl_Reader reader;
    status = reader.ReadFile(path.c_str());
    if (status == IFSelect_RetDone) {
      reader.TransferRoots();
      shape = reader.OneShape();
    }
  } else {
    IGESControl_Reader reader;
    status = reader.ReadFile(path.c_str());
    if (status == IFSelect_RetDone) {
      reader.TransferRoots();
      shape = reader.OneShape();
    }
  }
  if (status != IFSelect_RetDone || shape.IsNull())
    throw design::InputError(path + ": not a STEP or IGES file that holds a shape");
  return shape;
}

/// The surface of revolution of a (Z, R) curve about Z, as a face.
TopoDS_Face surface_of(const std::vector<std::array<double, 2>>& curve) {
  TColgp_Array1OfPnt points(1, int(curve.size()));
  for (std::size_t i = 0; i < curve.size(); ++i)
    points.SetValue(int(i) + 1, gp_Pnt(curve[i][1], 0, curve[i][0]));  // R as X, in the XZ plane
  const Handle(Geom_BSplineCurve) meridian = GeomAPI_PointsToBSpline(points, 3, 3).Curve();
  const Handle(Geom_SurfaceOfRevolution) surface =
      new Geom_SurfaceOfRevolution(meridian, gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)));
  return BRepBuilderAPI_MakeFace(surface, 1e-9);
}

}  // namespace

std::vector<std::vector<std::array<double, 3>>> solid_sections(
    const std::string& path, const std::vector<std::vector<std::array<double, 2>>>& surfaces,
    int points) {
  const TopoDS_Shape solid = read_solid(path);
  std::vector<std::vector<std::array<double, 3>>> out;
  for (std::size_t k = 0; k < surfaces.size(); ++k) {
    BRepAlgoAPI_Section cut(solid, surface_of(surfaces[k]), false);
    cut.Approximation(Standard_True);
    cut.Build();
    if (!cut.IsDone())
      throw design::InputError(path + ": the solid could not be cut on stream surface " +
                               std::to_string(k + 1));
    Handle(TopTools_HSequenceOfShape) edges = new TopTools_HSequenceOfShape;
    for (TopExp_Explorer e(cut.Shape(), TopAbs_EDGE); e.More(); e.Next())
      edges->Append(e.Current());
    if (edges->Length() == 0)
      throw design::InputError(path + ": stream surface " + std::to_string(k + 1) +
                               " misses the solid; are the hub and shroud the blade's?");
    Handle(TopTools_HSequenceOfShape) wires;
    ShapeAnalysis_FreeBounds::ConnectEdgesToWires(edges, 1e-6, Standard_False, wires);
    // The longest loop is the blade's section.
    TopoDS_Wire best;
    double longest = -1;
    for (int w = 1; w <= wires->Length(); ++w) {
      const TopoDS_Wire wire = TopoDS::Wire(wires->Value(w));
      double length = 0;
      for (BRepTools_WireExplorer e(wire); e.More(); e.Next()) {
        BRepAdaptor_Curve c(e.Current());
        length += GCPnts_AbscissaPoint::Length(c);
      }
      if (length > longest) longest = length, best = wire;
    }
    // Points evenly along the loop, each edge walked as the wire runs it.
    std::vector<std::array<double, 3>> loop;
    const double step = longest / points;
    double walked = 0, next = 0;
    for (BRepTools_WireExplorer e(best); e.More(); e.Next()) {
      BRepAdaptor_Curve c(e.Current());
      const bool reversed = e.Current().Orientation() == TopAbs_REVERSED;
      const double a = c.FirstParameter(), b = c.LastParameter();
      const double length = GCPnts_AbscissaPoint::Length(c);
      for (; next < walked + length && int(loop.size()) < points; next += step) {
        const double s = next - walked, along = reversed ? length - s : s;
        GCPnts_AbscissaPoint at(c, along, a);
        const double u = at.IsDone() ? at.Parameter() : a + (b - a) * along / length;
        const gp_Pnt p = c.Value(u);
        loop.push_back({p.X(), p.Y(), p.Z()});
      }
      walked += length;
    }
    out.push_back(std::move(loop));
  }
  return out;
}

}  // namespace corvane::cad
