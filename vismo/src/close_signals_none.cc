// Close signals on systems without them (the browser); see
// close_signals.h. A close comes only from the window or the script.
#include "close_signals.h"

namespace vismo {

void catch_close_signals(int /*second_status*/) {}
const char* take_close_signal() {
  return nullptr;
}
void release_close_signals() {}

}  // namespace vismo
