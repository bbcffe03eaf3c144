// starter: starts the tab program with its launch code and ends at once.
#include <cstdio>

#include "platform/platform.h"

namespace {

// The code the tab program receives from the starter.
constexpr unsigned starter_launch_code = 26000;

// A tab program that cannot be started is said on stderr; the starter
// ends as it does otherwise.
void start_tab_program() {
  const unsigned result = WinExec("Tabora.exe", starter_launch_code);
  if (!program_started(result)) {
    std::fprintf(stderr, "starter: could not start Tabora.exe with the launch code %u: %s\n", starter_launch_code,
                 start_failure_reason(result));
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous_instance*/, LPSTR /*command_line*/, int /*show_code*/) {
  start_tab_program();
  return 0;
}
