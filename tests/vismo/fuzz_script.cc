// libFuzzer entry: any byte string read as a mouse script (VISMO_SCRIPT),
// line after line as the headless backend reads it, must come back as
// mouse states, keys, closes and messages, never as a crash, a hang, a leak or
// undefined behaviour. Built by scripts/fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "mouse_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  vismo::MouseScript script(in);
  std::uint64_t last_line = 0;
  while (true) {
    const vismo::ScriptLine line = script.next();
    // Lines are counted upward, one per line read.
    if (script.line_number() < last_line) std::abort();
    last_line = script.line_number();
    switch (line.kind) {
      case vismo::ScriptLine::Kind::blank:
        // Only at the end of the script.
        if (!in.eof()) std::abort();
        return 0;
      case vismo::ScriptLine::Kind::state:
        // What the program is told is a state it can take.
        if (line.state.buttons < 0 || line.state.buttons > 2 || line.repeat == 0) std::abort();
        break;
      case vismo::ScriptLine::Kind::key:
        // A key is one the program knows, pressed at least once.
        if (line.key.key.empty() || line.repeat == 0) std::abort();
        break;
      case vismo::ScriptLine::Kind::close: break;
      case vismo::ScriptLine::Kind::error:
        if (line.error.empty()) std::abort();
        break;
    }
  }
}
