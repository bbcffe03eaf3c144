// The reader of a headless run's mouse script (VISMO_SCRIPT; the format is
// in docs/scene-format.md): one mouse state a line, `X Y BUTTONS [*N]`, a
// key pressed, `key KEY [*N]`, or `close`, the user asking to close. Used by the headless backend, which
// asks for the next line each time the program polls the mouse, and by
// the script fuzzer (tests/vismo/fuzz_script.cc).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "backend.h"
#include "keyboard.h"

namespace vismo {

struct ScriptLine {
  enum class Kind : std::uint8_t {
    blank,  // nothing but blanks or a comment
    state,  // `state` for the next `repeat` polls
    key,    // `key` pressed `repeat` times
    close,  // the user asks to close
    error,  // malformed: `error` says why
  };
  Kind kind = Kind::blank;
  MouseState state;
  KeyName key;
  std::uint64_t repeat = 0;
  std::string error;
};

// One line of a script, without its newline.
ScriptLine parse_script_line(std::string_view line);

// Reads a script a line at a time, as the polls come, so that a long
// script costs no memory.
class MouseScript {
 public:
  explicit MouseScript(std::istream& in) : in_(&in) {}

  // The next line that is not blank; a line of kind `blank` at the end of
  // the script (or when it cannot be read further: see read_failed).
  ScriptLine next();
  // The number of the line `next` returned last, from 1.
  std::uint64_t line_number() const { return line_number_; }
  bool read_failed() const { return in_->bad(); }

 private:
  std::istream* in_;
  std::uint64_t line_number_ = 0;
  std::string line_;
};

}  // namespace vismo
