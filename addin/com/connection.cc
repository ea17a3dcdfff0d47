/*
 * Receives the environment's connect and disconnect calls and passes them to the add-in's
 * dWendlock object. A call can come straight through the IDTExtensibility2 table or by name
 * through GetIDsOfNames and then Invoke. Both routes end in the private Connect and Disconnect, so
 * a change there affects both. Connect wraps the application object in an adapter that stays in
 * the connection object, because the add-in keeps using it between calls.
 */
#include "addin/com/connection.h"

#include <memory>
#include <vector>

#include "addin/com_object.h"
#include "addin/dwendlock.h"
#include "addin/identity.h"
#include "addin/server.h"

#include "addin/com/automation.h"
#include "addin/com/object_model.h"

namespace plixo::com {
namespace {

using AddInDesignerObjects::CustomValues;

struct NamedId {
  const wchar_t* name;
  DISPID id;
};
constexpr NamedId kMethods[] = {
    {L"OnConnection", kDispOnConnection},
    {L"OnDisconnection", kDispOnDisconnection},
    {L"OnAddInsUpdate", kDispOnAddInsUpdate},
    {L"OnStartupComplete", kDispOnStartupComplete},
    {L"OnBeginShutdown", kDispOnBeginShutdown},
};

// Compares raw bytes, so both types must share the 16-byte GUID layout.
bool SameIid(REFIID a, const platform::GUID& b) {
  return std::memcmp(&a, &b, sizeof(IID)) == 0;
}

class Connection final : public ComObject<IDTExtensibility2> {
 public:
  explicit Connection(LibraryState& state) : addin_(state) {}

  // ---- IDispatch over the five methods
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    // Set before the search, so a failed lookup never leaves stale identifiers in the caller's
    // array.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    for (const NamedId& method : kMethods) {
      // Case is ignored: "onconnection" finds OnConnection.
      if (names[0] != nullptr && _wcsicmp(names[0], method.name) == 0) {
        ids[0] = method.id;
        // The methods' arguments are passed by place, not by name.
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT* badArgument) override {
    // An add-in exception is reported here through EXCEPINFO with DISP_E_EXCEPTION, while the
    // direct methods below use Guarded, which leaves the text in the thread's error object.
    return GuardedInvoke(info, [&]() -> HRESULT {
      if (result != nullptr) VariantInit(result);
      // Tests one bit, since callers may combine DISPATCH_METHOD with DISPATCH_PROPERTYGET.
      if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
      if (params == nullptr) return E_INVALIDARG;
      if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
      const UINT n = params->cArgs;
      // Arguments arrive last first. With four of them, arg(0) reads rgvarg[3], the application,
      // and arg(1) reads rgvarg[2], the mode. Call expect() first: a place of n or more would wrap
      // the unsigned index and read outside the array.
      auto arg = [&](UINT place) -> VARIANT& { return params->rgvarg[n - 1 - place]; };
      // A type of its own: an exception of the add-in's is not a wrong call.
      struct WrongCount {};
      auto expect = [&](UINT count) {
        if (n != count) throw WrongCount{};
      };
      try {
        switch (id) {
          case kDispOnConnection: {
            expect(4);
            Ref<IDispatch> application = AsObject(arg(0));
            const long mode = AsLong(arg(1));
            Connect(application.get(), static_cast<int>(mode));
            return S_OK;
          }
          case kDispOnDisconnection:
            expect(2);
            Disconnect(static_cast<int>(AsLong(arg(0))));
            return S_OK;
          case kDispOnAddInsUpdate:
          case kDispOnStartupComplete:
          case kDispOnBeginShutdown:
            // The count is still checked, though the one argument is not read.
            expect(1);
            return S_OK;
          default:
            return DISP_E_MEMBERNOTFOUND;
        }
      } catch (const WrongCount&) {
        if (badArgument != nullptr) *badArgument = 0;
        return DISP_E_BADPARAMCOUNT;
      }
    });
  }

  // ---- IDTExtensibility2
  HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* application, int connectMode, IDispatch*,
                                         SAFEARRAY**) override {
    return Guarded([&] {
      Connect(application, connectMode);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE OnDisconnection(int removeMode, SAFEARRAY**) override {
    return Guarded([&] {
      Disconnect(removeMode);
      return S_OK;
    });
  }
  // The class handles no other notification.
  HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY**) override { return S_OK; }

 private:
  bool Answers(const platform::GUID& iid) const override {
    return iid == IID_IDispatch || iid == IID_IDTExtensibility2 || SameIid(iid, IID__dWendlock);
  }

  void Connect(IDispatch* application, int connectMode) {
    AddInDesignerObjects::AddInInstance instance;
    instance.progId = kProgId;
    instance.description = kAddInDescription;
    instance.connected = true;
    CustomValues custom;
    DispatchVBE* vbe = nullptr;
    if (application != nullptr) {
      // Kept for the life of this object: the add-in holds on to it as its environment.
      environments_.push_back(std::make_unique<DispatchVBE>(Ref<IDispatch>::Share(application)));
      vbe = environments_.back().get();
    }
    addin_.AddinInstance_OnConnection(vbe, static_cast<AddInDesignerObjects::ext_ConnectMode>(connectMode),
                                      &instance, custom);
  }

  // Leaves environments_ alone, so the adapter outlives the disconnection until this object is
  // destroyed.
  void Disconnect(int removeMode) {
    CustomValues custom;
    addin_.AddinInstance_OnDisconnection(static_cast<AddInDesignerObjects::ext_DisconnectMode>(removeMode),
                                         custom);
  }

  // The environments are released after the add-in object, which unhooks its click
  // before the environment's objects go (members go in the reverse order).
  std::vector<std::unique_ptr<DispatchVBE>> environments_;
  dWendlock addin_;
};

}  // namespace

// Has no guard of its own: an exception while constructing goes to the caller, and MakeConnection
// turns it into a result code.
IDTExtensibility2* NewConnection(LibraryState& state) { return new Connection(state); }

}  // namespace plixo::com
