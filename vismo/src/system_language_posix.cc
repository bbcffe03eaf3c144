// The user's language on POSIX systems: what the locale variables name.
#include "system_language.h"

namespace vismo {

std::string system_language() {
  return locale_variables_language();
}

}  // namespace vismo
