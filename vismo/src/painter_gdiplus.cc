// The GDI+ painter: Painter and Surface (painter.h) on Windows. The only
// file of the runtime that knows GDI+.
//
// A surface is a 32-bit top-down DIB section whose bits GDI+ also sees as
// a premultiplied ARGB bitmap: GDI+ draws into the bits (with
// antialiasing), read_pixels() reads them as they are, and the Win32
// window (window_win32.cc) shows them with BitBlt from the DIB section.
//
// Text is drawn with the fonts that lie beside the program (every .ttf
// there, the DejaVu fonts as shipped), loaded into a private font
// collection: the picture does not depend on the fonts a PC has. A text's
// baseline is placed from the family's cell ascent and em height, and it
// is measured with a typographic string format that counts trailing
// spaces, so advances add up as the interpreter expects.
//
// Paths are built here, not by GDI+, so that they follow painter.h: arcs
// become Bezier curves (at most a quarter turn each) joined to the current
// point by a line, and a line or curve without a current point starts a
// figure.
#include <windows.h>
// <windows.h> first: GDI+ builds on its types.
#include <gdiplus.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "painter.h"
#include "painter_gdiplus.h"
#include "snapshot.h"

namespace vismo {

namespace {

namespace gp = Gdiplus;
namespace flat = Gdiplus::DllExports;

// Deleters for the GDI+ and GDI handles a surface owns.
struct GraphicsDeleter {
  void operator()(gp::GpGraphics* g) const { flat::GdipDeleteGraphics(g); }
};
struct ImageDeleter {
  void operator()(gp::GpBitmap* b) const { flat::GdipDisposeImage(b); }
};
struct PathDeleter {
  void operator()(gp::GpPath* p) const { flat::GdipDeletePath(p); }
};
struct PenDeleter {
  void operator()(gp::GpPen* p) const { flat::GdipDeletePen(p); }
};
struct BrushDeleter {
  void operator()(gp::GpSolidFill* b) const { flat::GdipDeleteBrush(b); }
};
struct FontDeleter {
  void operator()(gp::GpFont* f) const { flat::GdipDeleteFont(f); }
};
struct FamilyDeleter {
  void operator()(gp::GpFontFamily* f) const { flat::GdipDeleteFontFamily(f); }
};
struct FormatDeleter {
  void operator()(gp::GpStringFormat* f) const { flat::GdipDeleteStringFormat(f); }
};
struct MatrixDeleter {
  void operator()(gp::GpMatrix* m) const { flat::GdipDeleteMatrix(m); }
};
struct AttributesDeleter {
  void operator()(gp::GpImageAttributes* a) const { flat::GdipDisposeImageAttributes(a); }
};
struct BitmapHandleDeleter {
  void operator()(HBITMAP b) const { DeleteObject(b); }
};
using GraphicsPtr = std::unique_ptr<gp::GpGraphics, GraphicsDeleter>;
using BitmapPtr = std::unique_ptr<gp::GpBitmap, ImageDeleter>;
using PathPtr = std::unique_ptr<gp::GpPath, PathDeleter>;
using PenPtr = std::unique_ptr<gp::GpPen, PenDeleter>;
using BrushPtr = std::unique_ptr<gp::GpSolidFill, BrushDeleter>;
using FontPtr = std::unique_ptr<gp::GpFont, FontDeleter>;
using FamilyPtr = std::unique_ptr<gp::GpFontFamily, FamilyDeleter>;
using FormatPtr = std::unique_ptr<gp::GpStringFormat, FormatDeleter>;
using MatrixPtr = std::unique_ptr<gp::GpMatrix, MatrixDeleter>;
using AttributesPtr = std::unique_ptr<gp::GpImageAttributes, AttributesDeleter>;
using DibPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapHandleDeleter>;

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

gp::ARGB argb(Rgba rgba) {
  return ((rgba & 0xFFU) << 24U) | (rgba >> 8U);
}

// The folder of the running program, with a trailing backslash.
std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = 0;
  while ((n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size()) {
    path.resize(path.size() * 2);
  }
  path.resize(n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// GDI+ for the whole process, started by the first surface and shut down
// with the last one; it also holds the fonts loaded from beside the
// program, and the text layout shared by every painter.
class Session {
 public:
  Session() {
    gp::GdiplusStartupInput input;
    started_ = gp::GdiplusStartup(&token_, &input, nullptr) == gp::Ok;
    if (!started_) return;
    gp::GpFontCollection* fonts = nullptr;
    if (flat::GdipNewPrivateFontCollection(&fonts) == gp::Ok) fonts_ = fonts;
    const std::wstring folder = program_folder();
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"*.ttf").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (fonts_ != nullptr) flat::GdipPrivateAddFontFile(fonts_, (folder + found.cFileName).c_str());
      } while (FindNextFileW(search, &found) != 0);
      FindClose(search);
    }
    gp::GpStringFormat* typographic = nullptr;
    gp::GpStringFormat* format = nullptr;
    if (flat::GdipStringFormatGetGenericTypographic(&typographic) == gp::Ok &&
        flat::GdipCloneStringFormat(typographic, &format) == gp::Ok) {
      format_.reset(format);
      flat::GdipSetStringFormatFlags(format, gp::StringFormatFlagsMeasureTrailingSpaces | gp::StringFormatFlagsNoWrap |
                                                 gp::StringFormatFlagsNoClip);
    }
  }
  ~Session() {
    faces_.clear();
    format_.reset();
    if (fonts_ != nullptr) flat::GdipDeletePrivateFontCollection(&fonts_);
    if (started_) gp::GdiplusShutdown(token_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool started() const { return started_; }
  const gp::GpStringFormat* format() const { return format_.get(); }

  // A family and weight: the family, its style, and its ascent and
  // descent per unit of em size.
  struct Face {
    FamilyPtr family;
    int style = gp::FontStyleRegular;
    double ascent = 0.0;
    double descent = 0.0;
    std::map<double, FontPtr> fonts;  // by em size
  };

  Face& face(const std::string& family, bool bold) {
    auto key = std::make_pair(family, bold);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    Face face;
    face.style = bold ? gp::FontStyleBold : gp::FontStyleRegular;
    const std::wstring name = widen(family);
    gp::GpFontFamily* found = nullptr;
    // The fonts beside the program first, then the system's, then any sans.
    if ((fonts_ == nullptr || flat::GdipCreateFontFamilyFromName(name.c_str(), fonts_, &found) != gp::Ok) &&
        flat::GdipCreateFontFamilyFromName(name.c_str(), nullptr, &found) != gp::Ok) {
      if (warned_.emplace(family).second) {
        std::fprintf(stderr, "vismo: no font %s beside the program or on this system; using a sans-serif font\n",
                     family.c_str());
      }
      flat::GdipGetGenericFontFamilySansSerif(&found);
    }
    face.family.reset(found);
    UINT16 em = 0;
    UINT16 ascent = 0;
    UINT16 descent = 0;
    flat::GdipGetEmHeight(found, face.style, &em);
    flat::GdipGetCellAscent(found, face.style, &ascent);
    flat::GdipGetCellDescent(found, face.style, &descent);
    if (em > 0) {
      face.ascent = static_cast<double>(ascent) / em;
      face.descent = static_cast<double>(descent) / em;
    }
    return faces_.emplace(std::move(key), std::move(face)).first->second;
  }

  gp::GpFont* font(Face& face, double size) {
    auto it = face.fonts.find(size);
    if (it != face.fonts.end()) return it->second.get();
    gp::GpFont* font = nullptr;
    flat::GdipCreateFont(face.family.get(), static_cast<gp::REAL>(size), face.style, gp::UnitPixel, &font);
    return face.fonts.emplace(size, FontPtr(font)).first->second.get();
  }

 private:
  ULONG_PTR token_ = 0;
  bool started_ = false;
  gp::GpFontCollection* fonts_ = nullptr;
  FormatPtr format_;
  std::map<std::pair<std::string, bool>, Face> faces_;
  std::set<std::string> warned_;
};

std::shared_ptr<Session> session() {
  static std::weak_ptr<Session> current;
  auto s = current.lock();
  if (!s) {
    s = std::make_shared<Session>();
    current = s;
  }
  return s;
}

// Statuses that mean the painter cannot go on (not a degenerate shape).
bool fatal(gp::GpStatus status) {
  return status == gp::OutOfMemory || status == gp::Win32Error || status == gp::GdiplusNotInitialized;
}

class GdiplusPainter final : public Painter {
 public:
  GdiplusPainter(std::shared_ptr<Session> session, gp::GpGraphics* graphics)
      : session_(std::move(session)), g_(graphics) {
    gp::GpPath* path = nullptr;
    check(flat::GdipCreatePath(gp::FillModeWinding, &path));
    path_.reset(path);
    flat::GdipSetPageUnit(g_, gp::UnitPixel);
    // Pixel (i, j) covers [i, i+1) x [j, j+1), as in the other painters.
    flat::GdipSetPixelOffsetMode(g_, gp::PixelOffsetModeHalf);
    flat::GdipSetSmoothingMode(g_, gp::SmoothingModeAntiAlias);
    flat::GdipSetTextRenderingHint(g_, gp::TextRenderingHintAntiAlias);
    flat::GdipSetInterpolationMode(g_, gp::InterpolationModeHighQualityBilinear);
    flat::GdipSetCompositingMode(g_, gp::CompositingModeSourceOver);
  }

  void save() override {
    gp::GraphicsState state = 0;
    check(flat::GdipSaveGraphics(g_, &state));
    saved_.push_back({state, blend_, transform_});
  }
  void restore() override {
    if (saved_.empty()) return;
    check(flat::GdipRestoreGraphics(g_, saved_.back().state));
    set_blend(saved_.back().blend);
    transform_ = saved_.back().transform;
    saved_.pop_back();
  }

  void set_transform(const Transform& t) override {
    transform_ = t;
    gp::GpMatrix* m = nullptr;
    check(flat::GdipCreateMatrix2(static_cast<gp::REAL>(t.xx), static_cast<gp::REAL>(t.yx), static_cast<gp::REAL>(t.xy),
                                  static_cast<gp::REAL>(t.yy), static_cast<gp::REAL>(t.x0), static_cast<gp::REAL>(t.y0),
                                  &m));
    const MatrixPtr matrix(m);
    if (matrix) check(flat::GdipSetWorldTransform(g_, matrix.get()));
  }

  void clip_rect(double x0, double y0, double x1, double y1) override {
    check(flat::GdipSetClipRect(g_, static_cast<gp::REAL>(std::min(x0, x1)), static_cast<gp::REAL>(std::min(y0, y1)),
                                static_cast<gp::REAL>(std::abs(x1 - x0)), static_cast<gp::REAL>(std::abs(y1 - y0)),
                                gp::CombineModeIntersect));
  }

  void set_blend(Blend blend) override {
    blend_ = blend;
    check(flat::GdipSetCompositingMode(
        g_, blend == Blend::copy ? gp::CompositingModeSourceCopy : gp::CompositingModeSourceOver));
  }

  void new_path() override {
    flat::GdipResetPath(path_.get());
    has_current_ = false;
  }
  void move_to(double x, double y) override {
    flat::GdipStartPathFigure(path_.get());
    current_x_ = start_x_ = x;
    current_y_ = start_y_ = y;
    has_current_ = true;
  }
  void line_to(double x, double y) override {
    if (!has_current_) {
      move_to(x, y);
      return;
    }
    flat::GdipAddPathLine(path_.get(), f(current_x_), f(current_y_), f(x), f(y));
    current_x_ = x;
    current_y_ = y;
  }
  void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) override {
    if (!has_current_) move_to(x1, y1);
    flat::GdipAddPathBezier(path_.get(), f(current_x_), f(current_y_), f(x1), f(y1), f(x2), f(y2), f(x3), f(y3));
    current_x_ = x3;
    current_y_ = y3;
  }
  void arc(double cx, double cy, double r, double a1, double a2) override {
    constexpr double turn = 2.0 * std::numbers::pi;
    while (a2 < a1) a2 += turn;
    const double sx = cx + r * std::cos(a1);
    const double sy = cy + r * std::sin(a1);
    if (has_current_) {
      line_to(sx, sy);
    } else {
      move_to(sx, sy);
    }
    const double sweep = a2 - a1;
    if (sweep <= 0.0 || r <= 0.0) return;
    const int segments = std::max(1, static_cast<int>(std::ceil(sweep / (std::numbers::pi / 2.0) - 1e-9)));
    const double step = sweep / segments;
    const double handle = 4.0 / 3.0 * std::tan(step / 4.0) * r;
    double a = a1;
    for (int i = 0; i < segments; ++i) {
      const double b = i + 1 == segments ? a2 : a + step;
      const double ca = std::cos(a);
      const double sa = std::sin(a);
      const double cb = std::cos(b);
      const double sb = std::sin(b);
      curve_to(cx + r * ca - handle * sa, cy + r * sa + handle * ca, cx + r * cb + handle * sb,
               cy + r * sb - handle * cb, cx + r * cb, cy + r * sb);
      a = b;
    }
  }
  void close_path() override {
    if (!has_current_) return;
    flat::GdipClosePathFigure(path_.get());
    current_x_ = start_x_;
    current_y_ = start_y_;
  }

  void fill(Rgba colour) override {
    gp::GpSolidFill* brush = nullptr;
    check(flat::GdipCreateSolidFill(argb(colour), &brush));
    const BrushPtr owned(brush);
    if (owned) check(flat::GdipFillPath(g_, owned.get(), path_.get()));
  }

  void stroke(Rgba colour, const StrokeStyle& style) override {
    if (!(style.width > 0.0)) return;
    gp::GpPen* pen = nullptr;
    check(flat::GdipCreatePen1(argb(colour), static_cast<gp::REAL>(style.width), gp::UnitWorld, &pen));
    const PenPtr owned(pen);
    if (!owned) return;
    flat::GdipSetPenLineJoin(pen, style.join == LineJoin::round   ? gp::LineJoinRound
                                  : style.join == LineJoin::bevel ? gp::LineJoinBevel
                                                                  : gp::LineJoinMiter);
    flat::GdipSetPenMiterLimit(pen, 10.0F);
    const gp::GpLineCap cap = style.cap == LineCap::round    ? gp::LineCapRound
                              : style.cap == LineCap::square ? gp::LineCapSquare
                                                             : gp::LineCapFlat;
    flat::GdipSetPenLineCap197819(pen, cap, cap, style.cap == LineCap::round ? gp::DashCapRound : gp::DashCapFlat);
    if (style.dash_on > 0.0) {
      // GDI+ measures dashes in pen widths.
      const double off = style.dash_off > 0.0 ? style.dash_off : style.dash_on;
      const std::array<gp::REAL, 2> dashes{static_cast<gp::REAL>(style.dash_on / style.width),
                                           static_cast<gp::REAL>(off / style.width)};
      flat::GdipSetPenDashArray(pen, dashes.data(), 2);
    }
    check(flat::GdipDrawPath(g_, pen, path_.get()));
  }

  TextExtents measure_text(const Font& font, std::string_view utf8) override {
    Session::Face& face = session_->face(font.family, font.bold);
    TextExtents out;
    out.ascent = face.ascent * font.size;
    out.descent = face.descent * font.size;
    const std::wstring text = widen(utf8);
    if (text.empty()) return out;
    const gp::RectF origin(0.0F, 0.0F, 0.0F, 0.0F);
    gp::RectF box;
    check(flat::GdipMeasureString(g_, text.c_str(), static_cast<INT>(text.size()), session_->font(face, font.size),
                                  &origin, session_->format(), &box, nullptr, nullptr));
    out.advance = box.Width;
    // The ink: the glyphs' outlines, laid out as draw_text lays them out.
    gp::GpPath* outline = nullptr;
    check(flat::GdipCreatePath(gp::FillModeWinding, &outline));
    const PathPtr owned(outline);
    const gp::RectF top_left(0.0F, static_cast<gp::REAL>(-out.ascent), 0.0F, 0.0F);
    gp::RectF ink;
    if (owned &&
        flat::GdipAddPathString(outline, text.c_str(), static_cast<INT>(text.size()), face.family.get(), face.style,
                                static_cast<gp::REAL>(font.size), &top_left, session_->format()) == gp::Ok &&
        flat::GdipGetPathWorldBounds(outline, &ink, nullptr, nullptr) == gp::Ok && ink.Width > 0.0F) {
      out.ink_x0 = ink.X;
      out.ink_y0 = ink.Y;
      out.ink_x1 = ink.X + ink.Width;
      out.ink_y1 = ink.Y + ink.Height;
    }
    return out;
  }

  void draw_text(const Font& font, std::string_view utf8, double x, double y, Rgba colour) override {
    const std::wstring text = widen(utf8);
    if (text.empty()) return;
    Session::Face& face = session_->face(font.family, font.bold);
    gp::GpSolidFill* brush = nullptr;
    check(flat::GdipCreateSolidFill(argb(colour), &brush));
    const BrushPtr owned(brush);
    if (!owned) return;
    // GDI+ places the top of the line box at the layout origin; the
    // baseline lies one cell ascent below it.
    const gp::RectF layout(f(x), f(y - face.ascent * font.size), 0.0F, 0.0F);
    if (transform_.xx * transform_.yy - transform_.xy * transform_.yx >= 0.0) {
      check(flat::GdipDrawString(g_, text.c_str(), static_cast<INT>(text.size()), session_->font(face, font.size),
                                 &layout, session_->format(), owned.get()));
      return;
    }
    // Text seen in a mirror: drawn as the glyphs' outlines, which follow
    // any transform (drawn text is turned upside down instead under wine).
    gp::GpPath* outline = nullptr;
    check(flat::GdipCreatePath(gp::FillModeWinding, &outline));
    const PathPtr glyphs(outline);
    if (glyphs &&
        flat::GdipAddPathString(outline, text.c_str(), static_cast<INT>(text.size()), face.family.get(), face.style,
                                static_cast<gp::REAL>(font.size), &layout, session_->format()) == gp::Ok) {
      check(flat::GdipFillPath(g_, owned.get(), outline));
    }
  }

  bool failed() const override { return failed_; }

 private:
  static gp::REAL f(double v) { return static_cast<gp::REAL>(v); }
  void check(gp::GpStatus status) {
    if (fatal(status)) failed_ = true;
  }

  std::shared_ptr<Session> session_;
  gp::GpGraphics* g_;
  PathPtr path_;
  bool has_current_ = false;
  double current_x_ = 0.0;
  double current_y_ = 0.0;
  double start_x_ = 0.0;
  double start_y_ = 0.0;
  Blend blend_ = Blend::over;
  Transform transform_;  // as set_transform last set it
  struct Saved {
    gp::GraphicsState state;
    Blend blend;
    Transform transform;
  };
  std::vector<Saved> saved_;
  bool failed_ = false;
};

class GdiplusSurface final : public Surface {
 public:
  GdiplusSurface(int width, int height)
      : session_(session()), width_(std::max(width, 1)), height_(std::max(height, 1)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dib_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    bits_ = static_cast<std::uint8_t*>(bits);
    gp::GpBitmap* bitmap = nullptr;
    gp::GpGraphics* graphics = nullptr;
    if (session_->started() && bits_ != nullptr &&
        flat::GdipCreateBitmapFromScan0(width_, height_, row_bytes(), PixelFormat32bppPARGB, bits_, &bitmap) ==
            gp::Ok) {
      bitmap_.reset(bitmap);
      if (flat::GdipGetImageGraphicsContext(bitmap, &graphics) == gp::Ok) graphics_.reset(graphics);
    }
    if (!graphics_) {
      std::fputs("vismo: GDI+ could not make a surface; drawing nothing\n", stderr);
      return;
    }
    painter_ = std::make_unique<GdiplusPainter>(session_, graphics_.get());
  }
  ~GdiplusSurface() override {
    painter_.reset();
    graphics_.reset();
    bitmap_.reset();
  }
  GdiplusSurface(const GdiplusSurface&) = delete;
  GdiplusSurface& operator=(const GdiplusSurface&) = delete;

