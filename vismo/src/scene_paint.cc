// The scene interpreter; see scene_paint.h.
//
// Scene units are y up. The view's transform flips y, so paths are built in
// scene units as written in the file; only text is flipped back locally so
// that it reads the right way up.
//
// What an operation may change is worked out here from its geometry, in
// device pixels: the box around its path, mapped through the current
// transform (arcs by their extreme points), widened by half the stroke
// width as the transform stretches it (round joins and flat or round ends
// stay within that distance of the path, and so do dashes and arrowheads),
// and text by the ink box the painter measures. Edges may be off by a
// fraction of a pixel in the painter's rasteriser (curves are flattened,
// coordinates rounded to fixed point): `edge_slack` allows for that.
#include "scene_paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace vismo {

namespace {

constexpr Rgba black = 0x000000FFU;
constexpr Rgba white = 0xFFFFFFFFU;
constexpr Rgba margin_colour = 0x2B2F36FFU;
constexpr double default_font_size = 12.0;
constexpr const char* default_font_family = "DejaVu Sans";
// Device pixels by which a rasterised edge may lie outside the exact
// geometry: coordinates are rounded to fixed point (1/256 pixel), and
// curves are flattened to within a tenth of a pixel.
constexpr double edge_slack = 1.0 / 128.0;
constexpr double curve_slack = 0.15;
// Text is rasterised from hinted outlines: its ink may reach one pixel past
// the measured box.
constexpr int text_margin = 1;
// A text too long for its box is made smaller in these steps, down to half
// its size at most.
constexpr double shrink_step = 0.025;
constexpr double smallest_scale = 0.5;
// The distance of lines when a text does not say (`leading=`), per unit of size.
constexpr double default_leading = 1.25;
// A text is laid out in the frame of one unit a pixel, but drawn at other
// sizes, where hinting makes it up to a few hundredths wider or narrower: a
// translation is fitted into this much of its box, so that it stays
// inside at every size. (The scene's own text keeps its lines when they
// fit the whole box, so that it is drawn as written.)
constexpr double fit_share = 0.98;

bool opaque(Rgba rgba) {
  return (rgba & 0xFFU) == 0xFFU;
}

// Scene text is bytes. Valid UTF-8 (a string written in a scene file) is
// kept; anything else is read as Latin-1, so a program's 8-bit text never
// reaches a painter as an invalid string. Control characters (C0, DEL and
// C1) become blanks.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < low || b > high) : (b & 0xC0U) != 0x80U) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string to_utf8(std::string_view bytes) {
  const bool valid = valid_utf8(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const bool latin1_c1 = !valid && c >= 0x80 && c <= 0x9F;  // a C1 control read as Latin-1
    if (c < 0x20 || c == 0x7F || latin1_c1) {
      out += ' ';
    } else if (c < 0x80) {
      out += bytes[i];
    } else if (valid) {
      // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
      const auto next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0U;
      if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
        out += ' ';
        ++i;
      } else {
        out += bytes[i];
      }
    } else {
      out += static_cast<char>(0xC0U | (c >> 6U));
      out += static_cast<char>(0x80U | (c & 0x3FU));
    }
  }
  return out;
}

// A box of device coordinates being gathered; empty until a point is added.
struct Extent {
  double x0 = HUGE_VAL;
  double y0 = HUGE_VAL;
  double x1 = -HUGE_VAL;
  double y1 = -HUGE_VAL;

