#pragma once
// The environment's object model (vbide) over the automation object that the environment
// hands to OnConnection as its application, late-bound by the published member names.
//
// Reading: calls across the object model are slow in the environment, so the project side
// is read as a snapshot: a module's text once (Lines(1, CountOfLines)) and its members
// once, on first use after the project was asked for; Find, ProcOfLine and Lines then
// answer from the core's code module over that text, with the rules the analysis has
// everywhere else. Each ActiveVBProject call starts a new snapshot (read lazily), so an
// edit made between two requests is seen. ReadMode::PassThrough instead sends every call
// to the environment (for comparing the two).
//
// Ownership: the VBE adapter owns the one project adapter it hands out (which serves the
// project active at the latest ActiveVBProject call) with its component and module
// adapters; a reference to them stays valid as long as the VBE adapter lives (the
// connection), and reads the project anew after the next ActiveVBProject call. Command-bar
// adapters are shared.
// Errors: every failing call throws vbide::HostError with the environment's number and
// description. Thread rules: the environment's user-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vbide/vbide.h"

#include "addin/com/automation.h"

namespace plixo::com {

enum class ReadMode { Snapshot, PassThrough };

class DispatchProject;

class DispatchVBE final : public vbide::VBE {
 public:
  explicit DispatchVBE(Ref<IDispatch> application, ReadMode mode = ReadMode::Snapshot);
  ~DispatchVBE() override;

  /// Throws HostError 438 (no such property or method) when the object has no
  /// ActiveVBProject member: it is not the environment.
  vbide::VBProject* ActiveVBProject() override;
  std::shared_ptr<vbide::CommandBars> CommandBars() override;
  std::shared_ptr<vbide::Events> Events() override;
  /// MainWindow, with its HWnd read once; nullptr when the environment shows none.
  vbide::Window* MainWindow() override;

  const Dispatch& Object() const { return vbe_; }

 private:
  class MainWindowHandle final : public vbide::Window {
   public:
    explicit MainWindowHandle(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t HWnd() const override { return handle_; }

   private:
    std::intptr_t handle_;
  };

  Dispatch vbe_;
  ReadMode mode_;
  std::unique_ptr<DispatchProject> project_;
  std::unique_ptr<MainWindowHandle> mainWindow_;  // the active project's adapter, made on first use
};

/// The automation object behind a command-bar control made by these adapters; null for
/// a control of another kind.
IDispatch* DispatchOfControl(const vbide::CommandBarControl& control);

}  // namespace plixo::com
