#pragma once
// What the binder produces: every declaration of a project group and every use of a name
// in its code, each use bound to the declaration it means or told why it is not. Plain
// values, built by the binder (binder.h) and then only read; a copy shares the components
// with the original until one of them is changed.
//
// Places: `line` and `column` count as the code window does (code lines from 1, without the
// file's header and Attribute lines; columns are characters from 1); `fileLine` is the line
// of the same place in the component file (from 1, header and attributes counted). A
// control of a form lives in the file's header, which the code window does not show: its
// `line` is 0 and only `fileLine` and `column` place it.

#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace binder {

enum class DeclKind : std::uint8_t {
  kProject,      ///< a project of the group
  kComponent,    ///< a module, class, form, user control, property page, document, designer
  kControl,      ///< a control on a form (or a control array, see Declaration::controlArray)
  kVariable,
  kConstant,
  kParameter,
  kSub,
  kFunction,
  kPropertyGet,
  kPropertyLet,
  kPropertySet,
  kDeclareSub,   ///< Declare Sub ... Lib
  kDeclareFunction,
  kEvent,
  kType,         ///< Type ... End Type
  kTypeField,
  kEnum,
  kEnumMember,
  kLabel,        ///< a line label or a line number
};

/// A procedure with a body of statements: Sub, Function, Property Get/Let/Set.
inline bool HasBody(DeclKind k) {
  return k == DeclKind::kSub || k == DeclKind::kFunction || k == DeclKind::kPropertyGet ||
         k == DeclKind::kPropertyLet || k == DeclKind::kPropertySet;
}
inline bool IsPropertyAccessor(DeclKind k) {
  return k == DeclKind::kPropertyGet || k == DeclKind::kPropertyLet || k == DeclKind::kPropertySet;
}
/// What a call names: a procedure with a body, a Declare or an event.
inline bool IsCallTarget(DeclKind k) {
  return HasBody(k) || k == DeclKind::kDeclareSub || k == DeclKind::kDeclareFunction || k == DeclKind::kEvent;
}

enum class Scope : std::uint8_t {
  kLocal,    ///< inside a procedure: a local, a parameter, a label
  kPrivate,  ///< the module's own (Private, or Dim at module level)
  kPublic,   ///< Public or Global, or a procedure without Private
  kFriend,
  kProject,  ///< projects and components
};

/// A declaration's id: the component's index in Symbols::components and the declaration's
/// index in that component's list. A project's declaration sits in no component: its
/// component is -1 and its index the project's.
struct DeclId {
  std::int32_t component = -1;
  std::int32_t index = -1;
  bool Valid() const { return index >= 0; }
  friend bool operator==(const DeclId&, const DeclId&) = default;
};

struct Place {
  std::int32_t line = 0;      ///< code line as the code window counts it (0: in the header)
  std::int32_t column = 0;    ///< character column, from 1
  std::int32_t fileLine = 0;  ///< line in the component file, from 1
  friend bool operator==(const Place&, const Place&) = default;
};

struct Declaration {
  std::string name;  ///< without brackets and type character
  DeclKind kind = DeclKind::kVariable;
  Scope scope = Scope::kPrivate;
  Place place;       ///< where the name is written
  /// Its statement, or its block from the header to the End statement: where it starts
  /// and the character after its end.
  Place extentStart;
  Place extentEnd;
  /// The type as written after As ("Long", "VB.TextBox", "New Collection" is "Collection"),
  /// or the type character ("$"); for a control its Lib.Type; "" when none is written.
  std::string type;
  std::string defaultValue;  ///< an Optional parameter's default or a constant's value, as written
  /// The procedure for a local, parameter or label; the Type for a field; the Enum for a
  /// member; invalid at module level.
  DeclId parent;
  std::vector<std::int32_t> parameters;  ///< indices (same component) of a procedure's parameters
  /// Property Get/Let/Set of one name: each accessor's `property` is the first accessor's id.
  DeclId property;
  /// An event handler (Control_Event, var_Event, Form_Load, Class_Initialize) or an
  /// implementation (I_Member): what raises the event or the interface; and the event or
  /// interface member itself when it is in the project.
  DeclId handles;
  DeclId handlesMember;
  bool inactive = false;     ///< in a branch of #If that the constants do not select
  bool implicit = false;     ///< declared by its first use (no Option Explicit) or by ReDim
  bool isArray = false;
  bool withEvents = false;
  bool isStatic = false;     ///< Static local or Static procedure
  bool isNew = false;        ///< As New
  bool optional = false;     ///< an Optional parameter
  bool byVal = false;
  bool paramArray = false;
  bool controlArray = false; ///< a control with Index (every control of the array is one)
};