  bool empty() const { return x1 < x0 || y1 < y0; }
  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  Extent widened(double dx, double dy) const { return empty() ? *this : Extent{x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
};

// Whether angle `t` (radians) is met going from a1 up to a2 (a2 >= a1).
bool swept(double t, double a1, double a2) {
  constexpr double turn = 2.0 * std::numbers::pi;
  const double k = std::ceil((a1 - t) / turn);
  return t + k * turn <= a2;
}

// The per-play walk over a command's operations. With a painter it
// paints; without, it measures (record_play).
class Walk {
 public:
  Walk(Painter* painter, Painter& measure, const SceneView& view, const Scene& scene, const Bindings& values,
       std::vector<int>& states, const PlayRecord& record, PlayRecord* recording, PenTrails* trails)
      : painter_(painter),
        measure_(measure),
        view_(view),
        scene_(scene),
        values_(values),
        states_(states),
        record_(record),
        recording_(recording),
        trails_(trails),
        scene_pixels_(view.scene_pixels()),
        whole_pixels_(view.whole_scene_pixels()),
        ctm_(view.transform()) {
    if (scene.language.variable >= 0) catalog_ = scene.catalog_for(std::lround(values.number(scene.language.variable)));
  }

  void draw_pens(PenDrawing how) { pen_drawing_ = how; }

  PaintResult run() {
    if (painter_ != nullptr) {
      painter_->save();
      painter_->set_transform(ctm_);
      painter_->clip_rect(0.0, 0.0, scene_.width, scene_.height);
      painter_->new_path();
    } else {
      measure_.save();
    }
    walk(record_.command->ops, Frame{});
    (painter_ != nullptr ? *painter_ : measure_).restore();
    return std::move(result_);
  }

 private:
  // Whether the operations being walked are drawn with a plain translation
  // (tx, ty) of scene units: only then does an opaque rectangle count as
  // covering what lies under it when the picture is redrawn at another size.
  struct Frame {
    bool translation_only = true;
    double tx = 0.0;
    double ty = 0.0;
  };

  bool recording() const { return painter_ == nullptr; }

  // --- values -----------------------------------------------------------

  double number(const Value& v) const {
    switch (v.kind) {
      case Value::Kind::number:
      case Value::Kind::pair: return v.number;
      case Value::Kind::variable: return values_.number(v.variable) * v.factor;
      case Value::Kind::state:
        return v.variable >= 0 && static_cast<std::size_t>(v.variable) < states_.size()
                   ? states_[static_cast<std::size_t>(v.variable)]
                   : 0.0;
      default: return 0.0;
    }
  }

  std::pair<double, double> pair(const Value& v) const {
    switch (v.kind) {
      case Value::Kind::pair: return {v.number, v.second};
      case Value::Kind::variable: {
        const auto [x, y] = values_.pair(v.variable);
        return {x, y};
      }
      default: {
        const double n = number(v);
        return {n, n};
      }
    }
  }

  // A colour option: nullopt when absent or `none`.
  std::optional<Rgba> colour(const Op& op, std::string_view key, std::optional<Rgba> fallback) const {
    const Value* v = op.option(key);
    if (v == nullptr) return fallback;
    switch (v->kind) {
      case Value::Kind::colour: return v->rgba;
      case Value::Kind::variable:
        return scene_.palette_colour(static_cast<int>(std::lround(values_.number(v->variable))));
      case Value::Kind::number: return scene_.palette_colour(static_cast<int>(std::lround(v->number)));
      default: return std::nullopt;  // `none`
    }
  }

  double option_number(const Op& op, std::string_view key, double fallback) const {
    const Value* v = op.option(key);
    return v == nullptr ? fallback : number(*v);
  }

  std::string text(const Value& v) const {
    switch (v.kind) {
      case Value::Kind::string:
      case Value::Kind::word: return to_utf8(v.text);
      case Value::Kind::variable: return to_utf8(values_.text(v.variable));
      default: {
        std::array<char, 32> buffer{};
        std::snprintf(buffer.data(), buffer.size(), "%g", number(v));
        return buffer.data();
      }
    }
  }

  StrokeStyle stroke_style(const Op& op) const {
    StrokeStyle style;
    style.width = std::max(0.0, option_number(op, "width", 1.0));
    if (const Value* dash = op.option("dash")) {
      const auto [on, off] = pair(*dash);
      if (on > 0.0 && off >= 0.0) {
        style.dash_on = on;
        style.dash_off = off > 0.0 ? off : on;
      }
    }
    return style;
  }

  // --- the path ---------------------------------------------------------
  // In a painting walk the calls go to the painter; in a recording walk
  // they only widen `path_`, the device box around the path.

  void use_transform() {
    if (painter_ != nullptr && painter_transform_ != ctm_serial_) {
      painter_->set_transform(ctm_);
      painter_transform_ = ctm_serial_;
    }
  }

  void set_ctm(const Transform& t) {
    ctm_ = t;
    ctm_serial_ = ++serial_;
  }

  void new_path() {
    path_ = Extent{};
    path_slack_ = edge_slack;
    if (painter_ != nullptr) painter_->new_path();
  }

  void move_to(double x, double y) {
    if (painter_ != nullptr) {
      use_transform();
      painter_->move_to(x, y);
      return;
    }
    ctm_.apply(x, y);
    path_.add(x, y);
  }

  void line_to(double x, double y) {
    if (painter_ != nullptr) {
      use_transform();
      painter_->line_to(x, y);
      return;
    }
    ctm_.apply(x, y);
    path_.add(x, y);
  }

  void close_path() {
    if (painter_ != nullptr) painter_->close_path();
  }

  void rectangle(double x, double y, double width, double height) {
    if (painter_ != nullptr) {
      use_transform();
      painter_->rectangle(x, y, width, height);
      return;
    }
    for (const auto& [px, py] :
         {std::pair{x, y}, std::pair{x + width, y}, std::pair{x, y + height}, std::pair{x + width, y + height}}) {
      double dx = px;
      double dy = py;
      ctm_.apply(dx, dy);
      path_.add(dx, dy);
    }
  }

  // Radians, from a1 towards a2 (a2 below a1 goes on past a full turn),
  // joined by a line from the current point if there is one.
  void arc(double cx, double cy, double r, double a1, double a2) {
    if (painter_ != nullptr) {
      use_transform();
      painter_->arc(cx, cy, r, a1, a2);
      return;
    }
    path_slack_ = curve_slack;
    constexpr double turn = 2.0 * std::numbers::pi;
    if (a2 < a1) {
      a2 = std::fmod(a2 - a1, turn);
      if (a2 < 0.0) a2 += turn;
      a2 += a1;
    }
    const bool whole = a2 - a1 >= turn;
    auto point = [&](double t) {
      double x = cx + r * std::cos(t);
      double y = cy + r * std::sin(t);
      ctm_.apply(x, y);
      path_.add(x, y);
    };
    point(a1);
    point(a2);
    // Device x is xx * r cos t + xy * r sin t (+ constants): extreme where
    // t = atan2(xy, xx) and half a turn on; likewise y.
    const double tx = std::atan2(ctm_.xy, ctm_.xx);
    const double ty = std::atan2(ctm_.yy, ctm_.yx);
    for (double t : {tx, tx + std::numbers::pi, ty, ty + std::numbers::pi}) {
      if (whole || swept(t, a1, a2)) point(t);
    }
  }

  // --- bookkeeping (recording walks) --------------------------------------

  // Records that the device box `e` may be painted, widened by `slack`
  // and then by `margin` whole pixels.
  void note(const Extent& e, double slack, int margin) {
    if (e.empty()) return;
    const auto& sp = scene_pixels_;
    const double dx0 = std::max(e.x0, static_cast<double>(sp.x0));
    const double dy0 = std::max(e.y0, static_cast<double>(sp.y0));
    const double dx1 = std::min(e.x1, static_cast<double>(sp.x1));
    const double dy1 = std::min(e.y1, static_cast<double>(sp.y1));
    if (dx1 < dx0 || dy1 < dy0) return;
    DeviceRect d{static_cast<int>(std::floor(dx0 - slack)) - margin, static_cast<int>(std::floor(dy0 - slack)) - margin,
                 static_cast<int>(std::ceil(dx1 + slack)) + margin, static_cast<int>(std::ceil(dy1 + slack)) + margin};
    d.x0 = std::max(d.x0, sp.x0);
    d.y0 = std::max(d.y0, sp.y0);
    d.x1 = std::min(d.x1, sp.x1);
    d.y1 = std::min(d.y1, sp.y1);
    if (d.empty()) return;
    result_.damage.unite(d);
    // Consecutive boxes often nest (a label on its button): keep the outer.
    auto& devices = result_.device_boxes;
    auto inside = [](const DeviceRect& a, const DeviceRect& b) {  // a within b
      return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
    };
    if (devices.empty() || !inside(d, devices.back())) {
      if (!devices.empty() && inside(devices.back(), d)) devices.pop_back();
      devices.push_back(d);
    }
    const auto [sx0, sy1] = view_.to_scene(dx0, dy0);
    const auto [sx1, sy0] = view_.to_scene(dx1, dy1);
    const SceneRect box{sx0, sy0, sx1, sy1};
    if (pen_note_ != nullptr) {
      pen_note_->unite(box);  // kept with the trail (PenUse::box)
      return;
    }
    result_.bounds.unite(box);
    auto& boxes = result_.boxes;
    if (!boxes.empty() && boxes.back().contains(box, 0.0)) return;
    if (!boxes.empty() && box.contains(boxes.back(), 0.0)) boxes.pop_back();
    boxes.push_back(box);
  }

  // Records that the device pixels [x0, x1) x [y0, y1) are painted over
  // whole with an opaque colour (within the scene area).
  void note_device_cover(int x0, int y0, int x1, int y1) {
    const DeviceRect& w = whole_pixels_;
    const DeviceRect c{std::max(x0, w.x0), std::max(y0, w.y0), std::min(x1, w.x1), std::min(y1, w.y1)};
    if (c.empty()) return;
    result_.device_covers.push_back(c);
    // A trail painted over, even in part, is drawn whole at its next play.
    if (trails_ == nullptr) return;
    const auto [sx0, sy1] = view_.to_scene(c.x0, c.y0);
    const auto [sx1, sy0] = view_.to_scene(c.x1, c.y1);
    const SceneRect cover{sx0, sy0, sx1, sy1};
    for (auto& [pen, trail] : *trails_) {
      if (trail && trail->drawn != 0 && cover.intersects(trail->box)) trail->drawn = 0;
    }
  }

  // How far a stroke of `width` user units reaches from its path in
  // device x and y.
  std::pair<double, double> stroke_reach(double width) const {
    const double half = width / 2.0;
    return {half * std::hypot(ctm_.xx, ctm_.xy), half * std::hypot(ctm_.yx, ctm_.yy)};
  }

  void fill(Rgba colour) {
    if (painter_ != nullptr) {
      painter_->fill(colour);
      return;
    }
    note(path_, path_slack_, 0);
  }

  void stroke(Rgba colour, const StrokeStyle& style) {
    if (painter_ != nullptr) {
      painter_->stroke(colour, style);
      return;
    }
    const auto [rx, ry] = stroke_reach(style.width);
    note(path_.widened(rx, ry), path_slack_, 0);
  }

  void scene_cover(const Frame& frame, double x0, double y0, double x1, double y1) {
    if (!frame.translation_only) return;
    result_.covers.push_back(SceneRect{std::min(x0, x1) + frame.tx, std::min(y0, y1) + frame.ty,
                                       std::max(x0, x1) + frame.tx, std::max(y0, y1) + frame.ty});
  }

  // Fills (with `fill`) then strokes (with `stroke`) the current path.
  void fill_and_stroke(const Op& op, std::optional<Rgba> fill_colour, std::optional<Rgba> stroke_colour) {
    if (fill_colour) fill(*fill_colour);
    if (stroke_colour) stroke(*stroke_colour, stroke_style(op));
    new_path();
  }

  // Shapes that can be filled: the stroke defaults to black when no fill
  // is given, to none when one is.
  std::pair<std::optional<Rgba>, std::optional<Rgba>> shape_colours(const Op& op) const {
    const auto fill_colour = colour(op, "fill", std::nullopt);
    const auto stroke_colour = colour(op, "stroke", fill_colour ? std::nullopt : std::optional<Rgba>(black));
    return {fill_colour, stroke_colour};
  }

  // --- operations -------------------------------------------------------

  void walk(const std::vector<Op>& ops, const Frame& frame) {
    for (const Op& op : ops) do_op(op, frame);
  }

  void do_op(const Op& op, const Frame& frame) {
    switch (op.kind) {
      case OpKind::clear: return op_clear(op, frame);
      case OpKind::rect: return op_rect(op, frame);
      case OpKind::line: return op_line(op);
      case OpKind::polyline: return op_polyline(op);
      case OpKind::polygon: return op_polygon(op);
      case OpKind::arrow: return op_arrow(op);
      case OpKind::circle: return op_circle(op);
      case OpKind::arc: return op_arc(op);
      case OpKind::text: return op_text(op);
      case OpKind::pen: return op_pen(op);
      case OpKind::erase_pens: return op_erase_pens();
      case OpKind::set: return op_set(op);
      case OpKind::group: return op_group(op, frame);
      case OpKind::choose: return op_choose(op, frame);
      case OpKind::flow: return op_flow(op);
      case OpKind::case_:
      case OpKind::else_: return;  // painted by their choose
    }
  }

  void op_clear(const Op& op, const Frame& frame) {
    if (op.args.size() < 4) return;
    const double x0 = number(op.args[0]);
    const double y0 = number(op.args[1]);
    const double x1 = number(op.args[2]);
    const double y1 = number(op.args[3]);
    const Rgba fill_colour = colour(op, "fill", scene_.background).value_or(scene_.background);
    if (!ctm_.axis_aligned()) {
      rectangle(x0, y0, x1 - x0, y1 - y0);
      fill(fill_colour);
      new_path();
      return;
    }
    // Snapped to whole device pixels: neighbouring regions meet without a
    // seam, and a region cleared again is cleared exactly.
    double ax = x0;
    double ay = y0;
    double bx = x1;
    double by = y1;
    ctm_.apply(ax, ay);
    ctm_.apply(bx, by);
    const double px0 = std::round(std::min(ax, bx));
    const double py0 = std::round(std::min(ay, by));
    const double px1 = std::round(std::max(ax, bx));
    const double py1 = std::round(std::max(ay, by));
    if (px1 <= px0 || py1 <= py0) return;
    const Transform saved = ctm_;
    const std::uint64_t saved_serial = ctm_serial_;
    set_ctm(Transform{});
    rectangle(px0, py0, px1 - px0, py1 - py0);
    if (recording()) {
      note(path_, 0.0, 0);  // whole pixels, exactly
    } else {
      fill(fill_colour);
    }
    new_path();
    ctm_ = saved;
    ctm_serial_ = saved_serial;
    if (recording() && opaque(fill_colour)) {
      note_device_cover(static_cast<int>(px0), static_cast<int>(py0), static_cast<int>(px1), static_cast<int>(py1));
      if (frame.translation_only) {
        // What was painted: the snapped pixels, back in scene units.
        const auto [sx0, sy1] = view_.to_scene(px0, py0);
        const auto [sx1, sy0] = view_.to_scene(px1, py1);
        result_.covers.push_back(SceneRect{sx0, sy0, sx1, sy1});
      }
    }
  }

  void rounded_rect(double x0, double y0, double x1, double y1, double radius) {
    const double left = std::min(x0, x1);
    const double right = std::max(x0, x1);
    const double bottom = std::min(y0, y1);
    const double top = std::max(y0, y1);
    const double r = std::clamp(radius, 0.0, std::min(right - left, top - bottom) / 2.0);
    if (r <= 0.0) {
      rectangle(left, bottom, right - left, top - bottom);
      return;
    }
    constexpr double quarter = std::numbers::pi / 2.0;
    arc(right - r, bottom + r, r, -quarter, 0.0);
    arc(right - r, top - r, r, 0.0, quarter);
    arc(left + r, top - r, r, quarter, 2.0 * quarter);
    arc(left + r, bottom + r, r, 2.0 * quarter, 3.0 * quarter);
    close_path();
  }

  void op_rect(const Op& op, const Frame& frame) {
    if (op.args.size() < 4) return;
    const double x0 = number(op.args[0]);
    const double y0 = number(op.args[1]);
    const double x1 = number(op.args[2]);
    const double y1 = number(op.args[3]);
    const double radius = option_number(op, "radius", 0.0);
    const auto [fill_colour, stroke_colour] = shape_colours(op);
    rounded_rect(x0, y0, x1, y1, radius);
    fill_and_stroke(op, fill_colour, stroke_colour);
    if (!recording() || !fill_colour || !opaque(*fill_colour) || radius > 0.0) return;
    scene_cover(frame, x0, y0, x1, y1);
    if (ctm_.axis_aligned()) {
      // The pixels inside the rectangle are painted whole.
      double ax = x0;
      double ay = y0;
      double bx = x1;
      double by = y1;
      ctm_.apply(ax, ay);
      ctm_.apply(bx, by);
      if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return;
      const double limit = 1e9;
      note_device_cover(static_cast<int>(std::ceil(std::clamp(std::min(ax, bx), -limit, limit))),
                        static_cast<int>(std::ceil(std::clamp(std::min(ay, by), -limit, limit))),
                        static_cast<int>(std::floor(std::clamp(std::max(ax, bx), -limit, limit))),
                        static_cast<int>(std::floor(std::clamp(std::max(ay, by), -limit, limit))));
    }
  }

  void stroke_path(const Op& op, LineCap cap = LineCap::butt) {
    const auto stroke_colour = colour(op, "stroke", black);
    if (stroke_colour) {
      StrokeStyle style = stroke_style(op);
      style.cap = cap;
      stroke(*stroke_colour, style);
    }
    new_path();
  }

  void op_line(const Op& op) {
    if (op.args.size() < 4) return;
    move_to(number(op.args[0]), number(op.args[1]));
    line_to(number(op.args[2]), number(op.args[3]));
    stroke_path(op);
  }

  // The points of a polyline or polygon: a polyline variable, or X Y pairs.
  std::vector<std::pair<double, double>> points(const Op& op) const {
    std::vector<std::pair<double, double>> out;
    if (op.args.size() == 1 && op.args[0].kind == Value::Kind::variable) {
      for (const auto& [x, y] : values_.polyline(op.args[0].variable)) out.emplace_back(x, y);
      return out;
    }
    for (std::size_t i = 0; i + 1 < op.args.size(); i += 2)
      out.emplace_back(number(op.args[i]), number(op.args[i + 1]));
    return out;
  }

  void op_polyline(const Op& op) {
    const auto pts = points(op);
    if (pts.size() < 2) return;
    move_to(pts[0].first, pts[0].second);
    for (std::size_t i = 1; i < pts.size(); ++i) line_to(pts[i].first, pts[i].second);
    stroke_path(op);
  }

  void op_polygon(const Op& op) {
    const auto pts = points(op);
    if (pts.size() < 3) return;
    move_to(pts[0].first, pts[0].second);
    for (std::size_t i = 1; i < pts.size(); ++i) line_to(pts[i].first, pts[i].second);
    close_path();
    const auto [fill_colour, stroke_colour] = shape_colours(op);
    fill_and_stroke(op, fill_colour, stroke_colour);
  }

  void op_arrow(const Op& op) {
    if (op.args.size() < 4) return;
    const double x0 = number(op.args[0]);
    const double y0 = number(op.args[1]);
    const double x1 = number(op.args[2]);
    const double y1 = number(op.args[3]);
    const double length = std::hypot(x1 - x0, y1 - y0);
    if (length <= 0.0) return;
    const auto stroke_colour = colour(op, "stroke", black);
    if (!stroke_colour) return;
    const StrokeStyle style = stroke_style(op);
    const double head = std::min(length, std::max(0.0, option_number(op, "head", 6.0 + 2.0 * style.width)));
    const double ux = (x1 - x0) / length;
    const double uy = (y1 - y0) / length;
    const double bx = x1 - ux * head;  // middle of the head's base
    const double by = y1 - uy * head;
    const double half = head * 0.45;
    if (length > head) {
      move_to(x0, y0);
      line_to(bx, by);
      stroke(*stroke_colour, style);
      new_path();
    }
    if (head > 0.0) {
      move_to(x1, y1);
      line_to(bx - uy * half, by + ux * half);
      line_to(bx + uy * half, by - ux * half);
      close_path();
      fill(*stroke_colour);
      new_path();
    }
  }

  void op_circle(const Op& op) {
    if (op.args.size() < 3) return;
    const double r = number(op.args[2]);
    if (r <= 0.0) return;
    arc(number(op.args[0]), number(op.args[1]), r, 0.0, 2.0 * std::numbers::pi);
    close_path();
    const auto [fill_colour, stroke_colour] = shape_colours(op);
    fill_and_stroke(op, fill_colour, stroke_colour);
  }

  void op_arc(const Op& op) {
    if (op.args.size() < 5) return;
    const double r = number(op.args[2]);
    if (r <= 0.0) return;
    constexpr double radians = std::numbers::pi / 180.0;
    // The transform is y up, so increasing angles turn counter-clockwise.
    arc(number(op.args[0]), number(op.args[1]), r, number(op.args[3]) * radians, number(op.args[4]) * radians);
    stroke_path(op);
  }

  // --- texts ------------------------------------------------------------
  //
  // A text that declares a box (`fit=W`, `lines=N`, `leading=L`) is laid
  // out to fit it: the scene's own text keeps its lines (its `\n`), a
  // translation is broken at blanks, and either is made smaller, step by
  // step, until it fits. Where a text breaks and how small it gets is
  // measured in a frame of one unit a pixel, so that it is the same at
  // every window size. A text that fits as written is drawn exactly as one
  // without a box.

  // What a `text` operation asks for.
  struct TextAsked {
    double x = 0.0;
    double y = 0.0;
    std::string text;    // the scene's own (bytes, `\n` its line breaks) or a translation (UTF-8)
    bool source = true;  // the scene's own text
    Font font;
    Rgba fill = black;
    std::string_view align;
    double width = 0.0;  // `fit`; 0: no box
    std::size_t lines = 1;
    double leading = 0.0;
  };

  struct Layout {
    std::vector<std::string> lines;  // UTF-8
    double size = 0.0;
    double leading = 0.0;
  };

  Painter& text_painter() { return painter_ != nullptr ? *painter_ : measure_; }

  std::optional<TextAsked> text_asked(const Op& op) {
    if (op.args.size() < 3) return std::nullopt;
    TextAsked asked;
    asked.x = number(op.args[0]);
    asked.y = number(op.args[1]);
    const Value& v = op.args[2];
    if (v.kind == Value::Kind::string) {
      const std::string* translated = scene_.translation(v.message, catalog_);
      asked.source = translated == nullptr;
      asked.text = translated != nullptr ? *translated : v.text;
    } else {
      asked.text = text(v);
    }
    if (asked.text.empty()) return std::nullopt;
    const auto fill_colour = colour(op, "fill", black);
    if (!fill_colour) return std::nullopt;
    asked.fill = *fill_colour;
    asked.font.family = scene_.font.empty() ? default_font_family : scene_.font;
    asked.font.size = option_number(op, "size", default_font_size);
    if (asked.font.size <= 0.0) return std::nullopt;
    const Value* weight = op.option("weight");
    asked.font.bold = weight != nullptr && weight->text == "bold";
    if (const Value* align = op.option("align")) asked.align = align->text;
    asked.width = option_number(op, "fit", 0.0);
    asked.lines = static_cast<std::size_t>(std::max(1.0, option_number(op, "lines", 1.0)));
    asked.leading = option_number(op, "leading", asked.font.size * default_leading);
    return asked;
  }

  // The advance of `s` in the frame of one unit a pixel.
  double advance(const Font& font, std::string_view s) {
    Painter& p = text_painter();
    p.set_transform(Transform{});
    painter_transform_ = 0;  // the painter no longer holds ctm_
    return p.measure_text(font, s).advance;
  }

  // Lines no wider than `width`, broken at blanks (a word wider than that
  // stands alone); a `\n` always breaks.
  std::vector<std::string> wrap(const Font& font, std::string_view text, double width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::string line;
      std::size_t i = start;
      while (i < end) {
        const std::size_t blank = std::min(text.find(' ', i), end);
        if (blank > i) {
          const std::string word = to_utf8(text.substr(i, blank - i));
          std::string longer = line;
          if (!longer.empty()) longer += ' ';
          longer += word;
          if (!line.empty() && advance(font, longer) > width) {
            lines.push_back(std::move(line));
            line = word;
          } else {
            line = std::move(longer);
          }
        }
        i = blank + 1;
      }
      lines.push_back(std::move(line));
      if (end >= text.size()) break;
      start = end + 1;
    }
    return lines;
  }

  // Lays `asked` out in its box; with `grow` (in a flow) it may take more
  // lines than the box has and is only made smaller for a word too wide.
  Layout layout(const TextAsked& asked, bool grow) {
    Layout out{{}, asked.font.size, asked.leading};
    if (asked.width <= 0.0) {
      out.lines.push_back(to_utf8(asked.text));  // a `\n` is a blank
      return out;
    }
    const auto fits = [&](const std::vector<std::string>& lines, const Font& font, double width) {
      if (!grow && lines.size() > asked.lines) return false;
      return std::all_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return advance(font, line) <= width; });
    };
    if (asked.source) {
      std::vector<std::string> lines;
      std::size_t start = 0;
      while (true) {
        const std::size_t end = std::min(asked.text.find('\n', start), asked.text.size());
        lines.push_back(to_utf8(std::string_view(asked.text).substr(start, end - start)));
        if (end >= asked.text.size()) break;
        start = end + 1;
      }
      if (fits(lines, asked.font, asked.width)) {
        out.lines = std::move(lines);
        return out;
      }
    }
    std::string flowing = asked.text;
    if (asked.source) std::replace(flowing.begin(), flowing.end(), '\n', ' ');
    for (int step = 0;; ++step) {
      const double scale = 1.0 - shrink_step * step;
      Font font = asked.font;
      font.size = asked.font.size * scale;
      out.lines = wrap(font, flowing, asked.width * fit_share);
      out.size = font.size;
      out.leading = asked.leading * scale;
      if (fits(out.lines, font, asked.width * fit_share) || scale <= smallest_scale) return out;
    }
  }

  // The box a text may use, in the user space, mapped to scene units.
  SceneRect allowed_box(const TextAsked& asked, double top, double bottom) const {
    double x0 = asked.x;
    if (asked.align == "center") x0 -= asked.width / 2.0;
    if (asked.align == "right") x0 -= asked.width;
    Extent e;
    for (const auto& [cx, cy] : {std::pair{x0, top}, std::pair{x0 + asked.width, top}, std::pair{x0, bottom},
                                 std::pair{x0 + asked.width, bottom}}) {
      double dx = cx;
      double dy = cy;
      ctm_.apply(dx, dy);
      e.add(dx, dy);
    }
    const auto [sx0, sy1] = view_.to_scene(e.x0, e.y0);
    const auto [sx1, sy0] = view_.to_scene(e.x1, e.y1);
    return SceneRect{sx0, sy0, sx1, sy1};
  }

  // Draws (or, recording, measures) the lines of `layout`, the first on
  // the baseline at y, each `leading` below the one before. `top` and
  // `bottom` bound the box it may use (user space, y up).
  void draw_text(const Op& op, const TextAsked& asked, const Layout& layout, double y, double top, double bottom) {
    Font font = asked.font;
    font.size = layout.size;
    Painter& p = text_painter();
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
      const std::string& line = layout.lines[i];
      if (line.empty()) continue;
      // The text frame: y down, so that glyphs stand upright.
      const Transform frame = ctm_.translated(asked.x, y - static_cast<double>(i) * layout.leading).scaled(1.0, -1.0);
      p.set_transform(frame);
      painter_transform_ = 0;  // the painter no longer holds ctm_
      const TextExtents ext = p.measure_text(font, line);
      double x = 0.0;
      if (asked.align == "center") {
        x = -ext.advance / 2.0;
      } else if (asked.align == "right") {
        x = -ext.advance;
      }
      if (painter_ != nullptr) {
        painter_->draw_text(font, line, x, 0.0, asked.fill);
        continue;
      }
      if (ext.ink_x1 <= ext.ink_x0 || ext.ink_y1 <= ext.ink_y0) continue;
      Extent e;
      for (const auto& [cx, cy] : {std::pair{ext.ink_x0, ext.ink_y0}, std::pair{ext.ink_x1, ext.ink_y0},
                                   std::pair{ext.ink_x0, ext.ink_y1}, std::pair{ext.ink_x1, ext.ink_y1}}) {
        double dx = x + cx;
        double dy = cy;
        frame.apply(dx, dy);
        e.add(dx, dy);
      }
      note(e, edge_slack, text_margin);
      const auto [sx0, sy1] = view_.to_scene(e.x0, e.y0);
      const auto [sx1, sy0] = view_.to_scene(e.x1, e.y1);
      result_.texts.push_back(TextPlacement{op.pos, line, SceneRect{sx0, sy0, sx1, sy1},
                                            asked.width > 0.0 ? allowed_box(asked, top, bottom) : SceneRect{},
                                            layout.size / asked.font.size, result_.covers.size()});
    }
  }

  // The font's height above and below the baseline, in the frame of one
  // unit a pixel.
  std::pair<double, double> ascent_descent(const Font& font, std::string_view sample) {
    Painter& p = text_painter();
    p.set_transform(Transform{});
    painter_transform_ = 0;
    const TextExtents ext = p.measure_text(font, sample);
    return {ext.ascent, ext.descent};
  }

  void op_text(const Op& op) {
    const auto asked = text_asked(op);
    if (!asked) return;
    const Layout laid = layout(*asked, false);
    double top = asked->y;
    double bottom = asked->y;
    if (painter_ == nullptr && asked->width > 0.0) {
      const auto [ascent, descent] = ascent_descent(asked->font, laid.lines.front());
      top = asked->y + ascent;
      bottom = asked->y - static_cast<double>(asked->lines - 1) * asked->leading - descent;
    }
    draw_text(op, *asked, laid, asked->y, top, bottom);
  }

  // flow bottom=Y: texts (a page of headings and paragraphs) that keep
  // their places when they fit. A text that takes more lines than its box
  // has pushes the texts after it down; when the last one then reaches
  // below Y, all of them are made smaller (sizes and distances from the
  // first baseline) until it does not.
  void op_flow(const Op& op) {
    std::vector<std::pair<const Op*, TextAsked>> texts;
    for (const Op& child : op.body) {
      if (child.kind != OpKind::text) continue;
      if (auto asked = text_asked(child)) texts.emplace_back(&child, std::move(*asked));
    }
    if (texts.empty()) return;
    const double bottom = option_number(op, "bottom", 0.0);
    const double top_baseline = texts.front().second.y;
    struct Placed {
      Layout layout;
      double y;
    };
    std::vector<Placed> placed;
    double top = top_baseline;
    for (int step = 0;; ++step) {
      const double scale = 1.0 - shrink_step * step;
      placed.clear();
      double pushed = 0.0;  // how far the texts above push this one down, at full size
      double lowest = top_baseline;
      for (const auto& [child, asked] : texts) {
        TextAsked scaled = asked;
        scaled.font.size *= scale;
        scaled.leading *= scale;
        Layout laid = layout(scaled, true);
        const double y = top_baseline - scale * ((top_baseline - asked.y) + pushed);
        pushed += (static_cast<double>(laid.lines.size()) - static_cast<double>(asked.lines)) * asked.leading;
        Font font = asked.font;
        font.size = laid.size;
        const auto [ascent, descent] = ascent_descent(font, laid.lines.back());
        if (child == texts.front().first) top = y + ascent;
        lowest = y - static_cast<double>(laid.lines.size() - 1) * laid.leading - descent;
        placed.push_back({std::move(laid), y});
      }
      if (lowest >= bottom || scale <= smallest_scale) break;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      draw_text(*texts[i].first, texts[i].second, placed[i].layout, placed[i].y, top, bottom);
    }
  }

  void op_pen(const Op& op) {
    if (op.args.empty()) return;
    std::size_t from = 0;
    std::size_t count = 0;
    const PenTrail* trail = nullptr;
    PenTrail* fed = nullptr;  // recording: the trail this play feeds
    SceneRect drawn;          // recording: what this play draws, in scene units
    if (recording_ != nullptr && trails_ != nullptr) {
      auto& slot = (*trails_)[&op];
      if (!slot) slot = std::make_shared<PenTrail>();
      const auto [x, y] = pair(op.args[0]);
      slot->feed(static_cast<float>(x), static_cast<float>(y), scene_.width, scene_.height);
      // On from the last point drawn, joined to it; all of it after a cover.
      count = slot->points.size();
      from = slot->drawn == 0 ? 0 : slot->drawn - 1;
      if (slot->drawn == 0) slot->box = SceneRect{};
      slot->drawn = count;
      recording_->pens.push_back(PenUse{slot, count, from, ++slot->uses, {}});
      fed = slot.get();
      trail = fed;
    } else {
      if (next_pen_ >= record_.pens.size()) return;
      const PenUse& use = record_.pens[next_pen_++];
      if (pen_drawing_ == PenDrawing::again && !use.newest()) return;
      trail = use.trail.get();
      count = use.count;
      from = pen_drawing_ == PenDrawing::again ? 0 : use.from;
    }
    if (trail == nullptr || count < from + 2) return;
    bool any_segment = false;
    for (std::size_t i = from; i < count; ++i) {
      const PenPoint& p = trail->points[i];
      if (p.starts_stroke || i == from) {
        move_to(p.x, p.y);
      } else {
        line_to(p.x, p.y);
        any_segment = true;
      }
    }
    if (!any_segment) {
      new_path();
      return;
    }
    pen_note_ = fed != nullptr ? &drawn : nullptr;
    stroke_path(op, LineCap::round);
    pen_note_ = nullptr;
    if (fed != nullptr && !drawn.empty()) {
      fed->box.unite(drawn);
      recording_->pens.back().box = fed->box;
    }
  }

  void op_erase_pens() {
    if (trails_ == nullptr) return;
    trails_->clear();
    result_.erased_pens = true;
  }

  void op_set(const Op& op) {
    if (op.args.size() < 2 || op.args[0].kind != Value::Kind::state) return;
    const int index = op.args[0].variable;
    if (index < 0 || static_cast<std::size_t>(index) >= states_.size()) return;
    states_[static_cast<std::size_t>(index)] = static_cast<int>(std::lround(number(op.args[1])));
  }

  void op_group(const Op& op, const Frame& frame) {
    double tx = 0.0;
    double ty = 0.0;
    double sx = 1.0;
    double sy = 1.0;
    double degrees = 0.0;
    double ox = 0.0;
    double oy = 0.0;
    if (const Value* v = op.option("translate")) std::tie(tx, ty) = pair(*v);
    if (const Value* v = op.option("scale")) std::tie(sx, sy) = pair(*v);
    if (const Value* v = op.option("rotate")) degrees = number(*v);
    if (const Value* v = op.option("origin")) std::tie(ox, oy) = pair(*v);
    if (sx == 0.0 || sy == 0.0 || !std::isfinite(sx) || !std::isfinite(sy)) return;  // hidden
    if (!std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(degrees)) return;
    const Transform saved = ctm_;
    const std::uint64_t saved_serial = ctm_serial_;
    Transform t = ctm_.translated(tx + ox, ty + oy);
    if (degrees != 0.0) t = t.rotated(degrees * std::numbers::pi / 180.0);
    set_ctm(t.scaled(sx, sy).translated(-ox, -oy));
    Frame inner;
    inner.translation_only = frame.translation_only && degrees == 0.0 && sx == 1.0 && sy == 1.0;
    inner.tx = frame.tx + tx;
    inner.ty = frame.ty + ty;
    walk(op.body, inner);
    ctm_ = saved;
    ctm_serial_ = saved_serial;
  }

  void op_choose(const Op& op, const Frame& frame) {
    if (op.args.empty()) return;
    const long value = std::lround(number(op.args[0]));
    const Op* otherwise = nullptr;
    for (const Op& branch : op.body) {
      if (branch.kind == OpKind::case_) {
        for (const Value& v : branch.args) {
          if (std::lround(number(v)) == value) {
            walk(branch.body, frame);
            return;
          }
        }
      } else if (branch.kind == OpKind::else_ && otherwise == nullptr) {
        otherwise = &branch;
      }
    }
    if (otherwise != nullptr) walk(otherwise->body, frame);
  }

  Painter* painter_;
  Painter& measure_;
  const SceneView& view_;
  const Scene& scene_;
  const Bindings& values_;
  std::vector<int>& states_;
  const PlayRecord& record_;
  PlayRecord* recording_;
  PenTrails* trails_;
  DeviceRect scene_pixels_;
  DeviceRect whole_pixels_;
  Transform ctm_;
  // Which transform the painter holds: transforms are numbered as they are
  // made, so that the painter is told only of a change (0: unknown).
  std::uint64_t serial_ = 1;
  std::uint64_t ctm_serial_ = 1;
  std::uint64_t painter_transform_ = 1;
  Extent path_;
  double path_slack_ = edge_slack;
  std::size_t next_pen_ = 0;
  PenDrawing pen_drawing_ = PenDrawing::as_played;
  SceneRect* pen_note_ = nullptr;  // where note() puts a pen's scene box
  int catalog_ = -1;               // the language of this play's texts (Scene::catalog_for)
  PaintResult result_;
};

