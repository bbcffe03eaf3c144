// Where the user can click: the rectangles of the control panel's buttons,
// of the banner menu's choices and of the options dialog's boxes, in scene
// units with y growing upward. The scene (LIFT.ANM) draws the buttons
// there; panel.cc and menus.cc test the mouse against these rectangles;
// the tests and the scripts take their click points from here (scripts
// read this file through scripts/button-spot, so each rectangle stays on a
// line of its own, written `constexpr button_rect NAME{X1, Y1, X2, Y2};`).
#pragma once

struct button_rect {
  int x1, y1, x2, y2;
};

struct button_point {
  int x, y;
};

// The middle of a button, rounded down: strictly inside every button here,
// and inside no other button. Where the tests and scripts click.
constexpr button_point middle(button_rect r) {
  return {(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2};
}

namespace button {

// The control panel, in the order poll_control_panel tests them.
constexpr button_rect banner{658, 568, 682, 590};
constexpr button_rect unused{739, 568, 763, 590};  // drawn in the banner row, without an action
constexpr button_rect options{658, 70, 712, 115};  // held: the erase button lies inside it
constexpr button_rect erase{658, 98, 668, 115};
constexpr button_rect pause{726, 98, 740, 115};
constexpr button_rect slower{726, 70, 740, 88};
constexpr button_rect faster{769, 70, 784, 88};
constexpr button_rect symbols{730, 20, 784, 60};
constexpr button_rect single_step{769, 98, 784, 115};
constexpr button_rect echelon{663, 518, 686, 540};
constexpr button_rect trapeze{757, 518, 780, 540};
constexpr button_rect accel_down{663, 458, 686, 480};
constexpr button_rect accel_up{757, 458, 780, 480};
constexpr button_rect load_down{663, 378, 686, 400};
constexpr button_rect load_up{757, 378, 780, 400};
constexpr button_rect counterweight_down{663, 318, 686, 340};
constexpr button_rect counterweight_up{757, 318, 780, 340};
constexpr button_rect friction_down{663, 258, 686, 280};
constexpr button_rect friction_up{757, 258, 780, 280};
constexpr button_rect lever_down{660, 145, 685, 172};
constexpr button_rect lever_up{760, 145, 785, 172};
constexpr button_rect reset{660, 23, 710, 62};
constexpr button_rect quit{766, 568, 790, 590};

// The banner menu: its strip (a right press outside it leaves the menu)
// and its three help pages.
constexpr button_rect banner_strip{25, 568, 630, 590};
constexpr button_rect help_use{25, 568, 140, 590};
constexpr button_rect help_workings{160, 568, 325, 590};
constexpr button_rect help_notes{340, 568, 460, 590};

// The options dialog: an off and an on box for each force arrow and the
// energy table, then three rows of two choices: the plot's grid (the
// program only changes the marks, which the scene reads), the motoring
// curve and the braking curve.
constexpr button_rect motor_force_off{526, 455, 546, 475};
constexpr button_rect motor_force_on{577, 455, 597, 475};
constexpr button_rect cabin_weight_off{526, 425, 546, 445};
constexpr button_rect cabin_weight_on{577, 425, 597, 445};
constexpr button_rect friction_force_off{526, 395, 546, 415};
constexpr button_rect friction_force_on{577, 395, 597, 415};
constexpr button_rect counterweight_weight_off{526, 365, 546, 385};
constexpr button_rect counterweight_weight_on{577, 365, 597, 385};
constexpr button_rect energy_table_off{526, 305, 546, 325};
constexpr button_rect energy_table_on{577, 305, 597, 325};
constexpr button_rect plot_grid_off{475, 255, 488, 276};
constexpr button_rect plot_grid_on{495, 255, 523, 276};
constexpr button_rect motoring_plot_off{475, 225, 488, 246};
constexpr button_rect motoring_plot_on{495, 225, 523, 246};
constexpr button_rect braking_plot_off{475, 195, 488, 216};
constexpr button_rect braking_plot_on{495, 195, 523, 216};

}  // namespace button
