// The signals with which a system asks a program to close (a logout, a
// Ctrl-C, a classroom tool ending it): on POSIX systems SIGTERM, SIGINT
// and SIGHUP. One file per system, chosen by CMake:
// close_signals_posix.cc, close_signals_none.cc where there are none.
//
// Called by CloseRequest (close_request.cc) only. A caught signal only
// sets a flag, which the runtime takes at its next call and treats as a
// close (the program ends by its own way out); a second signal ends the
// process at once from the handler, with a message on stderr.
#pragma once

namespace vismo {

// From now on the close signals are caught; a second one ends the
// process with `second_status`.
void catch_close_signals(int second_status);
// The name of a signal caught since the last call ("SIGTERM"), or nullptr.
const char* take_close_signal();
// The close signals end the process again, as before catch_close_signals.
void release_close_signals();

}  // namespace vismo
