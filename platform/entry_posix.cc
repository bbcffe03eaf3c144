// Process entry on POSIX hosts: turns CMDSHOW into the show code of WinMain.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

// The host system hands over the show code in 16 bits: a value outside
// 0..65535 arrives as its low 16 bits (-1 as 65535, 70000 as 4464), and
// callers may rely on that; so it is folded here too, and said on stderr.
// A start without one delivers 10; an unreadable value is said on stderr
// and treated like a missing one.
int show_code_from_environment() {
  constexpr int no_show_code = 10;
  const char* text = std::getenv("CMDSHOW");
  if (text == nullptr || *text == '\0') return no_show_code;
  const char* digit = text;
  while (std::isspace(static_cast<unsigned char>(*digit)) != 0) ++digit;
  const bool negative = *digit == '-';
  if (*digit == '-' || *digit == '+') ++digit;
  // The low 16 bits of the magnitude, digit by digit, so that any length
  // folds; and whether the magnitude is above 65535.
  unsigned folded = 0;
  unsigned long long magnitude = 0;
  const char* end = digit;
  for (; *end >= '0' && *end <= '9'; ++end) {
    const auto d = static_cast<unsigned>(*end - '0');
    folded = (folded * 10U + d) & 0xFFFFU;
    magnitude = std::min(magnitude * 10U + d, 0x10000ULL);
  }
  if (end == digit || *end != '\0') {
    std::fprintf(stderr, "CMDSHOW=%s is not a decimal number; starting with %d\n", text, no_show_code);
    return no_show_code;
  }
  if (negative) folded = (0x10000U - folded) & 0xFFFFU;
  if (magnitude > 0xFFFFU || (negative && magnitude != 0)) {
    std::fprintf(stderr, "CMDSHOW=%s is outside 0..65535; starting with %u, its low 16 bits\n", text, folded);
  }
  return static_cast<int>(folded);
}

}  // namespace

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  return WinMain(nullptr, nullptr, command_line.data(), show_code_from_environment());
}
