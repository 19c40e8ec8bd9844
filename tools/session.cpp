#include "session.hpp"

#ifdef CORVANE_HAS_FIT
#include "corvane/fit.hpp"
#endif

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

#include "corvane/corvane.hpp"
#include "corvane/files.hpp"
#include "corvane/metrics.hpp"
#ifdef CORVANE_HAS_CAD
#include "corvane/cad_loader.hpp"
#endif

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using design::Blade;
using design::BladeDesign;
using design::InputError;

/// JSON as the design layer's value tree.
design::Value value_of(const Json& v) {
  using design::Value;
  switch (v.type()) {
    case Json::value_t::object: {
      Value out = Value::object();
      for (const auto& [k, item] : v.items()) out.add(k, value_of(item));
      return out;
    }
    case Json::value_t::array: {
      Value out = Value::array();
      for (const Json& item : v) out.items.push_back(value_of(item));
      return out;
    }
    case Json::value_t::string:
      return Value::of(v.get<std::string>());
    case Json::value_t::boolean:
      return Value::of(v.get<bool>());
    case Json::value_t::number_integer:
      return Value::of(v.get<long long>());
    case Json::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
                 ? Value::of(static_cast<double>(u))
                 : Value::of(static_cast<long long>(u));
    }
    case Json::value_t::number_float:
      return Value::of(v.get<double>());
    default:
      return {};
  }
}

/// The layer's value tree as JSON.
Json json_of(const design::Value& v) {
  using design::Value;
  switch (v.type) {
    case Value::Type::Object: {
      Json out = Json::object();
      for (std::size_t i = 0; i < v.items.size(); ++i) out[v.keys[i]] = json_of(v.items[i]);
      return out;
    }
    case Value::Type::Array: {
      Json out = Json::array();
      for (const Value& item : v.items) out.push_back(json_of(item));
      return out;
    }
    case Value::Type::Text:
      return v.text;
    case Value::Type::Bool:
      return v.boolean;
    case Value::Type::Integer:
      return v.integer;
    case Value::Type::Number:
      return v.number;
    case Value::Type::Null:
      return nullptr;
  }
  return nullptr;
}

/// The files a design's tables were read from.
std::vector<std::string> files_of(const BladeDesign& d) {
  std::vector<std::string> out;
  const auto add = [&](const design::Table& t) {
    if (!t.file.empty()) out.push_back(t.file);
  };
  for (const auto& s : d.spans) {
    add(s.meanline);
    add(s.angles);
    add(s.thickness);
  }
  for (const auto* t : {&d.hub, &d.shroud, &d.lean, &d.sweep, &d.thickness_table})
    if (*t) add(**t);
  if (d.channel) {
    add(d.channel->hub);
    add(d.channel->shroud);
    if (d.channel->leading_curve) add(*d.channel->leading_curve);
    if (d.channel->trailing_curve) add(*d.channel->trailing_curve);
    if (!d.channel->stream_surfaces_file.empty()) out.push_back(d.channel->stream_surfaces_file);
  }
  return out;
}

