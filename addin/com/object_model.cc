/*
 * Turns late-bound automation calls into the vbide interfaces through small adapters that each
 * hold one Dispatch. Project reads flow from DispatchVBE through project, components and component
 * to the code module, which answers from text it has cached or passes the call on, depending on
 * the read mode. A new ActiveVBProject call marks the project adapter stale, and each lower level
 * is refreshed when it is next fetched through its parent. The command-bar side caches nothing and
 * wraps each object as it is fetched. Clicks travel the other way: a ClickSink advised on the
 * source's connection point converts the arguments and calls the handler.
 */
#include "addin/com/object_model.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "addin/com_object.h"
#include "host/code_module.h"
#include "host/code_text.h"

#include <ocidl.h>

namespace plixo::com {
namespace {

constexpr int kErrTypeMismatch = 13;
// Also stands in for an exception other than a HostError that stops a module's text from being
// read.
constexpr int kErrOutOfMemory = 7;

// The VARIANT only borrows the pointer, so the long must outlive the call it is passed to. It owns
// nothing and needs no VariantClear.
VARIANT LongRef(long* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4 | VT_BYREF;
  v.plVal = value;
  return v;
}

/// Splits text joined by CR LF into the module's lines.
host::CodeText SplitLines(const std::string& text, int count) {
  // The result has exactly count lines. For the text "a", CR LF, "b" (4 characters) and count 3,
  // the lines are "a", "b" and an empty one. With count 1 the "b" is left out.
  host::CodeText lines;
  lines.Reserve(text.size(), static_cast<size_t>(count));
  size_t start = 0;
  for (int i = 0; i < count; ++i) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      // The last line has no CR LF after it. Once it is taken, start lies past the end of the
      // text; the min then makes substr give an empty view, where a larger position would throw.
      lines.AddLine(std::string_view(text).substr(std::min(start, text.size())));
      start = text.size() + 2;
      continue;
    }
    lines.AddLine(std::string_view(text).substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// One member's data copied out of the environment, so that reading it later makes no automation
// call.
class SnapshotMember final : public vbide::Member {
 public:
  SnapshotMember(std::string name, int type, int scope, bool isStatic)
      : name_(std::move(name)), type_(type), scope_(scope), static_(isStatic) {}
  std::string Name() const override { return name_; }
  int Type() const override { return type_; }
  int Scope() const override { return scope_; }
  bool Static() const override { return static_; }

 private:
  std::string name_;
  int type_;
  int scope_;
  bool static_;
};

class SnapshotMembers final : public vbide::Members {
 public:
  int Count() const override { return static_cast<int>(items_.size()); }
  // Indexes count from 1, as in the environment's collections: Item(1) is items_[0], while 0 and
  // Count() + 1 throw.
  const vbide::Member& Item(int index) const override {
    if (index < 1 || index > Count()) throw vbide::HostError(vbide::kErrSubscriptOutOfRange, "Subscript out of range");
    return items_[static_cast<size_t>(index - 1)];
  }
  // Filled by DispatchCodeModule::Members() before the collection is handed out, and not changed
  // there afterwards, so references from Item() hold until the module drops the whole collection.
  std::vector<SnapshotMember> items_;
};

// Forwards to the live pane in both read modes, since showing and selecting code has to happen in
// the environment's own editor.
class DispatchCodePane final : public vbide::CodePane {
 public:
  void Reset(Dispatch pane) { pane_ = std::move(pane); }
  void SetSelection(int startLine, int startColumn, int endLine, int endColumn) override {
    pane_.Call(L"SetSelection", {Variant::Int(startLine), Variant::Int(startColumn),
                                 Variant::Int(endLine), Variant::Int(endColumn)});
  }
  void Show() override { pane_.Call(L"Show"); }

 private:
  Dispatch pane_;
};

class DispatchCodeModule final : public vbide::CodeModule {
 public:
  explicit DispatchCodeModule(ReadMode mode) : mode_(mode) {}

  /// owner: the component whose module this is, asked for its name in messages.
  void Reset(Dispatch module, const vbide::VBComponent* owner) {
    // Nothing is read from the new module here. The earlier Members() collection is destroyed, so
    // a reference to it must not be kept across this call.
    module_ = std::move(module);
    owner_ = owner;
    snapshot_.reset();
    members_.reset();
  }

  int CountOfLines() const override {
    if (mode_ == ReadMode::PassThrough) return static_cast<int>(AsLong(module_.Get(L"CountOfLines").get()));
    return Text().CountOfLines();
  }

  std::string Lines(int startLine, int count) const override {
    if (mode_ == ReadMode::PassThrough) {
      return AsText(module_.Get(L"Lines", {Variant::Int(startLine), Variant::Int(count)}).get());
    }
    return Text().Lines(startLine, count);
  }

  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
            int& endColumn, bool wholeWord, bool matchCase, bool patternSearch) const override {
    if (mode_ == ReadMode::Snapshot) {
      return Text().Find(target, startLine, startColumn, endLine, endColumn, wholeWord,
                         matchCase, patternSearch);
    }
    // The by-reference arguments need variables of type long, so the caller's ints are copied in
    // here and copied back after the call.
    long positions[4] = {startLine, startColumn, endLine, endColumn};
    // These Variants are named locals because args takes plain VARIANT copies of them: what they
    // hold, such as the text's string, has to stay alive until Invoke has returned.
    Variant text = Variant::Text(target);
    Variant whole = Variant::Bool(wholeWord);
    Variant match = Variant::Bool(matchCase);
    Variant pattern = Variant::Bool(patternSearch);
    std::vector<VARIANT> args{text.get(),          LongRef(&positions[0]), LongRef(&positions[1]),
                              LongRef(&positions[2]), LongRef(&positions[3]), whole.get(),
                              match.get(),          pattern.get()};
    const bool found = AsBool(module_.Invoke(L"Find", DISPATCH_METHOD, args).get());
    // The four positions go back to the caller only on a match. After a failed search the caller's
    // values are unchanged, even if the environment wrote to the copies.
    if (found) {
      startLine = static_cast<int>(positions[0]);
      startColumn = static_cast<int>(positions[1]);
      endLine = static_cast<int>(positions[2]);
      endColumn = static_cast<int>(positions[3]);
    }
    return found;
  }

  std::string ProcOfLine(int line, int& kind) const override {
    if (mode_ == ReadMode::Snapshot) return Text().ProcOfLine(line, kind);
    // kind goes in with the caller's value and comes back with whatever the environment stored.
    long procKind = kind;
    Variant lineArg = Variant::Int(line);
    std::vector<VARIANT> args{lineArg.get(), LongRef(&procKind)};
    // Both flags are given so that the call works whether the object offers ProcOfLine as a method
    // or as a property with arguments.
    std::string name = AsText(module_.Invoke(L"ProcOfLine", DISPATCH_METHOD | DISPATCH_PROPERTYGET, args).get());
    kind = static_cast<int>(procKind);
    return name;
  }

  const vbide::Members& Members() const override {
    // The members are cached in either read mode, until Reset().
    if (!members_) {
      // Built in a local and moved into members_ only when complete. If a call in the loop throws,
      // members_ stays empty and the next request starts over.
      auto members = std::make_unique<SnapshotMembers>();
      const Dispatch all = module_.Object(L"Members");
      const int count = static_cast<int>(AsLong(all.Get(L"Count").get()));
      // A negative count would turn into a huge size_t and make reserve throw. Taken as 0, it
      // gives an empty collection, because the loop does not run either.
      members->items_.reserve(static_cast<size_t>(std::max(count, 0)));
      for (int i = 1; i <= count; ++i) {
        const Dispatch m = all.Object(L"Item", {Variant::Int(i)});
        members->items_.emplace_back(AsText(m.Get(L"Name").get()),
                                     static_cast<int>(AsLong(m.Get(L"Type").get())),
                                     static_cast<int>(AsLong(m.Get(L"Scope").get())),
                                     AsBool(m.Get(L"Static").get()));
      }
      members_ = std::move(members);
    }
    return *members_;
  }

  vbide::CodePane& CodePane() override {
    // The pane is asked for on each call, but the adapter is the same one: a reference from an
    // earlier call now drives the newly fetched pane.
    pane_.Reset(module_.Object(L"CodePane"));
    return pane_;
  }

  /// The module's text as read once, for the analysis' worker threads; none when every
  /// call goes to the environment. Read here, on the environment's thread.
  const vbide::CodeSnapshot* Snapshot() override {
    if (mode_ == ReadMode::PassThrough) return nullptr;
    // Called for its effect: it either fills snapshot_ or throws, so the pointer is set on the
    // next line.
    Text();
    return snapshot_->Snapshot();
  }

 private:
  /// The module's text and members, read from the environment on first use.
  /// An error while the text is read names the module: the environment's own message
  /// rarely does.
  const host::FileCodeModule& Text() const {
    // snapshot_ is assigned last, after the text has been read and checked. A failed read
    // therefore leaves it empty, and the next call tries again.
    if (!snapshot_) {
      try {
        const int count = static_cast<int>(AsLong(module_.Get(L"CountOfLines").get()));
        std::string text;
        // Lines are counted from 1, so an empty module has no valid range to ask for. The text
        // then stays empty and the snapshot has no lines.
        if (count > 0) text = AsText(module_.Get(L"Lines", {Variant::Int(1), Variant::Int(count)}).get());
        // The lines the text holds bound what a careless CountOfLines claims.
        const auto held = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        // Two lines joined by one line break give held = 2. A count of 10 is then refused before
        // SplitLines would reserve and pad for it; a count of 2 passes. A text that ends in a line
        // break holds one more than its breaks suggest, which is why only a larger count is an
        // error.
        if (count > 0 && static_cast<std::size_t>(count) > held) {
          // Caught by the handler just below, which puts the module's name in front, so this text
          // is worded as the second half of a sentence.
          throw vbide::HostError(vbide::kErrInvalidArgument,
                                 "its CountOfLines is " + std::to_string(count) + ", but its code (Lines) has " +
                                     std::to_string(held) + (held == 1 ? " line" : " lines"));
        }
        snapshot_ = std::make_unique<host::FileCodeModule>(SplitLines(text, std::max(count, 0)));
      } catch (const vbide::HostError& e) {
        // The environment's error number is kept, so callers can still tell errors apart by it;
        // only the description grows.
        throw vbide::HostError(e.Number(), "The code of " + ModuleName() + " cannot be read: " + e.Description());
      } catch (const std::exception& e) {
        throw vbide::HostError(kErrOutOfMemory, "The code of " + ModuleName() + " cannot be read: " + e.what());
      }
    }
    return *snapshot_;
  }

  /// The component's name, for messages; "a module" when even that cannot be read.
  std::string ModuleName() const {
    if (owner_ == nullptr) return "a module";
    // This runs while another error is being reported. An exception from Name() would take that
    // error's place, so every kind is swallowed here.
    try {
      return "the component " + owner_->Name();
    } catch (...) {
      return "a module";
    }
  }

  ReadMode mode_;
  Dispatch module_;
  // Not owned. It points to the DispatchComponent that has this module as a member, and so lives
  // at least as long as the module.
  const vbide::VBComponent* owner_ = nullptr;
  // Both caches are mutable because const readers fill them on first use. No lock guards that
  // first fill.
  mutable std::unique_ptr<host::FileCodeModule> snapshot_;
  mutable std::unique_ptr<SnapshotMembers> members_;
  DispatchCodePane pane_;
};

class DispatchComponent final : public vbide::VBComponent {
 public:
  explicit DispatchComponent(ReadMode mode) : module_(mode) {}

