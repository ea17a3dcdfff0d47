#pragma once
// For the tests of Wendlock.dll: the development environment played over IDispatch. It
// serves a project (any vbide::VBProject, for instance one read from files by the core's
// project model) as the objects VBE, VBProject, VBComponents, VBComponent, CodeModule,
// Members, Member and CodePane, under the environment's member names; it has command bars
// with an "Add-Ins" menu whose controls take their face from the clipboard, and an Events
// object whose CommandBarEvents sources raise Click through a connection point. Every call
// that reaches it is recorded as "Object.Member".
//
// A member that fails raises the environment's error: DISP_E_EXCEPTION with the number in
// EXCEPINFO's wCode and the description. Thread rules: one apartment thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vbide/vbide.h"

#include "addin/com/automation.h"

namespace plixo::comtest {

/// The project as the environment shows it: the components of `files` under a name and an
/// unsaved-changes flag that the test sets.
class ShownProject final : public vbide::VBProject {
 public:
  ShownProject(std::string name, vbide::VBProject& files) : name_(std::move(name)), files_(files) {}
  std::string Name() const override { return name_; }
  bool IsDirty() const override { return dirty_; }
  vbide::VBComponents& VBComponents() override { return files_.VBComponents(); }

  void SetName(std::string name) { name_ = std::move(name); }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  /// The next call of VBComponents raises this error (number 0: none).
  int failComponents = 0;

 private:
  std::string name_;
  bool dirty_ = false;
  vbide::VBProject& files_;
};

class TestEnvironment {
 public:
  /// A control of a command bar as the environment keeps it.
  struct ControlState {
    std::string caption;
    bool beginGroup = false;
    bool deleted = false;
    /// The face pasted from the clipboard: the bitmap's width, height and bit count.
    int faceWidth = 0;
    int faceHeight = 0;
    int faceBits = 0;
  };

  TestEnvironment();
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  /// The application object (the VBE), shared; the environment keeps its own reference.
  IDispatch* Application();

  /// The active project; nullptr for none. Not owned; it must outlive its use.
  void SetActiveProject(vbide::VBProject* project);
  /// The handle that MainWindow.HWnd answers (a window's, read as a 32-bit number); a
  /// handle of no window, 0x10020, until it is set.
  void SetMainWindow(long handle);
  /// An "Add-Ins" bar whose controls begin groups as given; without it there is no such bar.
  void SetAddInsMenu(const std::vector<bool>& beginGroups);
  void RemoveAddInsMenu();
  /// The "Add-Ins" controls in order, deleted ones left out.
  std::vector<ControlState> AddInsControls() const;

  /// The user chooses Add-Ins control `index` (from 1): Click goes to every sink connected
  /// to a CommandBarEvents source of that control. Returns how many sinks were called;
  /// *failure gets the first failing result of a sink (S_OK when none failed), *description
  /// and *number the error it reported in its EXCEPINFO.
  int Click(int index, HRESULT* failure = nullptr, std::string* description = nullptr,
            int* number = nullptr);

  /// The recorded calls, in order; Clear empties the record.
  const std::vector<std::string>& Calls() const;
  void ClearCalls();
  /// How many recorded calls start with `prefix`.
  int CountCalls(const std::string& prefix) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// An automation object with a single member "Name", for an application that is not the
/// environment.
IDispatch* NewStrangerObject();

}  // namespace plixo::comtest
