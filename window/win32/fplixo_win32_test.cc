// The Win32 reference window, find dialog and splash on the analysed sample project, read
// back through the controls' own messages: places (GetWindowRect against the design's
// values in twips), menus, the tree's rows and colours, Expand all and Collapse all, the
// find sequences, the clipboard and the saved report against plixo-xref's, and About and
// the mail link through recorders in place of the shell. Runs under Wine on a virtual
// display.

#include <gtest/gtest.h>

#include "platform/win32/system.h"

#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "shared/version_record.h"
#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/project_reader.h"
#include "listing/listing.h"
#include "shared/mplixo.h"
#include "window/win32/artwork.h"
#include "window/win32/clipboard.h"
#include "window/win32/desktop_services.h"
#include "window/win32/ffind.h"
#include "window/win32/fplixo.h"
#include "window/win32/fsplash.h"
#include "window/win32/system_calls.h"
#include "window/win32/text.h"
#include "window/tree_commands.h"
#include "window/type_ahead.h"

namespace plixo::win32 {
namespace {

namespace fs = std::filesystem;

/// A path of the build machine as Wine sees it (drive Z: is the root).
std::string WinePath(std::string path) {
  // The path handed in must be absolute: "/src/a.vbp" becomes "Z:\src\a.vbp", while "src/a.vbp"
  // would become "Z:src\a.vbp", which Windows resolves against the current folder of drive Z:.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

// The literal is joined to the macro by the preprocessor, so PLIXO_SOURCE_DIR has to be defined as
// a quoted string.
const std::string kSample = WinePath(PLIXO_SOURCE_DIR "/examples/Sample/Sample.vbp");

// Reads the bytes as they stand, line ends included. A file that cannot be opened gives an empty
// string rather than an error, so a caller that compares two files has to check the size first.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/// What plixo-xref prints for these arguments (binary, as it writes them).
std::string Xref(const std::string& args) {
  // _wpopen hands the line to the command interpreter, which strips the first and the last quote.
  // The extra outer pair is there to be stripped, so that the quotes around the program and around
  // paths in args survive.
  const std::string command = "\"\"" + WinePath(PLIXO_XREF) + "\" " + args + "\"";
  // Binary mode keeps CR LF pairs as they come; text mode would turn them into LF and the
  // comparison with the clipboard would fail.
  FILE* pipe = _wpopen(Widen(command).c_str(), L"rb");
  // The failure comes back as text. It is 25 characters long, so the callers' minimum-size checks
  // or their comparisons catch it.
  if (pipe == nullptr) return "(cannot start plixo-xref)";
  std::string out;
  char buffer[4096];
  // Holds the bytes of the current read. The last block is usually shorter than the buffer, and
  // appending by count also keeps zero bytes.
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Waits for the program to end. The save test depends on that: it reads the file that plixo-xref
  // writes as soon as this function returns.
  _pclose(pipe);
  return out;
}

/// The report without its date: the text between the title's run and the end of its
/// paragraph.
std::string WithoutDate(std::string rtf) {
  // A search that fails passes npos on to the next step, so a text without the title, the run or
  // the paragraph end comes back unchanged and the comparison shows the difference.
  const size_t title = rtf.find("Cross Reference Listing for ");
  const size_t gap = title == std::string::npos ? title : rtf.find("\\ulnone      ", title);
  const size_t end = gap == std::string::npos ? gap : rtf.find("\\par", gap);
  if (end != std::string::npos) rtf.erase(gap, end - gap);
  return rtf;
}

std::string WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return Narrow(text);
}

/// A child's place in its parent's client area, in pixels.
RECT PlaceIn(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // GetWindowRect answers in screen coordinates. The rectangle is converted as two points, its top
  // left and bottom right corners, hence the count of 2.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Expected places go through the same conversion as the window's own, so that rounding cannot make
// them differ by a pixel. At 96 dpi a pixel is 15 twips: 5430 twips are 362 pixels.
int Px(int twips, int dpi) { return TwipsToPixels(twips, dpi); }

// Asks the control by message rather than reading the tree, so the text has passed through the
// list's own answer for the row. Texts beyond 1023 characters would be cut.
std::string RowText(HWND list, int row) {
  wchar_t text[1024] = {};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = text;
  item.cchTextMax = 1024;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return Narrow(text);
}

int RowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }
// The search begins after the given row, so -1 makes row 0 the first one looked at. The result is
// -1 when nothing is selected.
int SelectedRow(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

/// The nodes a tree control shows with these expanded flags, in display order, walked
/// here on its own.
std::vector<NodeIndex> OpenNodes(const ReferenceTree& tree) {
  // The result is in pre-order, a parent before its children, so position 0 is the root and
  // position r is the node expected in row r. Node indices start at 1, and 0 ends a chain of
  // siblings.
  std::vector<NodeIndex> out;
  std::function<void(NodeIndex)> walk = [&](NodeIndex n) {
    out.push_back(n);
    // A closed node has a row of its own, but its whole subtree is skipped, even where nodes
    // deeper down are still flagged as expanded.
    if (!tree[n].expanded) return;
    for (NodeIndex c = tree.Child(n); c != 0; c = tree.Next(c)) walk(c);
  };
  if (tree.Count() > 0) walk(1);
  return out;
}

/// The first node from index `from` whose name part matches, by the find rule written out
/// here for ASCII names; 0 for none.
NodeIndex ExpectedHit(const ReferenceTree& tree, NodeIndex from, const std::string& upper, bool wholeWord) {
  // Nodes are tried in index order, not display order, and closed ones count too. Passing the
  // previous hit plus one gives the next hit.
  for (NodeIndex i = from; i <= tree.Count(); ++i) {
    // The name ends at the first blank: "Module3 (Module)" gives "Module3". Without a blank, find
    // returns npos and substr takes the whole text.
    std::string name(tree[i].text.substr(0, tree[i].text.find(' ')));
    // std::toupper is undefined for negative values, which a plain char above 127 can be, hence
    // the step through unsigned char.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The caller passes `upper` in capitals already. As a whole word, "FMAIN" matches "fMain" and
    // "fMain.Load" but not "fMainMenu"; by containment it matches all three.
    if (wholeWord ? (name == upper || name.rfind(upper + ".", 0) == 0) : name.find(upper) != std::string::npos) {
      return i;
    }
  }
  return 0;
}

// What the replaced system calls were given. The strings are copied because the callers' buffers
// need not outlive the call.
struct Recorded {
  struct Box {
    std::string text, title;
    UINT type;
  };
  std::vector<Box> boxes;
  struct Save {
    HWND owner;
    std::string filter, file, title, defExt;
    DWORD flags, filterIndex;
  };
  std::vector<Save> saves;
  std::string saveAnswer;  // "" = the user cancels
  struct About {
    HWND owner;
    std::string app, other;
    HICON icon;
  };
  std::vector<About> abouts;
  struct Execute {
    HWND owner;
    // A null argument cannot be held in a std::string and would look like an empty one, so its
    // absence is recorded as a flag.
    bool noOperation, noParameters;
    std::string file, folder;
    INT show;
  };
  std::vector<Execute> executes;
};
// The system calls are plain function pointers with no room for a context, so the recorders reach
// the running test through this pointer. SetUp sets it before installing them, and TearDown clears
// it after they are gone.
Recorded* recorded = nullptr;

// Answers at once; a real box would block the test until somebody pressed OK.
int WINAPI RecordBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  recorded->boxes.push_back({Narrow(text), Narrow(caption), type});
  return IDOK;
}
BOOL WINAPI RecordSave(LPOPENFILENAMEA s) {
  std::string filter;
  // The filter is a run of zero-terminated strings ended by an empty one. Writing a bar after each
  // part makes it comparable: a description and its pattern give "description|pattern|".
  for (const char* p = s->lpstrFilter; *p != '\0'; p += strlen(p) + 1) filter += std::string(p) + "|";
  recorded->saves.push_back({s->hwndOwner, filter, s->lpstrFile, s->lpstrTitle, s->lpstrDefExt, s->Flags, s->nFilterIndex});
  // FALSE is what the system's dialog returns on Cancel. The call has been recorded by then, so a
  // cancelled save still counts in saves.
  if (recorded->saveAnswer.empty()) return FALSE;
  // The answer overwrites the proposed name in the caller's buffer, as the system's dialog does,
  // so the proposal has to be recorded before this line.
  strncpy(s->lpstrFile, recorded->saveAnswer.c_str(), s->nMaxFile - 1);
  return TRUE;
}
INT WINAPI RecordAbout(HWND owner, LPCSTR app, LPCSTR other, HICON icon) {
  recorded->abouts.push_back({owner, app, other, icon});
  return TRUE;
}
HINSTANCE WINAPI RecordExecute(HWND owner, LPCSTR op, LPCSTR file, LPCSTR params, LPCSTR folder, INT show) {
  recorded->executes.push_back({owner, op == nullptr, params == nullptr, file, folder ? folder : "", show});
  // ShellExecute reports success with a value above 32; 42 has no other meaning.
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

/// The desktop's services, with the find dialog driven by a script before it runs.
class ScriptedServices : public WindowServices {
 public:
  // Passing the calls on to Desktop() keeps its real code in the test; the recorders sit one level
  // lower, in the System() table.
  void Message(WindowHandle o, const std::string& t, const std::string& c, MessageIcon i) override {
    Desktop().Message(o, t, c, i);
  }
  std::optional<std::string> AskSaveFileName(WindowHandle o, const SaveDialogSettings& s) override {
    return Desktop().AskSaveFileName(o, s);
  }
  bool ClearClipboard() override { return Desktop().ClearClipboard(); }
  bool SetClipboardText(const std::string& t) override { return Desktop().SetClipboardText(t); }
  bool OpenUrl(const std::string& u) override { return Desktop().OpenUrl(u); }
  void ShowAbout(WindowHandle o, const AboutTexts& t) override { Desktop().ShowAbout(o, t); }
  // The dialog's window exists by now but its message loop does not run yet. Scripts therefore
  // post their keys, which wait in the queue until the loop below takes them. Without a script the
  // dialog would wait for a user.
  void RunModal(WindowHandle dialog) override {
    if (script) script(static_cast<HWND>(dialog));
    Desktop().RunModal(dialog);
  }
  std::function<void(HWND)> script;
};

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mPlixo values are shared by the whole process, so without the reset one test's find
    // position and last text would reach the next.
    mPlixo::ResetAll();
    // Set by hand because this fixture makes no fSplash; the splash test expects the same value
    // once one has been made.
    mPlixo::WholeWordOnly = 1;
    recorded = &record_;
    // The copy must be taken before the entries below are replaced, or TearDown would put the
    // recorders back instead of the system's calls.
    saved_ = System();
    System().messageBox = &RecordBox;
    System().getSaveFileName = &RecordSave;
    System().shellAbout = &RecordAbout;
    System().shellExecute = &RecordExecute;
    // Places are checked at the resolution of the display the test runs on, so nothing here
    // assumes 96 dpi.
    HDC screen = GetDC(nullptr);
    dx_ = GetDeviceCaps(screen, LOGPIXELSX);
    dy_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    // The window keeps a pointer to services_, which is a member of the fixture and is destroyed
    // after TearDown has deleted the window.
    window_ = new fPlixo(&services_);
    ASSERT_NE(window_->Handle(), nullptr) << "no window could be made (no display?)";
    // A closed window deletes itself. Clearing the pointer turns the delete in TearDown into a
    // no-op; without it the object would be deleted twice.
    window_->SetDestroyedHandler([this] { window_ = nullptr; });
    const host::ReadResult read = host::ReadProjectFile(kSample, host::ReadOptions{1252});
    ASSERT_TRUE(read.ok()) << read.error;
    HeadlessVBE vbe(read.ActiveProject());
    ProjectAnalysis analysis;
    // The window is itself the view the analysis writes to, so the tree is filled through the
    // calls the program uses.
    analysis.AnalyseProject(vbe, *window_);
    window_->ShowWindow();
    // Showing and activating leave messages in the queue. They are handled here so that the tests
    // find the focus and the rows settled.
    SetForegroundWindow(window_->Handle());
    PumpMessages();
    list_ = window_->ControlHandle(Control::tvwRef);
  }
  void TearDown() override {
    // The window goes first, while the recorders are still installed, so a system call made during
    // its destruction cannot open a real box. Deleting a null pointer, left by a closed window,
    // does nothing.
    delete window_;
    System() = saved_;
    recorded = nullptr;
  }

