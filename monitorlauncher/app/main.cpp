// PXClient7.exe: the desktop monitor's process frame and local COM server.
#include <ole2.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "com/com_object.h"
#include "com/dispatch_impl.h"
#include "com/module_path.h"
#include "command_line.h"
#include "exe_module.h"
#include "monitor_classes.h"
#include "registration.h"

namespace {

// lstrcmpiW needs terminated strings and a view promises none, so both views are copied first.
// Case folds by the user's locale, not for ASCII alone.
bool lstrcmpiEqual(std::wstring_view text, std::wstring_view name) {
  // The scan hands out tails of the line and the fixed names; both are short here.
  return lstrcmpiW(std::wstring(text).c_str(), std::wstring(name).c_str()) == 0;
}

// One class object registered for local activation; revoked when the scope ends.
class ClassRegistration {
 public:
  ClassRegistration(REFCLSID clsid, IUnknown* factory) noexcept {
    if (factory == nullptr || FAILED(CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER,
                                                           REGCLS_MULTIPLEUSE, &cookie_))) {
      cookie_ = 0;  // the monitor then runs without serving this class
    }
  }
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;
  ~ClassRegistration() { revoke(); }
  // Zeroing the cookie makes a repeat call a no-op: serve() revokes explicitly, then the
  // destructor comes through here again.
  void revoke() noexcept {
    if (cookie_ != 0) CoRevokeClassObject(cookie_);
    cookie_ = 0;
  }

 private:
  DWORD cookie_ = 0;
};

// The shutdown monitor starts before the class objects are registered, so the idle callback is
// already hooked when a first client can activate an object. PXClientWinMain then holds this
// thread until it gets WM_QUIT, which the shutdown monitor posts after an idle spell.
int serve(pxclient::ExeModule& module, bool embedding) {
  module.startShutdownMonitor(embedding);
  ClassRegistration verbProcessor(CLSID_PXVerbProcessor,
                                  com::ClassFactory<CPXVerbProcessor>::create().get());
  ClassRegistration clientMonitor(CLSID_PXClientMonitor,
                                  com::ClassFactory<CPXClientMonitor>::create().get());
  const int exitCode = PXClientWinMain(embedding);
  // Revoked here rather than at scope end, so new activations stop before the pause begins.
  verbProcessor.revoke();
  clientMonitor.revoke();
  Sleep(pxclient::kPauseBeforeExitMs);
  return exitCode;
}

// The registration modes return ahead of the instance check, so they work while a monitor is
// running. Their exit code is the HRESULT, 0 for S_OK.
int run() {
  const wchar_t* line = GetCommandLineW();
  const pxclient::LaunchMode mode = pxclient::scanCommandLine(line ? line : L"", &lstrcmpiEqual);

  std::wstring exePath;
  if (mode == pxclient::LaunchMode::RegServer || mode == pxclient::LaunchMode::UnregServer) {
    HRESULT hr = com::modulePath(nullptr, exePath);
    if (SUCCEEDED(hr)) {
      hr = mode == pxclient::LaunchMode::RegServer ? pxclient::registerServer(exePath.c_str())
                                                   : pxclient::unregisterServer(exePath.c_str());
    }
    return static_cast<int>(hr);
  }

  const bool embedding = mode == pxclient::LaunchMode::Embedding;
  pxclient::ExeModule module;
  if (!module.checkSingleInstance(embedding)) return 0;
  return serve(module, embedding);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (FAILED(OleInitialize(nullptr))) return static_cast<int>(E_UNEXPECTED);
  // The module and class registrations live inside run(), so they are gone before OleUninitialize;
  // revoking a class object needs COM still initialised.
  const int exitCode = run();
  com::releaseTypeInfoCache();
  OleUninitialize();
  return exitCode;
}
