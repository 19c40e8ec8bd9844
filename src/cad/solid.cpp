// The blade as an exact solid through OpenCASCADE (its files: export.cpp).
//
// Each of the four parts of a section loop (leading edge, pressure side, trailing edge,
// suction side) becomes one B-spline surface, a tensor-product interpolant of degree 3 both
// ways: along the span, every column of points (of the given sections and the design's own
// sections between them) is interpolated at the span fractions, clamped to the end slopes of
// the design's spanwise rule; along the loop, every row of those poles is
// interpolated at one common parameter per point (S on the sides, the edge angle on the
// edges). Neighbouring surfaces share their boundary columns, so their edges coincide. Hub
// and tip are faces on the end spans' own surfaces of revolution; the six faces are sewn into
// a shell and made a solid.

#include "solid.hpp"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom2dAPI_Interpolate.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_Curve.hxx>
#include <GeomAPI_Interpolate.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <Precision.hxx>
#include <ShapeFix_Face.hxx>
#include <ShapeFix_Solid.hxx>
#include <ShapeUpgrade_ShapeDivideContinuity.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#include <TColgp_HArray1OfPnt2d.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <algorithm>
#include <array>
#include <cmath>
#include <gp_Ax1.hxx>
#include <gp_Pnt2d.hxx>
#include <numbers>
#include <optional>

#include "corvane/cad.hpp"
#include "corvane/math.hpp"

