// The window policy (backend_window.cc) driven through a fake window
// system with a fake clock: the click queue, keys, a close as the scene's
// close sequence, idle waits, present throttling and pacing. The fake's waits
// advance the clock, so no test takes real time; the fake shows what is
// presented on a screen of its own, compared with a canvas painted
// directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend_window.h"
#include "canvas.h"
#include "keyboard.h"

namespace vismo {
namespace {

using Clock = WindowBackendOptions::Clock;
using std::chrono::milliseconds;

constexpr auto refresh = std::chrono::microseconds(16000);

// What the fake window shows and what is waiting for it; the test owns it
// and the fake window refers to it.
struct FakeDisplay {
  Clock::time_point now{std::chrono::seconds(1000)};
  int width = 1600;  // the drawable area in device pixels
  int height = 1200;
  std::deque<std::pair<Clock::time_point, WindowEvent>> events;  // by time
  struct Presented {
    Clock::time_point at;
    DeviceRect rect;
  };
  std::vector<Presented> presents;
  std::vector<std::uint32_t> screen;  // width x height, what the presents showed
  int opens = 0;

  // The program computes for `d` (no event is looked at meanwhile).
  void advance(Clock::duration d) { now += d; }

  void at(Clock::duration after_now, WindowEvent event) {
    const auto when = now + after_now;
    auto it = events.begin();
    while (it != events.end() && it->first <= when) ++it;
    events.insert(it, {when, std::move(event)});
  }
};

WindowEvent pointer(WindowEvent::Kind kind, double x, double y, int button = 0) {
  WindowEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.button = button;
  return e;
}

WindowEvent of_kind(WindowEvent::Kind kind) {
  WindowEvent e;
  e.kind = kind;
  return e;
}

class FakeWindow final : public WindowSystem {
 public:
  explicit FakeWindow(FakeDisplay& display) : display_(display) {}

  bool connect(std::string& /*why*/) override { return true; }
  bool open(const std::string& /*title*/, int /*width*/, int /*height*/, std::string& /*why*/) override {
    ++display_.opens;
    return true;
  }
  int pixel_width() const override { return display_.width; }
  int pixel_height() const override { return display_.height; }

  bool next_event(WindowEvent& event, std::chrono::microseconds timeout) override {
    auto& events = display_.events;
    const auto deadline = display_.now + timeout;
    if (!events.empty() && events.front().first <= deadline) {
      display_.now = std::max(display_.now, events.front().first);
      event = events.front().second;
      events.pop_front();
      return true;
    }
    display_.now = deadline;
    return false;
  }

  std::unique_ptr<Surface> make_surface(int width, int height) override { return vismo::make_surface(width, height); }

  void present(const Surface& surface, const DeviceRect& rect) override {
    ASSERT_EQ(surface.width(), display_.width);
    ASSERT_EQ(surface.height(), display_.height);
    ASSERT_GE(rect.x0, 0);
    ASSERT_GE(rect.y0, 0);
    ASSERT_LE(rect.x1, display_.width);
    ASSERT_LE(rect.y1, display_.height);
    display_.presents.push_back({display_.now, rect});
    display_.screen.resize(static_cast<std::size_t>(display_.width) * static_cast<std::size_t>(display_.height));
    surface.read_pixels(rect, pixels_);
    for (int y = rect.y0; y < rect.y1; ++y) {
      for (int x = rect.x0; x < rect.x1; ++x) {
        display_.screen[static_cast<std::size_t>(y) * static_cast<std::size_t>(display_.width) +
                        static_cast<std::size_t>(x)] =
            pixels_[static_cast<std::size_t>(y - rect.y0) * static_cast<std::size_t>(rect.width()) +
                    static_cast<std::size_t>(x - rect.x0)];
      }
    }
  }

  std::chrono::microseconds refresh_interval() const override { return refresh; }

