// The page side of the browser platform layer (browser.cc,
// entry_browser.cc): hands program starts and the program's end to the
// page's handlers on Module, which the page or the node runner defines.
mergeInto(LibraryManager.library, {
  platform_hand_start_to_page: function (commandLine, showCode) {
    if (typeof Module['onProgramStart'] !== 'function') return 0;
    Module['onProgramStart'](UTF8ToString(commandLine), showCode >>> 0);
    return 1;
  },
  platform_tell_page_program_ended: function (status) {
    if (typeof Module['onProgramEnd'] === 'function') Module['onProgramEnd'](status);
  },
});
