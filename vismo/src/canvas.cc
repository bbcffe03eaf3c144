// The retained canvas; see canvas.h.
#include "canvas.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vismo {

namespace {

// Scene units by which a painted box may stick out of a covering rectangle
// and still count as covered (rounding of the extents only).
constexpr double cover_slack = 1e-3;
// The most pieces kept of what a retained play still shows.
constexpr std::size_t max_pieces = 256;
// Recorded plays waiting for a flush; past this many the canvas paints
// them without being asked, so that a program that plays without ever
// presenting (a headless run) keeps its memory bounded.
constexpr std::size_t max_pending = 256;
// The most covering rectangles gathered when deciding what to leave out
// at a flush; past it, older plays are painted whatever covers them.
constexpr std::size_t max_flush_covers = 512;

std::vector<int> initial_states(const Scene& scene) {
  std::vector<int> states;
  states.reserve(scene.states.size());
  for (const State& s : scene.states) states.push_back(s.initial);
  return states;
}

bool overlap(const DeviceRect& a, const DeviceRect& b) {
  return !a.empty() && !b.empty() && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Whether every box of `boxes` lies within the union of `covers`.
bool all_covered(const std::vector<DeviceRect>& boxes, const std::vector<DeviceRect>& covers) {
  if (boxes.empty()) return true;
  if (covers.empty()) return false;
  std::vector<DeviceRect> rest;
  for (const DeviceRect& box : boxes) {
    rest.assign(1, box);
    for (const DeviceRect& c : covers) {
      subtract(rest, c);
      if (rest.empty()) break;
    }
    if (!rest.empty()) return false;
  }
  return true;
}

}  // namespace

Canvas::Canvas(const Scene& scene, int pixel_width, int pixel_height, SurfaceFactory make)
    : scene_(&scene),
      make_(std::move(make)),
      view_(scene.width, scene.height, pixel_width, pixel_height),
      surface_(make_(view_.pixel_width(), view_.pixel_height())),
      states_(initial_states(scene)) {
  paint_empty(surface_->painter(), view_, *scene_);
  damage_ = DeviceRect{0, 0, view_.pixel_width(), view_.pixel_height()};
}

const CommandInputs& Canvas::inputs_of(const Command& command) {
  auto it = inputs_.find(&command);
  if (it == inputs_.end()) it = inputs_.emplace(&command, CommandInputs::of(*scene_, command)).first;
  return it->second;
}

bool Canvas::play(const Command& command, const Bindings& bindings) {
  const CommandInputs& inputs = inputs_of(command);
  inputs.snapshot(bindings, scratch_);
  Shown& shown = shown_[&command];
  replayed_ = shown.seen && shown.bytes == scratch_ && shown.states_before == states_;
  if (replayed_ && (shown.intact || last_command_ == &command)) {
    states_ = shown.states_after;
    ++counts_.skipped;
    return false;
  }
  last_command_ = &command;

  Pending pending;
  PlayRecord& record = pending.record;
  record.command = &command;
  record.bytes = std::move(scratch_);
  record.states = states_;
  const Bindings values = inputs.view(*scene_, record.bytes);
  PaintResult result = record_play(surface_->painter(), view_, *scene_, values, states_, record, trails_);
  record.bounds = result.bounds;
  record.uncovered = std::move(result.boxes);
  pending.boxes = std::move(result.device_boxes);
  pending.covers = std::move(result.device_covers);
  pending.damage = result.damage;

  // What other commands show where this play paints is no longer intact.
  for (auto& [other, was] : shown_) {
    if (was.intact && overlap(was.damage, result.damage)) was.intact = false;
  }
  shown.bytes = record.bytes;
  shown.states_before = record.states;
  shown.states_after = states_;
  shown.damage = result.damage;
  shown.intact = record.pens.empty() && !result.erased_pens;
  shown.seen = true;

  cull(result.covers);
  const bool draws = !record.bounds.empty() || !pending.boxes.empty();
  if (draws || !record.pens.empty()) {
    // A play that drew a trail is its newest: the plays before that drew
    // it may now hold nothing else worth keeping.
    if (!record.pens.empty()) forget_unneeded();
    retained_.push_back(record);
    if (draws) pending_.push_back(std::move(pending));
  }
  while (retained_.size() > retain_limit_) flatten_oldest();
  if (pending_.size() >= max_pending) flush();
  return true;
}

void Canvas::flush() {
  if (pending_.empty()) return;
  // From the newest play back: a play is left out when the plays after it
  // paint over every pixel it would change.
  std::vector<bool> leave_out(pending_.size(), false);
  std::vector<DeviceRect> covers;
  for (std::size_t i = pending_.size(); i-- > 0;) {
    const Pending& p = pending_[i];
    leave_out[i] = all_covered(p.boxes, covers);
    if (covers.size() < max_flush_covers) covers.insert(covers.end(), p.covers.begin(), p.covers.end());
  }
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (leave_out[i]) {
      ++counts_.dropped;
      continue;
    }
    paint(*surface_, pending_[i].record);
    damage_.unite(pending_[i].damage);
    ++counts_.painted;
  }
  pending_.clear();
  check_painter();
}

