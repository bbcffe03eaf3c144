// The user's language on Windows: the display language the user chose in
// the settings (the language of Windows' own menus and messages), as a
// locale name such as "fr-FR". Windows programs get no locale variables.
#include <windows.h>

#include <array>

#include "system_language.h"

namespace vismo {

std::string system_language() {
  std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> name{};
  const LCID display = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(display, name.data(), static_cast<int>(name.size()), 0) == 0) return {};
  // Locale names are ASCII letters, digits and hyphens.
  std::string out;
  for (const wchar_t c : name) {
    if (c == L'\0') break;
    if (c > 0x7f) return {};
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace vismo
