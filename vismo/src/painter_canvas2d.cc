// The Canvas 2D painter: Painter and Surface (painter.h) for the browser.
// Each surface is a canvas on the page side (web/canvas2d.js). Drawing
// does not call into the page: every painter appends its commands to one
// buffer, numbers as doubles and texts in a side buffer, and the buffer
// crosses to the page's decoder once, when the window presents a frame or
// when pixels are read back. Only text measurement asks the page at once,
// and its answers are kept.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "painter.h"
#include "painter_canvas2d.h"
#include "snapshot.h"

extern "C" {
// web/canvas2d.js
int canvas2d_make_surface(int width, int height);
void canvas2d_free_surface(int id);
void canvas2d_run(const double* commands, int count, const char* texts);
void canvas2d_run_and_present(const double* commands, int count, const char* texts, int surface, int x, int y,
                              int width, int height);
void canvas2d_measure(const char* font, const char* text, double* out);
void canvas2d_read_pixels(int surface, int x, int y, int width, int height, std::uint32_t* out);
void canvas2d_show_snapshot(int surface, const char* path);
}

namespace vismo {

namespace {

// The decoder's operations (web/canvas2d.js keeps the same numbers).
enum class Op : int {
  target = 1,   // surface id
  save,         //
  restore,      //
  transform,    // xx yx xy yy x0 y0
  clip_rect,    // x0 y0 x1 y1
  blend,        // 0 over, 1 copy
  new_path,     //
  move_to,      // x y
  line_to,      // x y
  curve_to,     // x1 y1 x2 y2 x3 y3
  arc,          // cx cy r a1 a2
  close_path,   //
  rectangle,    // x y width height
  fill,         // rgba
  stroke,       // rgba width dash_on dash_off join cap
  text,         // font-offset text-offset x y rgba
  draw_scaled,  // source-id x y sx sy
};

// The frame's commands, shared by every surface's painter.
class CommandBuffer {
 public:
  void begin(Op op, int surface) {
    if (surface != target_) {
      numbers_.push_back(static_cast<double>(Op::target));
      numbers_.push_back(surface);
      target_ = surface;
    }
    numbers_.push_back(static_cast<double>(op));
  }
  void add(double value) { numbers_.push_back(value); }
  // Stores a NUL-ended text and adds its offset.
  void add_text(std::string_view text) {
    add(static_cast<double>(texts_.size()));
    texts_.append(text);
    texts_.push_back('\0');
  }
  void send() {
    if (numbers_.empty()) return;
    canvas2d_run(numbers_.data(), static_cast<int>(numbers_.size()), texts_.data());
    clear();
  }
  void send_and_present(int surface, const DeviceRect& rect) {
    canvas2d_run_and_present(numbers_.data(), static_cast<int>(numbers_.size()), texts_.data(), surface, rect.x0,
                             rect.y0, rect.width(), rect.height());
    clear();
  }
  // A surface that goes away: commands for it are sent first.
  void forget(int surface) {
    send();
    if (target_ == surface) target_ = 0;
  }

 private:
  // The decoder starts each buffer without a target: the next command
  // names its surface again.
  void clear() {
    numbers_.clear();
    texts_.clear();
    target_ = 0;
  }
  std::vector<double> numbers_;
  std::string texts_;
  int target_ = 0;
};

CommandBuffer& commands() {
  static CommandBuffer buffer;
  return buffer;
}

std::string css_font(const Font& font) {
  std::string css = font.bold ? "bold " : "";
  css += std::to_string(font.size) + "px \"" + (font.family.empty() ? "DejaVu Sans" : font.family) + "\"";
  return css;
}

class Canvas2dPainter final : public Painter {
 public:
  explicit Canvas2dPainter(int surface) : surface_(surface) {}

  void save() override { emit(Op::save); }
  void restore() override { emit(Op::restore); }
  void set_transform(const Transform& t) override { emit(Op::transform, {t.xx, t.yx, t.xy, t.yy, t.x0, t.y0}); }
  void clip_rect(double x0, double y0, double x1, double y1) override { emit(Op::clip_rect, {x0, y0, x1, y1}); }
  void set_blend(Blend blend) override { emit(Op::blend, {blend == Blend::copy ? 1.0 : 0.0}); }

