// The texts of LIFT.ANM in every language it ships: every text a person
// reads is a message with a translation in every catalog, every text in
// a box says how wide the box is, and in every language, for every
// command in the situations of a session, each line of text stays inside
// its box, is not made unreadably small and does not run over another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bound_scene.h"
#include "canvas.h"
#include "catalog.h"
#include "scene_paint.h"

namespace vismo {
namespace {

namespace fs = std::filesystem;
using testing_scene::Bound;

constexpr int pixel_width = 1600;
constexpr int pixel_height = 1200;
// A translation may be made smaller to fit, but not below this.
constexpr double smallest_readable = 0.75;
// Ink may stand this far (scene units) outside a box: anti-aliasing, and
// hinting, which makes a text at the test's 2 pixels a unit up to a few
// hundredths wider than in the frame it was laid out in.
constexpr double ink_slack = 1.0;
constexpr double hinting_share = 0.02;

// The languages of the scene's `language` statement: KL value, code.
const std::vector<std::pair<int, std::string>> languages = {{1, "en"}, {2, "fr"}, {3, "de"}, {4, "es"}};

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> catalogs() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(fs::path(LIFT_SCENE_PATH).parent_path() / "po")) {
    if (entry.path().extension() == ".po") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every text operation with a message, anywhere in `ops`.
void texts_of(const std::vector<Op>& ops, std::vector<const Op*>& out) {
  for (const Op& op : ops) {
    if (op.kind == OpKind::text && op.args.size() == 3 && op.args[2].message >= 0) out.push_back(&op);
    texts_of(op.body, out);
  }
}

// The catalogs ship the scene's languages and no other, each with every
// message translated (a missing one would show in English), none fuzzy,
// none left over from texts the scene no longer has.
TEST(SceneTexts, EveryMessageIsTranslatedInEveryCatalog) {
  Bound lift(LIFT_SCENE_PATH);
  const Scene& scene = lift.scene();
  ASSERT_GT(scene.messages.size(), 100U);
  std::vector<std::string> codes;
  for (const fs::path& path : catalogs()) codes.push_back(path.stem().string());
  EXPECT_EQ(codes, (std::vector<std::string>{"de", "es", "fr"}));
  for (const auto& [value, code] : scene.language.codes) {
    if (code != "en" && code != "system") {
      EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    }
  }
  for (const fs::path& path : catalogs()) {
    std::vector<Diagnostic> diagnostics;
    const auto translations = read_po(read(path), path.string(), diagnostics);
    ASSERT_TRUE(translations.has_value()) << (diagnostics.empty() ? "" : diagnostics[0].to_string());
    std::string missing;
    for (const std::string& id : scene.messages) {
      if (translations->count(id) == 0) missing += "\n  " + id;
    }
    EXPECT_EQ(missing, "") << path.filename() << " has no translation (or only a fuzzy one) of:";
    std::string stale;
    for (const auto& [id, text] : *translations) {
      if (std::find(scene.messages.begin(), scene.messages.end(), id) == scene.messages.end()) stale += "\n  " + id;
    }
    EXPECT_EQ(stale, "") << path.filename() << " translates texts the scene no longer has:";
  }
}

// The gettext tools read our catalogs as we do (skipped without them).
TEST(SceneTexts, CatalogsPassTheGettextCheck) {
  if (std::system("command -v msgfmt >/dev/null 2>&1") != 0) GTEST_SKIP() << "msgfmt is not installed";
  for (const fs::path& path : catalogs()) {
    const std::string command = "msgfmt --check -o /dev/null '" + path.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << path;
  }
}

// The template translators start from is the scene's, as the tool makes it.
TEST(SceneTexts, TemplateIsUpToDate) {
  const fs::path made = fs::temp_directory_path() / ("liftsim-template-" + std::to_string(::getpid()) + ".pot");
  const std::string command =
      std::string("'") + SCENE_MESSAGES + "' '" + LIFT_SCENE_PATH + "' > '" + made.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string expected = read(made);
  fs::remove(made);
  EXPECT_EQ(read(fs::path(LIFT_SCENE_PATH).parent_path() / "po" / "LIFT.pot"), expected)
      << "scenes/po/LIFT.pot is out of date: run scripts/update-po";
}

// A text in a box says how wide it is.
TEST(SceneTexts, EveryTextDeclaresItsWidth) {
  Bound lift(LIFT_SCENE_PATH);
  for (const Command& command : lift.scene().commands) {
    std::vector<const Op*> texts;
    texts_of(command.ops, texts);
    for (const Op* op : texts) {
      EXPECT_NE(op->option("fit"), nullptr)
          << "LIFT.ANM:" << op->pos.line << ": \"" << op->args[2].text << "\" has no fit=";
    }
  }
}

// Situations of a session in which every command is laid out.
struct Situation {
  const char* name;
  std::function<void(Bound&, Canvas&)> before;
};

void play(Bound& lift, Canvas& canvas, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) canvas.play(lift.command(name), lift.bindings());
}

const std::vector<Situation>& situations() {
  static const std::vector<Situation> all = {
      {"at the start", [](Bound& lift, Canvas& canvas) { play(lift, canvas, {"INLIFT"}); }},
      {"in a travel, free-body view",
       [](Bound& lift, Canvas& canvas) {
         lift.cabin(3.0);
         lift.pair("TALNUM", 1, 1);
         lift.number("GODROUE", 44);
         play(lift, canvas, {"INLIFT", "ISOL", "NOCHGE", "CADRVAL"});
       }},
      {"plot view, paused, ramps",
       [](Bound& lift, Canvas& canvas) {
         lift.number("colvis11", 4);
         lift.number("GODROUE", 43);
         play(lift, canvas, {"INLIFT", "TRAPEZE", "STOP", "TRACE", "AXES"});
       }},
      {"a page over the plot view",
       [](Bound& lift, Canvas& canvas) {
         play(lift, canvas, {"INLIFT", "TRACE", "BANDO", "REM"});
       }},
  };
  return all;
}

std::string where(const TextPlacement& t) {
  return "LIFT.ANM:" + std::to_string(t.pos.line) + " \"" + t.line + "\"";
}

// Whether a cover painted after text `t` hides it.
bool hidden(const TextPlacement& t, const std::vector<SceneRect>& covers) {
  for (std::size_t c = t.covers_before; c < covers.size(); ++c) {
    if (covers[c].contains(t.ink, 0.0)) return true;
  }
  return false;
}

// The same text drawn again where it was (a button lit over its grey self).
bool redrawn(const TextPlacement& a, const TextPlacement& b) {
  return a.line == b.line && std::abs((a.ink.x0 + a.ink.x1) - (b.ink.x0 + b.ink.x1)) < 4.0 &&
         std::abs((a.ink.y0 + a.ink.y1) - (b.ink.y0 + b.ink.y1)) < 4.0;
}

bool overlap(const SceneRect& a, const SceneRect& b) {
  return a.x0 + ink_slack < b.x1 && b.x0 + ink_slack < a.x1 && a.y0 + ink_slack < b.y1 && b.y0 + ink_slack < a.y1;
}

class Fit : public testing::TestWithParam<std::pair<int, std::string>> {};

TEST_P(Fit, EveryTextFitsItsBox) {
  const auto& [value, code] = GetParam();
  const auto surface = make_surface(pixel_width, pixel_height);
  std::map<std::string, std::string> problems;  // by text, one report each
  Bound lift(LIFT_SCENE_PATH);
  for (const Situation& situation : situations()) {
    for (const Command& command : lift.scene().commands) {
      lift.reset();
      lift.number("KL", value);
      Canvas canvas(lift.scene(), pixel_width, pixel_height);
      situation.before(lift, canvas);
      // The command as the canvas would record it, after the situation.
      const Command& played = lift.command(command.name);
      const CommandInputs inputs = CommandInputs::of(lift.scene(), played);
      PlayRecord record;
      record.command = &played;
      inputs.snapshot(lift.bindings(), record.bytes);
      std::vector<int> states = canvas.states();
      record.states = states;
      PenTrails trails;
      const Bindings values = inputs.view(lift.scene(), record.bytes);
      const PaintResult result =
          record_play(surface->painter(), canvas.view(), lift.scene(), values, states, record, trails);
      const std::string context = command.name + " " + situation.name;
      for (std::size_t i = 0; i < result.texts.size(); ++i) {
        const TextPlacement& t = result.texts[i];
        const double width_slack = hinting_share * (t.allowed.x1 - t.allowed.x0);
        const SceneRect a{t.allowed.x0 - width_slack, t.allowed.y0, t.allowed.x1 + width_slack, t.allowed.y1};
        if (!t.allowed.empty() && !a.contains(t.ink, ink_slack)) {
          problems.emplace(
              where(t),
              "runs outside its box by " +
                  std::to_string(std::max({a.x0 - t.ink.x0, t.ink.x1 - a.x1, a.y0 - t.ink.y0, t.ink.y1 - a.y1})) +
                  " (" + context + ")");
        }
        if (code == "en" && t.scale != 1.0) problems.emplace(where(t), "is made smaller in English (" + context + ")");
        if (t.scale < smallest_readable) {
          problems.emplace(where(t), "is made too small: " + std::to_string(t.scale) + " (" + context + ")");
        }
        if (hidden(t, result.covers)) continue;
        for (std::size_t j = i + 1; j < result.texts.size(); ++j) {
          if (redrawn(t, result.texts[j]) || hidden(result.texts[j], result.covers)) continue;
          if (overlap(t.ink, result.texts[j].ink)) {
            problems.emplace(where(t), "runs over " + where(result.texts[j]) + " (" + context + ")");
          }
        }
      }
    }
  }
  std::string report;
  for (const auto& [text, problem] : problems) {
    report += "\n  ";
    report += text;
    report += ' ';
    report += problem;
  }
  EXPECT_EQ(report, "") << "in " << code;
}

INSTANTIATE_TEST_SUITE_P(Languages, Fit, testing::ValuesIn(languages),
                         [](const testing::TestParamInfo<std::pair<int, std::string>>& language) {
                           return language.param.second;
                         });

}  // namespace
}  // namespace vismo
