// Called by the POSIX process entry before WinMain, and by the test
// runner that starts Windows programs with a show code; see the header.
#include "show_code_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

// Windows hands the show code over in 16 bits: a value outside 0..65535
// arrives as its low 16 bits (-1 as 65535, 70000 as 4464), and callers may
// rely on that; so it is folded here too, digit by digit so that any
// length folds, and what was received and what is used is said on stderr.
int show_code_from_text(const char* text) {
  constexpr int no_show_code = 10;
  if (text == nullptr || *text == '\0') return no_show_code;
  const char* digit = text;
  while (std::isspace(static_cast<unsigned char>(*digit)) != 0) ++digit;
  const bool negative = *digit == '-';
  if (*digit == '-' || *digit == '+') ++digit;
  unsigned folded = 0;               // the low 16 bits of the magnitude
  unsigned long long magnitude = 0;  // the magnitude, up to 65536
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
