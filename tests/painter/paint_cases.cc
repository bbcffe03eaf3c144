// Paints the painter conformance cases (cases.txt) with the build's
// painter and writes one PNG per case, for compare-cases to judge against
// the reference pictures. Nothing here knows a drawing library: it goes
// through Canvas, make_surface and write_png, so every painter family
// runs the same cases through it.
//
//   paint_cases CASES OUTDIR [NAME ...]     (no NAME: every case)
//
// Exit status 0 when every case was painted and written, 1 otherwise (a
// case that does not parse, a picture that cannot be written), 2 for bad
// arguments.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "canvas.h"
#include "painter.h"
#include "snapshot.h"

namespace vismo {
namespace {

struct Case {
  std::string kind;  // scene or calls
  std::string name;
  int width = 0;
  int height = 0;
  std::string body;
  int line = 0;
};

bool parse_size(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  width = std::atoi(std::string(text.substr(0, x)).c_str());
  height = std::atoi(std::string(text.substr(x + 1)).c_str());
  return width > 0 && height > 0 && width <= 4096 && height <= 4096;
}

// `case KIND NAME WIDTHxHEIGHT [options]` ... `end-case`; other lines
// outside a case are comments or blank.
std::vector<Case> read_cases(const std::string& path, bool& ok) {
  std::ifstream in(path);
  std::vector<Case> cases;
  if (!in) {
    std::fprintf(stderr, "paint_cases: cannot read %s\n", path.c_str());
    ok = false;
    return cases;
  }
  std::string line;
  int number = 0;
  Case* open = nullptr;
  while (std::getline(in, line)) {
    ++number;
    if (open != nullptr) {
      if (line == "end-case") {
        open = nullptr;
      } else {
        open->body += line + "\n";
      }
      continue;
    }
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "case") continue;
    Case c;
    std::string size;
    words >> c.kind >> c.name >> size;
    c.line = number;
    if ((c.kind != "scene" && c.kind != "calls") || c.name.empty() || !parse_size(size, c.width, c.height)) {
      std::fprintf(stderr, "%s:%d: expected `case scene|calls NAME WIDTHxHEIGHT`\n", path.c_str(), number);
      ok = false;
      continue;
    }
    cases.push_back(std::move(c));
    open = &cases.back();
  }
  if (open != nullptr) {
    std::fprintf(stderr, "%s:%d: case %s has no end-case\n", path.c_str(), open->line, open->name.c_str());
    ok = false;
  }
  return cases;
}

std::optional<Rgba> colour(std::string_view word) {
  if (word.size() != 7 && word.size() != 9) return std::nullopt;
  if (word[0] != '#') return std::nullopt;
  const unsigned long value = std::strtoul(std::string(word.substr(1)).c_str(), nullptr, 16);
  return word.size() == 7 ? static_cast<Rgba>((value << 8U) | 0xFFU) : static_cast<Rgba>(value);
}

// The text of a quoted string starting the stream (no escapes).
std::optional<std::string> quoted(std::istringstream& words) {
  words >> std::ws;
  if (words.peek() != '"') return std::nullopt;
  words.get();
  std::string text;
  std::getline(words, text, '"');
  return text;
}

// Options key=value after the positional words.
struct Options {
  std::vector<std::pair<std::string, std::string>> items;
  std::vector<std::string> flags;

