#pragma once
// What the windows ask of the desktop: message boxes, the save dialog, the clipboard, the
// mail handler, the about box and modal dialogs. Tests put a recording fake in their place.

#include <optional>

#include <QIcon>
#include <QString>
#include <QUrl>

class QDialog;
class QWidget;

namespace plixo {

enum class MessageIcon { Information, Exclamation, Stop };

struct SaveDialogSettings {
  QString title;          // "Save Cross Reference"
  QString fileName;       // proposed name: a bare name or a full path
  QString filter;         // one entry, "Description  (*.ext)"
  QString defaultSuffix;  // appended when the typed name has no extension
  bool confirmOverwrite = true;
};

struct AboutTexts {
  QString title;      // the box's title
  QString firstLine;  // its first line
  QString systemLine; // the running system, below the first line
  QString otherText;  // the lines below, CR LF between them
};

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  /// A modal message with one OK button.
  virtual void Message(QWidget* owner, const QString& text, const QString& title,
                       MessageIcon icon) = 0;
  /// The full name chosen in a save dialog; nothing when it was cancelled or failed.
  virtual std::optional<QString> AskSaveFileName(QWidget* owner,
                                                 const SaveDialogSettings& settings) = 0;
  /// Both return false when the clipboard cannot be written.
  virtual bool ClearClipboard() = 0;
  virtual bool SetClipboardText(const QString& text) = 0;
  /// Hands a URL to the desktop's handler; false when nothing took it.
  virtual bool OpenUrl(const QUrl& url) = 0;
  /// A modal about box owned by `owner`.
  virtual void ShowAbout(QWidget* owner, const AboutTexts& texts, const QIcon& icon) = 0;
  /// Shows `dialog` modally and returns once it is hidden.
  virtual void RunModal(QDialog& dialog) = 0;
};

/// The desktop's own: QMessageBox, QFileDialog, QClipboard, QDesktopServices. A single
/// instance that lives as long as the program.
WindowServices& DesktopServices();

}  // namespace plixo
