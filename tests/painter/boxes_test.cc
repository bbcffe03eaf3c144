// The scene interpreter's boxes, checked on every command of LIFT.ANM at
// several variable states and two pixel sizes: each play is painted by the
// build's painter on two different grounds, and
//   - every pixel it changed lies in one of the boxes the interpreter
//     worked out for its operations, and the box around them all is at
//     most a few pixels larger than the pixels changed;
//   - every pixel it said it covers comes out the same on both grounds
//     (nothing of what lay below shows through);
//   - its box is no larger than the one cairo's own extents give (the
//     fill, stroke and text extents the runtime used to ask cairo for).
//
// The values are patterns, not the program's: every integer variable and
// scene state takes in turn each value some `case` of the file names, so
// that each branch of each `choose` is painted at least once.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "canvas.h"
#include "painter.h"
#include "scene_paint.h"

namespace vismo {
namespace {

// How far the box around a play's operations may reach past the pixels it
// changed (anti-aliasing margins, text ink measured from hinted outlines).
constexpr int most_extra = 3;

// LIFT.ANM with every variable bound to storage of its type.
class PatternScene {
 public:
  PatternScene() {
    std::vector<Diagnostic> diagnostics;
    auto loaded = load_scene_file(LIFT_SCENE_PATH, diagnostics);
    if (!loaded) throw std::runtime_error(diagnostics.empty() ? "LIFT.ANM" : diagnostics.front().to_string());
    scene_ = std::make_unique<Scene>(std::move(*loaded));
    bindings_ = std::make_unique<Bindings>(*scene_);
    storage_.resize(scene_->variables.size());
    for (std::size_t i = 0; i < storage_.size(); ++i) bindings_->bind(static_cast<int>(i), storage_[i].data());
    std::set<int> values{0};
    for (const Command& c : scene_->commands) collect_cases(c.ops, values);
    case_values_.assign(values.begin(), values.end());
  }

  const Scene& scene() const { return *scene_; }
  const Bindings& bindings() const { return *bindings_; }
  std::size_t states() const { return case_values_.size(); }

  // Pattern `k`, step `step` (points move with the step, so pens draw).
  void set_pattern(std::size_t k, int step) {
    const int n = case_values_[k % case_values_.size()];
    for (State& s : scene_->states) s.initial = n;
    const auto kk = static_cast<float>(k);
    const auto ss = static_cast<float>(step);
    for (std::size_t i = 0; i < storage_.size(); ++i) {
      std::byte* out = storage_[i].data();
      std::memset(out, 0, storage_[i].size());
      auto put = [out](const auto& value, std::size_t offset = 0) { std::memcpy(out + offset, &value, sizeof value); };
      switch (scene_->variables[i].type) {
        case VarType::int16: put(static_cast<std::int16_t>(n)); break;
        case VarType::int32: put(static_cast<std::int32_t>(n)); break;
        case VarType::colour: put(static_cast<std::int32_t>(3 + k % 3)); break;
        case VarType::float32: put(-30.0F + 17.0F * kk + ss); break;
        case VarType::point:
          put(std::fmod(40.0F + 97.0F * kk + 9.0F * ss, 700.0F));
          put(std::fmod(30.0F + 83.0F * kk + 7.0F * ss, 540.0F), 4);
          break;
        case VarType::scale:
          put(k % 4 == 3 ? -1.0F : 1.0F + 0.3F * static_cast<float>(k % 3));
          put(1.0F - 0.2F * static_cast<float>(k % 2), 4);
          break;
        case VarType::text: {
          static constexpr std::array<const char*, 4> texts{"12.5", "-0.001", "\xC9nergie 1234 kJ", ""};
          const char* t = texts[k % texts.size()];
          put(static_cast<std::uint8_t>(std::strlen(t)));
          std::memcpy(out + 1, t, std::strlen(t));
          break;
        }
        case VarType::polyline: {
          const auto count = static_cast<std::int16_t>(2 + k % 9);
          put(count);
          for (int p = 0; p < count; ++p) {
            put(60.0F + 50.0F * static_cast<float>(p) + kk, 8 + 8 * static_cast<std::size_t>(p));
            put(100.0F + 40.0F * static_cast<float>((p + static_cast<int>(k)) % 3),
                12 + 8 * static_cast<std::size_t>(p));
          }
          break;
        }
      }
    }
  }

