// The window system on the Linux desktop: one SDL2 window.
//
// The window backend (backend_window.cc) drives it through WindowSystem:
// connect() when VisBegin starts the window backend, open() when the scene
// has loaded, then next_event() and present() from inside every VisExec and
// VisMouse. Nothing here decides when to wait, present or quit.
//
// Showing pixels. With a graphics processor, the picture goes into a
// streaming texture (only the rectangle that changed is uploaded) that the
// renderer draws over the window. Without one (OpenGL done by the processor,
// as llvmpipe under Xvfb, or no renderer at all), drawing the texture would
// cost more than painting: the changed rectangle is then copied straight
// into the window's own surface, and only that rectangle is sent to the
// display, whatever the window's size.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "window_system.h"

namespace vismo {

namespace {

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

// Share of the usable display area the window takes at most when it opens.
constexpr double initial_share = 0.85;
// The smallest window, in logical units.
constexpr int min_width = 160;
constexpr int min_height = 120;
// The refresh interval when the display does not tell its rate (Xvfb).
constexpr std::chrono::microseconds default_refresh{16000};

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether `renderer` draws with OpenGL done by the processor. Not when the
// renderer was chosen by name (SDL_RENDER_DRIVER): that choice stands.
bool draws_in_software_gl(SDL_Renderer* renderer) {
  if (std::getenv("SDL_RENDER_DRIVER") != nullptr) return false;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 ||
      std::string_view(info.name).find("opengl") == std::string_view::npos) {
    return false;
  }
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned gl_renderer = 0x1F01;
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get_string != nullptr ? get_string(gl_renderer) : nullptr;
  if (name == nullptr) return false;
  const std::string_view text(reinterpret_cast<const char*>(name));
  return text.find("llvmpipe") != std::string_view::npos || text.find("softpipe") != std::string_view::npos ||
         text.find("Software Rasterizer") != std::string_view::npos || text.find("swrast") != std::string_view::npos;
}

// The name the scene gives a key, or empty for a key the scene cannot name.
std::string key_name(const SDL_Keysym& key) {
  const SDL_Keycode code = key.sym;
  if (code >= SDLK_a && code <= SDLK_z) return std::string(1, static_cast<char>(code));
  if (code >= SDLK_F1 && code <= SDLK_F12) {
    std::string name(1, 'F');
    name += std::to_string(code - SDLK_F1 + 1);
    return name;
  }
  switch (code) {
    case SDLK_TAB:
      return "Tab";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return "Enter";
    case SDLK_ESCAPE:
      return "Escape";
    case SDLK_SPACE:
      return "Space";
    case SDLK_LEFT:
      return "Left";
    case SDLK_RIGHT:
      return "Right";
    case SDLK_UP:
      return "Up";
    case SDLK_DOWN:
      return "Down";
    case SDLK_PLUS:
    case SDLK_KP_PLUS:
      return "+";
    case SDLK_EQUALS:  // "+" is the shifted "=" on many layouts
      return (key.mod & KMOD_SHIFT) != 0 ? "+" : "";
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return "-";
    default:
      return "";
  }
}

class Sdl2Window final : public WindowSystem {
 public:
  Sdl2Window() = default;
  ~Sdl2Window() override;
  Sdl2Window(const Sdl2Window&) = delete;
  Sdl2Window& operator=(const Sdl2Window&) = delete;

  bool connect(std::string& why) override;
  bool open(const std::string& title, int width, int height, std::string& why) override;
  int pixel_width() const override { return output_size().first; }
  int pixel_height() const override { return output_size().second; }
  bool next_event(WindowEvent& event, std::chrono::microseconds timeout) override;
  std::unique_ptr<Surface> make_surface(int width, int height) override { return vismo::make_surface(width, height); }
  void present(const Surface& surface, const DeviceRect& rect) override;
  std::chrono::microseconds refresh_interval() const override { return refresh_; }
  std::string describe() const override { return description_; }

 private:
  std::pair<int, int> output_size() const;
  // Turns an SDL event into `event`; false for one the backend need not see.
  bool translate(const SDL_Event& sdl, WindowEvent& event) const;
  void present_by_texture(const Surface& surface, const DeviceRect& rect);
  void present_by_window_surface(const Surface& surface, const DeviceRect& rect);

