#pragma once
// A reference view without a window: it holds the tree and the six colour-key labels,
// keeps the state that the analysis sets on the window's controls, and can record every
// call for tests. Yield and Sleep return at once.

#include <array>
#include <string>
#include <vector>

#include "analysis/reference_tree.h"
#include "analysis/reference_view.h"
#include "vbide/vbide.h"

namespace plixo {

class HeadlessView : public ReferenceView {
 public:
  /// The window's controls as the analysis left them.
  struct Controls {
    bool windowShown = false;
    bool logoVisible = true;
    bool progressVisible = false;
    float progressValue = 0;
    bool statusVisible = false;
    std::string statusCaption;
    std::string treeFontName;
    double treeFontSize = 0;
    std::string reportFontName;
    double reportFontSize = 0;
    bool busyPointer = false;
    int repaints = 0;
  };

  ReferenceTree& Tree() override { return tree_; }
  /// Nothing here reads the tree before the analysis returns.
  bool ReadsTreeWhileBuilt() const override { return false; }
  const ReferenceTree& Tree() const { return tree_; }

  void Colorkey(int index, const std::string& label) override;
  /// Label 1 to 6 ("" for other indexes).
  const std::string& ColorkeyLabel(int index) const;
  const std::array<std::string, 7>& ColorkeyLabels() const { return labels_; }
  void ResetColorKey();

  void SetLogoVisible(bool visible) override;
  void SetProgressVisible(bool visible) override;
  void SetProgressValue(float value) override;
  int ProgressMax() const override { return progressMax_; }
  void SetProgressMax(int maximum) { progressMax_ = maximum; }
  void SetStatusCaption(const std::string& caption) override;
  void SetStatusVisible(bool visible) override;
  void ShowWindow() override;
  void Repaint() override;
  void SetTreeFontName(const std::string& face) override;
  void SetTreeFontSize(double points) override;
  void SetReportFontName(const std::string& face) override;
  void SetReportFontSize(double points) override;
  void SetBusyPointer(bool busy) override;
  void Yield() override;
  void Sleep(int milliseconds) override;

  const Controls& State() const { return controls_; }

  /// While on, every call but Tree() and Colorkey() is appended to Calls() as a short
  /// text: "ShowWindow", "ProgressValue 33.3333", "StatusCaption Loading Form1", ...
  void RecordCalls(bool on) { recording_ = on; }
  const std::vector<std::string>& Calls() const { return calls_; }
  /// Every progress value set, in order (kept whether or not calls are recorded).
  const std::vector<float>& ProgressValues() const { return progressValues_; }

 private:
  void Record(std::string call);

  ReferenceTree tree_;
  std::array<std::string, 7> labels_{};
  Controls controls_;
  int progressMax_ = 100;
  bool recording_ = false;
  std::vector<std::string> calls_;
  std::vector<float> progressValues_;
};

/// An environment without windows around one project (not owned; it must outlive this):
/// it answers ActiveVBProject; its command bars and events throw vbide::HostError.
class HeadlessVBE : public vbide::VBE {
 public:
  explicit HeadlessVBE(vbide::VBProject* project) : project_(project) {}
  vbide::VBProject* ActiveVBProject() override { return project_; }
  std::shared_ptr<vbide::CommandBars> CommandBars() override;
  std::shared_ptr<vbide::Events> Events() override;

 private:
  vbide::VBProject* project_;
};

}  // namespace plixo
