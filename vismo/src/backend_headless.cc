// The headless backend, chosen by VisBegin when VISMO_SCRIPT names a
// script of mouse states. It never waits: the tests of a program and its
// trace runs go as fast as the program computes. Each VisMouse call takes
// the next state of the script, read a line at a time, so a long script
// or a large repeat count costs no memory (mouse_script.h). A `key` line is
// a key pressed (keyboard.h): the mouse states it makes go to the next
// calls. A `close` line, or a close signal, starts a close as a window's
// close button would (close_request.h).
//
// It draws nothing, unless VISMO_SNAPSHOT=FILE.png asks for a picture:
// then every play is painted offscreen (snapshot.h) and the picture is
// written when the script runs out and at VisEnd. Without it no canvas
// exists and a play costs nothing.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "backend.h"
#include "close_request.h"
#include "keyboard.h"
#include "mouse_script.h"
#include "snapshot.h"

namespace vismo {

namespace {

template <typename T>
std::optional<T> to_integer(std::string_view text) {
  T value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// An environment variable; an empty value counts as unset.
const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// VISMO_SNAPSHOT_SIZE: WxH in pixels, each 1 to 16384; default 1600x1200.
// A malformed value ends the process with status 2, as a bad script does.
std::pair<int, int> snapshot_size() {
  constexpr int largest = 16384;
  const char* text = environment("VISMO_SNAPSHOT_SIZE");
  if (text == nullptr) return {1600, 1200};
  const std::string_view size(text);
  const std::size_t x = size.find('x');
  const auto w = x == std::string_view::npos ? std::nullopt : to_integer<int>(size.substr(0, x));
  const auto h = x == std::string_view::npos ? std::nullopt : to_integer<int>(size.substr(x + 1));
  if (!w || !h || *w < 1 || *h < 1 || *w > largest || *h > largest) {
    std::fprintf(stderr, "vismo: VISMO_SNAPSHOT_SIZE=%s: expected WIDTHxHEIGHT in pixels, e.g. 1600x1200\n", text);
    std::exit(2);
  }
  return {*w, *h};
}

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend(std::string path, void (*on_end_of_script)(), Keyboard& keyboard)
      : path_(std::move(path)),
        file_(path_, std::ios::binary),
        on_end_of_script_(on_end_of_script),
        keyboard_(&keyboard) {
    if (!file_) {
      std::fprintf(stderr, "vismo: cannot read the mouse script %s: %s\n", path_.c_str(), std::strerror(errno));
      std::exit(2);
    }
    if (const char* picture = environment("VISMO_SNAPSHOT")) {
      const auto [width, height] = snapshot_size();
      // From the directory current now: a program may change it before VisEnd.
      std::error_code error;
      const std::filesystem::path absolute = std::filesystem::absolute(picture, error);
      snapshot_ = make_snapshot(error ? std::string(picture) : absolute.string(), width, height);
    }
  }

  // VisEnd destroys the backend (so does the end of a process that never
  // called it): the picture as the program left it.
  ~HeadlessBackend() override {
    if (snapshot_) snapshot_->write();
  }
  HeadlessBackend(const HeadlessBackend&) = delete;
  HeadlessBackend& operator=(const HeadlessBackend&) = delete;

  void scene_loaded(const Scene& scene, const Bindings& bindings) override {
    close_.scene_loaded(scene);
    if (snapshot_) snapshot_->scene_loaded(scene, bindings);
  }
  void play(const Command* command) override {
    close_.check();
    if (snapshot_) snapshot_->play(command);
    paint_ring();
  }
  void show_errors(const std::vector<Diagnostic>& diagnostics) override {
    if (snapshot_) snapshot_->show_errors(diagnostics);
  }

  MouseState poll_mouse() override {
    if (auto closing = close_.next_state()) return *closing;
    while (true) {
      if (!keyed_.empty()) {
        const MouseStep step = keyed_.front();
        keyed_.pop_front();
        paint_ring();
        return {step.x, step.y, step.buttons};
      }
      if (presses_left_ > 0) {
        // One press at a time, when the states of the one before are out.
        --presses_left_;
        for (const MouseStep& step : keyboard_->key_down(key_.key, key_.shift, key_.ctrl)) keyed_.push_back(step);
        continue;
      }
      if (remaining_ > 0) {
        --remaining_;
        paint_ring();
        return state_;
      }
      read_line();
    }
  }

 private:
  // The focus ring as the keys and plays so far leave it (keyboard.h);
  // painted only into a snapshot, but followed always.
  void paint_ring() {
    for (const Command* ring : keyboard_->ring_plays()) {
      if (snapshot_) snapshot_->play(ring);
    }
  }

  // Reads the script up to its next mouse state or key. A `close` line asks
  // for a close; the end of the script ends the process with status 0, a
  // malformed line with status 2.
  void read_line() {
    ScriptLine line = script_.next();
    switch (line.kind) {
      case ScriptLine::Kind::state:
        state_ = line.state;
        remaining_ = line.repeat;
        if (state_.buttons != 0) keyboard_->pointer_pressed();
        return;
      case ScriptLine::Kind::key:
        key_ = std::move(line.key);
        presses_left_ = line.repeat;
        return;
      case ScriptLine::Kind::close:
        close_.request(CloseRequest::From::script, "the script's close line");
        state_ = *close_.next_state();
        remaining_ = 1;
        return;
      case ScriptLine::Kind::error: fail(line.error.c_str());
      case ScriptLine::Kind::blank: break;
    }
    if (script_.read_failed()) fail("cannot read the script");
    end_of_script();
  }

  [[noreturn]] void end_of_script() {
    paint_ring();
    if (snapshot_) {
      snapshot_->write();
      snapshot_.reset();  // written once; the exit below destroys the backend again
    }
    if (on_end_of_script_ != nullptr) on_end_of_script_();
    std::exit(0);
  }

  [[noreturn]] void fail(const char* message) const {
    std::fprintf(stderr, "vismo: %s:%llu: %s\n", path_.c_str(), static_cast<unsigned long long>(script_.line_number()),
                 message);
    std::exit(2);
  }

  std::string path_;
  std::ifstream file_;
  MouseScript script_{file_};
  void (*on_end_of_script_)();
  CloseRequest close_;
  MouseState state_;
  std::uint64_t remaining_ = 0;  // calls left that report state_
  Keyboard* keyboard_;
  KeyName key_;                         // the key of the last key line
  std::uint64_t presses_left_ = 0;      // presses of it still to make
  std::deque<MouseStep> keyed_;         // states made by the last press, reported before the script goes on
  std::unique_ptr<Snapshot> snapshot_;  // only with VISMO_SNAPSHOT
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend(const std::string& script_path, void (*on_end_of_script)(),
                                               Keyboard& keyboard) {
  return std::make_unique<HeadlessBackend>(script_path, on_end_of_script, keyboard);
}

}  // namespace vismo
