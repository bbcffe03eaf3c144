// The picture on another surface: the program of the surface under test
// (LIFTSIM_SURFACE, see session.h) and this build's program run the same
// headless sessions with VISMO_SNAPSHOT, and their pictures must show the
// same geometry. The scene's catalogs lie beside it, so that the launch
// code and the user's own language choose its texts.
//
// "Same geometry" leaves antialiasing out on purpose (see
// tests/pictures/geometry_diff.h): wine's GDI+ draws shapes without
// antialiasing (real Windows antialiases them, which is not checked here)
// and places glyphs on other pixels than cairo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "buttons.h"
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

// Mouse script pieces, on the middles of the buttons (buttons.h).
std::string press(const button_rect& r) {
  return std::to_string(middle(r).x) + " " + std::to_string(middle(r).y) + " 1\n";
}
std::string click(const button_rect& r) {
  return press(r) + std::to_string(middle(r).x) + " " + std::to_string(middle(r).y) + " 0\n";
}
const std::string rest = "300 300 0 *3\n";

// How the program is started: its launch code, whose hundreds digit
// chooses the language (0 the user's own), and what it adds to the
// environment.
struct Start {
  std::string code = "1000";
  session::Environment environment;
};

class SurfacePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (session::program("liftsim") == fs::path(LIFTSIM_BINARY)) GTEST_SKIP() << "no other surface under test";
    fs::copy(fs::path(LIFT_SCENE_PATH).parent_path() / "po", box.work() / "po");
  }

  // The picture `program` leaves after `script`.
  Picture picture(const fs::path& program, const std::string& script, const Start& start = {}) {
    session::Environment environment{{"VISMO_SNAPSHOT", "session.png"},
                                     {"VISMO_SNAPSHOT_SIZE", std::to_string(width) + "x" + std::to_string(height)}};
    environment.insert(environment.end(), start.environment.begin(), start.environment.end());
    const auto r = session::run(program, box.work(), script, start.code, std::nullopt, environment);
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
  std::string everything = press(button::options);
  for (const button_rect& choice :
       {button::motor_force_on, button::cabin_weight_on, button::friction_force_on, button::counterweight_weight_on,
        button::energy_table_on, button::motoring_plot_on, button::braking_plot_on}) {
    everything += press(choice);
  }
  everything += "300 300 2\n300 300 0\n";
  const struct {
    const char* name;
    std::string script;
  } sessions[] = {
      {"the opening picture", rest},
      {"the options dialog", click(button::options) + rest},
      {"an upward travel with every display", everything + click(button::lever_up) + "300 300 0 *2500\n"},
  };
  for (const auto& s : sessions) {
    const Picture here = picture(LIFTSIM_BINARY, s.script);
    const Picture there = picture(session::program("liftsim"), s.script);
    EXPECT_LE(geometry_differences(here, there), allowed_differences) << s.name;
  }
}

TEST_F(SurfacePicture, LeverMovedIsToldApart) {
  const Picture at_rest = picture(LIFTSIM_BINARY, rest);
  const Picture lever_up = picture(session::program("liftsim"), click(button::lever_up) + rest);
  EXPECT_GT(geometry_differences(at_rest, lever_up), 4 * allowed_differences);
}

// Launch code 1000 shows the texts in the user's own language: for a
// French user the surface's program paints what it paints for 1200
// (French), pixel for pixel, and not what it paints for 1100 (English).
// The user is French by LC_ALL, of which wine makes the Windows user's
// display language.
TEST_F(SurfacePicture, UserLanguageChoosesTheTexts) {
  const fs::path program = session::program("liftsim");
  const Picture own = picture(program, rest, {"1000", {{"LC_ALL", "fr_FR.UTF-8"}}});
  const Picture french = picture(program, rest, {"1200", {}});
  const Picture english = picture(program, rest, {"1100", {}});
  ASSERT_EQ(own.pixels.size(), static_cast<std::size_t>(width) * height);
  EXPECT_TRUE(own.pixels == french.pixels);
  EXPECT_GT(geometry_differences(own, english), 4 * allowed_differences);
}

}  // namespace
