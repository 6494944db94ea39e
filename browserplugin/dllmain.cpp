/*
 * Forwards process attach and detach to the module's load and unload functions; a failed load
 * makes Windows reject the library.
 */
#include <windows.h>

#include "event_sink.h"
#include "plugin_module.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      return pluginLibraryLoad(instance) ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      pluginLibraryUnload();
      break;
    default:
      break;
  }
  return TRUE;
}
