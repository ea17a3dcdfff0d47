// Compiled into the GUI test program only (see window/CMakeLists.txt).
#include "window/qt/gui_test_support.h"

#include "window/qt/screen_pointer.h"

namespace plixo::testing {

// Whether the window was enabled and the pointer busy is captured at the moment of the call,
// because both may change again before a test looks. The enabled state comes from `window`, not
// from `owner`, and a null `window` counts as enabled.
void FakeServices::Message(WindowHandle owner, const std::string& text,
                           const std::string& title, MessageIcon icon) {
  messages.push_back({static_cast<QWidget*>(owner), QString::fromStdString(text),
                      QString::fromStdString(title), icon,
                      window == nullptr || window->isEnabled(), ScreenBusy()});
}

// The request is recorded before the answer is looked at, so a cancelled dialog leaves an entry
// too. A saveAnswer that is set but empty returns an empty string, which is not the same as
// cancelling.
std::optional<std::string> FakeServices::AskSaveFileName(WindowHandle,
                                                         const SaveDialogSettings& settings) {
  saveDialogs.push_back(settings);
  if (!saveAnswer) return std::nullopt;
  return saveAnswer->toStdString();
}

// Failed attempts are counted as well, and clipboardTexts keeps its earlier entries.
bool FakeServices::ClearClipboard() {
  ++clipboardClears;
  return clipboardWorks;
}

bool FakeServices::SetClipboardText(const std::string& text) {
  // Both flags are taken before the failure check, so they describe the latest attempt even when
  // it fails; only a successful copy adds its text.
  enabledWhileCopying = window == nullptr || window->isEnabled();
  busyWhileCopying = ScreenBusy();
  if (!clipboardWorks) return false;
  clipboardTexts.push_back(QString::fromStdString(text));
  return true;
}

bool FakeServices::OpenUrl(const std::string& url) {
  openedUrls.push_back(QUrl(QString::fromStdString(url)));
  return urlHandled;
}

void FakeServices::ShowAbout(WindowHandle owner, const AboutTexts& texts) {
  abouts.push_back({static_cast<QWidget*>(owner), texts});
}

void FakeServices::RunModal(WindowHandle handle) {
  ++modalRuns;
  // The downcast is unchecked, so the handle must belong to a QDialog.
  auto* dialog = static_cast<QDialog*>(static_cast<QWidget*>(handle));
  dialog->show();
  // No event loop runs here: the script acts synchronously on the shown dialog and must finish it
  // before returning. Without a script the dialog is just shown and hidden.
  if (onModal) onModal(*dialog);
  dialog->hide();  // a script that forgot to end the dialog ends it here
}

namespace {
NodeIndex AddNode(ReferenceTree& tree, const std::string& parent, const std::string& key,
                  const std::string& text, Color fore, Color back, bool sorted) {
  const NodeIndex i = tree.Add(parent, key, text);
  Node& n = tree.Mutable(i);
  n.foreColor = fore;
  n.backColor = back;
  tree.SetSorted(i, sorted);
  return i;
}
}  // namespace

// Parents are named by key, so each is added before its children. Tests may rely on the insertion
// indexes, so a node inserted midway renumbers those after it. Only nodes 3 and 7 have a
// background other than white.
void BuildSampleTree(ReferenceTree& tree) {
  tree.Clear();
  AddNode(tree, "", "X0Root", "Project1 (Project)", kBlack, kWhite, true);
  AddNode(tree, "X0Root", "X1.000001", "Form1 (Form)", kRed, kWhite, true);
  AddNode(tree, "X1.000001", "X2.000001", "Command1_Click (Private)", 0x800000, kLightGrey, true);
  AddNode(tree, "X2.000001", "X3.000001", "Command1_Click (L0012 C0005)", 0x008080, kWhite, false);
  AddNode(tree, "X0Root", "X1.000002", "Form12 (Form)", kRed, kWhite, true);
  AddNode(tree, "X1.000002", "X2.000002", "Helper (Public)", 0x800000, kWhite, true);
  AddNode(tree, "X2.000002", "X3.000002", "Form1.Command1_Click (L0014 C0009)", 0x008080,
          kLightRed, false);
  AddNode(tree, "X2.000002", "X3.000003", "Helper (L0003 C0014)", 0x008080, kWhite, false);
  AddNode(tree, "X0Root", "X1.000003", "Module1 (Module)", kRed, kWhite, true);
}

void BuildGeneratedTree(ReferenceTree& tree, int components, int members, int references) {
  tree.Clear();
  // One root plus the nested levels: 2 components, 3 members and 4 references give 1 + 2 * (1 + 3
  // * (1 + 4)) = 33 nodes. The product is formed in int before the cast, so the arguments must
  // keep it in int range.
  tree.Reserve(static_cast<size_t>(1 + components * (1 + members * (1 + references))));
  AddNode(tree, "", "X0Root", "Generated (Project)", kBlack, kWhite, true);
  // These counters run across the whole tree, keeping keys unique although the member and
  // reference numbers in the texts restart under each parent.
  int memberKey = 0;
  int referenceKey = 0;
  for (int c = 1; c <= components; ++c) {
    const std::string ck = "C" + std::to_string(c);
    AddNode(tree, "X0Root", ck, "Component" + std::to_string(c) + " (Module)", kRed, kWhite, true);
    for (int m = 1; m <= members; ++m) {
      const std::string mk = "M" + std::to_string(++memberKey);
      AddNode(tree, ck, mk, "Member" + std::to_string(m) + " (Public)", 0x800000, kWhite, true);
      for (int r = 1; r <= references; ++r) {
        // The caller's component cycles with r: with 3 components, r = 1, 2, 3 names Component2,
        // Component3, Component1. Zero components never reach the modulo.
        AddNode(tree, mk, "R" + std::to_string(++referenceKey),
                "Component" + std::to_string(r % components + 1) + ".Caller" +
                    std::to_string(r) + " (L" + std::to_string(1000 + r) + " C0005)",
                0x008080, kWhite, false);
      }
    }
  }
}

}  // namespace plixo::testing
