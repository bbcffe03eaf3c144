// Passes per second of the main loop over complete travels, with every
// runtime call reduced to a stub: the cost of the simulation itself,
// without drawing. One iteration is one whole travel, up or down in turn,
// started by a click on the lever; each profile is chosen at rest through
// the panel's buttons, as a user would, before its travels are timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>

#include "buttons.h"
#include "routines.h"
#include "state.h"

namespace {

// Clicks the stub mouse still has to give, each a press then a release.
std::deque<button_point> clicks;
bool release_next = false;
button_point pressed_at{};

void click(const button_rect& button) {
  clicks.push_back(middle(button));
}

bool clicks_taken_and_at_rest() {
  return clicks.empty() && !release_next && moving_up == 0 && moving_down == 0;
}

// Runs passes until every click has been taken and the lift is at rest;
// returns how many.
std::int64_t settle() {
  std::int64_t passes = 0;
  do {
    main_loop_pass();
    ++passes;
  } while (!clicks_taken_and_at_rest());
  return passes;
}

void start_once() {
  static bool started = false;
  if (!started) {
    start_up(1000);
    started = true;
  }
}

}  // namespace

extern "C" {
int32_t VisBegin(int32_t /*mode*/) {
  return 0;
}
int32_t VisLoad(const char* /*file_name*/) {
  return 0;
}
int32_t VisLink(const char* /*layer*/, const char* /*variable*/, void* /*address*/) {
  return 0;
}
int32_t VisExec(const char* /*command*/) {
  return 0;
}
int32_t VisEnd(void) {
  return 0;
}

int32_t VisMouse(int32_t /*device*/, int32_t* x, int32_t* y, int32_t* buttons) {
  *x = 300;
  *y = 300;
  *buttons = 0;
  if (release_next) {
    *x = pressed_at.x;
    *y = pressed_at.y;
    release_next = false;
  } else if (!clicks.empty()) {
    pressed_at = clicks.front();
    clicks.pop_front();
    *x = pressed_at.x;
    *y = pressed_at.y;
    *buttons = 1;
    release_next = true;
  }
  return 0;
}
}

// range(0): 0 the step profile at 1 m/s2 (a travel of 5000 passes), 1 the
// ramp profile at 9 m/s2 (2520 passes).
void BM_TravelPasses(benchmark::State& state) {
  start_once();
  const bool ramps = state.range(0) == 1;
  click(ramps ? button::trapeze : button::echelon);
  for (int i = 0; i < 4; ++i) click(ramps ? button::accel_up : button::accel_down);
  settle();
  std::int64_t passes = 0;
  for (auto _ : state) {
    click(position == 0.0 ? button::lever_up : button::lever_down);
    passes += settle();
  }
  benchmark::DoNotOptimize(position);
  state.SetItemsProcessed(passes);
  state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
  state.counters["passes_per_travel"] =
      benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TravelPasses)->Arg(0)->Arg(1)->ArgName("ramp");

BENCHMARK_MAIN();
