// The window backend: the window policy, once for every window system.
//
// make_window_backend() (backend.h) joins it to the build's window system;
// tests join it to a fake one. It is painter- and system-neutral: it
// paints through a Canvas whose surfaces the window system makes, and
// talks to the system only through WindowSystem (window_system.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "window_system.h"

namespace vismo {

// Input that does not come from the window system, handled as its events
// are (a close asked for by a signal, say). The backend looks at every
// source whenever it looks at the window's events, and never waits on
// one: a source's event is seen at the latest when a wait ends (16 ms).
class InputSource {
 public:
  virtual ~InputSource() = default;
  InputSource() = default;
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  // Takes one event, if one is waiting.
  virtual bool next_event(WindowEvent& event) = 0;
};

class Keyboard;

struct WindowBackendOptions {
  using Clock = std::chrono::steady_clock;
  // The time; a fake clock in tests, advanced by the fake window system's
  // waits.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // VISMO_STATS: the file the backend appends its lines to; empty: none.
  std::string stats_path;
  std::vector<std::unique_ptr<InputSource>> inputs;
  // Turns keys into mouse states and draws the focus ring (keyboard.h);
  // none: keys only count as input.
  Keyboard* keyboard = nullptr;
};

// The backend over `system`, which has connected to its display already.
std::unique_ptr<Backend> make_window_backend(std::unique_ptr<WindowSystem> system, WindowBackendOptions options);

}  // namespace vismo
