// Compiled into the tests of Wendlock.dll only (see addin/com/CMakeLists.txt).
#include "addin/com/test_environment.h"

#include <algorithm>
#include <map>

#include <ocidl.h>
#include <olectl.h>

namespace plixo::comtest {
namespace {

using com::AsBool;
using com::AsLong;
using com::AsObject;
using com::AsText;
using com::Ref;

// The numbers that handlers raise as HostError where no project model supplies the error; Invoke
// turns them into the failure that the caller sees.
constexpr int kErrInvalidCall = 5;
constexpr int kErrNoPicture = 481;  // invalid picture

// {3C9A0E52-7D14-4B8F-A1E6-5F20C4B7D913}: the event interface of the sources here. The
// add-in learns it only from the connection point.
constexpr IID kClickEvents{0x3C9A0E52, 0x7D14, 0x4B8F, {0xA1, 0xE6, 0x5F, 0x20, 0xC4, 0xB7, 0xD9, 0x13}};
// The member id that Click passes to the Invoke of each sink, so a sink has to answer Click under
// this id.
constexpr DISPID kDispClick = 1;

void SetLong(VARIANT* result, long value) {
  if (result == nullptr) return;
  result->vt = VT_I4;
  result->lVal = value;
}
// Automation's true is VARIANT_TRUE, which is -1 and not 1, so the bool is translated and not just
// stored.
void SetBool(VARIANT* result, bool value) {
  if (result == nullptr) return;
  result->vt = VT_BOOL;
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}
// The type is set only after the string has been made: if ToBstr throws, the result still has the
// empty type that Invoke gave it. The caller owns the string.
void SetText(VARIANT* result, const std::string& value) {
  if (result == nullptr) return;
  result->bstrVal = com::ToBstr(value);
  result->vt = VT_BSTR;
}
// Adds the reference that the caller will release, so a borrowed pointer or one from a local Ref
// can be passed. A null object gives VT_DISPATCH with a null pointer, which is how a property
// answers "no object" without an error.
void SetObject(VARIANT* result, IDispatch* object) {
  if (result == nullptr) return;
  result->vt = VT_DISPATCH;
  result->pdispVal = object;
  if (object != nullptr) object->AddRef();
}

/// The arguments of one call, in the order written; a property's new value comes last.
struct Args {
  // Borrowed pointers into the caller's DISPPARAMS, good only while Invoke runs; a handler must
  // not keep them.
  std::vector<VARIANT*> values;
  size_t Count() const { return values.size(); }
  VARIANT& At(size_t i) const {
    // A missing argument becomes an environment error at the moment a handler reads it, so
    // handlers need no count checks for the arguments they require.
    if (i >= values.size()) throw vbide::HostError(449, "Argument not optional");
    return *values[i];
  }
  long Long(size_t i) const { return AsLong(At(i)); }
  bool Bool(size_t i) const { return AsBool(At(i)); }
  std::string Text(size_t i) const { return AsText(At(i)); }
  /// A by-reference number argument.
  long& LongRef(size_t i) const {
    // Accepts both forms in which a caller can pass a Long by reference: directly, or wrapped in a
    // VARIANT that already holds a VT_I4. The reference returned points into the caller's
    // variable, so assigning to it is how a handler hands back an output.
    VARIANT& v = At(i);
    if (v.vt == (VT_I4 | VT_BYREF) && v.plVal != nullptr) return *v.plVal;
    if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal != nullptr && v.pvarVal->vt == VT_I4) {
      return v.pvarVal->lVal;
    }
    throw vbide::HostError(13, "Type mismatch: a number by reference was expected");
  }
};

using Handler = std::function<void(const Args& args, WORD flags, VARIANT* result)>;

// Tells a property's assignment from its reading. Handlers that serve both directions branch on
// it, and Invoke uses it for the "=" in the record and for placing the new value.
bool IsPut(WORD flags) { return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }

// An IDispatch object whose members are added at run time as name and handler pairs. GetIDsOfNames
// maps a name to its position and Invoke runs the handler at that position, so serving another
// member takes one more Add and no new class. The count is a plain integer, which fits the rule of
// one apartment thread.
class AutoObject : public IDispatch {
 public:
  AutoObject(std::vector<std::string>& calls, std::string className)
      : calls_(calls), className_(std::move(className)) {}
  // Must stay virtual: Release deletes through AutoObject, and a derived object such as
  // EventSource has members of its own to destroy.
  virtual ~AutoObject() = default;