void collect_inputs(const Scene& scene, const std::vector<Op>& ops, std::vector<int>& out) {
  auto add = [&](const Value& v) {
    if (v.kind == Value::Kind::variable && v.variable >= 0 &&
        static_cast<std::size_t>(v.variable) < scene.variables.size() &&
        std::find(out.begin(), out.end(), v.variable) == out.end()) {
      out.push_back(v.variable);
    }
  };
  for (const Op& op : ops) {
    for (const Value& v : op.args) add(v);
    for (const auto& [key, v] : op.options) add(v);
    collect_inputs(scene, op.body, out);
  }
}

}  // namespace

void PenTrail::feed(float x, float y, double scene_width, double scene_height) {
  if (has_last && x == last_x && y == last_y) return;
  has_last = true;
  last_x = x;
  last_y = y;
  const bool inside =
      std::isfinite(x) && std::isfinite(y) && x >= 0.0F && y >= 0.0F && x <= scene_width && y <= scene_height;
  if (!inside) {
    lifted = true;
    return;
  }
  const bool starts = lifted || points.empty() || x <= points.back().x;
  points.push_back(PenPoint{x, y, starts});
  lifted = false;
}

CommandInputs CommandInputs::of(const Scene& scene, const Command& command) {
  CommandInputs inputs;
  // Every play reads the language variable: its texts depend on it.
  if (scene.language.variable >= 0) inputs.variables.push_back(scene.language.variable);
  collect_inputs(scene, command.ops, inputs.variables);
  for (int v : inputs.variables) {
    inputs.offsets.push_back(inputs.size);
    const std::size_t bytes = type_size(scene.variables[static_cast<std::size_t>(v)].type);
    inputs.size += (bytes + 7U) & ~std::size_t{7U};
  }
  return inputs;
}

