// Called by the POSIX process entry before WinMain, and by the test
// runner that starts Windows programs with a show code; see the header.
#include "show_code_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int show_code_from_text(const char* text) {
  constexpr int no_show_code = 10;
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