  /// Runs Find with the dialog driven by `script` (before its message loop starts).
  void Find(std::function<void(HWND)> script) {
    // Returns when the dialog has closed, because RunModal blocks. Scripts may therefore capture
    // the test's local variables by reference.
    services_.script = std::move(script);
    window_->mnuFind_Click();
  }
  /// Types the text into the find box, replacing what is selected, and presses `key`.
  static std::function<void(HWND)> Type(const std::string& text, WPARAM key = VK_RETURN) {
    // The values are captured by copy, since the returned function runs after the parameters of
    // Type are gone.
    return [text, key](HWND dialog) {
      HWND box = GetDlgItem(dialog, fFind::kTxFind);
      // The range 0 to -1 selects the whole text, so the first character typed replaces it. An
      // empty `text` would leave the old content in the box.
      SendMessageW(box, EM_SETSEL, 0, -1);
      // Characters are posted directly as WM_CHAR, so the result does not depend on a keyboard
      // layout. Posted messages keep their order, and the closing key arrives after the last
      // character.
      for (wchar_t c : Widen(text)) PostMessageW(box, WM_CHAR, c, 0);
      PostMessageW(box, WM_KEYDOWN, key, 0);
    };
  }

  Recorded record_;
  SystemCalls saved_{};
  ScriptedServices services_;
  fPlixo* window_ = nullptr;
  HWND list_ = nullptr;
  int dx_ = 96, dy_ = 96;
};

TEST_F(Win32WindowTest, ControlsStandWhereTheDesignPutsThem) {
  RECT client{};
  GetClientRect(window_->Handle(), &client);
  EXPECT_EQ(client.right, Px(5430, dx_));
  EXPECT_EQ(client.bottom, Px(6795, dy_));
  EXPECT_EQ(WindowText(window_->Handle()), "Zarno's VB Cross Reference");
  struct Case {
    Control control;
    int left, top, width, height;
  };
  // The first display's resize has lined the heading up with the panel (2430 rather
  // than the design's 2445) and made the bar reach from the left margin to it (2250).
  for (const Case& c : {Case{Control::tvwRef, 90, 1455, 5250, 5235}, Case{Control::lbl, 2430, 75, 675, 210},
                        Case{Control::picColorkey, 2430, 300, 2910, 1005},
                        Case{Control::pgb, 90, 765, 2250, 240}, Case{Control::lblLoading, 90, 435, 2085, 195},
                        Case{Control::lblDirty, 90, 1155, 1530, 195}, Case{Control::imgZarno, 90, 300, 825, 765}}) {
    SCOPED_TRACE(static_cast<int>(c.control));
    const RECT r = PlaceIn(window_->ControlHandle(c.control));
    EXPECT_EQ(r.left, Px(c.left, dx_));
    EXPECT_EQ(r.top, Px(c.top, dy_));
    EXPECT_EQ(r.bottom - r.top, Px(c.height, dy_));
    // In the faces of the design the captions fit their design widths ("Color Key" 675).
    EXPECT_EQ(r.right - r.left, Px(c.width, dx_));
  }
  EXPECT_EQ(window_->TreeWidthGap(), 180);
  EXPECT_EQ(window_->TreeHeightGap(), 1560);
  EXPECT_EQ(WindowText(window_->ControlHandle(Control::lbl)), "Color Key");
  EXPECT_EQ(WindowText(window_->ControlHandle(Control::lblDirty)), "Save your Project");
  EXPECT_FALSE(IsWindowEnabled(window_->ControlHandle(Control::picColorkey)));
  EXPECT_EQ(GetFocus(), list_) << "the tree has the keyboard when the window opens";
}

TEST_F(Win32WindowTest, WideningMovesThePanelAndGrowsTreeAndBar) {
  window_->SetClientSizeTwips(8000, 9000);
  RECT client{};
  GetClientRect(window_->Handle(), &client);
  // The size asked for need not be a whole number of pixels: at 96 dpi, 8000 twips are 533.3
  // pixels, and 533 pixels are 7995 twips. Expectations are therefore worked out from the size the
  // window really got.
  const int scaleW = PixelsToTwips(client.right, dx_), scaleH = PixelsToTwips(client.bottom, dy_);
  const RECT tree = PlaceIn(list_);
  EXPECT_EQ(tree.right - tree.left, Px(scaleW - 180, dx_));
  EXPECT_EQ(tree.bottom - tree.top, Px(scaleH - 1560, dy_));
  // The panel's right edge follows the tree's: left margin 90, plus the tree's width, less the
  // panel's 2910. At the design's width this gives 90 + 5250 - 2910 = 2430. The bar below takes
  // that less two margins of 90.
  const int picLeft = 90 + (scaleW - 180) - 2910;
  EXPECT_EQ(PlaceIn(window_->ControlHandle(Control::picColorkey)).left, Px(picLeft, dx_));
  EXPECT_EQ(PlaceIn(window_->ControlHandle(Control::lbl)).left, Px(picLeft, dx_));
  const RECT bar = PlaceIn(window_->ControlHandle(Control::pgb));
  EXPECT_EQ(bar.right - bar.left, Px(picLeft - 180, dx_));
  // Lower than the gap the tree keeps its last valid height; the later steps still run.
  window_->SetClientSizeTwips(5000, 1200);
  GetClientRect(window_->Handle(), &client);
  // Makes sure the system granted so low a window. With a taller one the tree would have a valid
  // height and the check for the kept one would mean nothing.
  ASSERT_LT(PixelsToTwips(client.bottom, dy_), 1560);
  const RECT kept = PlaceIn(list_);
  // 1200 - 1560 would be negative, so the height must be the one from the 9000 twip layout, while
  // the width follows the new size.
  EXPECT_EQ(kept.bottom - kept.top, tree.bottom - tree.top);
  EXPECT_EQ(kept.right - kept.left, Px(PixelsToTwips(client.right, dx_) - 180, dx_));
  const int keptPic = 90 + PixelsToTwips(client.right, dx_) - 180 - 2910;
  EXPECT_EQ(PlaceIn(window_->ControlHandle(Control::picColorkey)).left, Px(keptPic, dx_));
}

TEST_F(Win32WindowTest, MenusAndShortcuts) {
  HMENU bar = GetMenu(window_->Handle());
  auto text = [](HMENU menu, int pos) {
    wchar_t buffer[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(pos), buffer, 64, MF_BYPOSITION);
    return Narrow(buffer);
  };
  ASSERT_EQ(GetMenuItemCount(bar), 3);
  EXPECT_EQ(text(bar, 0), "File");
  EXPECT_EQ(text(bar, 1), "Plixo");
  EXPECT_EQ(text(bar, 2), "?");
  // An empty string stands for a separator. The part after the tab is display text; the keys
  // themselves work through the accelerator table checked at the end.
  const std::vector<std::vector<std::string>> entries{
      {"Save", "", "Close\tCtrl+Q"},
      {"Copy to Clipboard", "", "Expand all", "Collapse all", "", "Find...\tCtrl+F"},
      {"About", "", "Send Me Mail"}};
  for (int m = 0; m < 3; ++m) {
    HMENU sub = GetSubMenu(bar, m);
    ASSERT_EQ(GetMenuItemCount(sub), static_cast<int>(entries[m].size()));
    for (size_t i = 0; i < entries[m].size(); ++i) {
      const bool separator = (GetMenuState(sub, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0;
      EXPECT_EQ(separator, entries[m][i].empty()) << m << " " << i;
      if (!separator) {
        EXPECT_EQ(text(sub, static_cast<int>(i)), entries[m][i]);
      }
    }
  }
  ACCEL keys[4] = {};
  // The buffer has room for four entries so that a third shortcut would show up as a count of 3
  // instead of being cut off at 2.
  ASSERT_EQ(CopyAcceleratorTableW(window_->Accelerators(), keys, 4), 2);
  EXPECT_EQ(keys[0].key, 'Q');
  EXPECT_EQ(keys[0].cmd, kMnuClose);
  EXPECT_EQ(keys[1].key, 'F');
  EXPECT_EQ(keys[1].cmd, kMnuFind);
  // FVIRTKEY makes the key a virtual key code instead of a character, and the exact comparison
  // rules out Shift and Alt.
  for (const ACCEL& k : {keys[0], keys[1]}) EXPECT_EQ(k.fVirt, FCONTROL | FVIRTKEY);
}

TEST_F(Win32WindowTest, TheTreeShowsItsNodesTextsAndColours) {
  ReferenceTree& tree = window_->Tree();
  ASSERT_GT(tree.Count(), 20);
  // The expected rows come from the walk above, not from the list, so a fault in the list's own
  // row keeping cannot confirm itself.
  const std::vector<NodeIndex> open = OpenNodes(tree);
  ASSERT_EQ(RowCount(list_), static_cast<int>(open.size()));
  EXPECT_EQ(RowText(list_, 0), tree[1].text);
  window_->mnuExpand_Click();
  EXPECT_EQ(GetFocus(), list_);
  ASSERT_EQ(RowCount(list_), tree.Count()) << "every node is open";
  // Walked again because expanding has changed the flags; `open` still describes the tree as it
  // was first shown.
  const std::vector<NodeIndex> all = OpenNodes(tree);
  bool coloured = false, backed = false;
  for (int row = 0; row < tree.Count(); ++row) {
    const Node& node = tree[all[static_cast<size_t>(row)]];
    ASSERT_EQ(RowText(list_, row), node.text) << row;
    EXPECT_EQ(static_cast<Color>(SendMessageW(list_, TreeList::kGetRowForeColor, static_cast<WPARAM>(row), 0)), node.foreColor);
    EXPECT_EQ(static_cast<Color>(SendMessageW(list_, TreeList::kGetRowBackColor, static_cast<WPARAM>(row), 0)), node.backColor);
    // These two flags keep the colour checks from passing on a tree in which the nodes all have
    // the default black on white.
    coloured |= node.foreColor != kBlack;
    backed |= node.backColor != kWhite;
  }
  EXPECT_TRUE(coloured);
  EXPECT_TRUE(backed) << "the sample has marked nodes";
  EXPECT_EQ(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0), 0) << "the root at the top";
  // Whole rows: the one column is as wide as the widest open row, so the control scrolls
  // sideways rather than cutting a row.
  int widest = 0;
  for (NodeIndex n = 1; n <= tree.Count(); ++n) widest = std::max(widest, window_->List().RowWidth(n));
  EXPECT_GE(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 0, 0), widest);

  window_->mnuCollapse_Click();
  EXPECT_EQ(RowCount(list_), 1);
  EXPECT_EQ(RowText(list_, 0), tree[1].text);
  // The flags are checked as well as the rows: one row shows that the root is closed, but a node
  // below it that stayed open would reappear on the next opening.
  for (NodeIndex n = 1; n <= tree.Count(); ++n) ASSERT_FALSE(tree[n].expanded);
}

TEST_F(Win32WindowTest, FindHitNextMissAndCancel) {
  ReferenceTree& tree = window_->Tree();
  const NodeIndex first = ExpectedHit(tree, 1, "FMAIN", true);
  ASSERT_NE(first, 0);
  // Starts as false and is set inside the dialog's script, so the later check also fails when the
  // dialog does not open.
  bool sawEmpty = false;
  Find([&](HWND dialog) {
    // First Find: an empty box, whole word checked, More unchecked; 600 twips from the
    // window's corner.
    sawEmpty = WindowText(GetDlgItem(dialog, fFind::kTxFind)).empty() &&
               IsDlgButtonChecked(dialog, fFind::kCkWholeWord) && !IsDlgButtonChecked(dialog, fFind::kCkMore);
    RECT frame{}, placed{};
    GetWindowRect(window_->Handle(), &frame);
    GetWindowRect(dialog, &placed);
    // The distance is measured between the outer frames of the two windows, not from the client
    // area.
    EXPECT_EQ(placed.left - frame.left, Px(600, dx_));
    EXPECT_EQ(placed.top - frame.top, Px(600, dy_));
    // The blanks around the name are deliberate: LastFindText must come back as "fmain". Type
    // returns a function, which is called here at once.
    Type("  fmain ")(dialog);
  });
  EXPECT_TRUE(sawEmpty);
  EXPECT_EQ(mPlixo::FindPosition, first);
  EXPECT_EQ(mPlixo::LastFindText, "fmain");
  EXPECT_EQ(window_->SelectedNode(), first);
  ASSERT_GE(SelectedRow(list_), 0);
  EXPECT_EQ(RowText(list_, SelectedRow(list_)), tree[first].text);
  EXPECT_EQ(GetFocus(), list_);
  // Open: the hit's ancestors and the hit itself.
  for (NodeIndex n = 1; n <= tree.Count(); ++n) {
    // The hit is expected to be open only if it has children; a leaf keeps its flag off. The loop
    // below adds its ancestors up to the root, whose parent is 0.
    bool shouldBeOpen = n == first && tree[n].children > 0;
    for (NodeIndex a = tree[first].parent; a != 0; a = tree[a].parent) shouldBeOpen |= a == n;
    ASSERT_EQ(tree[n].expanded, shouldBeOpen) << n;
  }
  EXPECT_EQ(RowCount(list_), static_cast<int>(OpenNodes(tree).size()));

  // Next: the dialog comes back with the text selected and More checked; Enter goes on.
  const NodeIndex second = ExpectedHit(tree, first + 1, "FMAIN", true);
  ASSERT_NE(second, 0);
  bool sawMore = false;
  Find([&](HWND dialog) {
    // The edit box writes the ends of its selection through these pointers. 0 to 5 covers the five
    // letters of "fmain".
    DWORD from = 0, to = 0;
    SendMessageW(GetDlgItem(dialog, fFind::kTxFind), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    sawMore = IsDlgButtonChecked(dialog, fFind::kCkMore) && WindowText(GetDlgItem(dialog, fFind::kTxFind)) == "fmain" &&
              from == 0 && to == 5;
    // Enter without typing leaves More checked, so the search goes on behind the first hit.
    PostMessageW(GetDlgItem(dialog, fFind::kTxFind), WM_KEYDOWN, VK_RETURN, 0);
  });
  EXPECT_TRUE(sawMore);
  EXPECT_EQ(mPlixo::FindPosition, second);
  EXPECT_EQ(window_->SelectedNode(), second);

  // Cancel (Esc): nothing searched, the position kept.
  const int rowsBefore = RowCount(list_);
  // The text in the box is unchanged too, so a search started by mistake would move the position
  // on from the second hit.
  Find([&](HWND dialog) { PostMessageW(GetDlgItem(dialog, fFind::kTxFind), WM_KEYDOWN, VK_ESCAPE, 0); });
  EXPECT_EQ(mPlixo::FindPosition, second);
  EXPECT_EQ(RowCount(list_), rowsBefore);
  EXPECT_EQ(mPlixo::LastFindText, "fmain");

  // Miss: typing unchecks More, the search starts at the top, finds nothing; the tree
  // stays collapsed with nothing selected.
  Find(Type("NoSuchNameAnywhere"));
  EXPECT_EQ(mPlixo::FindPosition, 0);
  EXPECT_EQ(RowCount(list_), 1);
  EXPECT_EQ(SelectedRow(list_), -1);
  EXPECT_EQ(window_->SelectedNode(), 0);

  // Containment: unchecking "Whole Word Only" with Alt+W... by a click on the box.
  const NodeIndex contained = ExpectedHit(tree, 1, "CLICK", false);
  ASSERT_NE(contained, 0);
  Find([&](HWND dialog) {
    // Posted before the text and Enter, so the box is unchecked by the time the search starts.
    PostMessageW(GetDlgItem(dialog, fFind::kCkWholeWord), BM_CLICK, 0, 0);
    Type("click")(dialog);
  });
  EXPECT_EQ(mPlixo::WholeWordOnly, 0);
  EXPECT_EQ(mPlixo::FindPosition, contained);
  // Five dialogs have come and gone by now, and the window must have been enabled again after the
  // last one.
  EXPECT_TRUE(IsWindowEnabled(window_->Handle()));
}

TEST_F(Win32WindowTest, OpeningOrClosingOneNodeGivesTheRowsOfAWholeRebuild) {
  TreeList& list = window_->List();
  window_->mnuExpand_Click();
  const ReferenceTree& tree = window_->Tree();
  auto check = [&](const std::string& step) {
    const std::vector<NodeIndex> rows = list.Rows();
    for (size_t r = 0; r < rows.size(); ++r) ASSERT_EQ(list.RowOf(rows[r]), static_cast<int>(r)) << step;
    const LRESULT width = SendMessageW(list_, LVM_GETCOLUMNWIDTH, 0, 0);
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(rows.size())) << step;
    list.Refresh();  // the rows made from the whole tree again
    EXPECT_EQ(list.Rows(), rows) << step;
    EXPECT_EQ(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 0, 0), width) << step;
  };
  // The widest row's member, a member with references, its component, the root.
  NodeIndex widest = 1;
  for (const NodeIndex n : list.Rows()) {
    if (list.RowWidth(n) > list.RowWidth(widest)) widest = n;
  }
  ASSERT_GE(tree[widest].level, 2);
  const NodeIndex widestParent = tree[widest].parent;
  NodeIndex member = 0;
  for (NodeIndex n = 1; n <= tree.Count() && member == 0; ++n) {
    if (tree[n].level == 2 && tree[n].children > 1 && n != widestParent) member = n;
  }
  ASSERT_NE(member, 0);
  const NodeIndex component = tree[member].parent;
  const size_t all = list.Rows().size();
  const std::vector<std::pair<NodeIndex, bool>> steps = {
      {member, false},    {component, false}, {component, true}, {member, true},
      {widestParent, false}, {widestParent, true}, {1, false},        {1, true}};
  for (const auto& [node, open] : steps) {
    window_->SetNodeExpanded(node, open);
    check(tree[node].text + (open ? " opened" : " closed"));
  }
  EXPECT_EQ(list.Rows().size(), all);
}