  void new_path() override { emit(Op::new_path); }
  void move_to(double x, double y) override { emit(Op::move_to, {x, y}); }
  void line_to(double x, double y) override { emit(Op::line_to, {x, y}); }
  void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) override {
    emit(Op::curve_to, {x1, y1, x2, y2, x3, y3});
  }
  // An end angle below the start goes on past full turns, as painter.h
  // asks; Canvas 2D would go the short way round instead.
  void arc(double cx, double cy, double r, double a1, double a2) override {
    constexpr double turn = 2.0 * std::numbers::pi;
    while (a2 < a1) a2 += turn;
    emit(Op::arc, {cx, cy, r, a1, a2});
  }
  void close_path() override { emit(Op::close_path); }
  void rectangle(double x, double y, double width, double height) override {
    emit(Op::rectangle, {x, y, width, height});
  }

  void fill(Rgba colour) override { emit(Op::fill, {static_cast<double>(colour)}); }
  void stroke(Rgba colour, const StrokeStyle& style) override {
    emit(Op::stroke, {static_cast<double>(colour), style.width, style.dash_on, style.dash_off,
                      static_cast<double>(style.join), static_cast<double>(style.cap)});
  }

  // Asked of the page at once (the font engine is there), once per font
  // and text.
  TextExtents measure_text(const Font& font, std::string_view utf8) override {
    auto key = std::make_tuple(font.family, font.size, font.bold, std::string(utf8));
    auto& cache = measured();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const std::string css = css_font(font);
    const std::string text(utf8);
    double out[7] = {};
    canvas2d_measure(css.c_str(), text.c_str(), out);
    const TextExtents extents{out[0], out[1], out[2], out[3], out[4], out[5], out[6]};
    cache.emplace(std::move(key), extents);
    return extents;
  }
  void draw_text(const Font& font, std::string_view utf8, double x, double y, Rgba colour) override {
    commands().begin(Op::text, surface_);
    commands().add_text(css_font(font));
    commands().add_text(utf8);
    for (const double v : {x, y, static_cast<double>(colour)}) commands().add(v);
  }

 private:
  using MeasureKey = std::tuple<std::string, double, bool, std::string>;
  static std::map<MeasureKey, TextExtents>& measured() {
    static std::map<MeasureKey, TextExtents> cache;
    return cache;
  }
  void emit(Op op, std::initializer_list<double> values = {}) {
    commands().begin(op, surface_);
    for (const double v : values) commands().add(v);
  }
  int surface_;
};

class Canvas2dSurface final : public Surface {
 public:
  Canvas2dSurface(int width, int height)
      : width_(width), height_(height), id_(canvas2d_make_surface(width, height)), painter_(id_) {}
  ~Canvas2dSurface() override {
    commands().forget(id_);
    canvas2d_free_surface(id_);
  }
  Canvas2dSurface(const Canvas2dSurface&) = delete;
  Canvas2dSurface& operator=(const Canvas2dSurface&) = delete;

  int width() const override { return width_; }
  int height() const override { return height_; }
  Painter& painter() override { return painter_; }
  int id() const { return id_; }

  void draw_scaled(const Surface& source, double x, double y, double sx, double sy) override {
    const auto& from = dynamic_cast<const Canvas2dSurface&>(source);
    commands().begin(Op::draw_scaled, id_);
    for (const double v : {static_cast<double>(from.id()), x, y, sx, sy}) commands().add(v);
  }
  void read_pixels(const DeviceRect& rect, std::vector<std::uint32_t>& out) const override {
    commands().send();
    out.assign(
        static_cast<std::size_t>(std::max(rect.width(), 0)) * static_cast<std::size_t>(std::max(rect.height(), 0)), 0U);
    if (out.empty()) return;
    canvas2d_read_pixels(id_, rect.x0, rect.y0, rect.width(), rect.height(), out.data());
  }

 private:
  int width_;
  int height_;
  int id_;
  Canvas2dPainter painter_;
};

}  // namespace

std::unique_ptr<Surface> make_surface(int width, int height) {
  return std::make_unique<Canvas2dSurface>(std::max(width, 1), std::max(height, 1));
}

void canvas2d_present(const Surface& surface, const DeviceRect& rect) {
  commands().send_and_present(dynamic_cast<const Canvas2dSurface&>(surface).id(), rect);
}

// A page has no files to write: the picture is shown in the page's canvas
// instead (at the surface's size) and the page hears of it with the file's
// name. That is how the browser tests render a scripted session
// (VISMO_SCRIPT with VISMO_SNAPSHOT) and the painter conformance cases,
// and take the pictures from the page.
bool write_png(const Surface& surface, const std::string& path, std::string& /*why*/) {
  const auto& shown = dynamic_cast<const Canvas2dSurface&>(surface);
  commands().send();
  canvas2d_show_snapshot(shown.id(), path.c_str());
  return true;
}

}  // namespace vismo
