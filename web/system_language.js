// The page side of the user's language (vismo/src/system_language_browser.cc):
// the first of the languages the browser's settings prefer, as a
// language tag ("fr-FR").
mergeInto(LibraryManager.library, {
  // Writes the tag into `text` (at most `size` bytes with the closing
  // null) and returns its length; -1 outside a page (node, which plays
  // the page for the headless tests, has the process environment instead).
  system_language_page: function (text, size) {
    if (typeof window !== 'object' || typeof navigator !== 'object') return -1;
    const tag = (navigator.languages && navigator.languages[0]) || navigator.language || '';
    return stringToUTF8(tag, text, size);
  },
});
