#pragma once
// The development environment's extensibility object model, as the add-in sees it.
//
// Positions are 1-based. Every failing operation throws HostError; callers catch it
// only where they choose to suppress a failure. Texts are UTF-8.
//
// Ownership: the project side (VBProject, VBComponents, VBComponent, CodeModule,
// Members, Member) is owned by the environment and handed out by reference; a
// reference stays valid while the project is open. The command-bar objects are
// shared: whoever holds a pointer keeps the object alive, as with a reference count.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vbide/addin_designer.h"

namespace vbide {

/// The one error type of the object model: a number and a description.
class HostError : public std::runtime_error {
 public:
  HostError(int number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int Number() const { return number_; }
  std::string Description() const { return what(); }

 private:
  int number_;
};

// Error numbers in the environment's own style.
inline constexpr int kErrInvalidArgument = 5;      // invalid procedure call or argument
inline constexpr int kErrSubscriptOutOfRange = 9;
inline constexpr int kErrObjectRequired = 424;
inline constexpr int kErrNotFound = 35;            // sub or function not defined / no such item

// vbext_MemberType
enum MemberType { kMemberMethod = 1, kMemberProperty = 2, kMemberVariable = 3, kMemberEvent = 4, kMemberConst = 5 };
// vbext_Scope
enum MemberScope { kScopePrivate = 1, kScopePublic = 2, kScopeFriend = 3 };
// vbext_ProcKind
enum ProcKind { kProcProc = 0, kProcLet = 1, kProcSet = 2, kProcGet = 3 };
// vbext_ComponentType
enum ComponentType {
  kStdModule = 1, kClassModule = 2, kMSForm = 3, kResFile = 4, kVBForm = 5, kVBMDIForm = 6,
  kPropPage = 7, kUserControl = 8, kDocObject = 9, kRelatedDocument = 10, kActiveXDesigner = 11,
};
/// The word the tree and the symbols' JSON give a component type; nullptr for a type they
/// have no word for.
inline const char* ComponentTypeWord(int type) {
  switch (type) {
    case kStdModule: return "Module";
    case kClassModule: return "Class";
    case kVBForm: return "Form";
    case kVBMDIForm: return "MDI-Form";
    case kPropPage: return "Property Page";
    case kUserControl: return "User Control";
    case kDocObject: return "Document";
    case kActiveXDesigner: return "Designer";
    default: return nullptr;
  }
}

class Member {
 public:
  virtual ~Member() = default;
  virtual std::string Name() const = 0;
  virtual int Type() const = 0;
  virtual int Scope() const = 0;
  virtual bool Static() const = 0;
  /// The line of the name in the member's declaration; 0 when the host does not tell.
  virtual int Line() const { return 0; }
};

class Members {
 public:
  virtual ~Members() = default;
  virtual int Count() const = 0;
  /// 1 to Count; anything else throws.
  virtual const Member& Item(int index) const = 0;
};

class CodePane {
 public:
  virtual ~CodePane() = default;
  /// Selects from (startLine, startColumn) to just before (endLine, endColumn).
  virtual void SetSelection(int startLine, int startColumn, int endLine, int endColumn) = 0;
  virtual void Show() = 0;
};

/// What the search for uses asks of one code line beyond its text, where a snapshot
/// found it while it read the line's words (CodeSnapshot::Facts). Columns are characters,
/// 1-based.
struct LineFacts {
  /// The comment's start: the first "Rem" with a blank or the line's end on either side,
  /// or an apostrophe before it (anywhere, in a string literal too); 0 for none.
  int commentStart = 0;
  bool ascii = true;       ///< the line holds only ASCII characters
  bool quotes = false;     ///< the line holds a double quote
  bool dim = false;        ///< " " + the line holds " Dim "
  bool isPrivate = false;  ///< " " + the line holds " Private "
};

/// A module's code as it stands at one moment, for reading from several threads at once:
/// any call may run at the same time as any other, and the answers never change. Owned by
/// the environment; it lives as long as the project stays open.
class CodeSnapshot {
 public:
  virtual ~CodeSnapshot() = default;
  virtual int CountOfLines() const = 0;
  /// Line 1 to CountOfLines; throws HostError for others. The view lives as long as the
  /// snapshot.
  virtual std::string_view Line(int line) const = 0;
  /// As CodeModule::Find (pattern search is not offered).
  virtual bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
                    int& endColumn, bool wholeWord, bool matchCase) const = 0;
  /// As CodeModule::ProcOfLine; the view lives as long as the snapshot. The answer (the
  /// name, the kind set, or the HostError thrown) depends on the line alone, not on the
  /// kind passed in.
  virtual std::string_view ProcOfLine(int line, int& kind) const = 0;
  /// The facts of line 1 to CountOfLines; false when the snapshot did not keep them (the
  /// line's text then tells them).
  virtual bool Facts(int line, LineFacts& facts) const {
    static_cast<void>(line);
    static_cast<void>(facts);
    return false;
  }
  /// Each distinct word of the code as Find with whole word and without match case tells
  /// words (folded, UTF-8), once, with how often it stands and a number for FindWord: then
  /// Find of a one-word target matches exactly that often, and a target one of whose words
  /// is not given matches nowhere. False, calling nothing, when the snapshot does not know
  /// its words.
  virtual bool ForEachWord(
      const std::function<void(std::string_view folded, std::uint32_t count, std::uint32_t word)>& onWord) const {
    static_cast<void>(onWord);
    return false;
  }
  /// Find with whole word and without match case of `target`, a single word that folds to
  /// the one ForEachWord numbered `word`: the same answer, without looking the word up.
  virtual bool FindWord(std::uint32_t word, const std::string& target, int& startLine, int& startColumn,
                        int& endLine, int& endColumn) const {
    static_cast<void>(word);
    return Find(target, startLine, startColumn, endLine, endColumn, true, false);
  }
};

class CodeModule {
 public:
  virtual ~CodeModule() = default;
  /// The code as it stands now, for reading on other threads (see CodeSnapshot); nullptr
  /// when the environment offers none, and then the module is read on its own thread only.
  virtual const CodeSnapshot* Snapshot() { return nullptr; }
  virtual int CountOfLines() const = 0;
  /// Lines startLine .. startLine+count-1 joined by CR LF.
  virtual std::string Lines(int startLine, int count) const = 0;
  /// Searches from (startLine, startColumn) to (endLine, endColumn); -1 for both end
  /// values means the end of the module. On a match the four positions bound it, the end
  /// column one past its last character.
  virtual bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
                    int& endColumn, bool wholeWord, bool matchCase, bool patternSearch) const = 0;
  /// Name of the procedure holding the line ("" in the declarations section); kind is set
  /// to the kind found.
  virtual std::string ProcOfLine(int line, int& kind) const = 0;
  virtual const vbide::Members& Members() const = 0;
  /// The code window of this module; throws when the environment has none.
  virtual vbide::CodePane& CodePane() = 0;
};

