// The mouse script reader; see mouse_script.h and docs/scene-format.md.
#include "mouse_script.h"

#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string>

namespace vismo {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// A decimal integer as the script writes one: digits after an optional
// `-`, nothing else. `too_large` tells a number that does not fit.
template <typename T>
std::optional<T> to_integer(std::string_view text, bool& too_large) {
  T value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  too_large = result.ec == std::errc::result_out_of_range && result.ptr == text.data() + text.size();
  if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

ScriptLine error(std::string message) {
  ScriptLine line;
  line.kind = ScriptLine::Kind::error;
  line.error = std::move(message);
  return line;
}

// `*N` into `line.repeat`; false, with `line` an error, when malformed.
bool read_repeat(std::string_view field, ScriptLine& line) {
  bool too_large = false;
  const auto n =
      field.size() > 1 && field[0] == '*' ? to_integer<std::uint64_t>(field.substr(1), too_large) : std::nullopt;
  if (too_large) {
    line = error("the repeat " + std::string(field) + " is too large: N is at most 18446744073709551615");
    return false;
  }
  if (!n || *n == 0) {
    line = error("a repeat is written *N with N at least 1");
    return false;
  }
  line.repeat = *n;
  return true;
}

// key KEY [*N]: the key pressed N times.
ScriptLine parse_key(std::span<const std::string_view> fields) {
  if (fields.size() < 2 || fields.size() > 3) return error("expected key KEY [*N]");
  auto name = parse_key_name(fields[1]);
  if (!name) return error("unknown key; write Tab, Shift+Tab, Enter, Escape, Space, Left, F1, Ctrl+q, +, ...");
  ScriptLine key;
  key.kind = ScriptLine::Kind::key;
  key.key = std::move(*name);
  key.repeat = 1;
  if (fields.size() == 3) read_repeat(fields[2], key);
  return key;
}

// X Y BUTTONS [*N]: a mouse state for N polls.
ScriptLine parse_state(std::span<const std::string_view> fields) {
  if (fields.size() < 3) return error("expected X Y BUTTONS [*N], key KEY [*N] or close");
  const std::array<const char*, 3> names{"X", "Y", "BUTTONS"};
  std::array<std::int32_t, 3> numbers{};
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    bool too_large = false;
    const auto value = to_integer<std::int32_t>(fields[k], too_large);
    if (too_large) {
      return error(std::string(names.at(k)) + " " + std::string(fields[k]) +
                   " does not fit in 32 bits (-2147483648 to 2147483647)");
    }
    if (!value) return error("X, Y and BUTTONS must be decimal integers");
    numbers.at(k) = *value;
  }
  if (numbers[2] < 0 || numbers[2] > 2) return error("BUTTONS must be 0 (none), 1 (left) or 2 (right)");
  ScriptLine state;
  state.kind = ScriptLine::Kind::state;
  state.state = MouseState{numbers[0], numbers[1], numbers[2]};
  state.repeat = 1;
  if (fields.size() == 4) read_repeat(fields[3], state);
  return state;
}

}  // namespace

ScriptLine parse_script_line(std::string_view line) {
  line = line.substr(0, line.find('#'));
  std::array<std::string_view, 4> fields{};
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (count == fields.size()) return error("too many fields; expected X Y BUTTONS [*N]");
    fields.at(count++) = line.substr(start, i - start);
  }
  if (count == 0) return {};
  const std::span<const std::string_view> used(fields.data(), count);
  if (count == 1 && fields[0] == "close") {
    ScriptLine close;
    close.kind = ScriptLine::Kind::close;
    return close;
  }
  if (fields[0] == "key") return parse_key(used);
  return parse_state(used);
}

ScriptLine MouseScript::next() {
  while (std::getline(*in_, line_)) {
    ++line_number_;
    ScriptLine line = parse_script_line(line_);
    if (line.kind != ScriptLine::Kind::blank) return line;
  }
  return {};
}

}  // namespace vismo
