#include "window/plixo_form.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/headless_view.h"
#include "listing/listing.h"
#include "platform/portable_test_util.h"
#include "shared/mplixo.h"

namespace plixo {
namespace {

// The front ends' tests run at 96 dots per inch, where the design size is a whole number
// of pixels; at other resolutions the client area is rounded to whole pixels first.
TEST(PlixoFormTest, LoadTakesTheGapsFromTheClientAreaInWholePixels) {
  struct Case {
    double dpiX, dpiY;
    int widthGap, heightGap;
  };
  const Case cases[] = {
      {96, 96, 180, 1560},    // 15 twips a pixel: exact
      {120, 120, 186, 1557},  // 452.5 -> 453 pixels wide, 566.25 -> 566 high
      {72, 72, 190, 1565},    // 271.5 -> 272, 339.75 -> 340
      {144, 96, 180, 1560},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpiX);
    PlixoForm form;
    form.Load(c.dpiX, c.dpiY);
    EXPECT_EQ(form.TreeWidthGap(), c.widthGap);
    EXPECT_EQ(form.TreeHeightGap(), c.heightGap);
  }
}

TEST(PlixoFormTest, ResizeStepsWithTheGapsOfTheScreen) {
  mPlixo::ResetAll();
  PlixoForm form;
  form.Load(120, 120);  // gaps 186 and 1557
  struct Case {
    int width, height, state;
    TwipRect tree;
    int picLeft, barWidth;
    std::vector<Control> placed;
    int lastState;
  };
  using C = Control;
  // Each row starts from the state the row before left.
  const Case cases[] = {
      {8000, 9000, 2, {90, 1455, 7814, 7443}, 4994, 4808, {C::tvwRef, C::picColorkey, C::lbl, C::pgb}, 2},
      // Too low for the tree: it keeps its height; minimised leaves the state remembered.
      {8000, 1000, 1, {90, 1455, 7814, 7443}, 4994, 4808, {C::tvwRef, C::picColorkey, C::lbl, C::pgb}, 2},
      // The bar would be negative: it keeps its width and is not placed.
      {2700, 6000, 0, {90, 1455, 2514, 4443}, -306, 4808, {C::tvwRef, C::picColorkey, C::lbl}, 0},
      // Narrower than the gap: the tree keeps its width, the panel stays with it.
      {100, 6000, 0, {90, 1455, 2514, 4443}, -306, 4808, {C::tvwRef, C::picColorkey, C::lbl}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 100000 + c.height);
    std::vector<Control> placed;
    form.Resize(c.width, c.height, c.state, [&](Control control) { placed.push_back(control); });
    EXPECT_EQ(form.Twips(Control::tvwRef), c.tree);
    EXPECT_EQ(form.Twips(Control::picColorkey), (TwipRect{c.picLeft, 300, 2910, 1005}));
    EXPECT_EQ(form.Twips(Control::lbl), (TwipRect{c.picLeft, 75, 675, 210}));
    EXPECT_EQ(form.Twips(Control::pgb), (TwipRect{90, 765, c.barWidth, 240}));
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(mPlixo::LastWindowState, c.lastState);
  }
  mPlixo::ResetAll();
}

struct ShownMessage {
  WindowHandle owner;
  std::string text, title;
  MessageIcon icon;
};

/// Services with a clipboard that takes the text or refuses it and a save dialog that
/// answers a set name (nothing: cancelled); the messages are kept.
class FakeServices : public WindowServices {
 public:
  void Message(WindowHandle owner, const std::string& text, const std::string& title, MessageIcon icon) override {
    messages.push_back({owner, text, title, icon});
  }
  std::optional<std::string> AskSaveFileName(WindowHandle, const SaveDialogSettings& settings) override {
    proposed.push_back(settings.fileName);
    return answer;
  }
  bool ClearClipboard() override { return clipboardWorks; }
  bool SetClipboardText(const std::string& text) override {
    if (clipboardWorks) clipboard = text;
    return clipboardWorks;
  }
  bool OpenUrl(const std::string&) override { return false; }
  void ShowAbout(WindowHandle, const AboutTexts&) override {}
  void RunModal(WindowHandle) override {}

  bool clipboardWorks = true;
  std::string clipboard;
  std::optional<std::string> answer;
  std::vector<std::string> proposed;
  std::vector<ShownMessage> messages;
};

/// The window's own steps, as the commands leave them.
class FakeWindow : public FormCalls {
 public:
  WindowHandle Owner() override { return this; }
  void EnableInput(bool on) override { enabled = on; }
  void SetBusy(bool on) override { busy = on; }
  void FocusTree() override { ++focused; }
  void LetMessagesThrough() override {}
  std::string DateTime() override { return "02.01.2026 10:00:00"; }
  std::string SizeMessage(const std::string& path, std::uintmax_t bytes) override {
    return path + " " + std::to_string(bytes);
  }

