// What the Win32 window (window_win32.cc) needs of the GDI+ painter
// (painter_gdiplus.cc) beyond painter.h: the DIB section behind a surface,
// which it shows with BitBlt.
#pragma once

#include <windows.h>

#include "painter.h"

namespace vismo {

// The DIB section of a surface made by the GDI+ painter, with every
// drawing written into it; nullptr for any other surface.
HBITMAP gdiplus_dib(const Surface& surface);

}  // namespace vismo