  WindowPtr window_;
  RendererPtr renderer_;  // null: the window's own surface shows the pixels
  TexturePtr texture_;
  int texture_width_ = 0;
  int texture_height_ = 0;
  std::vector<std::uint32_t> pixels_;  // the rectangle being presented, reused
  std::chrono::microseconds refresh_ = default_refresh;
  std::string description_;
};

// Starts SDL's video subsystem. It is not shut down when the window goes
// (VisEnd closes the window, and the process ends next): shutting it down
// would unload the display libraries SDL loaded, for no gain, and leave the
// leak checker unable to tell whose their last allocations are
// (tests/window/lsan.supp names the two libraries whose caches stay). A
// later VisBegin starts it again, which SDL counts.
bool Sdl2Window::connect(std::string& why) {
  // The program ends on Ctrl+C as any other; a close of its window is an
  // event for the backend, not SDL's quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A click that brings the window to the front is a click all the same.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");

  // No desktop to show a window on: say so rather than let SDL try every
  // driver (and Wayland's client library complain about its own settings).
  if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY") && !is_set("SDL_VIDEODRIVER")) {
    why = "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = SDL_GetError();
    return false;
  }
  // Without a display SDL falls back to drivers that show nothing; they
  // count only when asked for by name (SDL_VIDEODRIVER).
  const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") && (asked == nullptr || driver != asked)) {
    const char* display = std::getenv("DISPLAY");
    why = std::string("cannot reach the display ") + (display != nullptr ? display : "");
    return false;
  }
  return true;
}

Sdl2Window::~Sdl2Window() {
  texture_.reset();
  renderer_.reset();
  window_.reset();
}

// Opens the window with the proportions of `width` x `height` at the
// largest size that fits a share of the usable display area, centred. It
// is created at that size, not resized after, so that the renderer starts
// with the right viewport.
bool Sdl2Window::open(const std::string& title, int width, int height, std::string& why) {
  SDL_Rect usable{0, 0, 800, 600};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) usable = {0, 0, 800, 600};
  const double aspect = width > 0 && height > 0 ? static_cast<double>(width) / height : 4.0 / 3.0;
  double w = usable.w * initial_share;
  double h = w / aspect;
  if (h > usable.h * initial_share) {
    h = usable.h * initial_share;
    w = h * aspect;
  }
  window_.reset(SDL_CreateWindow(title.c_str(), static_cast<int>(SDL_WINDOWPOS_CENTERED),
                                 static_cast<int>(SDL_WINDOWPOS_CENTERED), std::max(min_width, static_cast<int>(w)),
                                 std::max(min_height, static_cast<int>(h)),
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!window_) {
    why = SDL_GetError();
    return false;
  }
  // No vsync: presenting must never block a play; the backend spaces
  // presents by the refresh interval instead.
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
  if (renderer_ && draws_in_software_gl(renderer_.get())) renderer_.reset();
  std::string shown_by = "window-surface";
  if (!renderer_) {
    // The window's own surface, in the display's memory format, without a
    // renderer of SDL's in between. A display without one (Wayland) gets
    // SDL's software renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window_.get()) == nullptr) {
      renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
      if (!renderer_) {
        why = SDL_GetError();
        return false;
      }
    }
  }
  if (renderer_) {
    SDL_RendererInfo info;
    shown_by = SDL_GetRendererInfo(renderer_.get(), &info) == 0 ? info.name : "unknown";
  }
  SDL_SetWindowMinimumSize(window_.get(), min_width, min_height);
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_.get())), &mode) == 0 &&
      mode.refresh_rate > 0) {
    refresh_ = std::chrono::microseconds(1000000 / mode.refresh_rate);
  }
  description_ = "renderer " + shown_by + " video " + SDL_GetCurrentVideoDriver();
  return true;
}

std::pair<int, int> Sdl2Window::output_size() const {
  int w = 0;
  int h = 0;
  if (renderer_) {
    if (SDL_GetRendererOutputSize(renderer_.get(), &w, &h) != 0) w = h = 0;
  } else if (window_) {
    SDL_GetWindowSizeInPixels(window_.get(), &w, &h);
  }
  if ((w <= 0 || h <= 0) && window_) SDL_GetWindowSize(window_.get(), &w, &h);
  return {std::max(w, 1), std::max(h, 1)};
}