namespace corvane::cad {
namespace {

using design::Blade;
using design::InputError;
using design::Section;
using design::SectionPoint;
using design::Side;

[[noreturn]] void fail(const std::string& what, const std::string& why) {
  throw InputError("CAD export: " + what + ": " + why);
}

gp_Pnt point_of(const SectionPoint& p) {
  const auto [x, y] = design::cartesian(p.r, p.theta);
  return gp_Pnt(x, y, p.z);
}

/// One part of the loop: for each given span, the loop indexes of its points, in loop order,
/// and one parameter per point along the loop.
struct Part {
  const char* name;
  std::vector<std::size_t> index;
  std::vector<double> u;
};

/// The four parts of a loop, each sharing its first and last point with its neighbours.
std::vector<Part> parts_of(const Section& s) {
  const auto& loop = s.loop;
  std::size_t p0 = 0, p1 = 0, s0 = 0, s1 = 0;  // first and last pressure and suction points
  for (std::size_t i = 0; i < loop.size(); ++i) {
    if (loop[i].side == Side::Pressure) {
      if (p1 == 0) p0 = i;
      p1 = i;
    }
    if (loop[i].side == Side::Suction) {
      if (s1 == 0) s0 = i;
      s1 = i;
    }
  }
  Part le{"leading edge", {}, {}}, pressure{"pressure side", {}, {}}, te{"trailing edge", {}, {}},
      suction{"suction side", {}, {}};
  // Leading edge: the suction side's last point, the edge's tail, its head, the pressure
  // side's first point.
  le.index.push_back(s1);
  for (std::size_t i = s1 + 1; i < loop.size(); ++i) le.index.push_back(i);
  for (std::size_t i = 0; i <= p0; ++i) le.index.push_back(i);
  for (std::size_t i = p0; i <= p1; ++i) pressure.index.push_back(i);
  for (std::size_t i = p1; i <= s0; ++i) te.index.push_back(i);
  for (std::size_t i = s0; i <= s1; ++i) suction.index.push_back(i);
  // Parameters: S along the sides, the point's turn along the edges (evenly spaced there).
  for (std::size_t i : pressure.index) pressure.u.push_back(loop[i].s);
  for (std::size_t i : suction.index) suction.u.push_back(1 - loop[i].s);
  for (Part* e : {&le, &te}) {
    for (std::size_t k = 0; k < e->index.size(); ++k)
      e->u.push_back(std::numbers::pi * double(k) / double(e->index.size() - 1));
  }
  return {le, pressure, te, suction};
}

/// The cubic B-spline through `points` at `params`, with end slopes when given.
Handle(Geom_BSplineCurve)
    interpolate(const std::vector<gp_Pnt>& points, const std::vector<double>& params,
                const gp_Vec* start, const gp_Vec* end, const std::string& what) {
  Handle(TColgp_HArray1OfPnt) pts = new TColgp_HArray1OfPnt(1, int(points.size()));
  Handle(TColStd_HArray1OfReal) par = new TColStd_HArray1OfReal(1, int(params.size()));
  for (std::size_t i = 0; i < points.size(); ++i) {
    pts->SetValue(int(i) + 1, points[i]);
    par->SetValue(int(i) + 1, params[i]);
  }
  GeomAPI_Interpolate in(pts, par, Standard_False, 1e-12);
  if (start && end) in.Load(*start, *end, Standard_False);
  in.Perform();
  if (!in.IsDone()) fail(what, "the interpolation through its points failed");
  return in.Curve();
}

/// The derivative at x[0] of the polynomial through (x[j], y[j]), j < 5: the weights of the
/// y's (Lagrange), for end slopes of fourth order from the sections themselves.
std::array<double, 5> end_weights(const std::array<double, 5>& x) {
  std::array<double, 5> w{};
  for (std::size_t m = 1; m < 5; ++m) w[0] += 1 / (x[0] - x[m]);
  for (std::size_t j = 1; j < 5; ++j) {
    double num = 1, den = 1;
    for (std::size_t m = 0; m < 5; ++m) {
      if (m == j) continue;
      den *= x[j] - x[m];
      if (m != 0) num *= x[0] - x[m];
    }
    w[j] = num / den;
  }
  return w;
}

/// The slope at spans[0] of the points, from the polynomial through the first five.
gp_Vec end_slope(const std::vector<double>& spans, const std::vector<gp_Pnt>& pts) {
  std::array<double, 5> x{};
  for (std::size_t j = 0; j < 5; ++j) x[j] = spans[j];
  const std::array<double, 5> w = end_weights(x);
  gp_XYZ d(0, 0, 0);
  for (std::size_t j = 0; j < 5; ++j) d += w[j] * pts[j].XYZ();
  return gp_Vec(d);
}

/// The cubic B-spline through the pieces' points, each piece clamped to its end slopes and
/// the pieces joined at their shared points with a triple knot: once continuous there, as a
/// lean or sweep table that turns at a row is.
Handle(Geom_BSplineCurve) joined(const std::vector<Handle(Geom_BSplineCurve)>& pieces) {
  if (pieces.size() == 1) return pieces[0];
  std::vector<gp_Pnt> poles;
  std::vector<double> knots;
  std::vector<int> mults;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const Handle(Geom_BSplineCurve)& c = pieces[p];
    for (int i = p == 0 ? 1 : 2; i <= c->NbPoles(); ++i) poles.push_back(c->Pole(i));
    for (int i = p == 0 ? 1 : 2; i <= c->NbKnots(); ++i) {
      knots.push_back(c->Knot(i));
      mults.push_back(c->Multiplicity(i));
    }
    if (p + 1 < pieces.size()) mults.back() = c->Degree();  // the join
  }
  TColgp_Array1OfPnt pp(1, int(poles.size()));
  for (std::size_t i = 0; i < poles.size(); ++i) pp.SetValue(int(i) + 1, poles[i]);
  TColStd_Array1OfReal kk(1, int(knots.size()));
  TColStd_Array1OfInteger mm(1, int(mults.size()));
  for (std::size_t i = 0; i < knots.size(); ++i) {
    kk.SetValue(int(i) + 1, knots[i]);
    mm.SetValue(int(i) + 1, mults[i]);
  }
  return new Geom_BSplineCurve(pp, kk, mm, pieces[0]->Degree());
}

/// The surface of one part through every given span's points; `breaks` are the spans (among
/// the given ones) where the spanwise rule turns, at which the surface is joined once
/// continuously.
Handle(Geom_BSplineSurface) part_surface(const Blade& blade, const std::vector<Section>& given,
                                         const std::vector<double>& breaks, std::size_t part) {
  std::vector<double> spans;
  for (const Section& s : given) spans.push_back(s.span);
  std::vector<std::vector<Part>> parts;
  for (const Section& s : given) parts.push_back(parts_of(s));
  const Part& first = parts[0][part];
  const std::string what = std::string(first.name) + " surface";
  const std::size_t n = first.index.size(), g = given.size();

  // Along the span: each column through the spans, clamped at both ends to the slope of the
  // design layer's own spline there (natural, in R, Theta and Z over the given spans), or for
  // a channel design to that of its sections nearest the end.
  std::vector<double> given_spans;
  for (const Section& s : blade.given()) given_spans.push_back(s.span);
  const std::size_t gg = given_spans.size();
  std::vector<Handle(Geom_BSplineCurve)> columns;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<gp_Pnt> pts;
    for (std::size_t k = 0; k < g; ++k)
      pts.push_back(point_of(given[k].loop[parts[k][part].index[i]]));
    const std::size_t loop_index = parts_of(blade.given()[0])[part].index[i];
    std::vector<double> r, theta, z;
    for (const Section& s : blade.given()) {
      r.push_back(s.loop[loop_index].r);
      theta.push_back(s.loop[loop_index].theta);
      z.push_back(s.loop[loop_index].z);
    }
    gp_Vec slope[2];
    if ((blade.design().channel && g >= 5) || !breaks.empty()) {
      // A channel design's sections are built where they are, from the channel, and a table
      // design whose lean or sweep turns is split where it does: each piece's slopes from the
      // five sections nearest its ends, as the polynomial through them gives them.
      std::vector<Handle(Geom_BSplineCurve)> pieces;
      std::size_t from = 0;
      for (std::size_t k = 1; k < g; ++k) {
        if (k + 1 < g && std::find(breaks.begin(), breaks.end(), spans[k]) == breaks.end())
          continue;
        const std::vector<double> sp(spans.begin() + long(from), spans.begin() + long(k) + 1);
        const std::vector<gp_Pnt> pp(pts.begin() + long(from), pts.begin() + long(k) + 1);
        const std::vector<double> rs(sp.rbegin(), sp.rend());
        const std::vector<gp_Pnt> rp(pp.rbegin(), pp.rend());
        const gp_Vec a = end_slope(sp, pp), b = end_slope(rs, rp);
        pieces.push_back(interpolate(pp, sp, &a, &b, what));
        from = k;
      }
      columns.push_back(joined(pieces));
      continue;
    }
    for (int e = 0; e < 2; ++e) {
      const auto d = [&](const std::vector<double>& y) {
        const std::vector<double> m = design::natural_spline(given_spans, y);
        if (e == 0) {
          const double h = given_spans[1] - given_spans[0];
          return (y[1] - y[0]) / h - h * m[1] / 6;
        }
        const double h = given_spans[gg - 1] - given_spans[gg - 2];
        return (y[gg - 1] - y[gg - 2]) / h + h * m[gg - 2] / 6;
      };
      const std::size_t k = e == 0 ? 0 : gg - 1;
      const double dr = d(r), dt = d(theta), dz = d(z);
      double sin_t, cos_t;
      math::sincos(theta[k], sin_t, cos_t);
      slope[e] = gp_Vec(dr * cos_t - r[k] * sin_t * dt, dr * sin_t + r[k] * cos_t * dt, dz);
    }
    columns.push_back(interpolate(pts, spans, &slope[0], &slope[1], what));
  }
  // Along the loop: each row of the columns' poles, at the part's own parameters.
  const int nv = columns[0]->NbPoles();
  std::vector<Handle(Geom_BSplineCurve)> rows;
  for (int j = 1; j <= nv; ++j) {
    std::vector<gp_Pnt> poles;
    for (const auto& c : columns) poles.push_back(c->Pole(j));
    rows.push_back(interpolate(poles, first.u, nullptr, nullptr, what));
  }
  const Handle(Geom_BSplineCurve)& u = rows[0];
  const Handle(Geom_BSplineCurve)& v = columns[0];
  TColgp_Array2OfPnt poles(1, u->NbPoles(), 1, nv);
  for (int i = 1; i <= u->NbPoles(); ++i)
    for (int j = 1; j <= nv; ++j) poles.SetValue(i, j, rows[std::size_t(j - 1)]->Pole(i));
  TColStd_Array1OfReal uk(1, u->NbKnots()), vk(1, v->NbKnots());
  TColStd_Array1OfInteger um(1, u->NbKnots()), vm(1, v->NbKnots());
  u->Knots(uk);
  u->Multiplicities(um);
  v->Knots(vk);
  v->Multiplicities(vm);
  return new Geom_BSplineSurface(poles, uk, vk, um, vm, u->Degree(), v->Degree());
}

