// What POSIX leaves to each system and posix.cc needs: where the running
// executable lies, and a pipe whose ends close on exec. Linux answers in
// posix_linux.cc; a port to another POSIX system adds its own file beside
// it, chosen in CMakeLists.txt.
#pragma once

#include <array>
#include <string>

namespace platform_host {

// The directory of the running executable, or "" when it cannot be found.
std::string executable_directory();

// Opens a pipe whose two ends close when the process execs. False with
// errno set when it cannot.
bool open_close_on_exec_pipe(std::array<int, 2>& ends);

}  // namespace platform_host
