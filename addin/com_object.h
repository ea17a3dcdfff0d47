#pragma once
// The identity of every object that the add-in hands to the component model: one template
// that answers QueryInterface, counts references and counts itself among the library's
// live objects, so that no object writes IUnknown by hand.
//
//   class Sink final : public ComObject<IDispatch> {
//     bool Answers(const platform::GUID& iid) const override { return iid == IID_IDispatch; }
//     ...
//   };
//
// Interface is the one interface the object implements (it derives from IUnknown); every
// identifier the object answers for gives that same pointer, so that the object is one
// identity. Ownership: made with one reference, for its maker; the last Release deletes it.
// Thread-safe counting; QueryInterface from any thread.

#include <atomic>

#include "addin/live_objects.h"
#include "platform/com.h"

namespace plixo {

template <class Interface>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  platform::HRESULT PLIXO_COM_CALL QueryInterface(const platform::GUID& iid, void** object) override {
    // Result codes: on Windows the system's macros, elsewhere platform's constants.
    using namespace platform;
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(iid == platform::IID_IUnknown) && !Answers(iid)) return E_NOINTERFACE;
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  platform::ULONG PLIXO_COM_CALL AddRef() override { return ++refs_; }
  platform::ULONG PLIXO_COM_CALL Release() override {
    const platform::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() { ObjectCreated(); }
  virtual ~ComObject() { ObjectDestroyed(); }

  /// Whether the object answers for `iid` (IUnknown is answered always).
  virtual bool Answers(const platform::GUID& iid) const = 0;

 private:
  std::atomic<platform::ULONG> refs_{1};
};

}  // namespace plixo
