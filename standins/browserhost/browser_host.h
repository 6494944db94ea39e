// A browser for the plug-in to live in: the browser function table with working identifiers,
// objects, invoke, evaluate and memory, the plug-in's loading and instances in real child
// windows, and a small script side (arrays, event receivers, plain objects).
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "np_types.h"

namespace browserhost {

// The table the browser hands to NP_Initialize, complete as a browser of table version 27.
NPNetscapeFuncs& browserFuncs();
NPIdentifier intIdentifier(int32_t value);

// Counters the tests read: host memory blocks not yet freed, objects created by the browser
// (createobject and the host's own script objects) and not yet deallocated.
long outstandingMemory();
long liveObjects();
// What the plug-in last set with setvalue.
int setValueCalls();

// Script values.
NPVariant voidValue();
NPVariant nullValue();
NPVariant boolValue(bool value);
NPVariant intValue(int32_t value);
NPVariant doubleValue(double value);
// Borrows text: valid while text lives.
NPVariant stringValue(const std::string& text);
NPVariant objectValue(NPObject* object);
// Readable form: void, null, true, int:5, double:1.5, 'text', [a, b], object.
std::string describe(const NPVariant& value);
void release(NPVariant& value);

// Member access the way page script does it, through the object's class.
bool call(NPObject* object, const char* method, const std::vector<NPVariant>& args,
          NPVariant* result);
bool callDefault(NPObject* object, const std::vector<NPVariant>& args, NPVariant* result);
bool get(NPObject* object, const char* property, NPVariant* result);
bool set(NPObject* object, const char* property, const NPVariant& value);
bool hasMethod(NPObject* object, const char* name);
bool hasProperty(NPObject* object, const char* name);
NPObject* retain(NPObject* object);
void releaseObject(NPObject* object);

// A script object that records every method called on it and answers from a table.
struct Receiver {
  NPObject* object = nullptr;  // one reference, the test's
  struct Call {
    std::string method;
    std::vector<std::string> args;
  };
  std::vector<Call> calls() const;
  void answer(const std::string& method, const NPVariant& value);  // value copied
};
Receiver newReceiver();
// A plain script object with no members: what a script function looks like to a plug-in.
NPObject* newPlainObject();
// Elements of a host script array, described; empty when the object is not one.
std::vector<std::string> arrayItems(NPObject* object);
bool isArray(NPObject* object);

// The plug-in library, loaded as a browser loads it.
class Plugin {
 public:
  // From a DLL path.
  bool load(const std::wstring& path);
  // From functions linked into the caller.
  void useFunctions(NP_GetEntryPointsFunc entry, NP_InitializeFunc init, NP_ShutdownFunc shutdown);
  NPError getEntryPoints();
  NPError initialize();
  NPError shutdown();
  void unload();
  NPPluginFuncs& table() { return table_; }
  NP_GetEntryPointsFunc entryPoints() const { return entry_; }
  NP_InitializeFunc initializer() const { return init_; }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
  NP_GetEntryPointsFunc entry_ = nullptr;
  NP_InitializeFunc init_ = nullptr;
  NP_ShutdownFunc shutdown_ = nullptr;
  NPPluginFuncs table_{};
};

// One embed element: NPP_New with its type and attributes, a real child window for
// NPP_SetWindow, the scriptable object, NPP_Destroy (after which its objects are invalidated).
class Instance {
 public:
  Instance(Plugin& plugin, HWND parent, RECT area);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  NPError create(const char* mimeType);
  NPError setWindow();
  NPError setWindow(int width, int height);
  NPObject* scriptable();  // the browser's reference, released by destroy
  NPError destroy();
  HWND window() const { return window_; }
  NPP npp() { return &npp_; }

 private:
  Plugin& plugin_;
  NPP_t npp_{};
  HWND window_ = nullptr;
  NPWindow description_{};
  std::vector<NPObject*> scriptables_;
  bool created_ = false;
};

// The window that stands for the browser's page: a top-level window of the host's own class.
HWND createPageWindow(const wchar_t* title, int width, int height);
// Pumps pending messages of this thread.
void pump();

}  // namespace browserhost
