#pragma once
// Shared pieces of the window tests: a recording stand-in for the desktop and small trees.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "analysis/reference_tree.h"
#include "window/window_services.h"

namespace plixo::testing {

/// Records what would have been shown; answers from scripted values.
class FakeServices : public WindowServices {
 public:
  struct ShownMessage {
    QWidget* owner;
    QString text;
    QString title;
    MessageIcon icon;
    bool ownerEnabled;  // the owner's enabled state when the message came up
    bool busyPointer;
  };
  std::vector<ShownMessage> messages;

  std::vector<SaveDialogSettings> saveDialogs;
  std::optional<QString> saveAnswer;  // nothing = the user cancels

  int clipboardClears = 0;
  std::vector<QString> clipboardTexts;
  bool clipboardWorks = true;
  bool enabledWhileCopying = true;
  bool busyWhileCopying = false;

  std::vector<QUrl> openedUrls;
  bool urlHandled = true;

  struct ShownAbout {
    QWidget* owner;
    AboutTexts texts;
  };
  std::vector<ShownAbout> abouts;

  /// Plays the user's part in a modal dialog; called with the dialog shown.
  std::function<void(QDialog&)> onModal;
  int modalRuns = 0;

  QWidget* window = nullptr;  // whose state the recordings read

  // Window handles are the Qt front end's widgets; the recordings keep Qt's types.
  void Message(WindowHandle owner, const std::string& text, const std::string& title,
               MessageIcon icon) override;
  std::optional<std::string> AskSaveFileName(WindowHandle owner,
                                             const SaveDialogSettings& settings) override;
  bool ClearClipboard() override;
  bool SetClipboardText(const std::string& text) override;
  bool OpenUrl(const std::string& url) override;
  /// Records the owner's window icon as the box's icon.
  void ShowAbout(WindowHandle owner, const AboutTexts& texts) override;
  void RunModal(WindowHandle dialog) override;
};

/// A small analysed-looking project, indexes in insertion order:
///  1 Project1 (Project)
///  2   Form1 (Form)
///  3     Command1_Click (Private)
///  4       Command1_Click (L0012 C0005)
///  5   Form12 (Form)
///  6     Helper (Public)
///  7       Form1.Command1_Click (L0014 C0009)
///  8       Helper (L0003 C0014)
///  9   Module1 (Module)
void BuildSampleTree(ReferenceTree& tree);

/// A tree with `components` components of `members` members with `references` each.
void BuildGeneratedTree(ReferenceTree& tree, int components, int members, int references);

}  // namespace plixo::testing