 private:
  static void collect_cases(const std::vector<Op>& ops, std::set<int>& out) {
    for (const Op& op : ops) {
      if (op.kind == OpKind::case_) {
        for (const Value& v : op.args) out.insert(static_cast<int>(std::lround(v.number)));
      }
      collect_cases(op.body, out);
    }
  }

  std::unique_ptr<Scene> scene_;
  std::unique_ptr<Bindings> bindings_;
  std::vector<std::array<std::byte, 88>> storage_;
  std::vector<int> case_values_;
};

// A Painter that paints nothing and asks cairo where each fill, stroke and
// text would go: the boxes the runtime used to take from cairo, in device
// pixels, one pixel wider for anti-aliasing.
class CairoExtents final : public Painter {
 public:
  CairoExtents() : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), cr_(cairo_create(surface_)) {}
  ~CairoExtents() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  CairoExtents(const CairoExtents&) = delete;
  CairoExtents& operator=(const CairoExtents&) = delete;

  void save() override { cairo_save(cr_); }
  void restore() override { cairo_restore(cr_); }
  void set_transform(const Transform& t) override {
    const cairo_matrix_t m{t.xx, t.yx, t.xy, t.yy, t.x0, t.y0};
    cairo_set_matrix(cr_, &m);
  }
  void clip_rect(double, double, double, double) override {}
  void set_blend(Blend) override {}
  void new_path() override { cairo_new_path(cr_); }
  void move_to(double x, double y) override { cairo_move_to(cr_, x, y); }
  void line_to(double x, double y) override { cairo_line_to(cr_, x, y); }
  void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) override {
    cairo_curve_to(cr_, x1, y1, x2, y2, x3, y3);
  }
  void arc(double cx, double cy, double r, double a1, double a2) override { cairo_arc(cr_, cx, cy, r, a1, a2); }
  void close_path() override { cairo_close_path(cr_); }
  void rectangle(double x, double y, double w, double h) override { cairo_rectangle(cr_, x, y, w, h); }
  void fill(Rgba) override {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
    if (x1 > x0 || y1 > y0) note(x0, y0, x1, y1);
  }
  void stroke(Rgba, const StrokeStyle& style) override {
    cairo_set_line_width(cr_, style.width);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, style.cap == LineCap::round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
    if (x1 > x0 || y1 > y0) note(x0, y0, x1, y1);
  }
  TextExtents measure_text(const Font& font, std::string_view utf8) override {
    use(font);
    const std::string s(utf8);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    TextExtents out;
    out.advance = e.x_advance;
    out.ink_x0 = e.x_bearing;
    out.ink_y0 = e.y_bearing;
    out.ink_x1 = e.x_bearing + e.width;
    out.ink_y1 = e.y_bearing + e.height;
    return out;
  }
  void draw_text(const Font& font, std::string_view utf8, double x, double y, Rgba) override {
    const TextExtents e = measure_text(font, utf8);
    if (e.ink_x1 > e.ink_x0 && e.ink_y1 > e.ink_y0) note(x + e.ink_x0, y + e.ink_y0, x + e.ink_x1, y + e.ink_y1);
  }

  DeviceRect take(const DeviceRect& scene_pixels) {
    DeviceRect d = box_;
    box_ = DeviceRect{};
    d.x0 = std::max(d.x0, scene_pixels.x0);
    d.y0 = std::max(d.y0, scene_pixels.y0);
    d.x1 = std::min(d.x1, scene_pixels.x1);
    d.y1 = std::min(d.y1, scene_pixels.y1);
    return d.empty() ? DeviceRect{} : d;
  }

