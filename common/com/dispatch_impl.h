// IDispatch answered from a type library's type information (names, DISPIDs, argument checks and
// conversions all come from the library), for dual interfaces.
//
//   inline constexpr com::TypeLibraryRef kWidgetLibrary{&LIBID_WidgetLib, 1, 0};
//   class Widget : public com::DispatchImpl<IWidget, kWidgetLibrary> { ... };
//
// The type information is looked up once per interface: the registered library first
// (LoadRegTypeLib), else the type library resource 1 of the module this code is linked into.
// Call releaseTypeInfoCache() before the module's last CoUninitialize/OleUninitialize.
#pragma once

#include <oaidl.h>
#include <windows.h>

namespace com {

struct TypeLibraryRef {
  const GUID* libid;
  WORD major;
  WORD minor;
};

// The cached type information of `iid` (no reference added), or nullptr with `error` set.
ITypeInfo* cachedTypeInfo(const TypeLibraryRef& library, REFIID iid, HRESULT* error) noexcept;
void releaseTypeInfoCache() noexcept;

template <class I, const TypeLibraryRef& Library>
class DispatchImpl : public I {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) noexcept override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) noexcept override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    HRESULT hr = S_OK;
    ITypeInfo* found = typeInfo(&hr);
    if (found == nullptr) return hr;
    found->AddRef();
    *info = found;
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                             DISPID* ids) noexcept override {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = S_OK;
    ITypeInfo* found = typeInfo(&hr);
    if (found == nullptr) return hr;
    return DispGetIDsOfNames(found, names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* badArgument) noexcept override {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = S_OK;
    ITypeInfo* found = typeInfo(&hr);
    if (found == nullptr) return hr;
    return DispInvoke(static_cast<I*>(this), found, id, flags, params, result, exception,
                      badArgument);
  }

 private:
  static ITypeInfo* typeInfo(HRESULT* error) noexcept {
    return cachedTypeInfo(Library, __uuidof(I), error);
  }
};

}  // namespace com
