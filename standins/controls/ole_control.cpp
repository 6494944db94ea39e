/*
 * Takes a control from its container's site to a child window and back. The site is stored first;
 * activation then asks it for the position and the parent window and creates the window with the
 * control as its painter. Later rectangles move that window, and closing or deactivating drops it
 * while the site stays stored. Measuring, moving and redrawing do nothing harmful when there is no
 * window.
 */
#include "ole_control.h"

namespace standin {

OleControl::OleControl() = default;

OleControl::~OleControl() = default;

long OleControl::windowWidth() const {
  // Stays empty without a window, so the width is then 0.
  RECT rect = {};
  if (window_) GetClientRect(window_.get(), &rect);
  return rect.right - rect.left;
}

HRESULT OleControl::SetClientSite(IOleClientSite* site) {
  site_ = win::ComPtr<IOleClientSite>::share(site);
  return S_OK;
}

HRESULT OleControl::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_POINTER;
  *site = site_.get();
  if (*site != nullptr) (*site)->AddRef();
  return S_OK;
}

HRESULT OleControl::Close(DWORD) {
  InPlaceDeactivate();
  return S_OK;
}

// In-place activation as a real control does it: the position comes from the site's window
// context, relative to the site's window.
HRESULT OleControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT) {
  if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW) return E_NOTIMPL;
  // Counted before the site is checked, so failed activations count too.
  ++activations_;
  // The caller's site goes first; the stored one is the fallback.
  if (site == nullptr) site = site_.get();
  if (site == nullptr) return E_UNEXPECTED;
  win::ComPtr<IOleInPlaceSite> inPlace;
  HRESULT hr = site->QueryInterface(IID_IOleInPlaceSite, inPlace.putVoid());
  if (FAILED(hr)) return hr;
  if (inPlace->CanInPlaceActivate() != S_OK) return E_FAIL;
  win::ComPtr<IOleInPlaceFrame> frame;
  win::ComPtr<IOleInPlaceUIWindow> document;
  RECT position = {}, clip = {};
  OLEINPLACEFRAMEINFO info = {sizeof info, FALSE, nullptr, nullptr, 0};
  hr = inPlace->GetWindowContext(frame.put(), document.put(), &position, &clip, &info);
  if (FAILED(hr)) return hr;
  HWND siteWindow = nullptr;
  inPlace->GetWindow(&siteWindow);
  if (siteWindow == nullptr) siteWindow = parent;
  // A repeated activation keeps the existing window and its position.
  if (!window_) window_.reset(createControlWindow(siteWindow, position, this));
  return window_ ? S_OK : E_FAIL;
}

HRESULT OleControl::GetMiscStatus(DWORD, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE;
  return S_OK;
}

HRESULT OleControl::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = window_.get();
  return window_ ? S_OK : E_FAIL;
}

HRESULT OleControl::InPlaceDeactivate() {
  window_.reset();
  return S_OK;
}

HRESULT OleControl::SetObjectRects(LPCRECT position, LPCRECT) {
  // Counts calls with a null position or without a window as well.
  ++rectsCalls_;
  if (position == nullptr) return E_POINTER;
  if (window_)
    MoveWindow(window_.get(), position->left, position->top, position->right - position->left,
               position->bottom - position->top, TRUE);
  return S_OK;
}

void OleControl::redraw() {
  if (window_) InvalidateRect(window_.get(), nullptr, TRUE);
}

}  // namespace standin
