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

// One mouse state the scene makes the runtime report to one VisMouse call:
// a step of the close sequence (`close-click`, `close-mouse`: what the
// program is told, poll after poll, when the user asks to close, so that
// it ends by its own path) or of a key (keyboard.h).
struct MouseStep {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t buttons = 0;  // 0 none, 1 left, 2 right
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

// ---- Keyboard (keyboard.h turns keys into mouse states) ------------------

// A control Tab can reach: a rectangle the program hit-tests, in scene
// units (corners as the program writes them, X1 < X2, Y1 < Y2).
struct Control {
  std::string name;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  std::int32_t x2 = 0;
  std::int32_t y2 = 0;
  std::uint32_t under = 0xFFFFFFFFU;  // the colour around it, where its ring is drawn (default: the background)
  std::string redraw;                 // a command drawing what the ring covered beyond `under`, or empty
  SourcePos pos;
};

// The controls Tab moves over while one picture is up: the base set (no
// opener) whenever no other is open, or a dialog's, open from a play of
// its opener until a play of its closer.
struct ControlSet {
  std::string opener;  // empty: the base set
  std::string closer;
  std::vector<Control> controls;  // in Tab order
  SourcePos pos;
};

// What a key does.
struct KeyBinding {
  enum class Action : std::uint8_t {
    next,      // the focus to the next control of the open set
    previous,  // to the previous one
    press,     // a left click in the middle of the focused control
    steps,     // these mouse states, one per poll
  };
  std::string key;  // as keyboard.h names keys: "Tab", "Enter", "+", "q"
  bool shift = false;
  bool ctrl = false;
  Action action = Action::steps;
  std::vector<MouseStep> steps;
  SourcePos pos;
};

// How the focused control is marked: a ring of `width` drawn `gap` units
// outside its rectangle.
struct FocusRing {
  std::uint32_t colour = 0xE69F00FFU;
  double width = 2.0;
  double gap = 1.0;
};

struct Scene {
  std::string file;      // as passed to the loader, for messages
  double width = 800.0;  // scene coordinate space; y grows upward
  double height = 600.0;
  std::uint32_t background = 0xFFFFFFFFU;
  std::string font;                                    // font family for text; empty: the backend's default
  std::vector<std::pair<int, std::uint32_t>> palette;  // colour index -> 0xRRGGBBAA
  std::vector<MouseStep> close_sequence;               // what a close means; empty: the process just ends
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
  std::vector<KeyBinding> keys;
  std::vector<ControlSet> control_sets;
  FocusRing focus_ring;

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
// `language` statement names, and of `system_language` (a locale name
// such as "de_AT.UTF-8" or "de-AT", or empty): first `de_AT.po`, then
// `de.po`.
// A missing file is no problem (those texts stay as the scene writes
// them); a malformed one is a warning and is not used.
void load_catalogs(Scene& scene, const std::string& directory, std::string_view system_language,
                   std::vector<Diagnostic>& warnings);

// Where VisLoad reads a scene file named without a folder: in the current
// folder when it is there, else in the program's installed data folder,
// PREFIX/share/PROGRAM/ for a program running as PREFIX/bin/PROGRAM (or
// any PREFIX/DIR/PROGRAM), when it is there; else the name as given.
// (scene_search.cc)
std::string locate_scene_file(const std::string& name);
// That data folder, for messages; empty when the program's own path is unknown.
std::string installed_data_folder();

}  // namespace vismo