/// The boundary edges of the four sewn side faces at the hub (v at its start) or the tip.
TopoDS_Wire end_wire(const std::vector<TopoDS_Face>& sides, bool tip) {
  BRepBuilderAPI_MakeWire wire;
  std::vector<TopoDS_Edge> edges;
  for (const TopoDS_Face& f : sides) {
    Standard_Real u0, u1, v0, v1;
    BRep_Tool::Surface(f)->Bounds(u0, u1, v0, v1);
    for (TopExp_Explorer e(f, TopAbs_EDGE); e.More(); e.Next()) {
      const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
      Standard_Real a, b;
      const Handle(Geom2d_Curve) pc = BRep_Tool::CurveOnSurface(edge, f, a, b);
      if (pc.IsNull()) continue;
      const gp_Pnt2d p = pc->Value(0.5 * (a + b));
      if (std::abs(p.Y() - (tip ? v1 : v0)) < 1e-9 * (1 + std::abs(v1 - v0))) edges.push_back(edge);
    }
  }
  for (const TopoDS_Edge& e : edges) wire.Add(e);
  if (!wire.IsDone()) fail(tip ? "tip face" : "hub face", "its boundary is not one closed wire");
  return wire.Wire();
}

/// The parameters (u, v) on the end face's surface of revolution of the point p: u its turn
/// from the meridian at `seam`, v where the meridian (at its parameter, from `guess`) comes
/// nearest to p's radius and height, by Newton's method on the meridian's own derivatives.
/// Nothing when it does not settle.
std::optional<gp_Pnt2d> on_revolution(const Handle(Geom_BSplineCurve) & meridian, double seam,
                                      const gp_Pnt& p, double guess) {
  double u = math::atan2(p.Y(), p.X()) - seam;
  while (u < 0) u += 2 * std::numbers::pi;
  while (u >= 2 * std::numbers::pi) u -= 2 * std::numbers::pi;
  const double r = math::hypot(p.X(), p.Y()), z = p.Z();
  double s, c;
  math::sincos(seam, s, c);
  const double v0 = meridian->FirstParameter(), v1 = meridian->LastParameter();
  double v = std::clamp(guess, v0, v1);
  for (int i = 0; i < 30; ++i) {
    gp_Pnt m;
    gp_Vec d1, d2;
    meridian->D2(v, m, d1, d2);
    // In the meridian's own plane: radius along (cos seam, sin seam), height along Z.
    const double dr = m.X() * c + m.Y() * s - r, dz = m.Z() - z;
    const double r1 = d1.X() * c + d1.Y() * s, r2 = d2.X() * c + d2.Y() * s;
    const double f = dr * r1 + dz * d1.Z(), df = r1 * r1 + d1.Z() * d1.Z() + dr * r2 + dz * d2.Z();
    if (!(df > 0)) return std::nullopt;
    const double step = f / df;
    const double next = v - step;
    if ((next <= v0 && v == v0) || (next >= v1 && v == v1)) return gp_Pnt2d(u, v);  // at an end
    v = std::clamp(next, v0, v1);
    if (std::abs(step) < 1e-13 * (1 + std::abs(v1 - v0))) return gp_Pnt2d(u, v);
  }
  return std::nullopt;
}