  int width() const override { return width_; }
  int height() const override { return height_; }
  Painter& painter() override { return painter_ ? static_cast<Painter&>(*painter_) : broken_; }

  void draw_scaled(const Surface& source, double x, double y, double sx, double sy) override {
    const auto* other = dynamic_cast<const GdiplusSurface*>(&source);
    if (other == nullptr || !graphics_ || !other->bitmap_) return;
    other->sync();
    gp::GpGraphics* g = graphics_.get();
    gp::GraphicsState state = 0;
    flat::GdipSaveGraphics(g, &state);
    flat::GdipResetWorldTransform(g);
    flat::GdipSetCompositingMode(g, gp::CompositingModeSourceCopy);
    gp::GpImageAttributes* attributes = nullptr;
    flat::GdipCreateImageAttributes(&attributes);
    const AttributesPtr owned(attributes);
    // Edge pixels are repeated outwards, not faded to transparent.
    if (owned) flat::GdipSetImageAttributesWrapMode(attributes, gp::WrapModeTileFlipXY, 0, FALSE);
    flat::GdipDrawImageRectRect(g, other->bitmap_.get(), static_cast<gp::REAL>(x), static_cast<gp::REAL>(y),
                                static_cast<gp::REAL>(other->width_ * sx), static_cast<gp::REAL>(other->height_ * sy),
                                0.0F, 0.0F, static_cast<gp::REAL>(other->width_), static_cast<gp::REAL>(other->height_),
                                gp::UnitPixel, attributes, nullptr, nullptr);
    flat::GdipRestoreGraphics(g, state);
  }