/// The blade as the page draws it.
Json blade_json(const Blade& blade, const design::BladeWrite& write, double ms) {
  const BladeDesign& d = blade.design();
  const auto angle = [&](double radians) { return design::written_angle(radians, d.degrees); };
  Json out;
  out["ms"] = ms;
  out["count"] = d.blade_count;
  out["rotation"] = d.rotation;
  out["length_unit"] = d.length_unit;
  out["angle_unit"] = d.degrees ? "deg" : "rad";
  // The views' angles: one blade's pitch in the design's unit, and that unit in radians.
  out["pitch_angle"] = angle(design::pitch_angle(d.blade_count));
  out["radians_per_unit"] = design::radians_per_unit(d.degrees);
  for (const auto& [name, contour] :
       {std::pair{"hub", &blade.hub()}, std::pair{"shroud", &blade.shroud()}}) {
    std::vector<double> z, r;
    for (const auto& p : *contour) z.push_back(p[0]), r.push_back(p[1]);
    out[name] = {{"z", z}, {"r", r}};
  }
  // The given spans' laws against m'.
  Json laws = Json::array();
  for (std::size_t k = 0; k < blade.cambers().size(); ++k) {
    const auto& c = blade.cambers()[k];
    std::vector<double> mp, beta, t, z, r;
    for (const auto& p : c.points) {
      mp.push_back(p.mp);
      beta.push_back(angle(p.beta));
      t.push_back(blade.thickness(k, p.s));
    }
    for (const auto& p : c.meanline.points) z.push_back(p.z), r.push_back(p.r);
    laws.push_back({{"span", blade.given()[k].span},
                    {"mp", mp},
                    {"beta", beta},
                    {"t", t},
                    {"meanline", {{"z", z}, {"r", r}}}});
  }
  out["laws"] = laws;
  // A channel design's laws over the span: each number's curve from hub to shroud in the unit
  // it is written in (the layer's own reading of its rows), for the page's view of them.
  Json spanwise = Json::array();
  const auto over_span = [&](const std::string& key, const design::SpanValue& v) {
    if (v.value.empty()) return;
    std::vector<double> f, y;
    for (int i = 0; i <= 50; ++i) {
      f.push_back(i / 50.0);
      y.push_back(v.written_at(i / 50.0));
    }
    spanwise.push_back({{"key", key}, {"span", f}, {"value", y}});
  };
  if (const auto& a = d.angle_law; a && !a->in_theta()) {
    over_span("angles.beta_in", a->beta_in);
    over_span("angles.beta_out", a->beta_out);
    over_span("angles.front", a->front);
    over_span("angles.aft", a->aft);
    over_span("angles.transition", a->transition);
    over_span("angles.beta_transition", a->beta_transition);
    for (std::size_t i = 0; i < a->beta.size(); ++i)
      over_span("angles.beta[" + std::to_string(i) + "]", a->beta[i]);
  }
  if (const auto& f = d.family) {
    over_span(f->t_max_of_chord ? "thickness.t_max_chord" : "thickness.t_max", f->t_max);
    over_span("thickness.s_max", f->s_max);
    over_span("thickness.le_radius", f->le_radius);
    over_span("thickness.te_thickness", f->te_thickness);
    if (f->te_wedge) over_span("thickness.te_wedge", *f->te_wedge);
    for (std::size_t i = 0; i < f->shape_values.size(); ++i)
      over_span("thickness.shape[" + std::to_string(i) + "]", f->shape_values[i]);
  }
  out["spanwise"] = spanwise;
  // The sections written.
  Json sections = Json::array();
  for (std::size_t k = 0; k < write.sections.size(); ++k) {
    const design::Section& s = write.sections[k].section;
    std::vector<double> mp, theta, x, y, z, r;
    std::vector<int> side;
    for (const auto& p : s.loop) {
      mp.push_back(p.mp);
      theta.push_back(angle(p.theta));
      const auto [px, py] = design::cartesian(p.r, p.theta);
      x.push_back(px);
      y.push_back(py);
      z.push_back(p.z);
      r.push_back(p.r);
      side.push_back(static_cast<int>(p.side));
    }
    Json sec = {{"span", s.span}, {"mp", mp}, {"theta", theta}, {"x", x},
                {"y", y},         {"z", z},   {"r", r},         {"side", side}};
    sec["le"] = {s.camber.front().z, s.camber.front().r};
    sec["te"] = {s.camber.back().z, s.camber.back().r};
    if (write.metrics) {
      const design::SpanMetrics& m = write.metrics->spans[k];
      // Every measured figure by its key, in the design's units; the throat's ends also as
      // (m', Theta) for the blade-to-blade view.
      Json metrics = Json::object();
      for (const design::Figure& f : design::figures())
        if (f.measured)
          metrics[std::string(f.key)] = design::in_design_units(f.unit, f.measured(m), d);
      metrics["throat_blade"] = {m.throat_blade.mp, angle(m.throat_blade.theta)};
      metrics["throat_next"] = {m.throat_next.mp, angle(m.throat_next.theta)};
      sec["metrics"] = std::move(metrics);
      const auto& p = write.metrics->passage;
      sec["passage"] = {{"s", p.s}, {"gap", p.gap[k]}, {"blockage", p.blockage[k]}};
    }
    sections.push_back(sec);
  }
  out["sections"] = sections;
  // The page's table: the summary's measured figures, in its order.
  std::vector<const design::Figure*> table;
  for (const design::Figure& f : design::figures())
    if (f.measured_place >= 0) table.push_back(&f);
  std::sort(table.begin(), table.end(),
            [](const auto* a, const auto* b) { return a->measured_place < b->measured_place; });
  Json figures = Json::array();
  for (const design::Figure* f : table)
    figures.push_back(
        {{"key", f->key},
         {"heading", f->heading},
         {"title", f->title},
         {"unit", f->unit == design::FigureUnit::None ? "" : design::unit_name(f->unit, d)}});
  out["figures"] = figures;
  if (write.metrics) {
    out["throat_area"] = write.metrics->throat_area;
    out["area"] = write.metrics->passage.area;
  }
  out["summary"] = design::summary_text(blade, write.metrics.get());
  return out;
}

}  // namespace

