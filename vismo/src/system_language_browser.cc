// The user's language in the browser build. In a page: the first of the
// languages the browser's settings prefer (web/system_language.js).
// Under node, which plays the page for the headless tests with the
// process environment: the locale variables, as on POSIX.
#include <array>
#include <cstddef>

#include "system_language.h"

extern "C" {
// web/system_language.js
int system_language_page(char* text, int size);
}

namespace vismo {

std::string system_language() {
  // Language tags are short ("zh-Hant-TW"); a longer one is cut.
  std::array<char, 64> text{};
  const int length = system_language_page(text.data(), static_cast<int>(text.size()));
  return length < 0 ? locale_variables_language() : std::string(text.data(), static_cast<std::size_t>(length));
}

}  // namespace vismo
