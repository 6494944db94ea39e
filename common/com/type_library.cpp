#include "type_library.h"

#include <oleauto.h>

#include "win/handles.h"

namespace com {

HRESULT registerTypeLibrary(const wchar_t* modulePath) noexcept {
  if (modulePath == nullptr) return E_INVALIDARG;
  win::ComPtr<ITypeLib> library;
  HRESULT hr = LoadTypeLibEx(modulePath, REGKIND_NONE, library.put());
  if (FAILED(hr)) return hr;
  // RegisterTypeLib takes non-const paths; it does not write to them.
  return RegisterTypeLib(library.get(), const_cast<wchar_t*>(modulePath), nullptr);
}

HRESULT unregisterTypeLibrary(const wchar_t* modulePath) noexcept {
  if (modulePath == nullptr) return E_INVALIDARG;
  win::ComPtr<ITypeLib> library;
  HRESULT hr = LoadTypeLibEx(modulePath, REGKIND_NONE, library.put());
  if (FAILED(hr)) return hr;
  TLIBATTR* attributes = nullptr;
  hr = library->GetLibAttr(&attributes);
  if (FAILED(hr)) return hr;
  const TLIBATTR a = *attributes;
  library->ReleaseTLibAttr(attributes);
  hr = UnRegisterTypeLib(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, a.syskind);
  if (FAILED(hr)) {
    // Systems differ in what they answer for a library that is not registered (Wine says
    // E_INVALIDARG): when no path is registered under that id and version, the goal is reached.
    BSTR registeredPath = nullptr;
    if (FAILED(QueryPathOfRegTypeLib(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid,
                                     &registeredPath))) {
      return S_OK;
    }
    SysFreeString(registeredPath);
  }
  return hr;
}

}  // namespace com
