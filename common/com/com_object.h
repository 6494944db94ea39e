// Reference-counted COM objects and their class factory, aggregation included.
//
//   class Widget : public com::DispatchImpl<IWidget, kWidgetLibrary> {   // or any interfaces
//    public:
//     // The interfaces besides IUnknown this class answers; nullptr for the rest.
//     void* findInterface(REFIID iid) noexcept {
//       if (iid == IID_IWidget || iid == IID_IDispatch) return static_cast<IWidget*>(this);
//       return nullptr;
//     }
//     HRESULT finalConstruct() noexcept;   // optional: a failure ends the creation
//   };
//   HRESULT hr = com::Object<Widget>::create(outer, iid, out);   // outer may be nullptr
//   win::ComPtr<IClassFactory> factory = com::ClassFactory<Widget>::create();
//
// Each live object holds one module lock (module_lock.h); a class factory holds none, except
// through LockServer, so a registered class object never keeps an EXE server alive by itself.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include <new>
#include <utility>

#include "module_lock.h"
#include "win/handles.h"

namespace com {

namespace detail {
// First base of every object: the module stays locked until the object's last destructor ran.
struct ObjectModuleLock {
  ObjectModuleLock() noexcept { lockModule(); }
  ~ObjectModuleLock() { unlockModule(); }
};
}  // namespace detail

template <class T>
class Object final : private detail::ObjectModuleLock, public T {
 public:
  // Creates the object and hands out `iid`. When aggregated (`outer` set) only IID_IUnknown may be
  // asked for, which gives the object's own (non-delegating) IUnknown.
  template <class... Args>
  static HRESULT create(IUnknown* outer, REFIID iid, void** out, Args&&... args) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) Object(outer, std::forward<Args>(args)...);
    if (object == nullptr) return E_OUTOFMEMORY;
    object->inner_.AddRef();  // keeps it alive through finalConstruct
    HRESULT hr = S_OK;
    if constexpr (requires(T & t) { t.finalConstruct(); }) hr = object->finalConstruct();
    if (SUCCEEDED(hr)) hr = object->inner_.QueryInterface(iid, out);
    object->inner_.Release();
    return hr;
  }

  // Every interface of T reaches the controlling IUnknown: the outer one when aggregated.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override {
    return controlling_->QueryInterface(iid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() noexcept override { return controlling_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() noexcept override { return controlling_->Release(); }

 private:
  // The object's own IUnknown: its identity and its reference count.
  class Inner final : public IUnknown {
   public:
    explicit Inner(Object* self) noexcept : self_(self) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      if (iid == IID_IUnknown) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      void* found = self_->findInterface(iid);
      if (found == nullptr) return E_NOINTERFACE;
      static_cast<IUnknown*>(found)->AddRef();
      *out = found;
      return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() noexcept override {
      const ULONG left = InterlockedDecrement(&refs_);
      if (left == 0) delete self_;
      return left;
    }

   private:
    Object* self_;
    LONG volatile refs_ = 0;
  };

  template <class... Args>
  explicit Object(IUnknown* outer, Args&&... args) noexcept
      : T(std::forward<Args>(args)...), inner_(this), controlling_(outer ? outer : &inner_) {}
  ~Object() = default;

  Inner inner_;
  IUnknown* controlling_;
};

template <class T>
class ClassFactory final : public IClassFactory {
 public:
  static win::ComPtr<IClassFactory> create() noexcept {
    return win::ComPtr<IClassFactory>::attach(new (std::nothrow) ClassFactory());
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() noexcept override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() noexcept override {
    const ULONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept override {
    return Object<T>::create(outer, iid, out);
  }
  STDMETHODIMP LockServer(BOOL lock) noexcept override {
    if (lock) {
      lockModule();
    } else {
      unlockModule();
    }
    return S_OK;
  }

 private:
  ClassFactory() noexcept = default;
  ~ClassFactory() = default;
  LONG volatile refs_ = 1;
};

}  // namespace com
