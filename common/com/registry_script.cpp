#include "registry_script.h"

#include <unknwn.h>

#include "win/handles.h"

namespace com {

// The registrar's interface, implemented by the platform's atl.dll. It stays outside an anonymous
// namespace: with no implementation in sight, the compiler would take calls on a local interface
// for unreachable.
struct Registrar : IUnknown {
  // IRegistrarBase
  virtual HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearReplacements() = 0;
  // IRegistrar
  virtual HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCOLESTR file, LPCOLESTR id,
                                                       LPCOLESTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCOLESTR file, LPCOLESTR id,
                                                         LPCOLESTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE FileRegister(LPCOLESTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE FileUnregister(LPCOLESTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR script) = 0;
  virtual HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR script) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR file, UINT id, LPCOLESTR type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR file, UINT id, LPCOLESTR type) = 0;
};

namespace {

// The registrar's class and interface, at their documented identities and method order.
constexpr CLSID kClsidRegistrar = {
    0x44ec053a, 0x400f, 0x11d0, {0x9d, 0xcd, 0x00, 0xa0, 0xc9, 0x03, 0x91, 0xd3}};
constexpr IID kIidRegistrar = {
    0x44ec053b, 0x400f, 0x11d0, {0x9d, 0xcd, 0x00, 0xa0, 0xc9, 0x03, 0x91, 0xd3}};

HRESULT makeRegistrar(std::span<const ScriptReplacement> replacements,
                      win::ComPtr<Registrar>& registrar) noexcept {
  HRESULT hr = CoCreateInstance(kClsidRegistrar, nullptr, CLSCTX_INPROC_SERVER, kIidRegistrar,
                                registrar.putVoid());
  for (const ScriptReplacement& r : replacements) {
    if (FAILED(hr)) break;
    hr = registrar->AddReplacement(r.name, r.value);
  }
  return hr;
}

}  // namespace

HRESULT runRegistryScript(const wchar_t* modulePath, UINT resourceId, ScriptMode mode,
                          std::span<const ScriptReplacement> replacements) noexcept {
  if (modulePath == nullptr) return E_INVALIDARG;
  win::ComPtr<Registrar> registrar;
  HRESULT hr = makeRegistrar(replacements, registrar);
  if (FAILED(hr)) return hr;
  return mode == ScriptMode::Register
             ? registrar->ResourceRegister(modulePath, resourceId, L"REGISTRY")
             : registrar->ResourceUnregister(modulePath, resourceId, L"REGISTRY");
}

HRESULT runRegistryScriptText(const wchar_t* script, ScriptMode mode,
                              std::span<const ScriptReplacement> replacements) noexcept {
  if (script == nullptr) return E_INVALIDARG;
  win::ComPtr<Registrar> registrar;
  HRESULT hr = makeRegistrar(replacements, registrar);
  if (FAILED(hr)) return hr;
  return mode == ScriptMode::Register ? registrar->StringRegister(script)
                                      : registrar->StringUnregister(script);
}

}  // namespace com