 private:
  FakeDisplay& display_;
  std::vector<std::uint32_t> pixels_;
};

// A close asked for from outside the window (as a signal would).
class FakeInput final : public InputSource {
 public:
  explicit FakeInput(bool& close) : close_(close) {}
  bool next_event(WindowEvent& event) override {
    if (!close_) return false;
    close_ = false;
    event = of_kind(WindowEvent::Kind::close);
    return true;
  }

 private:
  bool& close_;
};

// MOVE draws a block at $P in the lower half and TICK one in the upper
// half, each clearing its half first; TICK is paced.
constexpr std::string_view scene_text = R"(vismo 1
size 800 600
background #f5f7fa
close-click 778 579
layer L
  point P
end
command MOVE
  clear 0 0 800 300
  group translate=$P
    rect 0 0 40 40 fill=#d64545
  end
end
command TICK period=10
  clear 0 300 800 600
  group translate=$P
    rect 0 300 40 340 fill=#243b53
  end
end
command MARK
  rect 700 500 760 560 fill=#243b53
end
)";

struct Point {
  float x = 0.0F;
  float y = 0.0F;
};

// A scene with its bindings, as the runtime core holds them.
struct Loaded {
  explicit Loaded(std::string_view text) {
    std::vector<Diagnostic> diagnostics;
    auto parsed = parse_scene(text, "TEST.ANM", diagnostics);
    for (const Diagnostic& d : diagnostics) ADD_FAILURE() << d.to_string();
    if (!parsed) throw std::runtime_error("scene did not parse");
    scene = std::make_unique<Scene>(std::move(*parsed));
    bindings = std::make_unique<Bindings>(*scene);
    bindings->bind(scene->find_variable("L", "P"), &p);
  }
  const Command& command(std::string_view name) const { return *scene->find_command(name); }

  Point p;
  std::unique_ptr<Scene> scene;
  std::unique_ptr<Bindings> bindings;
};

class WindowBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { start(scene_text); }
  void TearDown() override {
    backend_.reset();
    std::remove(stats_path_.c_str());
  }

  void start(std::string_view text, Keyboard* keyboard = nullptr) {
    backend_.reset();
    loaded_ = std::make_unique<Loaded>(text);
    if (keyboard != nullptr) keyboard->load(*loaded_->scene);
    WindowBackendOptions options;
    options.keyboard = keyboard;
    options.now = [this] { return display_.now; };
    options.stats_path = stats_path_;
    options.inputs.push_back(std::make_unique<FakeInput>(signal_close_));
    std::remove(stats_path_.c_str());
    backend_ = make_window_backend(std::make_unique<FakeWindow>(display_), std::move(options));
    backend_->scene_loaded(*loaded_->scene, *loaded_->bindings);
  }

  void play(std::string_view name, float x) {
    loaded_->p.x = x;
    backend_->play(&loaded_->command(name));
  }

  MouseState poll() { return backend_->poll_mouse(); }

  // The program polls in a loop for `d` of its own time (a poll that does
  // not wait takes a millisecond).
  void poll_for(milliseconds d) {
    const auto end = display_.now + d;
    while (display_.now < end) {
      poll();
      display_.advance(milliseconds(1));
    }
  }

  // The "plays ..." line the backend writes when it goes.
  std::string end_and_read_counts() {
    backend_.reset();
    std::ifstream in(stats_path_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("plays ", 0) == 0) return line;
    }
    return {};
  }

  FakeDisplay display_;
  bool signal_close_ = false;
  // One file a test: ctest runs the tests of this suite side by side.
  std::string stats_path_ = [] {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return ::testing::TempDir() + "window_backend_test." + name + ".stats";
  }();
  std::unique_ptr<Loaded> loaded_;
  std::unique_ptr<Backend> backend_;
};

::testing::AssertionResult is_state(const MouseState& actual, std::int32_t x, std::int32_t y, std::int32_t buttons) {
  if (actual.x == x && actual.y == y && actual.buttons == buttons) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << actual.x << ", " << actual.y << ", " << actual.buttons
                                       << "), expected (" << x << ", " << y << ", " << buttons << ")";
}

