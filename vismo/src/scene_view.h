// Where a scene lies on a surface of device pixels, and rectangles in
// scene units. Painter- and window-neutral: the scene interpreter
// (scene_paint.h), the canvas and every window use it to turn scene units
// into device pixels and back.
#pragma once

#include <utility>
#include <vector>

#include "painter.h"

namespace vismo {

// A rectangle in scene units (x0 <= x1, y0 <= y1 unless empty).
struct SceneRect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = -1.0;
  double y1 = -1.0;

  bool empty() const { return x1 < x0 || y1 < y0; }
  void unite(const SceneRect& other);
  bool contains(const SceneRect& other, double slack) const;
  bool intersects(const SceneRect& other) const;
};

// Removes `cover` from the area of `boxes` (splitting boxes that it only
// partly covers); a box within `slack` of being covered goes whole.
void subtract(std::vector<SceneRect>& boxes, const SceneRect& cover, double slack);

// The same for device pixels, exactly.
void subtract(std::vector<DeviceRect>& boxes, const DeviceRect& cover);

// Where the scene lies on a surface: scene width x height (y up) scaled
// uniformly to fit `pixel_width` x `pixel_height`, centred, with margins
// (letterbox) on the two sides that are too long. The offsets are whole
// pixels so that the scene's edges fall on pixel edges.
class SceneView {
 public:
  SceneView(double scene_width, double scene_height, int pixel_width, int pixel_height);

  double scale() const { return scale_; }
  int pixel_width() const { return pixel_width_; }
  int pixel_height() const { return pixel_height_; }
  double scene_width() const { return scene_width_; }
  double scene_height() const { return scene_height_; }

  std::pair<double, double> to_device(double x, double y) const;
  std::pair<double, double> to_scene(double px, double py) const;
  // The device pixels the scene area touches.
  DeviceRect scene_pixels() const;
  // The device pixels the scene area covers whole (its far edges may fall
  // inside a pixel).
  DeviceRect whole_scene_pixels() const;
  // From scene units (y up) to device pixels (y down).
  Transform transform() const;

 private:
  double scene_width_;
  double scene_height_;
  int pixel_width_;
  int pixel_height_;
  double scale_ = 1.0;
  double offset_x_ = 0.0;
  double offset_y_ = 0.0;
};

}  // namespace vismo
