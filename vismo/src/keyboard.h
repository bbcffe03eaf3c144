// The keyboard, the same for every backend: a program that only reads the
// mouse becomes usable without one.
//
// The scene declares what each key does (docs/scene-format.md, "Keys and
// controls"): a key either reports mouse states the program already
// understands (a click on a button, a right click), or moves a focus over
// the controls of the picture that is up (Tab, Shift+Tab), or clicks the
// focused control (Enter). The program sees nothing but VisMouse states.
//
// Who calls what:
//   - the runtime core (runtime.cc) owns the one Keyboard: load() at
//     VisLoad, played() at every VisExec, ring_plays() after every
//     VisMouse, whose plays it hands to the backend to paint;
//   - a backend calls key_down() for every key that goes down (the
//     headless one for a script's `key` line, the window for a key
//     event) and reports the states it returns to the next VisMouse
//     calls, in order with the mouse's own; pointer_pressed() for a real
//     mouse press.
//
// The focus ring is painted into the picture like any play: a ring of
// four opaque strips around the focused control, taken away by strips of
// the colour the scene says lies there. It is painted again after every
// play of a command without a period (a dialog repainting itself, say);
// commands with a period are animations that keep off the controls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene.h"

namespace vismo {

// A key with its modifiers, as scenes and scripts write it: "Tab",
// "Shift+Tab", "Ctrl+q", "+", "F1".
struct KeyName {
  std::string key;
  bool shift = false;
  bool ctrl = false;
};

// Parses a key as written; nullopt when it names no key. Keys are "Tab",
// "Enter", "Escape", "Space", "Backspace", "Delete", "Insert", "Home",
// "End", "PageUp", "PageDown", "Left", "Right", "Up", "Down", "F1".."F12",
// or one printable character other than an upper-case letter, `#` and
// `"` ("a".."z", "0".."9", "+", "-", ...); "Shift+" and "Ctrl+" come
// before it.
std::optional<KeyName> parse_key_name(std::string_view text);

// Where a click on `control` lands: the whole scene unit nearest its
// middle, rounded down (strictly inside when it is 2 units or more across).
MouseStep control_centre(const Control& control, std::int32_t buttons);

class Keyboard {
 public:
  Keyboard() = default;
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Called by VisLoad with the scene it loaded, which outlives every
  // later call until unload() (VisEnd).
  void load(const Scene& scene);
  void unload();

  // Called by VisExec for every play, with the name the program gave:
  // opens and closes control sets, and notes that the ring may have been
  // painted over.
  void played(std::string_view command);

  // Called by a backend when a key goes down: the mouse states it makes,
  // for the next VisMouse calls in order. Empty for a key that only
  // moves the focus, and for one the scene gives nothing to do.
  std::vector<MouseStep> key_down(std::string_view key, bool shift, bool ctrl);

  // Called by a backend when a real mouse button goes down: the ring is
  // hidden until the next key.
  void pointer_pressed() { visible_ = false; }

  // Called by VisMouse after the backend's poll: the plays that bring the
  // ring up to date (the old one taken away, the new one drawn), in
  // order; empty when the picture is right. They are the keyboard's own
  // commands (and a scene command a control names to redraw), valid
  // until unload().
  std::vector<const Command*> ring_plays();

  // For tests: the open set and its focused control (-1: none).
  std::size_t open_set() const { return open_; }
  int focused() const { return open_ < focus_.size() ? focus_[open_] : -1; }

 private:
  struct Ring {
    Command draw;                     // strips in the ring colour
    Command erase;                    // strips in the colour under the control
    const Command* redraw = nullptr;  // played after `erase`, when the scene names one
  };
  struct Place {
    std::size_t set = 0;
    int control = -1;
    bool operator==(const Place&) const = default;
  };

  const KeyBinding* find(std::string_view key, bool shift, bool ctrl) const;
  const Ring& ring(Place place) const;

  const Scene* scene_ = nullptr;
  std::size_t base_ = 0;    // the set without an opener (== sets count when none)
  std::size_t open_ = 0;    // the open set
  std::vector<int> focus_;  // per set: the focused control, -1 none
  std::vector<std::vector<Ring>> rings_;
  bool visible_ = false;        // a key came after the last mouse press
  std::optional<Place> shown_;  // the ring on the picture
  bool painted_over_ = false;   // a play may have covered it since
};

}  // namespace vismo
