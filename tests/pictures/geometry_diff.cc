#include "geometry_diff.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pictures {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

bool close(std::uint32_t a, std::uint32_t b) {
  for (const int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFFU) - static_cast<int>((b >> shift) & 0xFFU)) > channel_tolerance) {
      return false;
    }
  }
  return true;
}

int one_way(const Picture& a, const Picture& b) {
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      bool matched = false;
      for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, b.height - 1) && !matched; ++ny) {
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, b.width - 1) && !matched; ++nx) {
          matched = close(a.at(x, y), b.at(nx, ny));
        }
      }
      if (!matched) ++count;
    }
  }
  return count;
}

}  // namespace

Picture read_png(const std::string& path) {
  const std::unique_ptr<cairo_surface_t, SurfaceDeleter> s(cairo_image_surface_create_from_png(path.c_str()));
  Picture p;
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return p;
  cairo_surface_flush(s.get());
  p.width = cairo_image_surface_get_width(s.get());
  p.height = cairo_image_surface_get_height(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  const unsigned char* data = cairo_image_surface_get_data(s.get());
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y) {
    std::memcpy(p.pixels.data() + static_cast<std::size_t>(y) * p.width, data + static_cast<std::ptrdiff_t>(y) * stride,
                static_cast<std::size_t>(p.width) * 4);
  }
  for (auto& pixel : p.pixels) pixel &= 0xFFFFFFU;
  return p;
}

int geometry_differences(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.width == 0) {
    return a.width * a.height + b.width * b.height + 1;
  }
  return one_way(a, b) + one_way(b, a);
}

}  // namespace pictures
