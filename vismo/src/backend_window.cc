// The window backend: a Canvas shown in a window, with the window policy
// every window system shares (see backend_window.h).
//
// VisBegin creates it (make_window_backend); from then on the runtime core
// calls scene_loaded once, then play and poll_mouse in whatever mix the
// program makes. The program has no event loop of its own, so every one of
// those calls looks at the window's events: the window moves, resizes,
// repaints and closes from inside them.
//
// Time. A command with a period is paced: its plays are kept that far
// apart by waiting until a deadline that advances by the period, so the
// average rate is exact. Plays are recorded as they come and painted only
// when a frame is due, at most once per display refresh, and then only
// the pixels that changed are shown; a play that changes nothing (see
// Canvas) is not shown again. A program that only polls the mouse (a menu
// waiting for a click), or polls and replays what it shows (a dialog),
// makes each poll wait for input a little, so that waiting costs almost
// no processor time.
//
// The backend waits only inside WindowSystem::next_event and reads the
// time only through WindowBackendOptions::now, so a fake window system
// with a fake clock runs it without real time passing.
#include "backend_window.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "canvas.h"
#include "close_request.h"
#include "keyboard.h"

namespace vismo {

namespace {

using Clock = WindowBackendOptions::Clock;
using std::chrono::milliseconds;

// A poll waits for input only after this long without a paced play and
// without a play that changed the picture: the program is then in a loop
// that polls the mouse and at most replays what is shown.
constexpr auto idle_after = milliseconds(20);
// The longest a poll waits for input: an event ends the wait at once, and
// without one a press is still seen within a frame at 60 Hz.
constexpr auto idle_wait = milliseconds(16);
// A paced command that has fallen this far behind its deadline starts
// afresh instead of catching up.
constexpr auto resync_after = milliseconds(100);
// The shortest time between two looks at the window's events.
constexpr auto pump_interval = milliseconds(1);
// The scene on which a scene that did not load has its messages shown.
constexpr double fallback_width = 800.0;
constexpr double fallback_height = 600.0;

std::chrono::microseconds as_timeout(Clock::duration d) {
  return std::max(std::chrono::ceil<std::chrono::microseconds>(d), std::chrono::microseconds::zero());
}

class WindowBackend final : public Backend {
 public:
  WindowBackend(std::unique_ptr<WindowSystem> system, WindowBackendOptions options);
  ~WindowBackend() override;
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  void scene_loaded(const Scene& scene, const Bindings& bindings) override;
  void play(const Command* command) override;
  MouseState poll_mouse() override;
  void show_errors(const std::vector<Diagnostic>& diagnostics) override;

 private:
  Clock::time_point now() const { return options_.now(); }
  void open_window(const Scene& scene);
  void make_canvas(const Scene& scene);

  // Handles every pending event without waiting, unless that was done
  // less than `pump_interval` ago.
  void pump();
  void drain();
  // Waits for one event at most `timeout`, then handles every pending one.
  void pump_waiting(Clock::duration timeout);
  void handle(const WindowEvent& event);
  void on_button(const WindowEvent& event);
  void on_close();
  void on_key(const WindowEvent& event);
  // Records the focus ring as the keys and plays so far leave it.
  void paint_ring();
  void sync_size();

  void pace(const Command& command);
  void wait_until(Clock::time_point deadline);
  // Whether something is waiting to be shown.
  bool has_news() const { return recorded_ || !unsent_.empty(); }
  // Shows what changed if a display refresh has passed since the last time.
  void maybe_present();
  void present();
  Clock::duration until_present() const;

  MouseState mouse_at(double px, double py, int buttons) const;
  void write_stats_line(const std::string& line) const;

  std::unique_ptr<WindowSystem> system_;
  WindowBackendOptions options_;
  bool window_open_ = false;

  const Scene* scene_ = nullptr;
  const Bindings* bindings_ = nullptr;
  Scene fallback_scene_;  // the empty scene on which errors are shown
  std::unique_ptr<Canvas> canvas_;

  // Presenting: plays recorded and not shown, and pixels the window does
  // not show yet.
  bool recorded_ = false;
  DeviceRect unsent_;
  Clock::time_point last_present_{};
  Clock::duration frame_interval_ = milliseconds(16);
  bool presented_once_ = false;
  std::uint64_t presents_ = 0;