  explicit Options(std::istringstream& words) {
    std::string word;
    while (words >> word) {
      const std::size_t eq = word.find('=');
      if (eq == std::string::npos) {
        flags.push_back(word);
      } else {
        items.emplace_back(word.substr(0, eq), word.substr(eq + 1));
      }
    }
  }
  std::string get(std::string_view key, std::string fallback = "") const {
    for (const auto& [k, v] : items) {
      if (k == key) return v;
    }
    return fallback;
  }
  bool has(std::string_view flag) const {
    for (const auto& f : flags) {
      if (f == flag) return true;
    }
    return false;
  }
};

// A calls case: painter calls, one a line, on a surface first filled white.
//   save | restore | new-path | close | blend over|copy
//   transform XX YX XY YY X0 Y0
//   clip X0 Y0 X1 Y1
//   move X Y | line X Y | curve X1 Y1 X2 Y2 X3 Y3 | rectangle X Y W H
//   arc CX CY R A1 A2                  (degrees)
//   fill #COLOUR
//   stroke #COLOUR width=W [dash=ON,OFF] [join=round|miter|bevel] [cap=butt|round|square]
//   text X Y "STRING" #COLOUR size=S [bold]
//   inkbox X Y "STRING" #COLOUR size=S [bold]   (the measured ink box, outlined)
bool paint_calls(const Case& c, Surface& surface, std::string& why) {
  Painter& p = surface.painter();
  p.save();
  p.set_blend(Blend::copy);
  p.new_path();
  p.rectangle(0.0, 0.0, c.width, c.height);
  p.fill(0xFFFFFFFFU);
  p.new_path();
  p.set_blend(Blend::over);
  std::istringstream lines(c.body);
  std::string line;
  int number = c.line;
  constexpr double degrees = std::numbers::pi / 180.0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string op;
    if (!(words >> op) || op[0] == '#') continue;
    auto fail = [&](const char* what) {
      why = "line " + std::to_string(number) + ": " + what + ": " + line;
      return false;
    };
    auto numbers = [&words](std::size_t n) {
      std::vector<double> v(n);
      for (double& x : v) {
        if (!(words >> x)) return std::vector<double>{};
      }
      return v;
    };
    if (op == "save") {
      p.save();
    } else if (op == "restore") {
      p.restore();
    } else if (op == "new-path") {
      p.new_path();
    } else if (op == "close") {
      p.close_path();
    } else if (op == "blend") {
      std::string mode;
      words >> mode;
      if (mode != "over" && mode != "copy") return fail("blend over or copy");
      p.set_blend(mode == "copy" ? Blend::copy : Blend::over);
    } else if (op == "transform") {
      const auto v = numbers(6);
      if (v.empty()) return fail("six numbers");
      p.set_transform(Transform{v[0], v[1], v[2], v[3], v[4], v[5]});
    } else if (op == "clip" || op == "rectangle") {
      const auto v = numbers(4);
      if (v.empty()) return fail("four numbers");
      if (op == "clip") {
        p.clip_rect(v[0], v[1], v[2], v[3]);
      } else {
        p.rectangle(v[0], v[1], v[2], v[3]);
      }
    } else if (op == "move" || op == "line") {
      const auto v = numbers(2);
      if (v.empty()) return fail("two numbers");
      if (op == "move") {
        p.move_to(v[0], v[1]);
      } else {
        p.line_to(v[0], v[1]);
      }
    } else if (op == "curve") {
      const auto v = numbers(6);
      if (v.empty()) return fail("six numbers");
      p.curve_to(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else if (op == "arc") {
      const auto v = numbers(5);
      if (v.empty()) return fail("five numbers");
      p.arc(v[0], v[1], v[2], v[3] * degrees, v[4] * degrees);
    } else if (op == "fill") {
      std::string word;
      words >> word;
      const auto rgba = colour(word);
      if (!rgba) return fail("a colour");
      p.fill(*rgba);
    } else if (op == "stroke") {
      std::string word;
      words >> word;
      const auto rgba = colour(word);
      if (!rgba) return fail("a colour");
      const Options o(words);
      StrokeStyle style;
      style.width = std::atof(o.get("width", "1").c_str());
      const std::string dash = o.get("dash");
      if (!dash.empty()) {
        style.dash_on = std::atof(dash.c_str());
        const std::size_t comma = dash.find(',');
        style.dash_off = comma == std::string::npos ? style.dash_on : std::atof(dash.c_str() + comma + 1);
      }
      const std::string join = o.get("join", "round");
      style.join = join == "miter" ? LineJoin::miter : join == "bevel" ? LineJoin::bevel : LineJoin::round;
      const std::string cap = o.get("cap", "butt");
      style.cap = cap == "round" ? LineCap::round : cap == "square" ? LineCap::square : LineCap::butt;
      p.stroke(*rgba, style);
    } else if (op == "text" || op == "inkbox") {
      const auto v = numbers(2);
      const auto text = quoted(words);
      std::string word;
      words >> word;
      const auto rgba = colour(word);
      if (v.empty() || !text || !rgba) return fail("X Y \"STRING\" #COLOUR");
      const Options o(words);
      Font font;
      font.family = "DejaVu Sans";
      font.size = std::atof(o.get("size", "12").c_str());
      font.bold = o.has("bold");
      if (op == "text") {
        p.draw_text(font, *text, v[0], v[1], *rgba);
      } else {
        const TextExtents e = p.measure_text(font, *text);
        p.new_path();
        p.rectangle(v[0] + e.ink_x0, v[1] + e.ink_y0, e.ink_x1 - e.ink_x0, e.ink_y1 - e.ink_y0);
        p.move_to(v[0], v[1]);
        p.line_to(v[0] + e.advance, v[1]);
        StrokeStyle thin;
        thin.width = 1.0;
        p.stroke(*rgba, thin);
        p.new_path();
      }
    } else {
      return fail("unknown call");
    }
  }
  p.restore();
  if (p.failed()) {
    why = "the painter failed";
    return false;
  }
  return true;
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: paint_cases CASES OUTDIR [NAME ...]\n");
    return 2;
  }
  bool ok = true;
  const std::vector<Case> cases = read_cases(argv[1], ok);
  const std::string outdir = argv[2];
  std::vector<std::string> wanted(argv + 3, argv + argc);
  int painted = 0;
  for (const Case& c : cases) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) continue;
    const std::string path = outdir + "/" + c.name + ".png";
    std::string why;
    bool done = false;
    if (c.kind == "scene") {
      // Every command played once, in file order, then shown.
      std::vector<Diagnostic> diagnostics;
      auto scene = parse_scene(c.body, c.name, diagnostics);
      if (!scene) {
        why = diagnostics.empty() ? "does not parse" : diagnostics.front().to_string();
      } else {
        Canvas canvas(*scene, c.width, c.height);
        const Bindings bindings(*scene);
        for (const Command& command : scene->commands) canvas.play(command, bindings);
        canvas.flush();
        done = write_png(canvas.surface(), path, why);
      }
    } else {
      auto surface = make_surface(c.width, c.height);
      done = paint_calls(c, *surface, why) && write_png(*surface, path, why);
    }
    if (!done) {
      std::fprintf(stderr, "paint_cases: %s: %s\n", c.name.c_str(), why.c_str());
      ok = false;
      continue;
    }
    ++painted;
  }
  if (painted == 0) {
    std::fprintf(stderr, "paint_cases: no case painted\n");
    return 1;
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace vismo

int main(int argc, char** argv) {
  return vismo::run(argc, argv);
}
