// The painter-neutral parts of painter.h: transforms and device rectangles,
// shared by the scene interpreter and every painter.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "painter.h"

namespace vismo {

// The terms are summed in the order drawing libraries sum them when they
// compose step by step (inner transform first), so that a transform built
// here and handed over whole maps points to the same bits.
Transform Transform::then(const Transform& outer) const {
  Transform r;
  r.xx = xx * outer.xx + yx * outer.xy;
  r.yx = xx * outer.yx + yx * outer.yy;
  r.xy = xy * outer.xx + yy * outer.xy;
  r.yy = xy * outer.yx + yy * outer.yy;
  r.x0 = x0 * outer.xx + y0 * outer.xy + outer.x0;
  r.y0 = x0 * outer.yx + y0 * outer.yy + outer.y0;
  return r;
}

Transform Transform::translated(double dx, double dy) const {
  return Transform{1.0, 0.0, 0.0, 1.0, dx, dy}.then(*this);
}

Transform Transform::scaled(double sx, double sy) const {
  return Transform{sx, 0.0, 0.0, sy, 0.0, 0.0}.then(*this);
}

Transform Transform::rotated(double radians) const {
  const double s = std::sin(radians);
  const double c = std::cos(radians);
  return Transform{c, s, -s, c, 0.0, 0.0}.then(*this);
}

void Transform::apply(double& x, double& y) const {
  const double nx = xx * x + xy * y;
  const double ny = yx * x + yy * y;
  x = nx + x0;
  y = ny + y0;
}

void DeviceRect::unite(const DeviceRect& other) {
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

// For a painter that reads only into a vector: through one.
void Surface::read_pixels(const DeviceRect& rect, std::uint32_t* out, std::ptrdiff_t stride) const {
  std::vector<std::uint32_t> pixels;
  read_pixels(rect, pixels);
  const auto row = static_cast<std::size_t>(rect.width());
  if (pixels.size() != row * static_cast<std::size_t>(rect.height())) return;
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  for (int y = 0; y < rect.height(); ++y) {
    std::memcpy(bytes + static_cast<std::ptrdiff_t>(y) * stride, pixels.data() + static_cast<std::size_t>(y) * row,
                row * sizeof(std::uint32_t));
  }
}

}  // namespace vismo
