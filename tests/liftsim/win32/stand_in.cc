// A stand-in for the programs liftsim and starter start on Windows (the
// tab program Tabora.exe, the display tool Scrnfix.exe): the session
// harness copies it under their names. It only records how it was
// started, one line appended to the file named by LIFTSIM_STARTED_LOG:
//   NAME ARGS|SHOW CODE|CURRENT FOLDER|START ORDER|OWN FOLDER
// START ORDER is the process's creation time (100 ns units), which grows
// with the order of starts.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string current_folder() {
  std::string folder(MAX_PATH, '\0');
  folder.resize(GetCurrentDirectoryA(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

std::string own_path() {
  std::string path(MAX_PATH, '\0');
  path.resize(GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

unsigned long long creation_time() {
  FILETIME created{};
  FILETIME ended{};
  FILETIME kernel{};
  FILETIME user{};
  if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user) == 0) return 0;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32U) | created.dwLowDateTime;
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous_instance*/, LPSTR command_line, int show_code) {
  const char* log = std::getenv("LIFTSIM_STARTED_LOG");
  if (log == nullptr) return 1;
  const std::string self = own_path();
  const std::size_t slash = self.find_last_of('\\');
  const std::string line = self.substr(slash + 1) + " " + command_line + "|" + std::to_string(show_code) + "|" +
                           current_folder() + "|" + std::to_string(creation_time()) + "|" + self.substr(0, slash) +
                           "\n";
  // One write in append mode, so the lines of programs started together
  // never interleave.
  HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