TEST_F(Win32WindowTest, CopiedListingStaysOnTheClipboardWhenTheWindowGoes) {
  window_->mnuCopy_Click();
  const std::string expected = Xref("\"" + kSample + "\"");
  delete window_;  // before anything asked for the text
  window_ = nullptr;
  EXPECT_EQ(GetClipboardOwner(), nullptr) << "the hidden owner went with the last window";
  EXPECT_EQ(ClipboardUnicodeText(), expected);
  EXPECT_EQ(ClipboardAnsiText(), Ansi(expected));
}

TEST_F(Win32WindowTest, CopiedListingGivesWayToTheNextCopyOfAnyProgram) {
  window_->mnuCopy_Click();
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  {
    OpenedClipboard clipboard;
    ASSERT_TRUE(clipboard.Open());
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(PutOnClipboard(CF_UNICODETEXT, L"other", sizeof L"other"));
  }
  EXPECT_EQ(ClipboardUnicodeText(), "other");
  // And a copy again after it.
  window_->mnuCopy_Click();
  EXPECT_EQ(ClipboardUnicodeText(), Xref("\"" + kSample + "\""));
}

/// The text offered and made when asked for is the text put on the clipboard at once, in
/// both forms.
TEST(Win32Clipboard, OfferedTextIsMadeAsPutTextOnClipboardMakesIt) {
  const std::vector<std::string> texts = {
      "",
      "' Plain ASCII\r\n'\tline two",
      "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5 \xE2\x80\x93 caf\xC3\xA9",  // Latin-1, euro, en dash
      "\xCE\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 end",                        // none of them in the ANSI page
  };
  for (const std::string& text : texts) {
    {
      OpenedClipboard clipboard;
      ASSERT_TRUE(clipboard.Open());
      ASSERT_TRUE(EmptyClipboard());
      ASSERT_TRUE(PutTextOnClipboard(text));
    }
    const std::string unicode = ClipboardUnicodeText(), ansi = ClipboardAnsiText();
    EXPECT_EQ(unicode, text);
    ASSERT_TRUE(OfferTextOnClipboard(text));
    EXPECT_EQ(ClipboardAnsiText(), ansi) << text;  // this form first, this time
    EXPECT_EQ(ClipboardUnicodeText(), unicode) << text;
    EXPECT_EQ(ClipboardAnsiText(), ansi) << text;
  }
  // Offered and never asked for: made when the offer is settled.
  ASSERT_TRUE(OfferTextOnClipboard(texts[2]));
  SettleClipboardOffer();
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  EXPECT_EQ(ClipboardUnicodeText(), texts[2]);
  EXPECT_EQ(ClipboardAnsiText(), Ansi(texts[2]));
}

