#include "registration.h"

#include <string>

#include "com/registry_script.h"
#include "com/type_library.h"
#include "resource_ids.h"

namespace pxclient {
namespace {

// Scripts in the order they register; unregistration walks the same list.
constexpr UINT kScripts[] = {IDR_PXCLIENT_APPID, IDR_VERB_PROCESSOR, IDR_CLIENT_MONITOR};

HRESULT runScript(const wchar_t* exePath, UINT script, com::ScriptMode mode) noexcept {
  // The module is the process's executable: its path is given in double quotes, as a command.
  std::wstring quoted;
  try {
    quoted = L"\"" + std::wstring(exePath) + L"\"";
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  const com::ScriptReplacement names[] = {{L"MODULE", quoted.c_str()}};
  return com::runRegistryScript(exePath, script, mode, names);
}

}  // namespace

HRESULT registerServer(const wchar_t* exePath) noexcept {
  HRESULT hr = S_OK;
  for (UINT script : kScripts) {
    hr = runScript(exePath, script, com::ScriptMode::Register);
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr)) hr = com::registerTypeLibrary(exePath);
  if (FAILED(hr)) {
    // No half registration: a class key without its server or type library would only make
    // activations fail later, far from the cause.
    (void)unregisterServer(exePath);
  }
  return hr;
}

HRESULT unregisterServer(const wchar_t* exePath) noexcept {
  HRESULT first = S_OK;
  for (UINT script : kScripts) {
    const HRESULT hr = runScript(exePath, script, com::ScriptMode::Unregister);
    if (SUCCEEDED(first)) first = hr;
  }
  const HRESULT hr = com::unregisterTypeLibrary(exePath);
  if (SUCCEEDED(first)) first = hr;
  return first;
}

}  // namespace pxclient