  void Reset(Dispatch component) {
    component_ = std::move(component);
    // The cached name and type go at once, but module_ keeps its old text until CodeModule() is
    // called again.
    name_.reset();
    type_.reset();
    moduleRead_ = false;
  }
  std::string Name() const override {
    if (!name_) name_ = AsText(component_.Get(L"Name").get());
    return *name_;
  }
  int Type() const override {
    if (!type_) type_ = static_cast<int>(AsLong(component_.Get(L"Type").get()));
    return *type_;
  }
  vbide::CodeModule& CodeModule() override {
    if (!moduleRead_) {
      module_.Reset(component_.Object(L"CodeModule"), this);
      // Set only after the fetch has succeeded, so that a failed one is repeated on the next call
      // instead of leaving the previous module in use.
      moduleRead_ = true;
    }
    return module_;
  }

 private:
  Dispatch component_;
  mutable std::optional<std::string> name_;
  mutable std::optional<int> type_;
  bool moduleRead_ = false;
  DispatchCodeModule module_;
};

class DispatchComponents final : public vbide::VBComponents {
 public:
  explicit DispatchComponents(ReadMode mode) : mode_(mode) {}

  void Reset(Dispatch components) {
    components_ = std::move(components);
    count_.reset();
    // Only the marks are cleared, not items_: the adapters stay at their addresses and are pointed
    // at new components when Item() next asks for their place.
    read_.clear();
  }
  int Count() const override {
    // The count is kept until Reset(), so a component added in the meantime is out of range for
    // Item() until then.
    if (!count_) count_ = static_cast<int>(AsLong(components_.Get(L"Count").get()));
    return *count_;
  }
  vbide::VBComponent& Item(int index) override {
    if (index < 1 || index > Count()) throw vbide::HostError(vbide::kErrSubscriptOutOfRange, "Subscript out of range");
    const size_t i = static_cast<size_t>(index - 1);
    // Adapters are kept and reused by place, so that a reference handed out stays valid.
    while (items_.size() <= i) items_.push_back(std::make_unique<DispatchComponent>(mode_));
    // Asking for Item(3) first creates adapters for places 1 to 3 but reads only the third. The
    // other two keep a false mark and are fetched when they are asked for.
    if (read_.size() <= i) read_.resize(i + 1, false);
    if (!read_[i]) {
      items_[i]->Reset(components_.Object(L"Item", {Variant::Int(index)}));
      read_[i] = true;
    }
    return *items_[i];
  }

