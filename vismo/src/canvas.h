// The picture a window shows: the accumulation of every play so far (the
// painter's model), kept at device resolution on a Surface (painter.h),
// and able to paint itself again at another size.
//
// The window backend calls play() for every VisExec, flush() when a frame
// is due and resize() when the window's pixel size changes; the snapshot
// writer, tests and benchmarks use it without a window and call flush()
// before they read pixels.
//
// Painting only what is shown. play() records a play at once (it reads the
// bytes, feeds the pens and runs the `set`s) but paints nothing; flush()
// paints the recorded plays in order, leaving out those whose every pixel
// a later recorded play paints over whole with an opaque colour. After a
// flush the surface holds exactly what painting every play would give,
// but for plays that repeat the one before them (see Skipping unchanged
// plays below).
// At 100 plays a second and one frame per display refresh, most plays of
// a command that clears what it draws are never painted.
//
// Redrawing at a new size. The canvas keeps the plays that may still be
// visible (PlayRecord: the bytes the play read, the scene states, the pen
// trails it drew) and paints them again, in order, into a surface of the
// new size, so lines and text stay sharp; each pen trail is drawn whole by
// the newest play that drew it (PenDrawing::again), so a play that only
// added segments to a trail is not kept once a newer one has. Each kept
// play remembers the boxes it painted; the opaque rectangles later plays
// paint (a `clear`, or a `rect` with an opaque fill, not turned or scaled)
// are cut out of them, and a play with nothing left is dropped: commands
// that clear the regions they draw in keep the list short. When the list still grows past a
// limit, its oldest play is painted into a base image and dropped; the
// base image is the one part of the picture that is scaled (and so
// blurred) on a resize, until the region is painted again.
//
// Skipping unchanged plays. A play that reads the same bytes and scene
// states as the last play of its command would paint what the canvas
// already holds, as long as no play since has painted where that one did
// and it neither drew nor erased pens (a pen may have to draw its whole
// trail again; an erase forgets trails drawn since): it
// is not recorded (its `set`s leave the states as that play left them)
// and play() reports false, so the window presents nothing either. A play
// of the command played last is skipped so even with pens. A dialog that
// the program replays after every poll of the mouse, with other commands
// in between, is so painted once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "painter.h"
#include "scene_paint.h"
#include "scene_view.h"

namespace vismo {

// Makes the surfaces a canvas paints on (a window's own, or the build
// painter's make_surface).
using SurfaceFactory = std::function<std::unique_ptr<Surface>(int, int)>;

class Canvas {
 public:
  struct Counts {
    std::uint64_t painted = 0;    // plays painted on the surface
    std::uint64_t dropped = 0;    // plays recorded but painted over by later ones before a flush
    std::uint64_t skipped = 0;    // plays that would have painted the same again
    std::uint64_t culled = 0;     // kept plays dropped because painted over
    std::uint64_t flattened = 0;  // kept plays moved into the base image
    std::uint64_t redrawn = 0;    // plays painted again by resize()
  };

  // `scene` must outlive the canvas.
  Canvas(const Scene& scene, int pixel_width, int pixel_height, SurfaceFactory make = make_surface);

  // Records a play of `command`, reading its variables through `bindings`
  // now; flush() paints it. Returns false when the play was skipped as
  // unchanged.
  bool play(const Command& command, const Bindings& bindings);

  // Whether the last play() read the same bytes and scene states as the
  // play of the same command before it, whatever was played in between,
  // skipped or not: a program that replays what it shows changes nothing,
  // and the window may wait for input.
  bool replayed() const { return replayed_; }

  // Paints every recorded play not painted yet (see above).
  void flush();

  // Repaints the whole picture at a new pixel size (recorded plays
  // included).
  void resize(int pixel_width, int pixel_height);

  // Shows `lines` over the picture, top left (the window uses it for the
  // diagnostics of a scene that did not load). They stay across resizes.
  void show_messages(std::vector<std::string> lines);

  // The picture as of the last flush.
  const Surface& surface() const { return *surface_; }
  const SceneView& view() const { return view_; }
  const Scene& scene() const { return *scene_; }

  // The device pixels changed since the previous call (call flush() first).
  DeviceRect take_damage();

  const std::vector<int>& states() const { return states_; }
  std::size_t retained() const { return retained_.size(); }
  // Plays recorded and not painted yet.
  std::size_t pending() const { return pending_.size(); }
  const Counts& counts() const { return counts_; }
  // Plays kept for redrawing before the oldest are flattened into the base image.
  void set_retain_limit(std::size_t limit) { retain_limit_ = limit; }

 private:
  // A recorded play waiting for flush(), with what its geometry showed.
  struct Pending {
    PlayRecord record;
    std::vector<DeviceRect> boxes;   // what it may change
    std::vector<DeviceRect> covers;  // what it paints over whole
    DeviceRect damage;
  };

  const CommandInputs& inputs_of(const Command& command);
  void cull(const std::vector<SceneRect>& covers);
  static bool needed(const PlayRecord& record);
  // After a repaint of the whole picture: no play counts as shown as is.
  void forget_shown();
  void forget_unneeded();
  void flatten_oldest();
  // Paints a recorded play with the values it read.
  void paint(Surface& surface, const PlayRecord& record, PenDrawing pens = PenDrawing::as_played);
  void check_painter();

  const Scene* scene_;
  SurfaceFactory make_;
  SceneView view_;
  std::unique_ptr<Surface> surface_;
  std::unique_ptr<Surface> base_;  // flattened plays at the current size, or null: just the background
  std::vector<PlayRecord> retained_;
  std::vector<Pending> pending_;
  std::size_t retain_limit_ = 1024;
  std::vector<int> states_;
  PenTrails trails_;
  std::map<const Command*, CommandInputs> inputs_;
  const Command* last_command_ = nullptr;  // the command recorded last
  // What the picture shows of each command's last play (see Skipping
  // unchanged plays).
  struct Shown {
    std::vector<std::byte> bytes;  // what it read
    std::vector<int> states_before;
    std::vector<int> states_after;  // as its `set`s left them
    DeviceRect damage;              // the pixels it may have changed
    bool intact = false;            // no play since painted there; no pen drawn or erased
    bool seen = false;              // the command has played
  };
  std::map<const Command*, Shown> shown_;
  bool replayed_ = false;
  std::vector<std::byte> scratch_;
  std::vector<std::string> messages_;
  DeviceRect damage_;
  Counts counts_;
  bool failure_reported_ = false;
};

}  // namespace vismo
