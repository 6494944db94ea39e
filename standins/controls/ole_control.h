// The OLE side shared by both stand-in controls: object, in-place object, dispatch through the
// type library, and a window they paint into.
#pragma once

#include <ocidl.h>
#include <ole2.h>
#include <windows.h>

#include <string>

#include "com/dispatch_impl.h"
#include "control_module.h"
#include "pxaddin.h"
#include "win/handles.h"

namespace standin {

// Base for a control that adds IUnknown and paint itself. IOleObject and IOleInPlaceObject each
// bring their own IUnknown base, so a derived class has to name the base when it hands out a
// pointer or calls AddRef.
class OleControl : public IOleObject, public IOleInPlaceObject, public Painter {
 public:
  // Counters the tests read back through the page control.
  long activateCount() const { return activations_; }
  // Goes up with every SetObjectRects call, including those that move nothing.
  long rectsCount() const { return rectsCalls_; }
  long windowWidth() const;

  // IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
  // Accepted and ignored, so a container that checks the result can carry on.
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close(DWORD) override;
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  // Handles in-place activation and show; other verbs get E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                   LPCRECT rect) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  // Concerns OLE advise sinks. Script events use the connection point's method of the same name,
  // which has a different signature.
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override;
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
  // IOleWindow / IOleInPlaceObject
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

 protected:
  OleControl();
  // Protected, so outside code cannot delete a control through this base and must go through its
  // reference count.
  virtual ~OleControl();
  void redraw();

 private:
  // Null until SetClientSite is called. The reference is held until another site or null is set; a
  // container that also holds the control has to pass null to break the cycle.
  win::ComPtr<IOleClientSite> site_;
  // The window's user data points back to this object as its painter, so the window must not
  // outlive it. It is empty before activation and after deactivation.
  win::ScopedWindow window_;
  long activations_ = 0;
  long rectsCalls_ = 0;
};

// Both controls answer IDispatch from this library's type information.
inline constexpr com::TypeLibraryRef kPXAddinLibrary{&LIBID_PXADDINLib, 1, 0};

}  // namespace standin
