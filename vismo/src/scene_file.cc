// The scene file loader. VisLoad reads a scene through load_scene_file;
// the tests and the fuzzer call parse_scene on text directly. The loader
// reports as many problems as it can find in one pass (up to a limit) so
// that a scene author fixes them in one round, but it never hands out a
// partial scene: any error and the caller gets nothing.
//
// The file is read line by line; every line is split into tokens, and the
// first token decides what the line is. Blocks (layer, command, symbol, and
// the block operations inside a command) are kept on an explicit stack, and
// so are the symbols being used, so no input can make the loader recurse
// (only the walks over finished operations do, as deep as blocks may nest).
//
// What reuses other parts (`use` of a symbol, `play` of a command,
// `repeat`, colours, styles and labels by name) is expanded here, while
// loading, into the operations the painters know: a play's picture is
// that of the operations written out.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "keyboard.h"
#include "number_text.h"
#include "scene.h"

namespace vismo {

std::size_t type_size(VarType type) {
  switch (type) {
    case VarType::int16: return 2;
    case VarType::int32:
    case VarType::float32:
    case VarType::colour: return 4;
    case VarType::point:
    case VarType::scale: return 8;
    case VarType::text: return 80;
    case VarType::polyline: return 88;
  }
  return 0;
}

namespace {

constexpr std::array<std::pair<std::string_view, VarType>, 8> type_names{{
    {"int16", VarType::int16},
    {"int32", VarType::int32},
    {"float", VarType::float32},
    {"colour", VarType::colour},
    {"point", VarType::point},
    {"scale", VarType::scale},
    {"text", VarType::text},
    {"polyline", VarType::polyline},
}};

}  // namespace

std::string_view type_name(VarType type) {
  for (const auto& [name, value] : type_names) {
    if (value == type) return name;
  }
  return "?";
}

std::optional<VarType> type_from_name(std::string_view name) {
  for (const auto& [type_text, value] : type_names) {
    if (type_text == name) return value;
  }
  return std::nullopt;
}

const Value* Op::option(std::string_view key) const {
  for (const auto& [option_key, value] : options) {
    if (option_key == key) return &value;
  }
  return nullptr;
}

const Layer* Scene::find_layer(std::string_view name) const {
  for (const Layer& layer : layers) {
    if (layer.name == name) return &layer;
  }
  return nullptr;
}

int Scene::find_variable(std::string_view layer, std::string_view name) const {
  const Layer* found = find_layer(layer);
  if (found == nullptr) return -1;
  for (int index : found->variables) {
    if (variables[static_cast<std::size_t>(index)].name == name) return index;
  }
  return -1;
}

const Command* Scene::find_command(std::string_view name) const {
  for (const Command& command : commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::uint32_t Scene::palette_colour(int index) const {
  for (const auto& [palette_index, rgba] : palette) {
    if (palette_index == index) return rgba;
  }
  return 0x000000FFU;
}

std::string Diagnostic::to_string() const {
  return file + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.column) + ": " + message;
}

namespace {

constexpr std::size_t max_nesting = 32;      // blocks open inside one command
constexpr std::size_t max_diagnostics = 50;  // after that the loader gives up
constexpr std::size_t max_name_length = 13;
constexpr std::size_t max_symbol_depth = 16;  // symbols used inside symbols
constexpr std::size_t max_ops = 20000;        // operations of the whole scene, expanded (LIFT.ANM: about 1800)
constexpr int max_repeat = 1000;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A token as it should appear inside a message: bytes a terminal would
// mangle are written \xHH and long tokens are cut.
std::string shown(std::string_view text) {
  constexpr std::size_t limit = 40;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      out += static_cast<char>(byte);
    } else {
      constexpr std::string_view digits = "0123456789abcdef";
      out += "\\x";
      out += digits[byte >> 4U];
      out += digits[byte & 0xfU];
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

bool is_name(std::string_view text) {
  if (text.empty() || !is_letter(text[0])) return false;
  for (char c : text) {
    if (!is_letter(c) && !is_digit(c) && c != '_') return false;
  }
  return true;
}

// Decimal with an optional sign and fraction: 12, -3.5, +0.25. No
// exponent, no bare leading or trailing point.
bool is_number_syntax(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  std::size_t i = 0;
  while (i < digits.size() && is_digit(digits[i])) ++i;
  if (i == 0) return false;
  if (i < digits.size()) {
    if (digits[i] != '.') return false;
    std::size_t j = i + 1;
    while (j < digits.size() && is_digit(digits[j])) ++j;
    if (j == i + 1 || j != digits.size()) return false;
  }
  return true;
}

// A number as is_number_syntax describes it; nothing when it is written
// otherwise or too large for a double.
std::optional<double> to_number(std::string_view text) {
  if (!is_number_syntax(text)) return std::nullopt;
  // read_decimal takes no '+'; the grammar above already vouched for the rest.
  return read_decimal(text[0] == '+' ? text.substr(1) : text);
}

std::optional<int> to_integer(double value) {
  if (value != std::floor(value) || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::optional<std::uint32_t> to_colour(std::string_view text) {
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  std::uint32_t rgba = 0;
  for (char c : text.substr(1)) {
    if (!is_hex(c)) return std::nullopt;
    const unsigned digit = is_digit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    rgba = (rgba << 4U) | digit;
  }
  if (text.size() == 7) rgba = (rgba << 8U) | 0xFFU;
  return rgba;
}

struct Token {
  std::string_view text;
  int column = 0;  // 1-based byte column
  int line = 0;
  // Where the value after `=` was written, when a symbol's parameter put
  // it there; line 0: right after the `=`.
  SourcePos value_at;
};

// The option kinds; each key has one kind wherever it appears.
enum class OptionKind : std::uint8_t {
  colour,
  length,
  count,
  position,
  weight,
  align,
  translate,
  scale,
  rotate,
  origin,
  step
};

struct OptionKey {
  std::string_view key;
  OptionKind kind;
};

constexpr std::array<OptionKey, 18> option_keys{{
    {"fill", OptionKind::colour},
    {"stroke", OptionKind::colour},
    {"width", OptionKind::length},
    {"radius", OptionKind::length},
    {"dash", OptionKind::length},
    {"head", OptionKind::length},
    {"size", OptionKind::length},
    {"weight", OptionKind::weight},
    {"align", OptionKind::align},
    {"fit", OptionKind::length},
    {"lines", OptionKind::count},
    {"leading", OptionKind::length},
    {"translate", OptionKind::translate},
    {"scale", OptionKind::scale},
    {"rotate", OptionKind::rotate},
    {"origin", OptionKind::origin},
    {"step", OptionKind::step},
    {"bottom", OptionKind::position},
}};

const OptionKey* find_option_key(std::string_view key) {
  for (const OptionKey& entry : option_keys) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// How an operation's positional arguments are checked.
enum class Shape : std::uint8_t {
  numbers,   // exactly `count` numbers
  points,    // at least `count` points as X Y numbers
  polyline,  // points (at least two), or one polyline variable
  text,      // X Y, then a string, a label or a variable of any type
  pen,       // one point variable
  set,       // a state, an integer
  none,      // nothing
  choose,    // an integer variable or a state
  cases,     // one or more integers
};

struct OpShape {
  std::string_view name;
  OpKind kind;
  Shape shape;
  int count;
  bool block;
  std::string_view options;  // allowed keys, blank separated
  std::string_view usage;
};

constexpr std::array<OpShape, 17> op_shapes{{
    {"clear", OpKind::clear, Shape::numbers, 4, false, "fill", "clear X1 Y1 X2 Y2"},
    {"rect", OpKind::rect, Shape::numbers, 4, false, "fill stroke width radius", "rect X1 Y1 X2 Y2"},
    {"line", OpKind::line, Shape::numbers, 4, false, "stroke width dash", "line X1 Y1 X2 Y2"},
    {"polyline", OpKind::polyline, Shape::polyline, 2, false, "stroke width", "polyline X Y X Y ... or polyline $VAR"},
    {"polygon", OpKind::polygon, Shape::points, 3, false, "fill stroke width", "polygon X Y X Y X Y ..."},
    {"arrow", OpKind::arrow, Shape::numbers, 4, false, "stroke width head", "arrow X1 Y1 X2 Y2"},
    {"circle", OpKind::circle, Shape::numbers, 3, false, "fill stroke width", "circle CX CY R"},
    {"arc", OpKind::arc, Shape::numbers, 5, false, "stroke width", "arc CX CY R A1 A2"},
    {"text", OpKind::text, Shape::text, 0, false, "size weight align fill fit lines leading",
     "text X Y \"string\", text X Y LABEL or text X Y $VAR"},
    {"pen", OpKind::pen, Shape::pen, 0, false, "stroke width", "pen $VAR"},
    {"erase-pens", OpKind::erase_pens, Shape::none, 0, false, "", "erase-pens"},
    {"set", OpKind::set, Shape::set, 0, false, "", "set STATE N"},
    {"group", OpKind::group, Shape::none, 0, true, "translate scale rotate origin",
     "group [translate=...] [scale=...] [rotate=...] [origin=X,Y]"},
    {"choose", OpKind::choose, Shape::choose, 0, true, "", "choose $VAR"},
    {"case", OpKind::case_, Shape::cases, 0, true, "", "case N [N ...]"},
    {"else", OpKind::else_, Shape::none, 0, true, "", "else"},
    {"flow", OpKind::flow, Shape::none, 0, true, "bottom", "flow bottom=Y"},
}};

// The shape `use` gives the group it draws a symbol in.
constexpr OpShape use_shape{"use",
                            OpKind::group,
                            Shape::none,
                            0,
                            true,
                            "translate scale rotate origin",
                            "use SYMBOL [ARGUMENT ...] [translate=...] [scale=...] [rotate=...] [origin=X,Y]"};
// What a style may hold: any drawing option.
constexpr OpShape style_shape{"style",     OpKind::group,
                              Shape::none, 0,
                              false,       "fill stroke width radius dash head size weight align fit lines leading",
                              "style"};

const OpShape* find_op(std::string_view name) {
  for (const OpShape& shape : op_shapes) {
    if (shape.name == name) return &shape;
  }
  return nullptr;
}

// Words that open a block inside a command or a symbol, closed by `end`.
bool opens_block(std::string_view word) {
  if (word == "repeat") return true;
  const OpShape* shape = find_op(word);
  return shape != nullptr && shape->block;
}

// The operations the loader expands into the others.
bool is_expansion(std::string_view word) {
  return word == "use" || word == "play" || word == "repeat";
}

bool allows_option(const OpShape& shape, std::string_view key) {
  std::string_view rest = shape.options;
  while (!rest.empty()) {
    const std::size_t end = rest.find(' ');
    if (rest.substr(0, end) == key) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

bool is_integer_type(VarType type) {
  return type == VarType::int16 || type == VarType::int32 || type == VarType::colour;
}

bool is_option_token(std::string_view text) {
  return !text.empty() && text[0] != '"' && text.find('=') != std::string_view::npos;
}

// A text that people read: translated when it has a letter in it (a
// number or a lone symbol such as "?" stays as it is).
bool is_message(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_letter);
}

// A language code of a catalog: "fr", "de_AT", "system".
bool is_language_code(std::string_view code) {
  if (code == "system") return true;
  const std::size_t underscore = code.find('_');
  const std::string_view language = code.substr(0, underscore);
  if (language.size() < 2 || language.size() > 3) return false;
  for (char c : language) {
    if (c < 'a' || c > 'z') return false;
  }
  if (underscore == std::string_view::npos) return true;
  const std::string_view country = code.substr(underscore + 1);
  return country.size() == 2 &&
         std::all_of(country.begin(), country.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string a_type(VarType type) {
  const std::string_view name = type_name(type);
  const bool vowel = name[0] == 'i' || name[0] == 'o' || name[0] == 'a' || name[0] == 'e' || name[0] == 'u';
  return std::string(vowel ? "an " : "a ") + std::string(name);
}

std::string where(SourcePos pos) {
  return std::to_string(pos.line) + ":" + std::to_string(pos.column);
}

// The number of operations in `ops`, bodies included (nested at most
// max_nesting deep, so the recursion is bounded).
std::size_t count_ops(const std::vector<Op>& ops) {
  std::size_t count = ops.size();
  for (const Op& op : ops) count += count_ops(op.body);
  return count;
}

// How deep blocks nest in `ops`: 0 for plain operations.
std::size_t depth_of(const std::vector<Op>& ops) {
  std::size_t depth = 0;
  for (const Op& op : ops) {
    if (op.kind == OpKind::group || op.kind == OpKind::choose || op.kind == OpKind::case_ || op.kind == OpKind::else_ ||
        op.kind == OpKind::flow) {
      depth = std::max(depth, 1 + depth_of(op.body));
    }
  }
  return depth;
}

// The placeholder a `play` leaves until every command is read.
bool is_play(const Op& op) {
  return op.kind == OpKind::group && op.name == "play";
}

Value pair_value(double x, double y) {
  Value value;
  value.kind = Value::Kind::pair;
  value.number = x;
  value.second = y;
  return value;
}

// Appends `op` to `out` moved by (dx, dy): its literal coordinates are
// moved where it has them, so that a copy of `repeat` holds the numbers it
// would hold if written out; otherwise (a pen, a variable's polyline, a
// group placed by a variable) it goes into a group that moves it.
void append_moved(std::vector<Op>& out, Op op, double dx, double dy) {
  const auto move_points = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < op.args.size() && i < from + count; ++i) {
      if (op.args[i].kind == Value::Kind::number) op.args[i].number += (i - from) % 2 == 0 ? dx : dy;
    }
  };
  bool moved = true;
  switch (op.kind) {
    case OpKind::clear:
    case OpKind::rect:
    case OpKind::line:
    case OpKind::arrow: move_points(0, 4); break;
    case OpKind::circle:
    case OpKind::arc:
    case OpKind::text: move_points(0, 2); break;
    case OpKind::polygon:
    case OpKind::polyline:
      moved = op.args.empty() || op.args[0].kind == Value::Kind::number;
      if (moved) move_points(0, op.args.size());
      break;
    case OpKind::group:
      if (is_play(op)) {
        moved = false;
      } else if (Value* translate = nullptr; [&] {
                   for (auto& [key, value] : op.options) {
                     if (key == "translate") translate = &value;
                   }
                   return translate != nullptr;
                 }()) {
        moved = translate->kind == Value::Kind::pair;
        if (moved) {
          translate->number += dx;
          translate->second += dy;
        }
      } else {
        op.options.emplace_back("translate", pair_value(dx, dy));
      }
      break;
    case OpKind::choose:
      for (Op& branch : op.body) {
        std::vector<Op> body;
        body.reserve(branch.body.size());
        for (Op& inner : branch.body) append_moved(body, std::move(inner), dx, dy);
        branch.body = std::move(body);
      }
      break;
    case OpKind::pen:
    case OpKind::flow: moved = false; break;
    case OpKind::erase_pens:
    case OpKind::set:
    case OpKind::case_:
    case OpKind::else_: break;
  }
  if (moved) {
    out.push_back(std::move(op));
    return;
  }
  Op group;
  group.kind = OpKind::group;
  group.name = "repeat";
  group.pos = op.pos;
  group.options.emplace_back("translate", pair_value(dx, dy));
  group.body.push_back(std::move(op));
  out.push_back(std::move(group));
}

class Parser {
 public:
  Parser(std::string_view text, std::string_view file_name, std::vector<Diagnostic>& diagnostics)
      : text_(text), diagnostics_(diagnostics), first_diagnostic_(diagnostics.size()) {
    scene_.file = std::string(file_name);
  }

  std::optional<Scene> run() {
    std::size_t start = 0;
    while (start <= text_.size() && !gave_up_) {
      const std::size_t newline = text_.find('\n', start);
      const std::size_t end = newline == std::string_view::npos ? text_.size() : newline;
      ++line_;
      parse_line(text_.substr(start, end - start));
      if (newline == std::string_view::npos) break;
      start = newline + 1;
    }
    if (!gave_up_) finish();
    if (diagnostics_.size() > first_diagnostic_) return std::nullopt;
    return std::move(scene_);
  }

 private:
  enum class Context : std::uint8_t { top, layer, command, symbol, controls };

  // An open block inside a command; `op` is the last element of its
  // parent's body, which does not grow while the block is open.
  struct Block {
    Op* op;
    bool has_else = false;
    int repeat = -1;  // a `repeat` block: how many copies its `end` makes
    double step_x = 0.0;
    double step_y = 0.0;
  };

  // A named group of operations, kept as the tokens of its lines: every
  // `use` reads them again with its arguments in place of the parameters,
  // so they are checked where they are used, with the messages and
  // positions of operations written out.
  struct Symbol {
    std::string name;
    SourcePos pos;
    std::vector<std::string_view> parameters;
    std::vector<std::vector<Token>> lines;
  };

  // A `use` being read: the symbol's lines are fed one by one to the
  // command being read, from an explicit stack (a symbol used in a symbol
  // pushes another), so the loader does not recurse.
  struct Expansion {
    const Symbol* symbol;
    std::vector<Token> arguments;
    SourcePos used_at;
    std::size_t next = 0;    // the next line of the symbol to read
    std::size_t blocks = 0;  // open blocks when the symbol's lines start
    bool group = false;      // the `use` drew into a group of its own
  };

  enum class NameKind : std::uint8_t { colour, style, label, symbol };
  struct Named {
    NameKind kind;
    SourcePos pos;
  };

  void error(SourcePos pos, std::string message) {
    if (gave_up_) return;
    if (!expansions_.empty()) {
      // A mistake in a symbol shows at every use; it is told once.
      if (!reported_.emplace(pos.line, pos.column, message).second) return;
      const Expansion& use = expansions_.back();
      message += " (in symbol " + use.symbol->name + ", used at " + where(use.used_at) + ")";
    }
    if (diagnostics_.size() - first_diagnostic_ >= max_diagnostics) {
      diagnostics_.push_back({scene_.file, pos, "too many errors; giving up"});
      gave_up_ = true;
      return;
    }
    diagnostics_.push_back({scene_.file, pos, std::move(message)});
  }
  void error(const Token& token, std::string message) { error(at(token), std::move(message)); }
  static SourcePos at(const Token& token) { return {token.line, token.column}; }

  // Splits a line into blank separated tokens; a double quoted part of a
  // token may hold blanks. Stops at a comment.
  bool tokenize(std::string_view line, std::vector<Token>& tokens) {
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
      if (is_blank(line[i])) {
        ++i;
        continue;
      }
      if (line[i] == '#' && (i + 1 == line.size() || is_blank(line[i + 1]))) break;
      const std::size_t start = i;
      while (i < line.size() && !is_blank(line[i])) {
        if (line[i] != '"') {
          ++i;
          continue;
        }
        const std::size_t quote = i++;
        while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
        if (i >= line.size()) {
          error(SourcePos{line_, static_cast<int>(quote) + 1}, "bad string: no closing \"");
          return false;
        }
        ++i;
      }
      tokens.push_back({line.substr(start, i - start), static_cast<int>(start) + 1, line_, {}});
    }
    return true;
  }

  void parse_line(std::string_view line) {
    if (!tokenize(line, tokens_) || tokens_.empty()) return;
    const Token& first = tokens_[0];
    if (!seen_header_) {
      if (first.text != "vismo") {
        error(first, "the file must start with `vismo 1`");
        gave_up_ = true;
        return;
      }
      seen_header_ = true;
      if (tokens_.size() != 2 || tokens_[1].text != "1") {
        error(tokens_.size() > 1 ? tokens_[1] : first, "unsupported format: this runtime reads `vismo 1`");
      }
      return;
    }
    switch (context_) {
      case Context::top: top_statement(); break;
      case Context::layer: layer_line(); break;
      case Context::command:
        command_line();
        read_symbols();
        break;
      case Context::symbol: symbol_line(); break;
      case Context::controls: controls_line(); break;
    }
  }

  // --- values -------------------------------------------------------

  std::optional<double> number(const Token& token, std::string_view text, std::string_view what) {
    if (auto value = to_number(text)) return value;
    if (!text.empty() && text[0] == '$') {
      error(token, std::string(what) + " must be a number, not a variable");
    } else if (is_number_syntax(text)) {
      error(token, "bad number `" + shown(text) + "`: too large");
    } else if (!text.empty() && text[0] == '%') {
      error(token, "bad number `" + shown(text) + "`: parameters stand only inside a symbol");
    } else {
      error(token, "bad number `" + shown(text) + "`");
    }
    return std::nullopt;
  }

  std::optional<int> integer(const Token& token, std::string_view text, std::string_view what) {
    const auto value = number(token, text, what);
    if (!value) return std::nullopt;
    if (auto result = to_integer(*value)) return result;
    if (*value != std::floor(*value)) {
      error(token, std::string(what) + " must be an integer, not " + shown(text));
    } else {
      error(token, std::string(what) + " must fit in 32 bits (-2147483648 to 2147483647), not " + shown(text));
    }
    return std::nullopt;
  }

  // A colour literal, or the name of a `colour` declared before.
  std::optional<std::uint32_t> colour(const Token& token, std::string_view text) {
    if (auto rgba = to_colour(text)) return rgba;
    if (is_name(text)) {
      if (const auto found = colours_.find(text); found != colours_.end()) return found->second;
      error(token, "unknown colour " + shown(text) + other_kind(text));
      return std::nullopt;
    }
    error(token, "bad colour `" + shown(text) + "`: write #rrggbb, #rrggbbaa or the name of a colour");
    return std::nullopt;
  }

  // " (X is a label)" when `name` is declared as something else.
  std::string other_kind(std::string_view name) const {
    const auto found = names_.find(name);
    if (found == names_.end()) return "";
    constexpr std::array<std::string_view, 4> kinds = {"a colour", "a style", "a label", "a symbol"};
    return " (" + std::string(name) + " is " + std::string(kinds[static_cast<std::size_t>(found->second.kind)]) + ")";
  }

  std::optional<std::string> string(const Token& token, std::string_view text) {
    if (text.size() < 2 || text.front() != '"') {
      error(token, "bad string `" + shown(text) + "`");
      return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '"') {
        if (i + 1 == text.size()) return out;
        error(token, "bad string `" + shown(text) + "`: characters after the closing \"");
        return std::nullopt;
      }
      if (text[i] != '\\') {
        out += text[i];
        continue;
      }
      const char escaped = i + 1 < text.size() ? text[i + 1] : '\0';
      if (escaped == '"' || escaped == '\\') {
        out += escaped;
      } else if (escaped == 'n') {
        out += '\n';
      } else {
        error(SourcePos{token.line, token.column + static_cast<int>(i)},
              "bad string: unknown escape; only \\\", \\\\ and \\n are allowed");
        return std::nullopt;
      }
      ++i;
    }
    error(token, "bad string: no closing \"");
    return std::nullopt;
  }

  std::optional<Value> pair(const Token& token, std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos) {
      const auto x = to_number(text.substr(0, comma));
      const auto y = to_number(text.substr(comma + 1));
      if (x && y) {
        Value value = pair_value(*x, *y);
        value.pos = at(token);
        return value;
      }
    }
    error(token, "bad pair `" + shown(text) + "`: write X,Y without blanks");
    return std::nullopt;
  }

  // A `$NAME` or `$LAYER.NAME`, looked up among the variables and states
  // declared so far.
  std::optional<Value> reference(const Token& token, std::string_view text) {
    std::string_view name = text.substr(1);
    Value value;
    value.text = std::string(name);
    value.pos = at(token);
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
      const std::string_view layer = name.substr(0, dot);
      value.variable = scene_.find_variable(layer, name.substr(dot + 1));
      if (value.variable < 0) {
        error(token, "undeclared variable $" + shown(name) +
                         (scene_.find_layer(layer) == nullptr ? " (no layer " + shown(layer) + ")" : ""));
        return std::nullopt;
      }
      value.kind = Value::Kind::variable;
      return value;
    }
    std::vector<std::string> layers;
    for (std::size_t i = 0; i < scene_.variables.size(); ++i) {
      if (scene_.variables[i].name == name) {
        layers.push_back(scene_.variables[i].layer);
        value.variable = static_cast<int>(i);
        value.kind = Value::Kind::variable;
      }
    }
    for (std::size_t i = 0; i < scene_.states.size(); ++i) {
      if (scene_.states[i].name == name) {
        layers.emplace_back("(state)");
        value.variable = static_cast<int>(i);
        value.kind = Value::Kind::state;
      }
    }
    if (layers.empty()) {
      error(token, "undeclared variable or state $" + shown(name));
      return std::nullopt;
    }
    if (layers.size() > 1) {
      std::string places;
      for (const std::string& layer : layers) places += (places.empty() ? "" : ", ") + layer;
      error(token, "$" + shown(name) + " is ambiguous (declared in " + places + "); write $LAYER." + shown(name));
      return std::nullopt;
    }
    return value;
  }

  // What a reference is, for messages: "a point", "a state".
  std::string kind_of(const Value& value) const {
    if (value.kind == Value::Kind::state) return "a state";
    return a_type(scene_.variables[static_cast<std::size_t>(value.variable)].type);
  }
  VarType type_of(const Value& value) const { return scene_.variables[static_cast<std::size_t>(value.variable)].type; }

  // A reference that must be a variable of one of `types` (a state when
  // `state_too`); `needs` completes "`where` needs ...".
  std::optional<Value> typed_reference(const Token& token, std::string_view text, std::string_view place,
                                       std::string_view needs, bool (*fits)(VarType), bool state_too = false) {
    auto value = reference(token, text);
    if (!value) return std::nullopt;
    const bool ok = value->kind == Value::Kind::state ? state_too : fits(type_of(*value));
    if (!ok) {
      error(token, std::string(place) + " needs " + std::string(needs) + "; $" + shown(value->text) + " is " +
                       kind_of(*value));
      return std::nullopt;
    }
    return value;
  }

  // --- top level ----------------------------------------------------

  void top_statement() {
    const Token& first = tokens_[0];
    const std::string_view word = first.text;
    const std::size_t args = tokens_.size() - 1;
    if (word == "vismo") {
      error(first, "`vismo` may only be the first statement");
    } else if (word == "size") {
      if (args != 2) return error(first, "usage: size WIDTH HEIGHT");
      const auto width = number(tokens_[1], tokens_[1].text, "the width");
      const auto height = number(tokens_[2], tokens_[2].text, "the height");
      if (!width || !height) return;
      if (*width <= 0 || *height <= 0) return error(first, "the size must be positive");
      scene_.width = *width;
      scene_.height = *height;
    } else if (word == "background") {
      if (args != 1) return error(first, "usage: background #rrggbb");
      if (auto rgba = colour(tokens_[1], tokens_[1].text)) scene_.background = *rgba;
    } else if (word == "font") {
      if (args != 1) return error(first, "usage: font \"FAMILY\"");
      if (auto family = string(tokens_[1], tokens_[1].text)) scene_.font = *family;
    } else if (word == "palette") {
      if (args != 2) return error(first, "usage: palette INDEX #rrggbb");
      const auto index = integer(tokens_[1], tokens_[1].text, "a palette index");
      const auto rgba = colour(tokens_[2], tokens_[2].text);
      if (!index || !rgba) return;
      for (const auto& entry : scene_.palette) {
        if (entry.first == *index) return error(tokens_[1], "palette index " + std::to_string(*index) + " set twice");
      }
      scene_.palette.emplace_back(*index, *rgba);
    } else if (word == "close-click") {
      // A left click: the press, then the release, at the point rounded to
      // whole scene units as the mouse reports them.
      if (args != 2) return error(first, "usage: close-click X Y");
      const auto x = number(tokens_[1], tokens_[1].text, "X");
      const auto y = number(tokens_[2], tokens_[2].text, "Y");
      if (!x || !y) return;
      const auto ix = to_integer(std::round(*x));
      const auto iy = to_integer(std::round(*y));
      if (!ix || !iy) return error(!ix ? tokens_[1] : tokens_[2], "the point must fit in 32 bits");
      scene_.close_sequence.push_back({*ix, *iy, 1});
      scene_.close_sequence.push_back({*ix, *iy, 0});
    } else if (word == "close-mouse") {
      if (args != 3) return error(first, "usage: close-mouse X Y BUTTONS");
      const auto x = integer(tokens_[1], tokens_[1].text, "X");
      const auto y = integer(tokens_[2], tokens_[2].text, "Y");
      const auto buttons = integer(tokens_[3], tokens_[3].text, "BUTTONS");
      if (!x || !y || !buttons) return;
      if (*buttons < 0 || *buttons > 2) return error(tokens_[3], "BUTTONS must be 0 (none), 1 (left) or 2 (right)");
      scene_.close_sequence.push_back({*x, *y, *buttons});
    } else if (word == "state") {
      if (args != 2) return error(first, "usage: state NAME N");
      const bool named = check_name(tokens_[1]);
      const auto initial = integer(tokens_[2], tokens_[2].text, "a state's start value");
      if (!named || !initial) return;
      if (!state_names_.emplace(tokens_[1].text).second) {
        return error(tokens_[1], "duplicate state " + std::string(tokens_[1].text));
      }
      scene_.states.push_back({std::string(tokens_[1].text), *initial, at(first)});
    } else if (word == "colour") {
      declare_colour();
    } else if (word == "style") {
      declare_style();
    } else if (word == "label") {
      declare_label();
    } else if (word == "symbol") {
      open_symbol();
    } else if (word == "language") {
      declare_language();
    } else if (word == "focus-ring") {
      focus_ring();
    } else if (word == "key") {
      key();
    } else if (word == "controls") {
      open_controls();
    } else if (word == "layer") {
      open_layer();
    } else if (word == "command") {
      open_command();
    } else if (word == "end") {
      error(first, "`end` without a block");
    } else {
      error(first, "unknown statement `" + shown(word) + "`" + comment_hint(word));
    }
  }

  static std::string comment_hint(std::string_view word) {
    return !word.empty() && word[0] == '#' ? " (a comment needs a blank after #)" : "";
  }

  bool check_name(const Token& token) {
    if (!is_name(token.text)) {
      error(token, "bad name `" + shown(token.text) + "`: letters, digits and _, starting with a letter");
      return false;
    }
    if (token.text.size() > max_name_length) {
      error(token, "name " + std::string(token.text) + " is longer than 13 characters");
      return false;
    }
    return true;
  }

  // Colours, styles, labels and symbols share one set of names.
  bool declare_name(const Token& token, NameKind kind) {
    if (!check_name(token)) return false;
    const auto [found, added] = names_.emplace(token.text, Named{kind, at(token)});
    if (!added) {
      error(token, "duplicate name " + std::string(token.text) + other_kind(token.text) + ", declared at " +
                       where(found->second.pos));
    }
    return added;
  }

  // colour NAME #rrggbb
  void declare_colour() {
    if (tokens_.size() != 3) return error(tokens_[0], "usage: colour NAME #rrggbb");
    const auto rgba = colour(tokens_[2], tokens_[2].text);
    if (rgba && declare_name(tokens_[1], NameKind::colour)) colours_.emplace(tokens_[1].text, *rgba);
  }

  // style NAME key=value ... [style=OTHER]: options that operations take
  // with `style=NAME`. Each value is checked here, as an option of any
  // operation would be.
  void declare_style() {
    const Token& first = tokens_[0];
    if (tokens_.size() < 3) return error(first, "usage: style NAME key=value ...");
    std::vector<Token> options;
    bool ok = true;
    for (std::size_t i = 2; i < tokens_.size(); ++i) {
      const Token& token = tokens_[i];
      if (!is_option_token(token.text)) {
        error(token, "a style holds only key=value options, not `" + shown(token.text) + "`");
        ok = false;
        continue;
      }
      const std::string_view key = token.text.substr(0, token.text.find('='));
      if (key == "style") {
        for (const Token& inherited : style_options(token)) {
          const std::string_view inherited_key = inherited.text.substr(0, inherited.text.find('='));
          if (std::none_of(options.begin(), options.end(),
                           [&](const Token& t) { return t.text.substr(0, t.text.find('=')) == inherited_key; })) {
            options.push_back(inherited);
          }
        }
        continue;
      }
      const auto same_key = [&](const Token& t) { return t.text.substr(0, t.text.find('=')) == key; };
      if (std::find_if(tokens_.begin() + 2, tokens_.begin() + static_cast<std::ptrdiff_t>(i), same_key) !=
          tokens_.begin() + static_cast<std::ptrdiff_t>(i)) {
        error(token, "option `" + shown(key) + "` given twice");
        ok = false;
        continue;
      }
      if (!allows_option(style_shape, key)) {
        error(token, "a style has no option `" + shown(key) + "`");
        ok = false;
        continue;
      }
      Op scratch;
      const std::size_t before = diagnostics_.size();
      read_option(style_shape, token, token.text.find('='), scratch);
      if (diagnostics_.size() != before) {
        ok = false;
        continue;
      }
      std::erase_if(options, same_key);  // over an inherited one
      options.push_back(token);
    }
    if (ok && declare_name(tokens_[1], NameKind::style)) styles_.emplace(tokens_[1].text, std::move(options));
  }

  // The options of the style a `style=NAME` token names; nothing (and an
  // error) when there is no such style.
  std::vector<Token> style_options(const Token& token) {
    const std::string_view name = token.text.substr(token.text.find('=') + 1);
    if (const auto found = styles_.find(name); found != styles_.end()) return found->second;
    error(token.value_at.line != 0 ? token.value_at : SourcePos{token.line, token.column + 6},
          "unknown style " + shown(name) + other_kind(name));
    return {};
  }

  // label NAME "text"
  void declare_label() {
    if (tokens_.size() != 3) return error(tokens_[0], "usage: label NAME \"text\"");
    auto text = string(tokens_[2], tokens_[2].text);
    if (text && declare_name(tokens_[1], NameKind::label)) labels_.emplace(tokens_[1].text, std::move(*text));
  }

  // language $VAR N=CODE ...
  void declare_language() {
    const Token& first = tokens_[0];
    const std::string usage = "usage: language $VAR N=CODE [N=CODE ...], CODE as fr, de_AT or system";
    if (tokens_.size() < 3 || tokens_[1].text[0] != '$') return error(first, usage);
    if (scene_.language.variable >= 0) {
      return error(first, "`language` given twice; first at " + where(scene_.language.pos));
    }
    auto variable = typed_reference(tokens_[1], tokens_[1].text, "`language`", "an integer variable",
                                    [](VarType t) { return t == VarType::int16 || t == VarType::int32; });
    LanguageChoice choice;
    choice.pos = at(first);
    for (std::size_t i = 2; i < tokens_.size(); ++i) {
      const Token& token = tokens_[i];
      const std::size_t equals = token.text.find('=');
      if (equals == std::string_view::npos) return error(token, usage);
      const Token value_token{token.text.substr(0, equals), token.column, token.line, {}};
      const auto value = integer(value_token, value_token.text, "a language's value");
      const std::string_view code = token.text.substr(equals + 1);
      if (!is_language_code(code)) {
        error(SourcePos{token.line, token.column + static_cast<int>(equals) + 1},
              "bad language code `" + shown(code) + "`: write fr, de_AT or system");
        continue;
      }
      if (!value) continue;
      for (const auto& [known, unused] : choice.codes) {
        if (known == *value) error(token, "value " + std::to_string(*value) + " given twice");
      }
      choice.codes.emplace_back(*value, std::string(code));
    }
    if (!variable) return;
    choice.variable = variable->variable;
    scene_.language = std::move(choice);
  }

  void open_layer() {
    const Token& first = tokens_[0];
    context_ = Context::layer;
    block_pos_ = at(first);
    block_name_ = tokens_.size() > 1 ? shown(tokens_[1].text) : std::string();
    if (tokens_.size() != 2) {
      error(first, "usage: layer NAME");
      layer_ = nullptr;
      return;
    }
    const Token& name = tokens_[1];
    const bool named = check_name(name);
    if (named && !layer_names_.emplace(name.text).second) error(name, "duplicate layer " + std::string(name.text));
    scene_.layers.push_back({std::string(name.text), {}});
    layer_ = &scene_.layers.back();
    layer_variables_.clear();
  }

  void open_command() {
    const Token& first = tokens_[0];
    context_ = Context::command;
    blocks_.clear();
    skip_depth_ = 0;
    Command command;
    command.pos = at(first);
    if (tokens_.size() < 2 || tokens_.size() > 3) {
      error(first, "usage: command NAME [period=MS]");
    } else {
      const Token& name = tokens_[1];
      if (check_name(name) && !command_names_.emplace(name.text).second) {
        error(name, "duplicate command " + std::string(name.text));
      }
      command.name = std::string(name.text);
      if (tokens_.size() == 3) {
        const Token& option = tokens_[2];
        if (option.text.substr(0, 7) != "period=") {
          error(option, "unknown option `" + shown(option.text) + "`; a command takes only period=MS");
        } else if (auto period = integer(option, option.text.substr(7), "the period")) {
          if (*period < 0) {
            error(option, "the period must not be negative");
          } else {
            command.period_ms = *period;
          }
        }
      }
    }
    scene_.commands.push_back(std::move(command));
  }

  // symbol NAME [PARAMETER ...]
  void open_symbol() {
    const Token& first = tokens_[0];
    context_ = Context::symbol;
    block_pos_ = at(first);
    block_name_ = tokens_.size() > 1 ? shown(tokens_[1].text) : std::string();
    symbol_depth_ = 0;
    scratch_symbol_ = Symbol{};
    symbol_ = &scratch_symbol_;  // takes the lines of a symbol that cannot be declared
    if (tokens_.size() < 2) return error(first, "usage: symbol NAME [PARAMETER ...]");
    Symbol symbol;
    symbol.name = std::string(tokens_[1].text);
    symbol.pos = at(first);
    bool ok = true;
    for (std::size_t i = 2; i < tokens_.size(); ++i) {
      const Token& parameter = tokens_[i];
      if (!check_name(parameter)) {
        ok = false;
      } else if (std::find(symbol.parameters.begin(), symbol.parameters.end(), parameter.text) !=
                 symbol.parameters.end()) {
        error(parameter, "duplicate parameter " + std::string(parameter.text));
        ok = false;
      } else {
        symbol.parameters.push_back(parameter.text);
      }
    }
    if (!declare_name(tokens_[1], NameKind::symbol) || !ok) return;
    symbol_ = &symbols_.emplace(tokens_[1].text, std::move(symbol)).first->second;
  }

  // A line of an open symbol: kept as tokens, after checking the words
  // and parameters that do not depend on the arguments.
  void symbol_line() {
    const Token& first = tokens_[0];
    const std::string_view word = first.text;
    if (word == "layer" || word == "command" || word == "symbol" || word == "controls") {
      error(block_pos_, "symbol " + block_name_ + " has no `end`");
      context_ = Context::top;
      top_statement();
      return;
    }
    if (word == "end") {
      if (symbol_depth_ == 0) {
        if (tokens_.size() > 1) error(tokens_[1], "unexpected `" + shown(tokens_[1].text) + "` after end");
        context_ = Context::top;
        return;
      }
      --symbol_depth_;
    } else if (find_op(word) == nullptr && !is_expansion(word)) {
      return error(first, "unknown operation `" + shown(word) + "`" + comment_hint(word));
    }
    if (opens_block(word)) ++symbol_depth_;
    for (std::size_t i = 1; i < tokens_.size(); ++i) {
      const Token& token = tokens_[i];
      const std::size_t equals = is_option_token(token.text) ? token.text.find('=') : std::string_view::npos;
      const std::string_view value = equals == std::string_view::npos ? token.text : token.text.substr(equals + 1);
      if (value.empty() || value[0] != '%') continue;
      const std::string_view name = value.substr(1);
      if (std::find(symbol_->parameters.begin(), symbol_->parameters.end(), name) == symbol_->parameters.end()) {
        error(SourcePos{token.line, token.column + static_cast<int>(equals == std::string_view::npos ? 0 : equals + 1)},
              "unknown parameter %" + shown(name) + " of symbol " + block_name_);
      }
    }
    symbol_->lines.push_back(tokens_);
  }

  // --- layers -------------------------------------------------------

  void layer_line() {
    const Token& first = tokens_[0];
    if (first.text == "end") {
      if (tokens_.size() > 1) error(tokens_[1], "unexpected `" + shown(tokens_[1].text) + "` after end");
      context_ = Context::top;
      return;
    }
    if (first.text == "layer" || first.text == "command" || first.text == "symbol" || first.text == "controls") {
      error(block_pos_, "layer " + block_name_ + " has no `end`");
      context_ = Context::top;
      top_statement();
      return;
    }
    const auto type = type_from_name(first.text);
    if (!type) return error(first, "unknown type `" + shown(first.text) + "`" + comment_hint(first.text));
    if (tokens_.size() < 2) return error(first, "usage: TYPE NAME [NAME ...]");
    for (std::size_t i = 1; i < tokens_.size(); ++i) {
      const Token& name = tokens_[i];
      if (!check_name(name) || layer_ == nullptr) continue;
      if (!layer_variables_.emplace(name.text).second) {
        error(name, "duplicate variable " + std::string(name.text) + " in layer " + layer_->name);
        continue;
      }
      layer_->variables.push_back(static_cast<int>(scene_.variables.size()));
      scene_.variables.push_back({layer_->name, std::string(name.text), *type, at(name)});
    }
  }

  // --- commands -----------------------------------------------------

  std::vector<Op>& current_body() { return blocks_.empty() ? scene_.commands.back().ops : blocks_.back().op->body; }

  void report_missing_end() {
    if (!blocks_.empty()) {
      error(blocks_.back().op->pos, "`" + blocks_.back().op->name + "` has no `end`");
    } else {
      error(scene_.commands.back().pos, "command " + shown(scene_.commands.back().name) + " has no `end`");
    }
  }

  // Counts operations as they are made; past the limit the loader gives
  // up, so that symbols used inside symbols cannot make it run for ever.
  bool spend(std::size_t ops, SourcePos pos) {
    op_count_ += ops;
    if (op_count_ <= max_ops) return true;
    error(pos, "the scene makes more than " + std::to_string(max_ops) + " operations");
    gave_up_ = true;
    return false;
  }

  // Whether an operation named `name` may stand here; says why not.
  bool check_place(const Token& first, std::string_view name, bool is_branch) {
    if (!blocks_.empty() && blocks_.back().op->kind == OpKind::flow && name != "text" && name != "use") {
      error(first, "only `text` may be inside `flow`");
      return false;
    }
    const bool in_choose = !blocks_.empty() && blocks_.back().op->kind == OpKind::choose;
    if (is_branch && !in_choose) {
      error(first, "`" + std::string(name) + "` is only allowed directly inside `choose`");
      return false;
    }
    if (!is_branch && in_choose) {
      error(first, "only `case` and `else` may be directly inside `choose`");
      return false;
    }
    if (in_choose && blocks_.back().has_else) {
      error(first, "`" + std::string(name) + "` after `else`");
      return false;
    }
    return true;
  }

  // Opens a block for `op`, just appended to the current body.
  bool nest(const Token& first, Op op, Block block) {
    if (blocks_.size() >= max_nesting) {
      error(first, "blocks nested deeper than " + std::to_string(max_nesting));
      skip_depth_ = 1;
      return false;
    }
    std::vector<Op>& body = current_body();
    body.push_back(std::move(op));
    block.op = &body.back();
    blocks_.push_back(block);
    return true;
  }

  void command_line() {
    const Token& first = tokens_[0];
    const std::string_view word = first.text;
    if (word == "layer" || word == "command" || word == "symbol" || word == "controls") {
      report_missing_end();
      context_ = Context::top;
      top_statement();
      return;
    }
    if (skip_depth_ > 0) {
      // Inside a block nested too deep: only its nesting is followed.
      if (word == "end") {
        --skip_depth_;
      } else if (opens_block(word)) {
        ++skip_depth_;
      }
      return;
    }
    if (word == "end") {
      if (tokens_.size() > 1) error(tokens_[1], "unexpected `" + shown(tokens_[1].text) + "` after end");
      if (!expansions_.empty() && blocks_.size() <= expansions_.back().blocks) {
        error(first, "`end` without a block in the symbol");
      } else if (blocks_.empty()) {
        context_ = Context::top;
      } else {
        close_block();
      }
      return;
    }
    if (!spend(1, at(first))) return;
    if (word == "use") return use_line();
    if (word == "play") return play_line();
    if (word == "repeat") return repeat_line();
    const OpShape* shape = find_op(word);
    if (shape == nullptr) return error(first, "unknown operation `" + shown(word) + "`" + comment_hint(word));

    const bool is_branch = shape->kind == OpKind::case_ || shape->kind == OpKind::else_;
    check_place(first, shape->name, is_branch);
    const bool in_choose = !blocks_.empty() && blocks_.back().op->kind == OpKind::choose;
    if (shape->kind == OpKind::else_ && in_choose) blocks_.back().has_else = true;

    Op op;
    op.kind = shape->kind;
    op.name = std::string(shape->name);
    op.pos = at(first);
    if (shape->block && blocks_.size() >= max_nesting) {
      error(first, "blocks nested deeper than " + std::to_string(max_nesting));
      skip_depth_ = 1;
      return;
    }
    read_op(*shape, op);
    if (op.kind == OpKind::text) check_text(op);
    if (op.kind == OpKind::flow && op.option("bottom") == nullptr) error(first, "usage: flow bottom=Y");
    if (shape->block) {
      nest(first, std::move(op), Block{});
    } else {
      current_body().push_back(std::move(op));
    }
  }

  // Closes the innermost block; a `repeat` becomes its copies.
  void close_block() {
    const Block block = blocks_.back();
    blocks_.pop_back();
    if (block.repeat < 0) return;
    std::vector<Op>& parent = current_body();
    Op repeat = std::move(parent.back());
    parent.pop_back();
    const auto copies = static_cast<std::size_t>(block.repeat);
    if (!spend(count_ops(repeat.body) * copies, repeat.pos)) return;
    for (std::size_t k = 0; k < copies; ++k) {
      const double dx = block.step_x * static_cast<double>(k);
      const double dy = block.step_y * static_cast<double>(k);
      for (const Op& op : repeat.body) {
        if (k == 0) {
          parent.push_back(op);
        } else {
          append_moved(parent, op, dx, dy);
        }
      }
    }
  }

  // repeat N step=DX,DY ... end: the body N times, each copy moved by
  // one more step.
  void repeat_line() {
    const Token& first = tokens_[0];
    check_place(first, "repeat", false);
    Block block;
    block.repeat = 0;
    std::size_t counts = 0;
    std::size_t steps = 0;
    for (std::size_t i = 1; i < tokens_.size(); ++i) {
      const Token& token = tokens_[i];
      if (!is_option_token(token.text)) {
        if (counts++ > 0) continue;
        if (const auto count = integer(token, token.text, "the count of `repeat`")) {
          if (*count < 0 || *count > max_repeat) {
            error(token,
                  "the count of `repeat` is 0 to " + std::to_string(max_repeat) + ", not " + std::to_string(*count));
          } else {
            block.repeat = *count;
          }
        }
        continue;
      }
      const std::size_t equals = token.text.find('=');
      if (token.text.substr(0, equals) != "step") {
        error(token, "`repeat` has no option `" + shown(token.text.substr(0, equals)) + "`");
        continue;
      }
      if (steps++ > 0) {
        error(token, "option `step` given twice");
        continue;
      }
      const Token value{token.text.substr(equals + 1),
                        token.value_at.line != 0 ? token.value_at.column : token.column + static_cast<int>(equals) + 1,
                        token.value_at.line != 0 ? token.value_at.line : token.line,
                        {}};
      if (auto step = pair(value, value.text)) {
        block.step_x = step->number;
        block.step_y = step->second;
      }
    }
    if (counts != 1 || steps != 1) error(first, "usage: repeat N step=DX,DY");
    Op op;
    op.kind = OpKind::group;  // a block like a group until its `end` makes the copies
    op.name = "repeat";
    op.pos = at(first);
    nest(first, std::move(op), block);
  }

  // play COMMAND: the operations of another command, put in place once
  // every command has been read (see splice_plays).
  void play_line() {
    const Token& first = tokens_[0];
    check_place(first, "play", false);
    if (tokens_.size() != 2) return error(first, "usage: play COMMAND");
    if (!check_name(tokens_[1])) return;
    Op op;
    op.kind = OpKind::group;
    op.name = "play";
    op.pos = at(first);
    Value target;
    target.kind = Value::Kind::word;
    target.text = std::string(tokens_[1].text);
    target.pos = at(tokens_[1]);
    op.args.push_back(std::move(target));
    current_body().push_back(std::move(op));
  }

  // use SYMBOL [ARGUMENT ...] [translate=...] [scale=...] [rotate=...]
  // [origin=X,Y]: the symbol's operations, in a group when placed.
  void use_line() {
    const Token& first = tokens_[0];
    check_place(first, "use", false);
    if (tokens_.size() < 2) return error(first, "usage: " + std::string(use_shape.usage));
    const Token& name = tokens_[1];
    const auto found = symbols_.find(name.text);
    if (found == symbols_.end()) return error(name, "unknown symbol " + shown(name.text) + other_kind(name.text));
    const Symbol& symbol = found->second;
    std::vector<Token> arguments;
    std::vector<const Token*> options;
    for (std::size_t i = 2; i < tokens_.size(); ++i) {
      if (is_option_token(tokens_[i].text)) {
        options.push_back(&tokens_[i]);
      } else {
        arguments.push_back(tokens_[i]);
      }
    }
    if (arguments.size() != symbol.parameters.size()) {
      std::string names;
      for (std::string_view parameter : symbol.parameters) names += (names.empty() ? "" : " ") + std::string(parameter);
      return error(first, "symbol " + symbol.name + " takes " + std::to_string(symbol.parameters.size()) +
                              (symbol.parameters.size() == 1 ? " argument" : " arguments") +
                              (names.empty() ? "" : " (" + names + ")") + ", not " + std::to_string(arguments.size()));
    }
    for (std::size_t i = 0; i < expansions_.size(); ++i) {
      if (expansions_[i].symbol != &symbol) continue;
      std::string chain;
      for (std::size_t j = i; j < expansions_.size(); ++j) chain += expansions_[j].symbol->name + " → ";
      return error(name, "symbol " + symbol.name + " uses itself: " + chain + symbol.name);
    }
    if (expansions_.size() >= max_symbol_depth) {
      return error(name, "symbols used inside symbols more than " + std::to_string(max_symbol_depth) + " deep");
    }
    Expansion expansion{&symbol, std::move(arguments), at(first)};
    if (!options.empty()) {
      if (blocks_.size() >= max_nesting) {
        return error(first, "blocks nested deeper than " + std::to_string(max_nesting));
      }
      Op group;
      group.kind = OpKind::group;
      group.name = "use";
      group.pos = at(first);
      for (const Token* option : options) read_option(use_shape, *option, option->text.find('='), group);
      if (!nest(first, std::move(group), Block{})) return;
      expansion.group = true;
    }
    expansion.blocks = blocks_.size();
    expansions_.push_back(std::move(expansion));
  }

  // Feeds the lines of the symbols being used to the open command, with
  // their parameters replaced, until every `use` is done.
  void read_symbols() {
    while (!expansions_.empty() && !gave_up_ && context_ == Context::command) {
      Expansion& use = expansions_.back();
      if (use.next < use.symbol->lines.size()) {
        substitute(use, use.symbol->lines[use.next++], tokens_);
        command_line();  // may push another expansion
        continue;
      }
      // Its blocks are balanced (see symbol_line); its group closes here.
      while (blocks_.size() > use.blocks) close_block();
      skip_depth_ = 0;
      const bool group = use.group;
      expansions_.pop_back();
      if (group && !blocks_.empty()) close_block();
    }
    if (context_ != Context::command) expansions_.clear();
  }

  void substitute(const Expansion& use, const std::vector<Token>& line, std::vector<Token>& out) {
    out.clear();
    const auto argument = [&](std::string_view name) -> const Token* {
      const auto& parameters = use.symbol->parameters;
      const auto found = std::find(parameters.begin(), parameters.end(), name);
      return found == parameters.end() ? nullptr : &use.arguments[static_cast<std::size_t>(found - parameters.begin())];
    };
    for (const Token& token : line) {
      if (token.text.size() > 1 && token.text[0] == '%') {
        if (const Token* replacement = argument(token.text.substr(1))) {
          out.push_back(*replacement);
          continue;
        }
      } else if (is_option_token(token.text)) {
        const std::size_t equals = token.text.find('=');
        const std::string_view value = token.text.substr(equals + 1);
        if (value.size() > 1 && value[0] == '%') {
          if (const Token* replacement = argument(value.substr(1))) {
            owned_.push_back(std::string(token.text.substr(0, equals + 1)) + std::string(replacement->text));
            out.push_back(Token{owned_.back(), token.column, token.line, at(*replacement)});
            continue;
          }
        }
      }
      out.push_back(token);
    }
  }

  void read_op(const OpShape& shape, Op& op) {
    std::vector<const Token*> args;
    std::vector<const Token*> options;
    const Token* style = nullptr;
    for (std::size_t i = 1; i < tokens_.size(); ++i) {
      const Token& token = tokens_[i];
      if (!is_option_token(token.text)) {
        args.push_back(&token);
      } else if (token.text.substr(0, token.text.find('=')) != "style") {
        options.push_back(&token);
      } else if (style != nullptr) {
        error(token, "option `style` given twice");
      } else {
        style = &token;
      }
    }
    read_args(shape, args, op);
    for (const Token* option : options) read_option(shape, *option, option->text.find('='), op);
    if (style == nullptr) return;
    // The style's options, where the operation gives none of its own.
    for (const Token& option : style_options(*style)) {
      const std::string_view key = option.text.substr(0, option.text.find('='));
      if (std::any_of(options.begin(), options.end(),
                      [&](const Token* own) { return own->text.substr(0, own->text.find('=')) == key; })) {
        continue;
      }
      if (!allows_option(shape, key)) {
        error(*style, "`" + std::string(shape.name) + "` has no option `" + shown(key) + "` (from style " +
                          shown(style->text.substr(6)) + ")");
        continue;
      }
      read_option(shape, option, option.text.find('='), op);
    }
  }

  // A text's message and the options that lay it out in a box.
  void check_text(Op& op) {
    const Value* fit = op.option("fit");
    for (const char* key : {"lines", "leading"}) {
      if (fit == nullptr && op.option(key) != nullptr) {
        error(op.option(key)->pos, "`" + std::string(key) + "=` needs `fit=`, the width the text may use");
      }
    }
    if (op.args.size() < 3 || op.args[2].kind != Value::Kind::string) return;
    Value& text = op.args[2];
    if (const Value* lines = op.option("lines")) {
      const auto breaks = static_cast<double>(std::count(text.text.begin(), text.text.end(), '\n'));
      if (breaks + 1 > lines->number) {
        error(text.pos, "the text has " + std::to_string(static_cast<int>(breaks) + 1) +
                            " lines, more than lines=" + std::to_string(static_cast<int>(lines->number)));
      }
    }
    if (!is_message(text.text)) return;
    std::string id = text.text;
    std::replace(id.begin(), id.end(), '\n', ' ');
    const auto [found, added] = message_index_.emplace(id, static_cast<int>(scene_.messages.size()));
    if (added) scene_.messages.push_back(std::move(id));
    text.message = found->second;
  }

  void read_args(const OpShape& shape, const std::vector<const Token*>& args, Op& op) {
    const Token& first = tokens_[0];
    const std::string usage = "usage: " + std::string(shape.usage);
    // Built with += : GCC 12 at -O3 warns falsely (-Wrestrict) on "`" + std::string(...).
    std::string what = "`";
    what += shape.name;
    what += "` argument";
    const auto numbers = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        if (auto value = number(*args[i], args[i]->text, what)) {
          op.args.push_back(Value{Value::Kind::number, *value, 0.0, 0, -1, {}, at(*args[i])});
        }
      }
    };
    switch (shape.shape) {
      case Shape::numbers:
        if (args.size() != static_cast<std::size_t>(shape.count)) return error(first, usage);
        numbers(0, args.size());
        break;
      case Shape::polyline:
        if (args.size() == 1 && args[0]->text[0] == '$') {
          if (auto value = typed_reference(*args[0], args[0]->text, "`polyline`", "a polyline variable",
                                           [](VarType t) { return t == VarType::polyline; })) {
            op.args.push_back(std::move(*value));
          }
          break;
        }
        [[fallthrough]];
      case Shape::points:
        if (args.size() % 2 != 0 || args.size() < 2 * static_cast<std::size_t>(shape.count)) {
          return error(first, usage);
        }
        numbers(0, args.size());
        break;
      case Shape::text:
        if (args.size() != 3) return error(first, usage);
        numbers(0, 2);
        if (args[2]->text[0] == '$') {
          auto value = reference(*args[2], args[2]->text);
          if (value && value->kind == Value::Kind::state) {
            error(*args[2], "`text` needs a variable; $" + shown(value->text) + " is a state");
          } else if (value) {
            op.args.push_back(std::move(*value));
          }
        } else if (args[2]->text[0] == '"') {
          if (auto text = string(*args[2], args[2]->text)) {
            op.args.push_back(Value{Value::Kind::string, 0.0, 0.0, 0, -1, std::move(*text), at(*args[2])});
          }
        } else if (is_name(args[2]->text)) {
          if (const auto found = labels_.find(args[2]->text); found != labels_.end()) {
            op.args.push_back(Value{Value::Kind::string, 0.0, 0.0, 0, -1, found->second, at(*args[2])});
          } else {
            error(*args[2], "unknown label " + shown(args[2]->text) + other_kind(args[2]->text));
          }
        } else {
          error(*args[2], "`text` needs a \"string\" or a $VAR (or the name of a label)");
        }
        break;
      case Shape::pen:
        if (args.size() != 1) return error(first, usage);
        if (auto value = typed_reference(*args[0], args[0]->text, "`pen`", "a point variable",
                                         [](VarType t) { return t == VarType::point; })) {
          op.args.push_back(std::move(*value));
        }
        break;
      case Shape::set: {
        if (args.size() != 2) return error(first, usage);
        const Token& name = *args[0];
        const std::string_view state_name = name.text[0] == '$' ? name.text.substr(1) : name.text;
        int state = -1;
        for (std::size_t i = 0; i < scene_.states.size(); ++i) {
          if (scene_.states[i].name == state_name) state = static_cast<int>(i);
        }
        if (state < 0) error(name, "undeclared state " + shown(state_name));
        const auto value = integer(*args[1], args[1]->text, "the value of `set`");
        if (state < 0 || !value) break;
        op.args.push_back(Value{Value::Kind::state, 0.0, 0.0, 0, state, std::string(state_name), at(name)});
        op.args.push_back(Value{Value::Kind::number, static_cast<double>(*value), 0.0, 0, -1, {}, at(*args[1])});
        break;
      }
      case Shape::none:
        if (!args.empty()) return error(*args[0], "`" + std::string(shape.name) + "` takes no arguments; " + usage);
        break;
      case Shape::choose:
        if (args.size() != 1 || args[0]->text[0] != '$') return error(first, usage);
        if (auto value =
                typed_reference(*args[0], args[0]->text, "`choose`",
                                "an integer variable (int16, int32, colour) or a state", is_integer_type, true)) {
          op.args.push_back(std::move(*value));
        }
        break;
      case Shape::cases:
        if (args.empty()) return error(first, usage);
        for (const Token* arg : args) {
          if (auto value = integer(*arg, arg->text, "a case")) {
            op.args.push_back(Value{Value::Kind::number, static_cast<double>(*value), 0.0, 0, -1, {}, at(*arg)});
          }
        }
        break;
    }
  }

  void read_option(const OpShape& shape, const Token& token, std::size_t equals, Op& op) {
    const std::string_view key = token.text.substr(0, equals);
    const std::string_view text = token.text.substr(equals + 1);
    const Token value_token{
        text,
        token.value_at.line != 0 ? token.value_at.column : token.column + static_cast<int>(equals) + 1,
        token.value_at.line != 0 ? token.value_at.line : token.line,
        {}};
    if (!allows_option(shape, key)) {
      return error(token, "`" + std::string(shape.name) + "` has no option `" + shown(key) + "`");
    }
    if (op.option(key) != nullptr) return error(token, "option `" + std::string(key) + "` given twice");
    if (text.empty()) return error(token, "option `" + std::string(key) + "` has no value");
    const OptionKey* entry = find_option_key(key);
    const OptionKind kind = entry != nullptr ? entry->kind : OptionKind::colour;
    const std::string place = "`" + std::string(key) + "=`";
    std::optional<Value> value;
    const bool is_reference = text[0] == '$';
    switch (kind) {
      case OptionKind::colour:
        if (is_reference) {
          value = typed_reference(value_token, text, place, "a colour variable",
                                  [](VarType t) { return t == VarType::colour; });
        } else if (auto rgba = colour(value_token, text)) {
          value = Value{Value::Kind::colour, 0.0, 0.0, *rgba, -1, {}, at(value_token)};
        }
        break;
      case OptionKind::length:
        if (auto number_value = number(value_token, text, place)) {
          if (*number_value < 0) {
            error(value_token, place + " must not be negative");
          } else {
            value = Value{Value::Kind::number, *number_value, 0.0, 0, -1, {}, at(value_token)};
          }
        }
        break;
      case OptionKind::position:
        if (auto number_value = number(value_token, text, place)) {
          value = Value{Value::Kind::number, *number_value, 0.0, 0, -1, {}, at(value_token)};
        }
        break;
      case OptionKind::count:
        if (auto count = integer(value_token, text, place)) {
          if (*count < 1 || *count > 100) {
            error(value_token, place + " is 1 to 100, not " + std::to_string(*count));
          } else {
            value = Value{Value::Kind::number, static_cast<double>(*count), 0.0, 0, -1, {}, at(value_token)};
          }
        }
        break;
      case OptionKind::weight:
      case OptionKind::align: {
        const bool ok = kind == OptionKind::weight ? (text == "bold" || text == "normal")
                                                   : (text == "left" || text == "center" || text == "right");
        if (!ok) {
          error(value_token, place + (kind == OptionKind::weight ? " is bold or normal" : " is left, center or right") +
                                 ", not " + shown(text));
        } else {
          value = Value{Value::Kind::word, 0.0, 0.0, 0, -1, std::string(text), at(value_token)};
        }
        break;
      }
      case OptionKind::translate:
      case OptionKind::scale:
        if (is_reference) {
          value = kind == OptionKind::translate ? typed_reference(value_token, text, place, "a point variable or X,Y",
                                                                  [](VarType t) { return t == VarType::point; })
                                                : typed_reference(value_token, text, place, "a scale variable or X,Y",
                                                                  [](VarType t) { return t == VarType::scale; });
        } else {
          value = pair(value_token, text);
        }
        break;
      case OptionKind::rotate:
        if (is_reference) {
          // $VAR or $VAR*K: the variable's degrees times K.
          const std::size_t star = text.find('*');
          const std::string_view reference_text = text.substr(0, star);
          std::optional<double> factor = 1.0;
          if (star != std::string_view::npos) {
            const Token factor_token{
                text.substr(star + 1), value_token.column + static_cast<int>(star) + 1, value_token.line, {}};
            factor = number(factor_token, factor_token.text, "the factor of " + place);
          }
          value = typed_reference(value_token, reference_text, place, "a float variable or degrees",
                                  [](VarType t) { return t == VarType::float32; });
          if (value && factor) {
            value->factor = *factor;
          } else {
            value.reset();
          }
        } else if (auto degrees = number(value_token, text, place)) {
          value = Value{Value::Kind::number, *degrees, 0.0, 0, -1, {}, at(value_token)};
        }
        break;
      case OptionKind::origin:
      case OptionKind::step: value = pair(value_token, text); break;
    }
    if (value) op.options.emplace_back(std::string(key), std::move(*value));
  }

  // --- keys and controls ------------------------------------------

  // `word`, for messages (built with += : see read_args).
  static std::string ticked(std::string_view word) {
    std::string out = "`";
    out += word;
    out += '`';
    return out;
  }

  // `KEY=VALUE` tokens of a keyboard statement, from `from` on, checked
  // against the keys it takes; each value is passed to `take`.
  template <typename Take>
  void keyboard_options(std::size_t from, std::string_view statement, std::string_view keys, Take take) {
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = from; i < tokens_.size(); ++i) {
      const Token& token = tokens_[i];
      const std::size_t equals = token.text.find('=');
      const std::string_view key = equals == std::string_view::npos ? token.text : token.text.substr(0, equals);
      bool known = false;
      for (std::string_view rest = keys; !rest.empty();) {
        const std::size_t blank = rest.find(' ');
        known = known || rest.substr(0, blank) == key;
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      }
      if (equals == std::string_view::npos || !known) {
        error(token, ticked(statement) + " has no option " + ticked(shown(key)) + "; it takes " + std::string(keys));
        continue;
      }
      if (!seen.insert(key).second) {
        error(token, "option " + ticked(key) + " given twice");
        continue;
      }
      take(key, Token{token.text.substr(equals + 1), token.column + static_cast<int>(equals) + 1, token.line, {}});
    }
  }

  // focus-ring #COLOUR [width=W] [gap=G]
  void focus_ring() {
    const Token& first = tokens_[0];
    if (tokens_.size() < 2 || tokens_[1].text.find('=') != std::string_view::npos) {
      return error(first, "usage: focus-ring #rrggbb [width=W] [gap=G]");
    }
    if (auto rgba = colour(tokens_[1], tokens_[1].text)) scene_.focus_ring.colour = *rgba;
    keyboard_options(2, "focus-ring", "width gap", [&](std::string_view key, const Token& value) {
      const std::string option = ticked(std::string(key) + "=");
      const auto length = number(value, value.text, option);
      if (!length) return;
      if (*length < 0) return error(value, option + " must not be negative");
      (key == "width" ? scene_.focus_ring.width : scene_.focus_ring.gap) = *length;
    });
  }

  // key KEY next | previous | press | STEP [STEP ...]
  // STEP: click CONTROL | left X Y | right X Y | up X Y
  void key() {
    const Token& first = tokens_[0];
    constexpr std::string_view usage =
        "usage: key KEY next|previous|press, or key KEY followed by steps: click CONTROL, left X Y, right X Y, up X Y";
    if (tokens_.size() < 3) return error(first, std::string(usage));
    const Token& name_token = tokens_[1];
    const auto name = parse_key_name(name_token.text);
    if (!name) {
      return error(name_token, "unknown key " + ticked(shown(name_token.text)) +
                                   ": write Tab, Enter, Escape, Space, Left, F1, a letter in lower case, "
                                   "a digit or a sign, with Shift+ or Ctrl+ before it");
    }
    for (const KeyBinding& other : scene_.keys) {
      if (other.key == name->key && other.shift == name->shift && other.ctrl == name->ctrl) {
        return error(name_token, "key " + shown(name_token.text) + " given twice");
      }
    }
    KeyBinding binding;
    binding.key = name->key;
    binding.shift = name->shift;
    binding.ctrl = name->ctrl;
    binding.pos = at(first);
    const std::string_view action = tokens_[2].text;
    if (action == "next" || action == "previous" || action == "press") {
      if (tokens_.size() > 3) return error(tokens_[3], ticked(action) + " takes nothing after it");
      binding.action = action == "next"       ? KeyBinding::Action::next
                       : action == "previous" ? KeyBinding::Action::previous
                                              : KeyBinding::Action::press;
      scene_.keys.push_back(std::move(binding));
      return;
    }
    std::size_t i = 2;
    while (i < tokens_.size()) {
      const Token& step = tokens_[i];
      if (step.text == "click") {
        if (i + 1 >= tokens_.size()) return error(step, "`click` needs a control's name");
        // Controls may come later in the file: resolved at its end.
        pending_clicks_.push_back(
            {scene_.keys.size(), binding.steps.size(), std::string(tokens_[i + 1].text), at(tokens_[i + 1])});
        binding.steps.push_back({});
        binding.steps.push_back({});
        i += 2;
      } else if (step.text == "left" || step.text == "right" || step.text == "up") {
        if (i + 2 >= tokens_.size()) return error(step, ticked(step.text) + " needs X Y");
        const auto x = integer(tokens_[i + 1], tokens_[i + 1].text, "X");
        const auto y = integer(tokens_[i + 2], tokens_[i + 2].text, "Y");
        if (!x || !y) return;
        binding.steps.push_back({*x, *y, step.text == "left" ? 1 : step.text == "right" ? 2 : 0});
        i += 3;
      } else {
        return error(step, "unknown key step " + ticked(shown(step.text)) + "; " + std::string(usage));
      }
    }
    scene_.keys.push_back(std::move(binding));
  }

  // controls [OPENER until=CLOSER] [under=#COLOUR]
  void open_controls() {
    const Token& first = tokens_[0];
    context_ = Context::controls;
    block_pos_ = at(first);
    block_name_ = "controls";
    ControlSet set;
    set.pos = at(first);
    controls_under_.reset();
    std::size_t options_from = 1;
    if (tokens_.size() > 1 && tokens_[1].text.find('=') == std::string_view::npos) {
      set.opener = std::string(tokens_[1].text);
      check_name(tokens_[1]);
      options_from = 2;
    }
    bool has_closer = false;
    keyboard_options(options_from, "controls", "until under", [&](std::string_view key, const Token& value) {
      if (key == "under") {
        if (auto rgba = colour(value, value.text)) controls_under_ = *rgba;
      } else if (check_name(value)) {
        set.closer = std::string(value.text);
        has_closer = true;
      }
    });
    if (set.opener.empty() && has_closer)
      error(first, "`until=` needs an opening command: controls OPENER until=CLOSER");
    if (!set.opener.empty() && !has_closer) error(first, "controls " + set.opener + " needs until=CLOSER");
    if (set.opener.empty()) {
      if (has_base_controls_) error(first, "a second `controls` without an opening command");
      has_base_controls_ = true;
    }
    for (const ControlSet& other : scene_.control_sets) {
      if (!set.opener.empty() && other.opener == set.opener) error(tokens_[1], "controls " + set.opener + " twice");
    }
    scene_.control_sets.push_back(std::move(set));
  }

  // NAME X1 Y1 X2 Y2 [under=#COLOUR] [redraw=COMMAND]
  void controls_line() {
    const Token& first = tokens_[0];
    if (first.text == "end") {
      if (tokens_.size() > 1) error(tokens_[1], "unexpected `" + shown(tokens_[1].text) + "` after end");
      context_ = Context::top;
      return;
    }
    if (first.text == "layer" || first.text == "command" || first.text == "symbol" || first.text == "controls") {
      error(block_pos_, "controls has no `end`");
      context_ = Context::top;
      top_statement();
      return;
    }
    if (tokens_.size() < 5) return error(first, "usage: NAME X1 Y1 X2 Y2 [under=#rrggbb] [redraw=COMMAND]");
    Control control;
    control.pos = at(first);
    std::optional<std::uint32_t> under = controls_under_;
    const bool named = check_name(first);
    if (named && !control_names_.emplace(first.text).second) {
      error(first, "duplicate control " + std::string(first.text));
    }
    control.name = std::string(first.text);
    std::array<std::int32_t, 4> corners{};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto value = integer(tokens_[i + 1], tokens_[i + 1].text, "a control's corner");
      if (!value) return;
      corners[i] = *value;
    }
    const auto [x1, y1, x2, y2] = corners;
    if (x2 - static_cast<std::int64_t>(x1) < 2 || y2 - static_cast<std::int64_t>(y1) < 2) {
      return error(tokens_[1], "a control needs X1 < X2 and Y1 < Y2, at least 2 units apart");
    }
    control.x1 = x1;
    control.y1 = y1;
    control.x2 = x2;
    control.y2 = y2;
    keyboard_options(5, "a control", "under redraw", [&](std::string_view key, const Token& value) {
      if (key == "under") {
        if (auto rgba = colour(value, value.text)) under = *rgba;
      } else if (check_name(value)) {
        control.redraw = std::string(value.text);
        pending_commands_.push_back({control.redraw, at(value)});
      }
    });
    auto& controls = scene_.control_sets.back().controls;
    if (under) {
      control.under = *under;
    } else {
      on_background_.emplace_back(scene_.control_sets.size() - 1, controls.size());
    }
    controls.push_back(std::move(control));
  }

