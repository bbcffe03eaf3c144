// The window's canvas shows exactly what painting every play gives.
//
// The canvas paints less than the program plays: it leaves out plays that
// later ones paint over, skips plays that would paint the same again and,
// on a resize, paints only the plays it kept. None of that may change a
// pixel. Here a lesson with LIFT.ANM (the lift played every step while
// the cabin travels, the energy curves growing and restarting, views,
// dialogs, help pages and erases now and then) is played on a canvas and,
// play for play, on a reference surface that paints every play as it
// comes (a repeat of the play just before excepted, see Reference). At
// the flushes, which fall at random points as a window's frames do, the
// two must hold the same pixels, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bound_scene.h"
#include "canvas.h"
#include "painter.h"
#include "scene_paint.h"
#include "scene_view.h"
#include "snapshot.h"

namespace vismo {
namespace {

using testing_scene::Bound;

// Every play recorded and painted at once, in order, through the scene
// interpreter: nothing left out, nothing kept back. It keeps every play,
// so that at a new size it paints them all again from a blank surface.
//
// Repeats are not painted: a play of the command played just before, or
// of a command whose last play drew or erased no pen and whose pixels no
// play since has painted, with the same bytes read and the same states (a dialog
// replayed after every poll). Painting it again is not always a no-op:
// where a `clear` covers a pixel only in part (the installation column's
// edge at x 332 falls inside a pixel at 1000x640), every repeat blends
// that pixel a little further, and the canvas, which skips repeats,
// rightly shows the picture as it stood.
class Reference {
 public:
  Reference(const Scene& scene, int width, int height)
      : scene_(&scene), view_(scene.width, scene.height, width, height) {
    for (const State& s : scene.states) states_.push_back(s.initial);
    blank();
  }

  void play(const Command& command, const Bindings& bindings) {
    const CommandInputs& inputs = inputs_.try_emplace(&command, CommandInputs::of(*scene_, command)).first->second;
    inputs.snapshot(bindings, bytes_);
    Last& last = last_[&command];
    if (last.untouched && bytes_ == last.bytes && states_ == last.states_before) {
      states_ = last.states_after;
      return;
    }
    if (&command == last_command_ && bytes_ == last_bytes_ && states_ == last_states_) return;
    last_command_ = &command;
    last_bytes_ = bytes_;
    last_states_ = states_;
    PlayRecord& record = plays_.emplace_back();
    record.command = &command;
    record.bytes = bytes_;
    record.states = states_;
    const Bindings values = inputs.view(*scene_, record.bytes);
    const PaintResult result = record_play(surface_->painter(), view_, *scene_, values, states_, record, trails_);
    const DeviceRect& damage = result.damage;
    paint_play(surface_->painter(), view_, *scene_, values, record);
    for (auto& [other, was] : last_) {
      const DeviceRect& d = was.damage;
      if (d.x0 < damage.x1 && damage.x0 < d.x1 && d.y0 < damage.y1 && damage.y0 < d.y1) was.untouched = false;
    }
    last = Last{record.bytes, record.states, states_, damage, record.pens.empty() && !result.erased_pens};
  }

  void resize(int width, int height) {
    for (auto& [command, last] : last_) last.untouched = false;
    view_ = SceneView(scene_->width, scene_->height, width, height);
    blank();
    for (const PlayRecord& record : plays_) {
      paint_play(surface_->painter(), view_, *scene_, inputs_.at(record.command).view(*scene_, record.bytes), record,
                 PenDrawing::again);
    }
  }

  const Surface& surface() const { return *surface_; }

 private:
  void blank() {
    surface_ = make_surface(view_.pixel_width(), view_.pixel_height());
    paint_empty(surface_->painter(), view_, *scene_);
  }