/// The end face on `surface` (the meridian turned about Z, its seam at `seam`) bounded by
/// `wire`, each edge given its curve on the surface directly: the (u, v) of the edge's points
/// at its curve's knots and between them, interpolated over the edge's own parameter. The
/// edge's tolerance is raised to what the 2-D curve departs from it. Nothing when an edge's
/// points cannot be placed, or it departs more than the sewing allows; then OpenCASCADE
/// works the curves out by projection.
std::optional<TopoDS_Face> face_with_pcurves(const Handle(Geom_SurfaceOfRevolution) & surface,
                                             const Handle(Geom_BSplineCurve) & meridian,
                                             double seam, const TopoDS_Wire& wire,
                                             double tolerance) {
  BRep_Builder b;
  TopoDS_Face face;
  b.MakeFace(face, surface, Precision::Confusion());
  double guess = meridian->FirstParameter();
  double area = 0;  // twice the signed area of the wire in (u, v), for its orientation
  for (TopExp_Explorer e(wire, TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
    Standard_Real a, z;
    const Handle(Geom_Curve) c = BRep_Tool::Curve(edge, a, z);
    if (c.IsNull()) return std::nullopt;
    // The parameters: the curve's knots inside the edge and the midpoints between them.
    std::vector<double> t = {a};
    if (const auto bs = Handle(Geom_BSplineCurve)::DownCast(c)) {
      for (int k = 1; k <= bs->NbKnots(); ++k) {
        const double knot = bs->Knot(k);
        if (knot > t.back() + 1e-12 * (z - a) && knot < z - 1e-12 * (z - a)) {
          t.push_back(0.5 * (t.back() + knot));
          t.push_back(knot);
        }
      }
    }
    for (int k = static_cast<int>(t.size()); k < 16; ++k) t.push_back(a + (z - a) * k / 16.0);
    std::sort(t.begin(), t.end());
    t.push_back(0.5 * (t.back() + z));
    t.push_back(z);
    const bool reversed = edge.Orientation() == TopAbs_REVERSED;
    {
      // The first point's guess: the nearest of a coarse sweep along the meridian.
      const gp_Pnt p = c->Value(reversed ? t.back() : t.front());
      double best = 1e300;
      for (int k = 0; k <= 400; ++k) {
        const double v = meridian->FirstParameter() +
                         (meridian->LastParameter() - meridian->FirstParameter()) * k / 400.0;
        const gp_Pnt m = meridian->Value(v);
        const double d =
            math::hypot(math::hypot(m.X(), m.Y()) - math::hypot(p.X(), p.Y()), m.Z() - p.Z());
        if (d < best) best = d, guess = v;
      }
    }
    Handle(TColgp_HArray1OfPnt2d) uv = new TColgp_HArray1OfPnt2d(1, int(t.size()));
    Handle(TColStd_HArray1OfReal) par = new TColStd_HArray1OfReal(1, int(t.size()));
    // Along the edge in the wire's direction, each guess the last answer.
    for (std::size_t j = 0; j < t.size(); ++j) {
      const std::size_t k = reversed ? t.size() - 1 - j : j;
      const std::optional<gp_Pnt2d> q = on_revolution(meridian, seam, c->Value(t[k]), guess);
      if (!q) return std::nullopt;
      guess = q->Y();
      uv->SetValue(int(k) + 1, *q);
      par->SetValue(int(k) + 1, t[k]);
    }
    Geom2dAPI_Interpolate in(uv, par, Standard_False, 1e-12);
    in.Perform();
    if (!in.IsDone()) return std::nullopt;
    const Handle(Geom2d_BSplineCurve) pcurve = in.Curve();
    // How far the surface along the 2-D curve lies from the edge, between the points.
    double worst = 0;
    for (std::size_t k = 0; k + 1 < t.size(); ++k) {
      for (double f : {0.25, 0.5, 0.75}) {
        const double at = t[k] + f * (t[k + 1] - t[k]);
        worst = std::max(
            worst,
            surface->Value(pcurve->Value(at).X(), pcurve->Value(at).Y()).Distance(c->Value(at)));
      }
    }
    if (!(worst < tolerance)) return std::nullopt;
    b.UpdateEdge(edge, pcurve, face, std::max(BRep_Tool::Tolerance(edge), 1.05 * worst));
    for (std::size_t j = 0; j + 1 < t.size(); ++j) {
      const std::size_t k0 = reversed ? t.size() - 1 - j : j, k1 = reversed ? k0 - 1 : k0 + 1;
      const gp_Pnt2d p0 = uv->Value(int(k0) + 1), p1 = uv->Value(int(k1) + 1);
      area += p0.X() * p1.Y() - p1.X() * p0.Y();
    }
  }
  // The material lies to the left of the wire on a face in its surface's sense: a wire that
  // runs clockwise in (u, v) goes in reversed.
  b.Add(face, area > 0 ? wire : TopoDS::Wire(wire.Reversed()));
  return face;
}

/// A face closing the blade at one end, on the end span's own surface of revolution: the
/// meridional curve through the section's points (in the order of their meridional length,
/// the edges' continuation included) turned about Z, its seam put opposite the section.
TopoDS_Face end_face(const std::vector<TopoDS_Face>& sides, const Section& end, bool tip) {
  const char* what = tip ? "tip face" : "hub face";
  std::vector<const SectionPoint*> order;
  for (const SectionPoint& p : end.loop) order.push_back(&p);
  std::sort(order.begin(), order.end(),
            [](const SectionPoint* a, const SectionPoint* b) { return a->m < b->m; });
  double sx = 0, sy = 0;
  for (const SectionPoint& p : end.loop) {
    double s, c;
    math::sincos(p.theta, s, c);
    sx += c, sy += s;
  }
  const double seam = math::atan2(sy, sx) + std::numbers::pi;
  std::vector<gp_Pnt> meridian;
  std::vector<double> params;
  const double span = order.back()->m - order.front()->m;
  double sin_seam, cos_seam;
  math::sincos(seam, sin_seam, cos_seam);
  for (const SectionPoint* p : order) {
    if (!params.empty() && p->m - params.back() < 1e-6 * span) continue;  // one point per m
    meridian.push_back(gp_Pnt(p->r * cos_seam, p->r * sin_seam, p->z));
    params.push_back(p->m);
  }
  if (meridian.size() < 4) fail(what, "too few distinct meridional points");
  const Handle(Geom_BSplineCurve) curve = interpolate(meridian, params, nullptr, nullptr, what);
  const Handle(Geom_SurfaceOfRevolution) surface =
      new Geom_SurfaceOfRevolution(curve, gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)));
  const TopoDS_Wire wire = end_wire(sides, tip);
  if (const std::optional<TopoDS_Face> face =
          face_with_pcurves(surface, curve, seam, wire, 1e-4 * span))
    return *face;
  // The general way: OpenCASCADE projects every edge onto the surface.
  BRepBuilderAPI_MakeFace make(surface, wire, Standard_True);
  if (!make.IsDone()) fail(what, "no face on the span's surface of revolution");
  ShapeFix_Face fix(make.Face());
  fix.Perform();
  return fix.Face();
}

}  // namespace

