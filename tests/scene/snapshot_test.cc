// Pictures of headless runs (VISMO_SNAPSHOT): the program run with a mouse
// script in a fresh directory holding LIFT.ANM, and the PNG it leaves
// read back with cairo.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "buttons.h"

namespace {

namespace fs = std::filesystem;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct Outcome {
  int status = -1;
  std::string errors;
};

class Snapshot : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("liftsim-snapshot-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(LIFT_SCENE_PATH, dir_ / "LIFT.ANM");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program with `script` and the extra environment `env`
  // (NAME=VALUE ...), with VISMO_SNAPSHOT=shot.png.
  Outcome run(const std::string& script, const std::string& env) {
    std::ofstream(dir_ / "session.script") << script;
    const std::string command = "cd '" + dir_.string() +
                                "' && env VISMO_SCRIPT=session.script VISMO_SNAPSHOT=shot.png " + env + " '" +
                                LIFTSIM_PROGRAM + "' >/dev/null 2>errors.txt";
    Outcome r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream errors(dir_ / "errors.txt");
    std::stringstream text;
    text << errors.rdbuf();
    r.errors = text.str();
    return r;
  }

  Surface picture() const { return Surface(cairo_image_surface_create_from_png((dir_ / "shot.png").c_str())); }

  // The bytes of the picture the last run wrote.
  std::string picture_bytes() const {
    std::ifstream in(dir_ / "shot.png", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // The colour (0xRRGGBB) of pixel (x, y).
  static std::uint32_t at(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    std::uint32_t argb = 0;
    std::memcpy(&argb,
                cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s) +
                    static_cast<std::ptrdiff_t>(x) * 4,
                4);
    return argb & 0xFFFFFFU;
  }

  // The pixels of the picture the last run left, or empty.
  std::vector<std::uint32_t> pixels() const {
    const Surface s = picture();
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return {};
    const int width = cairo_image_surface_get_width(s.get());
    const int height = cairo_image_surface_get_height(s.get());
    std::vector<std::uint32_t> out;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) out.push_back(at(s.get(), x, y));
    }
    return out;
  }

  fs::path dir_;
};

// The script runs out: the picture of the opening scene at the asked size,
// the title band at the top right.
TEST_F(Snapshot, WrittenWhenTheScriptRunsOut) {
  const Outcome r = run("300 300 0 *3\n", "VISMO_SNAPSHOT_SIZE=400x300");
  ASSERT_EQ(r.status, 0) << r.errors;
  const Surface s = picture();
  ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS) << "no readable shot.png";
  EXPECT_EQ(cairo_image_surface_get_width(s.get()), 400);
  EXPECT_EQ(cairo_image_surface_get_height(s.get()), 300);
  EXPECT_EQ(at(s.get(), 250, 5), 0x243B53U);  // scene (500, 590)
}

// Quit through the quit button with script lines left over: the picture
// is written at VisEnd, at the default size.
// The script's quit: a click on the quit button's middle (buttons.h).
std::string quit_click() {
  const std::string at = std::to_string(middle(button::quit).x) + " " + std::to_string(middle(button::quit).y);
  return at + " 1\n" + at + " 0\n";
}

TEST_F(Snapshot, WrittenAtVisEnd) {
  const Outcome r = run("300 300 0 *3\n" + quit_click() + "300 300 0 *100\n", "");
  ASSERT_EQ(r.status, 0) << r.errors;
  const Surface s = picture();
  ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS) << "no readable shot.png";
  EXPECT_EQ(cairo_image_surface_get_width(s.get()), 1600);
  EXPECT_EQ(cairo_image_surface_get_height(s.get()), 1200);
}

// A picture that cannot be written ends the run with status 1 and a
// message naming the file: when the script runs out, and at VisEnd.
TEST_F(Snapshot, UnwritableFileEndsTheRunWithStatus1) {
  for (const std::string& script : {std::string("300 300 0 *3\n"), "300 300 0 *3\n" + quit_click()}) {
    const Outcome r = run(script, "VISMO_SNAPSHOT=no-such-dir/shot.png");
    EXPECT_EQ(r.status, 1) << script;
    EXPECT_NE(r.errors.find("vismo: cannot write the snapshot "), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("no-such-dir/shot.png"), std::string::npos) << r.errors;
  }
}

