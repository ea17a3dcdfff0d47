/*
 * Carries out the window's requests to the desktop with Qt, behind the WindowServices interface.
 * Text arrives as UTF-8 and becomes a QString, and window handles are cast back to QWidget
 * pointers. Calls that show a dialog block in exec() until it is closed; a cancelled save comes
 * back as an empty optional and a refused clipboard or link as false. DesktopServices() hands out
 * the one shared object, which keeps no state between calls.
 */
#include "window/qt/desktop_services.h"

#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace plixo {
namespace {

// The length is passed along, so a zero byte inside the text does not cut it short.
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The cast checks nothing at run time: a handle must stem from a QWidget pointer. Null stays null
// and means no owner.
QWidget* AsWidget(WindowHandle handle) { return static_cast<QWidget*>(handle); }

class Desktop final : public WindowServices {
 public:
  void Message(WindowHandle owner, const std::string& text, const std::string& title,
               MessageIcon icon) override {
    QMessageBox box(AsWidget(owner));
    box.setWindowTitle(FromUtf8(title));
    box.setText(FromUtf8(text));
    box.setStandardButtons(QMessageBox::Ok);
    switch (icon) {
      case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MessageIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
      case MessageIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    }
    box.exec();
  }

  std::optional<std::string> AskSaveFileName(WindowHandle owner,
                                             const SaveDialogSettings& settings) override {
    QFileDialog dialog(AsWidget(owner), FromUtf8(settings.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(FromUtf8(settings.filter));
    // The dialog runs the blanks of a filter together; it shows the text as written.
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        types != nullptr && types->count() == 1) {
      types->setItemText(0, FromUtf8(settings.filter));
    }
    dialog.setDefaultSuffix(FromUtf8(settings.defaultSuffix));
    // Qt's option is the negative one, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !settings.confirmOverwrite);
    const QString fileName = FromUtf8(settings.fileName);
    const QFileInfo proposed(fileName);
    // A name kept from an earlier save is a full path: /tmp/first.rtf opens the dialog in /tmp and
    // proposes first.rtf. A bare PLIXO.RTF leaves the folder to Qt.
    if (proposed.isAbsolute()) {
      dialog.setDirectory(proposed.absolutePath());
      dialog.selectFile(proposed.fileName());
    } else {
      dialog.selectFile(fileName);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog without a file name counts as cancelled.
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first().toStdString();
  }

  bool ClearClipboard() override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->clear();
    return true;
  }

  bool SetClipboardText(const std::string& utf8) override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    const QString text = FromUtf8(utf8);
    clipboard->setText(text);
    return clipboard->text() == text;  // a clipboard that refused the text reads back other
  }

  bool OpenUrl(const std::string& url) override {
    return QDesktopServices::openUrl(QUrl(FromUtf8(url)));
  }

  void ShowAbout(WindowHandle owner, const AboutTexts& texts) override {
    QWidget* widget = AsWidget(owner);
    QMessageBox box(widget);
    box.setWindowTitle(FromUtf8(texts.title));
    // The picture is the owner's window icon, so without an owner the box has none.
    if (widget != nullptr) box.setIconPixmap(widget->windowIcon().pixmap(32, 32));
    box.setText(FromUtf8(texts.firstLine) + QLatin1Char('\n') + FromUtf8(texts.systemLine));
    QString other = FromUtf8(texts.otherText);
    other.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box.setInformativeText(other);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
  }

  void RunModal(WindowHandle dialog) override {
    // The handle must be a QDialog. Its result code is dropped; the caller reads the outcome from
    // the dialog object.
    if (dialog != nullptr) static_cast<QDialog*>(AsWidget(dialog))->exec();
  }
};

}  // namespace

WindowServices& DesktopServices() {
  // Built on the first call, and by one thread only if several call at once.
  static Desktop desktop;
  return desktop;
}

}  // namespace plixo