  // At the end of the file: the names keys and controls refer to.
  void resolve_keyboard() {
    for (const auto& [set, control] : on_background_)
      scene_.control_sets[set].controls[control].under = scene_.background;
    for (const ControlSet& set : scene_.control_sets) {
      if (!set.opener.empty()) pending_commands_.push_back({set.opener, set.pos});
      if (!set.closer.empty()) pending_commands_.push_back({set.closer, set.pos});
    }
    for (const auto& [name, pos] : pending_commands_) {
      if (scene_.find_command(name) == nullptr) error(pos, "no command " + shown(name) + " in the scene");
    }
    for (const PendingClick& click : pending_clicks_) {
      const Control* found = nullptr;
      for (const ControlSet& set : scene_.control_sets) {
        for (const Control& control : set.controls) {
          if (control.name == click.control) found = &control;
        }
      }
      if (found == nullptr) {
        error(click.pos, "no control " + shown(click.control) + " to click");
        continue;
      }
      auto& steps = scene_.keys[click.key].steps;
      steps[click.step] = control_centre(*found, 1);
      steps[click.step + 1] = control_centre(*found, 0);
    }
  }

  // --- end of file --------------------------------------------------

  void finish() {
    if (!seen_header_) {
      error(SourcePos{1, 1}, "the file must start with `vismo 1`");
      return;
    }
    if (context_ == Context::layer) error(block_pos_, "layer " + block_name_ + " has no `end`");
    if (context_ == Context::symbol) error(block_pos_, "symbol " + block_name_ + " has no `end`");
    if (context_ == Context::command) report_missing_end();
    if (context_ == Context::controls) error(block_pos_, "controls has no `end`");
    resolve_keyboard();
    if (diagnostics_.size() == first_diagnostic_) splice_plays();
  }