 private:
  ReadMode mode_;
  Dispatch components_;
  mutable std::optional<int> count_;
  std::vector<bool> read_;
  // Held by pointer so that growing the vector does not move a component: callers keep references
  // to it, and its module keeps a pointer back to it.
  std::vector<std::unique_ptr<DispatchComponent>> items_;
};

}  // namespace

// Outside the unnamed namespace because the header declares this class for DispatchVBE's project_
// member.
class DispatchProject final : public vbide::VBProject {
 public:
  DispatchProject(Dispatch project, ReadMode mode) : project_(std::move(project)), components_(mode) {}

  /// The next read of the components and modules asks the environment again.
  void Reset(Dispatch project) {
    project_ = std::move(project);
    componentsRead_ = false;
  }

  // Name and IsDirty are not cached, so they tell the project's present state even while its
  // components come from a snapshot.
  std::string Name() const override { return AsText(project_.Get(L"Name").get()); }
  bool IsDirty() const override { return AsBool(project_.Get(L"IsDirty").get()); }
  vbide::VBComponents& VBComponents() override {
    if (!componentsRead_) {
      components_.Reset(project_.Object(L"VBComponents"));
      componentsRead_ = true;
    }
    return components_;
  }

 private:
  Dispatch project_;
  bool componentsRead_ = false;
  DispatchComponents components_;
};

namespace {

class DispatchControl final : public vbide::CommandBarControl {
 public:
  explicit DispatchControl(Dispatch control) : control_(std::move(control)) {}
  // A borrowed pointer without an added reference, valid while this adapter holds the control.
  IDispatch* Object() const { return control_.get(); }

