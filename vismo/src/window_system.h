// The narrow door to a windowing system: one window, its events and a way
// to show pixels in it.
//
// The window backend (backend_window.cc) holds the window policy once for
// every system: pacing plays to command periods, the click queue, idle
// waits, close handling and present throttling. It talks to the system
// only through this interface. One file per system, chosen by CMake:
//
//   window_sdl2.cc     the Linux desktop
//   window_browser.cc  the page's canvas, through a small JavaScript side
//   window_win32.cc    a Win32 window class and message loop
//
// LIFTSIM_WINDOW names the file (sdl2, ...; none: no window). A test
// drives the policy through a fake (tests/window/window_backend_test.cc).
//
// Everything here runs on the program's one thread, from inside the
// runtime calls the program makes (VisExec, VisMouse): the program has no
// event loop of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "painter.h"

namespace vismo {

struct WindowEvent {
  enum class Kind : std::uint8_t {
    none,
    pointer_move,  // x, y
    button_down,   // x, y, button
    button_up,     // x, y, button
    key_down,      // key, modifiers
    close,         // the user asked to close the window
    resize,        // the pixel size may have changed: ask pixel_size()
    expose,        // the system lost the shown pixels: present all again
  };
  Kind kind = Kind::none;
  // Pointer position in device pixels of the window's drawable area (the
  // same pixels as pixel_size() and present()).
  double x = 0.0;
  double y = 0.0;
  int button = 0;  // 1 left (or primary touch/pen), 2 right (or long press)
  // Keys, named as the scene names them ("Tab", "Enter", "Escape",
  // "Space", "Left", "Right", "Up", "Down", "F1", "+", "-", "a".."z").
  std::string key;
  bool shift = false;
  bool ctrl = false;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  WindowSystem() = default;
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  // Called once by VisBegin, before the scene is known: reaches the
  // display. False with the reason in `why` when there is none, so that
  // the program can end before it loads anything.
  virtual bool connect(std::string& why) = 0;
  // Opens the window with a title, about `width` x `height` logical units
  // (the system fits it to the screen). False with the reason in `why`
  // when there is no display or no window can be made.
  virtual bool open(const std::string& title, int width, int height, std::string& why) = 0;
  // The size of the drawable area in device pixels (not logical units).
  virtual int pixel_width() const = 0;
  virtual int pixel_height() const = 0;

  // Waits at most `timeout` for one event (zero: only looks). Returns
  // false when there is none.
  virtual bool next_event(WindowEvent& event, std::chrono::microseconds timeout) = 0;

  // A surface the window can show, made by the window's own painter
  // family (an image surface, a DIB section, an offscreen canvas).
  virtual std::unique_ptr<Surface> make_surface(int width, int height) = 0;
  // Shows `rect` of `surface` (pixel_width x pixel_height) in the window;
  // the rest of the window keeps what it showed.
  virtual void present(const Surface& surface, const DeviceRect& rect) = 0;

  // The display's refresh interval (a present more often is wasted).
  virtual std::chrono::microseconds refresh_interval() const = 0;
  // A line about the system for VISMO_STATS ("renderer ... video ...").
  virtual std::string describe() const { return {}; }
};

// Made by the build's window-system file; nullptr when the build has none.
std::unique_ptr<WindowSystem> make_window_system();

}  // namespace vismo