 private:
  void use(const Font& font) {
    cairo_select_font_face(cr_, font.family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, font.size);
  }
  void note(double x0, double y0, double x1, double y1) {
    std::array<std::array<double, 2>, 4> corners{{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
    double dx0 = HUGE_VAL, dy0 = HUGE_VAL, dx1 = -HUGE_VAL, dy1 = -HUGE_VAL;
    for (auto& [x, y] : corners) {
      cairo_user_to_device(cr_, &x, &y);
      dx0 = std::min(dx0, x);
      dy0 = std::min(dy0, y);
      dx1 = std::max(dx1, x);
      dy1 = std::max(dy1, y);
    }
    box_.unite(DeviceRect{static_cast<int>(std::floor(dx0)) - 1, static_cast<int>(std::floor(dy0)) - 1,
                          static_cast<int>(std::ceil(dx1)) + 1, static_cast<int>(std::ceil(dy1)) + 1});
  }

  cairo_surface_t* surface_;
  cairo_t* cr_;
  DeviceRect box_;
};

std::string text(const DeviceRect& r) {
  std::array<char, 64> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "[%d,%d .. %d,%d)", r.x0, r.y0, r.x1, r.y1);
  return buffer.data();
}

// A whole surface painted `ground` (premultiplied ARGB of an opaque colour).
std::unique_ptr<Surface> ground(int width, int height, Rgba colour) {
  auto surface = make_surface(width, height);
  Painter& p = surface->painter();
  p.save();
  p.set_blend(Blend::copy);
  p.new_path();
  p.rectangle(0, 0, width, height);
  p.fill(colour);
  p.new_path();
  p.restore();
  return surface;
}

constexpr Rgba magenta = 0xFF00FFFFU;
constexpr Rgba green = 0x00FF00FFU;
constexpr std::uint32_t magenta_argb = 0xFFFF00FFU;
constexpr std::uint32_t green_argb = 0xFF00FF00U;

struct PixelSize {
  int width;
  int height;
};

void PrintTo(const PixelSize& size, std::ostream* out) {
  *out << size.width << "x" << size.height;
}

class InterpreterBoxes : public testing::TestWithParam<PixelSize> {};

TEST_P(InterpreterBoxes, HoldEveryChangedPixelOfEveryCommand) {
  const int width = GetParam().width;
  const int height = GetParam().height;
  PatternScene lift;
  const Scene& scene = lift.scene();
  const SceneView view(scene.width, scene.height, width, height);
  std::vector<std::uint32_t> on_magenta;
  std::vector<std::uint32_t> on_green;
  CairoExtents cairo_extents;
  int tighter = 0;
  int plays = 0;
  for (std::size_t k = 0; k < lift.states(); ++k) {
    PenTrails trails;
    auto measure = make_surface(1, 1);
    // Pens draw the positions of earlier plays: feed them first.
    for (int step = 0; step < 3; ++step) {
      lift.set_pattern(k, step);
      for (const Command& command : scene.commands) {
        const CommandInputs inputs = CommandInputs::of(scene, command);
        PlayRecord record;
        record.command = &command;
        inputs.snapshot(lift.bindings(), record.bytes);
        std::vector<int> states;
        for (const State& s : scene.states) states.push_back(s.initial);
        record_play(measure->painter(), view, scene, inputs.view(scene, record.bytes), states, record, trails);
      }
    }
    lift.set_pattern(k, 3);
    for (const Command& command : scene.commands) {
      SCOPED_TRACE("pattern " + std::to_string(k) + ", command " + command.name);
      const CommandInputs inputs = CommandInputs::of(scene, command);
      PlayRecord record;
      record.command = &command;
      inputs.snapshot(lift.bindings(), record.bytes);
      record.states.clear();
      for (const State& s : scene.states) record.states.push_back(s.initial);
      const Bindings values = inputs.view(scene, record.bytes);
      auto first = ground(width, height, magenta);
      auto second = ground(width, height, green);
      std::vector<int> states = record.states;
      const PaintResult result = record_play(first->painter(), view, scene, values, states, record, trails);
      paint_play(first->painter(), view, scene, values, record);
      paint_play(second->painter(), view, scene, values, record);
      first->read_pixels(DeviceRect{0, 0, width, height}, on_magenta);
      second->read_pixels(DeviceRect{0, 0, width, height}, on_green);
      ++plays;

      // Which pixels lie in a box, and which in a cover.
      std::vector<std::uint8_t> in_box(on_magenta.size(), 0);
      std::vector<std::uint8_t> in_cover(on_magenta.size(), 0);
      auto mark = [&](const std::vector<DeviceRect>& rects, std::vector<std::uint8_t>& mask) {
        for (const DeviceRect& r : rects) {
          const int x0 = std::max(r.x0, 0);
          const int x1 = std::min(r.x1, width);
          if (x1 <= x0) continue;
          for (int y = std::max(r.y0, 0); y < std::min(r.y1, height); ++y) {
            std::memset(mask.data() + static_cast<std::size_t>(y) * width + x0, 1, static_cast<std::size_t>(x1 - x0));
          }
        }
      };
      mark(result.device_boxes, in_box);
      mark(result.device_covers, in_cover);
      int cx0 = width;  // the box around the changed pixels
      int cy0 = height;
      int cx1 = 0;
      int cy1 = 0;
      int outside = 0;
      int uncovered = 0;
      std::string first_outside;
      const std::uint32_t* m = on_magenta.data();
      const std::uint32_t* g = on_green.data();
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * width + x;
          if (in_cover[i] != 0 && m[i] != g[i]) ++uncovered;
          if (m[i] == magenta_argb && g[i] == green_argb) continue;
          cx0 = std::min(cx0, x);
          cy0 = std::min(cy0, y);
          cx1 = std::max(cx1, x + 1);
          cy1 = std::max(cy1, y + 1);
          if (in_box[i] == 0 && outside++ == 0) first_outside = text(DeviceRect{x, y, x + 1, y + 1});
        }
      }
      const DeviceRect changed{cx0, cy0, cx1, cy1};
      EXPECT_EQ(outside, 0) << "changed pixels outside every box, first at " << first_outside;
      EXPECT_EQ(uncovered, 0) << "covered pixels that show what lay below";
      if (changed.empty()) {
        EXPECT_TRUE(result.damage.empty()) << text(result.damage);
        continue;
      }
      const DeviceRect& d = result.damage;
      EXPECT_TRUE(d.x0 <= changed.x0 && d.y0 <= changed.y0 && d.x1 >= changed.x1 && d.y1 >= changed.y1)
          << "damage " << text(d) << ", changed " << text(changed);
      EXPECT_LE(changed.x0 - d.x0, most_extra) << text(d) << " around " << text(changed);
      EXPECT_LE(changed.y0 - d.y0, most_extra) << text(d) << " around " << text(changed);
      EXPECT_LE(d.x1 - changed.x1, most_extra) << text(d) << " around " << text(changed);
      EXPECT_LE(d.y1 - changed.y1, most_extra) << text(d) << " around " << text(changed);

      // No larger than cairo's extents (ours are tighter for turned shapes).
      paint_play(cairo_extents, view, scene, values, record);
      const DeviceRect c = cairo_extents.take(view.scene_pixels());
      EXPECT_TRUE(d.x0 >= c.x0 && d.y0 >= c.y0 && d.x1 <= c.x1 && d.y1 <= c.y1)
          << "ours " << text(d) << ", cairo's " << text(c);
      if (d.x0 > c.x0 || d.y0 > c.y0 || d.x1 < c.x1 || d.y1 < c.y1) ++tighter;
    }
  }
  RecordProperty("plays", plays);
  RecordProperty("tighter_than_cairo", tighter);
}