  bool BeginGroup() const override { return AsBool(control_.Get(L"BeginGroup").get()); }
  void SetBeginGroup(bool value) override { control_.Put(L"BeginGroup", Variant::Bool(value)); }
  std::string Caption() const override { return AsText(control_.Get(L"Caption").get()); }
  void SetCaption(const std::string& caption) override {
    control_.Put(L"Caption", Variant::Text(caption));
  }
  void PasteFace() override { control_.Call(L"PasteFace"); }
  void Delete() override { control_.Call(L"Delete"); }

 private:
  Dispatch control_;
};

class DispatchControls final : public vbide::CommandBarControls {
 public:
  explicit DispatchControls(Dispatch controls) : controls_(std::move(controls)) {}
  std::shared_ptr<vbide::CommandBarControl> Add(int type) override {
    // Id, Parameter, Before and Temporary are left out.
    Ref<IDispatch> added = AsObject(controls_.Call(L"Add", {Variant::Int(type)}).get());
    if (!added) return nullptr;
    return std::make_shared<DispatchControl>(Dispatch(std::move(added)));
  }
  int Count() const override { return static_cast<int>(AsLong(controls_.Get(L"Count").get())); }
  // Each call makes a new adapter, so two adapters for the same control have different addresses
  // and cannot be compared by them.
  std::shared_ptr<vbide::CommandBarControl> Item(int index) override {
    Ref<IDispatch> item = AsObject(controls_.Get(L"Item", {Variant::Int(index)}).get());
    if (!item) return nullptr;
    return std::make_shared<DispatchControl>(Dispatch(std::move(item)));
  }