  const Scene* scene_;
  SceneView view_;
  std::unique_ptr<Surface> surface_;
  std::vector<int> states_;
  PenTrails trails_;
  std::map<const Command*, CommandInputs> inputs_;
  std::vector<PlayRecord> plays_;
  std::vector<std::byte> bytes_;
  const Command* last_command_ = nullptr;
  std::vector<std::byte> last_bytes_;
  std::vector<int> last_states_;
  // Each command's last painted play, and whether its pixels are as it
  // left them (no pen, nothing painted over them since).
  struct Last {
    std::vector<std::byte> bytes;
    std::vector<int> states_before;
    std::vector<int> states_after;
    DeviceRect damage;
    bool untouched = false;
  };
  std::map<const Command*, Last> last_;
};

// A lesson as a generator of plays; the seed decides everything.
struct Scenario {
  const char* name;
  unsigned seed;
  int steps;             // main-loop passes (LIFT is played at each)
  int first_view;        // 0 installation, 1 free-body view, 2 energy plot
  double action_chance;  // of a user action in a pass at rest
  bool changes_view;     // whether the user's actions include view switches
  double pen_dx;         // how far the curves advance in x per pass
  int resize_at;         // the pass at which the window is resized, or -1
};

// Plot units per pass the curves rise by at most.
constexpr double pen_rise = 2.5;
// Where the plot's curves start, and where a hidden curve is kept.
constexpr double plot_x0 = 250.0;
constexpr double plot_y0 = 51.0;
constexpr double hidden_y = -200.0;
// The size the window takes in a resize.
constexpr int resized_width = 1000;
constexpr int resized_height = 640;

std::string hex(std::uint32_t argb) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "#%08x", argb);
  return text.data();
}

class Lesson {
 public:
  Lesson(const Scenario& scenario, int width, int height)
      : scenario_(scenario),
        lift_(LIFT_SCENE_PATH),
        canvas_(lift_.scene(), width, height),
        reference_(lift_.scene(), width, height),
        random_(scenario.seed) {
    // Nothing is flattened into a scaled base image: a resize repaints
    // every kept play, which is what makes the pictures comparable.
    canvas_.set_retain_limit(1U << 20U);
  }

  // Runs the lesson; "" when every comparison matched.
  std::string run() {
    play("INLIFT");
    if (scenario_.first_view != 0) switch_view(scenario_.first_view);
    next_flush_ = flush_interval();
    for (step_ = 0; step_ < scenario_.steps && failure_.empty(); ++step_) {
      if (step_ == scenario_.resize_at) resize();
      pass();
    }
    if (failure_.empty()) flush_and_compare();
    return failure_;
  }