enum class Use : std::uint8_t { kRead, kWrite, kCall, kType, kHandler };

enum class Unbound : std::uint8_t {
  kBound,           ///< the reference has its declaration
  kOutsideLibrary,  ///< a name of the language's library or of a referenced type library
  kLateBound,       ///< a member of an Object or Variant: known only when the code runs
  kUnknownName,     ///< no declaration with this name where it is used
};

struct Reference {
  Place place;
  std::int32_t length = 0;  ///< characters of the name (without brackets and type character)
  DeclId declaration;       ///< valid when bound
  Use use = Use::kRead;
  Unbound unbound = Unbound::kBound;
};

struct ComponentSymbols {
  std::string name;
  int type = 0;            ///< vbide::ComponentType
  int project = 0;         ///< index into Symbols::projects
  std::string filePath;
  bool predeclared = false;     ///< a form, or VB_PredeclaredId = True
  bool globalNameSpace = false; ///< VB_GlobalNameSpace = True
  bool optionExplicit = false;
  bool exposed = true;          ///< VB_Exposed (true when not written): seen by other projects
  std::vector<Declaration> declarations;  ///< [0] is the component itself
  std::vector<Reference> references;      ///< in the order of the code
};

/// A list of values that copies share until one is changed: copying the list copies
/// pointers, and Edit(i) gives the list its own copy of element i first when another list
/// shares it. Readers see a plain const list. Edit of distinct elements may run on several
/// threads at once; nothing else may run beside an Edit of the same list.
template <class T>
class SharedList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    explicit const_iterator(typename std::vector<std::shared_ptr<T>>::const_iterator at) : at_(at) {}
    const T& operator*() const { return **at_; }
    const T* operator->() const { return at_->get(); }
    const_iterator& operator++() { ++at_; return *this; }
    const_iterator operator++(int) { const_iterator was = *this; ++at_; return was; }
    const_iterator& operator--() { --at_; return *this; }
    const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
    const_iterator operator+(difference_type n) const { return const_iterator(at_ + n); }
    difference_type operator-(const const_iterator& other) const { return at_ - other.at_; }
    const T& operator[](difference_type n) const { return *at_[n]; }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }
   private:
    typename std::vector<std::shared_ptr<T>>::const_iterator at_;
  };
  using iterator = const_iterator;
  using value_type = T;

  const T& operator[](size_t i) const { return *items_[i]; }
  const T& front() const { return *items_.front(); }
  const T& back() const { return *items_.back(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }
  void push_back(T value) { items_.push_back(std::make_shared<T>(std::move(value))); }
  void reserve(size_t n) { items_.reserve(n); }
  /// Element i, this list's own.
  T& Edit(size_t i) {
    std::shared_ptr<T>& item = items_[i];
    if (item.use_count() > 1) {
      item = std::make_shared<T>(*item);
    } else {
      // The last other owner let go on another thread: its reads come before the writes.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *item;
  }
  /// Whether element i is the same object in both lists (shared, unchanged since).
  bool SameAs(const SharedList& other, size_t i) const {
    return i < items_.size() && i < other.items_.size() && items_[i] == other.items_[i];
  }

 private:
  std::vector<std::shared_ptr<T>> items_;
};

struct ProjectSymbols {
  std::string name;
  std::string filePath;
  std::string type;             ///< the .vbp's Type= (Exe, OleDll, OleExe, Control); "" when unknown
  Declaration declaration;      ///< the project's own name (kind kProject, in no component)
  std::vector<int> references;  ///< projects of the group that this one references
};

struct Symbols {
  std::vector<ProjectSymbols> projects;
  /// Shared with the copies of this Symbols until changed (see SharedList).
  SharedList<ComponentSymbols> components;

  const Declaration* Find(DeclId id) const {
    if (id.component == -1 && id.index >= 0 && id.index < static_cast<int>(projects.size())) {
      return &projects[static_cast<size_t>(id.index)].declaration;
    }
    if (id.component < 0 || id.component >= static_cast<int>(components.size())) return nullptr;
    const auto& decls = components[static_cast<size_t>(id.component)].declarations;
    return id.index >= 0 && id.index < static_cast<int>(decls.size()) ? &decls[static_cast<size_t>(id.index)]
                                                                       : nullptr;
  }
};

const char* KindName(DeclKind kind);
const char* ScopeName(Scope scope);
const char* UseName(Use use);
const char* UnboundName(Unbound reason);

}  // namespace binder