 private:
  Dispatch controls_;
};

class DispatchBar final : public vbide::CommandBar {
 public:
  explicit DispatchBar(Dispatch bar) : bar_(std::move(bar)) {}
  std::string Name() const override { return AsText(bar_.Get(L"Name").get()); }
  std::shared_ptr<vbide::CommandBarControls> Controls() override {
    Ref<IDispatch> controls = AsObject(bar_.Get(L"Controls").get());
    if (!controls) return nullptr;
    return std::make_shared<DispatchControls>(Dispatch(std::move(controls)));
  }

 private:
  Dispatch bar_;
};

class DispatchBars final : public vbide::CommandBars {
 public:
  explicit DispatchBars(Dispatch bars) : bars_(std::move(bars)) {}
  std::shared_ptr<vbide::CommandBar> Item(const std::string& name) override {
    Ref<IDispatch> bar = AsObject(bars_.Get(L"Item", {Variant::Text(name)}).get());
    if (!bar) return nullptr;
    return std::make_shared<DispatchBar>(Dispatch(std::move(bar)));
  }

 private:
  Dispatch bars_;
};

/// Receives the events of one event source: the source's one event, Click(control,
/// handled, cancelDefault), is told by its arguments, since the event interface is known
/// only by the identifier its connection point gives.
class ClickSink final : public ComObject<IDispatch> {
 public:
  ClickSink(const IID& events, vbide::CommandBarEvents::ClickHandler handler)
      : events_(events), handler_(std::move(handler)) {}

