// The Win32 window system (window_system.h): one top-level window of our
// own class, its messages turned into WindowEvents, and pictures shown
// from the GDI+ painter's DIB sections. The only file of the runtime that
// knows the Win32 window API.
//
// The window backend (backend_window.cc) drives it through WindowSystem:
// connect() when VisBegin starts the window backend (the window is made
// then, hidden, so that a missing display is known before the scene
// loads), open() when the scene has loaded, then next_event() and
// present() from inside every VisExec and VisMouse. The program has no
// message loop of its own: next_event() pumps the thread's messages and
// waits in MsgWaitForMultipleObjectsEx. Nothing here decides when to
// wait, present or quit.
//
// The window is per-monitor DPI aware: it works in device pixels, reports
// pixel sizes, and follows WM_DPICHANGED when moved to another monitor.
//
// What is shown lives in a DIB section of the window's own (`shown_`):
// present() copies the presented rectangle into it and has Windows paint
// that rectangle at once (WM_PAINT blits from `shown_`), so the window can
// repaint any part the system asks for without the policy.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>

#include "painter.h"
#include "painter_gdiplus.h"
#include "window_system.h"

namespace vismo {

namespace {

constexpr wchar_t window_class_name[] = L"liftsim.vismo.window";
// Share of the monitor's work area the window takes at most when it opens,
// and the smallest drawing area, in logical units (as on the Linux desktop).
constexpr double initial_share = 0.85;
constexpr int min_width = 160;
constexpr int min_height = 120;

struct WindowDeleter {
  void operator()(HWND window) const { DestroyWindow(window); }
};
struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct HandleDeleter {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using WindowPtr = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;
using DcPtr = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;
using HandlePtr = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleDeleter>;

// `what`, with the system's error code.
std::string failure(const char* what) {
  std::string text(what);
  text += ", error ";
  text += std::to_string(GetLastError());
  return text;
}

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Per-monitor DPI awareness, asked for once before the first window, in
// the best form this Windows knows (functions looked up by name, since
// older systems lack them).
void become_dpi_aware() {
  static bool done = false;
  if (done) return;
  done = true;
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return;
  using ContextFunction = BOOL(WINAPI*)(HANDLE);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): how GetProcAddress is used
  if (auto set_context = reinterpret_cast<ContextFunction>(
          reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (set_context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) != 0) return;
  }
  using AwareFunction = BOOL(WINAPI*)();
  if (auto set_aware =
          reinterpret_cast<AwareFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")))) {
    set_aware();
  }
}

// The DPI of the window's monitor (96 is 100 %).
unsigned window_dpi(HWND window) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  using DpiFunction = UINT(WINAPI*)(HWND);
  if (auto dpi_for_window =
          user32 == nullptr
              ? nullptr
              : reinterpret_cast<DpiFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))) {
    if (const UINT dpi = dpi_for_window(window); dpi > 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : 96U;
}

// The name the scene gives a key, or empty for a key the scene cannot
// name. "+" and "-" are the characters the key types (with the shift
// state), wherever the keyboard layout puts them.
std::string key_name(WPARAM key, LPARAM lparam) {
  if (key >= 'A' && key <= 'Z') return std::string(1, static_cast<char>('a' + (key - 'A')));
  if (key >= VK_F1 && key <= VK_F12) {
    std::string name(1, 'F');
    name += std::to_string(key - VK_F1 + 1);
    return name;
  }
  switch (key) {
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Escape";
    case VK_SPACE: return "Space";
    case VK_LEFT: return "Left";
    case VK_RIGHT: return "Right";
    case VK_UP: return "Up";
    case VK_DOWN: return "Down";
    case VK_ADD: return "+";
    case VK_SUBTRACT: return "-";
    default: break;
  }
  BYTE keyboard[256] = {};
  if (GetKeyboardState(keyboard) == 0) return {};
  wchar_t typed[4] = {};
  const UINT scan = (static_cast<UINT>(lparam) >> 16U) & 0xFFU;
  if (ToUnicode(static_cast<UINT>(key), scan, keyboard, typed, 4, 0) == 1) {
    if (typed[0] == L'+') return "+";
    if (typed[0] == L'-') return "-";
  }
  return {};
}

class Win32Window final : public WindowSystem {
 public:
  Win32Window() = default;
  ~Win32Window() override {
    window_.reset();  // before the DIB it paints from
  }
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Makes the window, hidden: under wine without a display, and on a
  // Windows session without a desktop, CreateWindowExW fails here.
  bool connect(std::string& why) override {
    become_dpi_aware();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32Window::procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.lpszClassName = window_class_name;
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      why = failure("no window class could be registered");
      return false;
    }
    HWND window = CreateWindowExW(0, window_class_name, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (window == nullptr) {
      why = failure("no display (CreateWindowExW failed)");
      return false;
    }
    window_.reset(window);
    return true;
  }

  // Gives the window its title and the proportions of `width` x `height`
  // at the largest size that fits a share of the monitor's work area,
  // centred, and shows it.
  bool open(const std::string& title, int width, int height, std::string& why) override {
    if (!window_) {
      why = "no window (connect() failed)";
      return false;
    }
    HWND window = window_.get();
    SetWindowTextW(window, widen(title).c_str());
    fit_to_screen(width, height);
    // The first ShowWindow of a program takes the show value its starter
    // passed, and here that value is the launch code, not a way to show a
    // window: the second call shows it normally whatever the first did.
    ShowWindow(window, SW_SHOWNORMAL);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    update_size();
    UpdateWindow(window);
    return true;
  }

  int pixel_width() const override { return width_; }
  int pixel_height() const override { return height_; }

  bool next_event(WindowEvent& event, std::chrono::microseconds timeout) override {
    pump();
    if (events_.empty() && timeout.count() > 0) {
      wait(timeout);
      pump();
    }
    if (events_.empty()) return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
  }

  std::unique_ptr<Surface> make_surface(int width, int height) override { return vismo::make_surface(width, height); }

  void present(const Surface& surface, const DeviceRect& rect) override {
    HBITMAP source = gdiplus_dib(surface);
    if (source == nullptr || !window_) return;
    ensure_shown(surface.width(), surface.height());
    const int x0 = std::clamp(rect.x0, 0, surface.width());
    const int y0 = std::clamp(rect.y0, 0, surface.height());
    const int x1 = std::clamp(rect.x1, x0, surface.width());
    const int y1 = std::clamp(rect.y1, y0, surface.height());
    if (x1 <= x0 || y1 <= y0) return;
    HDC source_dc = CreateCompatibleDC(nullptr);
    const DcPtr owned(source_dc);
    HGDIOBJ previous = SelectObject(source_dc, source);
    BitBlt(shown_dc_.get(), x0, y0, x1 - x0, y1 - y0, source_dc, x0, y0, SRCCOPY);
    SelectObject(source_dc, previous);
    const RECT changed{x0, y0, x1, y1};
    InvalidateRect(window_.get(), &changed, FALSE);
    UpdateWindow(window_.get());
  }

  std::chrono::microseconds refresh_interval() const override {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    MONITORINFOEXW monitor{};
    monitor.cbSize = sizeof monitor;
    const wchar_t* device = nullptr;
    if (window_ && GetMonitorInfoW(MonitorFromWindow(window_.get(), MONITOR_DEFAULTTONEAREST), &monitor) != 0) {
      device = monitor.szDevice;
    }
    DWORD hertz = 60;
    if (EnumDisplaySettingsW(device, ENUM_CURRENT_SETTINGS, &mode) != 0 && mode.dmDisplayFrequency > 1) {
      hertz = mode.dmDisplayFrequency;
    }
    return std::chrono::microseconds(1000000 / hertz);
  }

  std::string describe() const override {
    std::string text = "video win32 dpi ";
    text += std::to_string(window_ ? window_dpi(window_.get()) : 96U);
    text += " refresh ";
    text += std::to_string(1000000 / std::max<std::int64_t>(refresh_interval().count(), 1));
    text += " Hz";
    return text;
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      LRESULT result = 0;
      if (self->handle(window, message, wparam, lparam, result)) return result;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // True when the message was handled, with its result in `result`.
  bool handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    switch (message) {
      case WM_ERASEBKGND:
        result = 1;  // everything is painted from shown_
        return true;
      case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window, &paint);
        const RECT& r = paint.rcPaint;
        if (shown_dc_) {
          BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, shown_dc_.get(), r.left, r.top, SRCCOPY);
          // What lies beyond the last picture (a window grown since) is black.
          fill_beyond(dc, r);
        } else {
          FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        EndPaint(window, &paint);
        return true;
      }
      case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        RECT frame{0, 0, min_pixel_width_, min_pixel_height_};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE, 0);
        limits->ptMinTrackSize.x = frame.right - frame.left;
        limits->ptMinTrackSize.y = frame.bottom - frame.top;
        return true;
      }
      case WM_SIZE:
        if (update_size()) push(WindowEvent::Kind::resize);
        return false;
      case WM_DPICHANGED: {
        // Windows suggests the window's rectangle at the new DPI.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
      }
      case WM_MOUSEMOVE: push_pointer(WindowEvent::Kind::pointer_move, lparam, 0); return true;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
        SetCapture(window);
        push_pointer(WindowEvent::Kind::button_down, lparam,
                     message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK ? 1 : 2);
        return true;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
        if ((wparam & (MK_LBUTTON | MK_RBUTTON)) == 0) ReleaseCapture();
        push_pointer(WindowEvent::Kind::button_up, lparam, message == WM_LBUTTONUP ? 1 : 2);
        return true;
      case WM_KEYDOWN: {
        WindowEvent event;
        event.kind = WindowEvent::Kind::key_down;
        event.key = key_name(wparam, lparam);
        if (event.key.empty()) return false;
        event.shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        event.ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        push(std::move(event));
        return true;
      }
      case WM_CLOSE:
        // The policy decides; Alt+F4 and the close box both come here.
        push(WindowEvent::Kind::close);
        return true;
      default: return false;
    }
  }

  void push(WindowEvent event) { events_.push_back(std::move(event)); }
  void push(WindowEvent::Kind kind) {
    WindowEvent event;
    event.kind = kind;
    push(std::move(event));
  }
  void push_pointer(WindowEvent::Kind kind, LPARAM lparam, int button) {
    WindowEvent event;
    event.kind = kind;
    event.x = GET_X_LPARAM(lparam);
    event.y = GET_Y_LPARAM(lparam);
    event.button = button;
    push(std::move(event));
  }

  // Dispatches every message waiting for this thread.
  void pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
      if (message.message == WM_QUIT) {
        // Not ours to end the program: the policy closes on a close event.
        push(WindowEvent::Kind::close);
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // Waits until a message arrives or `timeout` passes, to the
  // microsecond where the system has high-resolution timers.
  void wait(std::chrono::microseconds timeout) {
    if (!timer_) {
      // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, where known; else a plain one.
      HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x00000002, TIMER_ALL_ACCESS);
      if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
      timer_.reset(timer);
    }
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(timeout.count()) * 10;  // relative, in 100 ns
    if (timer_ && SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE) != 0) {
      HANDLE handles[] = {timer_.get()};
      MsgWaitForMultipleObjectsEx(1, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      CancelWaitableTimer(timer_.get());
      return;
    }
    const auto ms = static_cast<DWORD>((timeout.count() + 999) / 1000);
    MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }

  void fit_to_screen(int width, int height) {
    HWND window = window_.get();
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT area = monitor.rcWork;
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE, 0);
    const int frame_w = frame.right - frame.left;
    const int frame_h = frame.bottom - frame.top;
    const double usable_w = std::max(1, static_cast<int>(area.right - area.left) - frame_w);
    const double usable_h = std::max(1, static_cast<int>(area.bottom - area.top) - frame_h);
    const double aspect = width > 0 && height > 0 ? static_cast<double>(width) / height : 4.0 / 3.0;
    double w = usable_w * initial_share;
    double h = w / aspect;
    if (h > usable_h * initial_share) {
      h = usable_h * initial_share;
      w = h * aspect;
    }
    const double scale = window_dpi(window) / 96.0;
    min_pixel_width_ = static_cast<int>(min_width * scale);
    min_pixel_height_ = static_cast<int>(min_height * scale);
    const int outer_w = std::max(min_pixel_width_, static_cast<int>(w)) + frame_w;
    const int outer_h = std::max(min_pixel_height_, static_cast<int>(h)) + frame_h;
    const int left = area.left + std::max(0, static_cast<int>((area.right - area.left - outer_w) / 2));
    const int top = area.top + std::max(0, static_cast<int>((area.bottom - area.top - outer_h) / 2));
    SetWindowPos(window, nullptr, left, top, outer_w, outer_h, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // True when the drawing area's size changed.
  bool update_size() {
    RECT client{};
    if (!window_ || GetClientRect(window_.get(), &client) == 0) return false;
    const int w = std::max(1, static_cast<int>(client.right - client.left));
    const int h = std::max(1, static_cast<int>(client.bottom - client.top));
    if (w == width_ && h == height_) return false;
    width_ = w;
    height_ = h;
    return true;
  }

  // shown_ at the size of the pictures presented, keeping what it shows
  // where the sizes overlap.
  void ensure_shown(int width, int height) {
    if (shown_ && width == shown_width_ && height == shown_height_) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    BitmapPtr bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    DcPtr dc(CreateCompatibleDC(nullptr));
    if (!bitmap || !dc) return;
    SelectObject(dc.get(), bitmap.get());
    if (shown_dc_) BitBlt(dc.get(), 0, 0, shown_width_, shown_height_, shown_dc_.get(), 0, 0, SRCCOPY);
    shown_dc_ = std::move(dc);  // the old DC goes first, releasing the old bitmap
    shown_ = std::move(bitmap);
    shown_width_ = width;
    shown_height_ = height;
  }

  void fill_beyond(HDC dc, const RECT& r) const {
    auto* black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (r.right > shown_width_) {
      const RECT right{std::max(static_cast<LONG>(shown_width_), r.left), r.top, r.right, r.bottom};
      FillRect(dc, &right, black);
    }
    if (r.bottom > shown_height_) {
      const RECT below{r.left, std::max(static_cast<LONG>(shown_height_), r.top), r.right, r.bottom};
      FillRect(dc, &below, black);
    }
  }

  WindowPtr window_;
  int width_ = 0;
  int height_ = 0;
  std::deque<WindowEvent> events_;
  HandlePtr timer_;
  BitmapPtr shown_;
  DcPtr shown_dc_;
  int shown_width_ = 0;
  int shown_height_ = 0;
  int min_pixel_width_ = min_width;
  int min_pixel_height_ = min_height;
};

}  // namespace

std::unique_ptr<WindowSystem> make_window_system() {
  return std::make_unique<Win32Window>();
}

}  // namespace vismo