class VBComponent {
 public:
  virtual ~VBComponent() = default;
  virtual std::string Name() const = 0;
  virtual int Type() const = 0;
  /// Throws for a component without code (a resource file, a related document).
  virtual vbide::CodeModule& CodeModule() = 0;
};

class VBComponents {
 public:
  virtual ~VBComponents() = default;
  virtual int Count() const = 0;
  /// 1 to Count, in the project's order; anything else throws.
  virtual VBComponent& Item(int index) = 0;
};

class VBProject {
 public:
  virtual ~VBProject() = default;
  virtual std::string Name() const = 0;
  virtual bool IsDirty() const = 0;
  virtual vbide::VBComponents& VBComponents() = 0;
};

// ---- command bars ----

class CommandBarControl {
 public:
  virtual ~CommandBarControl() = default;
  virtual bool BeginGroup() const = 0;
  virtual void SetBeginGroup(bool value) = 0;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  /// Makes the clipboard's bitmap the control's face; throws when it holds none.
  virtual void PasteFace() = 0;
  virtual void Delete() = 0;
};

inline constexpr int kControlButton = 1;  // msoControlButton

class CommandBarControls {
 public:
  virtual ~CommandBarControls() = default;
  /// Appends a permanent control of the given type at the end.
  virtual std::shared_ptr<CommandBarControl> Add(int type) = 0;
  virtual int Count() const = 0;
  virtual std::shared_ptr<CommandBarControl> Item(int index) = 0;
};

class CommandBar {
 public:
  virtual ~CommandBar() = default;
  virtual std::string Name() const = 0;
  virtual std::shared_ptr<CommandBarControls> Controls() = 0;
};

class CommandBars {
 public:
  virtual ~CommandBars() = default;
  /// The bar of that name; throws when there is none.
  virtual std::shared_ptr<CommandBar> Item(const std::string& name) = 0;
};

/// Raises Click whenever its control is chosen, for as long as it is held.
class CommandBarEvents {
 public:
  using ClickHandler =
      std::function<void(CommandBarControl& control, bool& handled, bool& cancelDefault)>;
  virtual ~CommandBarEvents() = default;
  virtual void SetClickHandler(ClickHandler handler) = 0;
};

class Events {
 public:
  virtual ~Events() = default;
  virtual std::shared_ptr<vbide::CommandBarEvents> CommandBarEvents(
      const std::shared_ptr<CommandBarControl>& control) = 0;
};

/// A window of the environment.
class Window {
 public:
  virtual ~Window() = default;
  /// The window system's handle of the window (an X11 window id, a Windows HWND).
  virtual std::intptr_t HWnd() const = 0;
};

/// The environment; handed to an add-in as its application object.
class VBE : public AddInDesignerObjects::Application {
 public:
  virtual ~VBE() = default;
  /// The environment's main window, which the add-in's windows stay above; nullptr for an
  /// environment that shows no window.
  virtual vbide::Window* MainWindow() { return nullptr; }
  /// The active project; nullptr when none is open.
  virtual VBProject* ActiveVBProject() = 0;
  virtual std::shared_ptr<vbide::CommandBars> CommandBars() = 0;
  virtual std::shared_ptr<vbide::Events> Events() = 0;
};

}  // namespace vbide
