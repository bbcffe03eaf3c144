// Called by VisBegin without VISMO_SCRIPT: joins the window backend to the
// build's window system (window_SYSTEM.cc, chosen by CMake with
// LIFTSIM_WINDOW), or says why no window can be shown.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "backend.h"
#include "backend_window.h"
#include "window_system.h"

namespace vismo {

std::unique_ptr<Backend> make_window_backend(Keyboard& keyboard) {
  std::unique_ptr<WindowSystem> system = make_window_system();
  std::string why = "this build has no window system";
  if (!system || !system->connect(why)) {
    std::fprintf(stderr,
                 "vismo: cannot open a window: %s\n"
                 "vismo: a window needs a display: run the program on a desktop, or under a virtual one,\n"
                 "vismo: e.g. `xvfb-run ./program`; or run it headless with VISMO_SCRIPT=FILE\n"
                 "vismo: (mouse states from FILE, no window; see docs/scene-format.md).\n",
                 why.c_str());
    return nullptr;
  }
  WindowBackendOptions options;
  options.keyboard = &keyboard;
  if (const char* stats = std::getenv("VISMO_STATS"); stats != nullptr && *stats != '\0') options.stats_path = stats;
  // The window itself waits for the scene, whose proportions it takes.
  return make_window_backend(std::move(system), std::move(options));
}

}  // namespace vismo
