// The language the POSIX locale variables name; see system_language.h.
#include <cstdlib>

#include "system_language.h"

namespace vismo {

std::string locale_variables_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace vismo
