// The close of a program through its own way out; see close_request.h.
#include "close_request.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "close_signals.h"

namespace vismo {

namespace {

// Two window closes closer together than this are one double click.
constexpr auto double_click = std::chrono::seconds(1);

}  // namespace

CloseRequest::CloseRequest(std::function<Clock::time_point()> now) : now_(std::move(now)) {
  catch_close_signals(ended_by_runtime);
}

CloseRequest::~CloseRequest() {
  release_close_signals();
}

void CloseRequest::request(From from, std::string_view what) {
  const auto now = now_();
  // Without a sequence the program has no way to be told: it ends here,
  // as a close of a program without a window of its own would end it.
  if (sequence_.empty()) std::exit(0);
  if (since_) {
    if (from == From::window && window_ && now - *window_ < double_click) return;
    std::fprintf(stderr, "vismo: asked to close again (%.*s) before the program ended; ending it\n",
                 static_cast<int>(what.size()), what.data());
    std::exit(ended_by_runtime);
  }
  since_ = now;
  next_ = 0;
  if (from == From::window) window_ = now;
}

void CloseRequest::check() {
  if (const char* name = take_close_signal()) request(From::signal, name);
  if (since_ && now_() - *since_ > patience) {
    std::fprintf(stderr, "vismo: the program did not end within %d s of the close; ending it\n",
                 static_cast<int>(patience.count()));
    std::exit(ended_by_runtime);
  }
}

std::optional<MouseState> CloseRequest::next_state() {
  check();
  if (!since_) return std::nullopt;
  const MouseStep& step = sequence_[next_];
  next_ = (next_ + 1) % sequence_.size();
  return MouseState{step.x, step.y, step.buttons};
}

}  // namespace vismo