  // Every `play` placeholder in `ops` (nested at most max_nesting deep).
  static void find_plays(std::vector<Op>& ops, std::vector<Op*>& out) {
    for (Op& op : ops) {
      if (is_play(op)) {
        out.push_back(&op);
      } else {
        find_plays(op.body, out);
      }
    }
  }

  // Puts each command's operations where another command plays it. A
  // command is put in place only once the commands it plays are (a depth
  // first walk with an explicit stack); a command that plays itself,
  // through others or not, is an error.
  void splice_plays() {
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < scene_.commands.size(); ++i) index.emplace(scene_.commands[i].name, i);
    std::vector<std::vector<std::size_t>> targets(scene_.commands.size());
    bool any = false;
    for (std::size_t i = 0; i < scene_.commands.size(); ++i) {
      std::vector<Op*> plays;
      find_plays(scene_.commands[i].ops, plays);
      for (const Op* play : plays) {
        const Value& target = play->args[0];
        const auto found = index.find(target.text);
        if (found == index.end()) {
          error(target.pos, "unknown command " + shown(target.text));
          continue;
        }
        targets[i].push_back(found->second);
        any = true;
      }
    }
    if (!any || diagnostics_.size() != first_diagnostic_) return;
    enum : std::uint8_t { fresh, open, done };
    std::vector<std::uint8_t> state(scene_.commands.size(), fresh);
    std::vector<std::size_t> order;
    for (std::size_t root = 0; root < scene_.commands.size(); ++root) {
      if (state[root] != fresh) continue;
      std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};  // command, next target
      state[root] = open;
      while (!stack.empty()) {
        auto& [command, next] = stack.back();
        if (next == targets[command].size()) {
          state[command] = done;
          order.push_back(command);
          stack.pop_back();
          continue;
        }
        const std::size_t target = targets[command][next++];
        if (state[target] == open) {
          std::string chain;
          bool on = false;
          for (const auto& [on_stack, unused] : stack) {
            on = on || on_stack == target;
            if (on) chain += scene_.commands[on_stack].name + " → ";
          }
          error(scene_.commands[command].pos,
                "command " + scene_.commands[target].name + " plays itself: " + chain + scene_.commands[target].name);
          return;
        }
        if (state[target] == fresh) {
          state[target] = open;
          stack.emplace_back(target, 0);
        }
      }
    }
    for (std::size_t command : order) {
      splice(scene_.commands[command].ops, 0, index);
      if (gave_up_ || diagnostics_.size() != first_diagnostic_) return;
    }
  }

  void splice(std::vector<Op>& ops, std::size_t depth, const std::unordered_map<std::string_view, std::size_t>& index) {
    for (std::size_t i = 0; i < ops.size();) {
      if (!is_play(ops[i])) {
        splice(ops[i].body, depth + 1, index);
        ++i;
        continue;
      }
      const Op play = std::move(ops[i]);
      ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(i));
      const std::vector<Op>& played = scene_.commands[index.at(play.args[0].text)].ops;
      if (depth + depth_of(played) > max_nesting) {
        return error(play.pos, "`play " + play.args[0].text + "` nests blocks deeper than " +
                                   std::to_string(max_nesting) + " here");
      }
      if (!spend(count_ops(played), play.pos)) return;
      ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(i), played.begin(), played.end());
      i += played.size();
    }
  }

  std::string_view text_;
  std::vector<Diagnostic>& diagnostics_;
  std::size_t first_diagnostic_;
  Scene scene_;
  std::vector<Token> tokens_;
  int line_ = 0;
  bool seen_header_ = false;
  bool gave_up_ = false;
  Context context_ = Context::top;
  SourcePos block_pos_;         // the open layer or symbol statement
  std::string block_name_;      // and its name, for messages
  Layer* layer_ = nullptr;      // the open layer; nullptr when its line was bad
  std::vector<Block> blocks_;   // open blocks of the open command, innermost last
  std::size_t skip_depth_ = 0;  // > 0: inside a block nested too deep
  std::unordered_set<std::string_view> layer_names_;
  std::unordered_set<std::string_view> command_names_;
  std::unordered_set<std::string_view> state_names_;
  std::unordered_set<std::string_view> layer_variables_;
  std::unordered_map<std::string_view, Named> names_;
  std::unordered_map<std::string_view, std::uint32_t> colours_;
  std::unordered_map<std::string_view, std::vector<Token>> styles_;
  std::unordered_map<std::string_view, std::string> labels_;
  std::unordered_map<std::string_view, Symbol> symbols_;  // node based: a Symbol stays where it is
  Symbol scratch_symbol_;
  Symbol* symbol_ = nullptr;      // the open symbol
  std::size_t symbol_depth_ = 0;  // blocks open in the open symbol
  std::vector<Expansion> expansions_;
  std::deque<std::string> owned_;  // option tokens a parameter was put into
  std::set<std::tuple<int, int, std::string>> reported_;
  std::unordered_map<std::string, int> message_index_;
  std::size_t op_count_ = 0;
  // Keys and controls.
  struct PendingClick {
    std::size_t key;   // index into Scene::keys
    std::size_t step;  // the press; the release follows it
    std::string control;
    SourcePos pos;
  };
  std::vector<PendingClick> pending_clicks_;
  std::vector<std::pair<std::string, SourcePos>> pending_commands_;  // commands named before they may exist
  std::unordered_set<std::string_view> control_names_;
  std::optional<std::uint32_t> controls_under_;                     // the open controls block's under=
  std::vector<std::pair<std::size_t, std::size_t>> on_background_;  // controls without under=: set, control
  bool has_base_controls_ = false;
};

}  // namespace

