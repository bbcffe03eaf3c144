// Whole sessions of the real program, headless: start-up, travels, every
// display, and the quit to the tab program with its return code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "session.h"
#include "named_case.h"

namespace {

using named_case::PrintTo;

using session::Trace;

// The 86 bindings, in order, as the scene expects them.
std::vector<std::string> expected_links() {
  std::vector<std::string> links;
  auto add = [&](const std::string& layer, std::initializer_list<std::string> names) {
    for (const auto& n : names) links.push_back("link " + layer + " " + n);
  };
  for (const char* n : {"colvis0", "colvis1", "colvis2", "colvis3", "colvis4", "colvis5", "colvis6", "colvis10",
                        "colvis11", "colvis12", "colvis13", "colvis20", "colvis21", "colvis22", "colvis23",
                        "colvis30", "colvis31", "colvis32", "colvis33", "colvis40", "colvis41", "colvis42",
                        "colvis43", "colvis50", "colvis51", "colf1", "coln1", "colt1"}) {
    add("DECBS1A", {n});
  }
  add("LIFT", {"KL"});
  add("LIFTBASE", {"POSMANT"});
  add("LIFT", {"POSPNTT", "POSPNTR", "POSPNTP", "ROTROU", "GODROUE", "CONCABLM", "CONCABLD", "CONTAXEL",
               "TALCAISS", "TALKONTP", "GODLAMP", "POSCAB", "POSKONTP", "TALMOT", "TALFROT", "TALPOIDT", "POSPOID",
               "TALKPOID", "ETATP", "MASSP", "MASKP", "AXELP", "FROTP", "A1", "A2", "A3", "A4", "A5", "A6", "A7",
               "TALNUM", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "TOTOP"});
  add("LIFTIV", {"TOTOP", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "C0", "C1", "C2", "C3", "C4"});
  add("CLOCK", {"ROTAIGU"});
  return links;
}

// Mouse script pieces.
std::string click(int x, int y) {
  return std::to_string(x) + " " + std::to_string(y) + " 1\n" + std::to_string(x) + " " + std::to_string(y) +
         " 0\n";
}
std::string idle(int passes) {
  return "300 300 0 *" + std::to_string(passes) + "\n";
}
const std::string lever_up = click(772, 158);
const std::string lever_down = click(672, 158);
const std::string quit = click(778, 579);
const std::string slower = click(733, 79);
const std::string trapeze = click(768, 529);

class Session : public ::testing::Test {
 protected:
  session::Sandbox box;
  session::Result run(const std::string& script, const std::optional<std::string>& cmdshow = "1000") {
    return session::run(session::program("liftsim"), box.work(), script, cmdshow);
  }
};

TEST_F(Session, StartUpBindsTheSceneAndRedrawsOnEveryPassAtRest) {
  const auto r = run(idle(3), std::nullopt);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.errors, "");
  const auto& t = r.trace;
  ASSERT_GE(t.size(), 90U);
  EXPECT_EQ(t[0], "begin 0");
  EXPECT_EQ(t[1], "load LIFT.ANM");
  EXPECT_EQ(std::vector<std::string>(t.begin() + 2, t.begin() + 88), expected_links());
  EXPECT_EQ(t[88], "exec INLIFT");
  EXPECT_EQ(Trace{t}.execs(), (std::vector<std::string>{"INLIFT", "NORMAL", "LIFT", "LIFT", "LIFT"}));
  EXPECT_EQ(t.back(), "end-of-script");

  // Start values, as the opening picture shows them (launch code 10).
  const Trace trace{t};
  const std::pair<const char*, const char*> start_values[] = {
      {"POSCAB", "170 70"},     {"POSKONTP", "285 470"},
      {"POSPOID", "170 37"},    {"CONCABLM", "2 170 139 170 524"},
      {"CONCABLD", "2 285 520 285 470"}, {"TALCAISS", "1 0.5"},
      {"TALKONTP", "1 1"},      {"GODROUE", "45"},
      {"ROTAIGU", "22.5"},      {"KL", "0"},
      {"POSMANT", "0"},         {"POSPNTP", "250 0"},
      {"ROTROU", "0"},          {"TALNUM", "0 0"},
      {"colvis0", "3"},         {"colvis10", "4"},
      {"colvis20", "4"},        {"colvis21", "3"},
      {"colvis30", "4"},        {"colvis40", "4"},
      {"colvis50", "4"},        {"colvis51", "3"},
      {"MASSP", "\"\""},        {"B5", "\"\""}};
  for (const auto& [variable, value] : start_values) {
    EXPECT_EQ(trace.value_at(variable, "INLIFT"), value) << variable;
  }
  // The first pass writes the setting texts and hides both curves.
  const std::pair<const char*, const char*> first_pass[] = {{"AXELP", "\"1.0\""}, {"MASSP", "\"100\""},
                                                            {"MASKP", "\"200\""}, {"FROTP", "\"500\""},
                                                            {"POSPNTR", "250 -200"}, {"POSPNTP", "250 -200"}};
  for (const auto& [variable, value] : first_pass) {
    EXPECT_EQ(trace.value_at(variable, "LIFT"), value) << variable;
  }
}