bool Sdl2Window::next_event(WindowEvent& event, std::chrono::microseconds timeout) {
  // SDL waits in whole milliseconds: rounded up, so that a wait never ends
  // before its time.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  SDL_Event sdl;
  while (true) {
    bool got = SDL_PeepEvents(&sdl, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
    if (!got && ms > 0) {
      got = SDL_WaitEventTimeout(&sdl, static_cast<int>(std::min<long long>(ms, 1 << 30))) != 0;
    } else if (!got) {
      SDL_PumpEvents();
      got = SDL_PeepEvents(&sdl, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
    }
    if (!got) return false;
    // An event the backend does not need ends no wait: it is dropped and
    // the queue looked at again (a wait then ends early, which callers
    // allow for).
    if (translate(sdl, event)) return true;
    if (ms > 0) return false;
  }
}

bool Sdl2Window::translate(const SDL_Event& sdl, WindowEvent& event) const {
  event = WindowEvent{};
  // Window coordinates may be points rather than pixels (high density):
  // the centre of the pointed pixel, in drawable pixels.
  auto place = [&](int x, int y) {
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(window_.get(), &ww, &wh);
    const auto [pw, ph] = output_size();
    event.x = (x + 0.5) * (ww > 0 ? static_cast<double>(pw) / ww : 1.0);
    event.y = (y + 0.5) * (wh > 0 ? static_cast<double>(ph) / wh : 1.0);
  };
  switch (sdl.type) {
    case SDL_QUIT:
      event.kind = WindowEvent::Kind::close;
      return true;
    case SDL_WINDOWEVENT:
      switch (sdl.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          event.kind = WindowEvent::Kind::close;
          return true;
        case SDL_WINDOWEVENT_EXPOSED:
          event.kind = WindowEvent::Kind::expose;
          return true;
        default:
          event.kind = WindowEvent::Kind::resize;
          return true;
      }
    case SDL_MOUSEMOTION:
      event.kind = WindowEvent::Kind::pointer_move;
      place(sdl.motion.x, sdl.motion.y);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      place(sdl.button.x, sdl.button.y);
      if (sdl.button.button == SDL_BUTTON_LEFT || sdl.button.button == SDL_BUTTON_RIGHT) {
        event.kind = sdl.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::Kind::button_down : WindowEvent::Kind::button_up;
        event.button = sdl.button.button == SDL_BUTTON_LEFT ? 1 : 2;
      } else {
        event.kind = WindowEvent::Kind::pointer_move;  // other buttons only move the pointer
      }
      return true;
    case SDL_KEYDOWN:
      event.key = key_name(sdl.key.keysym);
      if (event.key.empty()) return false;
      event.kind = WindowEvent::Kind::key_down;
      event.shift = (sdl.key.keysym.mod & KMOD_SHIFT) != 0;
      event.ctrl = (sdl.key.keysym.mod & KMOD_CTRL) != 0;
      return true;
    default:
      return false;
  }
}

void Sdl2Window::present(const Surface& surface, const DeviceRect& rect) {
  if (!window_) return;
  const DeviceRect clipped{std::clamp(rect.x0, 0, surface.width()), std::clamp(rect.y0, 0, surface.height()),
                           std::clamp(rect.x1, 0, surface.width()), std::clamp(rect.y1, 0, surface.height())};
  if (renderer_) {
    present_by_texture(surface, clipped);
  } else {
    present_by_window_surface(surface, clipped);
  }
}

void Sdl2Window::present_by_texture(const Surface& surface, const DeviceRect& rect) {
  DeviceRect upload = rect;
  if (!texture_ || texture_width_ != surface.width() || texture_height_ != surface.height()) {
    texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     surface.width(), surface.height()));
    if (!texture_) return;
    SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE);
    SDL_RenderSetViewport(renderer_.get(), nullptr);  // the whole output, whatever events said
    texture_width_ = surface.width();
    texture_height_ = surface.height();
    upload = DeviceRect{0, 0, surface.width(), surface.height()};  // a new texture holds nothing yet
  }
  if (!upload.empty()) {
    surface.read_pixels(upload, pixels_);
    const SDL_Rect area{upload.x0, upload.y0, upload.width(), upload.height()};
    SDL_UpdateTexture(texture_.get(), &area, pixels_.data(), upload.width() * 4);
  }
  SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
  SDL_RenderPresent(renderer_.get());
}

void Sdl2Window::present_by_window_surface(const Surface& surface, const DeviceRect& rect) {
  SDL_Surface* target = SDL_GetWindowSurface(window_.get());  // made again by SDL after a resize
  if (target == nullptr) return;
  // The window may have been resized since the picture was painted: what
  // both cover now; the resize event brings a picture of the new size.
  const DeviceRect area{rect.x0, rect.y0, std::min(rect.x1, target->w), std::min(rect.y1, target->h)};
  if (area.empty()) return;
  const SDL_Rect sdl_area{area.x0, area.y0, area.width(), area.height()};
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  auto* destination = static_cast<unsigned char*>(target->pixels) + static_cast<std::ptrdiff_t>(area.y0) * target->pitch +
                      static_cast<std::ptrdiff_t>(area.x0) * target->format->BytesPerPixel;
  const Uint32 format = target->format->format;
  if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_XRGB8888) {
    // The painter's own layout (the picture is opaque): straight into the
    // memory the display is sent.
    surface.read_pixels(area, reinterpret_cast<std::uint32_t*>(destination), target->pitch);
  } else {
    surface.read_pixels(area, pixels_);
    SDL_ConvertPixels(area.width(), area.height(), SDL_PIXELFORMAT_ARGB8888, pixels_.data(), area.width() * 4, format,
                      destination, target->pitch);
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  SDL_UpdateWindowSurfaceRects(window_.get(), &sdl_area, 1);
}

}  // namespace

std::unique_ptr<WindowSystem> make_window_system() {
  return std::make_unique<Sdl2Window>();
}

}  // namespace vismo
