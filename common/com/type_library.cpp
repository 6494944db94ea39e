#include "type_library.h"

#include <oleauto.h>

#include <string>

#include "win/handles.h"

namespace com {
namespace {

// Where interface keys live: the classes root as this process sees it, and both views of the
// machine's classes explicitly, since the system registers interfaces in the 32-bit view too (a
// 32-bit client finds its proxy there) and the view flags mean nothing where there is only one.
struct InterfaceFolder {
  HKEY root;
  const wchar_t* path;
  REGSAM view;
};
const InterfaceFolder kInterfaceFolders[] = {
    {HKEY_CLASSES_ROOT, L"Interface", 0},
    {HKEY_LOCAL_MACHINE, L"Software\\Classes\\Interface", KEY_WOW64_32KEY},
    {HKEY_LOCAL_MACHINE, L"Software\\Classes\\Interface", KEY_WOW64_64KEY},
};

// Deletes folder\interfaceKey when its TypeLib names the library.
void removeInterfaceKey(const InterfaceFolder& folder, const wchar_t* interfaceKey,
                        const wchar_t* libraryText) {
  win::ScopedKey interfaces;
  if (RegOpenKeyExW(folder.root, folder.path, 0, KEY_READ | KEY_WRITE | DELETE | folder.view,
                    interfaces.put()) != ERROR_SUCCESS) {
    return;
  }
  wchar_t named[40] = {};
  DWORD size = sizeof(named);
  const std::wstring typeLibKey = std::wstring(interfaceKey) + L"\\TypeLib";
  if (RegGetValueW(interfaces.get(), typeLibKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, named,
                   &size) == ERROR_SUCCESS &&
      _wcsicmp(named, libraryText) == 0) {
    RegDeleteTreeW(interfaces.get(), interfaceKey);  // the key itself with all below it
  }
}

// Registration writes an "Interface" key for each automation interface of the library, and goes
// on doing so when the library's own key cannot be written; unregistration then finds no library
// and leaves them. Every interface key that names this library goes here, in every view,
// whatever happened before.
void removeInterfaceKeys(ITypeLib* library, const GUID& libraryId) {
  wchar_t libraryText[40] = {};
  if (StringFromGUID2(libraryId, libraryText, 40) == 0) return;
  const UINT count = library->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    TYPEKIND kind{};
    if (FAILED(library->GetTypeInfoType(i, &kind)) ||
        (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH)) {
      continue;
    }
    win::ComPtr<ITypeInfo> info;
    TYPEATTR* attributes = nullptr;
    if (FAILED(library->GetTypeInfo(i, info.put())) || FAILED(info->GetTypeAttr(&attributes))) {
      continue;
    }
    const GUID interfaceId = attributes->guid;
    info->ReleaseTypeAttr(attributes);
    wchar_t interfaceKey[40] = {};
    if (StringFromGUID2(interfaceId, interfaceKey, 40) == 0) continue;
    for (const InterfaceFolder& folder : kInterfaceFolders) {
      removeInterfaceKey(folder, interfaceKey, libraryText);
    }
  }
}

}  // namespace

HRESULT registerTypeLibrary(const wchar_t* modulePath) noexcept {
  if (modulePath == nullptr) return E_INVALIDARG;
  win::ComPtr<ITypeLib> library;
  HRESULT hr = LoadTypeLibEx(modulePath, REGKIND_NONE, library.put());
  if (FAILED(hr)) return hr;
  // RegisterTypeLib takes non-const paths; it does not write to them.
  hr = RegisterTypeLib(library.get(), const_cast<wchar_t*>(modulePath), nullptr);
  if (FAILED(hr)) (void)unregisterTypeLibrary(modulePath);  // what it wrote before it failed
  return hr;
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
  removeInterfaceKeys(library.get(), a.guid);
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