#ifdef CORVANE_HAS_FIT
struct DesignSession::Reference {
  fit::Reference blade;  ///< in the design's length unit
};
#else
struct DesignSession::Reference {};
#endif

DesignSession::~DesignSession() = default;

namespace {

#ifdef CORVANE_HAS_FIT
/// The reference blade as the page draws it over the design: each section at its span on this
/// blade (as the reference gives it, or its points' mean place between the blade's hub and
/// shroud), its deviation from the
/// blade there (the fit's measure), and its points in the meridional and blade-to-blade views.
Json reference_json(const Blade& blade, const fit::Reference& ref) {
  const BladeDesign& d = blade.design();
  std::vector<double> spans;
  for (const fit::ReferenceSection& s : ref.sections) {
    if (s.span) {  // as the reference gives it
      spans.push_back(std::clamp(*s.span, 0.0, design::tip_span(d)));
      continue;
    }
    double z = 0, r = 0;
    for (const fit::Point& p : s.points) z += p[2], r += std::hypot(p[0], p[1]);
    const std::array<double, 2> mid = {z / double(s.points.size()), r / double(s.points.size())};
    const double a = design::distance_to_curve(mid, blade.hub()),
                 b = design::distance_to_curve(mid, blade.shroud());
    spans.push_back(std::clamp(a / (a + b), 0.0, design::tip_span(d)));
  }
  Json out;
  try {
    const std::vector<fit::Deviation> devs = fit::deviations(blade, ref, spans);
    Json sections = Json::array();
    for (std::size_t k = 0; k < devs.size(); ++k) {
      const fit::Deviation& v = devs[k];
      std::vector<double> mp, theta, z, r;
      for (const auto& at : v.at) {
        mp.push_back(at.mp);
        theta.push_back(design::written_angle(at.theta, d.degrees));
      }
      for (const fit::Point& p : ref.sections[k].points)
        z.push_back(p[2]), r.push_back(std::hypot(p[0], p[1]));
      sections.push_back({{"span", v.span},
                          {"chord", v.chord},
                          {"points", v.points},
                          {"mean", v.mean},
                          {"max", v.max},
                          {"mp", mp},
                          {"theta", theta},
                          {"z", z},
                          {"r", r}});
    }
    out["sections"] = sections;
  } catch (const design::InputError& e) {
    out["error"] = e.what();  // the blade as changed cannot be measured: said, not fatal
  }
  return out;
}
#endif

}  // namespace

