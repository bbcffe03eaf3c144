// The keyboard's controls in LIFT.ANM against the program: each control's
// rectangle is exactly the rectangle the program hit-tests. The program's
// own procedures are probed, one unit inside each edge (the press counts)
// and on each edge (it does not, the bounds being strict), so the scene
// cannot drift from the program unnoticed.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lift_fixture.h"
#include "scene.h"

namespace {

struct Probe {
  int x;
  int y;
  bool inside;
};

// Four points one unit inside the edges, four on them.
std::vector<Probe> probes(const vismo::Control& c) {
  const int cx = c.x1 + (c.x2 - c.x1) / 2;
  const int cy = c.y1 + (c.y2 - c.y1) / 2;
  return {{c.x1 + 1, cy, true}, {c.x2 - 1, cy, true}, {cx, c.y1 + 1, true}, {cx, c.y2 - 1, true},
          {c.x1, cy, false},    {c.x2, cy, false},    {cx, c.y1, false},    {cx, c.y2, false}};
}

const vismo::ControlSet& control_set(const vismo::Scene& scene, const std::string& opener) {
  for (const auto& set : scene.control_sets) {
    if (set.opener == opener) return set;
  }
  throw std::runtime_error("LIFT.ANM has no controls " + opener);
}

class SceneControls : public Lift {
 protected:
  void SetUp() override {
    std::vector<vismo::Diagnostic> diagnostics;
    auto loaded = vismo::load_scene_file(LIFT_SCENE_PATH, diagnostics);
    ASSERT_TRUE(loaded.has_value());
    scene = std::move(*loaded);
    start();
  }
  vismo::Scene scene;
};

// What a left click on each panel control raises in one poll.
const std::map<std::string, std::function<bool()>>& panel_actions() {
  static const std::map<std::string, std::function<bool()>> actions = {
      {"help", [] { return banner_request == 1; }},
      {"steps", [] { return echelon_request == 1; }},
      {"ramps", [] { return trapeze_request == 1; }},
      {"accel_down", [] { return accel_down_request == 1; }},
      {"accel_up", [] { return accel_up_request == 1; }},
      {"load_down", [] { return load_down_request == 1; }},
      {"load_up", [] { return load_up_request == 1; }},
      {"counter_down", [] { return counterweight_down_request == 1; }},
      {"counter_up", [] { return counterweight_up_request == 1; }},
      {"friction_down", [] { return friction_down_request == 1; }},
      {"friction_up", [] { return friction_up_request == 1; }},
      {"lever_down", [] { return lever_down_request == 1; }},
      {"lever_up", [] { return lever_up_request == 1; }},
      {"options", [] { return options_request == 1; }},
      {"erase", [] { return erase_request == 1; }},
      {"pause", [] { return pause_request == 1; }},
      {"step", [] { return single_step_mode == 1; }},
      {"slower", [] { return slower_request == 1; }},
      {"faster", [] { return faster_request == 1; }},
      {"reset", [] { return reset_request == 1; }},
      {"legend", [] { return symbols_request == 1; }},
      {"quit", [] { return quit_requested == 1; }},
  };
  return actions;
}

TEST_F(SceneControls, PanelControlsAreTheButtonsTheProgramTests) {
  const auto& panel = control_set(scene, "");
  EXPECT_EQ(panel.controls.size(), panel_actions().size());
  for (const vismo::Control& control : panel.controls) {
    const auto action = panel_actions().find(control.name);
    ASSERT_NE(action, panel_actions().end()) << "no action known for the control " << control.name;
    for (const Probe& p : probes(control)) {
      single_step_mode = 0;
      quit_requested = 0;
      rt.press(p.x, p.y, 1);
      rt.press(p.x, p.y, 0);
      poll_control_panel();
      EXPECT_EQ(action->second(), p.inside) << control.name << " at " << p.x << "," << p.y;
      rt.script.clear();
    }
  }
}

// The colour index each box of the options dialog marks, and the value it
// stores there.
struct Mark {
  colour_index* mark;
  colour_index value;
};

const std::map<std::string, Mark>& dialog_marks() {
  static const std::map<std::string, Mark> marks = {
      {"motor_off", {&colvis0, colour_off}},    {"motor_on", {&colvis0, colour_on}},
      {"cabin_off", {&colvis2, colour_off}},    {"cabin_on", {&colvis2, colour_on}},
      {"friction_off", {&colvis3, colour_off}}, {"friction_on", {&colvis3, colour_on}},
      {"counter_off", {&colvis4, colour_off}},  {"counter_on", {&colvis4, colour_on}},
      {"table_off", {&colvis6, colour_off}},    {"table_on", {&colvis6, colour_on}},
      {"grid_off", {&colvis10, colour_on}},     {"grid_on", {&colvis11, colour_on}},
      {"motoring_off", {&colvis20, colour_on}}, {"motoring_on", {&colvis21, colour_on}},
      {"braking_off", {&colvis30, colour_on}},  {"braking_on", {&colvis31, colour_on}},
  };
  return marks;
}

TEST_F(SceneControls, DialogControlsAreTheBoxesTheDialogTests) {
  const auto& dialog = control_set(scene, "MENUVISU");
  EXPECT_EQ(dialog.controls.size(), dialog_marks().size());
  for (const vismo::Control& control : dialog.controls) {
    const auto mark = dialog_marks().find(control.name);
    ASSERT_NE(mark, dialog_marks().end()) << "no mark known for the box " << control.name;
    const colour_index other = mark->second.value == colour_on ? colour_off : colour_on;
    for (const Probe& p : probes(control)) {
      *mark->second.mark = other;
      mouse_buttons = 0;  // as the pass's poll leaves it for the dialog
      options_request = 1;
      rt.press(p.x, p.y, 1);
      rt.press(p.x, p.y, 2);  // closes the dialog
      process_menu_requests();
      EXPECT_EQ(*mark->second.mark == mark->second.value, p.inside) << control.name << " at " << p.x << "," << p.y;
      rt.script.clear();
    }
  }
}

TEST_F(SceneControls, BannerControlsAreTheMenusChoices) {
  const std::map<std::string, std::string> pages = {{"page_use", "USE"}, {"page_works", "FONC"}, {"page_model", "REM"}};
  const auto& banner = control_set(scene, "BANDO");
  EXPECT_EQ(banner.controls.size(), pages.size());
  for (const vismo::Control& control : banner.controls) {
    ASSERT_EQ(pages.count(control.name), 1U) << "no page known for the choice " << control.name;
    for (const Probe& p : probes(control)) {
      rt.clear();
      banner_request = 1;
      rt.press(p.x, p.y, 1);
      rt.press(p.x, p.y, 0);
      process_menu_requests();
      ASSERT_GE(execs().size(), 2U);
      // Outside every choice the banner is played again.
      EXPECT_EQ(execs()[1], p.inside ? pages.at(control.name) : "BANDO") << control.name << " at " << p.x << "," << p.y;
      rt.script.clear();
    }
  }
}

}  // namespace
