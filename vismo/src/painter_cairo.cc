// The cairo painter: Painter and Surface (painter.h) over cairo image
// surfaces, for the Linux window, headless snapshots, tests and
// benchmarks. The only file of the runtime that knows cairo.
//
// Every Surface owns one cairo context; its painter keeps cairo's state
// (transform, clip, operator) between calls, as painter.h asks.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "painter.h"
#include "snapshot.h"

namespace vismo {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct FontFaceDeleter {
  void operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;
using FontFacePtr = std::unique_ptr<cairo_font_face_t, FontFaceDeleter>;

double channel(Rgba rgba, int shift) {
  return static_cast<double>((rgba >> shift) & 0xFFU) / 255.0;
}

class CairoPainter final : public Painter {
 public:
  explicit CairoPainter(cairo_t* cr) : cr_(cr) {}

  void save() override { cairo_save(cr_); }
  void restore() override { cairo_restore(cr_); }

  void set_transform(const Transform& t) override {
    const cairo_matrix_t m{t.xx, t.yx, t.xy, t.yy, t.x0, t.y0};
    cairo_set_matrix(cr_, &m);
  }

  void clip_rect(double x0, double y0, double x1, double y1) override {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr_);
  }

  void set_blend(Blend blend) override {
    cairo_set_operator(cr_, blend == Blend::copy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  }

  void new_path() override { cairo_new_path(cr_); }
  void move_to(double x, double y) override { cairo_move_to(cr_, x, y); }
  void line_to(double x, double y) override { cairo_line_to(cr_, x, y); }
  void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) override {
    cairo_curve_to(cr_, x1, y1, x2, y2, x3, y3);
  }
  void arc(double cx, double cy, double r, double a1, double a2) override { cairo_arc(cr_, cx, cy, r, a1, a2); }
  void close_path() override { cairo_close_path(cr_); }
  void rectangle(double x, double y, double width, double height) override {
    cairo_rectangle(cr_, x, y, width, height);
  }

  void fill(Rgba colour) override {
    set_colour(colour);
    cairo_fill_preserve(cr_);
  }