// The keyboard's focus ring: drawn around the focused control, and taken
// away without a trace when the focus moves on or the mouse is used.
TEST_F(Snapshot, FocusRingLeavesNoTrace) {
  const std::string size = "VISMO_SNAPSHOT_SIZE=1000x750";  // 1.25 pixels a unit
  // Without a key: the title band around the quit button (766..790, 568..590).
  ASSERT_EQ(run("300 300 0 *3\n", size).status, 0);
  const auto plain = pixels();
  ASSERT_FALSE(plain.empty());
  const std::size_t ring = 26 * 1000 + 955;  // scene (764, 579): left of the quit button
  EXPECT_EQ(plain[ring], 0x243B53U);

  // Shift+Tab from no focus goes to the last control, the quit button.
  ASSERT_EQ(run("300 300 0 *3\nkey Shift+Tab\n300 300 0\n", size).status, 0);
  const auto direct = pixels();
  ASSERT_EQ(direct.size(), plain.size());
  EXPECT_EQ(direct[ring], 0xE69F00U);

  // There by every control of the panel, one at a time, each ring drawn
  // and taken away again: the same picture.
  std::string walk = "300 300 0 *3\n";
  for (int i = 0; i < 22; ++i) walk += "key Tab\n300 300 0\n";
  ASSERT_EQ(run(walk, size).status, 0);
  const auto walked = pixels();
  ASSERT_EQ(walked.size(), direct.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < walked.size(); ++i) differ += walked[i] != direct[i] ? 1 : 0;
  EXPECT_EQ(differ, 0U);

  // A mouse press hides it.
  ASSERT_EQ(run(walk + "300 300 1\n300 300 0\n", size).status, 0);
  EXPECT_EQ(pixels(), plain);
}

// A size that is not WxH within 1..16384 ends the run at VisBegin.
TEST_F(Snapshot, MalformedSizeEndsTheRun) {
  for (const char* size : {"40", "0x10", "10x", "x10", "16385x10", "1600X1200", "-4x3"}) {
    const Outcome r = run("300 300 0\n", std::string("VISMO_SNAPSHOT_SIZE=") + size);
    EXPECT_EQ(r.status, 2) << size;
    EXPECT_NE(r.errors.find("VISMO_SNAPSHOT_SIZE"), std::string::npos) << size << ": " << r.errors;
    EXPECT_FALSE(fs::exists(dir_ / "shot.png")) << size;
  }
}

// The hundreds digit of the launch code chooses the language of the texts
// (1 English, 2 French, 3 German, 4 Spanish, from po/ beside the scene);
// 0 chooses the user's own, from LC_ALL, LC_MESSAGES or LANG, and English
// when there is no catalog for it.
TEST_F(Snapshot, LaunchCodeChoosesTheLanguage) {
  fs::copy(fs::path(LIFT_SCENE_PATH).parent_path() / "po", dir_ / "po");
  const std::string none = "LC_ALL= LC_MESSAGES= LANG= ";
  std::map<std::string, std::string> shots;
  for (const auto& [name, env] : std::vector<std::pair<std::string, std::string>>{
           {"english", none + "CMDSHOW=1100 LANG=fr_FR.UTF-8"},
           {"french", none + "CMDSHOW=1200"},
           {"german", none + "CMDSHOW=1300 LC_ALL=es_ES.UTF-8"},
           {"spanish", none + "CMDSHOW=1400"},
           {"system french", none + "CMDSHOW=1000 LANG=fr_BE.UTF-8"},
           {"system german", none + "CMDSHOW=1000 LANG=fr_FR.UTF-8 LC_MESSAGES=de_AT.UTF-8"},
           {"system C", none + "CMDSHOW=1000 LC_ALL=C"},
           {"system Italian, no catalog", none + "CMDSHOW=1000 LANG=it_IT.UTF-8"},
           {"hundreds digit 7, not mapped", none + "CMDSHOW=1700 LANG=de_DE.UTF-8"},
       }) {
    const Outcome r = run("300 300 0 *3\n", env + " VISMO_SNAPSHOT_SIZE=800x600");
    ASSERT_EQ(r.status, 0) << name << ": " << r.errors;
    EXPECT_EQ(r.errors, "") << name;
    shots[name] = picture_bytes();
  }
  EXPECT_EQ(shots["system french"], shots["french"]);
  EXPECT_EQ(shots["system german"], shots["german"]);
  for (const char* english : {"system C", "system Italian, no catalog", "hundreds digit 7, not mapped"}) {
    EXPECT_EQ(shots[english], shots["english"]) << english;
  }
  for (const char* other : {"french", "german", "spanish"}) EXPECT_NE(shots[other], shots["english"]) << other;
  EXPECT_NE(shots["french"], shots["german"]);
  EXPECT_NE(shots["spanish"], shots["german"]);
}

}  // namespace