void CommandInputs::snapshot(const Bindings& bindings, std::vector<std::byte>& out) const {
  out.assign(size, std::byte{0});
  const Scene& scene = bindings.scene();
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const void* address = bindings.address(variables[i]);
    if (address == nullptr) continue;
    const std::size_t bytes = type_size(scene.variables[static_cast<std::size_t>(variables[i])].type);
    std::memcpy(out.data() + offsets[i], address, bytes);
  }
}

Bindings CommandInputs::view(const Scene& scene, const std::vector<std::byte>& bytes) const {
  Bindings view(scene);
  for (std::size_t i = 0; i < variables.size() && offsets[i] < bytes.size(); ++i) {
    view.bind(variables[i], bytes.data() + offsets[i]);
  }
  return view;
}

PaintResult record_play(Painter& measure, const SceneView& view, const Scene& scene, const Bindings& values,
                        std::vector<int>& states, PlayRecord& record, PenTrails& trails) {
  if (record.command == nullptr) return {};
  Walk walk(nullptr, measure, view, scene, values, states, record, &record, &trails);
  return walk.run();
}

void paint_play(Painter& painter, const SceneView& view, const Scene& scene, const Bindings& values,
                const PlayRecord& record, PenDrawing pens) {
  if (record.command == nullptr) return;
  std::vector<int> states = record.states;
  Walk walk(&painter, painter, view, scene, values, states, record, nullptr, nullptr);
  walk.draw_pens(pens);
  walk.run();
}