  bool enabled = true;
  bool busy = false;
  int focused = 0;
};

// The front ends' tests run the commands where nothing fails; these are their failures:
// the message names the file and the reason, and the window is back as it was.
TEST(PlixoFormTest, CopyTellsWhetherTheListingIsOnTheClipboard) {
  const ReferenceTree tree;
  for (const bool works : {true, false}) {
    SCOPED_TRACE(works);
    FakeServices services;
    services.clipboardWorks = works;
    FakeWindow window;
    const PlixoForm form;
    form.Copy(tree, services, window);
    ASSERT_EQ(services.messages.size(), 1u);
    const ShownMessage& m = services.messages[0];
    EXPECT_EQ(m.owner, &window);
    if (works) {
      EXPECT_EQ(services.clipboard, ListingText(tree));
      EXPECT_EQ(m.text, "Cross Reference Listing transferred to Clipboard.");
      EXPECT_EQ(m.title, PlixoForm::kCaption);
      EXPECT_EQ(m.icon, MessageIcon::Information);
    } else {
      EXPECT_EQ(m.text, "The listing could not be put on the clipboard.");
      EXPECT_EQ(m.title, "Plixo");
      EXPECT_EQ(m.icon, MessageIcon::Stop);
    }
    EXPECT_TRUE(window.enabled);
    EXPECT_FALSE(window.busy);
    EXPECT_EQ(window.focused, 1);
  }
}

TEST(PlixoFormTest, AReportThatCannotBeSavedIsNamedAndTheDisplayGoesBackToIdle) {
  const ReferenceTree tree;
  const std::filesystem::path folder = platform::portable::MakeTemporaryFolder("form");
  const std::string missing = platform::Utf8FromPath(folder / "no such folder" / "PLIXO.RTF");
  PlixoForm form;
  FakeServices services;
  FakeWindow window;
  HeadlessView view;

  services.answer = std::nullopt;  // cancelled: nothing happens
  form.Save(tree, services, view, window, "rtf");
  EXPECT_TRUE(services.messages.empty());
  EXPECT_EQ(form.LastSaveName(), "");

  services.answer = missing;
  form.Save(tree, services, view, window, "rtf");
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find(missing), std::string::npos) << services.messages[0].text;
  EXPECT_EQ(services.messages[0].title, "Plixo");
  EXPECT_EQ(services.messages[0].icon, MessageIcon::Stop);
  EXPECT_EQ(form.LastSaveName(), missing);
  EXPECT_TRUE(form.Report().Empty());
  EXPECT_TRUE(view.State().logoVisible);
  EXPECT_FALSE(view.State().progressVisible);
  EXPECT_FALSE(view.State().statusVisible);
  EXPECT_EQ(view.State().statusCaption, "Saving");
  EXPECT_TRUE(window.enabled);
  EXPECT_FALSE(window.busy);
  EXPECT_EQ(window.focused, 2);

  const std::string saved = platform::Utf8FromPath(folder / "PLIXO.RTF");
  services.answer = saved;
  form.Save(tree, services, view, window, "rtf");
  EXPECT_EQ(services.proposed, (std::vector<std::string>{"PLIXO.RTF", "PLIXO.RTF", missing}));
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages[1].text, saved + " " + std::to_string(std::filesystem::file_size(folder / "PLIXO.RTF")));
  EXPECT_EQ(services.messages[1].icon, MessageIcon::Information);
  platform::portable::RemoveTree(folder);
}

TEST(PlixoFormTest, AfterAFailedAnalysisThePanelSaysWhyAndCopyAndSaveRefuseTheTree) {
  ReferenceTree tree;
  tree.Add("", "A1", "Careless");
  PlixoForm form;
  form.SetAnalysisFailure("the environment raised error 5, Find failed");
  // The reason word by word in the panel's lines, what does not fit cut off.
  EXPECT_EQ(form.ArrangeColorkey(13, 7),
            (std::vector<DrawnPiece>{{" The analysis failed:", 0, 0, kRed},
                                     {" the environment raised", 0, 13, kBlack},
                                     {" error 5, Find failed", 0, 26, kBlack}}));
  PlixoForm longer;
  longer.SetAnalysisFailure("The code of the component mVeryLongModuleName cannot be read: its CountOfLines is "
                            "2147483647, but its code (Lines) has 2 lines");
  const std::vector<DrawnPiece> pieces = longer.ArrangeColorkey(13, 7);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[1].text, " The code of the component");
  EXPECT_EQ(pieces[3].text.substr(pieces[3].text.size() - 3), "...");
  for (const DrawnPiece& piece : pieces) EXPECT_LE(piece.text.size(), 1 + 26 + 3) << piece.text;
  FakeServices services;
  services.clipboard = "held before";
  services.answer = "never asked.rtf";
  FakeWindow window;
  HeadlessView view;
  form.Copy(tree, services, window);
  form.Save(tree, services, view, window, "rtf");
  EXPECT_EQ(services.clipboard, "held before");
  EXPECT_TRUE(services.proposed.empty());  // no save dialog
  ASSERT_EQ(services.messages.size(), 2u);
  for (const char* verb : {"copied", "saved"}) {
    const ShownMessage& m = services.messages[std::string(verb) == "copied" ? 0 : 1];
    EXPECT_EQ(m.text, std::string("The analysis of the project failed (the environment raised error 5, "
                                  "Find failed), so its cross reference is incomplete and was not ") +
                          verb + ". Choose the menu entry again to analyse the project anew.");
    EXPECT_EQ(m.icon, MessageIcon::Stop);
  }
  EXPECT_TRUE(window.enabled);
  EXPECT_EQ(window.focused, 2);

  // A new analysis that succeeds clears it.
  form.SetAnalysisFailure("");
  form.Copy(tree, services, window);
  EXPECT_EQ(services.clipboard, ListingText(tree));
}

}  // namespace
}  // namespace plixo
