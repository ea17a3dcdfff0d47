#pragma once
// What the windows ask of the desktop: message boxes, the save dialog, the clipboard, the
// mail handler, the about box and modal dialogs. Plain standard types, so that every front
// end (Qt on Linux, Win32 on Windows) implements the same seam; texts are UTF-8. Tests put
// a recording fake in its place.

#include <optional>
#include <string>

namespace plixo {

/// A window or dialog of the front end that draws it (a QWidget* in the Qt front end, an
/// HWND on Windows), handed through untouched; null for none. Only the front end that made
/// it looks inside.
using WindowHandle = void*;

enum class MessageIcon { Information, Exclamation, Stop };

struct SaveDialogSettings {
  std::string title;          // "Save Cross Reference"
  std::string fileName;       // proposed name: a bare name or a full path
  std::string filter;         // one entry, "Description  (*.ext)"
  std::string defaultSuffix;  // appended when the typed name has no extension
  bool confirmOverwrite = true;
};

struct AboutTexts {
  std::string title;      // the box's title
  std::string firstLine;  // its first line
  std::string systemLine; // the running system, below the first line
  std::string otherText;  // the lines below, CR LF between them
};

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  /// A modal message with one OK button, owned by `owner`.
  virtual void Message(WindowHandle owner, const std::string& text, const std::string& title,
                       MessageIcon icon) = 0;
  /// The full name chosen in a save dialog; nothing when it was cancelled or failed.
  virtual std::optional<std::string> AskSaveFileName(WindowHandle owner,
                                                     const SaveDialogSettings& settings) = 0;
  /// Both return false when the clipboard cannot be written.
  virtual bool ClearClipboard() = 0;
  virtual bool SetClipboardText(const std::string& text) = 0;
  /// The same for a text the caller gives up, which a front end may keep without a copy.
  virtual bool TakeClipboardText(std::string&& text) { return SetClipboardText(text); }
  /// Hands a URL to the desktop's handler; false when nothing took it.
  virtual bool OpenUrl(const std::string& url) = 0;
  /// A modal about box owned by `owner`, showing the owner's icon.
  virtual void ShowAbout(WindowHandle owner, const AboutTexts& texts) = 0;
  /// Shows the front end's dialog `dialog` modally and returns once it is hidden.
  virtual void RunModal(WindowHandle dialog) = 0;
};

}  // namespace plixo
