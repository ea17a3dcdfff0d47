#pragma once
// The add-in's pictures, drawn in code: a small tree of boxes joined by a cross-reference
// arrow.

#include <QIcon>
#include <QImage>

namespace plixo {

/// The logo of the reference window (imgZarno) and of the splash: 51 x 47 pixels, 24-bit.
QImage ZarnoLogo();
/// The window icon: 32 x 32, every opaque pixel one of the 16 standard console colours,
/// the rest fully transparent (the icon's mask).
QImage WindowIconImage();
QIcon WindowIcon();
/// The menu entry's face: 16 x 16, 16 colours on a transparent background.
QImage MenuFaceImage();

/// The 16 colours of the standard console palette, 0xAARRGGBB, index 0 black to 15 white.
const QVector<QRgb>& ConsolePalette();

}  // namespace plixo