  void read_pixels(const DeviceRect& rect, std::vector<std::uint32_t>& out) const override {
    out.clear();
    const int x0 = std::clamp(rect.x0, 0, width_);
    const int y0 = std::clamp(rect.y0, 0, height_);
    const int x1 = std::clamp(rect.x1, x0, width_);
    const int y1 = std::clamp(rect.y1, y0, height_);
    if (bits_ == nullptr || x1 <= x0 || y1 <= y0) return;
    sync();
    const auto row = static_cast<std::size_t>(x1 - x0);
    out.resize(row * static_cast<std::size_t>(y1 - y0));
    for (int y = y0; y < y1; ++y) {
      std::memcpy(out.data() + static_cast<std::size_t>(y - y0) * row,
                  bits_ + static_cast<std::ptrdiff_t>(y) * row_bytes() + static_cast<std::ptrdiff_t>(x0) * 4, row * 4);
    }
  }

  void read_pixels(const DeviceRect& rect, std::uint32_t* out, std::ptrdiff_t stride) const override {
    if (bits_ == nullptr || rect.empty() || rect.x0 < 0 || rect.y0 < 0 || rect.x1 > width_ || rect.y1 > height_) {
      return;
    }
    sync();
    auto* bytes = reinterpret_cast<std::uint8_t*>(out);
    const auto row = static_cast<std::size_t>(rect.width()) * 4;
    for (int y = rect.y0; y < rect.y1; ++y) {
      std::memcpy(bytes + static_cast<std::ptrdiff_t>(y - rect.y0) * stride,
                  bits_ + static_cast<std::ptrdiff_t>(y) * row_bytes() + static_cast<std::ptrdiff_t>(rect.x0) * 4, row);
    }
  }

