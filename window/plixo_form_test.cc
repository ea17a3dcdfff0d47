#include "window/plixo_form.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

/// Services whose clipboard takes the text or refuses it.
class ClipboardOnly : public WindowServices {
 public:
  explicit ClipboardOnly(bool works) : works_(works) {}
  void Message(WindowHandle, const std::string&, const std::string&, MessageIcon) override {}
  std::optional<std::string> AskSaveFileName(WindowHandle, const SaveDialogSettings&) override { return {}; }
  bool ClearClipboard() override { return works_; }
  bool SetClipboardText(const std::string& text) override {
    if (works_) text_ = text;
    return works_;
  }
  bool OpenUrl(const std::string&) override { return false; }
  void ShowAbout(WindowHandle, const AboutTexts&) override {}
  void RunModal(WindowHandle) override {}
  const std::string& Text() const { return text_; }

 private:
  bool works_;
  std::string text_;
};

// The front ends' tests run the commands where nothing fails; these are their failures.
TEST(PlixoFormTest, TheCommandsSayWhatFailedNamingTheFile) {
  ReferenceTree tree;
  ClipboardOnly full(true);
  EXPECT_EQ(PlixoForm::CopyListing(tree, full), "");
  EXPECT_EQ(full.Text(), ListingText(tree));
  ClipboardOnly refusing(false);
  EXPECT_EQ(PlixoForm::CopyListing(tree, refusing), "The listing could not be put on the clipboard.");

  const std::filesystem::path folder = platform::portable::MakeTemporaryFolder("form");
  const std::string missing = platform::Utf8FromPath(folder / "no such folder" / "PLIXO.RTF");
  PlixoForm form;
  const std::string saveError = form.ComposeAndSaveReport(tree, missing, "1/2/2026 10:00:00", {});
  EXPECT_NE(saveError.find(missing), std::string::npos) << saveError;
  std::string sizeError;
  EXPECT_FALSE(PlixoForm::ReportSize(missing, sizeError));
  EXPECT_EQ(sizeError.rfind("The size of the report " + missing + " could not be read: ", 0), 0u) << sizeError;

  const std::string saved = platform::Utf8FromPath(folder / "PLIXO.RTF");
  EXPECT_EQ(form.ComposeAndSaveReport(tree, saved, "1/2/2026 10:00:00", {}), "");
  sizeError.clear();
  EXPECT_EQ(PlixoForm::ReportSize(saved, sizeError), form.Report().ToRtf().size());
  EXPECT_EQ(sizeError, "");
  platform::portable::RemoveTree(folder);
}

}  // namespace
}  // namespace plixo
