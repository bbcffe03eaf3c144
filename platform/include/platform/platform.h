// The door to the operating system.
//
// The programs were written against three calls of their host system and
// keep those names: the process entry `WinMain`, which hands the program
// its show code (the launch code), `WinExec`, which starts another program
// with a show code, and `SetCurrentDirectoryA`. This header declares them;
// one whole source file per host implements them (posix.cc here), chosen
// by CMake; the two helpers at the end are the same for every host.
// Nothing in this layer knows about lifts or scenes.
#pragma once

// Provided by each program, called once by the process entry
// (entry_posix.cc) with the show code taken from the environment variable
// CMDSHOW (decimal; 10 when unset, as a start without a show value gives).
// Only `show_code` carries information; the other arguments are kept for
// the shape of the call. The process exits with the returned value.
int WinMain(void* instance, void* previous_instance, char* command_line, int show_code);

// Starts a program and returns at once, never waiting for it.
// The first word of `command_line` names the program, the rest are its
// arguments (double quotes group a word). A name without a directory is
// searched in the directory of the running executable, then the current
// directory, then PATH. The started program finds `show_code` in CMDSHOW.
// No zombie is left behind. Returns a value above 31 when the program was
// started, else why not, in the host system's numbers: 0 out of memory or
// resources, 2 the program file was not found, 3 its directory was not
// found, 5 it may not be run, 11 it is not a program the system can run.
unsigned WinExec(const char* command_line, unsigned show_code);

// Changes the working directory. Returns nonzero on success.
int SetCurrentDirectoryA(const char* path);

// Whether a result of WinExec means that the program was started.
constexpr bool program_started(unsigned winexec_result) {
  return winexec_result > 31;
}
// A failed WinExec's result in words, for a message: "the program file was
// not found". The same on every host (start_failure.cc).
const char* start_failure_reason(unsigned winexec_result);