  const Canvas& canvas() const { return canvas_; }
  int comparisons() const { return comparisons_; }

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }

  // Plays until the next flush: one play each, or a frame's worth.
  int flush_interval() { return chance(0.3) ? 1 : between(2, 20); }

  void play(const char* name) {
    const Command& command = lift_.command(name);
    canvas_.play(command, lift_.bindings());
    reference_.play(command, lift_.bindings());
    since_compare_.emplace_back(name);
    if (--next_flush_ > 0) return;
    next_flush_ = flush_interval();
    flush_and_compare();
  }

  // One pass of the main loop: the travel (or the rest), what the user
  // does at rest, then the installation.
  void pass() {
    if (travel_left_ > 0) {
      travel_step();
    } else if (rest_left_ > 0) {
      --rest_left_;
      if (chance(scenario_.action_chance)) user_action();
    } else {
      start_travel();
    }
    play("LIFT");
  }

  void start_travel() {
    from_ = metres_;
    to_ = metres_ < 3.0 ? 6.0 : 0.0;
    travel_length_ = travel_left_ = between(30, 90);
    // A new travel: the curves start again at the plot's left edge,
    // one of them now and then switched off.
    pen_x_ = plot_x0;
    motoring_y_ = braking_y_ = plot_y0;
    const int curves = between(0, 5);
    motoring_on_ = curves != 1;
    braking_on_ = curves != 2;
    motoring_slope_ = uniform(0.2, 1.0);
    braking_slope_ = uniform(0.0, 0.6);
    lift_.number("POSMANT", to_ > from_ ? 70 : 0);
    play("NOCHGE");
    play("MANETE");
  }

  void travel_step() {
    const int k = travel_length_ - --travel_left_;
    const double t = static_cast<double>(k) / travel_length_;
    const double direction = to_ > from_ ? 1.0 : -1.0;
    metres_ = from_ + (to_ - from_) * (1.0 - std::cos(std::numbers::pi * t)) / 2.0;
    lift_.cabin(metres_);
    lift_.number("ROTROU", metres_ * 57.3 / 0.44);
    const int phase = t < 0.25 ? 43 : t < 0.75 ? 44 : 45;
    lift_.number("GODROUE", phase);
    const double motor = phase == 43 ? 0.5 : phase == 44 ? 0.3 : 0.1;
    lift_.pair("TALMOT", arrows_ * motor * direction, arrows_ * motor * direction);
    lift_.pair("TALFROT", -arrows_ * 0.15 * direction, -arrows_ * 0.15 * direction);
    lift_.pair("TALPOIDT", arrows_ * 0.5, arrows_ * 0.5);
    lift_.pair("TALKPOID", arrows_ * 0.6, arrows_ * 0.6);
    // The energy curves grow by a short segment per pass.
    pen_x_ += scenario_.pen_dx;
    motoring_y_ += pen_rise * motoring_slope_;
    braking_y_ += pen_rise * braking_slope_ * t;
    lift_.pair("POSPNTR", pen_x_, motoring_on_ ? motoring_y_ : hidden_y);
    lift_.pair("POSPNTP", pen_x_, braking_on_ ? braking_y_ : hidden_y);
    if (travel_left_ == 0) end_travel();
  }

  void end_travel() {
    lift_.number("GODROUE", 45);
    lift_.pair("TALMOT", 0, 0);
    lift_.pair("TALFROT", 0, 0);
    for (const char* figure : {"B1", "B2", "B3", "B4", "B6", "B7", "B8"}) {
      lift_.text(figure, std::to_string(between(0, 99999)));
    }
    lift_.number("POSMANT", 35);
    play("CHGE");
    play("MANETE");
    rest_left_ = between(2, 25);  // passes in which nothing changes
  }

  // What a user does between travels.
  void user_action() {
    switch (between(scenario_.changes_view ? 0 : 3, 11)) {
      case 0: switch_view(0); break;
      case 1: switch_view(1); break;
      case 2: switch_view(2); break;
      case 3: play("AXES"); break;
      case 4:
        play("EFAC");
        refresh();
        break;
      case 5: options_dialog(); break;
      case 6: banner_menu(); break;
      case 7: play("SYMBOLS"); break;
      case 8:
        play(chance(0.5) ? "STOP" : "CLOCK");
        play("CLKFACE");
        break;
      case 9: play("OPTBUTTON"); break;
      case 10:
        play("RESETON");
        play("MANETE");
        play("RESETOF");
        play("CHGE");
        break;
      default:
        lift_.text("MASSP", std::to_string(between(0, 20) * 10));
        play(chance(0.5) ? "ECHELON" : "TRAPEZE");
        play("CHGE");
        break;
    }
  }

  void switch_view(int view) {
    static constexpr const char* views[] = {"NORMAL", "ISOL", "TRACE"};
    view_ = view;
    arrows_ = view == 1 ? 1.0 : 0.0;
    play(views[view]);
  }

  // What the program repaints after a menu or an erase covered the screen.
  void refresh() {
    play("DECOR");
    play(chance(0.5) ? "ECHELON" : "TRAPEZE");
    play("CHGE");
    if (table_) play("CADRVAL");
    if (view_ == 2) play("AXES");
    play("MANETE");
  }

  // The options dialog: replayed with the lever at every poll, a mark
  // changed now and then; the next LIFT wipes it.
  void options_dialog() {
    play("MENUVISU");
    for (int poll = between(1, 12); poll > 0; --poll) {
      if (chance(0.2)) {
        table_ = !table_;
        lift_.number("colvis6", table_ ? 4 : 3);
        lift_.pair("TALNUM", table_ ? 1 : 0, table_ ? 1 : 0);
      }
      if (chance(0.2)) lift_.number(chance(0.5) ? "colvis10" : "colvis11", between(3, 4));
      play("MENUVISU");
      play("MANETE");
    }
  }

  void banner_menu() {
    play("BANDO");
    static constexpr const char* choices[] = {"USE", "FONC", "REM", "DECOR"};
    play(choices[between(0, 3)]);
    refresh();
  }

  void resize() {
    flush_and_compare();
    canvas_.resize(resized_width, resized_height);
    reference_.resize(resized_width, resized_height);
    since_compare_.emplace_back("(resize)");
    flush_and_compare();
  }

  void flush_and_compare() {
    canvas_.flush();
    if (!failure_.empty()) return;
    ++comparisons_;
    if (canvas_.counts().flattened != 0) {
      failure_ = "the canvas flattened plays into a scaled image";
      return;
    }
    const Surface& got = canvas_.surface();
    const Surface& want = reference_.surface();
    if (got.width() != want.width() || got.height() != want.height()) {
      failure_ = "the canvas is " + std::to_string(got.width()) + "x" + std::to_string(got.height()) +
                 ", painting every play gives " + std::to_string(want.width()) + "x" + std::to_string(want.height());
      return;
    }
    const DeviceRect all{0, 0, got.width(), got.height()};
    got.read_pixels(all, got_pixels_);
    want.read_pixels(all, want_pixels_);
    if (got_pixels_ == want_pixels_) {
      since_compare_.clear();
      return;
    }
    long count = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < got_pixels_.size(); ++i) {
      if (got_pixels_[i] == want_pixels_[i]) continue;
      if (count++ == 0) first = i;
    }
    const auto width = static_cast<std::size_t>(got.width());
    failure_ = "at pass " + std::to_string(step_) + ", " + std::to_string(count) + " pixels differ; the first at (" +
               std::to_string(first % width) + ", " + std::to_string(first / width) + "): " + hex(got_pixels_[first]) +
               " on the canvas, " + hex(want_pixels_[first]) + " painting every play.\nPlays since the last match:";
    for (const std::string& name : since_compare_) failure_ += " " + name;
    write_pictures();
  }

  void write_pictures() {
    const std::string stem = ::testing::TempDir() + "canvas_exact_" + std::to_string(scenario_.seed) + "_" +
                             std::to_string(canvas_.surface().width());
    std::string why;
    for (const auto& [surface, suffix] :
         {std::pair{&canvas_.surface(), "_canvas.png"}, std::pair{&reference_.surface(), "_every_play.png"}}) {
      const std::string path = stem + suffix;
      if (write_png(*surface, path, why)) {
        failure_ += "\nwritten: ";
        failure_ += path;
      } else {
        failure_ += "\nnot written: ";
        failure_ += path;
        failure_ += ": ";
        failure_ += why;
      }
    }
  }

  const Scenario& scenario_;
  Bound lift_;
  Canvas canvas_;
  Reference reference_;
  std::mt19937 random_;

  int step_ = 0;
  int next_flush_ = 1;
  int comparisons_ = 0;
  std::vector<std::string> since_compare_;
  std::vector<std::uint32_t> got_pixels_;
  std::vector<std::uint32_t> want_pixels_;
  std::string failure_;

  // The lift and what the user has chosen.
  double metres_ = 0.0;
  double from_ = 0.0;
  double to_ = 0.0;
  int travel_length_ = 0;
  int travel_left_ = 0;
  int rest_left_ = 3;
  int view_ = 0;
  double arrows_ = 0.0;
  bool table_ = false;
  // The energy curves of the current travel.
  double pen_x_ = plot_x0;
  double motoring_y_ = plot_y0;
  double braking_y_ = plot_y0;
  double motoring_slope_ = 0.5;
  double braking_slope_ = 0.3;
  bool motoring_on_ = true;
  bool braking_on_ = true;
};

