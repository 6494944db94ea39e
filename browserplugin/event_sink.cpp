/*
 * Turns COM events into script calls. Invoke maps the DISPID to a method name, converts the
 * arguments, calls the script object through the browser's function table and converts the answer
 * back to a VARIANT. The script object is held by one counted browser reference, which
 * setScriptObject swaps and the destructor drops. Name lookup uses type information from the
 * registered type library, shared between receivers under a lock until releaseEventTypeInfo drops
 * it.
 */
#include "event_sink.h"

#include <new>
#include <vector>

#include "com/com_object.h"
#include "plugin_module.h"
#include "pxaddin_ids.h"
#include "variant_convert.h"

namespace {

constexpr const char* kEventNames[] = {
    "", "GetURL", "Navigate", "DragAndDrop", "DragOver", "GetSvrPrefixForFacility"};

// The event interface's type information, loaded on first use and kept for the process.
CRITICAL_SECTION* typeInfoLock() {
  static CRITICAL_SECTION section;
  // The initializer of a function-local static runs once even when threads race here, so the
  // section is ready before a caller can enter it.
  static bool ready = [] {
    InitializeCriticalSection(&section);
    return true;
  }();
  (void)ready;
  return &section;
}
ITypeInfo* sEventTypeInfo = nullptr;

HRESULT eventTypeInfo(LCID lcid, ITypeInfo** out) {
  EnterCriticalSection(typeInfoLock());
  HRESULT hr = S_OK;
  // The first successful load fixes the language: later callers get the same object whatever lcid
  // they pass. When LoadRegTypeLib fails nothing is cached, so the next call tries again.
  if (sEventTypeInfo == nullptr) {
    ITypeLib* library = nullptr;
    hr = LoadRegTypeLib(LIBID_PXADDINLib, kPXAddinLibMajor, kPXAddinLibMinor, lcid, &library);
    if (SUCCEEDED(hr)) {
      hr = library->GetTypeInfoOfGuid(DIID__IPXPageAddinEvents, &sEventTypeInfo);
      library->Release();
    }
  }
  if (SUCCEEDED(hr)) {
    // The caller's own reference is taken inside the lock, so releaseEventTypeInfo cannot drop the
    // cached one before it is counted.
    sEventTypeInfo->AddRef();
    *out = sEventTypeInfo;
  }
  LeaveCriticalSection(typeInfoLock());
  return hr;
}

}  // namespace

const char* eventMethodName(DISPID dispid) noexcept {
  // The table has six entries: DISPID 5 gives GetSvrPrefixForFacility, while 6 and negative
  // numbers give null.
  if (dispid < 0 || dispid >= static_cast<DISPID>(std::size(kEventNames))) return nullptr;
  return kEventNames[dispid];
}

void releaseEventTypeInfo() noexcept {
  EnterCriticalSection(typeInfoLock());
  if (sEventTypeInfo != nullptr) sEventTypeInfo->Release();
  sEventTypeInfo = nullptr;
  LeaveCriticalSection(typeInfoLock());
}

QvNPObjectDispatch* QvNPObjectDispatch::create(NPP npp) noexcept {
  IDispatch* receiver = nullptr;
  if (FAILED(com::Object<QvNPObjectDispatch>::create(nullptr, IID_IDispatch,
                                                     reinterpret_cast<void**>(&receiver), npp)))
    return nullptr;
  return static_cast<QvNPObjectDispatch*>(receiver);
}

QvNPObjectDispatch::QvNPObjectDispatch(NPP npp) noexcept : npp_(npp) {}

QvNPObjectDispatch::~QvNPObjectDispatch() {
  if (script_ != nullptr && gBrowser.funcs.releaseobject != nullptr)
    gBrowser.funcs.releaseobject(script_);
}

