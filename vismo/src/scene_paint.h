// The scene interpreter: a play of a command turned into painter calls.
//
// The canvas (canvas.h) calls it twice for a play. When the program plays
// a command, record_play() walks the operations without painting: it
// feeds the pens, runs the `set`s and works out, from the geometry alone,
// which device pixels each operation may change and which it paints over
// whole (the boxes the canvas keeps to drop plays that later plays cover).
// When a frame is due, paint_play() walks the same play again, with the
// values it read, and calls the painter for the pixels. Redrawing at a new
// size walks the kept plays the same way.
//
// It knows no drawing library: everything goes through Painter
// (painter.h), which is asked only for pixels and text measurements.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend.h"
#include "painter.h"
#include "scene.h"
#include "scene_view.h"

namespace vismo {

// The trace of one `pen` operation: the positions its point variable had
// at successive plays. A point that starts a stroke is not joined to the
// one before it (the pen was lifted).
struct PenPoint {
  float x = 0.0F;
  float y = 0.0F;
  bool starts_stroke = true;
};

struct PenTrail {
  std::vector<PenPoint> points;
  bool lifted = true;
  bool has_last = false;
  float last_x = 0.0F;  // the position read at the last play, drawn or not
  float last_y = 0.0F;
  // What the picture holds of the trail. A play draws on from the last
  // point drawn; `drawn` 0 means the next play draws the whole trail
  // (none drawn yet, or an opaque `clear` or `rect` has since been painted
  // over part of it). `box` (scene units) holds what was drawn since the
  // trail was last drawn whole; `uses` counts the plays that drew it.
  std::size_t drawn = 0;
  std::size_t uses = 0;
  SceneRect box;

  // Called once per play of the pen with the variable's current position.
  // An unchanged position adds nothing; a position outside the scene lifts
  // the pen; a position that does not move right (x the same or less)
  // starts a new stroke.
  void feed(float x, float y, double scene_width, double scene_height);
};

// Trails by pen operation. A trail is shared with the kept plays that
// drew it, so `erase-pens` (which replaces the map) does not change how a
// kept play paints.
using PenTrails = std::map<const Op*, std::shared_ptr<PenTrail>>;

// What one pen operation of a play drew: points `from` to `count` of
// `trail` (the first `count` when the picture is painted again, see
// PenDrawing). `index` is the play's number among the trail's `uses`;
// `box` (scene units) is what the whole trail covers, until later opaque
// paint covers it.
struct PenUse {
  std::shared_ptr<const PenTrail> trail;
  std::size_t count = 0;
  std::size_t from = 0;
  std::size_t index = 0;
  SceneRect box;

  // Whether this play is the newest that drew its trail.
  bool newest() const { return trail && index == trail->uses; }
};

// How a painting walk draws the pens. As played, each play adds what its
// pen drew then: the newest segments, or the whole trail after a cover.
// When the picture is painted again from its kept plays (at a new size),
// the newest play of each trail draws it whole and older plays draw none
// of it, so that a trail costs one stroke however many plays drew it.
enum class PenDrawing { as_played, again };

// One play of a command with everything needed to paint it (again): the
// bytes of every variable it reads, as they were at the play (laid out by
// CommandInputs), the scene states at its start, and the pen prefixes it
// drew.
struct PlayRecord {
  const Command* command = nullptr;
  std::vector<std::byte> bytes;
  std::vector<int> states;
  std::vector<PenUse> pens;
  // What it painted that no later play has painted over yet, in scene
  // units, and the box around that, pens left out (see PenUse::box). The
  // canvas forgets the play when nothing is left and no trail has it as
  // its newest play.
  std::vector<SceneRect> uncovered;
  SceneRect bounds;
};

// The variables a command reads (anywhere in its operations), each at an
// 8-aligned offset of a PlayRecord's bytes.
struct CommandInputs {
  std::vector<int> variables;
  std::vector<std::size_t> offsets;
  std::size_t size = 0;

  static CommandInputs of(const Scene& scene, const Command& command);
  // Copies the bound bytes (zeros for an unbound variable) into `out`.
  void snapshot(const Bindings& bindings, std::vector<std::byte>& out) const;
  // A Bindings that reads the variables from `bytes` instead of the program.
  Bindings view(const Scene& scene, const std::vector<std::byte>& bytes) const;
};

// A line of text as a recording walk laid it out, in scene units: where
// its ink lies and the box its `text` operation allows it (empty when the
// operation declares no `fit=`), and the size it was drawn at against the
// size asked for (1: not made smaller). Tests read these to check that
// every text fits, in every language.
struct TextPlacement {
  SourcePos pos;  // of the `text` operation
  std::string line;
  SceneRect ink;
  SceneRect allowed;
  double scale = 1.0;
  // How many of the play's covers (PaintResult::covers) came before it:
  // a later one may hide it.
  std::size_t covers_before = 0;
};

// What a play paints, worked out from its geometry.
struct PaintResult {
  DeviceRect damage;                     // device pixels that may change
  std::vector<DeviceRect> device_boxes;  // the same, operation by operation
  // Device pixels the play paints over whole with an opaque colour, so
  // that nothing painted there before shows through.
  std::vector<DeviceRect> device_covers;
  std::vector<SceneRect> boxes;   // what is painted, in scene units, op by op
  SceneRect bounds;               // the box around them
  std::vector<SceneRect> covers;  // opaque rectangles painted without rotation or scaling
  std::vector<TextPlacement> texts;
  bool erased_pens = false;  // an `erase-pens` ran
};

// Walks `record` without painting. `values` decodes the variables (a view
// over record.bytes); `states` holds the scene states and is changed by
// `set`; each pen feeds its trail in `trails` and the prefix it draws is
// appended to record.pens. `measure` answers text measurements (its
// transform is changed; nothing is painted).
PaintResult record_play(Painter& measure, const SceneView& view, const Scene& scene, const Bindings& values,
                        std::vector<int>& states, PlayRecord& record, PenTrails& trails);

// Paints `record` (recorded before) through `painter`; the states start as
// record.states and the pens draw what record.pens says, as `pens` asks.
void paint_play(Painter& painter, const SceneView& view, const Scene& scene, const Bindings& values,
                const PlayRecord& record, PenDrawing pens = PenDrawing::as_played);

// Fills the margins around the scene area with the margin colour and the
// scene area with the background.
void paint_empty(Painter& painter, const SceneView& view, const Scene& scene);

// Writes `lines` as text from the top left of the scene area, on a
// white panel: how the window shows why a scene did not load.
void paint_messages(Painter& painter, const SceneView& view, const std::vector<std::string>& lines);

}  // namespace vismo
