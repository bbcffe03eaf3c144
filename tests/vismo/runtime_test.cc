// The runtime end to end: fake_program.cc makes the C calls named on its
// command line, run as a subprocess with VISMO_SCRIPT and VISMO_TRACE in a
// fresh directory; the tests read back its trace, output and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Declares a variable of every type; SHARED is in two layers, for the
// program to bind both at one address.
constexpr const char* test_scene =
    "vismo 1\n"
    "layer A\n"
    "  int16 I16\n"
    "  int32 I32\n"
    "  float F\n"
    "  colour C\n"
    "  point P\n"
    "  scale S\n"
    "  text T SHARED\n"
    "  polyline Q\n"
    "end\n"
    "layer B\n"
    "  text SHARED\n"
    "end\n"
    "command DRAW\n"
    "  rect 0 0 1 1\n"
    "end\n"
    "command OTHER\n"
    "end\n";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
  std::string trace;
};

class Runtime : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string("vismo_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(getpid());
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = testing::TempDir() + name;
    mkdir(dir_.c_str(), 0755);
    write_file(dir_ + "/scene.anm", test_scene);
    write_script("0 0 0\n");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void write_script(const std::string& text) const { write_file(dir_ + "/script.txt", text); }

  // Runs fake_program in the test directory. `script` and `trace` are the
  // values of VISMO_SCRIPT and VISMO_TRACE; empty leaves them unset.
  Outcome run(const std::vector<std::string>& args, const std::string& script = "script.txt",
              const std::string& trace = "trace.txt", const std::string& program_path = FAKE_PROGRAM) const {
    return finish(start(args, script, trace, program_path));
  }

  // Starts fake_program as run() does and returns at once.
  pid_t start(const std::vector<std::string>& args, const std::string& script = "script.txt",
              const std::string& trace = "trace.txt", const std::string& program_path = FAKE_PROGRAM) const {
    std::remove((dir_ + "/trace.txt").c_str());
    std::remove((dir_ + "/out.txt").c_str());
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(98);
      const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      script.empty() ? unsetenv("VISMO_SCRIPT") : setenv("VISMO_SCRIPT", script.c_str(), 1);
      trace.empty() ? unsetenv("VISMO_TRACE") : setenv("VISMO_TRACE", trace.c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("XDG_RUNTIME_DIR");
      unsetenv("SDL_VIDEODRIVER");
      for (const std::string& setting : extra_env_) putenv(const_cast<char*>(setting.c_str()));
      std::vector<char*> argv;
      std::string program = program_path;
      argv.push_back(program.data());
      std::vector<std::string> copies = args;
      for (std::string& arg : copies) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(97);
    }
    return child;
  }

  // Waits until the program started by start() has written `text` to its
  // standard output (at most 20 s).
  void wait_for_output(const std::string& text) const {
    for (int i = 0; i < 2000 && read_file(dir_ + "/out.txt").find(text) == std::string::npos; ++i) {
      usleep(10'000);
    }
    ASSERT_NE(read_file(dir_ + "/out.txt").find(text), std::string::npos) << "the program never wrote " << text;
  }

  // Waits for the program started by start() and reads what it left.
  Outcome finish(pid_t child) const {
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    Outcome result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = read_file(dir_ + "/out.txt");
    result.err = read_file(dir_ + "/err.txt");
    result.trace = read_file(dir_ + "/trace.txt");
    return result;
  }

  std::string dir_;
  std::vector<std::string> extra_env_;  // NAME=VALUE for the program run next
};

TEST_F(Runtime, TracesChangedVariablesInFirstLinkOrder) {
  const Outcome r = run({"begin", "load=scene.anm",
                         // Linked out of declaration order; SHARED twice at one
                         // address, I16 twice: each listed once.
                         "link=A.F@1", "link=A.I16@0", "link=A.T@2", "link=A.SHARED@3", "link=B.SHARED@3",
                         "link=A.I16@0", "i16@0=5", "f32@1=0.5", "txt@2=hi", "exec=DRAW", "exec=DRAW", "f32@1=70",
                         "exec=OTHER", "txt@3=x", "f32@1=70", "exec=DRAW",
                         // Linked after the first play: listed at the next.
                         "link=A.P@4", "pt@4=1,-2", "i16@0=-1", "exec=DRAW", "end"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.trace,
            "begin 0\n"
            "load scene.anm\n"
            "link A F\n"
            "link A I16\n"
            "link A T\n"
            "link A SHARED\n"
            "link B SHARED\n"
            "link A I16\n"
            "exec DRAW\n"
            "= F 0.5\n"
            "= I16 5\n"
            "= T \"hi\"\n"
            "= SHARED \"\"\n"
            "exec DRAW\n"
            "exec OTHER\n"
            "= F 70\n"
            "exec DRAW\n"
            "= SHARED \"x\"\n"
            "link A P\n"
            "exec DRAW\n"
            "= I16 -1\n"
            "= P 1 -2\n"
            "end\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Runtime, EveryTypeIsListedAtTheFirstPlay) {
  const Outcome r = run({"begin", "load=scene.anm", "link=A.I32@0", "link=A.C@1", "link=A.S@2", "link=A.Q@3",
                         "i32@0=-70000", "i32@1=3", "pt@2=0.25,0", "poly@3=2", "exec=DRAW", "end"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.trace.find("exec DRAW\n= I32 -70000\n= C 3\n= S 0.25 0\n= Q 2 0 -0 1 -1\nend\n"), std::string::npos)
      << r.trace;
}

TEST_F(Runtime, ScriptRepeatsAndEndsTheProcess) {
  write_script("# X Y B\n10 20 1\n\n-5 7 0 *3   # released\n\t2 -3 2\n");
  const Outcome r = run({"begin", "load=scene.anm", "mouse-forever"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "10 20 1\n-5 7 0\n-5 7 0\n-5 7 0\n2 -3 2\n");
  EXPECT_EQ(r.trace,
            "begin 0\nload scene.anm\nmouse 10 20 1\nmouse -5 7 0\nmouse -5 7 0\nmouse -5 7 0\nmouse 2 -3 2\n"
            "end-of-script\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Runtime, LargeRepeatIsNotExpanded) {
  write_script("1 2 0 *300000\n");
  const Outcome r = run({"begin", "mouse-forever"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.trace, "mouse 1 2 0\n"), 300000U);
  EXPECT_TRUE(r.trace.ends_with("mouse 1 2 0\nend-of-script\n"));
}

TEST_F(Runtime, TraceIsCompleteWhenTheProgramExits) {
  const Outcome r = run({"begin", "load=scene.anm", "link=A.I16@0", "exec=DRAW", "mouse", "exit"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.trace, "begin 0\nload scene.anm\nlink A I16\nexec DRAW\n= I16 0\nmouse 0 0 0\n");
}

struct BadScript {
  const char* name;
  const char* line;
  const char* message;  // what the message says is wrong
};

void PrintTo(const BadScript& c, std::ostream* out) {
  *out << c.name;
}

class MalformedScript : public Runtime, public testing::WithParamInterface<BadScript> {};

TEST_P(MalformedScript, EndsWithStatus2NamingFileAndLine) {
  write_script(std::string("# first a good state\n1 1 0\n") + GetParam().line + "\n");
  const Outcome r = run({"begin", "mouse-forever"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("vismo: script.txt:3: ")) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(r.trace, "begin 0\nmouse 1 1 0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedScript,
    testing::Values(
        BadScript{"two_fields", "1 2", "expected X Y BUTTONS [*N], key KEY [*N] or close"},
        BadScript{"five_fields", "1 2 0 *2 9", "too many fields"},
        BadScript{"word", "a 2 0", "must be decimal integers"},
        BadScript{"fraction", "1.5 2 0", "must be decimal integers"},
        BadScript{"plus_sign", "+1 2 0", "must be decimal integers"},
        BadScript{"out_of_range", "99999999999 2 0", "X 99999999999 does not fit in 32 bits"},
        BadScript{"y_out_of_range", "1 -2147483649 0", "Y -2147483649 does not fit in 32 bits"},
        BadScript{"buttons", "1 2 3", "BUTTONS must be 0 (none), 1 (left) or 2 (right)"},
        BadScript{"repeat_zero", "1 2 0 *0", "N at least 1"}, BadScript{"repeat_negative", "1 2 0 *-1", "N at least 1"},
        BadScript{"repeat_too_large", "1 2 0 *18446744073709551616", "the repeat *18446744073709551616 is too large"},
        BadScript{"repeat_without_star", "1 2 0 4", "N at least 1"},
        BadScript{"repeat_apart", "1 2 0 * 4", "too many fields"},
        BadScript{"close_with_more", "close 1", "expected X Y BUTTONS [*N], key KEY [*N] or close"},
        BadScript{"unknown_key", "key Foo", "unknown key"}, BadScript{"capital_letter", "key Q", "unknown key"},
        BadScript{"key_without_name", "key", "expected key KEY [*N]"},
        BadScript{"key_repeat_zero", "key Tab *0", "N at least 1"},
        BadScript{"key_extra_field", "key Tab *2 x", "expected key KEY [*N]"}),
    [](const testing::TestParamInfo<BadScript>& param) { return std::string(param.param.name); });

TEST_F(Runtime, UnreadableScriptEndsWithStatus2) {
  const Outcome r = run({"begin", "mouse"}, "no-such-script.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no-such-script.txt"), std::string::npos) << r.err;
}

TEST_F(Runtime, UnknownNamesAreWarnedAndTraced) {
  const Outcome r = run({"begin", "load=scene.anm", "link=A.NOPE@0", "link=Z.I16@1", "exec=GONE", "exec=GONE", "end"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("vismo: scene.anm has no variable NOPE in layer A\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vismo: scene.anm has no variable I16 in layer Z\n"), std::string::npos) << r.err;
  EXPECT_EQ(count_of(r.err, "has no command GONE"), 1U) << r.err;
  EXPECT_EQ(r.trace, "begin 0\nload scene.anm\nlink A NOPE\nlink Z I16\nexec GONE\nexec GONE\nend\n");
}

TEST_F(Runtime, FailedLoadIsReportedAndTheRunGoesOn) {
  write_file(dir_ + "/bad.anm", "vismo 1\nlayer A\n  int16 X\nend\nwobble\n");
  const Outcome r = run({"begin", "load=bad.anm", "link=A.X@0", "exec=DRAW", "mouse", "end"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("bad.anm:5:1: unknown statement `wobble`\n"), std::string::npos) << r.err;
  EXPECT_EQ(count_of(r.err, "\n"), 1U) << r.err;
  EXPECT_EQ(r.trace, "begin 0\nload bad.anm\nlink A X\nexec DRAW\nmouse 0 0 0\nend\n");
}

TEST_F(Runtime, MissingSceneFileIsReported) {
  const Outcome r = run({"begin", "load=absent.anm", "exec=DRAW", "end"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("absent.anm:0:0: cannot open the scene file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vismo: absent.anm is in neither the current folder nor "), std::string::npos) << r.err;
}

// A program installed as PREFIX/bin/NAME finds a scene named without a
// folder in PREFIX/share/NAME/ when the current folder has none; a scene
// in the current folder comes first.
TEST_F(Runtime, SceneIsFoundInTheInstalledDataFolder) {
  namespace fs = std::filesystem;
  const fs::path prefix = fs::path(dir_) / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "fake");
  fs::copy_file(FAKE_PROGRAM, prefix / "bin" / "fake");
  write_file((prefix / "share" / "fake" / "installed.anm").string(), "vismo 1\ncommand SHARED\nend\n");
  const std::string installed = (prefix / "bin" / "fake").string();
  const Outcome found =
      run({"begin", "load=installed.anm", "exec=SHARED", "end"}, "script.txt", "trace.txt", installed);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.err, "");
  EXPECT_EQ(found.trace, "begin 0\nload installed.anm\nexec SHARED\nend\n");

  write_file(dir_ + "/installed.anm", "vismo 1\ncommand LOCAL\nend\n");
  const Outcome local = run({"begin", "load=installed.anm", "exec=LOCAL", "end"}, "script.txt", "trace.txt", installed);
  EXPECT_EQ(local.err, "");
}

// Keys: a scene that declares them turns a script's key lines into mouse
// states: a control clicked by name, a focus moved over the controls of
// the picture that is up and clicked in its middle, states of its own.
constexpr const char* key_scene =
    "vismo 1\n"
    "command MENU\n"
    "end\n"
    "command CLOSE\n"
    "end\n"
    "key Tab next\n"
    "key Shift+Tab previous\n"
    "key Enter press\n"
    "key Escape right 5 6 up 5 6\n"
    "key q click b\n"
    "key Ctrl+q left 1 1 up 1 1\n"
    "controls\n"
    "  a 0 0 10 10\n"
    "  b 20 0 31 9\n"
    "end\n"
    "controls MENU until=CLOSE\n"
    "  m 100 100 104 104\n"
    "end\n";

TEST_F(Runtime, KeyLinesBecomeMouseStates) {
  write_file(dir_ + "/keys.anm", key_scene);
  write_script(
      "key Enter        # nothing has the focus yet\n"
      "key Space        # the scene gives Space nothing\n"
      "key Tab          # a\n"
      "key Enter\n"
      "key Tab *2       # round to a\n"
      "key Shift+Tab    # b\n"
      "key Enter\n"
      "key Shift+q      # q, with the Shift it takes to type it\n"
      "key Ctrl+q\n"
      "key Escape *2\n"
      "7 8 0\n");
  const Outcome r = run({"begin", "load=keys.anm", "mouse-forever"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "5 5 1\n5 5 0\n"
            "25 4 1\n25 4 0\n"
            "25 4 1\n25 4 0\n"
            "1 1 1\n1 1 0\n"
            "5 6 2\n5 6 0\n5 6 2\n5 6 0\n"
            "7 8 0\n");
  EXPECT_TRUE(r.trace.starts_with("begin 0\nload keys.anm\nmouse 5 5 1\nmouse 5 5 0\nmouse 25 4 1\n")) << r.trace;
  EXPECT_EQ(r.err, "");
}

TEST_F(Runtime, KeysFollowTheControlsOfThePictureThatIsUp) {
  write_file(dir_ + "/keys.anm", key_scene);
  // The panel's a has the focus; MENU opens its set with m focused; CLOSE
  // gives the panel back with a still focused.
  write_script("key Tab\nkey Enter\nkey Enter\nkey Enter\n");
  const Outcome r =
      run({"begin", "load=keys.anm", "mouse*2", "exec=MENU", "exec=MENU", "mouse*2", "exec=CLOSE", "mouse*2", "mouse"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "5 5 1\n5 5 0\n102 102 1\n102 102 0\n5 5 1\n5 5 0\n");
}

TEST_F(Runtime, CallsOutOfOrderAreReportedAndIgnored) {
  const Outcome r = run({"exec=DRAW", "mouse", "link=A.I16@0", "end", "begin", "begin", "link=A.I16@0",
                         "load=scene.anm", "load=scene.anm", "exec=DRAW", "end", "exec=DRAW", "end"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 0 0\n");
  for (const char* message :
       {"VisExec called outside", "VisMouse called outside", "VisLink called outside", "VisEnd called outside",
        "VisBegin called twice", "VisLink called before VisLoad", "a scene is loaded already"}) {
    EXPECT_NE(r.err.find(message), std::string::npos) << message << "\n" << r.err;
  }
  EXPECT_EQ(r.trace, "begin 0\nlink A I16\nload scene.anm\nload scene.anm\nexec DRAW\nend\n");
}

TEST_F(Runtime, UnwritableTraceEndsWithStatus1) {
  const Outcome r = run({"begin", "end"}, "script.txt", "no-such-dir/trace.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no-such-dir/trace.txt"), std::string::npos) << r.err;
}

TEST_F(Runtime, WithoutScriptOrDisplayEndsWithStatus1) {
  const Outcome r = run({"begin", "end"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("VISMO_SCRIPT"), std::string::npos) << r.err;
  EXPECT_EQ(r.trace, "begin 0\n");
}

// A display that cannot be reached is named in the one reason given, and
// no library of a display system that is not there has its say.
struct DisplayCase {
  const char* name;
  std::vector<std::string> env;
  const char* reason;
};

void PrintTo(const DisplayCase& c, std::ostream* out) {
  *out << c.name;
}

class UnreachableDisplay : public Runtime, public testing::WithParamInterface<DisplayCase> {};

TEST_P(UnreachableDisplay, IsNamedInTheMessage) {
  extra_env_ = GetParam().env;
  const Outcome r = run({"begin", "end"}, "");
  EXPECT_EQ(r.status, 1);
  if (r.err.find("this build has no window") != std::string::npos) GTEST_SKIP() << "a build without the window";
  EXPECT_TRUE(r.err.starts_with(std::string("vismo: cannot open a window: ") + GetParam().reason + "\n")) << r.err;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("vismo: ")) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Window, UnreachableDisplay,
    testing::Values(DisplayCase{"none", {}, "no display (DISPLAY and WAYLAND_DISPLAY are unset)"},
                    DisplayCase{"x_display", {"DISPLAY=:9999"}, "cannot reach the X display :9999"},
                    DisplayCase{"wayland_without_runtime_dir",
                                {"WAYLAND_DISPLAY=bogus"},
                                "cannot reach the Wayland display bogus (XDG_RUNTIME_DIR is not set)"},
                    DisplayCase{"wayland_without_socket",
                                {"WAYLAND_DISPLAY=bogus", "XDG_RUNTIME_DIR=/nonexistent"},
                                "cannot reach the Wayland display bogus (no socket /nonexistent/bogus)"},
                    DisplayCase{"both",
                                {"WAYLAND_DISPLAY=/nonexistent/bogus", "DISPLAY=:9999"},
                                "cannot reach the Wayland display /nonexistent/bogus (no socket /nonexistent/bogus); "
                                "cannot reach the X display :9999"}),
    [](const testing::TestParamInfo<DisplayCase>& param) { return std::string(param.param.name); });

TEST_F(Runtime, NoTraceWithoutVismoTrace) {
  const Outcome r = run({"begin", "load=scene.anm", "exec=DRAW", "end"}, "script.txt", "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.trace, "");
  EXPECT_EQ(r.err, "");
}

// A scene that says what a close means: a right press, then a release.
constexpr const char* close_scene =
    "vismo 1\n"
    "close-mouse 1 2 2\n"
    "close-mouse 3 4 0\n"
    "command DRAW\n"
    "end\n";

TEST_F(Runtime, ScriptCloseFeedsTheCloseSequenceUntilTheProgramEnds) {
  write_file(dir_ + "/close.anm", close_scene);
  // The line after `close` is never read, so its error never shows.
  write_script("5 6 1\nclose\nnot a mouse state\n");
  const Outcome r = run({"begin", "load=close.anm", "mouse*6", "exec=DRAW", "end"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "5 6 1\n1 2 2\n3 4 0\n1 2 2\n3 4 0\n1 2 2\n");
  EXPECT_EQ(r.trace,
            "begin 0\nload close.anm\nmouse 5 6 1\nmouse 1 2 2\nmouse 3 4 0\nmouse 1 2 2\nmouse 3 4 0\nmouse 1 2 2\n"
            "exec DRAW\nend\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Runtime, CloseWithoutACloseSequenceEndsAtOnce) {
  write_script("5 6 1\nclose\n7 8 0\n");
  const Outcome r = run({"begin", "load=scene.anm", "mouse-forever"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "5 6 1\n");
  EXPECT_EQ(r.trace, "begin 0\nload scene.anm\nmouse 5 6 1\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Runtime, ProgramStillRunningAfterTheCloseIsEndedWithStatus3) {
  write_file(dir_ + "/close.anm", close_scene);
  write_script("close\n");
  const Outcome r = run({"begin", "load=close.anm", "poll-forever"}, "script.txt", "");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "vismo: the program did not end within 5 s of the close; ending it\n");
}

// A close signal is a close: the program is told the close sequence at its
// next poll, ends by its own way out, and the trace keeps its tail.
class CloseSignal : public Runtime, public testing::WithParamInterface<int> {};

TEST_P(CloseSignal, IsTakenAtTheNextPollAndTheProgramEndsItsWay) {
  write_file(dir_ + "/close.anm", close_scene);
  write_script("0 0 0 *1000000000\n");
  const pid_t child = start({"begin", "load=close.anm", "mouse-until=3,4,0", "exec=DRAW", "end"});
  wait_for_output("polling");
  kill(child, GetParam());
  const Outcome r = finish(child);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.trace.ends_with("mouse 0 0 0\nmouse 1 2 2\nmouse 3 4 0\nexec DRAW\nend\n")) << r.trace.substr(0, 200);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

TEST_F(Runtime, SecondSignalEndsTheProgramAtOnce) {
  write_file(dir_ + "/close.anm", close_scene);
  write_script("0 0 0 *1000000000\n");
  // The program never ends by itself, whatever it is told.
  const pid_t child = start({"begin", "load=close.anm", "mouse-until=9,9,9"}, "script.txt", "");
  wait_for_output("polling");
  kill(child, SIGTERM);
  usleep(50'000);
  kill(child, SIGTERM);
  const Outcome r = finish(child);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("vismo: a second signal to close; ending at once\n"), std::string::npos) << r.err;
}

TEST_F(Runtime, SignalAfterAScriptCloseEndsTheProgram) {
  write_file(dir_ + "/close.anm", close_scene);
  write_script("0 0 0\nclose\n");
  // The second poll reads the close line, before the program says it polls.
  const pid_t child = start({"begin", "load=close.anm", "mouse*2", "mouse-until=9,9,9"}, "script.txt", "");
  wait_for_output("polling");
  kill(child, SIGINT);
  const Outcome r = finish(child);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "vismo: asked to close again (SIGINT) before the program ended; ending it\n");
}

// A trace that cannot be written ends the run with status 1 and a message,
// wherever the write fails: in the middle of a run (the buffer is full),
// at VisEnd, when the script runs out, at the exit of a program without
// VisEnd.
struct FullDiskCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
  *out << c.name;
}

class FullDisk : public Runtime, public testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, TraceWriteErrorEndsWithStatus1) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  write_script("0 0 0 *100000\n");
  const Outcome r = run(GetParam().args, "script.txt", "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vismo: cannot write the trace /dev/full: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(Trace, FullDisk,
                         testing::Values(FullDiskCase{"mid_run", {"begin", "load=scene.anm", "mouse*20000", "end"}},
                                         FullDiskCase{"at_vis_end", {"begin", "load=scene.anm", "end"}},
                                         FullDiskCase{"at_end_of_script", {"begin", "load=scene.anm", "mouse-forever"}},
                                         FullDiskCase{"at_exit", {"begin", "load=scene.anm", "mouse", "exit"}}),
                         [](const testing::TestParamInfo<FullDiskCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
