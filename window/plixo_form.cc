/*
 * Keeps the reference window's control places in twips, composes the colour-key panel's text and
 * runs the Copy and Save commands without touching a toolkit. Load measures the gaps around the
 * tree at the screen's resolution, and Resize then lays the controls out from those gaps, so Load
 * has to come first. Copy and Save share one pattern: refuse a tree whose analysis failed, make
 * the window busy, do the work while collecting an error text, restore the window, then show one
 * message. The analysis failure text steers the panel as well as both commands.
 */
#include "window/plixo_form.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "shared/version_record.h"
#include "listing/listing.h"
#include "platform/path.h"
#include "shared/mplixo.h"
#include "window/finally.h"

namespace plixo {
namespace {

// Design places, by Control.
constexpr std::array<TwipRect, kControlCount> kDesign{{
    {90, 1455, 5250, 5235},   // tvwRef
    {2445, 75, 675, 210},     // lbl
    {2430, 300, 2910, 1005},  // picColorkey
    {90, 765, 1635, 240},     // pgb
    {90, 435, 2085, 195},     // lblLoading
    {90, 1155, 1530, 195},    // lblDirty
    {90, 300, 825, 765},      // imgZarno
}};

// The enum value is the array index, so the rows of kDesign must stay in the order in which
// Control declares its members.
size_t Slot(Control c) { return static_cast<size_t>(c); }

void ReportError(WindowServices& services, FormCalls& window, const std::string& text) {
  services.Message(window.Owner(), text, kAppTitle, MessageIcon::Stop);
}

}  // namespace

PlixoForm::PlixoForm() : twips_(kDesign) {}

// Rounding to whole pixels makes the gaps depend on the resolution: at 120 dpi, 5430 twips are
// 452.5 pixels, taken as 453, which is 5436 twips, so the width gap is 5436 - 5250 = 186. The tree
// must still have its design size here, because the gaps are measured against it.
void PlixoForm::Load(double dpiX, double dpiY) {
  const int scaleWidth = PixelsToTwips(TwipsToPixels(kClientWidth, dpiX), dpiX);
  const int scaleHeight = PixelsToTwips(TwipsToPixels(kClientHeight, dpiY), dpiY);
  treeWidthGap_ = scaleWidth - twips_[Slot(Control::tvwRef)].width;
  treeHeightGap_ = scaleHeight - twips_[Slot(Control::tvwRef)].height;
}

// The order matters, since each place is derived from the one before. With gaps of 186 and 1557, a
// client area of 8000 x 9000 gives a tree of 7814 x 7443, a panel at 90 + 7814 - 2910 = 4994 and a
// bar 4994 - 186 = 4808 wide.
void PlixoForm::Resize(int scaleWidth, int scaleHeight, int windowState,
                       const std::function<void(Control)>& place) {
  TwipRect& tree = twips_[Slot(Control::tvwRef)];
  TwipRect& pic = twips_[Slot(Control::picColorkey)];
  TwipRect& heading = twips_[Slot(Control::lbl)];
  TwipRect& bar = twips_[Slot(Control::pgb)];
  // A negative result keeps the old size, and the panel below is then aligned to that kept width.
  if (const int w = scaleWidth - treeWidthGap_; w >= 0) tree.width = w;
  if (const int h = scaleHeight - treeHeightGap_; h >= 0) tree.height = h;
  place(Control::tvwRef);
  pic.left = tree.left + tree.width - pic.width;
  place(Control::picColorkey);
  heading.left = pic.left;
  place(Control::lbl);
  // At a client width of 2700 the heading lands at -306, so the bar would get -492; it keeps its
  // width and is not placed.
  if (const int w = heading.left - treeWidthGap_; w >= 0) {
    bar.width = w;
    place(Control::pgb);
  }
  if (windowState != 1) mPlixo::LastWindowState = windowState;
}

void PlixoForm::Unload() {
  unloaded_ = true;
  projectName_.clear();
  mPlixo::LastWindowState = 0;
}

void PlixoForm::SetColorkey(int index, const std::string& label) {
  if (index >= 1 && index <= kColorKeyClasses) colorkeyLabels_[static_cast<size_t>(index)] = label;
}

const std::string& PlixoForm::ColorkeyLabel(int index) const {
  // The function returns a reference, so the empty answer needs a string that outlives the call.
  static const std::string none;
  return index >= 1 && index <= kColorKeyClasses ? colorkeyLabels_[static_cast<size_t>(index)] : none;
}

void PlixoForm::ResetColorKey() {
  for (std::string& label : colorkeyLabels_) label.clear();
}

// A failure text takes precedence over the missing components, and both take precedence over the
// labels.
std::vector<DrawnPiece> PlixoForm::ArrangeColorkey(int lineHeight, int charWidth) const {
  std::vector<DrawnPiece> pieces;
  const int column2 = 20 * charWidth;
  if (!analysisFailure_.empty()) {
    // The reason in the panel's three lines below the heading, word by word; what does
    // not fit ends in "..." (Copy and Save give it whole).
    constexpr std::size_t kLineChars = 26;
    constexpr int kLines = 3;
    pieces.push_back({" The analysis failed:", 0, 0, kRed});
    std::vector<std::string> lines(1);
    std::size_t at = 0;
    bool cut = false;
    while (at < analysisFailure_.size()) {
      // Without a further blank, find gives npos and min turns it into the end of the text;
      // stepping one past that end stops the loop.
      const std::size_t end = std::min(analysisFailure_.find(' ', at), analysisFailure_.size());
      const std::string word = analysisFailure_.substr(at, end - at);
      at = end + 1;
      // The 1 counts the joining blank: "the environment raised" has 22 characters, and "error"
      // would make 28, so it opens the next line. A word longer than 26 is not split but stands
      // whole on a line of its own.
      if (!lines.back().empty() && lines.back().size() + 1 + word.size() > kLineChars) {
        if (static_cast<int>(lines.size()) == kLines) {
          cut = true;
          break;
        }
        lines.emplace_back();
      }
      lines.back() += (lines.back().empty() ? "" : " ") + word;
    }
    // The dots come on top of the 26 characters, as does the leading blank added to each line
    // below.
    if (cut) lines.back() += "...";
    int y = lineHeight;
    for (const std::string& line : lines) {
      pieces.push_back({" " + line, 0, y, kBlack});
      y += lineHeight;
    }
    return pieces;
  }
  if (!mPlixo::HasComponents) {
    pieces.push_back({" Project has no Components", 0, 0, kBlack});
    return pieces;
  }
  pieces.push_back({" Project", 0, 0, kBlack});
  pieces.push_back({" Component", column2, 0, kRed});
  int y = lineHeight;
  // Each pass draws one row with an odd label on the left and the following even one on the right:
  // 1 and 2, 3 and 4, 5 and 6.
  for (int i = 1; i <= 5; i += 2, y += lineHeight) {
    pieces.push_back({" " + ColorkeyLabel(i), 0, y, ClassColor(i)});
    pieces.push_back({" " + ColorkeyLabel(i + 1), column2, y, ClassColor(i + 1)});
  }
  return pieces;
}

// Rounds to the nearest step before clamping: 12.34 gives 123, and 100.5 gives 1005, cut to 1000.
int PlixoForm::ProgressSteps(float value) {
  return std::clamp(static_cast<int>(std::lround(value * kProgressScale)), 0, kProgressMax * kProgressScale);
}

void PlixoForm::SetReportFontName(const std::string& face) {
  reportFace_ = face;
  report_.SetFont(reportFace_, reportPoints_);
}

void PlixoForm::SetReportFontSize(double points) {
  if (points > 0) reportPoints_ = points;
  report_.SetFont(reportFace_, reportPoints_);
}

// Returns the error text, empty on success. Exceptions are turned into such a text too, so Save
// has a single result to check.
std::string PlixoForm::ComposeAndSaveReport(const ReferenceTree& tree, const std::string& path,
                                            const std::string& dateTime,
                                            const std::function<void(float)>& progress) {
  try {
    report_.Clear();
    // Set again after Clear, so that composing starts from the stored face and size whatever the
    // clearing leaves behind.
    report_.SetFont(reportFace_, reportPoints_);
    ReportInput input;
    input.tree = &tree;
    input.colorkeyLabels = colorkeyLabels_;
    input.hasComponents = mPlixo::HasComponents;
    input.hasMarkedNodes = mPlixo::HasMarkedNodes;
    input.dateTime = dateTime;
    ComposeReport(report_, input, progress);
    return report_.SaveFile(path);
  } catch (const std::exception& e) {
    return "The report " + path + " could not be written: " + e.what();
  }
}

// True means that the message has been shown and the caller must stop.
bool PlixoForm::RefuseFailedTree(WindowServices& services, FormCalls& window, const char* verb) const {
  if (analysisFailure_.empty()) return false;
  ReportError(services, window,
              std::string("The analysis of the project failed (") + analysisFailure_ +
                  "), so its cross reference is incomplete and was not " + verb +
                  ". Choose the menu entry again to analyse the project anew.");
  return true;
}

void PlixoForm::Copy(const ReferenceTree& tree, WindowServices& services, FormCalls& window) const {
  // Declared first, so it runs last: the focus reaches the tree after the closing message, and on
  // every early return as well.
  Finally focus([&] { window.FocusTree(); });
  if (RefuseFailedTree(services, window, "copied")) return;
  window.SetBusy(true);
  services.ClearClipboard();  // a failure shows when the listing is put on it
  window.EnableInput(false);
  std::string error;
  {
    // The inner block ends before any message is shown, so the window has its input and normal
    // pointer back by then. The error text lives outside the block to survive it.
    Finally restore([&] {
      window.SetBusy(false);
      window.EnableInput(true);
    });
    try {
      if (!services.TakeClipboardText(ListingText(tree))) error = "The listing could not be put on the clipboard.";
    } catch (const std::exception& e) {
      error = std::string("The listing could not be put on the clipboard: ") + e.what();
    }
  }
  if (!error.empty()) {
    ReportError(services, window, error);
    return;
  }
  services.Message(window.Owner(), "Cross Reference Listing transferred to Clipboard.", kCaption,
                   MessageIcon::Information);
}

void PlixoForm::Save(const ReferenceTree& tree, WindowServices& services, ReferenceView& view,
                     FormCalls& window, const std::string& defaultSuffix) {
  Finally focus([&] { window.FocusTree(); });
  if (RefuseFailedTree(services, window, "saved")) return;
  // The dialog; a cancel or a failure ends the command here, silently.
  SaveDialogSettings settings;
  settings.title = "Save Cross Reference";
  settings.fileName = lastSaveName_.empty() ? std::string("PLIXO.RTF") : lastSaveName_;
  settings.filter = "Rich Text Format  (*.rtf)";
  settings.defaultSuffix = defaultSuffix;
  settings.confirmOverwrite = true;
  std::optional<std::string> chosen;
  try {
    chosen = services.AskSaveFileName(window.Owner(), settings);
  } catch (...) {
    return;
  }
  if (!chosen || chosen->empty()) return;
  // Remembered before the report is written, so a name whose saving failed is still proposed the
  // next time.
  lastSaveName_ = *chosen;
  const std::string path = *chosen;

  // The busy display.
  view.SetLogoVisible(false);
  view.SetProgressValue(0);
  view.SetProgressVisible(true);
  // Input is taken away before LetMessagesThrough, so the waiting messages are handled with the
  // window already closed to the user.
  window.EnableInput(false);
  view.SetStatusCaption("Saving");
  view.SetStatusVisible(true);
  window.LetMessagesThrough();
  window.SetBusy(true);

  // Compose, save, and back to the idle display whatever happened.
  std::string error;
  {
    // Clearing the report here leaves it empty between saves, after a failure too. The status
    // caption keeps its text and is merely hidden.
    Finally idle([&] {
      report_.Clear();
      view.SetStatusVisible(false);
      view.SetLogoVisible(true);
      view.SetProgressVisible(false);
      window.EnableInput(true);
      window.SetBusy(false);
    });
    error = ComposeAndSaveReport(tree, path, window.DateTime(), [&](float value) { view.SetProgressValue(value); });
  }
  if (!error.empty()) {
    ReportError(services, window, error);
    return;
  }

  // The size message.
  std::error_code failed;
  // The error_code form reports a failure without throwing. The report is already written at this
  // point, so a failure here costs only the size message.
  const std::uintmax_t bytes = std::filesystem::file_size(platform::PathFromUtf8(path), failed);
  if (failed) {
    ReportError(services, window, "The size of the report " + path + " could not be read: " + failed.message());
    return;
  }
  services.Message(window.Owner(), window.SizeMessage(path, bytes), kCaption, MessageIcon::Information);
}

AboutTexts PlixoForm::About() {
  const VersionRecord& v = kVersion;
  AboutTexts texts;
  texts.title = std::string("About ") + v.fileDescription;
  texts.firstLine = "Operating System:";
  texts.otherText = std::string(v.productName) + " Version " + std::to_string(v.major) + "." +
                    std::to_string(v.minor) + "." + std::to_string(v.revision) + "\r\n" + v.legalCopyright;
  return texts;
}

}  // namespace plixo
