#include "window/qt/ffind.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <xcb/xcb.h>

#include <QGuiApplication>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "shared/mplixo.h"
#include "window/qt/artwork.h"
#include "window/qt/font_fallback.h"

namespace plixo {
namespace {

/// `r` at least as large as `need`, growing right and equally up and down.
QRect GrownAboutItsMiddle(const QRect& r, const QSize& need) {
  const int width = std::max(r.width(), need.width());
  const int height = std::max(r.height(), need.height());
  return QRect(r.left(), r.top() - (height - r.height()) / 2, width, height);
}

/// A title bar without buttons. For a title without buttons Qt leaves the frame to the X11
/// window manager's default, which has a minimise and a maximise button; so the window
/// manager is told directly (the Motif hints every window manager reads): a border and a
/// title, and moving as the only function.
void TitleWithoutButtons(QWidget& dialog) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr || x11->connection() == nullptr) {
    return;  // not on X11
  }
  xcb_connection_t* connection = x11->connection();
  static constexpr char kName[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
  if (atom == nullptr) return;
  enum : std::uint32_t { kFunctions = 1, kDecorations = 2, kMove = 4, kBorder = 2, kTitle = 8 };
  const std::uint32_t hints[5] = {kFunctions | kDecorations, kMove, kBorder | kTitle, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(dialog.winId()), atom->atom,
                      atom->atom, 32, 5, hints);
  std::free(atom);
  xcb_flush(connection);
}

}  // namespace

fFind::fFind(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QString::fromLatin1(kCaption));
  setModal(true);
  QPalette grey = palette();
  grey.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(grey);
  setAutoFillBackground(true);
  setFont(FontFor(QStringLiteral("MS Sans Serif"), 8));

  const QScreen* s = owner != nullptr ? owner->screen() : screen();
  const double dx = s->logicalDotsPerInchX();
  const double dy = s->logicalDotsPerInchY();
  auto place = [&](QWidget* w, FindControl control) {
    const TwipRect r = FindForm::Twips(control);
    w->setGeometry(TwipsToPixels(r.left, dx), TwipsToPixels(r.top, dy),
                   TwipsToPixels(r.width, dx), TwipsToPixels(r.height, dy));
  };

  // Built in tab order: the text box first, so it has the focus when the dialog opens.
  txFind_ = new QLineEdit(this);
  txFind_->setMaxLength(kMaxLength);
  place(txFind_, FindControl::txFind);
  ckWholeWord_ = new QCheckBox(QStringLiteral("&Whole Word Only"), this);
  ckWholeWord_->setChecked(true);
  place(ckWholeWord_, FindControl::ckWholeWord);
  ckMore_ = new QCheckBox(QStringLiteral("&More..."), this);
  ckMore_->setChecked(false);
  place(ckMore_, FindControl::ckMore);
  btOK_ = new QPushButton(QStringLiteral("OK"), this);
  btOK_->setDefault(true);
  place(btOK_, FindControl::btOK);
  btCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  place(btCancel_, FindControl::btCancel);
  img_ = new QLabel(this);
  img_->setPixmap(QPixmap::fromImage(MenuFaceImage()));
  img_->setAlignment(Qt::AlignCenter);
  img_->setFocusPolicy(Qt::NoFocus);
  place(img_, FindControl::img);
  for (QCheckBox* box : {ckWholeWord_, ckMore_}) {
    // A button fills with its button colour unless told to use the window's.
    box->setPalette(grey);
    box->setBackgroundRole(QPalette::Window);
    box->setAutoFillBackground(true);
    // The style's mark and caption need more than the design's 13 pixels: the box grows
    // to what they need, about the design's middle line, so that nothing is cut.
    box->setGeometry(GrownAboutItsMiddle(box->geometry(), box->sizeHint()));
  }
  setFixedSize(TwipsToPixels(kClientWidth, dx), TwipsToPixels(kClientHeight, dy));
  txFind_->setFocus();
  TitleWithoutButtons(*this);

  connect(txFind_, &QLineEdit::textChanged, this, [this] { txFind_Change(); });
  connect(ckMore_, &QCheckBox::toggled, this, [this] { ckMore_Click(); });
  connect(ckWholeWord_, &QCheckBox::toggled, this, [this] { ckWholeWord_Click(); });
  connect(btOK_, &QPushButton::clicked, this, [this] { btOK_Click(); });
  connect(btCancel_, &QPushButton::clicked, this, [this] { btCancel_Click(); });

  Form_Load();
}

void fFind::Form_Load() {
  txFind_->setText(QString::fromStdString(mPlixo::LastFindText));
  ckWholeWord_->setChecked(mPlixo::WholeWordOnly == 1);
  // The box holds no more than kMaxLength characters, so this selects the whole text and the first
  // key typed replaces it.
  txFind_->setSelection(0, kMaxLength);
}

// Unchecking a checked box emits toggled, so an edit also resets the search position through
// ckMore_Click.
void fFind::txFind_Change() { ckMore_->setChecked(false); }

void fFind::ckMore_Click() { FindForm::MoreClicked(ckMore_->isChecked()); }

void fFind::ckWholeWord_Click() { txFind_->setFocus(); }

void fFind::btOK_Click() {
  // Blanks alone give an empty result, which the command treats like Cancel.
  resultText_ = QString::fromStdString(FindForm::Accept(txFind_->text().toStdString()));
  hide();
}

void fFind::btCancel_Click() {
  resultText_.clear();
  hide();
}

// QDialog calls this on Esc; going through Cancel also clears the result.
void fFind::reject() { btCancel_Click(); }

}  // namespace plixo
