// The tab program's role, which the page takes in a browser: at quit
// liftsim starts the tab program with its return code (1000 + 100 x scene
// value + 10 x clock level + option), and the page receives that start.
// Shared by the page (shell.html) and the node runner (node_pre.js).
var liftsimTabRole = (function () {
  const tabProgram = 'Tabora.exe';
  let returnCode = null;
  return {
    // Every program start of liftsim; only the tab program's counts (the
    // display tool it may start first has no role in a browser).
    programStarted: function (commandLine, showCode) {
      if (commandLine.trim().split(/\s+/)[0].toLowerCase() === tabProgram.toLowerCase()) returnCode = showCode;
    },
    // The message for the embedding page once the program has ended, or
    // null when it ended without starting the tab program.
    exitMessage: function () {
      return returnCode === null ? null : { type: 'liftsim-exit', code: returnCode };
    },
  };
})();
