// The mouse script reader; see mouse_script.h and docs/scene-format.md.
#include "mouse_script.h"

#include <array>
#include <charconv>
#include <optional>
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
  if (count == 1 && fields[0] == "close") {
    ScriptLine close;
    close.kind = ScriptLine::Kind::close;
    return close;
  }
  if (count < 3) return error("expected X Y BUTTONS [*N], or close");

  const std::array<const char*, 3> names{"X", "Y", "BUTTONS"};
  std::array<std::int32_t, 3> numbers{};
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    bool too_large = false;
    const auto value = to_integer<std::int32_t>(fields.at(k), too_large);
    if (too_large) {
      return error(std::string(names.at(k)) + " " + std::string(fields.at(k)) +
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
  if (count == 4) {
    const std::string_view repeat = fields[3];
    bool too_large = false;
    const auto n =
        repeat.size() > 1 && repeat[0] == '*' ? to_integer<std::uint64_t>(repeat.substr(1), too_large) : std::nullopt;
    if (too_large)
      return error("the repeat " + std::string(repeat) + " is too large: N is at most 18446744073709551615");
    if (!n || *n == 0) return error("a repeat is written *N with N at least 1");
    state.repeat = *n;
  }
  return state;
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
