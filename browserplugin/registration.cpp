// Registration from the library's registry script, through the system's registrar.
#include <windows.h>

#include "plugin_module.h"
#include "registrar.h"

#ifndef PELLIX_VENDOR_DOMAIN
#define PELLIX_VENDOR_DOMAIN L"ostrand.example"
#endif

namespace {

constexpr UINT kRegistryScriptId = 101;

}  // namespace

HRESULT QvPluginModule::updateRegistryFromResource(bool doRegister) noexcept {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(module_, path, MAX_PATH);
  if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
  if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

  win::ComPtr<IRegistrar> registrar;
  HRESULT hr = CoCreateInstance(kClsidRegistrar, nullptr, CLSCTX_INPROC_SERVER, kIidRegistrar,
                                registrar.putVoid());
  if (FAILED(hr)) return hr;
  // The module is not the process's executable, so its path goes in unquoted.
  registrar->AddReplacement(L"Module", path);
  registrar->AddReplacement(L"Module_Raw", path);
  registrar->AddReplacement(L"APPID", L"");
  registrar->AddReplacement(L"VendorDomain", PELLIX_VENDOR_DOMAIN);
  return doRegister ? registrar->ResourceRegister(path, kRegistryScriptId, L"REGISTRY")
                    : registrar->ResourceUnregister(path, kRegistryScriptId, L"REGISTRY");
}

STDAPI DllRegisterServer() {
  return gModule.updateRegistryFromResource(true);
}

STDAPI DllUnregisterServer() {
  return gModule.updateRegistryFromResource(false);
}