// ---- input ----------------------------------------------------------------

// The window is 1600 x 1200 pixels for the 800 x 600 scene: a scene unit is
// two pixels, y up. Device pixel (201, 1001) is scene (100.5, 99.5).
TEST_F(WindowBackendTest, ClickShorterThanThePollGapIsSeenAsPressThenReleaseOnePerPoll) {
  poll();
  display_.at(milliseconds(1), pointer(WindowEvent::Kind::pointer_move, 201, 1001));
  display_.at(milliseconds(2), pointer(WindowEvent::Kind::button_down, 201, 1001, 1));
  display_.at(milliseconds(3), pointer(WindowEvent::Kind::button_up, 203, 1001, 1));
  display_.advance(milliseconds(10));  // the program computes through the click
  EXPECT_TRUE(is_state(poll(), 100, 99, 1));
  EXPECT_TRUE(is_state(poll(), 101, 99, 0));
  EXPECT_TRUE(is_state(poll(), 101, 99, 0));
}

WindowEvent key(const std::string& name, bool shift = false) {
  WindowEvent e;
  e.kind = WindowEvent::Kind::key_down;
  e.key = name;
  e.shift = shift;
  return e;
}

// Keys: the scene's mouse states, queued in order with the mouse's own;
// the focus ring on the screen, hidden again by a mouse press.
TEST_F(WindowBackendTest, KeysQueueTheScenesMouseStatesAndShowTheFocusRing) {
  Keyboard keyboard;
  start(std::string(scene_text) + "key q click box\nkey Tab next\ncontrols\n  box 10 10 20 20\nend\n", &keyboard);
  poll();
  display_.at(milliseconds(1), pointer(WindowEvent::Kind::button_down, 201, 1001, 1));
  display_.at(milliseconds(2), key("q", true));
  display_.at(milliseconds(3), pointer(WindowEvent::Kind::button_up, 201, 1001, 1));
  display_.advance(milliseconds(10));
  EXPECT_TRUE(is_state(poll(), 100, 99, 1));
  EXPECT_TRUE(is_state(poll(), 15, 15, 1));
  EXPECT_TRUE(is_state(poll(), 15, 15, 0));
  EXPECT_TRUE(is_state(poll(), 100, 99, 0));

  // The ring's left strip, 1 to 3 units left of the box: scene (8, 15).
  const std::size_t ring = (600 - 15) * 2 * 1600 + 8 * 2;
  display_.at(milliseconds(1), key("Tab"));
  poll_for(milliseconds(40));
  ASSERT_FALSE(display_.screen.empty());
  EXPECT_EQ(display_.screen[ring] & 0xFFFFFFU, 0xE69F00U);
  display_.at(milliseconds(1), pointer(WindowEvent::Kind::button_down, 201, 1001, 1));
  poll_for(milliseconds(40));
  EXPECT_EQ(display_.screen[ring] & 0xFFFFFFU, 0xF5F7FAU);  // the background, the colour under it
}

TEST_F(WindowBackendTest, LeftButtonWinsWhileBothAreHeld) {
  poll();
  display_.at(milliseconds(1), pointer(WindowEvent::Kind::button_down, 201, 1001, 1));
  display_.at(milliseconds(2), pointer(WindowEvent::Kind::button_down, 201, 1001, 2));
  display_.at(milliseconds(3), pointer(WindowEvent::Kind::button_up, 201, 1001, 1));
  display_.at(milliseconds(4), pointer(WindowEvent::Kind::button_up, 201, 1001, 2));
  display_.advance(milliseconds(10));
  EXPECT_TRUE(is_state(poll(), 100, 99, 1));
  EXPECT_TRUE(is_state(poll(), 100, 99, 2));
  EXPECT_TRUE(is_state(poll(), 100, 99, 0));
}

