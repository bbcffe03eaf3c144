// Gettext catalogs: what the reader takes from a .po file, the mistakes
// it reports with their line and column, and how a scene picks the
// catalog of the language its variable names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog.h"

namespace vismo {
namespace {

std::string all_messages(const std::vector<Diagnostic>& diagnostics) {
  std::string out;
  for (const Diagnostic& diagnostic : diagnostics) out += diagnostic.to_string() + "\n";
  return out;
}

Translations read_ok(const std::string& text) {
  std::vector<Diagnostic> diagnostics;
  auto translations = read_po(text, "ok.po", diagnostics);
  EXPECT_TRUE(translations.has_value()) << all_messages(diagnostics);
  return translations.value_or(Translations{});
}

// A catalog as Poedit writes it: the header, comments, strings over
// several lines, escapes, a context, a fuzzy entry, an untranslated one,
// a plural one and an obsolete one.
TEST(ReadPo, TakesTheTranslatedEntries) {
  const Translations t = read_ok(
      "# French translations of the lift scene.\n"
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Language: fr\\n\"\n"
      "\n"
      "#. the counterweight of the lift\n"
      "#: LIFT.ANM:120\n"
      "msgid \"counterweight\"\n"
      "msgstr \"contrepoids\"\n"
      "\n"
      "msgid \"\"\n"
      "\"A cabin and a counterweight \"\n"
      "\"hang on one rope\"\n"
      "msgstr \"Une cabine et un contrepoids \"\n"
      "   \"pendent à un câble\"\n"
      "\n"
      "msgid \"say \\\"hi\\\"\\tnow\\\\\\n\"\n"
      "msgstr \"dis \\\"salut\\\"\\tmaintenant\\\\\\n\\101\"\n"
      "\n"
      "msgctxt \"button\"\n"
      "msgid \"up\"\n"
      "msgstr \"monter\"\n"
      "\n"
      "#, fuzzy, c-format\n"
      "msgid \"friction\"\n"
      "msgstr \"frottement\"\n"
      "\n"
      "msgid \"pulley\"\n"
      "msgstr \"\"\n"
      "\n"
      "msgid \"one cabin\"\n"
      "msgid_plural \"%d cabins\"\n"
      "msgstr[0] \"une cabine\"\n"
      "msgstr[1] \"%d cabines\"\n"
      "\n"
      "#~ msgid \"old\"\n"
      "#~ msgstr \"vieux\"\n");
  EXPECT_EQ(t.size(), 4U);
  EXPECT_EQ(t.at("counterweight"), "contrepoids");
  EXPECT_EQ(t.at("A cabin and a counterweight hang on one rope"), "Une cabine et un contrepoids pendent à un câble");
  EXPECT_EQ(t.at("say \"hi\"\tnow\\\n"), "dis \"salut\"\tmaintenant\\\nA");
  EXPECT_EQ(t.at(std::string("button\x04up")), "monter");
  EXPECT_EQ(t.count("up"), 0U);
  EXPECT_EQ(t.count("friction"), 0U) << "fuzzy entries are not used";
  EXPECT_EQ(t.count("pulley"), 0U) << "untranslated entries are not used";
  EXPECT_EQ(t.count("one cabin"), 0U) << "plural entries are not used";
  EXPECT_EQ(t.count("old"), 0U) << "obsolete entries are comments";
}

TEST(ReadPo, CrlfAndNoFinalNewline) {
  const Translations t = read_ok("msgid \"a\"\r\nmsgstr \"b\"\r\n\r\nmsgid \"c\"\r\nmsgstr \"d\"");
  EXPECT_EQ(t.at("a"), "b");
  EXPECT_EQ(t.at("c"), "d");
}

struct PoError {
  const char* name;
  const char* text;
  const char* message;
  int line;
  int column;
};

void PrintTo(const PoError& c, std::ostream* out) {
  *out << c.name;
}

class ReadPoError : public testing::TestWithParam<PoError> {};

TEST_P(ReadPoError, ReportsMessageAtPosition) {
  const PoError& c = GetParam();
  std::vector<Diagnostic> diagnostics;
  EXPECT_FALSE(read_po(c.text, "bad.po", diagnostics).has_value());
  ASSERT_FALSE(diagnostics.empty());
  EXPECT_NE(diagnostics[0].message.find(c.message), std::string::npos) << all_messages(diagnostics);
  EXPECT_EQ(diagnostics[0].file, "bad.po");
  EXPECT_EQ(diagnostics[0].pos.line, c.line) << all_messages(diagnostics);
  EXPECT_EQ(diagnostics[0].pos.column, c.column) << all_messages(diagnostics);
}

INSTANTIATE_TEST_SUITE_P(
    Po, ReadPoError,
    testing::Values(
        PoError{"unclosed", "msgid \"a\nmsgstr \"b\"\n", "no closing", 1, 7},
        PoError{"after_string", "msgid \"a\" x\nmsgstr \"b\"\n", "after the string", 1, 11},
        PoError{"unknown_escape", "msgid \"a\\q\"\nmsgstr \"b\"\n", "unknown escape \\q", 1, 9},
        PoError{"unknown_keyword", "msgid \"a\"\nmsgtxt \"b\"\n", "unknown keyword `msgtxt`", 2, 1},
        PoError{"no_keyword", "\"a\"\n", "a string without msgid", 1, 1},
        PoError{"keyword_without_string", "msgid\n", "expected a keyword and a \"string\"", 1, 1},
        PoError{"msgstr_first", "msgstr \"b\"\n", "msgstr must follow msgid", 1, 1},
        PoError{"no_msgstr", "msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"c\"\n", "needs msgid and msgstr", 1, 1},
        PoError{"twice", "msgid \"a\"\nmsgstr \"b\"\nmsgid \"a\"\nmsgstr \"c\"\n", "msgid given twice", 3, 1},
        PoError{"plural_without_index", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"b\"\n", "needs msgstr[N]", 3, 1},
        PoError{"not_utf8", "msgid \"a\"\nmsgstr \"\xe9t\xe9\"\n", "not UTF-8", 1, 1},
        PoError{"latin1_header", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n",
                "must be UTF-8, not charset=iso-8859-1", 1, 1}),
    [](const testing::TestParamInfo<PoError>& param) { return std::string(param.param.name); });

TEST(LanguageCandidates, FromLocaleNames) {
  EXPECT_EQ(language_candidates("de_AT.UTF-8@euro"), (std::vector<std::string>{"de_AT", "de"}));
  EXPECT_EQ(language_candidates("fr"), (std::vector<std::string>{"fr"}));
  EXPECT_EQ(language_candidates("es_ES"), (std::vector<std::string>{"es_ES", "es"}));
  EXPECT_EQ(language_candidates("fr-FR"), (std::vector<std::string>{"fr_FR", "fr"}));
  EXPECT_EQ(language_candidates("sr-Latn-RS"), (std::vector<std::string>{"sr_Latn_RS", "sr"}));
  EXPECT_TRUE(language_candidates("C").empty());
  EXPECT_TRUE(language_candidates("C.UTF-8").empty());
  EXPECT_TRUE(language_candidates("POSIX").empty());
  EXPECT_TRUE(language_candidates("").empty());
}

// A scene with two messages and a language variable, and catalogs in a
// fresh folder.
class SceneLanguages : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vismo-catalogs-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::vector<Diagnostic> diagnostics;
    auto scene = parse_scene(
        "vismo 1\n"
        "layer L\n  int32 K\nend\n"
        "language $K 0=system 1=en 2=fr 3=de 4=it\n"
        "command A\n  text 0 0 \"up\"\n  text 0 0 \"down\"\nend\n",
        "scene.anm", diagnostics);
    ASSERT_TRUE(scene.has_value()) << all_messages(diagnostics);
    scene_ = std::move(*scene);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  // The text of `message` for the language value `value`.
  std::string shown(long value, int message) const {
    const std::string* text = scene_.translation(message, scene_.catalog_for(value));
    return text != nullptr ? *text : scene_.messages.at(static_cast<std::size_t>(message));
  }

