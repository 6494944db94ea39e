/*
 * Takes an instance's control through its life: createAndConnectControl() makes it from the ProgID
 * in the MIME row and gives it the site, activateControl() opens it in place and closeControl()
 * closes it. All three work on the instance record. If its control pointer is null, the latter two
 * do nothing. The site must already be in the record before creation, because the control receives
 * it there.
 */
#include "control_host.h"

#include <ocidl.h>
#include <ole2.h>

#include "client_site.h"
#include "event_sink.h"
#include "pxaddin_ids.h"

namespace {

constexpr DWORD kControlContexts =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

HRESULT connectEvents(IDispatch* control, IDispatch* receiver) {
  if (control == nullptr) return E_INVALIDARG;
  win::ComPtr<IConnectionPointContainer> container;
  HRESULT hr = control->QueryInterface(IID_IConnectionPointContainer, container.putVoid());
  if (FAILED(hr)) return hr;
  win::ComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(DIID__IPXPageAddinEvents, point.put());
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;  // never used: the receiver stays connected for the control's life
  return point->Advise(receiver, &cookie);
}

}  // namespace

HRESULT createAndConnectControl(QvPluginInstance& instance) noexcept {
  // Stays E_FAIL when there is no row or no ProgID. A control without IOleObject keeps the result
  // of CoCreateInstance and simply gets no site.
  HRESULT hr = E_FAIL;
  QvMimeEntry* row = instance.mimeRow;
  CLSID clsid = {};
  if (row != nullptr && row->progId != nullptr) {
    hr = CLSIDFromProgID(row->progId, &clsid);
    if (SUCCEEDED(hr)) {
      hr = CoCreateInstance(clsid, nullptr, kControlContexts, IID_IDispatch,
                            instance.control.putVoid());
    }
  }
  if (instance.control) {
    win::ComPtr<IOleObject> ole;
    if (SUCCEEDED(instance.control->QueryInterface(IID_IOleObject, ole.putVoid())))
      hr = ole->SetClientSite(instance.site.get());
  }
  // The boolean travels in the pointer argument itself, so a null pointer asks for a windowless
  // plug-in.
  if (SUCCEEDED(hr) && row != nullptr && row->windowless && gBrowser.funcs.setvalue != nullptr)
    gBrowser.funcs.setvalue(instance.npp, NPPVpluginWindowBool, nullptr);  // false
  if (row == nullptr || row->eventSinkProperty == nullptr) return hr;

  instance.eventSink =
      win::ComPtr<QvNPObjectDispatch>::attach(QvNPObjectDispatch::create(instance.npp));
  if (!instance.eventSink) return E_OUTOFMEMORY;
  // This result replaces hr: a control without the event connection point fails the instance, and
  // a control that was not created ends as E_INVALIDARG.
  return connectEvents(instance.control.get(), instance.eventSink.get());
}

void activateControl(QvPluginInstance& instance, HWND window, const RECT& rect) noexcept {
  if (!instance.control) return;
  win::ComPtr<IOleObject> ole;
  if (FAILED(instance.control->QueryInterface(IID_IOleObject, ole.putVoid()))) return;
  RECT position = rect;
  ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, instance.site.get(), 0, window, &position);
}

void closeControl(QvPluginInstance& instance) noexcept {
  if (!instance.control) return;
  win::ComPtr<IOleObject> ole;
  if (SUCCEEDED(instance.control->QueryInterface(IID_IOleObject, ole.putVoid())))
    ole->Close(OLECLOSE_SAVEIFDIRTY);
}
