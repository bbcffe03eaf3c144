// Keys turned into mouse states, and the focus ring (see keyboard.h).
#include "keyboard.h"

#include <array>
#include <utility>

namespace vismo {

namespace {

constexpr std::array<std::string_view, 27> named_keys{
    "Tab",    "Enter",    "Escape", "Space", "Backspace", "Delete", "Insert", "Home", "End",
    "PageUp", "PageDown", "Left",   "Right", "Up",        "Down",   "F1",     "F2",   "F3",
    "F4",     "F5",       "F6",     "F7",    "F8",        "F9",     "F10",    "F11",  "F12"};

bool is_key(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    return c > ' ' && c < 0x7f && !(c >= 'A' && c <= 'Z') && c != '#' && c != '"';
  }
  for (std::string_view name : named_keys) {
    if (name == key) return true;
  }
  return false;
}

// One opaque strip of a ring, as a `clear` operation.
Op strip(double x1, double y1, double x2, double y2, std::uint32_t colour) {
  Op op;
  op.kind = OpKind::clear;
  op.name = "clear";
  for (const double corner : {x1, y1, x2, y2}) {
    Value value;
    value.number = corner;
    op.args.push_back(value);
  }
  Value fill;
  fill.kind = Value::Kind::colour;
  fill.rgba = colour;
  op.options.emplace_back("fill", fill);
  return op;
}

// The four strips of a ring around `control`, `gap` outside it and
// `width` wide, in `colour`.
Command ring_command(const std::string& name, const Control& control, const FocusRing& ring, std::uint32_t colour) {
  const double inner = ring.gap;
  const double outer = ring.gap + ring.width;
  const double ix1 = control.x1 - inner;
  const double iy1 = control.y1 - inner;
  const double ix2 = control.x2 + inner;
  const double iy2 = control.y2 + inner;
  const double ox1 = control.x1 - outer;
  const double oy1 = control.y1 - outer;
  const double ox2 = control.x2 + outer;
  const double oy2 = control.y2 + outer;
  Command command;
  command.name = name;
  command.ops.push_back(strip(ox1, oy1, ox2, iy1, colour));  // below
  command.ops.push_back(strip(ox1, iy2, ox2, oy2, colour));  // above
  command.ops.push_back(strip(ox1, iy1, ix1, iy2, colour));  // left
  command.ops.push_back(strip(ix2, iy1, ox2, iy2, colour));  // right
  return command;
}

}  // namespace

std::optional<KeyName> parse_key_name(std::string_view text) {
  KeyName name;
  while (true) {
    if (text.size() > 6 && text.substr(0, 6) == "Shift+" && !name.shift) {
      name.shift = true;
      text.remove_prefix(6);
    } else if (text.size() > 5 && text.substr(0, 5) == "Ctrl+" && !name.ctrl) {
      name.ctrl = true;
      text.remove_prefix(5);
    } else {
      break;
    }
  }
  if (!is_key(text)) return std::nullopt;
  name.key = std::string(text);
  return name;
}

MouseStep control_centre(const Control& control, std::int32_t buttons) {
  return MouseStep{control.x1 + (control.x2 - control.x1) / 2, control.y1 + (control.y2 - control.y1) / 2, buttons};
}

void Keyboard::load(const Scene& scene) {
  unload();
  scene_ = &scene;
  const auto& sets = scene.control_sets;
  base_ = sets.size();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (sets[i].opener.empty()) base_ = i;
  }
  open_ = base_;
  focus_.assign(sets.size(), -1);
  rings_.resize(sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    for (const Control& control : sets[i].controls) {
      Ring ring;
      ring.draw = ring_command("(focus " + control.name + ")", control, scene.focus_ring, scene.focus_ring.colour);
      ring.erase = ring_command("(unfocus " + control.name + ")", control, scene.focus_ring, control.under);
      ring.redraw = control.redraw.empty() ? nullptr : scene.find_command(control.redraw);
      rings_[i].push_back(std::move(ring));
    }
  }
}

void Keyboard::unload() {
  scene_ = nullptr;
  focus_.clear();
  rings_.clear();
  base_ = open_ = 0;
  visible_ = painted_over_ = false;
  shown_.reset();
}

void Keyboard::played(std::string_view command) {
  if (scene_ == nullptr) return;
  const auto& sets = scene_->control_sets;
  // A dialog's closer ends it, and has painted over its ring.
  if (open_ != base_ && open_ < sets.size() && sets[open_].closer == command) {
    if (shown_ && shown_->set == open_) shown_.reset();
    open_ = base_;
  }
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (i != open_ && i != base_ && sets[i].opener == command) {
      open_ = i;
      focus_[i] = sets[i].controls.empty() ? -1 : 0;
      break;
    }
  }
  if (shown_) {
    const Command* found = scene_->find_command(command);
    if (found != nullptr && found->period_ms == 0) painted_over_ = true;
  }
}

const KeyBinding* Keyboard::find(std::string_view key, bool shift, bool ctrl) const {
  if (scene_ == nullptr) return nullptr;
  for (const KeyBinding& binding : scene_->keys) {
    if (binding.key == key && binding.ctrl == ctrl && binding.shift == shift) return &binding;
  }
  // Shift that the scene does not ask for is part of typing the key ("+"
  // is Shift+= on many keyboards).
  for (const KeyBinding& binding : scene_->keys) {
    if (binding.key == key && binding.ctrl == ctrl && !binding.shift) return &binding;
  }
  return nullptr;
}

std::vector<MouseStep> Keyboard::key_down(std::string_view key, bool shift, bool ctrl) {
  const KeyBinding* binding = find(key, shift, ctrl);
  if (binding == nullptr) return {};
  visible_ = true;
  const bool has_set = open_ < focus_.size();
  const std::vector<Control>* controls = has_set ? &scene_->control_sets[open_].controls : nullptr;
  const int count = controls != nullptr ? static_cast<int>(controls->size()) : 0;
  switch (binding->action) {
    case KeyBinding::Action::next:
      if (count > 0) focus_[open_] = (focus_[open_] + 1) % count;
      return {};
    case KeyBinding::Action::previous:
      if (count > 0) focus_[open_] = focus_[open_] <= 0 ? count - 1 : focus_[open_] - 1;
      return {};
    case KeyBinding::Action::press: {
      if (count == 0 || focus_[open_] < 0) return {};
      const Control& control = (*controls)[static_cast<std::size_t>(focus_[open_])];
      return {control_centre(control, 1), control_centre(control, 0)};
    }
    case KeyBinding::Action::steps: return binding->steps;
  }
  return {};
}

const Keyboard::Ring& Keyboard::ring(Place place) const {
  return rings_[place.set][static_cast<std::size_t>(place.control)];
}

std::vector<const Command*> Keyboard::ring_plays() {
  std::vector<const Command*> plays;
  if (scene_ == nullptr) return plays;
  std::optional<Place> wanted;
  if (visible_ && open_ < focus_.size() && focus_[open_] >= 0) wanted = Place{open_, focus_[open_]};
  if (shown_ && shown_ != wanted) {
    const Ring& old = ring(*shown_);
    plays.push_back(&old.erase);
    if (old.redraw != nullptr) plays.push_back(old.redraw);
    shown_.reset();
  }
  if (wanted && (!shown_ || painted_over_)) {
    plays.push_back(&ring(*wanted).draw);
    shown_ = wanted;
  }
  painted_over_ = false;
  return plays;
}

}  // namespace vismo
