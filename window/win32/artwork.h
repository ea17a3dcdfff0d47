#pragma once
// Windows only: the add-in's pictures as GDI objects, drawn in code (the same small tree
// of boxes joined by a cross-reference arrow as the other front end's).
//
// Ownership: each call makes a new object that the caller owns (DeleteObject /
// DestroyIcon), unless it says otherwise.

#include <cstdint>
#include <vector>

#include "platform/win32/system.h"

namespace plixo::win32 {

/// Pixels as 0x00BBGGRR, rows top-down; `opaque` false = transparent.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::vector<bool> opaque;
};

/// The logo of the reference window (imgZarno) and of the splash: 51 x 47 pixels.
Picture ZarnoLogo();
/// The window icon's picture: 32 x 32, every opaque pixel one of the 16 console colours.
Picture WindowIconPicture();
/// The menu entry's face: 16 x 16, 16 colours on a transparent background (picMenu's
/// black where it goes to the clipboard).
Picture MenuFace();

/// A 24-bit device-independent bitmap of the picture (transparent pixels in `back`).
HBITMAP MakeBitmap(const Picture& picture, std::uint32_t back);
/// The packed 24-bit device-independent bitmap (header and rows bottom-up, as CF_DIB
/// holds it).
std::vector<std::uint8_t> PackedDib(const Picture& picture, std::uint32_t back);
/// Draws an owner-drawn picture control: `back`, a black single-line border on its edge
/// and the bitmap centred (the bitmap is not owned).
void DrawFramedPicture(const DRAWITEMSTRUCT& item, HBITMAP bitmap, std::uint32_t back);
/// The window icon (32 x 32), made once; owned by the library.
HICON WindowIcon();
/// The small icon (16 x 16, the menu face), made once; owned by the library.
HICON SmallIcon();

}  // namespace plixo::win32
