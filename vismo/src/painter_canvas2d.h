// What the browser window (window_browser.cc) needs of the Canvas 2D
// painter beyond painter.h: showing a surface in the page's canvas, which
// also sends the frame's drawing commands, so that a frame crosses from
// the program to the page once.
#pragma once

#include "painter.h"

namespace vismo {

// Sends every drawing command recorded since the last call, then copies
// `rect` of `surface` (made by this painter) into the page's canvas at the
// same place. Called by the browser window's present().
void canvas2d_present(const Surface& surface, const DeviceRect& rect);

}  // namespace vismo
