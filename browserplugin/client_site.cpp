/*
 * Gives a hosted OLE control the container it talks to: one object acts as client site, in-place
 * site and in-place frame. create() builds it through com::Object, and findInterface() hands out
 * the three interfaces of that one object. When the control asks where it may appear,
 * GetWindowContext() answers with this same object as the frame and with the client area of
 * whatever window pluginWindow() finds at that moment. Apart from the window queries and the
 * permission to activate, the interface methods here return E_NOTIMPL.
 */
#include "client_site.h"

#include "com/com_object.h"
#include "plugin_module.h"

QvScriptClientSite* QvScriptClientSite::create(NPP npp, QvPluginInstance* instance) noexcept {
  IOleClientSite* site = nullptr;
  // The pointer comes back through void**, which carries no type, so the IID and the type of site
  // must name the same interface. The static_cast below then gets from that base to the whole
  // object.
  if (FAILED(com::Object<QvScriptClientSite>::create(
          nullptr, IID_IOleClientSite, reinterpret_cast<void**>(&site), npp, instance)))
    return nullptr;
  return static_cast<QvScriptClientSite*>(site);
}

QvScriptClientSite::QvScriptClientSite(NPP npp, QvPluginInstance* instance) noexcept
    : npp_(npp), instance_(instance) {}

// Looked up on each call and not stored, because qvNew creates the site before qvSetWindow has
// given the instance its window copy.
HWND QvScriptClientSite::pluginWindow() const noexcept {
  if (instance_ != nullptr && instance_->window)
    return static_cast<HWND>(instance_->window->window);
  HWND browserWindow = nullptr;
  // A failed query resets the handle, so null is the one sign that no window was found.
  if (gBrowser.funcs.getvalue != nullptr && npp_ != nullptr &&
      gBrowser.funcs.getvalue(npp_, NPNVnetscapeWindow, &browserWindow) != NPERR_NO_ERROR)
    browserWindow = nullptr;
  return browserWindow;
}

// Besides IUnknown: the client site, the in-place site and the frame, nothing else.
void* QvScriptClientSite::findInterface(REFIID iid) noexcept {
  // Each cast picks a different base with its own method table; a bare this would be wrong for at
  // least two of the three.
  if (iid == IID_IOleClientSite) return static_cast<IOleClientSite*>(this);
  if (iid == IID_IOleInPlaceSite) return static_cast<IOleInPlaceSite*>(this);
  if (iid == IID_IOleInPlaceFrame) return static_cast<IOleInPlaceFrame*>(this);
  return nullptr;
}

// One override serves both the in-place site and the frame, which each inherit the method from
// IOleWindow.
HRESULT QvScriptClientSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = pluginWindow();
  return S_OK;
}

// S_OK grants in-place activation; S_FALSE would refuse it.
HRESULT QvScriptClientSite::CanInPlaceActivate() {
  return S_OK;
}

HRESULT QvScriptClientSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                             LPRECT pos, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  if (frame == nullptr || pos == nullptr || clip == nullptr || info == nullptr) return E_POINTER;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  (*frame)->AddRef();
  // A null document window tells the control that the document window and the frame are the same.
  if (doc != nullptr) *doc = nullptr;
  HWND window = pluginWindow();
  // Position and clip are both the full client area, which starts at 0,0: a window of 300 by 200
  // gives {0, 0, 300, 200} for each.
  RECT client = {};
  GetClientRect(window, &client);
  *pos = client;
  *clip = client;
  info->fMDIApp = FALSE;
  info->hwndFrame = window;
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

// Everything else the container does not offer.
HRESULT QvScriptClientSite::SaveObject() {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::GetMoniker(DWORD, DWORD, IMoniker**) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::GetContainer(IOleContainer**) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::ShowObject() {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::OnShowWindow(BOOL) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::RequestNewObjectLayout() {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::ContextSensitiveHelp(BOOL) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::OnInPlaceActivate() {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::OnUIActivate() {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::Scroll(SIZE) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::OnUIDeactivate(BOOL) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::OnInPlaceDeactivate() {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::DiscardUndoState() {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::DeactivateAndUndo() {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::OnPosRectChange(LPCRECT) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::GetBorder(LPRECT) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::RequestBorderSpace(LPCBORDERWIDTHS) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::SetBorderSpace(LPCBORDERWIDTHS) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::SetMenu(HMENU, HOLEMENU, HWND) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::RemoveMenus(HMENU) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::SetStatusText(LPCOLESTR) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::EnableModeless(BOOL) {
  return E_NOTIMPL;
}
HRESULT QvScriptClientSite::TranslateAccelerator(LPMSG, WORD) {
  return E_NOTIMPL;
}
