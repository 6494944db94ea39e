// The plug-in's NPAPI side: the exported entry points and the instance functions the browser
// calls for each embed element.
#include <windows.h>

#include <memory>
#include <new>

#include "client_site.h"
#include "control_host.h"
#include "core_library.h"
#include "dispatch_object.h"
#include "entry_points.h"
#include "event_sink.h"
#include "plugin_module.h"
#include "proxy_bridge.h"

namespace {

// The table version this plug-in was written against.
constexpr uint16_t kPluginTableVersion = 22;
constexpr char kPluginName[] = "Pellix Plugin";
constexpr char kPluginDescription[] = "Pellix Mozilla Plugin";

HMODULE sCoreLibrary = nullptr;

// The instance must not be null, but the result can be: qvDestroy clears pdata. Callers therefore
// test the instance before the call and the record after it.
QvPluginInstance* recordOf(NPP instance) {
  return static_cast<QvPluginInstance*>(instance->pdata);
}

// Sits in front of the window's earlier procedure once qvSetWindow has installed it. It finds the
// record through the window map, keeps the control's rectangles in step with the window, and then
// passes the message on.
LRESULT CALLBACK pluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  QvPluginInstance* record = lookupWindow(window);
  // Without a record the earlier procedure is unknown, so the system default handles the message.
  if (record == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  win::ComPtr<IOleInPlaceObject> inPlace;
  if (record->control)
    (void)record->control->QueryInterface(IID_IOleInPlaceObject, inPlace.putVoid());
  if (inPlace && (message == WM_SIZE || message == WM_PAINT)) {
    RECT client = {};
    GetClientRect(window, &client);
    // Position and clip are the same rectangle, so the control fills the whole client area.
    inPlace->SetObjectRects(&client, &client);
  }
  // Kept in a local because WM_NCDESTROY clears the record's copy below, while that message itself
  // still has to reach the earlier procedure.
  WNDPROC previous = record->previousProc;
  if (message == WM_NCDESTROY) {
    // The browser took the window away first: forget it, so that a later window with the same
    // handle is not taken for this instance's.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    // qvDestroy tests this pointer, so null also keeps it from touching a window that is already
    // gone.
    record->previousProc = nullptr;
    windowMap().erase(window);
  }
  if (previous == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return CallWindowProcW(previous, window, message, wParam, lParam);
}

// Streams are neither accepted nor read; events, printing and notifications are ignored.
NPError ignoreNewStream(NPP, NPMIMEType, NPStream*, NPBool, uint16_t*) {
  return 0;
}
NPError ignoreDestroyStream(NPP, NPStream*, NPReason) {
  return 0;
}
int32_t ignoreWriteReady(NPP, NPStream*) {
  return 0;
}
int32_t ignoreWrite(NPP, NPStream*, int32_t, int32_t, void*) {
  return 0;
}
int16_t ignoreEvent(NPP, void*) {
  return 0;
}
NPError ignoreSetValue(NPP, NPNVariable, void*) {
  return 0;
}
void ignoreAsFile(NPP, NPStream*, const char*) {}
void ignorePrint(NPP, NPPrint*) {}
void ignoreUrlNotify(NPP, const char*, NPReason, void*) {}

}  // namespace

NPError qvNew(NPMIMEType type, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  auto* record = new (std::nothrow) QvPluginInstance;
  if (record == nullptr) return NPERR_OUT_OF_MEMORY_ERROR;
  record->npp = instance;
  instance->pdata = record;
  // create() returns a site that already has one reference; attach takes that one over and adds
  // none. The site and the MIME row must both be in the record before createAndConnectControl(),
  // which reads them.
  record->site = win::ComPtr<IOleClientSite>::attach(QvScriptClientSite::create(instance, record));
  if (!record->site) return NPERR_OUT_OF_MEMORY_ERROR;
  record->mimeRow = findMimeEntry(type);
  // Only negative results fail the instance; success codes other than S_OK pass.
  if (FAILED(createAndConnectControl(*record))) return NPERR_GENERIC_ERROR;
  return NPERR_NO_ERROR;
}

NPError qvSetWindow(NPP instance, NPWindow* window) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  QvPluginInstance* record = recordOf(instance);
  if (record == nullptr) return NPERR_GENERIC_ERROR;
  // Activation happens once per instance, at the first call, even if that call brings no usable
  // window: the control is then activated with a null handle and the rectangle {0, 0, 0, 0}.
  if (record->activated) return NPERR_NO_ERROR;  // later sizes arrive through WM_SIZE/WM_PAINT
  HWND handle = nullptr;
  if (window != nullptr && window->type == NPWindowTypeWindow && window->window != nullptr) {
    handle = static_cast<HWND>(window->window);
    // The record keeps its own copy, since the browser's structure need not outlive this call. The
    // site's pluginWindow() reads the handle from this copy.
    record->window.reset(new (std::nothrow) NPWindow(*window));
    if (!record->window) return NPERR_OUT_OF_MEMORY_ERROR;
    record->previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&pluginWindowProc)));
    // The window procedure receives nothing but a handle, so this entry is its way to the record.
    // It is made before activateControl(), so that messages sent during activation already find
    // the record.
    windowMap()[handle] = record;
  }
  RECT rect = {};
  if (handle != nullptr) GetWindowRect(handle, &rect);
  activateControl(*record, handle, rect);
  record->activated = true;
  return NPERR_NO_ERROR;
}

