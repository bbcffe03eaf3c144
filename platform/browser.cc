// WinExec and SetCurrentDirectoryA in a web page. A page starts no
// programs: a start is handed to the page (browser.js), which plays the
// started program's role, e.g. by showing the code it was given.
#include <unistd.h>

#include "platform/platform.h"

extern "C" {
// browser.js: calls the page's Module.onProgramStart(commandLine, showCode)
// and returns whether the page has one.
int platform_hand_start_to_page(const char* command_line, unsigned show_code);
}

unsigned WinExec(const char* command_line, unsigned show_code) {
  if (command_line == nullptr || *command_line == '\0') return 2;               // nothing to start: not found
  return platform_hand_start_to_page(command_line, show_code) != 0 ? 33U : 2U;  // 2: nothing to start it
}

// The page's file system is the runtime's own (the scene file lies in it),
// so the directory change is a real one.
int SetCurrentDirectoryA(const char* path) {
  return path != nullptr && chdir(path) == 0 ? 1 : 0;
}
