// The control panel: one mouse poll at the start of every pass, turned into
// one-pass request flags by testing the button rectangles in a fixed order.
// The scene draws the buttons; the program only knows their rectangles
// (buttons.h).
#include "buttons.h"
#include "routines.h"
#include "state.h"

namespace {

void poll_mouse() {
  VisMouse(-1, &mouse_x, &mouse_y, &mouse_buttons);
}

bool strictly_inside(const button_rect& r) {
  return r.x1 < mouse_x && mouse_x < r.x2 && r.y1 < mouse_y && mouse_y < r.y2;
}

byte flag(bool hit) {
  return hit ? 1 : 0;
}

}  // namespace

// Holds the whole program until no button is down; the position of the
// release is left in mouse_x, mouse_y.
void wait_button_release() {
  while (mouse_buttons != 0) poll_mouse();
}

// A left press strictly inside, waited out before returning true: the later
// tests of the pass then see no button, so one click raises one request.
bool clicked_in(const button_rect& r) {
  if (!(strictly_inside(r) && mouse_buttons == 1)) return false;
  wait_button_release();
  return true;
}

// A left press strictly inside; true on every poll while it is held.
bool pressed_in(const button_rect& r) {
  return strictly_inside(r) && mouse_buttons == 1;
}

// A right press outside the rectangle; its edges count as inside.
bool right_pressed_outside(const button_rect& r) {
  return mouse_buttons == 2 && (mouse_x < r.x1 || mouse_x > r.x2 || mouse_y < r.y1 || mouse_y > r.y2);
}

// First step of every pass. Every request flag is assigned here on every
// pass, so a request lives for this pass only.
void poll_control_panel() {
  poll_mouse();
  banner_request = flag(clicked_in(button::banner));
  // A button of the banner row without an action: its click is waited out.
  (void)clicked_in(button::unused);
  // Held presses keep the options request up; the erase button lies inside
  // the options button, so a click on it raises both (menus drop options).
  options_request = flag(pressed_in(button::options));
  erase_request = flag(clicked_in(button::erase));
  pause_request = flag(clicked_in(button::pause));
  resume_request = flag(right_pressed_outside(button::pause));
  slower_request = flag(clicked_in(button::slower));
  faster_request = flag(clicked_in(button::faster));
  symbols_request = flag(clicked_in(button::symbols));
  if (clicked_in(button::single_step)) single_step_mode = 1;
  if (right_pressed_outside(button::single_step)) single_step_mode = 0;
  echelon_request = flag(clicked_in(button::echelon));
  trapeze_request = flag(clicked_in(button::trapeze));
  accel_down_request = flag(clicked_in(button::accel_down));
  accel_up_request = flag(clicked_in(button::accel_up));
  load_down_request = flag(clicked_in(button::load_down));
  load_up_request = flag(clicked_in(button::load_up));
  counterweight_down_request = flag(clicked_in(button::counterweight_down));
  counterweight_up_request = flag(clicked_in(button::counterweight_up));
  friction_down_request = flag(clicked_in(button::friction_down));
  friction_up_request = flag(clicked_in(button::friction_up));
  lever_down_request = flag(clicked_in(button::lever_down));
  lever_up_request = flag(clicked_in(button::lever_up));
  reset_request = flag(clicked_in(button::reset));
  if (clicked_in(button::quit)) quit_to_tab_program();
}
