// The fixture of the simulation tests: the real liftsim procedures on their
// real state, started as the program starts, against the recording runtime.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buttons.h"
#include "recording_runtime.h"
#include "routines.h"
#include "state.h"

// Where the tests click: the middle of each button (buttons.h).
using Spot = button_point;
namespace spot {
constexpr Spot banner = middle(button::banner);
constexpr Spot options = middle(button::options);
constexpr Spot erase = middle(button::erase);
constexpr Spot pause = middle(button::pause);
constexpr Spot slower = middle(button::slower);
constexpr Spot faster = middle(button::faster);
constexpr Spot symbols = middle(button::symbols);
constexpr Spot single_step = middle(button::single_step);
constexpr Spot echelon = middle(button::echelon);
constexpr Spot trapeze = middle(button::trapeze);
constexpr Spot accel_down = middle(button::accel_down);
constexpr Spot accel_up = middle(button::accel_up);
constexpr Spot load_down = middle(button::load_down);
constexpr Spot load_up = middle(button::load_up);
constexpr Spot counterweight_down = middle(button::counterweight_down);
constexpr Spot counterweight_up = middle(button::counterweight_up);
constexpr Spot friction_down = middle(button::friction_down);
constexpr Spot friction_up = middle(button::friction_up);
constexpr Spot lever_down = middle(button::lever_down);
constexpr Spot lever_up = middle(button::lever_up);
constexpr Spot reset = middle(button::reset);
constexpr Spot quit = middle(button::quit);
constexpr Spot nowhere{300, 300};  // on the picture of the lift, where no button is
}  // namespace spot

class Lift : public ::testing::Test {
 protected:
  recording::Runtime& rt = recording::runtime();

  // Starts as the program does, with `code` as launch code (1000: clock
  // level 0, time_step 1), and forgets what start-up played.
  void start(int code = 1000) {
    start_up(code);
    rt.clear();
  }
  void click(Spot s) { rt.click(s.x, s.y); }
  void pass(int n = 1) {
    for (int i = 0; i < n; ++i) main_loop_pass();
  }
  // Runs passes until the lift is at rest; returns how many ran.
  int run_until_rest(int limit = 10'000'000) {
    int passes = 0;
    do {
      main_loop_pass();
      ++passes;
    } while ((moving_up != 0 || moving_down != 0) && passes < limit);
    return passes;
  }
  // Clicks the lever and runs the whole travel; returns its passes.
  int travel(Spot lever) {
    click(lever);
    return run_until_rest();
  }
  std::vector<std::string> execs() const { return rt.execs(); }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& e : rt.execs()) n += e == name ? 1 : 0;
    return n;
  }
};

inline std::string text_of(const scene_text& t) {
  return std::string(t.chars.data(), t.length);
}
