#pragma once
// The splash window shown while the add-in connects: the logo and "Loading Plixo-AddIn...",
// with the menu entry's face kept in a hidden picture box.
//
// A borderless tool window (no caption, no buttons, no taskbar button) that draws a fixed
// dialog frame of its own around a client area of 4620 x 1140 twips, centred on the
// screen. Making it runs Form_Load; it is not shown until asked. The caller owns it.

#include <QImage>
#include <QWidget>

#include "window/twips.h"

class QLabel;

namespace plixo {

class fSplash : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 4620;  // twips
  static constexpr int kClientHeight = 1140;
  static constexpr unsigned kBackColor = 0xE0E0E0;  // 0x00BBGGRR
  static constexpr const char* kAboutCaption = "Loading Plixo-AddIn...";

  explicit fSplash(QWidget* parent = nullptr);
  ~fSplash() override;

  /// Sets the shared state's start values: whole-word finding, normal window state.
  void Form_Load();
  /// Shows the splash and paints it before returning: the caller then holds the thread for
  /// a second, in which nothing else would draw it. Waits until the window system shows
  /// the window, for half a second at most.
  void ShowPainted();

  QLabel* img() const { return img_; }
  QLabel* lblAbout() const { return lblAbout_; }
  QLabel* picMenu() const { return picMenu_; }
  /// picMenu's picture as it goes to the clipboard: 16 x 16, 24 bits, the face over the
  /// box's black background.
  QImage MenuPicture() const { return menuPicture_; }

  /// The client area's place on the screen and its size, in pixels.
  QRect ClientRect() const;
  /// Width of the drawn frame around the client area, in pixels.
  static constexpr int kFrameWidth = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Place(QWidget* control, const TwipRect& twips);

  QLabel* img_ = nullptr;
  QLabel* lblAbout_ = nullptr;
  QLabel* picMenu_ = nullptr;
  QImage menuPicture_;
};

}  // namespace plixo