NPError qvGetValue(NPP instance, NPPVariable variable, void* value) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  QvPluginInstance* record = recordOf(instance);
  if (record == nullptr || value == nullptr) return NPERR_GENERIC_ERROR;
  switch (variable) {
    // The name and description are constants of this module: the caller gets a pointer to them,
    // not a copy to free.
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = kPluginDescription;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject: {
      const NPNetscapeFuncs& f = gBrowser.funcs;
      // Made at the first request and then kept, so that page script meets the same object each
      // time. createobject supplies the record's own reference and retainobject adds one per
      // request: the count is 2 after the first request and 3 after a second if none has been
      // released.
      if (record->scriptable == nullptr && f.createobject != nullptr)
        record->scriptable = f.createobject(instance, &gQvDispatchClass);
      if (record->scriptable != nullptr && f.retainobject != nullptr) {
        f.retainobject(record->scriptable);  // the browser's reference
        *static_cast<NPObject**>(value) = record->scriptable;
      }
      return NPERR_NO_ERROR;
    }
    default:
      return NPERR_GENERIC_ERROR;
  }
}

NPError qvDestroy(NPP instance, NPSavedData**) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  // From here the record is freed at whichever return is taken. Clearing pdata next means that
  // calls arriving during the teardown find no record instead of one being taken apart.
  std::unique_ptr<QvPluginInstance> record(recordOf(instance));
  instance->pdata = nullptr;
  if (!record) return NPERR_NO_ERROR;
  // The earlier procedure is null if no window was taken over or if WM_NCDESTROY has already
  // restored it. Otherwise the window must be given back and its map entry removed now, because
  // the entry is a plain pointer to the record that is about to be freed.
  if (record->window && record->window->window != nullptr && record->previousProc != nullptr) {
    HWND handle = static_cast<HWND>(record->window->window);
    SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previousProc));
    record->previousProc = nullptr;
    windowMap().erase(handle);
  }
  record->window.reset();
  // The control is closed while the record still holds both it and its site, because closing may
  // call back into the site. The window copy is gone by then, so pluginWindow() asks the browser
  // instead.
  closeControl(*record);
  // The record's own references: its scriptable object and event receiver end with it.
  if (record->scriptable != nullptr && gBrowser.funcs.releaseobject != nullptr)
    gBrowser.funcs.releaseobject(record->scriptable);
  record->scriptable = nullptr;
  // Dropping the record's reference need not end the receiver: the control was given it through
  // Advise and is not unadvised. It is therefore detached first.
  if (record->eventSink) record->eventSink->detach();
  record->eventSink.reset();
  record->site.reset();
  record->control.reset();
  return NPERR_NO_ERROR;
}

