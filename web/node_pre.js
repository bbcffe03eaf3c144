// Prepended to the node build of liftsim (bin/liftsim.js). Node plays the
// page: the program sees the process environment (VISMO_SCRIPT,
// VISMO_TRACE, CMDSHOW, ...) as a native one does, and the message the
// page would post to its parent at quit is written on stdout, one JSON
// line, so that the session tests can read it.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  Object.assign(ENV, process.env);
  // At exit, before the runtime closes the process's standard streams.
  __ATEXIT__.push(function () {
    const message = liftsimTabRole.exitMessage();
    if (message) process.stdout.write(JSON.stringify(message) + '\n');
  });
});
Module['onProgramStart'] = function (commandLine, showCode) {
  liftsimTabRole.programStarted(commandLine, showCode);
};
