// A COM client that creates one object of each class, signals the named event given as its
// argument (if it exists) and then waits to be killed; see measure_killed_client.sh.
#include <ole2.h>
#include <windows.h>

#include "pxclient.h"
#include "win/handles.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  win::ComPtr<IPXVerbProcessor> verbs;
  win::ComPtr<IPXClientMonitor> monitor;
  if (FAILED(CoCreateInstance(CLSID_PXVerbProcessor, nullptr, CLSCTX_LOCAL_SERVER,
                              IID_IPXVerbProcessor, verbs.putVoid())) ||
      FAILED(CoCreateInstance(CLSID_PXClientMonitor, nullptr, CLSCTX_LOCAL_SERVER,
                              IID_IPXClientMonitor, monitor.putVoid()))) {
    return 4;
  }
  win::ScopedHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]));
  SetEvent(ready.get());
  Sleep(INFINITE);
  return 0;
}