extern "C" {

NPError NP_EXPORT_CALL NP_GetEntryPoints(NPPluginFuncs* table) {
  // The browser owns the table, so its size is checked before the first write; filling a shorter
  // one would run past its end.
  if (table == nullptr || table->size < kMinPluginFuncsSize) return NPERR_INVALID_FUNCTABLE_ERROR;
  table->version = kPluginTableVersion;
  table->newp = qvNew;
  table->destroy = qvDestroy;
  table->setwindow = qvSetWindow;
  table->newstream = ignoreNewStream;
  table->destroystream = ignoreDestroyStream;
  table->asfile = ignoreAsFile;
  table->writeready = ignoreWriteReady;
  table->write = ignoreWrite;
  table->print = ignorePrint;
  table->event = ignoreEvent;
  table->urlnotify = ignoreUrlNotify;
  table->javaClass = nullptr;
  table->getvalue = qvGetValue;
  table->setvalue = ignoreSetValue;
  return NPERR_NO_ERROR;
}

NPError NP_EXPORT_CALL NP_Initialize(NPNetscapeFuncs* browser) {
  if (browser == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The high byte is the major version: 0x001B gives 0 and is accepted, 0x0100 gives 1 and is
  // refused.
  if ((browser->version >> 8) != 0) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (browser->size < kMinNetscapeFuncsSize) return NPERR_INVALID_FUNCTABLE_ERROR;

  NPNetscapeFuncs& c = gBrowser.funcs;
  // The table is copied member by member because the browser's may be longer or shorter than this
  // structure. Members not listed below stay null, so a function needed later must be added here
  // as well.
  c = NPNetscapeFuncs{};
  c.size = browser->size;
  c.version = browser->version;
  c.geturl = browser->geturl;
  c.posturl = browser->posturl;
  c.requestread = browser->requestread;
  c.newstream = browser->newstream;
  c.write = browser->write;
  c.destroystream = browser->destroystream;
  c.status = browser->status;
  c.uagent = browser->uagent;
  c.memalloc = browser->memalloc;
  c.memfree = browser->memfree;
  c.memflush = browser->memflush;
  c.reloadplugins = browser->reloadplugins;
  c.geturlnotify = browser->geturlnotify;
  c.posturlnotify = browser->posturlnotify;
  c.getvalue = browser->getvalue;
  c.setvalue = browser->setvalue;
  c.invalidaterect = browser->invalidaterect;
  c.invalidateregion = browser->invalidateregion;
  c.forceredraw = browser->forceredraw;
  c.getstringidentifier = browser->getstringidentifier;
  c.identifierisstring = browser->identifierisstring;
  c.utf8fromidentifier = browser->utf8fromidentifier;
  c.createobject = browser->createobject;
  c.retainobject = browser->retainobject;
  c.releaseobject = browser->releaseobject;
  c.invoke = browser->invoke;
  c.evaluate = browser->evaluate;
  c.releasevariantvalue = browser->releasevariantvalue;

  HMODULE core = loadBrowserCoreLibrary();
  // Without the core library or its service manager function the plug-in does not start, although
  // the browser's functions are already stored by then.
  if (core == nullptr) return NPERR_MODULE_LOAD_FAILED_ERROR;
  auto getServiceManager = reinterpret_cast<NS_GetServiceManagerFunc>(
      reinterpret_cast<void*>(GetProcAddress(core, "NS_GetServiceManager")));
  if (getServiceManager == nullptr) {
    // Balances the load, as the handle is not kept on this path.
    FreeLibrary(core);
    return NPERR_MODULE_LOAD_FAILED_ERROR;
  }
  sCoreLibrary = core;  // stays loaded: the browser's own library
  runProxyBridge(getServiceManager);
  return NPERR_NO_ERROR;
}

// Has nothing to release: instances are taken down one by one in qvDestroy, and the core library
// stays loaded.
NPError NP_EXPORT_CALL NP_Shutdown() {
  return NPERR_NO_ERROR;
}

}  // extern "C"
