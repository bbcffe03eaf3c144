// The door to the operating system.
//
// The programs were written against three calls of Windows and keep
// them: the process entry `WinMain`, which hands the program its show code
// (the launch code), `WinExec`, which starts another program with a show
// code, and `SetCurrentDirectoryA`. On Windows this header is <windows.h>
// itself. On other hosts it declares the same three calls with the same
// shapes (C linkage, the calling-convention macro WINAPI, the handle and
// string types), so a program's sources compile unchanged on both; one
// whole source file per host implements them (posix.cc), chosen by CMake.
// Nothing in this layer knows about lifts or scenes.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#else

// The calling convention of Windows system calls; nothing to say on POSIX.
#define WINAPI

// A module handle: opaque, never looked into.
struct PlatformInstance;
using HINSTANCE = PlatformInstance*;
using LPSTR = char*;
using LPCSTR = const char*;
using UINT = unsigned int;
using BOOL = int;

extern "C" {

// Provided by each program, called once by the process entry
// (entry_posix.cc) with the show code taken from the environment variable
// CMDSHOW (decimal; 10 when unset, as a start without a show value gives).
// Only `nShowCmd` carries information; the handles are null and
// `lpCmdLine` holds the arguments. The process exits with the returned
// value.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

// Starts a program and returns at once, never waiting for it.
// The first word of `lpCmdLine` names the program, the rest are its
// arguments (double quotes group a word). A name without a directory is
// searched in the directory of the running executable, then the current
// directory, then PATH. The started program finds `uCmdShow` in CMDSHOW.
// No zombie is left behind. Returns a value above 31 when the program was
// started, 0 when it could not be; the programs of this system ignore it.
UINT WINAPI WinExec(LPCSTR lpCmdLine, UINT uCmdShow);

// Changes the working directory. Returns nonzero on success.
BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);

}  // extern "C"

#endif
