// Scene rectangles and the scene's place on a surface; see scene_view.h.
#include "scene_view.h"

#include <algorithm>
#include <cmath>

namespace vismo {

void SceneRect::unite(const SceneRect& other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  x0 = std::min(x0, other.x0);
  y0 = std::min(y0, other.y0);
  x1 = std::max(x1, other.x1);
  y1 = std::max(y1, other.y1);
}

bool SceneRect::contains(const SceneRect& other, double slack) const {
  if (other.empty()) return true;
  if (empty()) return false;
  return other.x0 >= x0 - slack && other.y0 >= y0 - slack && other.x1 <= x1 + slack && other.y1 <= y1 + slack;
}

bool SceneRect::intersects(const SceneRect& other) const {
  return !empty() && !other.empty() && other.x0 < x1 && x0 < other.x1 && other.y0 < y1 && y0 < other.y1;
}

void subtract(std::vector<SceneRect>& boxes, const SceneRect& cover, double slack) {
  const SceneRect c{cover.x0 - slack, cover.y0 - slack, cover.x1 + slack, cover.y1 + slack};
  std::vector<SceneRect> out;
  out.reserve(boxes.size());
  for (const SceneRect& b : boxes) {
    if (!c.intersects(b)) {
      out.push_back(b);
      continue;
    }
    if (c.contains(b, 0.0)) continue;
    // What sticks out: below, above, then left and right between them.
    if (b.y0 < c.y0) out.push_back(SceneRect{b.x0, b.y0, b.x1, c.y0});
    if (b.y1 > c.y1) out.push_back(SceneRect{b.x0, c.y1, b.x1, b.y1});
    const double y0 = std::max(b.y0, c.y0);
    const double y1 = std::min(b.y1, c.y1);
    if (b.x0 < c.x0) out.push_back(SceneRect{b.x0, y0, c.x0, y1});
    if (b.x1 > c.x1) out.push_back(SceneRect{c.x1, y0, b.x1, y1});
  }
  boxes = std::move(out);
}

void subtract(std::vector<DeviceRect>& boxes, const DeviceRect& c) {
  if (c.empty()) return;
  std::vector<DeviceRect> out;
  out.reserve(boxes.size() + 4);
  for (const DeviceRect& b : boxes) {
    if (b.empty()) continue;
    if (c.x1 <= b.x0 || b.x1 <= c.x0 || c.y1 <= b.y0 || b.y1 <= c.y0) {
      out.push_back(b);
      continue;
    }
    if (b.y0 < c.y0) out.push_back(DeviceRect{b.x0, b.y0, b.x1, c.y0});
    if (b.y1 > c.y1) out.push_back(DeviceRect{b.x0, c.y1, b.x1, b.y1});
    const int y0 = std::max(b.y0, c.y0);
    const int y1 = std::min(b.y1, c.y1);
    if (b.x0 < c.x0) out.push_back(DeviceRect{b.x0, y0, c.x0, y1});
    if (b.x1 > c.x1) out.push_back(DeviceRect{c.x1, y0, b.x1, y1});
  }
  boxes = std::move(out);
}

SceneView::SceneView(double scene_width, double scene_height, int pixel_width, int pixel_height)
    : scene_width_(scene_width > 0.0 ? scene_width : 1.0),
      scene_height_(scene_height > 0.0 ? scene_height : 1.0),
      pixel_width_(std::max(pixel_width, 1)),
      pixel_height_(std::max(pixel_height, 1)) {
  scale_ = std::min(pixel_width_ / scene_width_, pixel_height_ / scene_height_);
  // (A hair added against rounding: 1088 / 800 * 600 may come out just above 816.)
  offset_x_ = std::max(0.0, std::floor((pixel_width_ - scene_width_ * scale_) / 2.0 + 1e-6));
  offset_y_ = std::max(0.0, std::floor((pixel_height_ - scene_height_ * scale_) / 2.0 + 1e-6));
}

std::pair<double, double> SceneView::to_device(double x, double y) const {
  return {offset_x_ + x * scale_, offset_y_ + (scene_height_ - y) * scale_};
}

std::pair<double, double> SceneView::to_scene(double px, double py) const {
  return {(px - offset_x_) / scale_, scene_height_ - (py - offset_y_) / scale_};
}

DeviceRect SceneView::scene_pixels() const {
  return DeviceRect{static_cast<int>(offset_x_), static_cast<int>(offset_y_),
                    std::min(pixel_width_, static_cast<int>(std::lround(offset_x_ + scene_width_ * scale_))),
                    std::min(pixel_height_, static_cast<int>(std::lround(offset_y_ + scene_height_ * scale_)))};
}

DeviceRect SceneView::whole_scene_pixels() const {
  return DeviceRect{static_cast<int>(offset_x_), static_cast<int>(offset_y_),
                    std::min(pixel_width_, static_cast<int>(std::floor(offset_x_ + scene_width_ * scale_))),
                    std::min(pixel_height_, static_cast<int>(std::floor(offset_y_ + scene_height_ * scale_)))};
}

Transform SceneView::transform() const {
  return Transform{}.translated(offset_x_, offset_y_ + scene_height_ * scale_).scaled(scale_, -scale_);
}

}  // namespace vismo
