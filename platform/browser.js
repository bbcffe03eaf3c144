// The page side of the browser platform layer (browser.cc): hands program
// starts to the page's handler on Module, which the page or the node
// runner defines. The program's end reaches the page as Module.onExit.
mergeInto(LibraryManager.library, {
  platform_hand_start_to_page: function (commandLine, showCode) {
    if (typeof Module['onProgramStart'] !== 'function') return 0;
    Module['onProgramStart'](UTF8ToString(commandLine), showCode >>> 0);
    return 1;
  },
});
