// A close asked for by the user, and how the runtime sees it through.
//
// A program built on the runtime has its own way to end (LIFT's quit
// button), and ending by it is what counts: that is where the program
// hands over to whatever comes next. So a close (the window's close
// button, a SIGTERM, SIGINT or SIGHUP, a mouse script's `close` line)
// does not end the process. From the next VisMouse on, the program is
// told the scene's close sequence (`close-click`, `close-mouse`), one
// mouse state per call, again from its start when it runs out, until it
// ends by its own path. The scene chooses the sequence so that it reaches
// the program's way out from every state the program can be in (a dialog,
// a menu, a held button).
//
// The runtime ends the process itself only
//   - at once, with status 0, when the scene declares no close sequence
//     (or none loaded);
//   - with status 3 and a message on stderr when the program has not
//     ended within `patience` of the close, or when the user asks again:
//     a second window close at least a second after the first (quicker,
//     it is one double click), a signal after a window or script close,
//     or a second signal (which ends it from the signal handler, see
//     close_signals.h).
//
// Each backend owns one CloseRequest and calls it with a line or two:
// scene_loaded when the scene has loaded, request on a close, next_state
// first in every poll of the mouse, check in every play.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "backend.h"
#include "scene.h"

namespace vismo {

class CloseRequest {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the program has to end once a close has been asked for.
  static constexpr std::chrono::seconds patience{5};
  // The exit status of a process the runtime had to end after a close.
  static constexpr int ended_by_runtime = 3;

  // Created with its backend at VisBegin: from then on SIGTERM, SIGINT and
  // SIGHUP ask for a close instead of ending the process. `now` tells the
  // time (a backend tested with a fake clock passes its own).
  explicit CloseRequest(std::function<Clock::time_point()> now = [] { return Clock::now(); });
  // Destroyed with its backend at VisEnd: the signals end the process again.
  ~CloseRequest();
  CloseRequest(const CloseRequest&) = delete;
  CloseRequest& operator=(const CloseRequest&) = delete;

  enum class From : std::uint8_t { window, script, signal };

  // Called by the backend when the scene has loaded: what a close means.
  void scene_loaded(const Scene& scene) { sequence_ = scene.close_sequence; }
  // Called by the backend when the user asks to close (the window's close
  // event, the script's `close` line). May end the process (see above).
  void request(From from, std::string_view what);
  // Called by the backend first in every poll of the mouse: while a close
  // is under way, the state to report; nothing otherwise. Takes a signal
  // caught since the last call and watches the time.
  std::optional<MouseState> next_state();
  // Called by the backend in every play: takes a signal caught since the
  // last call and watches the time.
  void check();
  bool under_way() const { return since_.has_value(); }

 private:
  std::function<Clock::time_point()> now_;
  std::vector<MouseStep> sequence_;
  std::size_t next_ = 0;                     // the step reported next
  std::optional<Clock::time_point> since_;   // when the close was asked for
  std::optional<Clock::time_point> window_;  // the last close of the window
};

}  // namespace vismo
