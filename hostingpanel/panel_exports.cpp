// Exports of HostingPanel.dll through which the host engine obtains and releases its panel.
#include <windows.h>

#include <new>

#include "hosting_panel.h"

namespace {

// The host frees the library after each engine and loads it again for the next one. Each load of
// a module with this toolchain's static C++ runtime leaves about 75 KB behind when it is
// unloaded (measured under Wine): a process that reconnects a thousand times would carry 75 MB.
// The library keeps itself loaded from its first panel on instead; every panel's state is its
// own, as when the host keeps the library loaded across engines.
void keepLibraryLoaded() {
  static bool kept = false;
  if (kept) return;
  HMODULE self = nullptr;
  kept = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCSTR>(&keepLibraryLoaded), &self) != FALSE;
}

}  // namespace

extern "C" {

HostingPanel* GetInstance(HCHIInterface* host) {
  keepLibraryLoaded();
  return new (std::nothrow) HostingPanelZELT(host);
}

void ReleaseInstance(HostingPanel* panel) {
  delete panel;
}

}  // extern "C"