  // The DIB section, for a window to show (after sync()).
  HBITMAP dib() const { return dib_.get(); }
  // Waits until GDI+ has written everything into the bits.
  void sync() const {
    if (graphics_) flat::GdipFlush(graphics_.get(), gp::FlushIntentionSync);
    GdiFlush();
  }
  gp::GpBitmap* bitmap() const { return bitmap_.get(); }

 private:
  int row_bytes() const { return width_ * 4; }

  // A painter that draws nothing, for a surface GDI+ could not make.
  class BrokenPainter final : public Painter {
   public:
    void save() override {}
    void restore() override {}
    void set_transform(const Transform& /*transform*/) override {}
    void clip_rect(double /*x0*/, double /*y0*/, double /*x1*/, double /*y1*/) override {}
    void set_blend(Blend /*blend*/) override {}
    void new_path() override {}
    void move_to(double /*x*/, double /*y*/) override {}
    void line_to(double /*x*/, double /*y*/) override {}
    void curve_to(double /*x1*/, double /*y1*/, double /*x2*/, double /*y2*/, double /*x3*/, double /*y3*/) override {}
    void arc(double /*cx*/, double /*cy*/, double /*r*/, double /*a1*/, double /*a2*/) override {}
    void close_path() override {}
    void fill(Rgba /*colour*/) override {}
    void stroke(Rgba /*colour*/, const StrokeStyle& /*style*/) override {}
    TextExtents measure_text(const Font& /*font*/, std::string_view /*utf8*/) override { return {}; }
    void draw_text(const Font& /*font*/, std::string_view /*utf8*/, double /*x*/, double /*y*/,
                   Rgba /*colour*/) override {}
    bool failed() const override { return true; }
  };

