// Reading gettext catalogs (.po files), the format translators' tools
// (Poedit, Weblate, the gettext tools) read and write. load_catalogs
// (scene.h) reads the catalogs a scene needs through read_po; the tests
// read the shipped catalogs with it to check that they are complete.
//
// Why a reader of our own rather than libintl: libintl reads compiled .mo
// files through setlocale() and a process-wide text domain, which the
// browser and Windows builds do not have in the same form; the scene's
// texts are few, read once at load, and the .po text is what a teacher
// edits and ships. The reader is strict: a malformed catalog is reported
// with its line and column and not used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scene.h"

namespace vismo {

// The translations of a catalog by message ID; an ID with a context
// (msgctxt) is written CONTEXT, byte 0x04, ID, as gettext does. Entries
// marked fuzzy, entries without a translation, the header and plural
// entries are left out.
using Translations = std::unordered_map<std::string, std::string>;

// Parses catalog text; on any error returns nothing and fills
// `diagnostics`. Never throws on bad input.
std::optional<Translations> read_po(std::string_view text, std::string_view file_name,
                                    std::vector<Diagnostic>& diagnostics);

// The catalog file names a locale name looks for, best first: the POSIX
// "de_AT.UTF-8@euro" and the Windows and browser "de-AT" give {"de_AT",
// "de"}; "C", "POSIX" and "" give none.
std::vector<std::string> language_candidates(std::string_view locale);

}  // namespace vismo
