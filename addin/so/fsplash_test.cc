// The splash window: its frame, size and place, its controls, and its load handler.

#include "addin/so/fsplash.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "shared/mplixo.h"
#include "window/qt/artwork.h"
#include "window/twips.h"

namespace plixo {
namespace {

// The values set first differ from those the load handler writes, so the checks cannot pass on
// leftovers. The closing reset keeps the changes from reaching other tests, and it runs even after
// a failed EXPECT.
TEST(fSplashTest, LoadingSetsTheSharedStartValues) {
  mPlixo::ResetAll();
  mPlixo::WholeWordOnly = 0;
  mPlixo::LastWindowState = 2;
  // Stands for the shared state that loading must not touch.
  mPlixo::LastFindText = "kept";
  fSplash splash;
  EXPECT_EQ(mPlixo::WholeWordOnly, 1);
  EXPECT_EQ(mPlixo::LastWindowState, 0);
  EXPECT_EQ(mPlixo::LastFindText, "kept");
  EXPECT_FALSE(splash.isVisible());  // made, not shown
  mPlixo::ResetAll();
}

TEST(fSplashTest, AToolWindowWithoutCaptionOrButtons) {
  fSplash splash;
  const Qt::WindowFlags flags = splash.windowFlags();
  // The window type is a group of bits that overlap between types, so it is masked out and
  // compared whole; testing the Tool bits alone could accept another type.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);  // no taskbar button
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);      // no caption, no control box
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                        Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
  EXPECT_TRUE(splash.windowTitle().isEmpty());
  EXPECT_EQ(splash.palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
}

TEST(fSplashTest, ClientAreaOfItsTwipsCentredOnTheScreen) {
  fSplash splash;
  const double dpiX = splash.logicalDpiX();
  const double dpiY = splash.logicalDpiY();
  const QRect client = splash.ClientRect();
  EXPECT_EQ(client.width(), TwipsToPixels(4620, dpiX));
  EXPECT_EQ(client.height(), TwipsToPixels(1140, dpiY));
  // Equal minimum and maximum sizes are what setFixedSize leaves behind.
  EXPECT_EQ(splash.minimumSize(), splash.maximumSize());  // a fixed frame
  const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
  const QPoint mine = splash.frameGeometry().center();
  // One pixel of slack, since a rectangle of even width, such as 312, has no middle pixel and its
  // centre is rounded.
  EXPECT_LE(std::abs(mine.x() - centre.x()), 1);
  EXPECT_LE(std::abs(mine.y() - centre.y()), 1);
}

TEST(fSplashTest, ControlsInTheirPlaces) {
  fSplash splash;
  const double dpiX = splash.logicalDpiX();
  const double dpiY = splash.logicalDpiY();
  const int frame = fSplash::kFrameWidth;
  // Repeats the offset and conversion of fSplash::Place, so a change to either there must be made
  // here too.
  auto place = [&](int left, int top) {
    return QPoint(frame + TwipsToPixels(left, dpiX), frame + TwipsToPixels(top, dpiY));
  };

  // ASSERT rather than EXPECT, as the lines below dereference the pointer.
  ASSERT_NE(splash.img(), nullptr);
  EXPECT_EQ(splash.img()->pos(), place(195, 188));
  EXPECT_EQ(splash.img()->size(), QSize(TwipsToPixels(825, dpiX), TwipsToPixels(765, dpiY)));
  EXPECT_EQ(splash.img()->frameShape(), QFrame::Box);  // single border
  // Both sides are brought to one format first, because a pixmap may store its pixels differently
  // from the image it came from and images of different formats compare unequal.
  EXPECT_EQ(splash.img()->pixmap().toImage().convertToFormat(QImage::Format_RGB888),
            ZarnoLogo().convertToFormat(QImage::Format_RGB888));
  EXPECT_EQ(splash.img()->pixmap().size(), QSize(51, 47));

  ASSERT_NE(splash.lblAbout(), nullptr);
  EXPECT_EQ(splash.lblAbout()->text(), "Loading Plixo-AddIn...");
  EXPECT_EQ(splash.lblAbout()->pos(), place(1230, 450));
  // Fails if the label kept the 2340 x 240 twips it was placed with.
  EXPECT_EQ(splash.lblAbout()->size(), splash.lblAbout()->sizeHint());  // sized to its text
  EXPECT_TRUE(splash.lblAbout()->font().bold());
  EXPECT_DOUBLE_EQ(splash.lblAbout()->font().pointSizeF(), 9.75);
  EXPECT_EQ(splash.lblAbout()->font().family(), "MS Sans Serif");
  EXPECT_FALSE(splash.lblAbout()->autoFillBackground());  // transparent
  // The splash is never shown in this test, so isVisible() would be false for every control.
  // isVisibleTo asks whether the label would appear once the splash does, which tells it apart
  // from the explicitly hidden picMenu.
  EXPECT_TRUE(splash.lblAbout()->isVisibleTo(&splash));

  ASSERT_NE(splash.picMenu(), nullptr);
  EXPECT_FALSE(splash.picMenu()->isVisibleTo(&splash));
  EXPECT_EQ(splash.picMenu()->pos(), place(2370, 105));
  EXPECT_EQ(splash.picMenu()->size(), QSize(TwipsToPixels(240, dpiX), TwipsToPixels(240, dpiY)));
  EXPECT_EQ(splash.picMenu()->palette().color(QPalette::Window), QColor(Qt::black));
}

TEST(fSplashTest, ShownItIsPaintedAtOnce) {
  // The caller holds the thread for a second after showing it: what is on the screen when
  // ShowPainted returns is all that is seen.
  fSplash splash;
  splash.ShowPainted();
  // Reads the pixels back from the screen instead of rendering the widget again, since render() or
  // grab() would paint it afresh and hide a missing paint.
  const QImage shot = splash.screen()->grabWindow(splash.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), splash.size() * shot.devicePixelRatio());
  const QRect logo = splash.img()->geometry();
  const QRect caption = splash.lblAbout()->geometry();
  int back = 0, logoInk = 0, captionInk = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb p = shot.pixel(x, y);
      if (p == qRgb(0xE0, 0xE0, 0xE0)) ++back;
      if (logo.contains(x, y) && p != qRgb(0xE0, 0xE0, 0xE0)) ++logoInk;
      // The background has a grey value of 0xE0, so a limit of 0x60 counts the dark strokes and
      // leaves out the pale smoothed edges of the letters.
      if (caption.contains(x, y) && qGray(p) < 0x60) ++captionInk;
    }
  }
  // The limits are loose so that fonts and styles may vary. At 96 dpi the window has 312 x 80 =
  // 24960 pixels, so over 12480 must be plain background; of the logo label's 55 x 51 = 2805, over
  // 1402 must differ from it.
  EXPECT_GT(back, shot.width() * shot.height() / 2) << "the background";
  EXPECT_GT(logoInk, logo.width() * logo.height() / 2) << "the logo";
  EXPECT_GT(captionInk, 20) << "the caption's letters";
  splash.hide();
}