  std::shared_ptr<Session> session_;
  int width_;
  int height_;
  DibPtr dib_;
  std::uint8_t* bits_ = nullptr;
  BitmapPtr bitmap_;
  GraphicsPtr graphics_;
  std::unique_ptr<GdiplusPainter> painter_;
  BrokenPainter broken_;
};

// The class id of GDI+'s PNG encoder.
bool png_encoder(CLSID& clsid) {
  UINT count = 0;
  UINT size = 0;
  if (flat::GdipGetImageEncodersSize(&count, &size) != gp::Ok || size == 0) return false;
  std::vector<std::uint8_t> buffer(size);
  auto* codecs = reinterpret_cast<gp::ImageCodecInfo*>(buffer.data());
  if (flat::GdipGetImageEncoders(count, size, codecs) != gp::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring_view(codecs[i].MimeType) == L"image/png") {
      clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<Surface> make_surface(int width, int height) {
  return std::make_unique<GdiplusSurface>(width, height);
}

HBITMAP gdiplus_dib(const Surface& surface) {
  const auto* s = dynamic_cast<const GdiplusSurface*>(&surface);
  if (s == nullptr) return nullptr;
  s->sync();
  return s->dib();
}

bool write_png(const Surface& surface, const std::string& path, std::string& why) {
  const auto* s = dynamic_cast<const GdiplusSurface*>(&surface);
  if (s == nullptr || s->bitmap() == nullptr) {
    why = "not a surface of this painter";
    return false;
  }
  CLSID png{};
  if (!png_encoder(png)) {
    why = "GDI+ has no PNG encoder";
    return false;
  }
  s->sync();
  const gp::GpStatus status = flat::GdipSaveImageToFile(s->bitmap(), widen(path).c_str(), &png, nullptr);
  if (status == gp::Ok) return true;
  why = "GDI+ status " + std::to_string(static_cast<int>(status));
  return false;
}

}  // namespace vismo
