// The picture on another surface: the program of the surface under test
// (LIFTSIM_SURFACE, see session.h) and this build's program run the same
// headless sessions with VISMO_SNAPSHOT, and their pictures must show the
// same geometry.
//
// "Same geometry" leaves antialiasing out on purpose (see
// tests/pictures/geometry_diff.h): wine's GDI+ draws shapes without
// antialiasing (real Windows antialiases them, which is not checked here)
// and places glyphs on other pixels than cairo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "geometry_diff.h"
#include "session.h"

namespace {

namespace fs = std::filesystem;

constexpr int width = 800;
constexpr int height = 600;
// At most this many pixels (of 480 000) may differ; the pictures of the
// sessions below differ in 8 to 15 under wine, and the lever moved up
// differs in over 2 000 (see LeverMovedIsToldApart).
constexpr int allowed_differences = 100;

using pictures::geometry_differences;
using pictures::Picture;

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
    Picture p = pictures::read_png((box.work() / "session.png").string());
    // LIFTSIM_PICTURE_DIR keeps the pictures, to look at a failure.
    if (const char* keep = std::getenv("LIFTSIM_PICTURE_DIR"); keep != nullptr && *keep != '\0') {
      fs::create_directories(keep);
      fs::copy_file(box.work() / "session.png",
                    fs::path(keep) / (std::to_string(++kept_) + "-" + program.stem().string() + ".png"),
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
