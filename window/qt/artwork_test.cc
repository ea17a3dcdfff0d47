/*
 * Draws the logo and the icons and checks them pixel by pixel for size, depth, colours and
 * transparency. Nothing is compared with a stored image, so the drawing may change as long as
 * these limits hold.
 */
#include "window/qt/artwork.h"

#include <set>

#include <gtest/gtest.h>

namespace plixo {
namespace {

// Collects the distinct ARGB values. Fully transparent pixels count as a colour too, so a mask
// adds one to the result.
std::set<QRgb> Colours(const QImage& image) {
  std::set<QRgb> out;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) out.insert(image.pixel(x, y));
  }
  return out;
}

TEST(Artwork, LogoIs51By47In24Bits) {
  const QImage logo = ZarnoLogo();
  EXPECT_EQ(logo.size(), QSize(51, 47));
  EXPECT_EQ(logo.depth(), 24);
  EXPECT_FALSE(logo.hasAlphaChannel());
  EXPECT_GT(Colours(logo).size(), 8u);  // a picture, not a fill
}

TEST(Artwork, IconsUseTheSixteenConsoleColoursAndAMask) {
  const std::set<QRgb> palette(ConsolePalette().begin(), ConsolePalette().end());
  ASSERT_EQ(palette.size(), 16u);
  for (const QImage& image : {WindowIconImage(), MenuFaceImage()}) {
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (qAlpha(p) == 0) continue;
        ASSERT_EQ(qAlpha(p), 255);
        EXPECT_TRUE(palette.count(p)) << std::hex << p;
        ++opaque;
      }
    }
    // More than an eighth must be drawn: over 128 of 1024 pixels at 32 x 32, over 32 of 256 at 16
    // x 16.
    EXPECT_GT(opaque, image.width() * image.height() / 8);
    EXPECT_LT(opaque, image.width() * image.height());  // the mask leaves a background
    EXPECT_GE(Colours(image).size(), 4u);
  }
  EXPECT_EQ(WindowIconImage().size(), QSize(32, 32));
  EXPECT_EQ(MenuFaceImage().size(), QSize(16, 16));
  EXPECT_FALSE(WindowIcon().isNull());
}

}  // namespace
}  // namespace plixo
