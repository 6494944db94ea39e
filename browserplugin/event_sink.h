// The page control's event receiver: each event of _IPXPageAddinEvents becomes a call of the
// method of the same name on the script object the page set as its event sink.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include "np_types.h"

// Made through com::Object, which counts its references and holds a module lock while it lives.
class QvNPObjectDispatch : public IDispatch {
 public:
  // A new receiver with one reference, or null when memory runs out.
  static QvNPObjectDispatch* create(NPP npp) noexcept;
  explicit QvNPObjectDispatch(NPP npp) noexcept;
  void* findInterface(REFIID iid) noexcept;

  // Takes a script reference to object and makes it the target, dropping the previous one.
  void setScriptObject(NPObject* object) noexcept;
  NPObject* scriptObject() const noexcept { return script_; }
  // The instance is going: drop the script object and forward nothing more.
  void detach() noexcept {
    setScriptObject(nullptr);
    npp_ = nullptr;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID iid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) override;

 protected:
  ~QvNPObjectDispatch();

 private:
  NPObject* script_ = nullptr;
  NPP npp_;
};

// The names the events are forwarded under, by DISPID; null for DISPIDs without one.
const char* eventMethodName(DISPID dispid) noexcept;

// Drops the process-wide type information of the event interface (library unload).
void releaseEventTypeInfo() noexcept;
