// The monitor's two COM classes and the entry of its main loop. The launcher builds the classes'
// COM frame (interface lookup, IDispatch over the type library, class objects); the methods, the
// verb processor's destructor and PXClientWinMain come from PXAddIn7.dll, linked by name.
#pragma once

#include <windows.h>

#include "com/dispatch_impl.h"
#include "pxclient.h"  // generated from pxclient.idl

#ifdef PXADDIN7_BUILDING
#define PXADDIN7_API __declspec(dllexport)
#else
#define PXADDIN7_API
#endif

inline constexpr com::TypeLibraryRef kPxClientLibrary{&LIBID_PXCLIENTLib, 1, 0};

class CPXVerbProcessor : public com::DispatchImpl<IPXVerbProcessor, kPxClientLibrary> {
 public:
  // Declared first, so that it decides where the class's virtual table is built: beside its
  // definition in monitor_classes.cpp, which the launcher and PXAddIn7 (whose destructor needs
  // the table) both compile. The methods from PXAddIn7 then never decide it.
  virtual void* findInterface(REFIID iid) noexcept;

  CPXVerbProcessor() = default;
  PXADDIN7_API ~CPXVerbProcessor();

  PXADDIN7_API STDMETHODIMP ExecuteCommand(BSTR sCommand, BSTR sRoomGuid, BSTR sURL, BSTR sPath,
                                           LONG browserType, BSTR sSiteGuid, UINT userID, LONG hWnd,
                                           LONG fBrowserOffline, BSTR* bsFileName) override;
  PXADDIN7_API STDMETHODIMP EditCleanup(BSTR roomUrl, BSTR roomGuid, LONG browserType,
                                        BSTR sSiteGuid, UINT userID) override;
  PXADDIN7_API STDMETHODIMP GetFileWatcherCount(ULONG userID, LONG* FileWatcherCount) override;

 protected:
  LONG m_state = 0;  // the monitor component's own word; zero after construction
};

class CPXClientMonitor : public com::DispatchImpl<IPXClientMonitor, kPxClientLibrary> {
 public:
  virtual void* findInterface(REFIID iid) noexcept;  // see CPXVerbProcessor

  PXADDIN7_API STDMETHODIMP ShowPortalSettings() override;
  PXADDIN7_API STDMETHODIMP UpdateTrayIcon() override;
  // Not in the type library: reachable only through the class, never through IDispatch.
  PXADDIN7_API virtual HRESULT STDMETHODCALLTYPE CheckUnread();
};

// Runs the monitor (its window titled "Pellix Monitor 7", which answers "StartMonitor") and a
// message loop on the calling thread; returns the exit code when that thread gets WM_QUIT.
PXADDIN7_API int PXClientWinMain(bool embedding);
