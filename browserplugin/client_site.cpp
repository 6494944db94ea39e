#include "client_site.h"

#include <new>

#include "plugin_module.h"

QvScriptClientSite* QvScriptClientSite::create(NPP npp, QvPluginInstance* instance) noexcept {
  return new (std::nothrow) QvScriptClientSite(npp, instance);
}

QvScriptClientSite::QvScriptClientSite(NPP npp, QvPluginInstance* instance) noexcept
    : npp_(npp), instance_(instance) {
  gModule.lock();
}

QvScriptClientSite::~QvScriptClientSite() {
  gModule.unlock();
}

HWND QvScriptClientSite::pluginWindow() const noexcept {
  if (instance_ != nullptr && instance_->window)
    return static_cast<HWND>(instance_->window->window);
  HWND browserWindow = nullptr;
  if (gBrowser.funcs.getvalue != nullptr && npp_ != nullptr &&
      gBrowser.funcs.getvalue(npp_, NPNVnetscapeWindow, &browserWindow) != NPERR_NO_ERROR)
    browserWindow = nullptr;
  return browserWindow;
}

HRESULT QvScriptClientSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IOleClientSite)
    *out = static_cast<IOleClientSite*>(this);
  else if (iid == IID_IOleInPlaceSite)
    *out = static_cast<IOleInPlaceSite*>(this);
  else if (iid == IID_IOleInPlaceFrame)
    *out = static_cast<IOleInPlaceFrame*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG QvScriptClientSite::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG QvScriptClientSite::Release() {
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT QvScriptClientSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = pluginWindow();
  return S_OK;
}

HRESULT QvScriptClientSite::CanInPlaceActivate() {
  return S_OK;
}

HRESULT QvScriptClientSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                             LPRECT pos, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  if (frame == nullptr || pos == nullptr || clip == nullptr || info == nullptr) return E_POINTER;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  AddRef();
  if (doc != nullptr) *doc = nullptr;
  HWND window = pluginWindow();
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
