/*
 * Carries out the desktop requests of the windows with Qt's dialogs, clipboard and URL handling.
 * The dialogs are built on the stack for one call and run modally, so a call returns after the
 * user has closed the box. Callers reach the one shared object through DesktopServices, and it
 * keeps no state between calls.
 */
#include "window/window_services.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

namespace plixo {
namespace {

class Desktop final : public WindowServices {
 public:
  void Message(QWidget* owner, const QString& text, const QString& title,
               MessageIcon icon) override {
    QMessageBox box(owner);
    box.setWindowTitle(title);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    switch (icon) {
      case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MessageIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
      case MessageIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    }
    box.exec();
  }

  std::optional<QString> AskSaveFileName(QWidget* owner,
                                         const SaveDialogSettings& settings) override {
    QFileDialog dialog(owner, settings.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(settings.filter);
    dialog.setDefaultSuffix(settings.defaultSuffix);
    // Qt's option is the negative of the setting, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !settings.confirmOverwrite);
    const QFileInfo proposed(settings.fileName);
    // A full path is split so that the dialog opens in that folder: "/a/b/x.rtf" gives the folder
    // "/a/b" and the name "x.rtf". Another name is only proposed, and the dialog chooses the
    // folder.
    if (proposed.isAbsolute()) {
      dialog.setDirectory(proposed.absolutePath());
      dialog.selectFile(proposed.fileName());
    } else {
      dialog.selectFile(settings.fileName);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog without a usable name counts as cancelled, so a caller never receives an
    // empty name.
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first();
  }

  bool ClearClipboard() override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->clear();
    return true;
  }

  bool SetClipboardText(const QString& text) override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->setText(text);
    return clipboard->text() == text;  // a clipboard that refused the text reads back other
  }

  bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

  void ShowAbout(QWidget* owner, const AboutTexts& texts, const QIcon& icon) override {
    QMessageBox box(owner);
    box.setWindowTitle(texts.title);
    box.setIconPixmap(icon.pixmap(32, 32));
    box.setText(texts.firstLine + QLatin1Char('\n') + texts.systemLine);
    QString other = texts.otherText;
    // The text comes with CR LF between its lines, while the box is given plain line feeds.
    other.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box.setInformativeText(other);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
  }

  void RunModal(QDialog& dialog) override { dialog.exec(); }
};

}  // namespace

// The object is made on the first call and lives until the program ends; callers must not delete
// it.
WindowServices& DesktopServices() {
  static Desktop desktop;
  return desktop;
}

}  // namespace plixo
