#pragma once
// The reference window without its toolkit: the places of its controls in twips and the
// arithmetic of Form_Load and Form_Resize on them, the colour-key labels and the
// arrangement of the colour-key panel, the report's font and document, and the Copy and
// Save commands, which reach the window through its ReferenceView and FormCalls, and the
// about box's texts. Each front end (window/qt/, window/win32/) holds one and only places
// its controls, measures its fonts and shows what it says.
//
// Ownership: a plain value owned by its window; it holds no toolkit object. Thread rules:
// the user-interface thread only (it reads and writes the module state in shared/mplixo.h).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/color_key.h"
#include "analysis/reference_tree.h"
#include "analysis/reference_view.h"
#include "listing/rtf_report.h"
#include "window/twips.h"
#include "window/window_services.h"

namespace plixo {

/// One piece of text drawn on the colour-key panel; x and y are the top-left corner of its
/// text line in the panel's client pixels.
struct DrawnPiece {
  std::string text;
  int x = 0;
  int y = 0;
  Color color = kBlack;
  friend bool operator==(const DrawnPiece&, const DrawnPiece&) = default;
};

/// The controls that have a place on the window.
enum class Control { tvwRef, lbl, picColorkey, pgb, lblLoading, lblDirty, imgZarno };
inline constexpr int kControlCount = 7;

/// What the commands that PlixoForm runs ask of the window holding it, besides the calls
/// of its ReferenceView: the few steps that are the toolkit's own.
class FormCalls {
 public:
  /// The window as the services take it for an owner.
  virtual WindowHandle Owner() = 0;
  /// Takes the user's input from the whole window or gives it back; nothing else changes
  /// (not the focus).
  virtual void EnableInput(bool enabled) = 0;
  /// The application's busy pointer.
  virtual void SetBusy(bool busy) = 0;
  /// The keyboard focus to the tree, as after every command.
  virtual void FocusTree() = 0;
  /// Lets the waiting messages through, so that what was just shown is drawn.
  virtual void LetMessagesThrough() = 0;
  /// The current moment for the report, as the user's settings write it.
  virtual std::string DateTime() = 0;
  /// The message after a report of `bytes` bytes was saved to `path`.
  virtual std::string SizeMessage(const std::string& path, std::uintmax_t bytes) = 0;

 protected:
  ~FormCalls() = default;
};

class PlixoForm {
 public:
  static constexpr const char* kCaption = "Zarno's VB Cross Reference";
  static constexpr int kProgressMax = 100;
  /// The progress bar's steps per unit of kProgressMax.
  static constexpr int kProgressScale = 10;
  /// The design size of the client area, in twips.
  static constexpr int kClientWidth = 5430;
  static constexpr int kClientHeight = 6795;
  /// The window's background (0xBBGGRR).
  static constexpr Color kWindowBack = 0xE0E0E0;

  /// Every control at its design place; the gaps are 0 until Load.
  PlixoForm();

  /// A control's place in twips.
  const TwipRect& Twips(Control control) const { return twips_[static_cast<size_t>(control)]; }
  int TreeWidthGap() const { return treeWidthGap_; }
  int TreeHeightGap() const { return treeHeightGap_; }

  /// Form_Load: the gaps between the tree and the edges of the design client area, that
  /// area taken as a screen of this logical resolution shows it (whole pixels) and back
  /// in twips.
  void Load(double dpiX, double dpiY);
  /// Form_Resize on a client area of scaleWidth x scaleHeight twips: the tree keeps its
  /// gaps, the panel and its heading move with the tree's right edge, the progress bar
  /// reaches up to the heading; a step that would give a negative size is skipped and the
  /// next still runs. `place(control)` is called for each control whose place was set, in
  /// that order. Last, `windowState` (0 normal, 1 minimised, 2 maximised) becomes
  /// mPlixo::LastWindowState unless it is 1.
  void Resize(int scaleWidth, int scaleHeight, int windowState,
              const std::function<void(Control)>& place);
  /// Form_Unload: the project name erased, mPlixo::LastWindowState back to 0.
  void Unload();
  bool Unloaded() const { return unloaded_; }

  const std::string& ProjectName() const { return projectName_; }
  void SetProjectName(const std::string& name) { projectName_ = name; }

  /// Colour-key label `index` (1 to 6); other indexes are ignored.
  void SetColorkey(int index, const std::string& label);
  /// Label `index`; "" outside 1 to 6.
  const std::string& ColorkeyLabel(int index) const;
  /// Erases the six labels.
  void ResetColorKey();

  /// Why the analysis that built the tree failed ("" when it did not fail): the panel
  /// says so, and Copy and Save refuse the tree, which is not the project's.
  void SetAnalysisFailure(const std::string& why) { analysisFailure_ = why; }
  const std::string& AnalysisFailure() const { return analysisFailure_; }

  /// Form_Paint's pieces of the colour-key panel for its font: lines `lineHeight` pixels
  /// apart, the second column 20 average characters (`charWidth` pixels each) from the
  /// left. After a failed analysis two lines say so and why; else, without components
  /// (mPlixo::HasComponents), a single line says so.
  std::vector<DrawnPiece> ArrangeColorkey(int lineHeight, int charWidth) const;

  /// The bar's position for a progress value in 0..kProgressMax, clamped to its range.
  static int ProgressSteps(float value);

  /// The report's font; a size of 0 or less keeps the size.
  void SetReportFontName(const std::string& face);
  void SetReportFontSize(double points);
  /// The hidden document the report is composed in; empty between reports.
  const RtfDocument& Report() const { return report_; }
  /// The full name confirmed in the save dialog last; empty before the first save.
  const std::string& LastSaveName() const { return lastSaveName_; }

  /// mnuCopy_Click: the listing of `tree` on the clipboard, the window without input and
  /// the pointer busy meanwhile; a message says that it is there or what went wrong.
  /// After a failed analysis only a message says so, and the clipboard is not touched.
  void Copy(const ReferenceTree& tree, WindowServices& services, FormCalls& window) const;
  /// mnuSave_Click: the save dialog (proposing the name chosen last, PLIXO.RTF before;
  /// `defaultSuffix` for a name without one), then the report composed with the progress
  /// shown on `view` and saved, then a message with its size or what went wrong. A cancel
  /// or a failing dialog ends the command silently. The display is back to idle (logo,
  /// no bar, no status) however it ends. After a failed analysis only a message says so,
  /// without a dialog.
  void Save(const ReferenceTree& tree, WindowServices& services, ReferenceView& view, FormCalls& window,
            const std::string& defaultSuffix);
  /// The about box's texts but for the running system's line.
  static AboutTexts About();

 private:
  /// After a failed analysis: a message that the tree was not `verb` (copied, saved), and
  /// true.
  bool RefuseFailedTree(WindowServices& services, FormCalls& window, const char* verb) const;
  std::string ComposeAndSaveReport(const ReferenceTree& tree, const std::string& path,
                                   const std::string& dateTime,
                                   const std::function<void(float)>& progress);

  std::array<TwipRect, kControlCount> twips_{};
  int treeWidthGap_ = 0;
  int treeHeightGap_ = 0;
  std::array<std::string, kColorKeyClasses + 1> colorkeyLabels_{};  // 1 to 6 used
  std::string projectName_;
  bool unloaded_ = false;
  RtfDocument report_;
  std::string reportFace_ = "Arial";
  double reportPoints_ = 9;
  std::string lastSaveName_;
  std::string analysisFailure_;
};

}  // namespace plixo
