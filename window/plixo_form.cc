#include "window/plixo_form.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "addin/version_record.h"
#include "listing/listing.h"
#include "platform/path.h"
#include "shared/mplixo.h"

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

size_t Slot(Control c) { return static_cast<size_t>(c); }

}  // namespace

PlixoForm::PlixoForm() : twips_(kDesign) {}

void PlixoForm::Load(double dpiX, double dpiY) {
  const int scaleWidth = PixelsToTwips(TwipsToPixels(kClientWidth, dpiX), dpiX);
  const int scaleHeight = PixelsToTwips(TwipsToPixels(kClientHeight, dpiY), dpiY);
  treeWidthGap_ = scaleWidth - twips_[Slot(Control::tvwRef)].width;
  treeHeightGap_ = scaleHeight - twips_[Slot(Control::tvwRef)].height;
}

void PlixoForm::Resize(int scaleWidth, int scaleHeight, int windowState,
                       const std::function<void(Control)>& place) {
  TwipRect& tree = twips_[Slot(Control::tvwRef)];
  TwipRect& pic = twips_[Slot(Control::picColorkey)];
  TwipRect& heading = twips_[Slot(Control::lbl)];
  TwipRect& bar = twips_[Slot(Control::pgb)];
  if (const int w = scaleWidth - treeWidthGap_; w >= 0) tree.width = w;
  if (const int h = scaleHeight - treeHeightGap_; h >= 0) tree.height = h;
  place(Control::tvwRef);
  pic.left = tree.left + tree.width - pic.width;
  place(Control::picColorkey);
  heading.left = pic.left;
  place(Control::lbl);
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
  static const std::string none;
  return index >= 1 && index <= kColorKeyClasses ? colorkeyLabels_[static_cast<size_t>(index)] : none;
}

void PlixoForm::ResetColorKey() {
  for (std::string& label : colorkeyLabels_) label.clear();
}

std::vector<DrawnPiece> PlixoForm::ArrangeColorkey(int lineHeight, int charWidth) const {
  std::vector<DrawnPiece> pieces;
  const int column2 = 20 * charWidth;
  if (!mPlixo::HasComponents) {
    pieces.push_back({" Project has no Components", 0, 0, kBlack});
    return pieces;
  }
  pieces.push_back({" Project", 0, 0, kBlack});
  pieces.push_back({" Component", column2, 0, kRed});
  int y = lineHeight;
  for (int i = 1; i <= 5; i += 2, y += lineHeight) {
    pieces.push_back({" " + ColorkeyLabel(i), 0, y, ClassColor(i)});
    pieces.push_back({" " + ColorkeyLabel(i + 1), column2, y, ClassColor(i + 1)});
  }
  return pieces;
}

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

std::string PlixoForm::ComposeAndSaveReport(const ReferenceTree& tree, const std::string& path,
                                            const std::string& dateTime,
                                            const std::function<void(float)>& progress) {
  try {
    report_.Clear();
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

std::optional<std::uintmax_t> PlixoForm::ReportSize(const std::string& path, std::string& error) {
  std::error_code failed;
  const std::uintmax_t bytes = std::filesystem::file_size(platform::PathFromUtf8(path), failed);
  if (failed) {
    error = "The size of the report " + path + " could not be read: " + failed.message();
    return std::nullopt;
  }
  return bytes;
}

SaveDialogSettings PlixoForm::ReportSaveSettings(const std::string& lastSaveName,
                                                 const std::string& defaultSuffix) {
  SaveDialogSettings settings;
  settings.title = "Save Cross Reference";
  settings.fileName = lastSaveName.empty() ? std::string("PLIXO.RTF") : lastSaveName;
  settings.filter = "Rich Text Format  (*.rtf)";
  settings.defaultSuffix = defaultSuffix;
  settings.confirmOverwrite = true;
  return settings;
}

std::string PlixoForm::CopyListing(const ReferenceTree& tree, WindowServices& services) {
  try {
    if (!services.SetClipboardText(ListingText(tree))) return "The listing could not be put on the clipboard.";
  } catch (const std::exception& e) {
    return std::string("The listing could not be put on the clipboard: ") + e.what();
  }
  return {};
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