DesignSession::DesignSession(std::string path, int points, const ReferenceOptions& reference)
    : path_(std::move(path)), points_(points) {
  const fs::path p(path_);
  base_dir_ = p.has_parent_path() ? p.parent_path().string() : "";
  std::error_code ec;
  if (fs::is_symlink(p, ec)) link_target_ = fs::weakly_canonical(p, ec).string();
#ifdef CORVANE_HAS_CAD
  cad_ = cad::cad_available(cad::places(CORVANE_CAD_PLACES));
#endif
  BladeDesign d = design::read_design(path_);
  readable_ = files_of(d);
  if (!reference.path.empty()) {
#ifdef CORVANE_HAS_FIT
    fit::Reference ref = fit::read_reference(reference.path, reference.hub, reference.shroud);
    if (!reference.units.empty()) ref.length_unit = reference.units;
    // In the design's unit.
    if (ref.length_unit != d.length_unit) {
      const auto from = design::mesher_metres(ref.length_unit),
                 to = design::mesher_metres(d.length_unit);
      if (!from || !to)
        throw design::InputError("--reference: its lengths in \"" + ref.length_unit +
                                 "\" cannot be drawn over a design in \"" + d.length_unit +
                                 "\" (both must be mm, cm, m, in, ft or um, or the same)");
      const double k = *from / *to;
      for (auto& s : ref.sections)
        for (auto& p : s.points) p = {p[0] * k, p[1] * k, p[2] * k};
      for (auto* c : {&ref.hub, &ref.shroud})
        for (auto& p : *c) p = {p[0] * k, p[1] * k};
      ref.length_unit = d.length_unit;
    }
    reference_ = std::make_unique<Reference>(Reference{std::move(ref)});
#else
    throw design::InputError(
        "--reference needs the fit library, which this corvane was built without (Ceres was "
        "not found)");
#endif
  }
  Json data = json_of(design::design_value(d));
  build(std::move(d), std::move(data));
}

void DesignSession::build(BladeDesign d, Json data) {
  const auto start = std::chrono::steady_clock::now();
  const Blade blade(d, points_);
  const design::BladeWrite write = design::prepare_write(blade, 0, true);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  blade_ = blade_json(blade, write, ms);
#ifdef CORVANE_HAS_FIT
  if (reference_) blade_["reference"] = reference_json(blade, reference_->blade);
#endif
  design_ = std::move(d);
  data_ = std::move(data);
}

Json DesignSession::data() const {
  return {{"path", path_},
          {"design", data_},
          {"source", design::design_source(design_)},
          {"files", downloads()}};
}

std::optional<Json> DesignSession::change(const Json& data) {
  try {
    if (!data.is_object()) throw InputError("the design must be a JSON object of tables");
    BladeDesign d = design::parse_design(value_of(data), fs::path(path_).filename().string(),
                                         base_dir_, &readable_);
    d.path = design_.path;
    build(std::move(d), data);
  } catch (const InputError& e) {
    Json error = {{"error", e.what()}};
    const design::ErrorPlace& at = e.place();
    if (!at.key.empty()) error["key"] = at.key;
    if (!at.file.empty()) error["file"] = at.file;
    if (at.row) error["row"] = at.row;
    if (!at.rule.empty()) error["rule"] = at.rule;
    return error;
  } catch (const corvane::Error& e) {
    return Json{{"error", "error " + std::to_string(e.number()) + ": " + e.what()}};
  }
  return std::nullopt;
}

std::string DesignSession::save_target() const {
  // Where the design goes: its file, or the target of the link it started as. A link put in
  // its place since, or turned elsewhere, could make Save write any file the user may write.
  std::error_code ec;
  if (!fs::is_symlink(path_, ec)) return path_;
  const std::string now = fs::weakly_canonical(path_, ec).string();
  if (link_target_.empty())
    throw SaveRefused("cannot save " + path_ + ": it is now a symbolic link (to " + now +
                      "), which it was not when the page started; nothing was written");
  if (now != link_target_)
    throw SaveRefused("cannot save " + path_ + ": the symbolic link now points to " + now +
                      ", not to " + link_target_ +
                      " as when the page started; nothing was written");
  return link_target_;
}