void paint_empty(Painter& painter, const SceneView& view, const Scene& scene) {
  painter.save();
  painter.set_transform(Transform{});
  painter.set_blend(Blend::copy);
  painter.new_path();
  painter.rectangle(0.0, 0.0, view.pixel_width(), view.pixel_height());
  painter.fill(margin_colour);
  painter.new_path();
  const DeviceRect area = view.scene_pixels();
  painter.rectangle(area.x0, area.y0, area.width(), area.height());
  // The canvas stays opaque: a translucent background is laid on white.
  painter.fill(white);
  painter.set_blend(Blend::over);
  painter.fill(scene.background);
  painter.new_path();
  painter.restore();
}

void paint_messages(Painter& painter, const SceneView& view, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  painter.save();
  // y down from the top of the scene
  const Transform frame = view.transform().scaled(1.0, -1.0).translated(0.0, -view.scene_height());
  painter.set_transform(frame);
  const double size = 14.0;
  const double margin = 16.0;
  const double line_height = size * 1.5;
  const double bottom = margin * 2.0 + line_height * static_cast<double>(lines.size());
  painter.new_path();
  painter.rectangle(0.0, 0.0, view.scene_width(), bottom);
  painter.fill(white);
  painter.new_path();
  double y = margin + size;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Font font;
    font.family = default_font_family;
    font.size = size;
    font.bold = i == 0;
    painter.draw_text(font, to_utf8(lines[i]), margin, y, i == 0 ? 0xB42318FFU : black);
    y += line_height;
  }
  painter.restore();
}

}  // namespace vismo
