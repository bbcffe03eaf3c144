// Starts a Windows program the way the tab program does, with the launch
// code as its show code, and waits for it: the session harness runs
// liftsim.exe and starter.exe through it under wine.
//   run-with-show-code PROGRAM [ARGUMENT...]
// The launch code is read from CMDSHOW as the POSIX entry reads it (a
// missing one: the program is started without a show value and receives
// 10). CMDSHOW is removed from the program's environment, so it sees only
// its show code. The program's standard handles are this runner's, and
// its exit status becomes the runner's.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "show_code_text.h"

namespace {

// Windows' command-line quoting, enough for paths and plain words.
std::string quoted(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string out(1, '"');
  for (const char c : word) {
    if (c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: run-with-show-code PROGRAM [ARGUMENT...]\n", stderr);
    return 125;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const char* text = std::getenv("CMDSHOW");
  if (text != nullptr && *text != '\0') {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show_code_from_text(text));
  }
  SetEnvironmentVariableA("CMDSHOW", nullptr);

  std::string command_line = quoted(argv[1]);
  for (int i = 2; i < argc; ++i) {
    command_line += ' ';
    command_line += quoted(argv[i]);
  }
  PROCESS_INFORMATION process{};
  if (CreateProcessA(argv[1], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) ==
      0) {
    std::fprintf(stderr, "run-with-show-code: cannot start %s (error %lu)\n", argv[1], GetLastError());
    return 127;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