TEST(fSplashTest, TheMenuPictureIsTheFaceOverBlack) {
  fSplash splash;
  const QImage picture = splash.MenuPicture();
  EXPECT_EQ(picture.size(), QSize(16, 16));
  EXPECT_EQ(picture.format(), QImage::Format_RGB888);  // 24 bits, no mask
  // A format with alpha is needed here, because the source's transparency decides which colour the
  // finished picture should show.
  const QImage face = MenuFaceImage().convertToFormat(QImage::Format_ARGB32);
  int opaque = 0;
  int transparent = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const QRgb source = face.pixel(x, y);
      const QRgb shown = picture.pixel(x, y);
      // Opaque pixels must keep their colour and fully transparent ones must turn black. Partly
      // transparent ones are blends of the two and are not checked. Comparing at the same x and y
      // relies on scaling to 16 x 16 leaving the face unchanged.
      if (qAlpha(source) == 255) {
        ++opaque;
        EXPECT_EQ(qRgb(qRed(shown), qGreen(shown), qBlue(shown)),
                  qRgb(qRed(source), qGreen(source), qBlue(source)));
      } else if (qAlpha(source) == 0) {
        ++transparent;
        EXPECT_EQ(qRgb(qRed(shown), qGreen(shown), qBlue(shown)), qRgb(0, 0, 0));
      }
    }
  }
  // Make sure both branches above were reached; a face entirely of one kind would otherwise leave
  // half the rule untested.
  EXPECT_GT(opaque, 0);
  EXPECT_GT(transparent, 0);
  // The hidden box and the clipboard picture must stay the same image.
  EXPECT_EQ(splash.picMenu()->pixmap().toImage().convertToFormat(QImage::Format_RGB888), picture);
}

}  // namespace
}  // namespace plixo