  // Ids are positions, so members are only appended. A handler must not add to the object it is
  // running on: Invoke holds a reference into this vector, which growth would invalidate.
  void Add(const wchar_t* name, Handler handler) { members_.push_back({name, std::move(handler)}); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // IUnknown is answered with the IDispatch pointer every time, because COM compares objects by
    // their IUnknown pointer and a derived class may have a second IUnknown base.
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
    } else if (void* other = OtherInterface(iid)) {
      *object = other;
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Reports no type information, so a caller has to bind late, through GetIDsOfNames and Invoke.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    // Only names[0] is a member name; the others would name arguments, which are not supported.
    // They stay DISPID_UNKNOWN and the call then reports DISP_E_UNKNOWNNAME, even though ids[0]
    // may have been found.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    for (size_t m = 0; m < members_.size(); ++m) {
      // Automation names ignore case, so "countoflines" finds "CountOfLines". The id is the index
      // plus one: the first member added gets 1 and the fourth gets 4, which keeps 0 and negative
      // ids free.
      if (_wcsicmp(names[0], members_[m].name.c_str()) == 0) {
        ids[0] = static_cast<DISPID>(m + 1);
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    if (id < 1 || static_cast<size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
    const Member& member = members_[static_cast<size_t>(id - 1)];
    // Recorded before the handler runs, so calls that fail are in the record too; an id out of
    // range has already returned and is not. Setting a caption is recorded as
    // "CommandBarControl.Caption=", reading it as "CommandBarControl.Caption".
    calls_.push_back(className_ + "." + com::Narrow(member.name) + (IsPut(flags) ? "=" : ""));
    // A handler that sets nothing, or throws before it does, thus leaves an empty result.
    // VariantInit frees nothing, so the caller must not pass a variant that still owns something.
    if (result != nullptr) VariantInit(result);
    Args args;
    if (params != nullptr) {
      const UINT named = params->cNamedArgs;
      // DISPPARAMS holds the arguments last first, with the named ones in front. Lines(10, 3)
      // arrives as rgvarg[0] = 3 and rgvarg[1] = 10, and this loop restores 10, 3. Named arguments
      // are not passed on, apart from the new value of a put.
      for (UINT i = params->cArgs; i > named; --i) args.values.push_back(&params->rgvarg[i - 1]);
      // The new value of a put arrives as the one named argument in rgvarg[0]. For Caption = "x"
      // the loop above adds nothing and this line makes "x" argument 0, which is where the
      // handlers read it.
      if (named == 1 && IsPut(flags)) args.values.push_back(&params->rgvarg[0]);
    }
    try {
      member.handler(args, flags, result);
      return S_OK;
    } catch (const vbide::HostError& e) {
      // The caller owns the two strings made here and has to free them, as Click does for the
      // errors of its sinks.
      if (info != nullptr) {
        *info = EXCEPINFO{};
        info->wCode = static_cast<WORD>(e.Number());
        info->bstrSource = com::ToBstr("Environment");
        info->bstrDescription = com::ToBstr(e.Description());
      }
      return DISP_E_EXCEPTION;
    }
  }

 protected:
  // Lets a derived class offer further interfaces. It returns the pointer already cast to the
  // interface asked for, without adding a reference, since QueryInterface adds it.
  virtual void* OtherInterface(REFIID) { return nullptr; }

 private:
  struct Member {
    std::wstring name;
    Handler handler;
  };
  // Starts at 1 for the creator, who either adopts that reference, as Make does, or hands it to
  // the caller, as NewStrangerObject does.
  ULONG refs_ = 1;
  // A reference to a shared record, which must outlive each call made on the object.
  std::vector<std::string>& calls_;
  std::string className_;
  std::vector<Member> members_;
};

template <typename T = AutoObject, typename... A>
Ref<T> Make(A&&... args) {
  // Forwarding keeps the record an lvalue, so each object writes to the one vector of the
  // environment and not to a copy. Adopt takes over the count of 1 that the new object starts
  // with.
  return Ref<T>::Adopt(new T(std::forward<A>(args)...));
}

/// The connected sinks of one control.
struct Sinks {
  std::map<DWORD, Ref<IDispatch>> byCookie;
  // Cookies count up from 1 and are not reused after Unadvise, so 0 is no connection. The map's
  // key order is therefore also the order in which Click calls the sinks.
  DWORD next = 1;
};

// The connection point of one source. A new one is made for each request, but all of a control's
// points share its Sinks, so a cookie from one can be given to Unadvise on another.
class Point final : public IConnectionPoint {
 public:
  Point(IConnectionPointContainer* container, std::shared_ptr<Sinks> sinks)
      : container_(Ref<IConnectionPointContainer>::Share(container)), sinks_(std::move(sinks)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    *iid = kClickEvents;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override {
    *container = container_.get();
    container_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    Ref<IDispatch> events;
    // The sink must answer QueryInterface for the event interface itself; offering only IDispatch
    // is refused. The pointer obtained is kept as an IDispatch, because Click is raised through
    // Invoke.
    if (sink == nullptr || FAILED(sink->QueryInterface(kClickEvents, reinterpret_cast<void**>(events.Out())))) {
      return CONNECT_E_CANNOTCONNECT;
    }
    *cookie = sinks_->next++;
    sinks_->byCookie[*cookie] = events;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    // Erasing drops the reference to the sink. A second call with the same cookie finds nothing
    // and returns CONNECT_E_NOCONNECTION.
    return sinks_->byCookie.erase(cookie) == 1 ? S_OK : CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override {
    *connections = nullptr;
    return E_NOTIMPL;
  }

 private:
  ULONG refs_ = 1;
  Ref<IConnectionPointContainer> container_;
  std::shared_ptr<Sinks> sinks_;
};

// An enumerator over exactly one connection point, so a single flag serves as its position.
class PointList final : public IEnumConnectionPoints {
 public:
  explicit PointList(Ref<IConnectionPoint> point) : point_(std::move(point)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IEnumConnectionPoints) return E_NOINTERFACE;
    *object = static_cast<IEnumConnectionPoints*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override {
    // S_OK means that the full count was delivered. Next(1) gives one point and S_OK, and the
    // following Next(1) gives none and S_FALSE; a first Next(2) gives one point and S_FALSE, so
    // callers have to look at fetched.
    ULONG n = 0;
    if (count > 0 && !done_) {
      points[0] = point_.get();
      point_->AddRef();
      done_ = true;
      n = 1;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    if (count > 0) done_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    done_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** copy) override {
    *copy = new PointList(point_);
    return S_OK;
  }

 private:
  ULONG refs_ = 1;
  Ref<IConnectionPoint> point_;
  bool done_ = false;
};

/// A CommandBarEvents source: an automation object with one connection point.
class EventSource final : public AutoObject, public IConnectionPointContainer {
 public:
  EventSource(std::vector<std::string>& calls, std::shared_ptr<Sinks> sinks)
      : AutoObject(calls, "CommandBarEvents"), sinks_(std::move(sinks)) {}

  // Both bases bring their own IUnknown methods. These three overrides serve both and forward to
  // AutoObject, so there is one reference count whichever interface the caller holds.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return AutoObject::QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AutoObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return AutoObject::Release(); }
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override {
    // The enumerator takes a reference of its own to the point, which stays alive after this local
    // one is released.
    Ref<IConnectionPoint> point = Ref<IConnectionPoint>::Adopt(new Point(this, sinks_));
    *points = new PointList(point);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    *point = nullptr;
    if (iid != kClickEvents) return CONNECT_E_NOCONNECTION;
    *point = new Point(this, sinks_);
    return S_OK;
  }

 protected:
  void* OtherInterface(REFIID iid) override {
    // The cast is needed because this base lies at another address than the IDispatch part; a
    // plain this would give the caller the wrong method table.
    return iid == IID_IConnectionPointContainer ? static_cast<IConnectionPointContainer*>(this) : nullptr;
  }

 private:
  std::shared_ptr<Sinks> sinks_;
};

}  // namespace

// Holds the data of the environment and builds its objects. Build makes the application object,
// whose handlers create or look up the next object down only when asked, from project to
// components, modules and members. The handlers keep plain pointers to this State, so it must not
// move, and objects that a client still holds must not be called after it is gone.
struct TestEnvironment::State {
  // Declared first and so destroyed last, after the objects that refer to it.
  std::vector<std::string> calls;
  vbide::VBProject* project = nullptr;
  long mainWindow = 0x10020;

  struct Control {
    ControlState state;
    Ref<AutoObject> object;
    std::shared_ptr<Sinks> sinks = std::make_shared<Sinks>();
  };
  bool hasAddIns = false;
  // Deleted controls stay in this list with their flag set. Positions that clients see count only
  // the undeleted ones, so they have to be looked up through Live.
  std::vector<std::shared_ptr<Control>> controls;

  Ref<AutoObject> vbe;
  // Keyed by address and kept until the environment goes. A served project and its parts must
  // therefore stay in place meanwhile: another object at the same address would be answered with
  // the old entry.
  std::map<const void*, Ref<AutoObject>> objects;  // one automation object per served object

  template <typename F>
  IDispatch* Cached(const void* key, F&& make) {
    auto found = objects.find(key);
    if (found == objects.end()) found = objects.emplace(key, make()).first;
    return found->second.get();
  }

  IDispatch* MemberObject(const vbide::Member& member) {
    return Cached(&member, [&] {
      Ref<AutoObject> o = Make(calls, "Member");
      o->Add(L"Name", [&member](const Args&, WORD, VARIANT* r) { SetText(r, member.Name()); });
      o->Add(L"Type", [&member](const Args&, WORD, VARIANT* r) { SetLong(r, member.Type()); });
      o->Add(L"Scope", [&member](const Args&, WORD, VARIANT* r) { SetLong(r, member.Scope()); });
      o->Add(L"Static", [&member](const Args&, WORD, VARIANT* r) { SetBool(r, member.Static()); });
      return o;
    });
  }

  // The name is used only for the record of selections. It is fixed when the module is first asked
  // for, so a later change of the component's name does not show there.
  IDispatch* ModuleObject(vbide::CodeModule& module, const std::string& name) {
    return Cached(&module, [&] {
      Ref<AutoObject> o = Make(calls, "CodeModule");
      vbide::CodeModule* m = &module;
      o->Add(L"CountOfLines", [m](const Args&, WORD, VARIANT* r) { SetLong(r, m->CountOfLines()); });
      o->Add(L"CountOfDeclarationLines", [m](const Args&, WORD, VARIANT* r) {
        int count = 0;
        int kind = 0;
        while (count < m->CountOfLines() && m->ProcOfLine(count + 1, kind).empty()) ++count;
        SetLong(r, count);
      });
      o->Add(L"Lines", [m](const Args& a, WORD, VARIANT* r) {
        SetText(r, m->Lines(static_cast<int>(a.Long(0)), static_cast<int>(a.Long(1))));
      });
      o->Add(L"Find", [m](const Args& a, WORD, VARIANT* r) {
        // All four positions are checked before the search, so one of the wrong type raises an
        // error and changes nothing. The search works on int copies because an int& cannot bind to
        // the caller's long.
        long& sl = a.LongRef(1);
        long& sc = a.LongRef(2);
        long& el = a.LongRef(3);
        long& ec = a.LongRef(4);
        int startLine = static_cast<int>(sl), startColumn = static_cast<int>(sc);
        int endLine = static_cast<int>(el), endColumn = static_cast<int>(ec);
        const bool found = m->Find(a.Text(0), startLine, startColumn, endLine, endColumn,
                                   a.Bool(5), a.Bool(6), a.Bool(7));
        // Written back whether or not the text was found, so the caller sees the values that the
        // model left.
        sl = startLine;
        sc = startColumn;
        el = endLine;
        ec = endColumn;
        SetBool(r, found);
      });
      o->Add(L"ProcOfLine", [m](const Args& a, WORD, VARIANT* r) {
        // The kind goes both ways: the caller's value is passed in, and what the model makes of it
        // is returned through the same argument.
        long& kindRef = a.LongRef(1);
        int kind = static_cast<int>(kindRef);
        const std::string procedure = m->ProcOfLine(static_cast<int>(a.Long(0)), kind);
        kindRef = kind;
        SetText(r, procedure);
      });
      o->Add(L"Members", [this, m](const Args&, WORD, VARIANT* r) {
        const vbide::Members* members = &m->Members();
        SetObject(r, Cached(members, [&] {
          Ref<AutoObject> list = Make(calls, "Members");
          list->Add(L"Count", [members](const Args&, WORD, VARIANT* rr) { SetLong(rr, members->Count()); });
          list->Add(L"Item", [this, members](const Args& a, WORD, VARIANT* rr) {
            SetObject(rr, MemberObject(members->Item(static_cast<int>(a.Long(0)))));
          });
          return list;
        }));
      });
      o->Add(L"CodePane", [this, name](const Args&, WORD, VARIANT* r) {
        // Made anew for each request and not cached. SetObject adds the caller's reference before
        // this local one ends, which is what keeps the pane alive.
        Ref<AutoObject> pane = Make(calls, "CodePane");
        std::vector<std::string>* log = &calls;
        pane->Add(L"SetSelection", [log, name](const Args& a, WORD, VARIANT*) {
          // A second entry after the "CodePane.SetSelection" that Invoke has written. SetSelection
          // 3, 1, 3, 10 in Module1 adds "Selected Module1 3 1 3 10", so a test can check the
          // position too.
          log->push_back("Selected " + name + " " + std::to_string(a.Long(0)) + " " +
                         std::to_string(a.Long(1)) + " " + std::to_string(a.Long(2)) + " " +
                         std::to_string(a.Long(3)));
        });
        pane->Add(L"Show", [](const Args&, WORD, VARIANT*) {});
        SetObject(r, pane.get());
      });
      return o;
    });
  }

  IDispatch* ComponentObject(vbide::VBComponent& component) {
    return Cached(&component, [&] {
      Ref<AutoObject> o = Make(calls, "VBComponent");
      vbide::VBComponent* c = &component;
      o->Add(L"Name", [c](const Args&, WORD, VARIANT* r) { SetText(r, c->Name()); });
      o->Add(L"Type", [c](const Args&, WORD, VARIANT* r) { SetLong(r, c->Type()); });
      o->Add(L"CodeModule", [this, c](const Args&, WORD, VARIANT* r) {
        SetObject(r, ModuleObject(c->CodeModule(), c->Name()));
      });
      return o;
    });
  }

  IDispatch* ProjectObject(vbide::VBProject& project) {
    return Cached(&project, [&] {
      Ref<AutoObject> o = Make(calls, "VBProject");
      vbide::VBProject* p = &project;
      o->Add(L"Name", [p](const Args&, WORD, VARIANT* r) { SetText(r, p->Name()); });
      o->Add(L"IsDirty", [p](const Args&, WORD, VARIANT* r) { SetBool(r, p->IsDirty()); });
      o->Add(L"VBComponents", [this, p](const Args&, WORD, VARIANT* r) {
        // Checked before the cache, so the error comes even when the component list was served
        // earlier. The number is cleared before the throw, which lets the next call succeed.
        if (auto* shown = dynamic_cast<ShownProject*>(p); shown != nullptr && shown->failComponents != 0) {
          const int number = shown->failComponents;
          shown->failComponents = 0;
          throw vbide::HostError(number, "The project cannot be read now");
        }
        vbide::VBComponents* all = &p->VBComponents();
        SetObject(r, Cached(all, [&] {
          Ref<AutoObject> list = Make(calls, "VBComponents");
          list->Add(L"Count", [all](const Args&, WORD, VARIANT* rr) { SetLong(rr, all->Count()); });
          list->Add(L"Item", [this, all](const Args& a, WORD, VARIANT* rr) {
            SetObject(rr, ComponentObject(all->Item(static_cast<int>(a.Long(0)))));
          });
          return list;
        }));
      });
      return o;
    });
  }

  IDispatch* ControlObject(const std::shared_ptr<Control>& control) {
    // One object per control for as long as the control exists; CommandBarEvents recognizes a
    // control by this pointer.
    if (control->object) return control->object.get();
    Ref<AutoObject> o = Make(calls, "CommandBarControl");
    // A plain pointer, because the control owns the object and a shared_ptr in its handlers would
    // keep both alive for good. The object can be called only while the control exists.
    Control* c = control.get();
    o->Add(L"Caption", [c](const Args& a, WORD flags, VARIANT* r) {
      if (IsPut(flags)) {
        c->state.caption = a.Text(0);
      } else {
        SetText(r, c->state.caption);
      }
    });
    o->Add(L"BeginGroup", [c](const Args& a, WORD flags, VARIANT* r) {
      if (IsPut(flags)) {
        c->state.beginGroup = a.Bool(0);
      } else {
        SetBool(r, c->state.beginGroup);
      }
    });
    o->Add(L"PasteFace", [c](const Args&, WORD, VARIANT*) {
      // The clipboard is open to one window at a time, so each path after this line has to close
      // it, the failing one included.
      if (!OpenClipboard(nullptr)) throw vbide::HostError(kErrInvalidCall, "The clipboard is in use");
      // The handle stays the property of the clipboard: it is locked for reading and unlocked, but
      // not freed. CF_DIB data begins with a BITMAPINFOHEADER.
      HANDLE data = GetClipboardData(CF_DIB);
      const auto* header = data != nullptr ? static_cast<const BITMAPINFOHEADER*>(GlobalLock(data)) : nullptr;
      if (header == nullptr) {
        CloseClipboard();
        throw vbide::HostError(kErrNoPicture, "The clipboard holds no picture");
      }
      c->state.faceWidth = header->biWidth;
      // A negative height marks a bitmap stored from the top row down; -16 is kept as 16.
      c->state.faceHeight = header->biHeight < 0 ? -header->biHeight : header->biHeight;
      c->state.faceBits = header->biBitCount;
      GlobalUnlock(data);
      CloseClipboard();
    });
    // Only marks the control, because its object and its sinks may still be in use.
    o->Add(L"Delete", [c](const Args&, WORD, VARIANT*) { c->state.deleted = true; });
    control->object = o;
    return o.get();
  }

  // The undeleted controls in menu order. With three controls and the second deleted, position 2
  // is the former third one, for Item and Click alike.
  std::vector<std::shared_ptr<Control>> Live() const {
    std::vector<std::shared_ptr<Control>> live;
    for (const auto& c : controls) {
      if (!c->state.deleted) live.push_back(c);
    }
    return live;
  }

  void Build() {
    vbe = Make(calls, "VBE");
    vbe->Add(L"ActiveVBProject", [this](const Args&, WORD, VARIANT* r) {
      if (project == nullptr) {
        SetObject(r, nullptr);
      } else {
        SetObject(r, ProjectObject(*project));
      }
    });
    vbe->Add(L"MainWindow", [this](const Args&, WORD, VARIANT* r) {
      Ref<AutoObject> window = Make(calls, "Window");
      // Reads the handle when HWnd is asked for, so a window object obtained earlier follows a
      // later SetMainWindow.
      window->Add(L"HWnd", [this](const Args&, WORD, VARIANT* rr) { SetLong(rr, mainWindow); });
      SetObject(r, window.get());
    });
    vbe->Add(L"VBProjects", [this](const Args&, WORD, VARIANT* r) {
      Ref<AutoObject> list = Make(calls, "VBProjects");
      // The active project is the only one listed, so the count is 0 or 1 and Item accepts just 1.
      list->Add(L"Count", [this](const Args&, WORD, VARIANT* rr) { SetLong(rr, project ? 1 : 0); });
      list->Add(L"Item", [this](const Args& a, WORD, VARIANT* rr) {
        if (project == nullptr || a.Long(0) != 1) throw vbide::HostError(9, "Subscript out of range");
        SetObject(rr, ProjectObject(*project));
      });
      SetObject(r, list.get());
    });
    vbe->Add(L"CommandBars", [this](const Args&, WORD, VARIANT* r) {
      Ref<AutoObject> bars = Make(calls, "CommandBars");
      bars->Add(L"Item", [this](const Args& a, WORD, VARIANT* rr) {
        // The one bar is found by its exact name, case included, and only after SetAddInsMenu;
        // anything else raises the error.
        if (!hasAddIns || a.Text(0) != "Add-Ins") throw vbide::HostError(kErrInvalidCall, "Invalid procedure call or argument");
        Ref<AutoObject> bar = Make(calls, "CommandBar");
        bar->Add(L"Name", [](const Args&, WORD, VARIANT* r3) { SetText(r3, "Add-Ins"); });
        bar->Add(L"Controls", [this](const Args&, WORD, VARIANT* r3) {
          Ref<AutoObject> list = Make(calls, "CommandBarControls");
          list->Add(L"Count", [this](const Args&, WORD, VARIANT* r4) { SetLong(r4, static_cast<long>(Live().size())); });
          list->Add(L"Item", [this](const Args& a4, WORD, VARIANT* r4) {
            const std::vector<std::shared_ptr<Control>> live = Live();
            const long i = a4.Long(0);
            if (i < 1 || i > static_cast<long>(live.size())) throw vbide::HostError(kErrInvalidCall, "Invalid procedure call or argument");
            SetObject(r4, ControlObject(live[static_cast<size_t>(i - 1)]));
          });
          list->Add(L"Add", [this](const Args& a4, WORD, VARIANT* r4) {
            if (a4.Count() < 1 || a4.Long(0) != 1) throw vbide::HostError(kErrInvalidCall, "Only buttons here");
            // Exactly one argument is accepted, so a client that passes more fails here and the
            // difference shows up in a test.
            if (a4.Count() > 1) throw vbide::HostError(kErrInvalidCall, "Id, Parameter, Before and Temporary are not expected");
            auto control = std::make_shared<Control>();
            controls.push_back(control);
            SetObject(r4, ControlObject(control));
          });
          SetObject(r3, list.get());
        });
        SetObject(rr, bar.get());
      });
      SetObject(r, bars.get());
    });
    vbe->Add(L"Events", [this](const Args&, WORD, VARIANT* r) {
      Ref<AutoObject> events = Make(calls, "Events");
      events->Add(L"CommandBarEvents", [this](const Args& a, WORD, VARIANT* rr) {
        Ref<IDispatch> chosen = AsObject(a.At(0));
        for (const auto& control : controls) {
          // Compares identity, with both sides as IDispatch pointers. A control whose object was
          // not yet requested cannot be the one passed in, hence the first test.
          if (control->object && static_cast<IDispatch*>(control->object.get()) == chosen.get()) {
            // A new source for each request, but with the control's own sinks, so Click reaches
            // whatever was connected through any of them.
            Ref<EventSource> source = Make<EventSource>(calls, control->sinks);
            SetObject(rr, source.get());
            return;
          }
        }
        throw vbide::HostError(kErrInvalidCall, "Not a control of this environment");
      });
      SetObject(r, events.get());
    });
  }
};

// Build runs once the State has its final address, since the handlers store that address.
TestEnvironment::TestEnvironment() : state_(std::make_unique<State>()) { state_->Build(); }

// Defined here, where State is complete; unique_ptr could not delete it from the header, which
// only declares it.
TestEnvironment::~TestEnvironment() = default;

// No reference is added, so a caller that keeps the pointer has to add its own.
IDispatch* TestEnvironment::Application() { return state_->vbe.get(); }

void TestEnvironment::SetActiveProject(vbide::VBProject* project) { state_->project = project; }

void TestEnvironment::SetMainWindow(long handle) { state_->mainWindow = handle; }

void TestEnvironment::SetAddInsMenu(const std::vector<bool>& beginGroups) {
  state_->hasAddIns = true;
  // The old controls go together with their connections, so a client has to connect again. The
  // values {false, true} give "Add-In 1" and then "Add-In 2", which begins a group.
  state_->controls.clear();
  int n = 0;
  for (bool group : beginGroups) {
    auto control = std::make_shared<State::Control>();
    control->state.caption = "Add-In " + std::to_string(++n);
    control->state.beginGroup = group;
    state_->controls.push_back(control);
  }
}

void TestEnvironment::RemoveAddInsMenu() {
  state_->hasAddIns = false;
  state_->controls.clear();
}

std::vector<TestEnvironment::ControlState> TestEnvironment::AddInsControls() const {
  std::vector<ControlState> out;
  for (const auto& c : state_->Live()) out.push_back(c->state);
  return out;
}

int TestEnvironment::Click(int index, HRESULT* failure, std::string* description, int* number) {
  // Set even when the index is out of range and 0 is returned. The description and the number are
  // written only after a failure, and only if failure is given as well.
  if (failure != nullptr) *failure = S_OK;
  const std::vector<std::shared_ptr<State::Control>> live = state_->Live();
  if (index < 1 || index > static_cast<int>(live.size())) return 0;
  // This shared pointer keeps the control, and with it the borrowed object below, alive even if a
  // sink causes the menu to be replaced.
  const std::shared_ptr<State::Control> control = live[static_cast<size_t>(index - 1)];
  IDispatch* chosen = state_->ControlObject(control);
  // A copy: a sink may disconnect while it runs.
  std::vector<Ref<IDispatch>> sinks;
  for (const auto& [cookie, sink] : control->sinks->byCookie) sinks.push_back(sink);
  int called = 0;
  for (const Ref<IDispatch>& sink : sinks) {
    // Fresh flags for each sink, so a change is noted once for the sink that made it.
    VARIANT_BOOL handled = VARIANT_FALSE;
    VARIANT_BOOL cancelDefault = VARIANT_FALSE;
    VARIANT args[3];
    for (VARIANT& a : args) VariantInit(&a);
    // Arguments are stored last first, so index 2 is the first one. The reference is lent for the
    // call: none is added, and the variants are not cleared afterwards.
    args[2].vt = VT_DISPATCH;  // the control, written first
    args[2].pdispVal = chosen;
    args[1].vt = VT_BOOL | VT_BYREF;
    args[1].pboolVal = &handled;
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &cancelDefault;
    DISPPARAMS params{args, nullptr, 3, 0};
    EXCEPINFO info{};
    const HRESULT hr = sink->Invoke(kDispClick, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                    &params, nullptr, &info, nullptr);
    ++called;
    // Only the first failure is kept, and a failing sink does not stop the ones after it.
    if (FAILED(hr) && failure != nullptr && *failure == S_OK) {
      *failure = hr;
      if (description != nullptr) *description = com::FromBstr(info.bstrDescription);
      if (number != nullptr) *number = com::ErrorNumber(hr, &info);
    }
    // The sink's error strings belong to the caller, and they are freed only after the description
    // and number have been read. SysFreeString accepts null, so a success needs no separate path.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    if (handled != VARIANT_FALSE || cancelDefault != VARIANT_FALSE) {
      state_->calls.push_back("Click changed its flags");
    }
  }
  return called;
}

const std::vector<std::string>& TestEnvironment::Calls() const { return state_->calls; }

void TestEnvironment::ClearCalls() { state_->calls.clear(); }

int TestEnvironment::CountCalls(const std::string& prefix) const {
  // Searching backward from position 0 can match only at the start. The prefix "VBProject" also
  // counts "VBProjects.Count"; "VBProject." does not.
  return static_cast<int>(std::count_if(state_->calls.begin(), state_->calls.end(),
                                        [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

IDispatch* NewStrangerObject() {
  // Static because the object keeps a reference to its record and may outlive this call. These
  // calls do not appear in the record of a TestEnvironment.
  static std::vector<std::string> calls;
  auto* o = new AutoObject(calls, "Stranger");
  o->Add(L"Name", [](const Args&, WORD, VARIANT* r) { SetText(r, "not the environment"); });
  // The caller receives the object's initial reference and has to release it.
  return o;
}

}  // namespace plixo::comtest
