// Process-wide state of the plug-in library: the module's live COM object count, the copy of the
// browser's function table with the proxy snapshot, the MIME table and the window map.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include <map>
#include <memory>

#include "com/module_lock.h"
#include "np_types.h"
#include "win/handles.h"

class QvScriptClientSite;
class QvNPObjectDispatch;

// One row of the MIME table: which control an embed type gets.
struct QvMimeEntry {
  const char* mimeType;
  BSTR progId;
  const char* eventSinkProperty;  // null: the control's events are not forwarded
  bool windowless;
};

// One per embed element, hung on the browser instance's pdata.
struct QvPluginInstance {
  NPP npp = nullptr;
  NPObject* scriptable = nullptr;  // the record's own reference, once the page asked for it
  QvMimeEntry* mimeRow = nullptr;
  win::ComPtr<IDispatch> control;
  win::ComPtr<IOleClientSite> site;  // a QvScriptClientSite
  win::ComPtr<QvNPObjectDispatch> eventSink;
  std::unique_ptr<NPWindow> window;  // copy of the first windowed description
  WNDPROC previousProc = nullptr;
  bool activated = false;
};

// The proxy preferences as last read from the browser; strings are the browser's, freed once
// the registry is written.
struct QvProxySettings {
  int32_t type = 0;
  char* httpHost = nullptr;
  int32_t httpPort = 0;
  char* sslHost = nullptr;
  int32_t sslPort = 0;
  char* socksHost = nullptr;
  int32_t socksPort = 0;
  char* noProxiesOn = nullptr;
  char* autoconfigUrl = nullptr;
};

struct QvBrowserState {
  NPNetscapeFuncs funcs{};
  QvProxySettings proxy;
};
extern QvBrowserState gBrowser;

// Counts the library's live COM objects (each site and event receiver holds one lock while it
// lives) and registers the library from its registry script.
class QvPluginModule {
 public:
  void lock() noexcept { com::lockModule(); }
  void unlock() noexcept { com::unlockModule(); }
  long lockCount() const noexcept { return com::moduleLockCount(); }
  void setInstance(HMODULE module) noexcept { module_ = module; }
  HMODULE instance() const noexcept { return module_; }
  // Applies resource REGISTRY 101 in register or unregister mode.
  HRESULT updateRegistryFromResource(bool doRegister) noexcept;

 private:
  HMODULE module_ = nullptr;
};
extern QvPluginModule gModule;

// Library load builds the MIME table and an empty window map; unload frees both.
bool pluginLibraryLoad(HMODULE module) noexcept;
void pluginLibraryUnload() noexcept;

// The row whose MIME type equals type byte for byte, or null.
QvMimeEntry* findMimeEntry(const char* type) noexcept;

using QvWindowMap = std::map<HWND, QvPluginInstance*>;
QvWindowMap& windowMap() noexcept;
QvPluginInstance* lookupWindow(HWND window) noexcept;
