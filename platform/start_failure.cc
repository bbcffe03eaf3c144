// What a failed WinExec means, in words; the same on every host, since the
// results are the host system's error numbers everywhere (platform.h).
#include "platform/platform.h"

const char* start_failure_reason(unsigned winexec_result) {
  switch (winexec_result) {
    case 0: return "the system is out of memory or resources";
    case 2: return "the program file was not found";
    case 3: return "its directory was not found";
    case 5: return "it may not be run (permission denied)";
    case 11: return "it is not a program this system can run";
    default: return program_started(winexec_result) ? "it was started" : "the system could not start it";
  }
}
