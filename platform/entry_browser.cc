// Process entry in a web page (and under node): turns CMDSHOW into the show
// code of WinMain, as entry_posix.cc does, and tells the page when the
// program has ended. The page sets CMDSHOW from its address before the
// program starts (web/shell.html); under node it comes from the process
// environment.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

extern "C" {
// browser.js: calls the page's Module.onProgramEnd(status), if any.
void platform_tell_page_program_ended(int status);
}

namespace {

// As on the desktop: 16 bits, 10 when unset, an unreadable value said on
// stderr and treated like a missing one.
int show_code_from_environment() {
  constexpr int no_show_code = 10;
  const char* text = std::getenv("CMDSHOW");
  if (text == nullptr || *text == '\0') return no_show_code;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0') {
    std::fprintf(stderr, "CMDSHOW=%s is not a decimal number; starting with %d\n", text, no_show_code);
    return no_show_code;
  }
  return static_cast<int>(static_cast<unsigned long>(value) & 0xFFFFUL);
}

}  // namespace

int main() {
  char no_arguments[] = "";
  const int status = WinMain(nullptr, nullptr, no_arguments, show_code_from_environment());
  platform_tell_page_program_ended(status);
  return status;
}
