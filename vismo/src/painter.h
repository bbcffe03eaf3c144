// The pixels-only drawing interface the scene interpreter paints through.
//
// The scene interpreter (scene_paint.cc) walks a command's operations once
// per play: it resolves variables, colours, states and pens, builds arrow
// and text geometry, keeps the current transform and computes what each
// operation damages and covers from its own geometry. It then asks a
// Painter for pixels only. One painter file per drawing library sits
// behind this interface (painter_LIBRARY.cc), chosen by CMake with
// LIFTSIM_PAINTER: image surfaces for the Linux window, snapshots and
// tests; a batched command buffer for the browser's Canvas 2D; GDI+ over
// a DIB section on Windows.
//
// A painter never decides what to draw and never reports geometry back,
// except text measurement, which only the font engine can answer.
//
// Paths. A path is built in the user space of the transform current when
// it is built; the interpreter never changes the transform between
// building a path and filling or stroking it. fill() and stroke() keep the
// path, so a shape can be filled and then outlined; new_path() forgets it.
// arc() joins the current point (if any) to the arc's start with a line,
// as the common 2D libraries do; on an empty path it starts a new figure
// at the arc's start, which is how the interpreter begins a figure that
// starts with an arc (a circle, a rounded corner).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vismo {

// Colours are 0xRRGGBBAA, not premultiplied.
using Rgba = std::uint32_t;

// An affine map from user space to device pixels:
//   device_x = xx * x + xy * y + x0
//   device_y = yx * x + yy * y + y0
struct Transform {
  double xx = 1.0;
  double yx = 0.0;
  double xy = 0.0;
  double yy = 1.0;
  double x0 = 0.0;
  double y0 = 0.0;

  // `this` after `inner`: a point is mapped by `inner` first.
  Transform then(const Transform& outer) const;
  Transform translated(double dx, double dy) const;  // translate, then this
  Transform scaled(double sx, double sy) const;      // scale, then this
  Transform rotated(double radians) const;           // rotate, then this
  void apply(double& x, double& y) const;
  bool axis_aligned() const { return xy == 0.0 && yx == 0.0; }
};

enum class LineJoin : std::uint8_t { round, miter, bevel };
enum class LineCap : std::uint8_t { butt, round, square };

struct StrokeStyle {
  double width = 1.0;     // in user units
  double dash_on = 0.0;   // 0: a solid line
  double dash_off = 0.0;  // the gap when dash_on > 0
  LineJoin join = LineJoin::round;
  LineCap cap = LineCap::butt;
};

struct Font {
  std::string family;  // e.g. "DejaVu Sans"
  double size = 12.0;  // em size in user units
  bool bold = false;
};

// Text metrics in the text's own frame (y down, origin on the baseline at
// the start of the text).
struct TextExtents {
  double advance = 0.0;  // where the next text would start
  double ink_x0 = 0.0;   // the box the glyphs' ink lies in
  double ink_y0 = 0.0;
  double ink_x1 = 0.0;
  double ink_y1 = 0.0;
  double ascent = 0.0;   // the font's, above the baseline (positive)
  double descent = 0.0;  // the font's, below the baseline (positive)
};

// How fills and strokes combine with what is on the surface.
enum class Blend : std::uint8_t {
  over,  // source over destination (default)
  copy,  // replace destination, alpha included
};

class Painter {
 public:
  virtual ~Painter() = default;
  Painter() = default;
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // State: transform, clip and blend mode. save() and restore() nest.
  virtual void save() = 0;
  virtual void restore() = 0;
  virtual void set_transform(const Transform& transform) = 0;
  // Intersects the clip with a rectangle of the current user space.
  virtual void clip_rect(double x0, double y0, double x1, double y1) = 0;
  virtual void set_blend(Blend blend) = 0;

  // The path.
  virtual void new_path() = 0;
  virtual void move_to(double x, double y) = 0;
  virtual void line_to(double x, double y) = 0;
  virtual void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
  // Radians; from a1 to a2 in the direction of increasing angle (from +x
  // towards +y of the user space); a2 < a1 goes on past a full turn.
  virtual void arc(double cx, double cy, double r, double a1, double a2) = 0;
  virtual void close_path() = 0;
  // A closed rectangle from corner (x, y), `width` along x then `height`
  // along y, as a figure of its own (a painter with a rectangle primitive
  // of its own uses it: its rounding of the corners is then the one the
  // library gives a rectangle).
  virtual void rectangle(double x, double y, double width, double height) {
    move_to(x, y);
    line_to(x + width, y);
    line_to(x + width, y + height);
    line_to(x, y + height);
    close_path();
  }

  // Fill (non-zero winding) and stroke the current path; both keep it.
  virtual void fill(Rgba colour) = 0;
  virtual void stroke(Rgba colour, const StrokeStyle& style) = 0;

  // UTF-8 text. draw_text writes it with its baseline origin at (x, y) of
  // the current user space, whose y is taken to point down (the
  // interpreter flips it for a y-up scene).
  virtual TextExtents measure_text(const Font& font, std::string_view utf8) = 0;
  virtual void draw_text(const Font& font, std::string_view utf8, double x, double y, Rgba colour) = 0;

  // Whether drawing has failed (out of memory, a lost device). Checked by
  // the canvas after each play; a failed painter draws nothing more.
  virtual bool failed() const { return false; }
};

// A rectangle of device pixels, half open: [x0, x1) x [y0, y1).
struct DeviceRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  void unite(const DeviceRect& other);
};

// A picture of device pixels that a Painter draws into.
class Surface {
 public:
  virtual ~Surface() = default;
  Surface() = default;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  virtual int width() const = 0;
  virtual int height() const = 0;
  // The painter that draws into this surface; it lives as long as the
  // surface, and its state (transform, clip, blend) persists between
  // calls, so callers bracket their work with save() and restore().
  virtual Painter& painter() = 0;
  // Draws `source` (of the same painter family) scaled by (sx, sy) with its
  // top left at (x, y) of this surface, replacing what lies under it (the
  // canvas draws only opaque sources), within the painter's clip; the
  // painter's transform does not apply.
  virtual void draw_scaled(const Surface& source, double x, double y, double sx, double sy) = 0;
  // Copies the pixels of `rect` as 32-bit premultiplied ARGB in native
  // byte order (0xAARRGGBB when read as uint32), row by row, into `out`.
  virtual void read_pixels(const DeviceRect& rect, std::vector<std::uint32_t>& out) const = 0;
  // The same into rows `stride` bytes apart at `out`, which has room for
  // `rect` (within the surface): a window copies straight into the memory
  // it shows.
  virtual void read_pixels(const DeviceRect& rect, std::uint32_t* out, std::ptrdiff_t stride) const;
};

// Made by the build's painter file: a transparent surface of the given
// pixel size (at least 1 x 1).
std::unique_ptr<Surface> make_surface(int width, int height);

}  // namespace vismo
