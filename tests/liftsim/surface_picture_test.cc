// The picture on another surface: the program of the surface under test
// (LIFTSIM_SURFACE, see session.h) and this build's program run the same
// headless sessions with VISMO_SNAPSHOT, and their pictures must show the
// same geometry.
//
// "Same geometry" leaves antialiasing out on purpose: a pixel counts as
// different only when no pixel within one pixel of it in the other
// picture comes within 3/8 of the full range in each colour channel. An
// edge pixel that one painter covers in part and the other in full or not
// at all stays within that, and so does an edge moved by one pixel: wine's
// GDI+ draws shapes without antialiasing (real Windows antialiases them)
// and places glyphs on other pixels than cairo. A shape missing, moved,
// of another size or of a contrasting colour, or text of another size or
// place, is counted. Antialiasing on real Windows is not checked here.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session.h"

namespace {

namespace fs = std::filesystem;

constexpr int width = 800;
constexpr int height = 600;
constexpr int channel_tolerance = 96;
// At most this many pixels (of 480 000) may differ; the pictures of the
// sessions below differ in 150 to 320 (under wine), and the lever moved
// up differs in over 3 500 (see LeverMovedIsToldApart).
constexpr int allowed_differences = 500;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// A picture as 0xRRGGBB pixels.
struct Picture {
  int w = 0;
  int h = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * w + x]; }
};

Picture read_picture(const fs::path& png) {
  const std::unique_ptr<cairo_surface_t, SurfaceDeleter> s(cairo_image_surface_create_from_png(png.c_str()));
  Picture p;
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return p;
  p.w = cairo_image_surface_get_width(s.get());
  p.h = cairo_image_surface_get_height(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  const unsigned char* data = cairo_image_surface_get_data(s.get());
  p.pixels.resize(static_cast<std::size_t>(p.w) * p.h);
  for (int y = 0; y < p.h; ++y) {
    std::memcpy(p.pixels.data() + static_cast<std::size_t>(y) * p.w, data + static_cast<std::ptrdiff_t>(y) * stride,
                static_cast<std::size_t>(p.w) * 4);
  }
  for (auto& pixel : p.pixels) pixel &= 0xFFFFFFU;  // the pictures are opaque
  return p;
}

bool close(std::uint32_t a, std::uint32_t b) {
  for (const int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFFU) - static_cast<int>((b >> shift) & 0xFFU)) > channel_tolerance) {
      return false;
    }
  }
  return true;
}

// Pixels of `a` that no pixel within one pixel in `b` comes close to.
int one_way(const Picture& a, const Picture& b) {
  int count = 0;
  for (int y = 0; y < a.h; ++y) {
    for (int x = 0; x < a.w; ++x) {
      bool matched = false;
      for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, b.h - 1) && !matched; ++ny) {
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, b.w - 1) && !matched; ++nx) {
          matched = close(a.at(x, y), b.at(nx, ny));
        }
      }
      if (!matched) ++count;
    }
  }
  return count;
}

int geometry_differences(const Picture& a, const Picture& b) {
  if (a.w != b.w || a.h != b.h || a.w == 0) return a.w * a.h + b.w * b.h + 1;
  return one_way(a, b) + one_way(b, a);
}

// Mouse script pieces, in scene units.
std::string click(int x, int y) {
  const std::string at = std::to_string(x) + " " + std::to_string(y);
  return at + " 1\n" + at + " 0\n";
}
const std::string rest = "300 300 0 *3\n";

class SurfacePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (session::program("liftsim") == fs::path(LIFTSIM_BINARY)) GTEST_SKIP() << "no other surface under test";
  }

  // The picture `program` leaves after `script`.
  Picture picture(const fs::path& program, const std::string& script) {
    const auto r = session::run(program, box.work(), script, "1000", std::nullopt,
                                {{"VISMO_SNAPSHOT", "session.png"},
                                 {"VISMO_SNAPSHOT_SIZE", std::to_string(width) + "x" + std::to_string(height)}});
    EXPECT_EQ(r.exit_status, 0) << r.errors;
    Picture p = read_picture(box.work() / "session.png");
    // LIFTSIM_PICTURE_DIR keeps the pictures, to look at a failure.
    if (const char* keep = std::getenv("LIFTSIM_PICTURE_DIR"); keep != nullptr && *keep != '\0') {
      fs::create_directories(keep);
      fs::copy_file(box.work() / "session.png", fs::path(keep) / (std::to_string(++kept_) + "-" + program.stem().string() + ".png"),
                    fs::copy_options::overwrite_existing);
    }
    fs::remove(box.work() / "session.png");
    return p;
  }

  session::Sandbox box;
  int kept_ = 0;
};

TEST_F(SurfacePicture, SessionsLookTheSame) {
  // The options dialog with every display on, closed with a right press.
  std::string everything = "690 80 1\n";
  for (const char* box_at : {"587 465", "587 435", "587 405", "587 375", "587 315", "509 235", "509 205"}) {
    everything += std::string(box_at) + " 1\n";
  }
  everything += "300 300 2\n300 300 0\n";
  const struct {
    const char* name;
    std::string script;
  } sessions[] = {
      {"the opening picture", rest},
      {"the options dialog", "690 80 1\n690 80 0\n" + rest},
      {"an upward travel with every display", everything + click(772, 158) + "300 300 0 *2500\n"},
  };
  for (const auto& s : sessions) {
    const Picture here = picture(LIFTSIM_BINARY, s.script);
    const Picture there = picture(session::program("liftsim"), s.script);
    EXPECT_LE(geometry_differences(here, there), allowed_differences) << s.name;
  }
}

TEST_F(SurfacePicture, LeverMovedIsToldApart) {
  const Picture at_rest = picture(LIFTSIM_BINARY, rest);
  const Picture lever_up = picture(session::program("liftsim"), click(772, 158) + rest);
  EXPECT_GT(geometry_differences(at_rest, lever_up), 4 * allowed_differences);
}

}  // namespace
