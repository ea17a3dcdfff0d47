#pragma once
// For the tests (the library built with it, headless/Wendlock.dll, and the tests' own
// process): the add-in's front end without a desktop, a reference window without a
// window (it holds the tree, the colour-key labels and the state the connection sets on
// it), a splash that only puts the menu face on the clipboard, message boxes, and the
// system clipboard.
//
// With no window to choose "Copy to Clipboard" from, the finished tree goes to the
// clipboard as the listing after every analysis, so that the library does something a user
// can see. Messages are message boxes; when the environment variable PLIXO_MESSAGE_LOG
// names a file they are appended to it instead (one line "title|icon|text", UTF-8), for
// runs without a desktop, where a message box would wait for ever.
//
// Ownership: the library makes one for its life; its reference window is made on first
// use and kept. Thread rules: the environment's user-interface thread.

#include <memory>
#include <string>

#include "addin/addin_ui.h"
#include "analysis/headless_view.h"
#include "shared/version_record.h"

namespace plixo::com {

class HeadlessReferenceWindow final : public ReferenceWindow {
 public:
  /// version: the record the listings carry; it must outlive the window.
  explicit HeadlessReferenceWindow(const VersionRecord& version) : version_(version) {}

  // ---- ReferenceView, kept in the view
  ReferenceTree& Tree() override { return view_.Tree(); }
  void Colorkey(int index, const std::string& label) override { view_.Colorkey(index, label); }
  void SetLogoVisible(bool visible) override { view_.SetLogoVisible(visible); }
  void SetProgressVisible(bool visible) override { view_.SetProgressVisible(visible); }
  void SetProgressValue(float value) override { view_.SetProgressValue(value); }
  int ProgressMax() const override { return view_.ProgressMax(); }
  void SetStatusCaption(const std::string& caption) override { view_.SetStatusCaption(caption); }
  void SetStatusVisible(bool visible) override { view_.SetStatusVisible(visible); }
  void ShowWindow() override { view_.ShowWindow(); }
  /// The end of an analysis: the tree is complete, and goes to the clipboard as the listing.
  void Repaint() override;
  void SetTreeFontName(const std::string& face) override { view_.SetTreeFontName(face); }
  void SetTreeFontSize(double points) override { view_.SetTreeFontSize(points); }
  void SetReportFontName(const std::string& face) override { view_.SetReportFontName(face); }
  void SetReportFontSize(double points) override { view_.SetReportFontSize(points); }
  void SetBusyPointer(bool busy) override { view_.SetBusyPointer(busy); }
  /// Lets pending messages through once.
  void Yield() override;
  void Sleep(int milliseconds) override;

  // ---- ReferenceWindow
  const std::string& ProjectName() const override { return projectName_; }
  void SetProjectName(const std::string& name) override { projectName_ = name; }
  void ResetColorKey() override { view_.ResetColorKey(); }
  void SetAnalysisFailure(const std::string& why) override { failure_ = why; }
  void SetDirtyVisible(bool visible) override { dirtyVisible_ = visible; }
  int WindowState() const override { return windowState_; }
  void SetWindowState(int state) override;
  void BringToTop() override {}
  void SetOwnerWindow(std::intptr_t) override {}
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  void SetNodeActivatedHandler(std::function<void(NodeIndex)> handler) override {
    onNodeActivated_ = std::move(handler);
  }

  const HeadlessView& View() const { return view_; }
  bool DirtyVisible() const { return dirtyVisible_; }
  bool Enabled() const { return enabled_; }
  const std::string& AnalysisFailure() const { return failure_; }

 private:
  const VersionRecord& version_;
  HeadlessView view_;
  std::string projectName_;
  bool dirtyVisible_ = false;
  int windowState_ = 0;
  bool enabled_ = true;
  std::string failure_;
  std::function<void(NodeIndex)> onNodeActivated_;
};

class HeadlessFrontEnd final : public AddInUi {
 public:
  /// version: the record the listings carry; it must outlive the front end.
  explicit HeadlessFrontEnd(const VersionRecord& version) : version_(version) {}

  bool HasUserInterface() const override { return true; }
  void Message(const std::string& text, const std::string& title, MessageIcon icon) override;
  std::unique_ptr<SplashWindow> ShowSplash() override;
  bool ClearClipboard() override;
  void Yield() override;
  void Sleep(int milliseconds) override;
  ReferenceWindow& TakeReferenceWindow(bool& made) override;
  ReferenceWindow* LoadedReferenceWindow() override { return window_.get(); }
  /// A splash is open; the headless reference window runs no code of its own and does not
  /// count.
  bool WindowsOpen() const override { return splashes_ > 0; }

 private:
  friend class HeadlessSplash;
  const VersionRecord& version_;
  std::unique_ptr<HeadlessReferenceWindow> window_;
  int splashes_ = 0;
};

}  // namespace plixo::com
