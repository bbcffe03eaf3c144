// The platform layer on Windows, where it is the system itself: WinExec
// and SetCurrentDirectoryA are kernel32's, and the process entry is the C
// runtime's WinMainCRTStartup, which hands WinMain the show code the
// starting program asked for (STARTUPINFO.wShowWindow, 16 bits; 10 when
// it asked for none). The programs link as GUI programs (see
// CMakeLists.txt), so no console opens when the tab program starts them.
//
// The POSIX side (platform.h, posix.cc, entry_posix.cc) copies these
// shapes. The checks below pin the ones the programs rely on, so that a
// change of toolchain that altered them stops the build here rather than
// in the programs.
#include <type_traits>

#include "platform/platform.h"

static_assert(sizeof(void*) == 4, "the Windows programs are 32-bit programs");
static_assert(std::is_same_v<decltype(&WinExec), UINT(WINAPI*)(LPCSTR, UINT)>);
static_assert(std::is_same_v<decltype(&SetCurrentDirectoryA), BOOL(WINAPI*)(LPCSTR)>);
static_assert(std::is_same_v<decltype(&WinMain), int(WINAPI*)(HINSTANCE, HINSTANCE, LPSTR, int)>);
static_assert(sizeof(UINT) == 4 && std::is_unsigned_v<UINT>, "launch codes pass through WinExec as UINT");
