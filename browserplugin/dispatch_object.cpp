/*
 * Lets page script use a COM object by turning the browser's calls by name into IDispatch calls. A
 * name goes from identifier to text to DISPID, while arguments and results pass through
 * scriptToVariant() and variantToScript(). buildDispatchObject() gives each wrapper its own
 * references to the interface and, where there is one, its type information; qvDeallocate()
 * releases them. The owner pointer is borrowed and turns null on invalidation, so code that
 * follows it must test it first.
 */
#include "dispatch_object.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "event_sink.h"
#include "variant_convert.h"

namespace {

constexpr LCID kNameLocale = LOCALE_USER_DEFAULT;

QvDispatchObject* self(NPObject* object) {
  // Valid only because header is the first member of QvDispatchObject, so both pointers hold the
  // same address.
  return reinterpret_cast<QvDispatchObject*>(object);
}

// The identifier's text, or false for integer identifiers (index access) and missing texts.
bool identifierText(NPIdentifier name, std::string& text) {
  const NPNetscapeFuncs& f = gBrowser.funcs;
  if (f.identifierisstring == nullptr || f.utf8fromidentifier == nullptr) return false;
  if (!f.identifierisstring(name)) return false;
  NPUTF8* utf8 = f.utf8fromidentifier(name);
  if (utf8 == nullptr) return false;
  text = utf8;
  // The browser allocated the text, so it goes back through the browser's memfree, and only after
  // it has been copied.
  if (f.memfree != nullptr) f.memfree(utf8);
  return true;
}

bool lookupDispid(QvDispatchObject* object, const std::string& text, DISPID& dispid) {
  if (object->dispatch == nullptr) return false;
  // A length of -1 makes the count include the terminator: "Open" gives 5, and wide then holds
  // four letters and the zero that GetIDsOfNames needs.
  int units = MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, wide.data(), units);
  LPOLESTR names[] = {wide.data()};
  return SUCCEEDED(object->dispatch->GetIDsOfNames(IID_NULL, names, 1, kNameLocale, &dispid));
}

bool isEventSinkName(const QvDispatchObject* object, const std::string& text) {
  // Each link can be null: the owner after invalidation, the property in rows that have none. The
  // comparison is exact, including case.
  return object->owner != nullptr && object->owner->mimeRow != nullptr &&
         object->owner->mimeRow->eventSinkProperty != nullptr &&
         text == object->owner->mimeRow->eventSinkProperty;
}

bool hasMember(QvDispatchObject* object, DISPID dispid, INVOKEKIND kind) {
  UINT index = 0;
  // Without type information the answer is false for each member. qvInvoke and qvGetProperty do
  // not ask here, so they can still reach a member that this function denies.
  return object->typeInfo != nullptr &&
         SUCCEEDED(object->typeInfo->GetFuncIndexOfMemId(dispid, kind, &index));
}

// Calls a method with the script arguments, converted into DISPPARAMS order (last first).
bool callMethod(QvDispatchObject* object, DISPID dispid, const NPVariant* args, uint32_t count,
                NPVariant* result) {
  std::vector<VARIANT> params;
  try {
    // Running out of memory becomes a plain false, because an exception must not travel into the
    // browser that called.
    params.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // For three arguments, args[0] lands in params[2] and args[2] in params[0].
    VariantInit(&params[count - 1 - i]);
    scriptToVariant(args[i], params[count - 1 - i]);
  }
  DISPPARAMS dp = {count ? params.data() : nullptr, nullptr, count, 0};
  VARIANT ret;
  VariantInit(&ret);
  HRESULT hr = object->dispatch->Invoke(dispid, IID_NULL, kNameLocale, DISPATCH_METHOD, &dp, &ret,
                                        nullptr, nullptr);
  // Must come before ret is cleared, since clearing releases the string or object that the
  // conversion reads. A null result means that the caller does not want the value.
  if (SUCCEEDED(hr) && result != nullptr) variantToScript(object->npp, object->owner, ret, *result);
  VariantClear(&ret);
  // With Invoke the caller keeps ownership of the arguments, so they are cleared here whether or
  // not the call succeeded.
  for (auto& v : params) VariantClear(&v);
  return SUCCEEDED(hr);
}

// Reached through the browser's createobject, called in qvGetValue. The class argument is not
// needed: the control to wrap comes from the instance record in pdata, so no object can be made
// before qvNew has stored a control there.
NPObject* qvAllocate(NPP npp, NPClass*) {
  if (npp == nullptr) return nullptr;
  auto* owner = static_cast<QvPluginInstance*>(npp->pdata);
  if (owner == nullptr || !owner->control) return nullptr;
  return reinterpret_cast<NPObject*>(buildDispatchObject(npp, owner->control.get(), owner));
}

void qvDeallocate(NPObject* object) {
  QvDispatchObject* o = self(object);
  // Only the two COM references belong to the wrapper; npp and owner are borrowed and left alone.
  if (o->typeInfo != nullptr) o->typeInfo->Release();
  if (o->dispatch != nullptr) o->dispatch->Release();
  delete o;
}

// The browser invalidates an instance's objects when the instance goes: they must no longer
// reach the instance record, which is freed.
void qvInvalidate(NPObject* object) {
  self(object)->owner = nullptr;
}

bool qvHasMethod(NPObject* object, NPIdentifier name) {
  std::string text;
  DISPID dispid = DISPID_UNKNOWN;
  if (!identifierText(name, text) || !lookupDispid(self(object), text, dispid)) return false;
  return hasMember(self(object), dispid, INVOKE_FUNC);
}

