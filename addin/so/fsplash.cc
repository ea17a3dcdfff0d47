/*
 * Builds and paints a small splash window. The constructor does all the layout: it converts twips
 * to pixels at the screen's resolution, places three labels inside a hand-drawn frame, centres the
 * window and finally resets two shared values in mPlixo. Showing is a separate step, which pumps
 * events until the window is exposed and then forces a paint, so the picture is up even if the
 * caller blocks straight afterwards.
 */
#include "addin/so/fsplash.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QThread>
#include <QWindow>

#include "shared/mplixo.h"
#include "window/qt/artwork.h"

namespace plixo {
namespace {

// The lowest byte is red, the reverse of Qt's usual 0xRRGGBB, so 0x0000FF gives pure red. The top
// byte is ignored.
QColor FromWindowsColor(unsigned bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace

fSplash::fSplash(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName("fSplash");
  setWindowTitle(QString());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, FromWindowsColor(kBackColor));
  setPalette(palette);
  setAutoFillBackground(true);

  // Each axis uses its own resolution. At 96 dpi a pixel is 15 twips, so the client area is 308 x
  // 76 pixels and the window, with two pixels of frame on every side, 312 x 80.
  const double dpiX = logicalDpiX();
  const double dpiY = logicalDpiY();
  const QSize client(TwipsToPixels(kClientWidth, dpiX), TwipsToPixels(kClientHeight, dpiY));
  setFixedSize(client.width() + 2 * kFrameWidth, client.height() + 2 * kFrameWidth);

  // img: the logo in a single border.
  img_ = new QLabel(this);
  img_->setObjectName("img");
  img_->setFrameStyle(QFrame::Box | QFrame::Plain);
  img_->setLineWidth(1);
  img_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  img_->setPixmap(QPixmap::fromImage(ZarnoLogo()));
  Place(img_, {195, 188, 825, 765});

  // lblAbout: transparent, sized to its text.
  lblAbout_ = new QLabel(QString::fromUtf8(kAboutCaption), this);
  lblAbout_->setObjectName("lblAbout");
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSizeF(9.75);
  font.setBold(true);
  lblAbout_->setFont(font);
  lblAbout_->setAutoFillBackground(false);
  lblAbout_->setAttribute(Qt::WA_TranslucentBackground);
  Place(lblAbout_, {1230, 450, 2340, 240});
  // Has to follow the font and Place: it replaces the width and height given there with those the
  // text needs, leaving just the position.
  lblAbout_->adjustSize();

  // picMenu: hidden, no border, black background, the 16 x 16 face.
  QImage picture(16, 16, QImage::Format_RGB888);
  // A new QImage holds undefined pixels, and the face's transparent parts would let them show
  // through.
  picture.fill(Qt::black);
  {
    // The inner block ends the painter before the picture is copied into the member and the
    // pixmap.
    QPainter painter(&picture);
    painter.drawImage(0, 0, MenuFaceImage().scaled(16, 16));
  }
  menuPicture_ = picture;
  picMenu_ = new QLabel(this);
  picMenu_->setObjectName("picMenu");
  QPalette black = picMenu_->palette();
  black.setColor(QPalette::Window, Qt::black);
  picMenu_->setPalette(black);
  picMenu_->setAutoFillBackground(true);
  picMenu_->setPixmap(QPixmap::fromImage(menuPicture_));
  Place(picMenu_, {2370, 105, 240, 240});
  picMenu_->hide();

  // Centred on the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Without a primary screen the window keeps its default position.
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
  }
  Form_Load();
}

fSplash::~fSplash() = default;

// Runs at the end of every construction, so making another splash overwrites both values again;
// other shared state is left alone.
void fSplash::Form_Load() {
  mPlixo::WholeWordOnly = 1;
  mPlixo::LastWindowState = 0;
}

void fSplash::ShowPainted() {
  show();
  // A new window can be drawn on once the window system (and its window manager) has
  // shown it, which takes a round trip or two; painting before that draws nothing.
  QElapsedTimer waited;
  waited.start();
  QWindow* window = windowHandle();
  // Ends after 500 ms even if the window was never exposed, and the repaint below is then tried
  // anyway. The short sleep keeps the loop from spinning. User input is handled during this wait,
  // so other handlers may run before the function returns.
  while (window != nullptr && !window->isExposed() && waited.elapsed() < 500) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!window->isExposed()) QThread::msleep(2);
  }
  repaint();  // painted and put on the screen now
  // Input events stay queued here for the caller's event loop and are not lost.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QRect fSplash::ClientRect() const {
  return QRect(pos() + QPoint(kFrameWidth, kFrameWidth),
               size() - QSize(2 * kFrameWidth, 2 * kFrameWidth));
}

// Coordinates count from the client area's corner, hence the added frame width: at 96 dpi a left
// of 1230 twips becomes 82 + 2 = 84 pixels.
void fSplash::Place(QWidget* control, const TwipRect& twips) {
  const double dpiX = logicalDpiX();
  const double dpiY = logicalDpiY();
  control->setGeometry(kFrameWidth + TwipsToPixels(twips.left, dpiX),
                       kFrameWidth + TwipsToPixels(twips.top, dpiY),
                       TwipsToPixels(twips.width, dpiX), TwipsToPixels(twips.height, dpiY));
}

void fSplash::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // The fixed dialog frame: a raised two-pixel edge around the client area.
  QPainter painter(this);
  QStyleOptionFrame option;
  // Comes before the other settings because it fills in the state and rectangle itself and would
  // wipe out the raised flag.
  option.initFrom(this);
  option.rect = rect();
  option.lineWidth = kFrameWidth;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Raised;
  style()->drawPrimitive(QStyle::PE_Frame, &option, &painter, this);
}

}  // namespace plixo