// A close tells the program the scene's close sequence (here a click at
// 778, 579) poll after poll, from its start again, until it ends.
TEST_F(WindowBackendTest, CloseTellsTheCloseSequenceAgainAndAgain) {
  poll();
  display_.at(milliseconds(1), of_kind(WindowEvent::Kind::close));
  display_.advance(milliseconds(5));
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(is_state(poll(), 778, 579, 1)) << round;
    EXPECT_TRUE(is_state(poll(), 778, 579, 0)) << round;
  }
  // Closed again within a second (a double click): the same close.
  display_.at(milliseconds(500), of_kind(WindowEvent::Kind::close));
  display_.advance(milliseconds(600));
  EXPECT_TRUE(is_state(poll(), 778, 579, 1));
}

// Closed again a second or more later, the program still running: the
// process ends at once, with a message and status 3.
TEST_F(WindowBackendTest, SecondCloseEndsTheProcess) {
  poll();
  display_.at(milliseconds(1), of_kind(WindowEvent::Kind::close));
  display_.advance(milliseconds(5));
  EXPECT_TRUE(is_state(poll(), 778, 579, 1));
  display_.at(milliseconds(2000), of_kind(WindowEvent::Kind::close));
  display_.advance(milliseconds(2100));
  EXPECT_EXIT(poll(), ::testing::ExitedWithCode(3), "asked to close again \\(the window\\)");
}