  // After this the sink may still be referenced and called by the source, but Invoke returns
  // without doing anything.
  void Drop() { handler_ = nullptr; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  // No names are offered: the source calls Invoke directly with its own member number, which
  // Invoke ignores.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    return GuardedInvoke(info, [&]() -> HRESULT {
      if (result != nullptr) VariantInit(result);
      // With the member number ignored, the shape of the call is what identifies the click: a
      // method call with exactly three arguments.
      if ((flags & DISPATCH_METHOD) == 0 || params == nullptr || params->cArgs != 3) {
        return DISP_E_MEMBERNOTFOUND;
      }
      // Arguments come last first: cancelDefault, handled, control.
      VARIANT& cancel = params->rgvarg[0];
      VARIANT& handled = params->rgvarg[1];
      Ref<IDispatch> control = AsObject(params->rgvarg[2]);
      // Both flags must be by-reference Booleans, because the answers are written back through
      // these pointers.
      if (cancel.vt != (VT_BOOL | VT_BYREF) || handled.vt != (VT_BOOL | VT_BYREF) ||
          cancel.pboolVal == nullptr || handled.pboolVal == nullptr) {
        return DISP_E_TYPEMISMATCH;
      }
      if (!handler_) return S_OK;
      // The incoming values are passed on, so the handler sees what was decided before it and, if
      // it changes nothing, leaves both as they were.
      bool isHandled = *handled.pboolVal != VARIANT_FALSE;
      bool cancelDefault = *cancel.pboolVal != VARIANT_FALSE;
      DispatchControl chosen{Dispatch(std::move(control))};
      // The handler may call SetClickHandler, which empties handler_ through Drop(). The copy
      // keeps the running function and its captures alive, and the lines after the call use only
      // the caller's arguments, not members of the sink.
      const vbide::CommandBarEvents::ClickHandler handler = handler_;  // may drop itself
      handler(chosen, isHandled, cancelDefault);
      *handled.pboolVal = isHandled ? VARIANT_TRUE : VARIANT_FALSE;
      *cancel.pboolVal = cancelDefault ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }

 private:
  // A source usually asks its sink for the event interface itself during Advise. A dispatch event
  // interface has the same layout as IDispatch, so one object can answer to both identifiers.
  bool Answers(const platform::GUID& iid) const override { return iid == IID_IDispatch || iid == events_; }

  IID events_;
  vbide::CommandBarEvents::ClickHandler handler_;
};

class DispatchCommandBarEvents final : public vbide::CommandBarEvents {
 public:
  explicit DispatchCommandBarEvents(Dispatch source) : source_(std::move(source)) {}
  ~DispatchCommandBarEvents() override { Unhook(); }

  void SetClickHandler(ClickHandler handler) override {
    // The old handler goes first, so there is at most one hook at a time. If a later step throws,
    // the adapter is left with no handler rather than the old one; an empty handler simply
    // unhooks.
    Unhook();
    if (!handler) return;
    // The event interface is the one of the source's connection point.
    Ref<IConnectionPointContainer> container;
    if (FAILED(source_.get()->QueryInterface(IID_IConnectionPointContainer,
                                             reinterpret_cast<void**>(container.Out())))) {
      throw vbide::HostError(kErrTypeMismatch, "The event source has no connection points");
    }
    Ref<IEnumConnectionPoints> points;
    HRESULT hr = container->EnumConnectionPoints(points.Out());
    if (FAILED(hr) || !points) throw vbide::HostError(ErrorNumber(hr, nullptr), "The event source lists no connection points");
    Ref<IConnectionPoint> point;
    ULONG fetched = 0;
    // Takes the first connection point listed and does not look for others.
    if (points->Next(1, point.Out(), &fetched) != S_OK || fetched != 1 || !point) {
      throw vbide::HostError(kErrTypeMismatch, "The event source has no connection points");
    }
    IID events{};
    hr = point->GetConnectionInterface(&events);
    if (FAILED(hr)) throw vbide::HostError(ErrorNumber(hr, nullptr), "The event interface is unknown");
    // The reference that comes with the new object belongs to this class: it is released below if
    // Advise fails, otherwise in Unhook().
    auto* sink = new ClickSink(events, std::move(handler));
    DWORD cookie = 0;
    hr = point->Advise(sink, &cookie);
    if (FAILED(hr)) {
      sink->Release();
      throw vbide::HostError(ErrorNumber(hr, nullptr), "The click could not be hooked");
    }
    // The members are set only once Advise has succeeded, so a non-null sink_ means that there is
    // a live hook with a valid cookie.
    point_ = std::move(point);
    sink_ = sink;
    cookie_ = cookie;
  }

