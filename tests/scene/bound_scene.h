// A scene file loaded with every variable bound to storage of the test's
// own, holding what the program holds when its main loop starts; the
// scene tests set variables by name and play commands on a canvas.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend.h"
#include "scene.h"

namespace vismo::testing_scene {

// A scene file with every variable bound to storage of its type.
class Bound {
 public:
  explicit Bound(const char* path) {
    std::vector<Diagnostic> diagnostics;
    auto loaded = load_scene_file(path, diagnostics);
    if (!loaded) throw std::runtime_error(diagnostics.empty() ? path : diagnostics.front().to_string());
    scene_ = std::make_unique<Scene>(std::move(*loaded));
    bindings_ = std::make_unique<Bindings>(*scene_);
    storage_.resize(scene_->variables.size());
    for (std::size_t i = 0; i < storage_.size(); ++i) bindings_->bind(static_cast<int>(i), storage_[i].data());
    reset();
  }

  // Every variable back to what the program holds when its main loop
  // starts (KL 1: English).
  void reset() {
    for (Slot& slot : storage_) slot.fill(std::byte{0});
    for (const Variable& v : scene_->variables) {
      if (v.type == VarType::colour) number(v.name, 3);
    }
    for (const char* on : {"colvis10", "colvis20", "colvis30", "colvis40", "colvis50"}) number(on, 4);
    number("KL", 1);
    cabin(0.0);
    pair("POSPOID", 170, 37);
    number("GODROUE", 45);
    pair("TALCAISS", 1, 0.5);
    pair("TALKONTP", 1, 1);
    pair("POSPNTP", 250, -200);
    pair("POSPNTR", 250, -200);
    text("AXELP", "1.0");
    text("MASSP", "100");
    text("MASKP", "200");
    text("FROTP", "500");
    for (const char* figure : {"B1", "B2", "B3", "B4", "B6", "B7", "B8"}) text(figure, "1234");
  }

  const Scene& scene() const { return *scene_; }
  const Bindings& bindings() const { return *bindings_; }
  const Command& command(std::string_view name) const {
    const Command* c = scene_->find_command(name);
    if (c == nullptr) throw std::runtime_error("no command " + std::string(name));
    return *c;
  }

  void number(std::string_view name, double value) {
    const auto [bytes, type] = variable(name);
    if (type == VarType::int16) {
      put(bytes, static_cast<std::int16_t>(value));
    } else if (type == VarType::float32) {
      put(bytes, static_cast<float>(value));
    } else {
      put(bytes, static_cast<std::int32_t>(value));
    }
  }
  void pair(std::string_view name, double x, double y) {
    std::byte* bytes = variable(name).first;
    put(bytes, static_cast<float>(x));
    put(bytes + 4, static_cast<float>(y));
  }
  void text(std::string_view name, std::string_view value) {
    std::byte* bytes = variable(name).first;
    std::memset(bytes, 0, 80);
    put(bytes, static_cast<std::uint8_t>(value.size()));
    std::memcpy(bytes + 1, value.data(), value.size());
  }
  void polyline(std::string_view name, std::vector<std::pair<double, double>> points) {
    std::byte* bytes = variable(name).first;
    std::memset(bytes, 0, 88);
    put(bytes, static_cast<std::int16_t>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
      put(bytes + 8 + 8 * i, static_cast<float>(points[i].first));
      put(bytes + 12 + 8 * i, static_cast<float>(points[i].second));
    }
  }
  // The cabin `metres` above the lower landing, with what moves with it.
  void cabin(double metres) {
    const double y = 70.0 + 50.0 * metres;
    pair("POSCAB", 170, y);
    pair("POSKONTP", 285, 540 - y);
    polyline("CONCABLM", {{170, y + 69}, {170, 524}});
    polyline("CONCABLD", {{285, 520}, {285, 540 - y}});
  }

 private:
  struct alignas(8) Slot : std::array<std::byte, 88> {};

  std::pair<std::byte*, VarType> variable(std::string_view name) {
    for (std::size_t i = 0; i < scene_->variables.size(); ++i) {
      if (scene_->variables[i].name == name) return {storage_[i].data(), scene_->variables[i].type};
    }
    throw std::runtime_error("no variable " + std::string(name));
  }
  template <typename T>
  static void put(std::byte* out, T value) {
    std::memcpy(out, &value, sizeof value);
  }

  std::unique_ptr<Scene> scene_;
  std::unique_ptr<Bindings> bindings_;
  std::vector<Slot> storage_;
};

}  // namespace vismo::testing_scene