void QvNPObjectDispatch::setScriptObject(NPObject* object) noexcept {
  const NPNetscapeFuncs& f = gBrowser.funcs;
  // Retaining the new object before releasing the old one lets the current object be set again
  // without its count reaching zero in between.
  if (object != nullptr && f.retainobject != nullptr) f.retainobject(object);
  NPObject* old = script_;
  script_ = object;
  if (old != nullptr && f.releaseobject != nullptr) f.releaseobject(old);
}

// Besides IUnknown: the event interface and IDispatch.
void* QvNPObjectDispatch::findInterface(REFIID iid) noexcept {
  if (iid == IID_IDispatch || iid == DIID__IPXPageAddinEvents) return static_cast<IDispatch*>(this);
  return nullptr;
}

HRESULT QvNPObjectDispatch::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT QvNPObjectDispatch::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
  if (index != 0) return DISP_E_BADINDEX;
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return eventTypeInfo(lcid, info);
}

HRESULT QvNPObjectDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) {
  ITypeInfo* info = nullptr;
  HRESULT hr = eventTypeInfo(lcid, &info);
  if (FAILED(hr)) return hr;
  hr = info->GetIDsOfNames(names, count, ids);
  info->Release();
  return hr;
}

HRESULT QvNPObjectDispatch::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) {
  const NPNetscapeFuncs& f = gBrowser.funcs;
  const char* name = eventMethodName(dispid);
  if (name == nullptr || script_ == nullptr || npp_ == nullptr || f.invoke == nullptr ||
      f.getstringidentifier == nullptr)
    return S_OK;  // no receiver or no name: the event is dropped
  const UINT count = params != nullptr && params->rgvarg != nullptr ? params->cArgs : 0;
  auto* owner = npp_ != nullptr ? static_cast<QvPluginInstance*>(npp_->pdata) : nullptr;

  std::vector<NPVariant> args;
  try {
    args.resize(count);
  } catch (const std::bad_alloc&) {
    return S_OK;
  }
  // rgvarg runs last argument first; the script sees declaration order.
  for (UINT i = 0; i < count; ++i) {
    // With count 3, i = 0 fills args[2] and i = 2 fills args[0]. Void is set first, so an argument
    // whose copy fails reaches the script as undefined.
    NPVariant& arg = args[count - 1 - i];
    arg.type = NPVariantType_Void;
    VARIANT copy;
    VariantInit(&copy);
    if (SUCCEEDED(VariantCopy(&copy, &params->rgvarg[i]))) {
      variantToScript(npp_, owner, copy, arg);
      VariantClear(&copy);
    }
  }

  NPVariant answer;
  answer.type = NPVariantType_Void;
  if (f.invoke(npp_, script_, f.getstringidentifier(name), count ? args.data() : nullptr, count,
               &answer)) {
    VARIANT converted;
    VariantInit(&converted);
    scriptToVariant(answer, converted);
    // When the by-reference argument takes over as target, result stays as the caller passed it.
    VARIANT* target = result;
    // A last argument passed as a VARIANT by reference receives the script's answer.
    if (count > 0 && V_VT(&params->rgvarg[0]) == (VT_BYREF | VT_VARIANT) &&
        V_VARIANTREF(&params->rgvarg[0]) != nullptr)
      target = V_VARIANTREF(&params->rgvarg[0]);
    // The target's old contents are freed before the bitwise move. If that fails, as with a locked
    // array, converted is cleared instead so that it does not leak.
    if (target != nullptr && SUCCEEDED(VariantClear(target))) {
      *target = converted;  // moved: converted is not cleared
    } else {
      VariantClear(&converted);
    }
    if (f.releasevariantvalue != nullptr) f.releasevariantvalue(&answer);
  }
  // Arguments still belong to the caller after invoke, so their strings and object references are
  // given back here whether or not the call succeeded.
  if (f.releasevariantvalue != nullptr) {
    for (auto& arg : args) f.releasevariantvalue(&arg);
  }
  return S_OK;
}
