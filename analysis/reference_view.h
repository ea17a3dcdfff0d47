#pragma once
// What the tree adapter (tree_builder.h) drives on the reference window while the analysis
// runs. The Qt and Win32 windows implement it; a headless implementation serves the
// command-line tool and the tests.

#include <string>

#include "analysis/reference_tree.h"
#include "platform/system_names.h"  // (Yield below)

namespace plixo {

class ReferenceView {
 public:
  virtual ~ReferenceView() = default;

  virtual ReferenceTree& Tree() = 0;
  /// Whether the view reads the tree while the analysis builds it (a window that shows
  /// it as it grows, from Yield): then every node is added on the analysis' calling
  /// thread as it comes; otherwise some may be filled in on other threads meanwhile.
  virtual bool ReadsTreeWhileBuilt() const { return true; }
  /// Colour-key label i (1 to 6); other indexes are ignored.
  virtual void Colorkey(int index, const std::string& label) = 0;

  virtual void SetLogoVisible(bool visible) = 0;             // imgZarno
  virtual void SetProgressVisible(bool visible) = 0;         // pgb
  virtual void SetProgressValue(float value) = 0;
  virtual int ProgressMax() const = 0;
  virtual void SetStatusCaption(const std::string& caption) = 0;  // lblLoading
  virtual void SetStatusVisible(bool visible) = 0;
  virtual void ShowWindow() = 0;                             // not modal
  virtual void Repaint() = 0;
  virtual void SetTreeFontName(const std::string& face) = 0;  // tvwRef
  virtual void SetTreeFontSize(double points) = 0;
  virtual void SetReportFontName(const std::string& face) = 0;  // rtfPlixo
  virtual void SetReportFontSize(double points) = 0;
  virtual void SetBusyPointer(bool busy) = 0;
  /// Lets pending window messages and input through once.
  virtual void Yield() = 0;
  virtual void Sleep(int milliseconds) = 0;
};

}  // namespace plixo
