/*
 * Draws the pictures pixel by pixel and turns them into GDI bitmaps and icons. A Canvas collects
 * colours and opacity flags and gives them up as a Picture; PackedDib lays that out as a header
 * with rows, and MakeBitmap copies those rows into a bitmap. Transparency ends in one of two ways:
 * a bitmap gets a background colour in its place, an icon gets a mask built from the same flags.
 */
#include "window/win32/artwork.h"

#include <cstring>

namespace plixo::win32 {
namespace {

// The console palette, 0x00BBGGRR.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kNavy = 0x800000;
constexpr std::uint32_t kTeal = 0x808000;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kOlive = 0x008080;

// Starts wholly transparent; a pixel becomes opaque when it is drawn. Transform affects Fill and
// the shapes built on it, whereas Pixel takes final coordinates and drops those outside the
// picture.
class Canvas {
 public:
  Canvas(int width, int height) {
    picture_.width = width;
    picture_.height = height;
    picture_.pixels.assign(static_cast<size_t>(width * height), 0);
    picture_.opaque.assign(static_cast<size_t>(width * height), false);
  }
  /// Drawing coordinates are scaled and moved before they reach the pixels.
  void Transform(double scaleX, double scaleY, int dx, int dy) {
    sx_ = scaleX;
    sy_ = scaleY;
    dx_ = dx;
    dy_ = dy;
  }
  void Pixel(int x, int y, std::uint32_t colour) {
    if (x < 0 || y < 0 || x >= picture_.width || y >= picture_.height) return;
    const size_t i = static_cast<size_t>(y * picture_.width + x);
    picture_.pixels[i] = colour;
    picture_.opaque[i] = true;
  }
  /// A rectangle of the drawing grid, filled.
  void Fill(int x, int y, int w, int h, std::uint32_t colour) {
    // Both edges are scaled, not the width, so neighbouring rectangles meet without gap or
    // overlap. A line's thickness can therefore vary: at scale 1.32 and offset 4, column 1 covers
    // pixels 5 and 6, column 5 only pixel 11.
    const int x0 = Sx(x), y0 = Sy(y), x1 = Sx(x + w), y1 = Sy(y + h);
    for (int py = y0; py < y1; ++py) {
      for (int px = x0; px < x1; ++px) Pixel(px, py, colour);
    }
  }
  // Both ends are included, hence the + 1: 5 to 11 is seven columns.
  void HLine(int x0, int x1, int y, std::uint32_t colour) { Fill(x0, y, x1 - x0 + 1, 1, colour); }
  void VLine(int x, int y0, int y1, std::uint32_t colour) { Fill(x, y0, 1, y1 - y0 + 1, colour); }
  void Box(int x, int y, int w, int h, std::uint32_t fill, bool highlight) {
    Fill(x, y, w, h, kBlack);
    Fill(x + 1, y + 1, w - 2, h - 2, fill);
    if (highlight) HLine(x + 2, x + w - 3, y + 2, kWhite);
  }
  // Must be the last call on a canvas: the pixel vectors move out, but the width and height that
  // Pixel checks against stay behind.
  Picture Take() { return std::move(picture_); }