detail::BladeSolid detail::build_solid(const Blade& blade) {
  // Between the given spans a table design's sections follow its blend (in cylindrical
  // coordinates, every point on its radius) and a channel design's are built from the channel
  // and the laws, neither of which a polynomial surface follows exactly: it goes through the
  // given sections and the design's own sections between them, at least two for each given
  // one and at least 16 intervals in all for a table design, 48 for a channel design (whose
  // laws vary over the span by monotone cubics, only once differentiable there), so that the
  // blade's points at any span lie within 1e-5 of the chord of its faces (5e-6 at most on the
  // bundled designs). A lean or sweep table with a row between the given spans turns there:
  // the surface goes through that span too and is joined there once continuously.
  std::vector<Section> given;
  const auto& spans = blade.given();
  // The rows of a lean or sweep table strictly between the end spans: where it turns.
  std::vector<double> breaks;
  for (const auto* table : {&blade.design().lean, &blade.design().sweep}) {
    if (!*table || !(*table)->has("span")) continue;
    for (const double f : (*table)->column("span").values)
      if (f > spans.front().span && f < spans.back().span &&
          std::none_of(spans.begin(), spans.end(), [&](const Section& s) { return s.span == f; }))
        breaks.push_back(f);
  }
  if (breaks.empty()) {
    const double intervals = blade.design().channel ? 48 : 16;
    const int parts = std::max(2, int(std::ceil(intervals / double(spans.size() - 1))));
    for (std::size_t k = 0; k + 1 < spans.size(); ++k) {
      given.push_back(spans[k]);
      for (int j = 1; j < parts; ++j)
        given.push_back(blade.at(spans[k].span + (spans[k + 1].span - spans[k].span) * j / parts));
    }
    given.push_back(spans.back());
  } else {
    // The given spans and the turns, each interval between them divided evenly: at least 48
    // intervals in all, and at least four for each piece between turns (its end slopes come
    // from five of its sections).
    std::vector<double> nodes;
    for (const Section& s : spans) nodes.push_back(s.span);
    nodes.insert(nodes.end(), breaks.begin(), breaks.end());
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    std::sort(breaks.begin(), breaks.end());
    const double total = nodes.back() - nodes.front();
    std::vector<int> parts(nodes.size() - 1);
    for (std::size_t k = 0; k + 1 < nodes.size(); ++k)
      parts[k] = std::max(2, int(std::ceil(48 * (nodes[k + 1] - nodes[k]) / total)));
    for (std::size_t a = 0, b; a + 1 < nodes.size(); a = b) {
      b = a + 1;  // the piece: nodes a .. b, up to the next turn
      while (b + 1 < nodes.size() && !std::binary_search(breaks.begin(), breaks.end(), nodes[b]))
        ++b;
      int sum = 0;
      for (std::size_t k = a; k < b; ++k) sum += parts[k];
      for (std::size_t k = a; sum < 4; k = k + 1 < b ? k + 1 : a) ++parts[k], ++sum;
    }
    const auto section_at = [&](double f) {
      for (const Section& s : spans)
        if (s.span == f) return s;
      return blade.at(f);
    };
    for (std::size_t k = 0; k + 1 < nodes.size(); ++k) {
      given.push_back(section_at(nodes[k]));
      for (int j = 1; j < parts[k]; ++j)
        given.push_back(blade.at(nodes[k] + (nodes[k + 1] - nodes[k]) * j / parts[k]));
    }
    given.push_back(spans.back());
  }
  BladeSolid out;
  out.chord = 1e300;
  for (const auto& s : blade.summary()) out.chord = std::min(out.chord, s.chord);
  const double chord = out.chord;
  try {
    // The four surfaces and their faces.
    std::vector<TopoDS_Face> sides;
    for (std::size_t part = 0; part < 4; ++part) {
      out.sides[part] = part_surface(blade, given, breaks, part);
      BRepBuilderAPI_MakeFace face(out.sides[part], 1e-9 * chord);
      if (!face.IsDone()) fail(parts_of(given[0])[part].name, "no face on its surface");
      sides.push_back(face.Face());
    }
    BRepBuilderAPI_Sewing sew(1e-6 * chord);
    for (const TopoDS_Face& f : sides) sew.Add(f);
    sew.Perform();
    // The end faces fill the sewn boundary at the hub and the tip.
    std::vector<TopoDS_Face> sewn_sides;
    for (TopExp_Explorer e(sew.SewedShape(), TopAbs_FACE); e.More(); e.Next())
      sewn_sides.push_back(TopoDS::Face(e.Current()));
    BRepBuilderAPI_Sewing close(1e-6 * chord);
    close.Add(sew.SewedShape());
    close.Add(end_face(sewn_sides, given.front(), false));
    close.Add(end_face(sewn_sides, given.back(), true));
    close.Perform();
    const TopoDS_Shape shell_shape = close.SewedShape();
    if (close.NbFreeEdges() != 0)
      fail("shell", std::to_string(close.NbFreeEdges()) + " free edges after sewing");
    TopExp_Explorer shells(shell_shape, TopAbs_SHELL);
    if (!shells.More()) fail("shell", "the sewn faces make no shell");
    BRepBuilderAPI_MakeSolid make(TopoDS::Shell(shells.Current()));
    if (!make.IsDone()) fail("solid", "the shell makes no solid");
    ShapeFix_Solid fix(make.Solid());
    fix.Perform();
    out.solid = fix.Solid();
    if (!breaks.empty()) {
      // Each side face split where its surface is joined once continuously, so that every
      // face is smooth (a mesher refines without end along such a line inside a face).
      ShapeUpgrade_ShapeDivideContinuity divide(out.solid);
      divide.SetTolerance(1e-9 * chord);
      divide.SetBoundaryCriterion(GeomAbs_C1);
      divide.SetPCurveCriterion(GeomAbs_C1);
      divide.SetSurfaceCriterion(GeomAbs_C1);
      if (!divide.Perform()) fail("solid", "its faces could not be split where the lean turns");
      out.solid = divide.Result();
    }
    if (!BRepCheck_Analyzer(out.solid).IsValid()) fail("solid", "the solid is not valid");
    return out;
  } catch (const Standard_Failure& e) {
    fail("the solid", std::string("OpenCASCADE failed: ") + e.GetMessageString());
  }
}

}  // namespace corvane::cad
