/*
 * Builds a fixed-size modal dialog from a table of twip rectangles and ties it to the search state
 * in mPlixo. The constructor creates and connects the controls before it loads the last text and
 * the whole-word setting, so loading already runs the change handlers. OK and Cancel only hide the
 * dialog: the result text and the check boxes stay readable until the command destroys it.
 */
#include "window/qt/ffind.h"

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

fFind::fFind(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QString::fromLatin1(kCaption));
  setModal(true);
  QPalette grey = palette();
  grey.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(grey);
  setAutoFillBackground(true);
  setFont(FontFor(QStringLiteral("MS Sans Serif"), 8));

  // Without an owner the dialog's own screen supplies the resolution. Each axis has its own value,
  // since the two can differ.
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
  }
  setFixedSize(TwipsToPixels(kClientWidth, dx), TwipsToPixels(kClientHeight, dy));
  txFind_->setFocus();

  // Connected after the initial setChecked calls, so those run no handler.
  connect(txFind_, &QLineEdit::textChanged, this, [this] { txFind_Change(); });
  connect(ckMore_, &QCheckBox::toggled, this, [this] { ckMore_Click(); });
  connect(ckWholeWord_, &QCheckBox::toggled, this, [this] { ckWholeWord_Click(); });
  connect(btOK_, &QPushButton::clicked, this, [this] { btOK_Click(); });
  connect(btCancel_, &QPushButton::clicked, this, [this] { btCancel_Click(); });

  // A last text that is not empty fires txFind_Change, but "More..." is still unchecked, so no
  // toggled signal follows and FindPosition survives the loading.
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
