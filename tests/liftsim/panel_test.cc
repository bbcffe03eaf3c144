// The control panel poll: which request each press raises, the strict and
// the inclusive edges, and the wait for the release.
#include <set>
#include <string>

#include "lift_fixture.h"
#include "named_case.h"

namespace {

using named_case::PrintTo;

struct NamedFlag {
  const char* name;
  byte* flag;
};

const NamedFlag request_flags[] = {
    {"banner", &banner_request},
    {"options", &options_request},
    {"erase", &erase_request},
    {"symbols", &symbols_request},
    {"reset", &reset_request},
    {"pause", &pause_request},
    {"resume", &resume_request},
    {"slower", &slower_request},
    {"faster", &faster_request},
    {"echelon", &echelon_request},
    {"trapeze", &trapeze_request},
    {"accel_down", &accel_down_request},
    {"accel_up", &accel_up_request},
    {"load_down", &load_down_request},
    {"load_up", &load_up_request},
    {"counterweight_down", &counterweight_down_request},
    {"counterweight_up", &counterweight_up_request},
    {"friction_down", &friction_down_request},
    {"friction_up", &friction_up_request},
    {"lever_down", &lever_down_request},
    {"lever_up", &lever_up_request},
};

std::set<std::string> raised() {
  std::set<std::string> names;
  for (const auto& f : request_flags) {
    if (*f.flag != 0) names.insert(f.name);
  }
  return names;
}

struct PressCase {
  const char* name;
  Spot at;
  int buttons;
  std::set<std::string> requests;
  int polls;  // VisMouse calls made by the poll: 1, or 2 when it waited out a release
};

class Press : public Lift, public ::testing::WithParamInterface<PressCase> {};

TEST_P(Press, RaisesItsRequestsForOnePass) {
  const PressCase& c = GetParam();
  start();
  rt.polls = 0;
  rt.press(c.at.x, c.at.y, c.buttons);
  rt.press(c.at.x, c.at.y, 0);
  poll_control_panel();
  EXPECT_EQ(raised(), c.requests);
  EXPECT_EQ(rt.polls, c.polls);
  // The next pass rewrites every flag.
  poll_control_panel();
  EXPECT_TRUE(raised().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Panel, Press,
    ::testing::Values(
        PressCase{"banner", spot::banner, 1, {"banner"}, 2},
        PressCase{"options_held_does_not_wait", spot::options, 1, {"options"}, 1},
        PressCase{"erase_raises_options_too", spot::erase, 1, {"options", "erase"}, 2},
        PressCase{"pause", spot::pause, 1, {"pause"}, 2}, PressCase{"slower", spot::slower, 1, {"slower"}, 2},
        PressCase{"faster", spot::faster, 1, {"faster"}, 2}, PressCase{"symbols", spot::symbols, 1, {"symbols"}, 2},
        PressCase{"echelon", spot::echelon, 1, {"echelon"}, 2}, PressCase{"trapeze", spot::trapeze, 1, {"trapeze"}, 2},
        PressCase{"accel_down", spot::accel_down, 1, {"accel_down"}, 2},
        PressCase{"accel_up", spot::accel_up, 1, {"accel_up"}, 2},
        PressCase{"load_down", spot::load_down, 1, {"load_down"}, 2},
        PressCase{"load_up", spot::load_up, 1, {"load_up"}, 2},
        PressCase{"counterweight_down", spot::counterweight_down, 1, {"counterweight_down"}, 2},
        PressCase{"counterweight_up", spot::counterweight_up, 1, {"counterweight_up"}, 2},
        PressCase{"friction_down", spot::friction_down, 1, {"friction_down"}, 2},
        PressCase{"friction_up", spot::friction_up, 1, {"friction_up"}, 2},
        PressCase{"lever_down", spot::lever_down, 1, {"lever_down"}, 2},
        PressCase{"lever_up", spot::lever_up, 1, {"lever_up"}, 2}, PressCase{"reset", spot::reset, 1, {"reset"}, 2},
        PressCase{"unmarked_button_is_only_waited_out", middle(button::unused), 1, {}, 2},
        // Left presses need to be strictly inside.
        PressCase{"banner_left_edge", {button::banner.x1, spot::banner.y}, 1, {}, 1},
        PressCase{"banner_right_edge", {button::banner.x2, spot::banner.y}, 1, {}, 1},
        PressCase{"lever_up_top_edge", {spot::lever_up.x, button::lever_up.y2}, 1, {}, 1},
        PressCase{"outside_every_button", spot::nowhere, 1, {}, 1},
        // Right presses: edges count as inside the pause button.
        PressCase{"right_on_pause_edge", {button::pause.x1, spot::pause.y}, 2, {}, 1},
        PressCase{"right_inside_pause", spot::pause, 2, {}, 1},
        PressCase{"right_elsewhere_resumes", spot::nowhere, 2, {"resume"}, 1},
        PressCase{"right_on_a_setting_button", spot::load_up, 2, {"resume"}, 1}),
    named_case::Name());

TEST_F(Lift, OneClickRaisesExactlyOneRequestAfterItsRelease) {
  start();
  rt.polls = 0;
  // Held for three polls, released at another place.
  rt.press(spot::lever_up.x, spot::lever_up.y, 1, 3);
  rt.press(10, 10, 0);
  poll_control_panel();
  EXPECT_EQ(raised(), std::set<std::string>{"lever_up"});
  EXPECT_EQ(rt.polls, 4);
  EXPECT_EQ(mouse_buttons, 0);
  EXPECT_EQ(mouse_x, 10);
  EXPECT_EQ(mouse_y, 10);
}

struct SingleStepCase {
  const char* name;
  std::vector<recording::Mouse> presses;  // each followed by a release
  byte mode;
};

constexpr Spot step = spot::single_step;

class SingleStepButton : public Lift, public ::testing::WithParamInterface<SingleStepCase> {};

TEST_P(SingleStepButton, ModeFollowsLeftClicksOnItAndRightPressesOutside) {
  start();
  for (const auto& m : GetParam().presses) {
    rt.press(m.x, m.y, m.buttons);
    rt.press(m.x, m.y, 0);
    poll_control_panel();
  }
  EXPECT_EQ(single_step_mode, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Panel, SingleStepButton,
    ::testing::Values(SingleStepCase{"left_click_sets", {{step.x, step.y, 1}}, 1},
                      SingleStepCase{"second_click_keeps", {{step.x, step.y, 1}, {step.x, step.y, 1}}, 1},
                      SingleStepCase{"right_on_its_edge_keeps",
                                     {{step.x, step.y, 1}, {button::single_step.x1, button::single_step.y1, 2}},
                                     1},
                      SingleStepCase{"right_outside_ends", {{step.x, step.y, 1}, {spot::pause.x, spot::pause.y, 2}}, 0},
                      SingleStepCase{"left_elsewhere_keeps", {{step.x, step.y, 1}, {300, 300, 1}}, 1}),
    named_case::Name());

}  // namespace
