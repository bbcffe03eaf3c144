// The window system in a web page: the page's canvas (Module.canvas),
// through a small JavaScript side (web/window_browser.js).
//
// The window backend (backend_window.cc) drives it through WindowSystem as
// it drives the desktop window: connect() from VisBegin, open() when the
// scene has loaded, then next_event() and present() from inside every
// VisExec and VisMouse. The program's main loop blocks as on the desktop;
// the page build is made with ASYNCIFY, so that a wait here hands the
// browser its thread back and the loop goes on where it stopped.
//
// Waiting. next_event() with a timeout is the only place the program
// yields. The page side wakes it at the next animation frame, so that the
// passes due by then run together and their picture is shown in that
// frame: at clock level 0 (a pass every 10 ms, a frame every 16.7 ms) a
// frame runs one or two passes, and the backend's deadlines keep the
// average at 100 passes a second. A wait longer than a frame (a slow clock
// level) is one timer, and a hidden page, which gets no frames, waits by
// timer too. A program that never waits (a loop that paints without a
// pause) would freeze the page: a look without a timeout yields to the
// next frame once `longest_busy` has passed since the last yield.
//
// Input. The page queues pointer events (mouse, pen and touch) as they
// come, also while the program runs, and next_event hands them out one at
// a time, in device pixels of the canvas. On touch and pen a press held
// for `long_press` without moving is a right press (the page decides that,
// web/window_browser.js).
//
// Pixels. The picture is painted into an offscreen canvas (a Surface of
// the Canvas 2D painter); present() sends the frame's drawing commands and
// copies only the changed rectangle into the page's canvas, which always
// has the picture's size in device pixels (CSS size x devicePixelRatio),
// so it is sharp on any screen. The page keeps the canvas filling its box
// and reports size changes as resize events; letterboxing is the
// backend's, as on the desktop.
#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "painter_canvas2d.h"
#include "window_system.h"

extern "C" {
// web/window_browser.js
int window_browser_connect();
void window_browser_open();
void window_browser_pixel_size(int* width_height);
// Takes the oldest queued event: its kind (0 none), x, y, button, shift and
// ctrl into `numbers`, a key's name into `key`.
int window_browser_take_event(double* numbers, char* key, int key_size);
// Sleeps (ASYNCIFY) until the next animation frame, or `milliseconds` by
// timer when that is longer than a frame or the page is hidden.
void window_browser_wait(double milliseconds);
void window_browser_prepare_present(int width, int height);
void window_browser_presented();
double window_browser_frame_interval();
int window_browser_device_pixel_ratio_percent();
}

namespace vismo {

namespace {

using Clock = std::chrono::steady_clock;

// The longest the program runs without handing the page its thread back.
constexpr auto longest_busy = std::chrono::milliseconds(50);

class BrowserWindow final : public WindowSystem {
 public:
  BrowserWindow() = default;

  bool connect(std::string& why) override;
  bool open(const std::string& title, int width, int height, std::string& why) override;
  int pixel_width() const override { return pixel_size()[0]; }
  int pixel_height() const override { return pixel_size()[1]; }
  bool next_event(WindowEvent& event, std::chrono::microseconds timeout) override;
  std::unique_ptr<Surface> make_surface(int width, int height) override { return vismo::make_surface(width, height); }
  void present(const Surface& surface, const DeviceRect& rect) override;
  std::chrono::microseconds refresh_interval() const override;
  std::string describe() const override;

 private:
  static std::array<int, 2> pixel_size() {
    std::array<int, 2> size{1, 1};
    window_browser_pixel_size(size.data());
    return size;
  }
  bool take(WindowEvent& event);
  void wait(std::chrono::microseconds timeout);

  Clock::time_point last_yield_ = Clock::now();
};

bool BrowserWindow::connect(std::string& why) {
  if (window_browser_connect() == 0) {
    why = "no page with a canvas to show it in (the program runs outside a browser page)";
    return false;
  }
  return true;
}

// The page has its own title and size: the canvas fills the page (or the
// frame the page is embedded in), and the scene is letterboxed in it.
bool BrowserWindow::open(const std::string& /*title*/, int /*width*/, int /*height*/, std::string& /*why*/) {
  window_browser_open();
  return true;
}

bool BrowserWindow::take(WindowEvent& event) {
  std::array<double, 6> numbers{};
  std::array<char, 16> key{};
  const int kind = window_browser_take_event(numbers.data(), key.data(), static_cast<int>(key.size()));
  if (kind == 0) return false;
  event = WindowEvent{};
  event.kind = static_cast<WindowEvent::Kind>(kind);
  event.x = numbers[0];
  event.y = numbers[1];
  event.button = static_cast<int>(numbers[2]);
  event.shift = numbers[3] != 0.0;
  event.ctrl = numbers[4] != 0.0;
  event.key = key.data();
  return true;
}

void BrowserWindow::wait(std::chrono::microseconds timeout) {
  window_browser_wait(std::chrono::duration<double, std::milli>(timeout).count());
  last_yield_ = Clock::now();
}

bool BrowserWindow::next_event(WindowEvent& event, std::chrono::microseconds timeout) {
  if (take(event)) return true;
  if (timeout.count() > 0) {
    wait(timeout);
  } else if (Clock::now() - last_yield_ >= longest_busy) {
    wait(std::chrono::microseconds(1));
  } else {
    return false;
  }
  return take(event);
}

void BrowserWindow::present(const Surface& surface, const DeviceRect& rect) {
  window_browser_prepare_present(surface.width(), surface.height());
  canvas2d_present(surface, rect);
  window_browser_presented();
}

// The program is woken only at animation frames (or later), so a second
// present within one frame cannot happen through a wait; this interval
// only keeps the backend from presenting twice in the frame's own run of
// passes. Half a frame does that and never holds back the next frame.
std::chrono::microseconds BrowserWindow::refresh_interval() const {
  return std::chrono::microseconds(static_cast<long long>(window_browser_frame_interval() * 1000.0 / 2.0));
}

std::string BrowserWindow::describe() const {
  const auto [w, h] = pixel_size();
  return "renderer canvas2d video browser " + std::to_string(w) + "x" + std::to_string(h) + " dpr-percent " +
         std::to_string(window_browser_device_pixel_ratio_percent());
}

}  // namespace

std::unique_ptr<WindowSystem> make_window_system() {
  return std::make_unique<BrowserWindow>();
}

}  // namespace vismo
