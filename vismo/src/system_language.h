// The user's own language, for a scene whose `language` statement maps a
// value to `system`. One file per surface answers it, chosen by CMake:
//
//   system_language_posix.cc   LC_ALL, LC_MESSAGES, then LANG
//
// VisLoad asks once, when it reads the scene's catalogs.
#pragma once

#include <string>

namespace vismo {

// A POSIX-style locale name such as "de_AT.UTF-8" or "fr", or empty when
// the system names no language.
std::string system_language();

}  // namespace vismo