// Launch code in, return code out, and the programs started at quit.
struct LaunchCase {
  const char* name;
  std::optional<std::string> code;  // CMDSHOW as written in the environment
  std::string before_quit;
  int return_code;
  bool restores_display;
};

class Launch : public Session, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(Launch, QuitStartsTheTabProgramWithTheReturnCode) {
  const LaunchCase& c = GetParam();
  const auto r = run(c.before_quit + quit, c.code);
  EXPECT_EQ(r.exit_status, 0);
  // Only an unreadable code is remarked on.
  const bool readable = !c.code || c.code->find_first_not_of("0123456789") == std::string::npos;
  EXPECT_EQ(r.errors.find("CMDSHOW") == std::string::npos, readable) << r.errors;
  // The pass that quits still runs to its end, then the runtime ends.
  ASSERT_FALSE(r.trace.empty());
  EXPECT_EQ(r.trace.back(), "end");
  EXPECT_EQ(Trace{r.trace}.execs().back(), "LIFT");

  if (session::page_surface()) {
    // A page starts no programs: it receives the tab program's code.
    EXPECT_EQ(session::exit_message_code(r.output), c.return_code) << r.output;
    return;
  }
  const auto started = box.started(c.restores_display ? 2 : 1);
  ASSERT_EQ(started.size(), c.restores_display ? 2U : 1U);
  auto find = [&](const std::string& command) {
    return std::find_if(started.begin(), started.end(), [&](const auto& s) { return s.command == command; });
  };
  // The tab program from the parent directory, after the change to it.
  const auto tabora = find("Tabora.exe ");
  ASSERT_NE(tabora, started.end()) << started[0].command;
  EXPECT_EQ(tabora->show_code, c.return_code);
  EXPECT_EQ(tabora->directory, box.parent());
  EXPECT_EQ(tabora->program_directory, box.parent());
  if (c.restores_display) {
    // The display tool from the simulation's own directory, started first.
    const auto scrnfix = find("Scrnfix.exe /RESTORE");
    ASSERT_NE(scrnfix, started.end());
    EXPECT_EQ(scrnfix->show_code, 5);
    EXPECT_EQ(scrnfix->directory, box.work());
    EXPECT_LT(scrnfix->order, tabora->order);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Session, Launch,
    ::testing::Values(LaunchCase{"code_1234", "1234", "", 1234, false},
                      LaunchCase{"code_1234_two_levels_slower", "1234", slower + slower, 1254, false},
                      LaunchCase{"code_1009_restores_the_display", "1009", "", 1000, true},
                      LaunchCase{"code_1090_level_nine", "1090", "", 1090, false},
                      LaunchCase{"code_26000", "26000", "", 1000, false},
                      LaunchCase{"no_code_given", std::nullopt, "", 1010, false},
                      LaunchCase{"code_65535", "65535", "", 1535, false},
                      // The host carries 16 bits: 70000 arrives as 4464.
                      LaunchCase{"code_above_16_bits", "70000", "", 1464, false},
                      LaunchCase{"unreadable_code_is_like_none", "12a", "", 1010, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Full travels, up then down, with each profile: the trace shows the
// installation moving and each travel ending exactly on its landing.
struct TravelCase {
  const char* name;
  std::string settings;
};

class Travels : public Session, public ::testing::WithParamInterface<TravelCase> {};

TEST_P(Travels, UpAndDownEndOnTheLandings) {
  const auto r = run(GetParam().settings + lever_up + idle(6000) + lever_down + idle(6000));
  ASSERT_EQ(r.exit_status, 0);
  const Trace t{r.trace};
  const auto execs = t.execs();
  EXPECT_EQ(std::count(execs.begin(), execs.end(), "NOCHGE"), 2);
  EXPECT_EQ(std::count(execs.begin(), execs.end(), "CHGE"), 2);

  const auto cabin = t.values("POSCAB");
  ASSERT_FALSE(cabin.empty());
  EXPECT_NE(std::find(cabin.begin(), cabin.end(), "170 370"), cabin.end());
  EXPECT_EQ(cabin.back(), "170 70");
  const auto counterweight = t.values("POSKONTP");
  EXPECT_NE(std::find(counterweight.begin(), counterweight.end(), "285 170"), counterweight.end());
  EXPECT_EQ(counterweight.back(), "285 470");
  EXPECT_EQ(t.values("CONCABLM").back(), "2 170 139 170 524");
  EXPECT_EQ(t.values("CONCABLD").back(), "2 285 520 285 470");
  EXPECT_GT(t.values("ROTROU").size(), 100U);
  const auto phases = t.values("GODROUE");
  for (const char* phase : {"43", "44", "45"}) {
    EXPECT_NE(std::find(phases.begin(), phases.end(), phase), phases.end()) << phase;
  }
  EXPECT_EQ(phases.back(), "45");
  const auto lever = t.values("POSMANT");
  EXPECT_EQ(lever, (std::vector<std::string>{"0", "70", "0"}));
}

INSTANTIATE_TEST_SUITE_P(Session, Travels,
                         ::testing::Values(TravelCase{"steps", ""}, TravelCase{"ramps", trapeze}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, EveryDisplayOnDuringAnUpAndADownTravel) {
  // The options dialog: the four vectors, the table, both curves; then a
  // right press closes it.
  std::string dialog = "690 80 1\n";
  for (const char* box_at : {"587 465", "587 435", "587 405", "587 375", "587 315", "509 235", "509 205"}) {
    dialog += std::string(box_at) + " 1\n";
  }
  dialog += "300 300 2\n300 300 0\n";
  const auto r = run(dialog + lever_up + idle(5100) + lever_down + idle(5100));
  ASSERT_EQ(r.exit_status, 0);
  const Trace t{r.trace};
  const auto execs = t.execs();
  // Both the plot and its view bring up the plot once.
  EXPECT_EQ(std::count(execs.begin(), execs.end(), "TRACE"), 2);
  // The table's frame comes with the table's refresh and again with the plot's.
  EXPECT_EQ(std::count(execs.begin(), execs.end(), "CADRVAL"), 2);
  EXPECT_EQ(std::count(execs.begin(), execs.end(), "AXES"), 1);
  EXPECT_EQ(t.value_at("TALPOIDT", "LIFT"), "0.5886 0.5886");
  EXPECT_EQ(t.value_at("TALKPOID", "LIFT"), "0.3924 0.3924");
  EXPECT_EQ(t.value_at("TALNUM", "LIFT"), "1 1");
  EXPECT_EQ(t.value_at("B3", "LIFT"), "\"2943\"");
  EXPECT_EQ(t.value_at("B4", "LIFT"), "\"1962\"");
  // Up: the motor pulls (positive arrow); at rest after it, the friction
  // arrow has no width but keeps its upward length.
  const auto motor = t.values("TALMOT");
  EXPECT_NE(std::find(motor.begin(), motor.end(), "0.2962 0.2962"), motor.end());  // 1481 N cruising up
  EXPECT_NE(std::find(motor.begin(), motor.end(), "0.0962 0.0962"), motor.end());  // -481 N cruising down, turned over
  const auto friction = t.values("TALFROT");
  EXPECT_NE(std::find(friction.begin(), friction.end(), "0 0.1"), friction.end());
  EXPECT_NE(std::find(friction.begin(), friction.end(), "-0.1 -0.1"), friction.end());
  // The table ends with the down travel's time of 5 s and a motor at rest.
  EXPECT_EQ(t.values("B1").back(), "\"5.00\"");
  EXPECT_EQ(t.values("B2").back(), "\"  0\"");
  // The pens: both curves start at the zero line and climb.
  EXPECT_EQ(t.value_at("POSPNTR", "LIFT"), "250 51");
  const auto braking = t.values("POSPNTP");
  EXPECT_NE(std::find(braking.begin(), braking.end(), "250 51"), braking.end());
  for (const auto& v : t.values("POSPNTT")) EXPECT_EQ(v.substr(v.find(' ') + 1), "0");
}

// A whole lesson without the mouse: the keys the scene declares become
// the clicks the program understands. Tab and Shift+Tab move over the
// controls of the picture that is up, Enter and Space click the focused
// one; the other keys click their button, Escape is a right click.
std::string key(const std::string& name, int times = 1) {
  return "key " + name + (times > 1 ? " *" + std::to_string(times) : "") + "\n";
}

// True when `events` appear in `lines` in this order (other lines between).
testing::AssertionResult in_order(const std::vector<std::string>& lines, const std::vector<std::string>& events) {
  auto at = lines.begin();
  for (const std::string& event : events) {
    at = std::find(at, lines.end(), event);
    if (at == lines.end()) return testing::AssertionFailure() << "missing, or out of order: " << event;
    ++at;
  }
  return testing::AssertionSuccess();
}

TEST_F(Session, AWholeLessonByKeyboard) {
  const std::string script =
      idle(2) +
      // Settings: the third control is the ramp profile, four more the load's +.
      key("Tab", 3) + key("Enter") + key("Tab", 4) + key("Space") +
      // Up, then the options dialog: both energy curves on, Escape closes it.
      key("Up") + idle(6000) + key("o") + key("Tab", 13) + key("Enter") + key("Tab", 2) + key("Enter") +
      key("Escape") +
      // Down in the plot view; pause, and Escape goes on.
      key("Down") + idle(6000) + key("p") + idle(3) + key("Escape") + idle(2) +
      // Single steps: each pass waits for a key; Escape ends them.
      key("s") + idle(3) + key("s") + key("Escape") + idle(3) +
      // Two levels slower, one faster; reset; a help page; quit.
      key("-") + key("-") + key("+") + key("r") + key("F1") + key("Tab") + key("Enter") + idle(2) +
      key("Ctrl+q");
  const auto r = run(script);
  ASSERT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  const Trace t{r.trace};
  EXPECT_TRUE(in_order(r.trace, {"mouse 768 529 1", "exec TRAPEZE", "mouse 768 389 1", "= MASSP \"150\"",
                                 "mouse 772 158 1", "= POSCAB 170 370", "mouse 685 92 1", "exec MENUVISU",
                                 "mouse 509 235 1", "= colvis21 4", "mouse 509 205 1", "= colvis31 4",
                                 "mouse 400 300 2", "exec TRACE", "mouse 672 158 1", "= POSCAB 170 70",
                                 "mouse 733 106 1", "exec STOP", "mouse 400 300 2", "exec CLOCK",
                                 "mouse 776 106 1", "mouse 776 106 1", "mouse 400 300 2", "exec CLOCK",
                                 "mouse 733 79 1", "= ROTAIGU 22.5", "= ROTAIGU 45", "mouse 776 79 1",
                                 "= ROTAIGU 22.5", "mouse 685 42 1", "exec RESETON", "exec RESETOF",
                                 "mouse 670 579 1", "exec BANDO", "mouse 242 579 1", "exec FONC",
                                 "mouse 778 579 1", "end"}));
  // The travels end on the landings, and each draws its curve in the plot.
  EXPECT_EQ(t.values("POSCAB").back(), "170 70");
  EXPECT_EQ(std::count(r.trace.begin(), r.trace.end(), "exec NOCHGE"), 2);
  // Single steps: the pass of the first S waits through the three idle
  // states until the second S, playing nothing meanwhile.
  const auto first_step = std::find(r.trace.begin(), r.trace.end(), "mouse 776 106 1");
  const auto second_step = std::find(first_step + 1, r.trace.end(), "mouse 776 106 1");
  ASSERT_NE(second_step, r.trace.end());
  EXPECT_EQ(std::vector<std::string>(first_step + 1, second_step),
            (std::vector<std::string>{"mouse 776 106 0", "mouse 300 300 0", "mouse 300 300 0", "mouse 300 300 0"}));
  // Level 0 at the start, two slower and one faster: level 1 goes back.
  if (session::page_surface()) {
    EXPECT_EQ(session::exit_message_code(r.output), 1010) << r.output;
    return;
  }
  const auto started = box.started(1);
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0].command, "Tabora.exe ");
  EXPECT_EQ(started[0].show_code, 1010);
}

TEST_F(Session, MissingSceneIsReportedAndTheProgramRunsOn) {
  std::filesystem::remove(box.work() / "LIFT.ANM");
  const auto r = run(idle(2) + quit);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.errors.find("LIFT.ANM"), std::string::npos) << r.errors;
  EXPECT_EQ(r.trace.back(), "end");
  if (session::page_surface()) {
    EXPECT_EQ(session::exit_message_code(r.output), 1000) << r.output;
  } else {
    EXPECT_EQ(box.started(1).size(), 1U);
  }
}

// Every build writes the native program's trace byte for byte, over a
// session that passes through every display, both profiles, the clock's
// levels, the menus and the quit.
TEST_F(Session, SameTraceAsTheNativeProgram) {
  if (session::program("liftsim") == LIFTSIM_BINARY) GTEST_SKIP() << "this is the native program";
  std::string script = click(690, 80);  // the options dialog, every box on
  for (const char* box_at : {"587 465", "587 435", "587 405", "587 375", "587 315", "509 235", "509 205"}) {
    script += std::string(box_at) + " 1\n" + box_at + " 0\n";
  }
  script += "300 300 2\n300 300 0\n";
  script += lever_up + idle(5200) + trapeze + slower + slower + lever_down + idle(21000);
  script += click(733, 79) + idle(50) + click(690, 80) + "300 300 2\n300 300 0\n" + idle(20) + quit;
  const auto native = session::run(LIFTSIM_BINARY, box.work(), script, "1234");
  const auto other = run(script, "1234");
  EXPECT_EQ(other.exit_status, native.exit_status);
  ASSERT_GT(native.trace.size(), 10000U);
  ASSERT_EQ(other.trace.size(), native.trace.size());
  for (std::size_t i = 0; i < native.trace.size(); ++i) {
    ASSERT_EQ(other.trace[i], native.trace[i]) << "line " << i + 1;
  }
}

// The starter starts the tab program with 26000, found as a bare name.
// In a browser the page is the starter: these run only where there is one.
TEST(Starter, StartsTheTabProgramWith26000) {
  if (session::page_surface()) GTEST_SKIP() << "a page starts liftsim itself";
  session::Sandbox box;
  const auto r = session::run(session::program("starter"), box.root(), "", "1234",
                              std::vector<std::filesystem::path>{box.parent()});
  EXPECT_EQ(r.exit_status, 0);
  const auto started = box.started(1);
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0].command, "Tabora.exe ");
  EXPECT_EQ(started[0].show_code, 26000);
}

