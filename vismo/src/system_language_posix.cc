// The user's language on POSIX systems: the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty, as setlocale() would choose for
// messages.
#include <cstdlib>

#include "system_language.h"

namespace vismo {

std::string system_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace vismo
