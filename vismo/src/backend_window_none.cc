// Stands in for the window backend in builds without a window system
// (-DLIFTSIM_WINDOW=none): VisBegin calls it when no VISMO_SCRIPT is set,
// and the program ends with this explanation.
#include <cstdio>

#include "backend.h"

namespace vismo {

std::unique_ptr<Backend> make_window_backend(Keyboard& /*keyboard*/) {
  std::fputs(
      "vismo: this build has no window (configured with LIFTSIM_WINDOW=none); "
      "set VISMO_SCRIPT=FILE to run headless with a mouse script\n",
      stderr);
  return nullptr;
}

}  // namespace vismo
