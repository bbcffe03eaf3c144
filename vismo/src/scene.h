// The parsed form of a scene file: what the loader (scene_file.cc) builds
// and the runtime core, the trace and the backends read. The text format
// itself is described in docs/scene-format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vismo {

// The scene types a variable can be declared with; their memory formats
// are listed in vismo.h.
enum class VarType : std::uint8_t { int16, int32, float32, colour, point, scale, text, polyline };

std::size_t type_size(VarType type);
std::string_view type_name(VarType type);
std::optional<VarType> type_from_name(std::string_view name);

struct SourcePos {
  int line = 0;
  int column = 0;
};

// One declared variable. Variables are numbered in declaration order over
// the whole file; that number (the index into Scene::variables) is how
// operations and bindings refer to them.
struct Variable {
  std::string layer;
  std::string name;
  VarType type = VarType::int32;
  SourcePos pos;
};

struct Layer {
  std::string name;
  std::vector<int> variables;  // indexes into Scene::variables
};

// One argument or option value of an operation, as written in the file.
struct Value {
  enum class Kind : std::uint8_t {
    number,    // 12, -3.5
    string,    // "text"
    colour,    // #rrggbb or #rrggbbaa
    variable,  // $NAME or $LAYER.NAME
    pair,      // 12,34  (two numbers without blanks)
    word,      // a bare word: bold, left, center ...
    state,     // $NAME of a scene state (see Scene::states)
  };
  Kind kind = Kind::number;
  double number = 0.0;     // number; first of a pair
  double second = 0.0;     // second of a pair
  std::uint32_t rgba = 0;  // colour, 0xRRGGBBAA
  int variable = -1;       // variable: index into Scene::variables; state: into Scene::states
  std::string text;        // string, word; the name as written for a variable or state, without the $
  SourcePos pos;
  double factor = 1.0;  // variable: its value is multiplied by this (`rotate=$VAR*K`)
  int message = -1;     // string of a `text`: index into Scene::messages, or -1 when it is not translated
};

// What an operation does, resolved once by the loader so that painting,
// which runs many times a second, need not compare names.
enum class OpKind : std::uint8_t {
  clear,
  rect,
  line,
  polyline,
  polygon,
  arrow,
  circle,
  arc,
  text,
  pen,
  erase_pens,
  set,
  group,
  choose,
  case_,
  else_,
  flow
};

// One drawing operation. Block operations (group, choose, case, else)
// hold the operations up to their matching `end` in `body`.
struct Op {
  OpKind kind = OpKind::clear;
  std::string name;  // as written, for messages
  std::vector<Value> args;
  std::vector<std::pair<std::string, Value>> options;  // key=value, in file order
  std::vector<Op> body;
  SourcePos pos;

  // The option `key`, or nullptr.
  const Value* option(std::string_view key) const;
};

// A value the scene keeps for itself, never bound: set by the `set`
// operation of one command, read by `choose` in others (the view a view
// command chose, for instance).
struct State {
  std::string name;
  int initial = 0;
  SourcePos pos;
};

struct Command {
  std::string name;
  int period_ms = 0;  // at least this long between two plays; 0: no pacing
  std::vector<Op> ops;
  SourcePos pos;
};

// Which language the scene's texts are shown in: the value of an integer
// variable picks a language code, "system" for the user's own language.
// A value without a code shows the texts as the scene writes them.
struct LanguageChoice {
  int variable = -1;  // index into Scene::variables; -1: no `language` statement
  std::vector<std::pair<int, std::string>> codes;
  SourcePos pos;
};

// The translations of one language, read from a gettext catalog: by index
// of Scene::messages, empty where the catalog has none.
struct Catalog {
  std::string code;  // e.g. "fr", "de_AT"
  std::string file;  // where it was read, for messages
  std::vector<std::string> texts;
};

struct Scene {
  std::string file;      // as passed to the loader, for messages
  double width = 800.0;  // scene coordinate space; y grows upward
  double height = 600.0;
  std::uint32_t background = 0xFFFFFFFFU;
  std::string font;                                      // font family for text; empty: the backend's default
  std::vector<std::pair<int, std::uint32_t>> palette;    // colour index -> 0xRRGGBBAA
  std::optional<std::pair<double, double>> close_click;  // a window close is a left click here
  std::vector<Variable> variables;
  std::vector<Layer> layers;
  std::vector<State> states;
  std::vector<Command> commands;
  // The texts that are translated (the `text` strings with a letter in
  // them), each once, in the order the file first shows them; a `\n` of
  // the scene's own line breaks is a blank here.
  std::vector<std::string> messages;
  LanguageChoice language;
  std::vector<Catalog> catalogs;  // filled by load_catalogs
  int system_catalog = -1;        // the catalog of the user's own language, or -1

  const Layer* find_layer(std::string_view name) const;
  // The variable `name` of `layer`, or -1.
  int find_variable(std::string_view layer, std::string_view name) const;
  const Command* find_command(std::string_view name) const;
  // The colour of palette index `index`; opaque black when it has none.
  std::uint32_t palette_colour(int index) const;
  // The catalog the language variable's `value` selects, or -1 for the
  // scene's own texts.
  int catalog_for(long value) const;
  // The text of message `message` in catalog `catalog` (-1: the scene's
  // own), or nullptr when that catalog does not translate it.
  const std::string* translation(int message, int catalog) const;
};

// A message about a scene file, printed as FILE:LINE:COL: message.
struct Diagnostic {
  std::string file;
  SourcePos pos;
  std::string message;

  std::string to_string() const;
};

// Parses scene text. On any error returns nothing and fills `diagnostics`
// (at least one entry); never throws on bad input.
std::optional<Scene> parse_scene(std::string_view text, std::string_view file_name,
                                 std::vector<Diagnostic>& diagnostics);

// Reads and parses a scene file; a missing or unreadable file is a
// diagnostic at 0:0. Then reads the catalogs of the languages the scene
// names, and of `system_language` (see load_catalogs); their problems are
// `warnings`, which leave the scene loaded.
std::optional<Scene> load_scene_file(const std::string& path, std::vector<Diagnostic>& diagnostics);
std::optional<Scene> load_scene_file(const std::string& path, std::string_view system_language,
                                     std::vector<Diagnostic>& diagnostics, std::vector<Diagnostic>& warnings);

// Reads the catalog `DIRECTORY/CODE.po` of every language code the scene's
// `language` statement names, and of `system_language` (a POSIX locale
// name such as "de_AT.UTF-8", or empty): first `de_AT.po`, then `de.po`.
// A missing file is no problem (those texts stay as the scene writes
// them); a malformed one is a warning and is not used.
void load_catalogs(Scene& scene, const std::string& directory, std::string_view system_language,
                   std::vector<Diagnostic>& warnings);

}  // namespace vismo