TEST_F(Win32WindowTest, CopyPutsPlixoXrefsListingOnTheClipboard) {
  window_->mnuCopy_Click();
  const std::string expected = Xref("\"" + kSample + "\"");
  // An empty listing on both sides, or the text for a program that did not start, would otherwise
  // not be told apart from a real result.
  ASSERT_GT(expected.size(), 200u);
  EXPECT_EQ(ClipboardUnicodeText(), expected);
  EXPECT_EQ(ClipboardAnsiText(), Ansi(expected)) << "CF_TEXT in the ANSI code page";
  ASSERT_EQ(record_.boxes.size(), 1u);
  EXPECT_EQ(record_.boxes[0].text, "Cross Reference Listing transferred to Clipboard.");
  EXPECT_EQ(record_.boxes[0].title, "Zarno's VB Cross Reference");
  EXPECT_EQ(record_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_TRUE(IsWindowEnabled(window_->Handle()));
  EXPECT_EQ(GetFocus(), list_);
}

TEST_F(Win32WindowTest, SaveWritesPlixoXrefsReportButForTheDate) {
  // The process id keeps runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("plixo-win32-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  const std::string mine = Narrow((dir / "report.rtf").wstring());
  const std::string theirs = Narrow((dir / "xref.rtf").wstring());

  record_.saveAnswer = "";  // cancelled: nothing happens
  window_->mnuSave_Click();
  ASSERT_EQ(record_.saves.size(), 1u);
  EXPECT_TRUE(record_.boxes.empty());
  const Recorded::Save& s = record_.saves[0];
  EXPECT_EQ(s.owner, window_->Handle());
  EXPECT_EQ(s.file, "PLIXO.RTF");
  EXPECT_EQ(s.title, "Save Cross Reference");
  EXPECT_EQ(s.filter, "Rich Text Format  (*.rtf)|*.rtf|");
  EXPECT_EQ(s.filterIndex, 1u);
  EXPECT_EQ(s.defExt, "RTF");
  EXPECT_EQ(s.flags, 0x200002u);

  // The dialog is called in its ANSI form, so the answer must be in the ANSI code page.
  record_.saveAnswer = Ansi(mine);
  window_->mnuSave_Click();
  ASSERT_TRUE(fs::exists(dir / "report.rtf"));
  Xref("--rtf \"" + theirs + "\" \"" + kSample + "\"");
  const std::string expected = Slurp(dir / "xref.rtf");
  // Slurp gives an empty string for a missing file, and two empty reports would compare as equal.
  ASSERT_GT(expected.size(), 500u);
  EXPECT_EQ(WithoutDate(Slurp(dir / "report.rtf")), WithoutDate(expected));
  // One box for two calls: the cancelled save showed none. Just the start of its text is compared;
  // the rest is left open.
  ASSERT_EQ(record_.boxes.size(), 1u);
  EXPECT_EQ(record_.boxes[0].text.rfind("File REPORT.RTF saved; ", 0), 0u) << record_.boxes[0].text;
  EXPECT_EQ(record_.boxes[0].title, "Zarno's VB Cross Reference");
  EXPECT_EQ(GetFocus(), list_);
  // The idle display is back.
  EXPECT_TRUE(IsWindowVisible(window_->ControlHandle(Control::imgZarno)));
  EXPECT_FALSE(IsWindowVisible(window_->ControlHandle(Control::pgb)));
  EXPECT_FALSE(IsWindowVisible(window_->ControlHandle(Control::lblLoading)));
  // The next save proposes the name chosen last.
  window_->mnuSave_Click();
  // The three are the cancelled save, the written one and this one. The answer is still set, so
  // the third call runs to the end as well, before the folder is removed.
  ASSERT_EQ(record_.saves.size(), 3u);
  EXPECT_EQ(record_.saves[2].file, Ansi(mine));
  fs::remove_all(dir);
}

TEST_F(Win32WindowTest, AboutAndMailGoToTheShell) {
  window_->mnuAbout_Click();
  ASSERT_EQ(record_.abouts.size(), 1u);
  EXPECT_EQ(record_.abouts[0].owner, window_->Handle());
  // ShellAbout splits this text at the "#": the part before it goes into the title bar, the part
  // after it into the dialog's first line.
  EXPECT_EQ(record_.abouts[0].app, "About Visual Basic Cross Reference AddIn#Operating System:");
  EXPECT_EQ(record_.abouts[0].other, Ansi(std::string("Zarno's Cross Reference Version 1.1.6\r\n") + kVersion.legalCopyright));
  EXPECT_EQ(record_.abouts[0].icon, WindowIcon());
  EXPECT_NE(record_.abouts[0].icon, nullptr);

  window_->mnuMail_Click();
  ASSERT_EQ(record_.executes.size(), 1u);
  const Recorded::Execute& e = record_.executes[0];
  EXPECT_EQ(e.owner, window_->Handle());
  EXPECT_TRUE(e.noOperation);
  EXPECT_TRUE(e.noParameters);
  EXPECT_EQ(e.file, std::string("mailto:") + PLIXO_MAIL_ADDRESS);
  // The expected folder is that of the running program, which here is the test itself.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_EQ(e.folder, Ansi(Narrow(fs::path(self).parent_path().wstring())));
  EXPECT_EQ(e.show, SW_SHOWNORMAL);
}

TEST_F(Win32WindowTest, StateOwnerAndClosing) {
  window_->SetWindowState(2);
  EXPECT_EQ(window_->WindowState(), 2);
  EXPECT_EQ(mPlixo::LastWindowState, 2);
  window_->SetWindowState(1);
  EXPECT_EQ(window_->WindowState(), 1);
  EXPECT_EQ(mPlixo::LastWindowState, 2) << "a minimised window leaves the state as it was";
  window_->SetWindowState(0);
  EXPECT_EQ(window_->WindowState(), 0);

  // The built-in STATIC class saves registering one. The window is not shown; it just has to be a
  // valid top-level handle.
  HWND owner = CreateWindowExW(0, L"STATIC", L"environment", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                               nullptr, nullptr);
  window_->SetOwnerWindow(reinterpret_cast<std::intptr_t>(owner));
  EXPECT_EQ(GetWindow(window_->Handle(), GW_OWNER), owner);

  // A disabled window cannot be closed; an enabled one closes and unloads.
  window_->SetProjectName("Sample");
  window_->SetEnabled(false);
  // Sent, not posted, so the message has been handled by the next line. Had the window closed, the
  // destroyed handler would have set window_ to null.
  SendMessageW(window_->Handle(), WM_CLOSE, 0, 0);
  ASSERT_NE(window_, nullptr);
  window_->SetEnabled(true);
  window_->mnuClose_Click();
  // From here on window_ must not be used. The owner is destroyed last, because destroying it
  // first would take the owned window with it.
  EXPECT_EQ(window_, nullptr) << "closing destroys the window";
  EXPECT_EQ(mPlixo::LastWindowState, 0);
  DestroyWindow(owner);
}

TEST_F(Win32WindowTest, RowsAreDrawnInTheirColoursAndScrollSidewaysWithALargeFont) {
  ReferenceTree& tree = window_->Tree();
  window_->mnuExpand_Click();
  // A marked node: its back colour stands on the screen in its row.
  int row = -1;
  for (int r = 0; r < RowCount(list_) && row < 0; ++r) {
    if (SendMessageW(list_, TreeList::kGetRowBackColor, static_cast<WPARAM>(r), 0) != static_cast<LRESULT>(kWhite)) row = r;
  }
  ASSERT_GE(row, 0);
  const Color back = static_cast<Color>(SendMessageW(list_, TreeList::kGetRowBackColor, static_cast<WPARAM>(row), 0));
  SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  // RDW_UPDATENOW paints before the call returns; without it the pixels below could be read before
  // the row is drawn.
  RedrawWindow(window_->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT item{};
  // The left field is also an input: it tells the control which rectangle is wanted, and the
  // answer then overwrites it.
  item.left = LVIR_BOUNDS;
  SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  RECT client{};
  GetClientRect(list_, &client);
  HDC dc = GetDC(list_);
  bool seen = false;
  const int y = (item.top + item.bottom) / 2;
  // Text, indentation and a selection may cover parts of the row, so its middle line is scanned
  // until one pixel has the colour.
  for (int x = 0; x < client.right && !seen; ++x) seen = GetPixel(dc, x, y) == back;
  ReleaseDC(list_, dc);
  EXPECT_TRUE(seen) << "no pixel of the back colour " << std::hex << back << " in row " << row;

  // A large editor font: rows grow, and the widest open row still fits in the column, which
  // is wider than the control, so that the control scrolls sideways.
  window_->SetTreeFontName("Courier New");
  window_->SetTreeFontSize(20);
  RECT big{};
  big.left = LVIR_BOUNDS;
  SendMessageW(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&big));
  EXPECT_GT(big.bottom - big.top, item.bottom - item.top);
  int widest = 0;
  for (NodeIndex n = 1; n <= tree.Count(); ++n) widest = std::max(widest, window_->List().RowWidth(n));
  const int column = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 0, 0));
  EXPECT_GE(column, widest);
  GetClientRect(list_, &client);
  EXPECT_GT(column, client.right);
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_RANGE | SIF_PAGE;
  ASSERT_TRUE(GetScrollInfo(list_, SB_HORZ, &scroll));
  // The bar is needed when the range, counted with both ends, is larger than one page.
  EXPECT_GT(scroll.nMax - scroll.nMin + 1, static_cast<int>(scroll.nPage)) << "a sideways scroll bar";
  EXPECT_EQ(window_->TreeFontName(), "Courier New");

  // The tree shows code: a code font that the system lacks is stood in for by a
  // fixed-pitch face, not by the mapper's proportional default.
  for (const char* face : {"Fixedsys", "Plixo Missing Code Face"}) {
    window_->SetTreeFontName(face);
    HDC list = GetDC(list_);
    // A fresh device context has the system's default font, so the list's own must be selected
    // before it is measured. The old one goes back before the release; the list's font is not ours
    // to delete.
    HGDIOBJ old = SelectObject(list, reinterpret_cast<HGDIOBJ>(SendMessageW(list_, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(list, &metrics);
    SelectObject(list, old);
    ReleaseDC(list_, list);
    EXPECT_EQ(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << face << ": the bit set means a proportional face";
  }
}

TEST_F(Win32WindowTest, EnterAndDoubleClickActivateTheNode) {
  std::vector<NodeIndex> activated;
  window_->SetNodeActivatedHandler([&](NodeIndex n) { activated.push_back(n); });
  window_->mnuExpand_Click();
  ReferenceTree& tree = window_->Tree();
  const NodeIndex leaf = [&] {
    for (NodeIndex n = tree.Count(); n >= 1; --n) {
      // A node without children is taken so that Enter has nothing to open or close and activation
      // is tested alone.
      if (tree[n].children == 0) return n;
    }
    return NodeIndex{0};
  }();
  ASSERT_NE(leaf, 0);
  window_->SetNodeSelected(leaf, true);
  window_->List().ScrollTo(leaf);
  SetFocus(list_);
  SendMessageW(list_, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_EQ(activated, std::vector<NodeIndex>{leaf});

  // A double-click on a node with children opens or closes it and activates it.
  window_->mnuCollapse_Click();
  RECT item{};
  item.left = LVIR_BOUNDS;
  SendMessageW(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  const LPARAM at = MAKELPARAM(item.left + 120, (item.top + item.bottom) / 2);
  // This is the order in which Windows reports a double-click: the second press comes as
  // WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN.
  SendMessageW(list_, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list_, WM_LBUTTONUP, 0, at);
  SendMessageW(list_, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  SendMessageW(list_, WM_LBUTTONUP, 0, at);
  EXPECT_TRUE(tree[1].expanded);
  EXPECT_GT(RowCount(list_), 1);
  // One entry is from Enter and one from the double-click, so the single click that begins it must
  // not activate the node.
  ASSERT_EQ(activated.size(), 2u);
  EXPECT_EQ(activated[1], 1);
  // The keyboard opens and closes too: Left closes the root again.
  SendMessageW(list_, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_FALSE(tree[1].expanded);
  EXPECT_EQ(RowCount(list_), 1);
}

TEST_F(Win32WindowTest, AFindHitIsPlacedInTheMiddleOfTheView) {
  // A tree of 120 components of one member each: a hit far down is scrolled to, not to
  // the bottom row but with as many rows below it as above.
  ReferenceTree& tree = window_->Tree();
  tree.Clear();
  tree.Add("", "X0Root", "Many (Project)");
  for (int c = 1; c <= 120; ++c) {
    const std::string key = "X1." + std::to_string(c);
    tree.Add("X0Root", key, "Part" + std::to_string(1000 + c) + " (Module)");
    tree.Add(key, "X2." + std::to_string(c), "Member" + std::to_string(c) + " (Public)");
  }
  window_->Repaint();
  const int perPage = static_cast<int>(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GT(perPage, 6);
  for (const int part : {90, 3, 120}) {
    SCOPED_TRACE(part);
    mPlixo::FindPosition = 0;
    Find(Type("part" + std::to_string(1000 + part)));
    ASSERT_NE(mPlixo::FindPosition, 0);
    const int hitRow = SelectedRow(list_);
    ASSERT_EQ(hitRow, part);  // the root's row, then the parts
    const int top = static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
    EXPECT_EQ(top, MiddleTopRow(hitRow, RowCount(list_), perPage));
    EXPECT_GE(hitRow, top);
    EXPECT_LT(hitRow, top + perPage);
    if (part == 90) {
      EXPECT_GE(hitRow - top, (perPage - 1) / 2) << "rows above the hit";
      EXPECT_GE(top + perPage - 1 - hitRow, (perPage - 1) / 2) << "rows below the hit";
    }
  }
}

TEST_F(Win32WindowTest, TypingSelectsTheNextRowThatStartsWithIt) {
  ReferenceTree& tree = window_->Tree();
  window_->mnuCollapse_Click();
  window_->SetNodeExpanded(1, true);  // Sample, then its six components
  window_->SetNodeSelected(1, true);
  SetFocus(list_);
  auto type = [&](wchar_t c) {
    SendMessageW(list_, WM_CHAR, c, 0);
    return window_->SelectedNode() == 0 ? std::string() : tree[window_->SelectedNode()].text;
  };
  EXPECT_EQ(type(L'f'), "fFrame (MDI-Form)");
  EXPECT_EQ(type(L'M'), "fMain (Form)");  // "fm", in either case
  EXPECT_EQ(type(L'x'), "fMain (Form)");  // "fmx": no row, the selection stays
  // After a pause a new search, below the selected row.
  Sleep(TypeAhead::kIntervalMs + 100);
  EXPECT_EQ(type(L'u'), "ucGauge (User Control)");
  EXPECT_EQ(SelectedRow(list_), RowCount(list_) - 1);
  EXPECT_EQ(type(L'c'), "ucGauge (User Control)");
  // The same letter again and again goes from row to row.
  Sleep(TypeAhead::kIntervalMs + 100);
  EXPECT_EQ(type(L'f'), "fFrame (MDI-Form)");  // round to the top
  EXPECT_EQ(type(L'f'), "fMain (Form)");
  EXPECT_EQ(type(L'f'), "fFrame (MDI-Form)");
}

TEST_F(Win32WindowTest, NavigationKeysAndClicksKeepOneRowSelected) {
  ReferenceTree& tree = window_->Tree();
  window_->mnuExpand_Click();
  const int count = RowCount(list_);
  ASSERT_GT(count, 40);
  const int page = static_cast<int>(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GT(page, 2);
  const std::vector<NodeIndex>& rows = window_->List().Rows();
  window_->SetNodeSelected(rows[5], true);
  SetFocus(list_);
  auto press = [&](WPARAM key) {
    SendMessageW(list_, WM_KEYDOWN, key, 0);
    SendMessageW(list_, WM_KEYUP, key, 0);
    // The node's flag, the class's node and the control's one selected row agree.
    const int row = SelectedRow(list_);
    EXPECT_EQ(SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(row, window_->List().RowOf(window_->SelectedNode()));
    EXPECT_TRUE(tree[window_->SelectedNode()].selected);
    return row;
  };
  EXPECT_EQ(press(VK_DOWN), 6);
  EXPECT_EQ(press(VK_UP), 5);
  EXPECT_FALSE(tree[rows[6]].selected);
  EXPECT_EQ(press(VK_HOME), 0);
  EXPECT_EQ(press(VK_UP), 0);  // no row above the first
  // A page: to the view's last whole row, then one page further, scrolled into view.
  EXPECT_EQ(press(VK_NEXT), page - 1);
  EXPECT_EQ(press(VK_NEXT), 2 * page - 2);
  const int top = static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
  EXPECT_EQ(top + page - 1, 2 * page - 2);
  EXPECT_EQ(press(VK_PRIOR), top);
  EXPECT_EQ(press(VK_PRIOR), top - page + 1);
  EXPECT_EQ(press(VK_END), count - 1);
  EXPECT_EQ(press(VK_DOWN), count - 1);  // none below the last
  EXPECT_EQ(static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0)), count - page);

  // A click on a row's text selects it (and that alone); a row selected by a program too.
  EXPECT_EQ(press(VK_HOME), 0);
  RECT item{};
  item.left = LVIR_BOUNDS;
  SendMessageW(list_, LVM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&item));
  const int x = item.left + 2 + tree[rows[3]].level * 19 + 19 + 6;
  SendMessageW(list_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, (item.top + item.bottom) / 2));
  SendMessageW(list_, WM_LBUTTONUP, 0, MAKELPARAM(x, (item.top + item.bottom) / 2));
  EXPECT_EQ(window_->SelectedNode(), rows[3]);
  EXPECT_EQ(SelectedRow(list_), 3);
  EXPECT_EQ(SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  EXPECT_FALSE(tree[rows[0]].selected);
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list_, LVM_SETITEMSTATE, 8, reinterpret_cast<LPARAM>(&state));
  EXPECT_EQ(window_->SelectedNode(), rows[8]);
  EXPECT_EQ(SelectedRow(list_), 8);
  EXPECT_EQ(SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  EXPECT_FALSE(tree[rows[3]].selected);
  // Closing a node above moves the rows: the selected node keeps its row selected.
  const int last = press(VK_END);
  window_->SetNodeExpanded(rows[1], false);
  EXPECT_LT(RowCount(list_), count);
  EXPECT_EQ(SelectedRow(list_), window_->List().RowOf(window_->SelectedNode()));
  EXPECT_LT(SelectedRow(list_), last);
  EXPECT_EQ(SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0), 1);
}

TEST_F(Win32WindowTest, NumpadStarOpensTheSelectedNodeAndEverythingBelowIt) {
  ReferenceTree& tree = window_->Tree();
  window_->mnuCollapse_Click();
  window_->SetNodeExpanded(1, true);
  NodeIndex component = 0;
  for (NodeIndex c = tree.Child(1); c != 0 && component == 0; c = tree.Next(c)) {
    if (tree[c].text.rfind("cCounter", 0) == 0) component = c;
  }
  ASSERT_NE(component, 0);
  window_->SetNodeSelected(component, true);
  SetFocus(list_);
  SendMessageW(list_, WM_KEYDOWN, VK_MULTIPLY, 0);
  SendMessageW(list_, WM_CHAR, L'*', 0);  // the character the key makes types nothing
  EXPECT_EQ(window_->SelectedNode(), component);
  std::function<void(NodeIndex, bool)> check = [&](NodeIndex n, bool below) {
    const bool inside = below || n == component;
    if (tree[n].children > 0) {
      EXPECT_EQ(tree[n].expanded, inside || n == 1) << tree[n].text;
    }
    for (NodeIndex c = tree.Child(n); c != 0; c = tree.Next(c)) check(c, inside);
  };
  check(1, false);
  EXPECT_EQ(RowCount(list_), static_cast<int>(OpenNodes(tree).size()));
}

TEST_F(Win32WindowTest, ARowCutOffAtTheEdgeHasItsWholeTextAsTooltip) {
  window_->SetClientSizeTwips(3000, 6795);
  window_->mnuExpand_Click();
  ReferenceTree& tree = window_->Tree();
  RECT client{};
  GetClientRect(list_, &client);
  auto rowPoint = [&](int row) {
    RECT item{};
    item.left = LVIR_BOUNDS;
    SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return POINT{std::max<LONG>(item.left, 0) + 30, (item.top + item.bottom) / 2};
  };
  // The first row wider than the control, among the rows on the page.
  const int perPage = static_cast<int>(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0));
  int cut = -1;
  for (int r = 0; r < perPage && cut < 0; ++r) {
    const NodeIndex n = static_cast<NodeIndex>(SendMessageW(list_, TreeList::kGetRowNode, static_cast<WPARAM>(r), 0));
    if (window_->List().RowWidth(n) > client.right) cut = r;
  }
  ASSERT_GE(cut, 0);
  const NodeIndex cutNode = static_cast<NodeIndex>(SendMessageW(list_, TreeList::kGetRowNode, static_cast<WPARAM>(cut), 0));
  EXPECT_EQ(window_->List().CutRowTextAt(rowPoint(cut)), tree[cutNode].text);
  EXPECT_EQ(window_->List().CutRowTextAt(rowPoint(0)), "") << "the root's row is shown whole";
  // Scrolled sideways, the root's row is cut at the left.
  SendMessageW(list_, LVM_SCROLL, 40, 0);
  EXPECT_EQ(window_->List().CutRowTextAt(rowPoint(0)), tree[1].text);
  SendMessageW(list_, LVM_SCROLL, -40, 0);

  // The tooltip asks the control for the text under the mouse.
  ASSERT_NE(window_->List().ToolTip(), nullptr);
  auto tip = [&](int row) {
    POINT at = rowPoint(row);
    ClientToScreen(list_, &at);
    SetCursorPos(at.x, at.y);
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = window_->List().ToolTip();
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(list_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    return info.lpszText == nullptr ? std::string("(none)") : Narrow(info.lpszText);
  };
  EXPECT_EQ(tip(cut), tree[cutNode].text);
  EXPECT_EQ(tip(0), "");
}

TEST_F(Win32WindowTest, BusyTextsStayReadableWhileTheWindowIsDisabled) {
  window_->SetStatusCaption("Loading ...");
  window_->SetStatusVisible(true);
  window_->SetEnabled(false);
  // The window takes no input, while its labels and tree are drawn as enabled controls.
  EXPECT_FALSE(IsWindowEnabled(window_->Handle()));
  // IsWindowEnabled tells a child's own flag, while a disabled parent already keeps input from its
  // children. The colour-key panel is left out because it is disabled at all times, as the first
  // test checks.
  for (Control c : {Control::lblLoading, Control::lblDirty, Control::lbl, Control::tvwRef, Control::pgb}) {
    EXPECT_TRUE(IsWindowEnabled(window_->ControlHandle(c))) << static_cast<int>(c);
  }
  EXPECT_EQ(WindowText(window_->ControlHandle(Control::lblLoading)), "Loading ...");
  window_->SetEnabled(true);
  EXPECT_EQ(GetFocus(), list_) << "the tree has the keyboard again";
}

TEST_F(Win32WindowTest, CtrlFOpensFindThroughTheThreadsMessages) {
  // Keys typed while the window is active reach it through the thread's message loop (the
  // environment's, here this test's), where the window's hook translates its shortcuts.
  bool opened = false;
  // Closes the dialog at once. It runs inside the message loop below, which would not get control
  // back while the dialog was open.
  services_.script = [&](HWND dialog) {
    opened = true;
    PostMessageW(GetDlgItem(dialog, fFind::kTxFind), WM_KEYDOWN, VK_ESCAPE, 0);
  };
  // SendInput delivers to whichever window has the keyboard, so the window must be in front and
  // the tree focused first.
  SetForegroundWindow(window_->Handle());
  SetFocus(list_);
  // Ctrl down, F down, F up, Ctrl up. The releases matter: the input is system-wide, and a Ctrl
  // left down would change keys in later tests.
  INPUT keys[4] = {};
  for (INPUT& k : keys) k.type = INPUT_KEYBOARD;
  keys[0].ki.wVk = VK_CONTROL;
  keys[1].ki.wVk = 'F';
  keys[2].ki.wVk = 'F';
  keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
  keys[3].ki.wVk = VK_CONTROL;
  keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(4, keys, sizeof(INPUT)), 4u);
  const DWORD start = GetTickCount();
  // Gives up after three seconds. The unsigned difference stays right even if the tick count wraps
  // round to zero in between.
  while (!opened && GetTickCount() - start < 3000) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    ::Sleep(10);
  }
  EXPECT_TRUE(opened) << "Ctrl+F did not open the find dialog";
}

TEST(Win32Faces, TheWindowsFacesAreTheSystemsOwn) {
  // The faces the windows ask for, and the one of the caption buttons' symbols, are there
  // (in a Wine prefix: Wine's own fonts), not stood in for by other faces.
  for (const char* face : {"MS Sans Serif", "Fixedsys", "Marlett"}) {
    HFONT font = MakeFont(face, 9, false);
    ASSERT_NE(font, nullptr) << face;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t got[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, got);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    EXPECT_EQ(Narrow(got), face);
  }
}

TEST(Win32Splash, LooksAsDesignedAndHoldsTheMenuFace) {
  mPlixo::ResetAll();
  HDC screen = GetDC(nullptr);
  const int dx = GetDeviceCaps(screen, LOGPIXELSX), dy = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  fSplash splash;
  EXPECT_EQ(mPlixo::WholeWordOnly, 1);
  splash.Show();
  RECT client{};
  GetClientRect(splash.Handle(), &client);
  EXPECT_EQ(client.right, Px(4620, dx));
  EXPECT_EQ(client.bottom, Px(1140, dy));
  const LONG style = GetWindowLongW(splash.Handle(), GWL_STYLE);
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the masked value must be compared, not
  // just tested for being non-zero.
  EXPECT_EQ(style & WS_CAPTION, WS_DLGFRAME) << "a dialog frame, no caption";
  EXPECT_TRUE(GetWindowLongW(splash.Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW) << "no task-bar button";
  const RECT img = PlaceIn(splash.Control(fSplash::kImg));
  EXPECT_EQ(img.left, Px(195, dx));
  // 188 twips are 12.53 pixels at 96 dpi, so this check depends on Px rounding as the splash does.
  EXPECT_EQ(img.top, Px(188, dy));
  EXPECT_EQ(img.right - img.left, Px(825, dx));
  EXPECT_EQ(img.bottom - img.top, Px(765, dy));
  EXPECT_EQ(WindowText(splash.Control(fSplash::kLblAbout)), "Loading Plixo-AddIn...");
  EXPECT_EQ(PlaceIn(splash.Control(fSplash::kLblAbout)).left, Px(1230, dx));
  EXPECT_FALSE(IsWindowVisible(splash.Control(fSplash::kPicMenu)));

  ASSERT_TRUE(splash.PutMenuFaceOnClipboard());
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The handle stays the clipboard's property: it is locked to be read and unlocked again, but not
  // freed.
  HANDLE dib = GetClipboardData(CF_DIB);
  ASSERT_NE(dib, nullptr);
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
  EXPECT_EQ(header->biWidth, 16);
  EXPECT_EQ(header->biHeight, 16);
  EXPECT_EQ(header->biBitCount, 24);
  GlobalUnlock(dib);
  // Asked for while the clipboard is still open, since GetClipboardData needs that.
  EXPECT_NE(GetClipboardData(CF_BITMAP), nullptr) << "the system makes the bitmap of the DIB";
  CloseClipboard();
}

}  // namespace
}  // namespace plixo::win32