// Whether a kept play still has something to paint again: what it painted
// that nothing covers yet, or a trail of which it is the newest play.
bool Canvas::needed(const PlayRecord& r) {
  if (!r.uncovered.empty()) return true;
  return std::any_of(r.pens.begin(), r.pens.end(), [](const PenUse& u) { return u.newest() && !u.box.empty(); });
}

void Canvas::forget_unneeded() {
  counts_.culled += std::erase_if(retained_, [](const PlayRecord& r) { return !needed(r); });
}

void Canvas::cull(const std::vector<SceneRect>& covers) {
  if (covers.empty()) return;
  const SceneRect whole{0.0, 0.0, scene_->width, scene_->height};
  for (const SceneRect& c : covers) {
    if (c.contains(whole, cover_slack)) {
      counts_.culled += retained_.size();
      retained_.clear();
      base_.reset();
      return;
    }
  }
  for (PlayRecord& r : retained_) {
    // A trail covered whole need not be drawn again.
    for (PenUse& u : r.pens) {
      for (const SceneRect& c : covers) {
        if (c.contains(u.box, cover_slack)) u.box = SceneRect{};
      }
    }
    bool touched = false;
    for (const SceneRect& c : covers) {
      if (!c.intersects(r.bounds)) continue;
      subtract(r.uncovered, c, cover_slack);
      touched = true;
    }
    if (!touched) continue;
    // A play painted over bit by bit could leave many pieces: past a
    // limit, keep the box around them (it is only harder to cover).
    SceneRect bounds;
    for (const SceneRect& b : r.uncovered) bounds.unite(b);
    r.bounds = bounds;
    if (r.uncovered.size() > max_pieces) r.uncovered.assign(1, bounds);
  }
  forget_unneeded();
}

void Canvas::paint(Surface& surface, const PlayRecord& record, PenDrawing pens) {
  const CommandInputs& inputs = inputs_of(*record.command);
  const Bindings values = inputs.view(*scene_, record.bytes);
  paint_play(surface.painter(), view_, *scene_, values, record, pens);
}

void Canvas::flatten_oldest() {
  if (retained_.empty()) return;
  if (!base_) {
    base_ = make_(view_.pixel_width(), view_.pixel_height());
    paint_empty(base_->painter(), view_, *scene_);
  }
  paint(*base_, retained_.front(), PenDrawing::again);
  retained_.erase(retained_.begin());
  ++counts_.flattened;
}

void Canvas::forget_shown() {
  for (auto& [command, shown] : shown_) shown.intact = false;
}

void Canvas::resize(int pixel_width, int pixel_height) {
  forget_shown();
  const SceneView old_view = view_;
  view_ = SceneView(scene_->width, scene_->height, pixel_width, pixel_height);
  surface_ = make_(view_.pixel_width(), view_.pixel_height());
  Painter& painter = surface_->painter();
  paint_empty(painter, view_, *scene_);
  // Every recorded play is among the kept ones (or painted over by them).
  counts_.dropped += pending_.size();
  pending_.clear();

  if (base_) {
    // The flattened plays cannot be painted again: scale their pixels into
    // the scene area.
    std::unique_ptr<Surface> scaled = make_(view_.pixel_width(), view_.pixel_height());
    Painter& p = scaled->painter();
    paint_empty(p, view_, *scene_);
    const double factor = view_.scale() / old_view.scale();
    const auto [sx, sy] = old_view.to_scene(0.0, 0.0);
    const auto [x, y] = view_.to_device(sx, sy);
    p.save();
    p.set_transform(view_.transform());
    p.clip_rect(0.0, 0.0, scene_->width, scene_->height);
    scaled->draw_scaled(*base_, x, y, factor, factor);
    p.restore();
    base_ = std::move(scaled);
    surface_->draw_scaled(*base_, 0.0, 0.0, 1.0, 1.0);
  }
  for (PlayRecord& record : retained_) {
    paint(*surface_, record, PenDrawing::again);
    ++counts_.redrawn;
  }
  paint_messages(painter, view_, messages_);
  damage_ = DeviceRect{0, 0, view_.pixel_width(), view_.pixel_height()};
  check_painter();
}

void Canvas::show_messages(std::vector<std::string> lines) {
  flush();
  messages_ = std::move(lines);
  paint_messages(surface_->painter(), view_, messages_);
  damage_ = DeviceRect{0, 0, view_.pixel_width(), view_.pixel_height()};
  last_command_ = nullptr;
  forget_shown();
  check_painter();
}

DeviceRect Canvas::take_damage() {
  return std::exchange(damage_, DeviceRect{});
}

// A painter that has failed (out of memory, say) draws nothing more: say
// so once, rather than show a picture that silently stops changing.
void Canvas::check_painter() {
  if (failure_reported_ || !surface_->painter().failed()) return;
  failure_reported_ = true;
  std::fprintf(stderr, "vismo: painting failed; the picture is no longer updated\n");
}

}  // namespace vismo