TEST(Starter, EndsAtOnceWithoutATabProgram) {
  if (session::page_surface()) GTEST_SKIP() << "a page starts liftsim itself";
  session::Sandbox box;
  const auto r = session::run(session::program("starter"), box.root(), "", std::nullopt,
                              std::vector<std::filesystem::path>{box.root() / "nonexistent"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(box.started(0, 0.2).empty());
}

// Where a tab program named without a directory is looked for: the
// starter's own folder, the current folder, the system folder (on hosts
// that have one), then the search path. Each case puts a stand-in into
// some of these places; the first in that order must be the one started.
struct SearchCase {
  const char* name;
  std::vector<std::string> places;  // of "own", "current", "system", "path"
  std::string found_in;
};

class TabProgramSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(TabProgramSearch, TheFirstPlaceInOrderWins) {
  const SearchCase& c = GetParam();
  const auto system = session::system_directory();
  if (c.found_in == "system" && !system) GTEST_SKIP() << "this host has no system folder";
  std::vector<std::string> places = c.places;
  if (!system) std::erase(places, "system");
  const bool wants_system = std::find(places.begin(), places.end(), "system") != places.end();
  session::Sandbox box;
  const std::map<std::string, std::filesystem::path> folder = {
      {"own", box.root() / "own"}, {"current", box.root() / "current"}, {"path", box.root() / "path"},
      {"system", system.value_or(box.root() / "no-system")}};
  for (const auto& [place, dir] : folder) std::filesystem::create_directories(dir);
  const std::filesystem::path starter = folder.at("own") / session::program("starter").filename();
  std::filesystem::copy_file(session::program("starter"), starter);
  // The system folder is shared: the stand-in leaves it with the test.
  struct RemoveAtEnd {
    std::filesystem::path file;
    ~RemoveAtEnd() {
      std::error_code ec;
      if (!file.empty()) std::filesystem::remove(file, ec);
    }
  } system_stand_in{wants_system ? folder.at("system") / "Tabora.exe" : std::filesystem::path()};
  for (const std::string& place : places) box.install_stand_in(folder.at(place), "Tabora.exe");

  const auto r = session::run(starter, folder.at("current"), "", std::nullopt,
                              std::vector<std::filesystem::path>{folder.at("path")});
  EXPECT_EQ(r.exit_status, 0);
  const auto started = box.started(1);
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0].program_directory, folder.at(c.found_in));
  EXPECT_EQ(started[0].directory, folder.at("current"));
  EXPECT_EQ(started[0].show_code, 26000);
}

INSTANTIATE_TEST_SUITE_P(
    Starter, TabProgramSearch,
    ::testing::Values(SearchCase{"own_folder_first", {"own", "current", "system", "path"}, "own"},
                      SearchCase{"current_folder_next", {"current", "system", "path"}, "current"},
                      SearchCase{"system_folder_before_the_path", {"system", "path"}, "system"},
                      SearchCase{"search_path_last", {"path"}, "path"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