  // Input. Button changes queue up, so that a click shorter than the gap
  // between two polls is still seen: one queued state per poll.
  double pointer_x_ = 0.0;  // device pixels of the window
  double pointer_y_ = 0.0;
  bool left_held_ = false;
  bool right_held_ = false;
  int buttons_ = 0;  // as reported: 0 none, 1 left, 2 right
  std::deque<MouseState> queued_;
  bool input_changed_ = false;
  CloseRequest close_;

  Clock::time_point last_pump_{};
  Clock::time_point last_record_{};  // the last play that changed what its command shows
  Clock::time_point last_paced_{};   // the last play of a command with a period
  std::unordered_map<const Command*, Clock::time_point> next_play_;
  // VISMO_STATS=FILE: a few lines for tests and measurements: the window
  // system, the first present, the first play of each command (times since
  // the backend opened) and, at the end, what the canvas painted and skipped.
  std::unordered_set<const Command*> played_;
  Clock::time_point opened_at_;
};

WindowBackend::WindowBackend(std::unique_ptr<WindowSystem> system, WindowBackendOptions options)
    : system_(std::move(system)), options_(std::move(options)), close_(options_.now), opened_at_(now()) {
  fallback_scene_.file = "vismo";
  fallback_scene_.width = fallback_width;
  fallback_scene_.height = fallback_height;
}

WindowBackend::~WindowBackend() {
  if (!options_.stats_path.empty() && canvas_) {
    const auto& c = canvas_->counts();
    write_stats_line("plays painted " + std::to_string(c.painted) + " skipped " + std::to_string(c.skipped) +
                     " dropped " + std::to_string(c.dropped) + " culled " + std::to_string(c.culled) + " flattened " +
                     std::to_string(c.flattened) + " retained " + std::to_string(canvas_->retained()) + " presents " +
                     std::to_string(presents_));
  }
}

// A stats file that cannot be written is said once; the run goes on, since
// the file only serves measurements.
void WindowBackend::write_stats_line(const std::string& line) const {
  if (options_.stats_path.empty()) return;
  FILE* f = std::fopen(options_.stats_path.c_str(), "a");
  bool written = f != nullptr && std::fprintf(f, "%s\n", line.c_str()) >= 0;
  if (f != nullptr && std::fclose(f) != 0) written = false;
  static bool said = false;
  if (!written && !said) {
    said = true;
    std::fprintf(stderr, "vismo: cannot write the stats file %s: %s\n", options_.stats_path.c_str(),
                 std::strerror(errno));
  }
}

// Called once, when the scene has loaded (or failed to): the window takes
// the scene's proportions and its file's name.
void WindowBackend::open_window(const Scene& scene) {
  std::string title = std::filesystem::path(scene.file).stem().string();
  if (title.empty()) title = "vismo";
  std::string why;
  if (!system_->open(title, static_cast<int>(std::lround(scene.width)), static_cast<int>(std::lround(scene.height)),
                     why)) {
    std::fprintf(stderr, "vismo: cannot open a window: %s\n", why.c_str());
    std::exit(1);
  }
  window_open_ = true;
  frame_interval_ = system_->refresh_interval();
  if (const std::string about = system_->describe(); !about.empty()) write_stats_line(about);
  pump();
}

void WindowBackend::make_canvas(const Scene& scene) {
  WindowSystem* system = system_.get();
  canvas_ = std::make_unique<Canvas>(scene, system->pixel_width(), system->pixel_height(),
                                     [system](int w, int h) { return system->make_surface(w, h); });
  recorded_ = false;
  unsent_ = DeviceRect{0, 0, canvas_->view().pixel_width(), canvas_->view().pixel_height()};
}

void WindowBackend::scene_loaded(const Scene& scene, const Bindings& bindings) {
  scene_ = &scene;
  bindings_ = &bindings;
  close_.scene_loaded(scene);
  next_play_.clear();
  if (!window_open_) open_window(scene);
  make_canvas(scene);
  present();
}

void WindowBackend::show_errors(const std::vector<Diagnostic>& diagnostics) {
  if (!canvas_) {
    if (!window_open_) open_window(fallback_scene_);
    make_canvas(fallback_scene_);
  }
  std::vector<std::string> lines{"The scene could not be loaded:"};
  for (const Diagnostic& d : diagnostics) lines.push_back(d.to_string());
  canvas_->show_messages(std::move(lines));
  present();
}

// ---- events -------------------------------------------------------------

// Each look asks the display server for news (several system calls), and
// a program may poll many thousand times a second: looks closer together
// than `pump_interval` are skipped.
void WindowBackend::pump() {
  const auto t = now();
  if (t - last_pump_ < pump_interval) return;
  last_pump_ = t;
  drain();
}

void WindowBackend::drain() {
  WindowEvent event;
  while (system_->next_event(event, std::chrono::microseconds::zero())) handle(event);
  for (const auto& input : options_.inputs) {
    while (input->next_event(event)) handle(event);
  }
}

void WindowBackend::pump_waiting(Clock::duration timeout) {
  const auto wait = as_timeout(timeout);
  if (wait.count() > 0) {
    WindowEvent event;
    if (system_->next_event(event, wait)) handle(event);
    last_pump_ = now();  // the wait looked
    drain();
  } else {
    pump();
  }
}

void WindowBackend::handle(const WindowEvent& event) {
  switch (event.kind) {
    case WindowEvent::Kind::none: break;
    case WindowEvent::Kind::pointer_move:
      pointer_x_ = event.x;
      pointer_y_ = event.y;
      input_changed_ = true;
      break;
    case WindowEvent::Kind::button_down:
    case WindowEvent::Kind::button_up: on_button(event); break;
    case WindowEvent::Kind::key_down: on_key(event); break;
    case WindowEvent::Kind::close: on_close(); break;
    case WindowEvent::Kind::resize: sync_size(); break;
    case WindowEvent::Kind::expose:
      if (canvas_) unsent_ = DeviceRect{0, 0, canvas_->view().pixel_width(), canvas_->view().pixel_height()};
      break;
  }
}

void WindowBackend::on_button(const WindowEvent& event) {
  pointer_x_ = event.x;
  pointer_y_ = event.y;
  const bool down = event.kind == WindowEvent::Kind::button_down;
  if (down && options_.keyboard != nullptr) options_.keyboard->pointer_pressed();
  if (event.button == 1) left_held_ = down;
  if (event.button == 2) right_held_ = down;
  const int buttons = left_held_ ? 1 : right_held_ ? 2 : 0;  // the left button wins
  if (buttons != buttons_) {
    buttons_ = buttons;
    queued_.push_back(mouse_at(pointer_x_, pointer_y_, buttons));
  }
  input_changed_ = true;
}

// A close of the window: the program is told the scene's close sequence
// from the next poll on (close_request.h).
void WindowBackend::on_close() {
  close_.request(CloseRequest::From::window, "the window");
}

// Keys. The window systems report them (WindowEvent::key names them as
// the scene does); the keyboard turns them into the mouse states the
// scene declares, queued with the mouse's own in the order they came.
void WindowBackend::on_key(const WindowEvent& event) {
  if (options_.keyboard != nullptr) {
    for (const MouseStep& step : options_.keyboard->key_down(event.key, event.shift, event.ctrl)) {
      queued_.push_back(MouseState{step.x, step.y, step.buttons});
    }
  }
  input_changed_ = true;
}

void WindowBackend::paint_ring() {
  if (options_.keyboard == nullptr) return;
  for (const Command* ring : options_.keyboard->ring_plays()) {
    if (canvas_ && bindings_ != nullptr && canvas_->play(*ring, *bindings_)) recorded_ = true;
  }
}

// Called on the window's size events: when the pixel size changed, the
// canvas paints itself again at the new size, all of which is shown.
void WindowBackend::sync_size() {
  if (!canvas_) return;
  const int w = system_->pixel_width();
  const int h = system_->pixel_height();
  if (canvas_->view().pixel_width() == w && canvas_->view().pixel_height() == h) return;
  canvas_->resize(w, h);
  recorded_ = false;  // the resize painted the recorded plays
  unsent_ = DeviceRect{0, 0, canvas_->view().pixel_width(), canvas_->view().pixel_height()};
}

MouseState WindowBackend::mouse_at(double px, double py, int buttons) const {
  const SceneView view =
      canvas_ ? canvas_->view()
              : SceneView(fallback_width, fallback_height, system_->pixel_width(), system_->pixel_height());
  const auto [sx, sy] = view.to_scene(px, py);
  return MouseState{static_cast<std::int32_t>(std::floor(sx)), static_cast<std::int32_t>(std::floor(sy)), buttons};
}

MouseState WindowBackend::poll_mouse() {
  pump();
  if (auto closing = close_.next_state()) return *closing;
  const auto t = now();
  if (queued_.empty() && !input_changed_ && t - last_record_ >= idle_after && t - last_paced_ >= idle_after) {
    // No paced command keeps time and nothing has changed for a while: the
    // program waits in a loop (a menu waiting for a click, a button held
    // down). Wait a little for input instead of spinning, but not past a
    // paced command's next turn nor past a due present.
    Clock::duration wait = idle_wait;
    for (const auto& [command, next] : next_play_) {
      if (next > t) wait = std::min(wait, next - t);
    }
    if (has_news()) wait = std::min(wait, until_present());
    pump_waiting(wait);
  }
  paint_ring();
  maybe_present();
  input_changed_ = false;
  if (!queued_.empty()) {
    const MouseState state = queued_.front();
    queued_.pop_front();
    return state;
  }
  return mouse_at(pointer_x_, pointer_y_, buttons_);
}

// ---- plays and pacing ---------------------------------------------------

void WindowBackend::play(const Command* command) {
  close_.check();
  if (command == nullptr || !canvas_ || scene_ == nullptr) {
    pump();
    maybe_present();
    return;
  }
  pace(*command);
  if (command->period_ms > 0) last_paced_ = now();
  if (!options_.stats_path.empty() && played_.insert(command).second) {
    std::array<char, 64> line{};
    std::snprintf(line.data(), line.size(), " %.1f ms-after-open",
                  std::chrono::duration<double, std::milli>(now() - opened_at_).count());
    write_stats_line("first-play " + command->name + line.data());
  }
  if (canvas_->play(*command, *bindings_)) {
    recorded_ = true;  // painted when a frame is due
    // A replay of what the command last showed is no change: a dialog
    // replayed after every poll still lets the polls wait for input.
    if (!canvas_->replayed()) last_record_ = now();
  }
  paint_ring();
  pump();
  maybe_present();
}

void WindowBackend::pace(const Command& command) {
  if (command.period_ms <= 0) return;
  const auto period = milliseconds(command.period_ms);
  const auto t = now();
  auto [it, first] = next_play_.try_emplace(&command, t + period);
  if (first) return;
  Clock::time_point& next = it->second;
  Clock::time_point base = next;
  if (t < next) {
    wait_until(next);
  } else if (t - next > resync_after) {
    base = t;  // far behind: start afresh rather than rush to catch up
  }
  next = base + period;
}

// Waits until `deadline`, handling window events and presenting as they come.
void WindowBackend::wait_until(Clock::time_point deadline) {
  while (true) {
    maybe_present();
    const auto t = now();
    if (t >= deadline) return;
    auto remaining = deadline - t;
    // A play due within a refresh after the present is due is presented
    // with it, the newer picture: the wait does not stop for the present.
    // So plays 10 ms apart are shown two by two, evenly, at 50 frames a
    // second rather than one or two a frame at 60.
    if (has_news() && deadline > last_present_ + 2 * frame_interval_) {
      remaining = std::min(remaining, std::max<Clock::duration>(until_present(), milliseconds(1)));
    }
    // A window system may round the wait up (to a millisecond, say): the
    // play may come a little late, but the next deadline is counted from
    // this one, not from the play.
    pump_waiting(remaining);
  }
}

Clock::duration WindowBackend::until_present() const {
  const auto due = last_present_ + frame_interval_;
  const auto t = now();
  return due > t ? due - t : Clock::duration::zero();
}

void WindowBackend::maybe_present() {
  if (!has_news()) return;
  if (now() - last_present_ < frame_interval_) return;
  present();
}

// Paints the recorded plays and shows what they changed. Called when a
// frame is due, and at once when the scene loads or its messages show.
void WindowBackend::present() {
  if (!canvas_) return;
  canvas_->flush();
  recorded_ = false;
  unsent_.unite(canvas_->take_damage());
  const DeviceRect rect{std::max(unsent_.x0, 0), std::max(unsent_.y0, 0),
                        std::min(unsent_.x1, canvas_->surface().width()),
                        std::min(unsent_.y1, canvas_->surface().height())};
  unsent_ = DeviceRect{};
  if (rect.empty()) return;
  system_->present(canvas_->surface(), rect);
  ++presents_;
  last_present_ = now();
  if (!presented_once_) {
    presented_once_ = true;
    const auto since_open = std::chrono::duration<double, std::milli>(last_present_ - opened_at_).count();
    const auto wall =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::array<char, 96> line{};
    std::snprintf(line.data(), line.size(), "first-present %.1f ms-after-open %lld unix-ns", since_open,
                  static_cast<long long>(wall));
    write_stats_line(line.data());
  }
}

}  // namespace

std::unique_ptr<Backend> make_window_backend(std::unique_ptr<WindowSystem> system, WindowBackendOptions options) {
  return std::make_unique<WindowBackend>(std::move(system), std::move(options));
}

}  // namespace vismo