 private:
  void Unhook() noexcept {
    if (sink_ == nullptr) return;
    // Dropped before Unadvise, so that an event arriving during it, or from a source that still
    // holds the sink, cannot reach a handler whose captures may be gone.
    sink_->Drop();
    if (point_) point_->Unadvise(cookie_);
    sink_->Release();
    sink_ = nullptr;
    point_ = Ref<IConnectionPoint>();
  }

  Dispatch source_;
  Ref<IConnectionPoint> point_;
  ClickSink* sink_ = nullptr;
  DWORD cookie_ = 0;
};

class DispatchEvents final : public vbide::Events {
 public:
  explicit DispatchEvents(Dispatch events) : events_(std::move(events)) {}
  std::shared_ptr<vbide::CommandBarEvents> CommandBarEvents(
      const std::shared_ptr<vbide::CommandBarControl>& control) override {
    // The environment needs its own control object to find the event source, so a control that was
    // not made by these adapters is refused with error 13.
    IDispatch* object = control ? DispatchOfControl(*control) : nullptr;
    if (object == nullptr) throw vbide::HostError(kErrTypeMismatch, "Type mismatch");
    Ref<IDispatch> source = AsObject(events_.Get(L"CommandBarEvents", {Variant::Object(object)}).get());
    if (!source) return nullptr;
    return std::make_shared<DispatchCommandBarEvents>(Dispatch(std::move(source)));
  }

 private:
  Dispatch events_;
};

}  // namespace

IDispatch* DispatchOfControl(const vbide::CommandBarControl& control) {
  // The cast tells this code's own controls from other implementations of the interface. The
  // pointer returned is borrowed from the control.
  const auto* ours = dynamic_cast<const DispatchControl*>(&control);
  return ours != nullptr ? ours->Object() : nullptr;
}

DispatchVBE::DispatchVBE(Ref<IDispatch> application, ReadMode mode)
    : vbe_(std::move(application)), mode_(mode) {}

// Defined here, where DispatchProject is complete: the unique_ptr in the header cannot delete a
// type that is only declared.
DispatchVBE::~DispatchVBE() = default;

vbide::VBProject* DispatchVBE::ActiveVBProject() {
  Ref<IDispatch> object = AsObject(vbe_.Get(L"ActiveVBProject").get());
  // With no active project, the existing adapter is not reset, so references from an earlier call
  // go on showing the earlier project.
  if (!object) return nullptr;
  // One adapter serves whichever project is active; it reads that project afresh.
  if (!project_) {
    project_ = std::make_unique<DispatchProject>(Dispatch(std::move(object)), mode_);
  } else {
    project_->Reset(Dispatch(std::move(object)));
  }
  return project_.get();
}

vbide::Window* DispatchVBE::MainWindow() {
  // A missing window is not remembered, so the next call asks again. Once a handle has been read,
  // it is kept for the adapter's life.
  if (!mainWindow_) {
    Ref<IDispatch> window = AsObject(vbe_.Get(L"MainWindow").get());
    if (!window) return nullptr;
    const long handle = AsLong(Dispatch(std::move(window)).Get(L"HWnd").get());
    // HWnd arrives as a 32-bit long. Windows keeps the significant part of a window handle in 32
    // bits, so sign-extending it gives a usable handle in a 64-bit process too.
    mainWindow_ = std::make_unique<MainWindowHandle>(static_cast<std::intptr_t>(handle));
  }
  return mainWindow_.get();
}

std::shared_ptr<vbide::CommandBars> DispatchVBE::CommandBars() {
  Ref<IDispatch> bars = AsObject(vbe_.Get(L"CommandBars").get());
  if (!bars) return nullptr;
  return std::make_shared<DispatchBars>(Dispatch(std::move(bars)));
}

std::shared_ptr<vbide::Events> DispatchVBE::Events() {
  Ref<IDispatch> events = AsObject(vbe_.Get(L"Events").get());
  if (!events) return nullptr;
  return std::make_shared<DispatchEvents>(Dispatch(std::move(events)));
}

}  // namespace plixo::com