 private:
  int Sx(int x) const { return dx_ + static_cast<int>(x * sx_ + 0.5); }
  int Sy(int y) const { return dy_ + static_cast<int>(y * sy_ + 0.5); }
  Picture picture_;
  double sx_ = 1, sy_ = 1;
  int dx_ = 0, dy_ = 0;
};

/// The glyph on a 32 x 32 grid: a root box, a trunk with two branches to two child boxes,
/// and an arrow from the lower child back to the upper one.
void DrawGlyph(Canvas& c, std::uint32_t arrow) {
  // The lines come before the boxes, which cover the ends that run into them: the trunk starts on
  // the root box's bottom row, 9, and the branches end on the children's left edge, column 11.
  c.VLine(5, 9, 25, kGrey);
  c.HLine(5, 11, 14, kGrey);
  c.HLine(5, 11, 25, kGrey);
  c.Box(1, 2, 11, 8, kNavy, true);
  c.Box(11, 11, 11, 7, kRed, true);
  c.Box(11, 22, 11, 7, kTeal, true);
  c.HLine(22, 28, 25, arrow);
  c.VLine(28, 14, 25, arrow);
  c.HLine(25, 28, 14, arrow);
  // Column 22 is the tip, one pixel high, and column 25 is seven high, so the head points left at
  // the upper child box, which ends at column 21.
  for (int i = 0; i < 4; ++i) c.VLine(22 + i, 14 - i, 14 + i, arrow);  // the head
}

}  // namespace

Picture ZarnoLogo() {
  Canvas c(51, 47);
  for (int y = 0; y < 47; ++y) {
    // A light sky from above to below.
    const int r = 0xF4 + (0xC9 - 0xF4) * y / 46, g = 0xF7 + (0xD6 - 0xF7) * y / 46,
              b = 0xFB + (0xE6 - 0xFB) * y / 46;
    // Dividing by 46 makes row 0 exactly the first colour and row 46 the last. Red goes into the
    // low byte, as Picture wants it.
    for (int x = 0; x < 51; ++x) c.Pixel(x, y, static_cast<std::uint32_t>(r | g << 8 | b << 16));
  }
  // Set after the sky is painted; the 32-unit grid then lands on columns 4 to 45 and rows 3 to 42,
  // inside the 51 x 47 picture.
  c.Transform(1.32, 1.25, 4, 3);
  DrawGlyph(c, kOlive);
  return c.Take();
}

Picture WindowIconPicture() {
  Canvas c(32, 32);
  DrawGlyph(c, kBlack);
  return c.Take();
}

Picture MenuFace() {
  Canvas c(16, 16);
  c.VLine(2, 5, 12, kGrey);
  c.HLine(2, 5, 7, kGrey);
  c.HLine(2, 5, 12, kGrey);
  c.Box(0, 1, 6, 4, kNavy, false);
  c.Box(5, 5, 6, 4, kRed, false);
  c.Box(5, 10, 6, 4, kTeal, false);
  c.HLine(11, 14, 12, kBlack);
  c.VLine(14, 7, 12, kBlack);
  c.HLine(12, 14, 7, kBlack);
  c.Pixel(12, 6, kBlack);
  c.Pixel(12, 8, kBlack);
  return c.Take();
}

std::vector<std::uint8_t> PackedDib(const Picture& picture, std::uint32_t back) {
  // Rows of a device-independent bitmap are padded to a multiple of four bytes: 51 pixels take 153
  // bytes and are stored in 156.
  const int stride = (picture.width * 3 + 3) & ~3;
  std::vector<std::uint8_t> out(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(stride * picture.height));
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = picture.width;
  header.biHeight = picture.height;  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(stride * picture.height);
  std::memcpy(out.data(), &header, sizeof header);
  std::uint8_t* bits = out.data() + sizeof header;
  for (int y = 0; y < picture.height; ++y) {
    // The picture's top row goes last: with 47 rows, y = 0 is written to row 46.
    std::uint8_t* row = bits + static_cast<size_t>((picture.height - 1 - y) * stride);
    for (int x = 0; x < picture.width; ++x) {
      const size_t i = static_cast<size_t>(y * picture.width + x);
      const std::uint32_t c = picture.opaque[i] ? picture.pixels[i] : back;
      row[x * 3 + 0] = static_cast<std::uint8_t>(c >> 16);  // blue
      row[x * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<std::uint8_t>(c);
    }
  }
  return out;
}

HBITMAP MakeBitmap(const Picture& picture, std::uint32_t back) {
  const std::vector<std::uint8_t> dib = PackedDib(picture, back);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
  void* bits = nullptr;
  // A 24-bit bitmap has no colour table, so the header alone is enough here. The section has its
  // own pixel memory, which is why the rows are copied and `dib` may go when the function returns.
  HBITMAP bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr && bits != nullptr) {
    std::memcpy(bits, dib.data() + sizeof(BITMAPINFOHEADER), info->bmiHeader.biSizeImage);
  }
  return bitmap;
}

void DrawFramedPicture(const DRAWITEMSTRUCT& item, HBITMAP bitmap, std::uint32_t back) {
  HDC dc = item.hDC;
  const RECT r = item.rcItem;
  HBRUSH fill = CreateSolidBrush(back);
  FillRect(dc, &r, fill);
  DeleteObject(fill);
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  BITMAP size{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof size, &size) == 0) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, bitmap);
  BitBlt(dc, r.left + (r.right - r.left - size.bmWidth) / 2, r.top + (r.bottom - r.top - size.bmHeight) / 2,
         size.bmWidth, size.bmHeight, source, 0, 0, SRCCOPY);
  // The bitmap must be out of the device context before that is deleted, so that its owner can
  // still delete it or select it elsewhere.
  SelectObject(source, old);
  DeleteDC(source);
}

namespace {

HICON MakeIcon(const Picture& picture) {
  // Black under the transparent pixels matters: an icon's colours are XORed onto the screen where
  // the mask is 1, and black leaves the screen as it is.
  HBITMAP colour = MakeBitmap(picture, kBlack);
  // The mask: 1 = transparent, one bit a pixel, rows of whole words.
  const int stride = ((picture.width + 15) / 16) * 2;
  std::vector<std::uint8_t> mask(static_cast<size_t>(stride * picture.height), 0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!picture.opaque[static_cast<size_t>(y * picture.width + x)]) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of its row.
        mask[static_cast<size_t>(y * stride + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  HBITMAP maskBitmap = CreateBitmap(picture.width, picture.height, 1, 1, mask.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = maskBitmap;
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so these two are still ours to delete.
  DeleteObject(colour);
  DeleteObject(maskBitmap);
  return icon;
}

}  // namespace

HICON WindowIcon() {
  // Made on the first call; a null from a failed attempt is kept as well and not tried again.
  static HICON icon = MakeIcon(WindowIconPicture());
  return icon;
}

HICON SmallIcon() {
  static HICON icon = MakeIcon(MenuFace());
  return icon;
}

}  // namespace plixo::win32
