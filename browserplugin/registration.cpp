// Registration from the library's registry script, through the system's registrar.
#include <windows.h>

#include "com/registry_script.h"
#include "plugin_module.h"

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
  // The module is not the process's executable, so its path goes in unquoted.
  const com::ScriptReplacement names[] = {
      {L"Module", path},
      {L"Module_Raw", path},
      {L"APPID", L""},
      {L"VendorDomain", PELLIX_VENDOR_DOMAIN},
  };
  return com::runRegistryScript(
      path, kRegistryScriptId, doRegister ? com::ScriptMode::Register : com::ScriptMode::Unregister,
      names);
}

STDAPI DllRegisterServer() {
  return gModule.updateRegistryFromResource(true);
}

STDAPI DllUnregisterServer() {
  return gModule.updateRegistryFromResource(false);
}
