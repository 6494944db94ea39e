/*
 * Records the DLL's instance at process attach for later resource lookups.
 */
#include <windows.h>

#include "host_entry.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) SetHostModule(instance);
  return TRUE;
}
