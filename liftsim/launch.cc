// The launch code: three decimal digits handed over by the tab program in
// the show code, and handed back at quit in the return code.
#include <cmath>
#include <cstdio>

#include "platform/platform.h"
#include "routines.h"
#include "state.h"

// Called first by start_up, before the runtime starts. Hundreds digit: the
// scene value KL; tens: the starting clock level; units: an option handed
// back, where 9 also asks for the display to be restored at quit.
void decode_launch_code(int code) {
  KL = (code % 1000) / 100;
  const int n = (code % 100) / 10;
  time_scale_level = n;
  time_divisor = static_cast<float>(std::pow(2.0, n));
  time_step = 1.0F / time_divisor;
  saved_time_step = time_step;
  ROTAIGU = static_cast<float>(ROTAIGU + 22.5 * n);
  const int units = code % 10;
  launch_option = units;
  if (units == 9) {
    launch_option = 0;
    restore_display = 9;
  }
}

// 1 in the thousands, KL as received, the clock level as the user left it,
// and the option digit (9 comes back as 0).
std::int32_t return_code() {
  return 1000 + 100 * KL + 10 * time_scale_level + launch_option;
}

// Called by poll_control_panel in the pass in which quit is clicked. Starts
// the programs and never waits for them. A program that could not be
// started is said on stderr, one line each, and the quit goes on.
void quit_to_tab_program() {
  if (restore_display == 9) {
    const unsigned display_tool = WinExec("Scrnfix.exe /RESTORE", 5);
    if (!program_started(display_tool)) {
      std::fprintf(stderr, "liftsim: could not start Scrnfix.exe /RESTORE to restore the display: %s\n",
                   start_failure_reason(display_tool));
    }
  }
  const std::int32_t code = return_code();
  const bool in_parent = SetCurrentDirectoryA("..") != 0;
  const unsigned tab_program = WinExec("Tabora.exe", static_cast<unsigned>(code));
  if (!program_started(tab_program)) {
    std::fprintf(stderr, "liftsim: could not start Tabora.exe with the return code %d from %s: %s\n", code,
                 in_parent ? "the parent directory" : "the current directory (.. could not be entered)",
                 start_failure_reason(tab_program));
  }
  quit_requested = 1;
}
