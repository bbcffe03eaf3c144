// Files the runtime writes: the trace (VISMO_TRACE) and the pictures of a
// headless run (VISMO_SNAPSHOT). A run whose file is cut short must not
// look like a good one, so every write is checked.
#pragma once

#include <string>
#include <string_view>

namespace vismo {

// Called by the trace and the snapshot writer when `path` cannot be
// written: says so on stderr ("vismo: cannot write the trace FILE:
// REASON") and ends the process with status 1. When the process is ending
// already (the runtime writes what it holds at exit), it returns, and the
// process ends with status 1 once the rest is written.
void end_for_write_error(std::string_view what, const std::string& path, const std::string& reason);

}  // namespace vismo