const Scenario scenarios[] = {
    {"travels", 1, 220, 2, 0.05, false, 0.05, -1},
    {"busy_user", 2, 220, 0, 0.5, true, 0.05, -1},
    {"wide_curves", 3, 200, 2, 0.1, false, 0.8, -1},
    {"resized", 4, 240, 2, 0.15, true, 0.05, 150},
};

struct Case {
  Scenario scenario;
  int width;
  int height;
};

// How gtest names a case in its messages.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.scenario.name << " at " << c.width << "x" << c.height;
}

class CanvasExact : public testing::TestWithParam<Case> {};

TEST_P(CanvasExact, ShowsWhatPaintingEveryPlayGives) {
  const Case& c = GetParam();
  Lesson lesson(c.scenario, c.width, c.height);
  EXPECT_EQ(lesson.run(), "");
  // The lesson exercised what the canvas saves.
  const Canvas::Counts& counts = lesson.canvas().counts();
  EXPECT_GT(counts.dropped, 0U);
  EXPECT_GT(counts.skipped, 0U);
  EXPECT_GT(lesson.comparisons(), 10);
  if (c.scenario.resize_at >= 0) {
    EXPECT_GT(counts.redrawn, 0U);
  }
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Scenario& s : scenarios) {
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1088, 816}}) all.push_back({s, width, height});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Lessons, CanvasExact, testing::ValuesIn(cases()), [](const testing::TestParamInfo<Case>& c) {
  return std::string(c.param.scenario.name) + "_" + std::to_string(c.param.width) + "x" +
         std::to_string(c.param.height);
});

}  // namespace
}  // namespace vismo
