// The scriptable object the browser hands to page script: a browser object wrapping the hosted
// control's (or a returned sub-object's) dispatch interface, every member reachable by name.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include "np_types.h"
#include "plugin_module.h"

struct QvDispatchObject {
  NPObject header;  // first: the browser sees only this
  NPP npp;
  IDispatch* dispatch;   // one reference
  ITypeInfo2* typeInfo;  // one reference, or null when the object gives none
  QvPluginInstance* owner;
};

// The class table handed to the browser's createobject.
extern NPClass gQvDispatchClass;

// A new object for dispatch with reference count 1, or null when memory runs out.
QvDispatchObject* buildDispatchObject(NPP npp, IDispatch* dispatch,
                                      QvPluginInstance* owner) noexcept;

inline bool isQvDispatchObject(const NPObject* object) noexcept {
  return object != nullptr && object->_class == &gQvDispatchClass;
}
