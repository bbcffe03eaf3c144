// The user's own language, for a scene whose `language` statement maps a
// value to `system`. One file per surface answers it, chosen by CMake:
//
//   system_language_posix.cc    the locale variables
//   system_language_win32.cc    the user's display language
//   system_language_browser.cc  the browser's preferred language in a
//                               page; the locale variables under node
//
// VisLoad asks once, when it reads the scene's catalogs.
#pragma once

#include <string>

namespace vismo {

// A locale name such as "de_AT.UTF-8", "de-AT" or "fr" (load_catalogs
// reads them all), or empty when the system names no language.
std::string system_language();

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, as
// setlocale() would choose for messages; empty when none is. The POSIX
// and node surfaces answer system_language() with it.
std::string locale_variables_language();

}  // namespace vismo
