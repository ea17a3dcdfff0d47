#pragma once
// The binder: every name in the code of a project group bound to its declaration, with
// the rules of VB6. A use of a name is looked up in the procedure (its locals and
// parameters), then in its module (private and public), then in the project (component
// names, the public members of standard modules and of predeclared components), then in
// the projects of the group that the project references, and otherwise belongs to an
// outside library or to nothing. Qualified names follow the declared type of what stands
// before the dot: a module, a form and its controls, Me, an Enum, a class, a user control
// or a Type of the group; With blocks give their object to the names that begin with a dot.
//
// Ownership: the Binder keeps its inputs (the CodeText pointers must outlive it) and the
// Symbols it built; Result() stays valid until the next Update (a copy of it stays valid
// and unchanged: it shares what the Update does not change). Not to be called from two
// threads at once; it uses up to `threads` threads of its own while it binds. A Fork()
// is another Binder: the two may be used on two threads.

#include <memory>
#include <string>
#include <vector>

#include "binder/logical_lines.h"
#include "binder/symbols.h"
#include "host/code_text.h"
#include "host/project_reader.h"

namespace binder {

struct ComponentInput {
  std::string name;
  int type = 0;  ///< vbide::ComponentType
  std::string filePath;
  const host::CodeText* code = nullptr;  ///< nullptr for a component without code
  /// The file's header (VERSION, Object= lines, the Begin ... End block), UTF-8.
  std::string header;
  int headerLines = 0;
  struct Attribute {
    int afterCodeLine = 0;  ///< the code line it follows, 0 before the first
    int fileLine = 0;
    std::string text;       ///< UTF-8
  };
  std::vector<Attribute> attributes;
};

struct ProjectInput {
  std::string name;
  std::string filePath;
  std::string type;                        ///< Type= of the .vbp (Exe, OleDll, ...)
  CondConstants constants;                 ///< CondComp= of the .vbp
  std::vector<std::string> referencedFiles;  ///< Reference=*\A...: the .vbp files as found
  /// Whether the project references a type library or control library beyond the
  /// language's own (OLE Automation): then a name that nothing in the group declares is
  /// taken for one of that library's, under Option Explicit too.
  bool outsideLibraries = false;
  std::vector<ComponentInput> components;
};

/// The binder's input for the projects of a read (a .vbp or the projects of a .vbg): the
/// component files' headers, attributes and decoded code, and from each .vbp its
/// conditional constants and its references to other projects. The CodeText pointers point
/// into `read`, which must outlive their use.
std::vector<ProjectInput> InputsFromRead(const host::ReadResult& read);

class Binder {
 public:
  Binder(std::vector<ProjectInput> projects, int threads);
  ~Binder();
  Binder(const Binder&) = delete;
  Binder& operator=(const Binder&) = delete;

  const Symbols& Result() const;

  /// Component `component` (an index into Result().components) now has the code `code`
  /// (to outlive the Binder or the next Update of it): reads it again and binds anew it
  /// and every component whose code names one of the names it declared before or
  /// declares now. Returns how many components were bound anew.
  int Update(int component, const host::CodeText* code);

  /// A component's new input: its name (as its VB_Name says), header, attributes and code.
  struct ComponentChange {
    int component = 0;
    ComponentInput input;  ///< an empty name keeps the component's name
  };
  /// The components now have these inputs (their code to outlive the Binder or its next
  /// Update): each is read again, and each is bound anew with every component that names
  /// one of the names they declared before or declare now, or whose declarations' types
  /// come out otherwise. The same Symbols as a new Binder of the changed inputs would make.
  /// Returns the components bound anew (ascending).
  std::vector<int> Update(std::vector<ComponentChange> changes);

  /// A Binder with the same state, sharing it with this one until either is updated (an
  /// Update copies what it changes): cheap, and this one stays as it is. The fork may
  /// be updated on another thread than this one is read on.
  std::unique_ptr<Binder> Fork() const;

  /// The input a component was last read from.
  const ComponentInput& Input(int component) const;

  struct Impl;  ///< (its state and passes, in binder.cc)

 private:
  explicit Binder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// The number of threads to bind with: the machine's cores.
int DefaultThreads();

}  // namespace binder