namespace {

/// The lines of `a` and `b` as a difference: "-" for a line gone, "+" for a new one, " " for
/// a kept one, with two kept lines around each change and "..." between the changes.
std::string line_difference(const std::string& a, const std::string& b) {
  const auto lines = [](const std::string& t) {
    std::vector<std::string> out;
    std::istringstream in(t);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  };
  const std::vector<std::string> x = lines(a), y = lines(b);
  // The longest common subsequence, by lengths from the ends (design files are short).
  std::vector<std::vector<int>> n(x.size() + 1, std::vector<int>(y.size() + 1, 0));
  for (std::size_t i = x.size(); i-- > 0;)
    for (std::size_t j = y.size(); j-- > 0;)
      n[i][j] = x[i] == y[j] ? n[i + 1][j + 1] + 1 : std::max(n[i + 1][j], n[i][j + 1]);
  std::vector<std::pair<char, std::string>> all;
  std::size_t i = 0, j = 0;
  while (i < x.size() || j < y.size()) {
    if (i < x.size() && j < y.size() && x[i] == y[j])
      all.emplace_back(' ', x[i++]), ++j;
    else if (i < x.size() && (j == y.size() || n[i + 1][j] >= n[i][j + 1]))
      all.emplace_back('-', x[i++]);
    else
      all.emplace_back('+', y[j++]);
  }
  std::string out;
  std::size_t shown = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    bool near = false;
    for (std::size_t d = (k < 2 ? 0 : k - 2); d <= std::min(all.size() - 1, k + 2); ++d)
      near = near || all[d].first != ' ';
    if (!near) continue;
    if (shown && shown != k) out += "...\n";
    out += all[k].first;
    out += all[k].second + "\n";
    shown = k + 1;
  }
  return out;
}

}  // namespace

Json DesignSession::save_preview() const {
  const std::string target = save_target();
  std::string before;
  try {
    before = files::read_file(target);
  } catch (const files::WriteError& e) {
    throw SaveRefused("cannot save: " + std::string(e.what()));
  }
  const std::string after = design::edited_source(before, design_, base_dir_);
  return {
      {"path", target}, {"unchanged", before == after}, {"diff", line_difference(before, after)}};
}

void DesignSession::save() {
  const std::string target = save_target();
  // The file before is kept whole as NAME.bak, with its own mode, then the new one put in its
  // place; a file that cannot be read stops the save (an empty .bak would replace a good one).
  std::string before;
  try {
    before = files::read_file(target);
  } catch (const files::WriteError& e) {
    throw SaveRefused("cannot save: " + std::string(e.what()) +
                      "; the file before would be lost, so nothing was written");
  }
  try {
    files::StagedFile backup(path_ + ".bak", false);
    backup.keep_mode_of(target);
    backup.write(before);
    backup.finish();
    files::StagedFile design(target, false, path_);
    design.write(design::edited_source(before, design_, base_dir_));
    design.finish();
    backup.commit();
    design.commit();
  } catch (const files::WriteError& e) {
    throw InputError(e.what());
  }
}

std::vector<std::string> DesignSession::downloads() const {
  std::vector<std::string> out = {"design.toml"};
  // A blade of one span has no solid, nor contours unless the design gives its own.
  const bool one = design_.spans.size() < 2;
  const bool contours = !one || (design_.hub && design_.shroud);
  const bool mesher = design::mesher_metres(design_.length_unit).has_value();
  for (const std::string& name : design::blade_file_names()) {
    if (name == "blade.geomTurbo") {
      if (!one && mesher) out.push_back(name);
      continue;
    }
    if (name == "turbogrid.inf" && !(contours && mesher)) continue;
    if (name.rfind("blade.", 0) == 0 && (!cad_ || one)) continue;
    if ((name == "hub.curve" || name == "shroud.curve") && !contours) continue;
    if (name == "resolved.toml" && !design_.channel) continue;
    out.push_back(name);
  }
  return out;
}

std::optional<std::string> DesignSession::file(const std::string& name) const {
  const std::vector<std::string> offered = downloads();
  if (std::find(offered.begin(), offered.end(), name) == offered.end()) return std::nullopt;
  if (name == "design.toml") return design::design_source(design_);
  if (name == "summary.txt") return blade_.at("summary").get<std::string>();
  // Written as corvane blade writes the design's own spans, into a private folder read back;
  // a solid's file is made when it is the one asked for.
  design::WriteRequest request;
  request.points = points_;
  request.step = name == "blade.step", request.iges = name == "blade.iges";
  request.stl = name == "blade.stl", request.geomturbo = name == "blade.geomTurbo";
  design::CadFiles cad;
#ifdef CORVANE_HAS_CAD
  cad = cad::request_files(cad::places(CORVANE_CAD_PLACES));
#endif
  files::WorkFolder work("serve");
  try {
    design::write_request(design::prepare_request(design_, request, cad), work.path());
    return files::read_file(work.file(name));
  } catch (const files::WriteError& e) {
    throw InputError(e.what());
  }
}

}  // namespace corvane::cli
