// LIFT.ANM paints what the scene it replaced painted. The scene was once
// written out in full, every copy of every part by hand; that file is kept
// as tests/scene/LIFT-flat.ANM. The scene as it is now (colours, styles,
// labels, symbols, plays and repeats) must give the same pixels, command
// by command, after the same commands and with the same variables, in
// the views, dialogs and pages a session shows.
//
// One difference is on purpose: the pulley now turns by ROTROU × 0.44 /
// 1.15, so that its rim moves with the rope. The states here keep ROTROU
// at 0; LiftScene.PulleyRimMovesWithTheRope checks the turn.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bound_scene.h"
#include "canvas.h"

namespace vismo {
namespace {

using testing_scene::Bound;

// The old and the new scene side by side, each on a canvas of its own:
// every step is done to both.
class Both {
 public:
  Both(int width, int height) : old_(LIFT_FLAT_PATH), new_(LIFT_SCENE_PATH), width_(width), height_(height) {}

  void number(std::string_view name, double value) {
    old_.number(name, value);
    new_.number(name, value);
  }
  void pair(std::string_view name, double x, double y) {
    old_.pair(name, x, y);
    new_.pair(name, x, y);
  }
  void cabin(double metres) {
    old_.cabin(metres);
    new_.cabin(metres);
  }
  // The variables as at the start, and empty canvases.
  void fresh() {
    old_.reset();
    new_.reset();
    old_canvas_ = std::make_unique<Canvas>(old_.scene(), width_, height_);
    new_canvas_ = std::make_unique<Canvas>(new_.scene(), width_, height_);
  }
  void play(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
      old_canvas_->play(old_.command(name), old_.bindings());
      new_canvas_->play(new_.command(name), new_.bindings());
    }
  }

  // "" when both canvases hold the same pixels; else where they differ.
  std::string difference() const {
    old_canvas_->flush();
    new_canvas_->flush();
    const DeviceRect all{0, 0, width_, height_};
    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    old_canvas_->surface().read_pixels(all, a);
    new_canvas_->surface().read_pixels(all, b);
    long count = 0;
    std::string first;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] == b[i]) continue;
      if (count++ == 0) {
        const auto x = static_cast<int>(i % static_cast<std::size_t>(width_));
        const auto y = static_cast<int>(i / static_cast<std::size_t>(width_));
        const auto [sx, sy] = old_canvas_->view().to_scene(x + 0.5, y + 0.5);
        std::array<char, 120> line{};
        std::snprintf(line.data(), line.size(), "first at scene (%.1f, %.1f): #%06x before, #%06x now", sx, sy,
                      a[i] & 0xFFFFFFU, b[i] & 0xFFFFFFU);
        first = line.data();
      }
    }
    if (a.size() != b.size()) return "the pictures differ in size";
    return count == 0 ? "" : std::to_string(count) + " pixels differ, " + first;
  }

  const Scene& scene() const { return new_.scene(); }

 private:
  Bound old_;
  Bound new_;
  int width_;
  int height_;
  std::unique_ptr<Canvas> old_canvas_;
  std::unique_ptr<Canvas> new_canvas_;
};

// A situation of a session: variables and the commands played before the
// command under test.
struct Situation {
  const char* name;
  std::function<void(Both&)> before;
};

const std::vector<Situation>& situations() {
  static const std::vector<Situation> all = {
      {"on a fresh canvas", [](Both&) {}},
      {"after the opening picture", [](Both& both) { both.play({"INLIFT"}); }},
      {"in a travel, free-body view, table and arrows on",
       [](Both& both) {
         both.cabin(3.0);
         both.pair("TALNUM", 1, 1);
         both.pair("TALMOT", 0.4, 0.4);
         both.pair("TALFROT", 0.15, 0.15);
         both.pair("TALPOIDT", 0.5, 0.5);
         both.pair("TALKPOID", -0.6, -0.6);
         both.pair("TALCAISS", 1, 0.8);
         both.number("GODROUE", 43);
         for (const char* mark : {"colvis0", "colvis2", "colvis3", "colvis4", "colvis6"}) both.number(mark, 4);
         both.play({"INLIFT", "ISOL", "NOCHGE", "CADRVAL", "LIFT", "RESETON"});
       }},
      {"plot view with curves, ramps, paused, dialog closed",
       [](Both& both) {
         both.number("colvis11", 4);
         both.number("colvis21", 4);
         both.number("GODROUE", 44);
         both.pair("TALNUM", 1, 1);
         both.play({"INLIFT", "TRAPEZE", "STOP", "TRACE", "AXES"});
         for (int step = 0; step <= 12; ++step) {
           both.cabin(0.4 * step);
           both.pair("POSPNTR", 250 + 12 * step, 51 + 9 * step);
           both.pair("POSPNTP", 250 + 12 * step, 51 + 3 * step);
           both.play({"LIFT"});
         }
         both.play({"MENUVISU", "MANETE", "LIFT", "BANDO"});
       }},
      {"a help page over the plot view",
       [](Both& both) {
         both.play({"INLIFT", "TRACE", "AXES", "BANDO", "FONC", "DECOR", "ECHELON", "CHGE", "CADRVAL", "AXES"});
       }},
  };
  return all;
}

class Rewrite : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(Rewrite, EveryCommandPaintsAsBefore) {
  const auto [width, height] = GetParam();
  Both both(width, height);
  std::vector<std::string> names;
  for (const Command& command : both.scene().commands) names.push_back(command.name);
  for (const Situation& situation : situations()) {
    for (const std::string& name : names) {
      both.fresh();
      situation.before(both);
      both.play({name});
      EXPECT_EQ(both.difference(), "") << name << " " << situation.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Rewrite, testing::Values(std::pair{1600, 1200}, std::pair{1088, 816}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& size) {
                           return std::to_string(size.param.first) + "x" + std::to_string(size.param.second);
                         });

}  // namespace
}  // namespace vismo