// Plays of every command of the file at changing values, painted as they
// come on one canvas and only now and then on another: after each flush
// both show the same pixels, though the second left plays out.
TEST(DeferredPainting, ShowsWhatPaintingEveryPlayShows) {
  PatternScene lift;
  const Scene& scene = lift.scene();
  constexpr int width = 680;  // a fractional scale
  constexpr int height = 510;
  Canvas every(scene, width, height);
  Canvas deferred(scene, width, height);
  std::vector<std::uint32_t> a;
  std::vector<std::uint32_t> b;
  const Command* lift_command = scene.find_command("LIFT");
  ASSERT_NE(lift_command, nullptr);
  int plays = 0;
  for (std::size_t k = 0; k < lift.states(); ++k) {
    for (int step = 0; step < 3; ++step) {
      lift.set_pattern(k, step);
      for (const Command& command : scene.commands) {
        // LIFT, as the program plays it, between every other command.
        for (const Command* c : {&command, lift_command}) {
          every.play(*c, lift.bindings());
          every.flush();
          deferred.play(*c, lift.bindings());
          if (++plays % 7 != 0) continue;
          deferred.flush();
          every.surface().read_pixels(DeviceRect{0, 0, width, height}, a);
          deferred.surface().read_pixels(DeviceRect{0, 0, width, height}, b);
          ASSERT_TRUE(a == b) << "after play " << plays << " (" << c->name << ", pattern " << k << ")";
        }
      }
    }
  }
  EXPECT_EQ(every.counts().dropped, 0U);
  EXPECT_GT(deferred.counts().dropped, 0U);
  EXPECT_EQ(every.counts().painted, deferred.counts().painted + deferred.counts().dropped);
}

std::string size_name(const testing::TestParamInfo<PixelSize>& size) {
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "%dx%d", size.param.width, size.param.height);
  return name.data();
}

// A fractional scale, and one whose scene edges fall inside pixels.
INSTANTIATE_TEST_SUITE_P(Sizes, InterpreterBoxes, testing::Values(PixelSize{1088, 816}, PixelSize{801, 599}),
                         size_name);

}  // namespace
}  // namespace vismo