// A program that goes on polling (or playing) for five seconds after a
// close is ended, with a message and status 3.
TEST_F(WindowBackendTest, ProgramStillRunningFiveSecondsAfterACloseIsEnded) {
  poll();
  display_.at(milliseconds(1), of_kind(WindowEvent::Kind::close));
  display_.advance(milliseconds(5));
  poll_for(milliseconds(4900));
  EXPECT_EXIT(
      {
        poll_for(milliseconds(200));
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "did not end within 5 s of the close");
  EXPECT_EXIT(
      {
        display_.advance(milliseconds(200));
        play("MOVE", 1.0F);
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "did not end within 5 s of the close");
}

TEST_F(WindowBackendTest, CloseFromAnInputSourceIsAWindowClose) {
  poll();
  signal_close_ = true;
  display_.advance(milliseconds(5));
  EXPECT_TRUE(is_state(poll(), 778, 579, 1));
  EXPECT_TRUE(is_state(poll(), 778, 579, 0));
}

TEST_F(WindowBackendTest, CloseWithoutACloseClickEndsTheProcess) {
  std::string text(scene_text);
  text.erase(text.find("close-click"), std::string_view("close-click 778 579\n").size());
  start(text);
  display_.at(milliseconds(1), of_kind(WindowEvent::Kind::close));
  display_.advance(milliseconds(5));
  EXPECT_EXIT(poll(), ::testing::ExitedWithCode(0), "");
}

// A program that only polls waits in the poll, up to 16 ms, and an event
// ends the wait at once.
TEST_F(WindowBackendTest, IdlePollsWaitForInput) {
  display_.advance(milliseconds(100));  // nothing played for a while
  auto before = display_.now;
  poll();
  EXPECT_EQ(display_.now - before, milliseconds(16));
  display_.at(milliseconds(5), pointer(WindowEvent::Kind::pointer_move, 201, 1001));
  before = display_.now;
  EXPECT_TRUE(is_state(poll(), 100, 99, 0));
  EXPECT_EQ(display_.now - before, milliseconds(5));
  // Right after a play that changed the picture, no wait.
  play("MOVE", 50);
  before = display_.now;
  poll();
  EXPECT_EQ(display_.now, before);
}

// A program that replays what it shows after every poll (a dialog and the
// lever, as the options dialog does) waits in its polls as an idle one
// does; a play that changes the picture ends that.
TEST_F(WindowBackendTest, PollsBetweenReplaysOfWhatIsShownWaitForInput) {
  play("MOVE", 50);
  play("MARK", 50);
  display_.advance(milliseconds(100));
  for (int i = 0; i < 3; ++i) {
    play("MOVE", 50);
    play("MARK", 50);
    const auto before = display_.now;
    poll();
    EXPECT_EQ(display_.now - before, milliseconds(16)) << "poll " << i;
  }
  play("MOVE", 60);
  const auto before = display_.now;
  poll();
  EXPECT_EQ(display_.now, before);
}

// ---- presenting -------------------------------------------------------------

TEST_F(WindowBackendTest, BurstOfPlaysIsPresentedOncePerRefreshAndEndsOnTheLastState) {
  ASSERT_EQ(display_.opens, 1);
  ASSERT_EQ(display_.presents.size(), 1U);  // the empty scene, at once
  EXPECT_EQ(display_.presents[0].rect.width(), 1600);
  EXPECT_EQ(display_.presents[0].rect.height(), 1200);
  // 200 plays, 1 ms apart (an unpaced command).
  for (int i = 0; i < 200; ++i) {
    play("MOVE", static_cast<float>(i));
    display_.advance(milliseconds(1));
  }
  poll_for(milliseconds(40));  // the program then waits for input

  const auto& presents = display_.presents;
  ASSERT_GE(presents.size(), 2U);
  for (std::size_t i = 2; i < presents.size(); ++i) {
    EXPECT_GE(presents[i].at - presents[i - 1].at, refresh) << "present " << i;
  }
  EXPECT_LE(presents.size(), 1U + 200U / 16U + 2U);
  EXPECT_GE(presents.size(), 1U + 200U / 17U);

  // What the window shows is what painting every play gives.
  Loaded reference(scene_text);
  Canvas canvas(*reference.scene, 1600, 1200);
  for (int i = 0; i < 200; ++i) {
    reference.p.x = static_cast<float>(i);
    canvas.play(reference.command("MOVE"), *reference.bindings);
  }
  canvas.flush();
  std::vector<std::uint32_t> expected;
  canvas.surface().read_pixels(DeviceRect{0, 0, 1600, 1200}, expected);
  ASSERT_EQ(display_.screen.size(), expected.size());
  EXPECT_TRUE(display_.screen == expected) << "the screen differs from the painted picture";

  // Plays are painted only when a frame is due: the ones in between are
  // painted over by the next before that and never painted.
  std::istringstream counts(end_and_read_counts());
  std::string word;
  std::uint64_t painted = 0;
  std::uint64_t dropped = 0;
  while (counts >> word) {
    if (word == "painted") counts >> painted;
    if (word == "dropped") counts >> dropped;
  }
  EXPECT_EQ(painted + dropped, 200U);
  EXPECT_LE(painted, presents.size());
}

TEST_F(WindowBackendTest, ExposeShowsEverythingAgainAndResizeShowsTheNewSize) {
  play("MOVE", 10);
  poll_for(milliseconds(40));
  const std::size_t before = display_.presents.size();
  ASSERT_EQ(display_.presents.back().rect.height(), 600);  // only what changed: the lower half

  display_.at(milliseconds(1), of_kind(WindowEvent::Kind::expose));
  poll_for(milliseconds(40));
  ASSERT_EQ(display_.presents.size(), before + 1);
  EXPECT_EQ(display_.presents.back().rect.width(), 1600);
  EXPECT_EQ(display_.presents.back().rect.height(), 1200);

  display_.width = 800;
  display_.height = 600;
  display_.at(milliseconds(1), of_kind(WindowEvent::Kind::resize));
  poll_for(milliseconds(40));
  ASSERT_EQ(display_.presents.size(), before + 2);
  EXPECT_EQ(display_.presents.back().rect.width(), 800);
  EXPECT_EQ(display_.presents.back().rect.height(), 600);
  // The pointer maps at the new scale: device pixel (100.5, 500.5) is
  // scene (100.5, 99.5).
  display_.at(milliseconds(1), pointer(WindowEvent::Kind::pointer_move, 100.5, 500.5));
  display_.advance(milliseconds(2));
  EXPECT_TRUE(is_state(poll(), 100, 99, 0));
}

// ---- the surface a window shows ---------------------------------------------

// A window copies the presented rectangle straight into rows of its own
// memory (a wider pitch than the rectangle): the same pixels as a copy
// into a vector, and nothing written outside the rectangle.
TEST(WindowSurface, ReadsPixelsIntoRowsOfAWindowsMemory) {
  Loaded loaded(scene_text);
  Canvas canvas(*loaded.scene, 160, 120);  // a fifth of a pixel per unit
  loaded.p = Point{3.0F, 0.0F};            // the block: pixels x 0.6..8.6, y 112..120
  canvas.play(loaded.command("MOVE"), *loaded.bindings);
  canvas.flush();
  const DeviceRect rect{1, 100, 13, 120};  // 12 x 20, across the block's right edge
  std::vector<std::uint32_t> expected;
  canvas.surface().read_pixels(rect, expected);
  ASSERT_EQ(expected.size(), 12U * 20U);
  EXPECT_NE(expected[16 * 12 + 3], expected[0]);  // block (4, 116) and background (1, 100)

  constexpr std::size_t row = 16;  // the memory's rows hold 16 pixels
  std::vector<std::uint32_t> memory(row * 20U, 0xDEADBEEFU);
  canvas.surface().read_pixels(rect, memory.data(), static_cast<std::ptrdiff_t>(row * 4));
  for (std::size_t y = 0; y < 20; ++y) {
    for (std::size_t x = 0; x < row; ++x) {
      const std::uint32_t want = x < 12 ? expected[y * 12 + x] : 0xDEADBEEFU;
      ASSERT_EQ(memory[y * row + x], want) << "at " << x << ", " << y;
    }
  }
}

// ---- pacing -----------------------------------------------------------------

struct PacingCase {
  const char* name;
  milliseconds stall;          // the program stops once for this long, before play 50
  milliseconds first_to_last;  // from the first of 100 plays to the last
};

void PrintTo(const PacingCase& c, std::ostream* out) {
  *out << c.name;
}

class PacingTest : public WindowBackendTest, public ::testing::WithParamInterface<PacingCase> {};

// Plays of TICK (period=10) are 10 ms apart on average: a program that
// falls behind catches up, unless it fell more than 100 ms behind, when
// the plays start afresh from there.
TEST_P(PacingTest, PlaysOfAPeriodicCommandAreThePeriodApartOnAverage) {
  const PacingCase& c = GetParam();
  std::vector<Clock::time_point> times;
  for (int i = 0; i < 100; ++i) {
    if (i == 50) display_.advance(c.stall);
    play("TICK", static_cast<float>(i));
    times.push_back(display_.now);
  }
  EXPECT_EQ(times.back() - times.front(), c.first_to_last);
  // Presents meanwhile stay a refresh apart, and each comes with a play,
  // showing the newest picture: with plays 10 ms apart and a refresh of
  // 16 ms, every second play, so that the motion advances evenly.
  const auto& presents = display_.presents;
  for (std::size_t i = 2; i < presents.size(); ++i) {
    EXPECT_GE(presents[i].at - presents[i - 1].at, refresh) << "present " << i;
  }
  for (std::size_t i = 1; i < presents.size(); ++i) {
    EXPECT_NE(std::find(times.begin(), times.end(), presents[i].at), times.end()) << "present " << i;
  }
  EXPECT_GE(presents.size(), 1U + 900U / 20U);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, PacingTest,
    ::testing::Values(PacingCase{"on_time", milliseconds(0), milliseconds(990)},
                      PacingCase{"behind_30ms_catches_up", milliseconds(30), milliseconds(990)},
                      PacingCase{"behind_150ms_starts_afresh", milliseconds(150), milliseconds(990 + 140)}),
    [](const ::testing::TestParamInfo<PacingCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vismo