std::optional<Scene> parse_scene(std::string_view text, std::string_view file_name,
                                 std::vector<Diagnostic>& diagnostics) {
  try {
    return Parser(text, file_name, diagnostics).run();
  } catch (const std::exception& failure) {
    // Only memory exhaustion can land here.
    diagnostics.push_back({std::string(file_name), {}, std::string("cannot load: ") + failure.what()});
    return std::nullopt;
  }
}

std::optional<Scene> load_scene_file(const std::string& path, std::string_view system_language,
                                     std::vector<Diagnostic>& diagnostics, std::vector<Diagnostic>& warnings) {
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  const std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    diagnostics.push_back({path, {}, std::string("cannot open the scene file: ") + std::strerror(errno)});
    return std::nullopt;
  }
  std::string text;
  std::array<char, 65536> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) text.append(buffer.data(), got);
  if (std::ferror(file.get()) != 0) {
    diagnostics.push_back({path, {}, std::string("cannot read the scene file: ") + std::strerror(errno)});
    return std::nullopt;
  }
  auto scene = parse_scene(text, path, diagnostics);
  if (scene) {
    // The catalogs sit beside the scene, in po/.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    load_catalogs(*scene, directory + "po", system_language, warnings);
  }
  return scene;
}

std::optional<Scene> load_scene_file(const std::string& path, std::vector<Diagnostic>& diagnostics) {
  std::vector<Diagnostic> warnings;
  return load_scene_file(path, {}, diagnostics, warnings);
}

}  // namespace vismo