  std::filesystem::path dir_;
  Scene scene_;
};

// 1 is the scene's own language; 2 and 3 have catalogs (German lacks
// "down", which stays English); 4 names a language without a catalog; 0
// is the system's, found as de_CH -> de; 9 is not mapped.
TEST_F(SceneLanguages, ValueChoosesTheCatalog) {
  write("fr.po", "msgid \"up\"\nmsgstr \"monter\"\nmsgid \"down\"\nmsgstr \"descendre\"\n");
  write("de.po", "msgid \"up\"\nmsgstr \"aufwärts\"\n");
  std::vector<Diagnostic> warnings;
  load_catalogs(scene_, dir_.string(), "de_CH.UTF-8", warnings);
  EXPECT_TRUE(warnings.empty()) << all_messages(warnings);
  EXPECT_EQ(shown(1, 0), "up");
  EXPECT_EQ(shown(2, 0), "monter");
  EXPECT_EQ(shown(2, 1), "descendre");
  EXPECT_EQ(shown(3, 0), "aufwärts");
  EXPECT_EQ(shown(3, 1), "down");
  EXPECT_EQ(shown(4, 0), "up");
  EXPECT_EQ(shown(0, 0), "aufwärts");
  EXPECT_EQ(shown(9, 0), "up");
}

// A system language without a catalog, or none at all: the scene's own.
TEST_F(SceneLanguages, SystemLanguageWithoutCatalogIsTheScenesOwn) {
  write("fr.po", "msgid \"up\"\nmsgstr \"monter\"\n");
  for (const char* locale : {"pt_BR.UTF-8", "C", ""}) {
    Scene scene = scene_;
    std::vector<Diagnostic> warnings;
    load_catalogs(scene, dir_.string(), locale, warnings);
    EXPECT_EQ(scene.catalog_for(0), -1) << locale;
    EXPECT_EQ(scene.catalog_for(2), 0) << locale;
  }
}

// A malformed catalog is a warning with its position and is not used;
// the scene is not harmed.
TEST_F(SceneLanguages, MalformedCatalogIsAWarning) {
  write("fr.po", "msgid \"up\"\nmsgstr \"monter\n");
  std::vector<Diagnostic> warnings;
  load_catalogs(scene_, dir_.string(), "", warnings);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].to_string(), (dir_ / "fr.po").string() + ":2:8: a string ends on its line; no closing \"");
  EXPECT_EQ(shown(2, 0), "up");
}

}  // namespace
}  // namespace vismo