  void stroke(Rgba colour, const StrokeStyle& style) override {
    cairo_set_line_width(cr_, style.width);
    if (style.dash_on > 0.0) {
      const std::array<double, 2> pattern{style.dash_on, style.dash_off > 0.0 ? style.dash_off : style.dash_on};
      cairo_set_dash(cr_, pattern.data(), 2, 0.0);
    } else {
      cairo_set_dash(cr_, nullptr, 0, 0.0);
    }
    cairo_set_line_join(cr_, style.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                             : style.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr_, style.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                            : style.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
    set_colour(colour);
    cairo_stroke_preserve(cr_);
  }

  TextExtents measure_text(const Font& font, std::string_view utf8) override {
    const GlyphRun& run = glyph_run(font, utf8);
    return run.extents;
  }

  // Writes the glyphs exactly where cairo_show_text would: from the current
  // point as cairo keeps it (in fixed point), advance by advance.
  void draw_text(const Font& font, std::string_view utf8, double x, double y, Rgba colour) override {
    const GlyphRun& run = glyph_run(font, utf8);
    if (run.index.empty()) return;
    cairo_move_to(cr_, x, y);
    double gx = 0.0;
    double gy = 0.0;
    cairo_get_current_point(cr_, &gx, &gy);
    std::vector<cairo_glyph_t>& glyphs = fonts().glyphs;
    glyphs.resize(run.index.size());
    for (std::size_t i = 0; i < run.index.size(); ++i) {
      glyphs[i] = cairo_glyph_t{run.index[i], gx, gy};
      gx += run.advance_x[i];
      gy += run.advance_y[i];
    }
    set_colour(colour);
    cairo_show_glyphs(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_new_path(cr_);
  }

  bool failed() const override { return cairo_status(cr_) != CAIRO_STATUS_SUCCESS; }

 private:
  void set_colour(Rgba rgba) {
    cairo_set_source_rgba(cr_, channel(rgba, 24), channel(rgba, 16), channel(rgba, 8), channel(rgba, 0));
  }

  // A text laid out in one font at one size and transform: its glyphs,
  // the advance after each, and its extents. Laying out (UTF-8 to glyphs,
  // the font's character map) is most of what text costs; a scene writes
  // the same labels at every play.
  struct GlyphRun {
    std::vector<unsigned long> index;
    std::vector<double> advance_x;
    std::vector<double> advance_y;
    TextExtents extents;
  };
  struct RunKey {
    std::string family;
    bool bold = false;
    std::array<double, 5> scale{};  // size and the transform's linear part (not its offset)
    std::string text;
    bool operator<(const RunKey& other) const {
      return std::tie(family, bold, scale, text) < std::tie(other.family, other.bold, other.scale, other.text);
    }
  };
  // Runs kept before the cache starts afresh (a scene's labels and
  // readouts need a few hundred).
  static constexpr std::size_t max_runs = 4096;

  const GlyphRun& glyph_run(const Font& font, std::string_view utf8) {
    use_font(font);
    Fonts& shared = fonts();
    RunKey& key = shared.key;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    key.family = font.family;
    key.bold = font.bold;
    key.scale = {font.size, m.xx, m.yx, m.xy, m.yy};
    key.text.assign(utf8);
    auto it = shared.runs.find(key);
    if (it != shared.runs.end()) return it->second;
    if (shared.runs.size() >= max_runs) shared.runs.clear();
    GlyphRun run;
    cairo_text_extents_t ext;
    cairo_text_extents(cr_, key.text.c_str(), &ext);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    run.extents.advance = ext.x_advance;
    run.extents.ink_x0 = ext.x_bearing;
    run.extents.ink_y0 = ext.y_bearing;
    run.extents.ink_x1 = ext.x_bearing + ext.width;
    run.extents.ink_y1 = ext.y_bearing + ext.height;
    run.extents.ascent = fe.ascent;
    run.extents.descent = fe.descent;
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr_);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(scaled, 0.0, 0.0, key.text.c_str(), static_cast<int>(key.text.size()), &glyphs,
                                         &count, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
      for (int i = 0; i < count; ++i) {
        cairo_glyph_t one{glyphs[i].index, 0.0, 0.0};
        cairo_text_extents_t g;
        cairo_scaled_font_glyph_extents(scaled, &one, 1, &g);
        run.index.push_back(glyphs[i].index);
        run.advance_x.push_back(g.x_advance);
        run.advance_y.push_back(g.y_advance);
      }
    }
    cairo_glyph_free(glyphs);
    return shared.runs.emplace(key, std::move(run)).first->second;
  }

  // Font faces are made once per family and weight.
  void use_font(const Font& font) {
    auto& faces = fonts().faces;
    auto key = std::make_pair(font.family, font.bold);
    auto it = faces.find(key);
    if (it == faces.end()) {
      FontFacePtr face(cairo_toy_font_face_create(font.family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                                                  font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL));
      it = faces.emplace(std::move(key), std::move(face)).first;
    }
    cairo_set_font_face(cr_, it->second.get());
    cairo_set_font_size(cr_, font.size);
  }

  // Shared by every painter of the process (the runtime paints on one
  // thread): a canvas made afresh, or one resized, finds its text laid out.
  struct Fonts {
    std::map<std::pair<std::string, bool>, FontFacePtr> faces;
    std::map<RunKey, GlyphRun> runs;
    RunKey key;  // reused, so that a lookup allocates nothing
    std::vector<cairo_glyph_t> glyphs;
  };
  static Fonts& fonts() {
    static Fonts shared;
    return shared;
  }

  cairo_t* cr_;
};

class CairoSurface final : public Surface {
 public:
  CairoSurface(int width, int height)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1))),
        cr_(cairo_create(surface_.get())),
        painter_(cr_.get()) {}

  int width() const override { return cairo_image_surface_get_width(surface_.get()); }
  int height() const override { return cairo_image_surface_get_height(surface_.get()); }
  Painter& painter() override { return painter_; }

  void draw_scaled(const Surface& source, double x, double y, double sx, double sy) override {
    const auto* cairo_source = dynamic_cast<const CairoSurface*>(&source);
    if (cairo_source == nullptr) return;
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, cairo_source->surface_.get(), 0.0, 0.0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
  }

  void read_pixels(const DeviceRect& rect, std::vector<std::uint32_t>& out) const override {
    out.clear();
    cairo_surface_t* s = surface_.get();
    cairo_surface_flush(s);
    const int x0 = std::clamp(rect.x0, 0, width());
    const int y0 = std::clamp(rect.y0, 0, height());
    const int x1 = std::clamp(rect.x1, x0, width());
    const int y1 = std::clamp(rect.y1, y0, height());
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (data == nullptr || x1 <= x0 || y1 <= y0) return;
    const int stride = cairo_image_surface_get_stride(s);
    const auto row = static_cast<std::size_t>(x1 - x0);
    out.resize(row * static_cast<std::size_t>(y1 - y0));
    for (int y = y0; y < y1; ++y) {
      std::memcpy(out.data() + static_cast<std::size_t>(y - y0) * row,
                  data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x0) * 4, row * 4);
    }
  }

  void read_pixels(const DeviceRect& rect, std::uint32_t* out, std::ptrdiff_t stride) const override {
    cairo_surface_t* s = surface_.get();
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    if (data == nullptr || rect.empty() || rect.x0 < 0 || rect.y0 < 0 || rect.x1 > width() || rect.y1 > height()) {
      return;
    }
    const int source_stride = cairo_image_surface_get_stride(s);
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    const auto row = static_cast<std::size_t>(rect.width()) * 4;
    for (int y = rect.y0; y < rect.y1; ++y) {
      std::memcpy(bytes + static_cast<std::ptrdiff_t>(y - rect.y0) * stride,
                  data + static_cast<std::ptrdiff_t>(y) * source_stride + static_cast<std::ptrdiff_t>(rect.x0) * 4, row);
    }
  }
  using Surface::read_pixels;

  cairo_surface_t* cairo_surface() const { return surface_.get(); }

 private:
  SurfacePtr surface_;
  ContextPtr cr_;
  CairoPainter painter_;
};

}  // namespace

std::unique_ptr<Surface> make_surface(int width, int height) {
  return std::make_unique<CairoSurface>(width, height);
}

bool write_png(const Surface& surface, const std::string& path, std::string& why) {
  const auto* cairo_surface = dynamic_cast<const CairoSurface*>(&surface);
  if (cairo_surface == nullptr) {
    why = "not a surface of this painter";
    return false;
  }
  cairo_surface_t* s = cairo_surface->cairo_surface();
  cairo_surface_flush(s);
  const cairo_status_t status = cairo_surface_write_to_png(s, path.c_str());
  if (status == CAIRO_STATUS_SUCCESS) return true;
  why = cairo_status_to_string(status);
  return false;
}

}  // namespace vismo