bool qvInvoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count,
              NPVariant* result) {
  std::string text;
  DISPID dispid = DISPID_UNKNOWN;
  if (!identifierText(name, text) || !lookupDispid(self(object), text, dispid)) return false;
  if (count > 0 && args == nullptr) return false;
  return callMethod(self(object), dispid, args, count, result);
}

bool qvInvokeDefault(NPObject* object, const NPVariant* args, uint32_t count, NPVariant* result) {
  // The other calls get their null test of dispatch from lookupDispid(). A default call has no
  // name to look up, so it tests here.
  if (self(object)->dispatch == nullptr || (count > 0 && args == nullptr)) return false;
  return callMethod(self(object), DISPID_VALUE, args, count, result);
}

bool qvHasProperty(NPObject* object, NPIdentifier name) {
  std::string text;
  if (!identifierText(name, text)) return false;
  DISPID dispid = DISPID_UNKNOWN;
  if (lookupDispid(self(object), text, dispid))
    return hasMember(self(object), dispid, INVOKE_PROPERTYGET);
  return isEventSinkName(self(object), text);
}

bool qvGetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  std::string text;
  DISPID dispid = DISPID_UNKNOWN;
  if (!identifierText(name, text) || !lookupDispid(self(object), text, dispid)) return false;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT ret;
  VariantInit(&ret);
  HRESULT hr = self(object)->dispatch->Invoke(dispid, IID_NULL, kNameLocale, DISPATCH_PROPERTYGET,
                                              &none, &ret, nullptr, nullptr);
  if (SUCCEEDED(hr) && result != nullptr)
    variantToScript(self(object)->npp, self(object)->owner, ret, *result);
  VariantClear(&ret);
  return SUCCEEDED(hr);
}

bool putProperty(QvDispatchObject* o, DISPID dispid, VARIANT& value) {
  // IDispatch requires the new value of a property to be passed as a named argument with this
  // DISPID, hence one argument and one name.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS dp = {&value, &named, 1, 1};
  const VARTYPE vt = V_VT(&value);
  // Objects, arrays and by-reference values are first offered as an assignment by reference and,
  // if the control refuses, as an ordinary put. A plain VT_I4 goes straight to the ordinary put.
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN || (vt & (VT_ARRAY | VT_BYREF)) != 0) {
    if (SUCCEEDED(o->dispatch->Invoke(dispid, IID_NULL, kNameLocale, DISPATCH_PROPERTYPUTREF, &dp,
                                      nullptr, nullptr, nullptr)))
      return true;
  }
  return SUCCEEDED(o->dispatch->Invoke(dispid, IID_NULL, kNameLocale, DISPATCH_PROPERTYPUT, &dp,
                                       nullptr, nullptr, nullptr));
}

bool qvSetProperty(NPObject* object, NPIdentifier name, const NPVariant* value) {
  std::string text;
  if (value == nullptr || !identifierText(name, text)) return false;
  QvDispatchObject* o = self(object);
  VARIANT v;
  VariantInit(&v);
  scriptToVariant(*value, v);
  DISPID dispid = DISPID_UNKNOWN;
  // The control gets the first say, even for the event-sink name. The converted copy can be
  // cleared right after, because the fallback below works on the original script value.
  bool put = lookupDispid(o, text, dispid) && putProperty(o, dispid, v);
  VariantClear(&v);
  if (put) return true;
  // The page hands in its event receiver through the row's event-sink property.
  if (isEventSinkName(o, text) && o->owner->eventSink && value->type == NPVariantType_Object &&
      value->value.objectValue != nullptr) {
    o->owner->eventSink->setScriptObject(value->value.objectValue);
    return true;
  }
  return false;
}

// Fills the slot for removing a property, so script cannot delete members.
bool qvAnswerFalse(NPObject*, NPIdentifier) {
  return false;
}
bool qvEnumerate(NPObject*, NPIdentifier**, uint32_t*) {
  return false;
}
bool qvConstruct(NPObject*, const NPVariant*, uint32_t, NPVariant*) {
  return false;
}

}  // namespace

// The entries must keep the order that NPAPI lays down for NPClass. The address of this table also
// serves as a type mark: isQvDispatchObject() recognises wrappers by it.
NPClass gQvDispatchClass = {
    NP_CLASS_STRUCT_VERSION,
    qvAllocate,
    qvDeallocate,
    qvInvalidate,
    qvHasMethod,
    qvInvoke,
    qvInvokeDefault,
    qvHasProperty,
    qvGetProperty,
    qvSetProperty,
    qvAnswerFalse,
    qvEnumerate,
    qvConstruct,
};

QvDispatchObject* buildDispatchObject(NPP npp, IDispatch* dispatch,
                                      QvPluginInstance* owner) noexcept {
  // The braces zero all members, so typeInfo stays null unless the query below succeeds.
  auto* o = new (std::nothrow) QvDispatchObject{};
  if (o == nullptr) return nullptr;
  o->header._class = &gQvDispatchClass;
  o->header.referenceCount = 1;
  o->npp = npp;
  o->dispatch = dispatch;
  if (dispatch != nullptr) {
    dispatch->AddRef();
    ITypeInfo* info = nullptr;
    if (SUCCEEDED(dispatch->GetTypeInfo(0, 0, &info)) && info != nullptr) {
      // hasMember() needs ITypeInfo2, which offers the lookup by member id. The query adds a
      // reference of its own, so the plain ITypeInfo is released afterwards in either case.
      info->QueryInterface(IID_ITypeInfo2, reinterpret_cast<void**>(&o->typeInfo));
      info->Release();
    }
  }
  o->owner = owner;
  return o;
}
