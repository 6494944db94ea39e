/*
 * Plays the browser's side of the NPAPI plugin interface inside one process, so that a plugin can
 * be loaded, given a window, scripted and torn down without a real browser. Plugin fetches the
 * entry points and hands the plugin the table from browserFuncs; Instance then drives one embedded
 * plugin through that plugin's own table. Script values pass as NPVariants, and reference-counted
 * host objects stand for the page's window, arrays and call recorders. Identifiers, object lists,
 * counters and the browser window are process-wide and have no locking. Call getEntryPoints before
 * creating an Instance, because newp, setwindow, getvalue and destroy come from the table it
 * fills.
 */
#include "browser_host.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace browserhost {
namespace {

// Identifiers live for the process, as in a browser.
struct Identifier {
  // Selects the meaningful field: name when true, number when false. The two kinds are interned in
  // separate maps, so the string "7" and the integer 7 are different identifiers.
  bool isString;
  std::string name;
  int32_t number;
};
std::map<std::string, Identifier*>& stringIds() {
  static std::map<std::string, Identifier*> ids;
  return ids;
}
std::map<int32_t, Identifier*>& intIds() {
  static std::map<int32_t, Identifier*> ids;
  return ids;
}

// Counts blocks, not bytes: up by one in NPN_MemAlloc, down by one in NPN_MemFree. The host's own
// string copies go through the same pair, so strings stored in arrays and receiver answers are
// included until they are released.
long sMemory = 0;
long sObjects = 0;
int sSetValueCalls = 0;
HWND sBrowserWindow = nullptr;

void* NPN_MemAlloc(uint32_t size) {
  // A request for zero bytes still gets a one-byte block, so null means failure and not an empty
  // allocation.
  void* p = std::malloc(size ? size : 1);
  if (p != nullptr) ++sMemory;
  return p;
}
void NPN_MemFree(void* p) {
  if (p == nullptr) return;
  --sMemory;
  std::free(p);
}
uint32_t NPN_MemFlush(uint32_t) {
  return 0;
}

NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name) {
  if (name == nullptr) return nullptr;
  auto& ids = stringIds();
  // Interning gives equal names the same pointer, which lets a plugin compare identifiers by
  // address. The entries are allocated separately and never freed, so a pointer that a plugin has
  // cached stays valid.
  auto it = ids.find(name);
  if (it != ids.end()) return it->second;
  auto* id = new Identifier{true, name, 0};
  ids[name] = id;
  return id;
}
void NPN_GetStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* out) {
  for (int32_t i = 0; i < count; ++i) out[i] = NPN_GetStringIdentifier(names[i]);
}
NPIdentifier NPN_GetIntIdentifier(int32_t value) {
  auto& ids = intIds();
  auto it = ids.find(value);
  if (it != ids.end()) return it->second;
  auto* id = new Identifier{false, "", value};
  ids[value] = id;
  return id;
}
bool NPN_IdentifierIsString(NPIdentifier id) {
  return id != nullptr && static_cast<Identifier*>(id)->isString;
}
NPUTF8* NPN_UTF8FromIdentifier(NPIdentifier id) {
  if (!NPN_IdentifierIsString(id)) return nullptr;
  const std::string& name = static_cast<Identifier*>(id)->name;
  // The copy includes the terminating NUL, so "push" takes five bytes. It belongs to the caller,
  // who must return it through NPN_MemFree to keep the block count balanced.
  auto* copy = static_cast<NPUTF8*>(NPN_MemAlloc(static_cast<uint32_t>(name.size() + 1)));
  std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}
int32_t NPN_IntFromIdentifier(NPIdentifier id) {
  // String and null identifiers yield 0, the same as the integer 0, so a caller that must tell
  // them apart has to test NPN_IdentifierIsString as well.
  return id != nullptr && !static_cast<Identifier*>(id)->isString
             ? static_cast<Identifier*>(id)->number
             : 0;
}

// Objects the browser allocates itself, for classes without allocate, are plain blocks.
std::set<NPObject*>& browserObjects() {
  // Holds each live object made by NPN_CreateObject, including those whose class allocated them.
  // Membership decides whether a final release lowers sObjects.
  static std::set<NPObject*> objects;
  return objects;
}
std::map<NPP, std::vector<NPObject*>>& objectsByInstance() {
  // Lists objects under the NPP they were created for, so that Instance::destroy can invalidate
  // them. The lists hold no references; NPN_ReleaseObject takes an object out when it dies.
  static std::map<NPP, std::vector<NPObject*>> objects;
  return objects;
}

NPObject* NPN_CreateObject(NPP npp, NPClass* cls) {
  if (cls == nullptr) return nullptr;
  NPObject* object = cls->allocate ? cls->allocate(npp, cls)
                                   : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
  if (object == nullptr) return nullptr;
  // Class and count are written after allocate returns, so an allocate function need not set them,
  // and whatever it put there is overwritten. The creator starts with the single reference.
  object->_class = cls;
  object->referenceCount = 1;
  ++sObjects;
  browserObjects().insert(object);
  if (npp != nullptr) objectsByInstance()[npp].push_back(object);
  return object;
}
NPObject* NPN_RetainObject(NPObject* object) {
  if (object != nullptr) ++object->referenceCount;
  return object;
}
void NPN_ReleaseObject(NPObject* object) {
  if (object == nullptr || --object->referenceCount != 0) return;
  // The bookkeeping is cleared before the memory goes, because a new object could later get the
  // same address and be mistaken for this one. An object that did not come from NPN_CreateObject
  // is not in the set and leaves the count alone.
  if (browserObjects().erase(object) != 0) --sObjects;
  for (auto& [npp, list] : objectsByInstance()) std::erase(list, object);
  if (object->_class != nullptr && object->_class->deallocate != nullptr)
    object->_class->deallocate(object);
  else
    std::free(object);
}
bool NPN_Invoke(NPP, NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count,
                NPVariant* result) {
  if (object == nullptr || object->_class == nullptr || object->_class->invoke == nullptr)
    return false;
  // Preset to void so that a method which succeeds without storing a result still leaves a defined
  // value. hostInvoke depends on this for receiver methods that have no prepared answer.
  if (result != nullptr) result->type = NPVariantType_Void;
  return object->_class->invoke(object, name, args, count, result);
}
bool NPN_InvokeDefault(NPP, NPObject* object, const NPVariant* args, uint32_t count,
                       NPVariant* result) {
  if (object == nullptr || object->_class->invokeDefault == nullptr) return false;
  return object->_class->invokeDefault(object, args, count, result);
}
void NPN_ReleaseVariantValue(NPVariant* value) {
  if (value == nullptr) return;
  if (value->type == NPVariantType_String)
    NPN_MemFree(const_cast<NPUTF8*>(value->value.stringValue.UTF8Characters));
  else if (value->type == NPVariantType_Object)
    NPN_ReleaseObject(value->value.objectValue);
  // Marking the variant void makes a second release of the same variant do nothing, instead of
  // freeing the string or dropping the reference twice.
  value->type = NPVariantType_Void;
}

// Host script objects.
struct HostObject {
  // Must stay the first member: host() and hostAllocate cast between NPObject and HostObject,
  // which works only while both start at the same address.
  NPObject header;
  enum Kind { kPlain, kArray, kReceiver } kind;
  std::vector<NPVariant> items;  // array elements, owned
  // Arguments are kept as describe() text, not as variants, so a recorded call holds no references
  // and does not keep plugin objects alive.
  std::vector<Receiver::Call> calls;
  std::map<std::string, NPVariant> answers;  // owned
};
HostObject* host(NPObject* o) {
  // Valid only for objects whose class is sHostClass; isArray checks the class before it uses this
  // cast.
  return reinterpret_cast<HostObject*>(o);
}

NPVariant copyValue(const NPVariant& v) {
  // The plain copy carries over type, numbers and string length; the branches below then give the
  // copy its own string block or its own object reference. Each result therefore needs one
  // NPN_ReleaseVariantValue. A three-byte string gets a four-byte block, the last byte being a NUL
  // that the length does not count.
  NPVariant c = v;
  if (v.type == NPVariantType_String) {
    auto* text = static_cast<NPUTF8*>(NPN_MemAlloc(v.value.stringValue.UTF8Length + 1));
    if (v.value.stringValue.UTF8Length)
      std::memcpy(text, v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
    text[v.value.stringValue.UTF8Length] = '\0';
    c.value.stringValue.UTF8Characters = text;
  } else if (v.type == NPVariantType_Object) {
    NPN_RetainObject(v.value.objectValue);
  }
  return c;
}

NPObject* hostAllocate(NPP, NPClass*) {
  return reinterpret_cast<NPObject*>(new HostObject{});
}
void hostDeallocate(NPObject* o) {
  // Elements and answers are owned copies, so they are released before the object is deleted.
  // Releasing an array held inside this one can lead back into this function for the inner array.
  for (auto& item : host(o)->items) NPN_ReleaseVariantValue(&item);
  for (auto& [name, value] : host(o)->answers) NPN_ReleaseVariantValue(&value);
  delete host(o);
}
std::string nameOf(NPIdentifier id) {
  return NPN_IdentifierIsString(id) ? static_cast<Identifier*>(id)->name : std::string();
}
bool hostHasMethod(NPObject* o, NPIdentifier name) {
  return host(o)->kind == HostObject::kReceiver ||
         (host(o)->kind == HostObject::kArray && nameOf(name) == "push");
}
bool hostInvoke(NPObject* o, NPIdentifier name, const NPVariant* args, uint32_t count,
                NPVariant* result) {
  HostObject* h = host(o);
  if (h->kind == HostObject::kArray && nameOf(name) == "push") {
    // The caller keeps ownership of its arguments, so the array stores copies. As in script, push
    // returns the new length: two values pushed onto an array of three give 5.
    for (uint32_t i = 0; i < count; ++i) h->items.push_back(copyValue(args[i]));
    if (result) *result = intValue(static_cast<int32_t>(h->items.size()));
    return true;
  }
  if (h->kind == HostObject::kReceiver && NPN_IdentifierIsString(name)) {
    Receiver::Call call{nameOf(name), {}};
    for (uint32_t i = 0; i < count; ++i) call.args.push_back(describe(args[i]));
    h->calls.push_back(call);
    // The call is recorded whether or not an answer was prepared. The result is a fresh copy, so
    // the caller can release it and the same answer serves later calls.
    auto it = h->answers.find(call.method);
    if (result != nullptr && it != h->answers.end()) *result = copyValue(it->second);
    return true;
  }
  return false;
}
bool hostHasProperty(NPObject* o, NPIdentifier name) {
  // Integer names are accepted whatever their value; the range is checked when hostGetProperty
  // reads the element.
  return host(o)->kind == HostObject::kArray &&
         (nameOf(name) == "length" || !NPN_IdentifierIsString(name));
}
bool hostGetProperty(NPObject* o, NPIdentifier name, NPVariant* result) {
  HostObject* h = host(o);
  if (h->kind != HostObject::kArray) return false;
  if (nameOf(name) == "length") {
    *result = intValue(static_cast<int32_t>(h->items.size()));
    return true;
  }
  // A string name converts to 0 here, so without the string test that follows, an unknown property
  // name would read element 0. With three elements, indexes 0 to 2 succeed and -1 or 3 return
  // false.
  int32_t index = NPN_IntFromIdentifier(name);
  if (NPN_IdentifierIsString(name) || index < 0 || index >= static_cast<int32_t>(h->items.size()))
    return false;
  *result = copyValue(h->items[static_cast<size_t>(index)]);
  return true;
}
bool hostNo(NPObject*, NPIdentifier) {
  return false;
}
bool hostNoSet(NPObject*, NPIdentifier, const NPVariant*) {
  return false;
}
bool hostNoDefault(NPObject*, const NPVariant*, uint32_t, NPVariant*) {
  return false;
}

// The initialiser is positional, so the order must match NPClass: the null after hostDeallocate is
// invalidate, and the two at the end are enumerate and construct. The address of this table also
// identifies host objects in isArray.
NPClass sHostClass = {NP_CLASS_STRUCT_VERSION,
                      hostAllocate,
                      hostDeallocate,
                      nullptr,
                      hostHasMethod,
                      hostInvoke,
                      hostNoDefault,
                      hostHasProperty,
                      hostGetProperty,
                      hostNoSet,
                      hostNo,
                      nullptr,
                      nullptr};

NPObject* newHostObject(HostObject::Kind kind) {
  // Created without an NPP, so host objects are not listed under an instance and are not
  // invalidated when one is destroyed. They live until their last reference is released.
  NPObject* o = NPN_CreateObject(nullptr, &sHostClass);
  host(o)->kind = kind;
  return o;
}

bool NPN_Evaluate(NPP, NPObject* scope, NPString* script, NPVariant* result) {
  if (scope == nullptr || script == nullptr || result == nullptr) return false;
  // Built from pointer and length, since an NPString need not end in a NUL. The comparison is
  // exact, down to the semicolon. On success the new array's only reference passes to the caller
  // through result.
  std::string text(script->UTF8Characters, script->UTF8Length);
  if (text != "new Array();") return false;  // the only script this page runs
  *result = objectValue(newHostObject(HostObject::kArray));
  return true;
}

NPObject* sWindowObject = nullptr;

NPError NPN_GetValue(NPP, NPNVariable variable, void* value) {
  if (value == nullptr) return NPERR_INVALID_PARAM;
  if (variable == NPNVWindowNPObject) {
    // Made on first request and then shared. The static pointer keeps the creation reference and
    // each caller gets one more, so a plugin that releases what it received does not destroy the
    // object. From then on it adds one to liveObjects().
    if (sWindowObject == nullptr) sWindowObject = newHostObject(HostObject::kPlain);
    *static_cast<NPObject**>(value) = NPN_RetainObject(sWindowObject);
    return NPERR_NO_ERROR;
  }
  if (variable == NPNVnetscapeWindow) {
    *static_cast<HWND*>(value) = sBrowserWindow;
    return NPERR_NO_ERROR;
  }
  return NPERR_GENERIC_ERROR;
}
NPError NPN_SetValue(NPP, NPPVariable, void*) {
  // Accepts whatever variable is set and discards the value; setValueCalls() reports just the
  // number of calls.
  ++sSetValueCalls;
  return NPERR_NO_ERROR;
}

LRESULT CALLBACK pageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The window classes have no background brush, so the white fill is done here. Returning 1 tells
  // Windows that the background has been erased.
  if (message == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(window, &r);
    FillRect(reinterpret_cast<HDC>(wParam), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
constexpr wchar_t kPageClass[] = L"BrowserHostPage";
constexpr wchar_t kEmbedClass[] = L"BrowserHostEmbed";

void registerClasses() {
  // The static initialiser runs once per process, so both createPageWindow and the Instance
  // constructor can call this in either order without registering a class twice.
  static bool done = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = pageWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kPageClass;
    RegisterClassW(&wc);
    wc.lpszClassName = kEmbedClass;
    // Set after the page class is registered, so it applies to the embed class alone: a change of
    // width or height repaints the whole embedded window.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    RegisterClassW(&wc);
    return true;
  }();
  (void)done;
}

}  // namespace

NPNetscapeFuncs& browserFuncs() {
  // Built once and kept for the process, so a plugin may hold on to the pointer it gets in
  // NP_Initialize. Value initialisation leaves the functions not assigned below as null.
  static NPNetscapeFuncs funcs = [] {
    NPNetscapeFuncs f{};
    f.size = sizeof(NPNetscapeFuncs);
    f.version = 27;
    f.memalloc = NPN_MemAlloc;
    f.memfree = NPN_MemFree;
    f.memflush = NPN_MemFlush;
    f.getvalue = NPN_GetValue;
    f.setvalue = NPN_SetValue;
    f.getstringidentifier = NPN_GetStringIdentifier;
    f.getstringidentifiers = NPN_GetStringIdentifiers;
    f.getintidentifier = NPN_GetIntIdentifier;
    f.identifierisstring = NPN_IdentifierIsString;
    f.utf8fromidentifier = NPN_UTF8FromIdentifier;
    f.intfromidentifier = NPN_IntFromIdentifier;
    f.createobject = NPN_CreateObject;
    f.retainobject = NPN_RetainObject;
    f.releaseobject = NPN_ReleaseObject;
    f.invoke = NPN_Invoke;
    f.invokeDefault = NPN_InvokeDefault;
    f.evaluate = NPN_Evaluate;
    f.releasevariantvalue = NPN_ReleaseVariantValue;
    return f;
  }();
  return funcs;
}

NPIdentifier intIdentifier(int32_t value) {
  return NPN_GetIntIdentifier(value);
}
long outstandingMemory() {
  return sMemory;
}
long liveObjects() {
  return sObjects;
}
int setValueCalls() {
  return sSetValueCalls;
}

NPVariant voidValue() {
  NPVariant v{};
  v.type = NPVariantType_Void;
  return v;
}
NPVariant nullValue() {
  NPVariant v{};
  v.type = NPVariantType_Null;
  return v;
}
NPVariant boolValue(bool value) {
  NPVariant v{};
  v.type = NPVariantType_Bool;
  v.value.boolValue = value;
  return v;
}
NPVariant intValue(int32_t value) {
  NPVariant v{};
  v.type = NPVariantType_Int32;
  v.value.intValue = value;
  return v;
}
NPVariant doubleValue(double value) {
  NPVariant v{};
  v.type = NPVariantType_Double;
  v.value.doubleValue = value;
  return v;
}
NPVariant stringValue(const std::string& text) {
  NPVariant v{};
  v.type = NPVariantType_String;
  // Borrows the text's buffer without copying. The string must outlive the variant, and the
  // variant must not go to release(), which would free memory that did not come from NPN_MemAlloc.
  // Use copyValue where a value has to be kept.
  v.value.stringValue = {text.data(), static_cast<uint32_t>(text.size())};
  return v;
}
NPVariant objectValue(NPObject* object) {
  NPVariant v{};
  v.type = NPVariantType_Object;
  // Takes no reference of its own. The variant either carries one the caller already holds, as in
  // NPN_Evaluate, or just lends the object for the length of a call.
  v.value.objectValue = object;
  return v;
}

std::string describe(const NPVariant& v) {
  switch (v.type) {
    case NPVariantType_Void:
      return "void";
    case NPVariantType_Null:
      return "null";
    case NPVariantType_Bool:
      return v.value.boolValue ? "true" : "false";
    case NPVariantType_Int32:
      return "int:" + std::to_string(v.value.intValue);
    case NPVariantType_Double: {
      char text[64];
      // %g keeps six significant digits and drops trailing zeros, so 0.5 gives "double:0.5" and
      // 2.0 gives "double:2". The prefix keeps the latter distinct from "int:2".
      snprintf(text, sizeof text, "double:%g", v.value.doubleValue);
      return text;
    }
    case NPVariantType_String: {
      std::string text = "'";
      if (v.value.stringValue.UTF8Characters != nullptr)
        text.append(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
      text += "'";
      return text;
    }
    case NPVariantType_Object: {
      if (v.value.objectValue == nullptr) return "object:none";
      if (isArray(v.value.objectValue)) {
        std::string text = "[";
        for (const auto& item : host(v.value.objectValue)->items) {
          // The text starts as "[" and no description is empty, so a length above 1 means an
          // element has already been written. Elements 1, "a" and null give "[int:1, 'a', null]",
          // and an empty array gives "[]".
          if (text.size() > 1) text += ", ";
          text += describe(item);
        }
        return text + "]";
      }
      return "object";
    }
  }
  return "?";
}

void release(NPVariant& value) {
  NPN_ReleaseVariantValue(&value);
}

bool call(NPObject* object, const char* method, const std::vector<NPVariant>& args,
          NPVariant* result) {
  // Goes straight to the object's class, as a page's script would reach a plugin object, so object
  // must not be null. The caller owns whatever comes back in result and passes it to release().
  if (result) *result = voidValue();
  if (object->_class->invoke == nullptr) return false;
  return object->_class->invoke(object, NPN_GetStringIdentifier(method), args.data(),
                                static_cast<uint32_t>(args.size()), result);
}
bool callDefault(NPObject* object, const std::vector<NPVariant>& args, NPVariant* result) {
  if (result) *result = voidValue();
  return object->_class->invokeDefault(object, args.data(), static_cast<uint32_t>(args.size()),
                                       result);
}
bool get(NPObject* object, const char* property, NPVariant* result) {
  *result = voidValue();
  return object->_class->getProperty(object, NPN_GetStringIdentifier(property), result);
}
bool set(NPObject* object, const char* property, const NPVariant& value) {
  return object->_class->setProperty(object, NPN_GetStringIdentifier(property), &value);
}
bool hasMethod(NPObject* object, const char* name) {
  return object->_class->hasMethod(object, NPN_GetStringIdentifier(name));
}
bool hasProperty(NPObject* object, const char* name) {
  return object->_class->hasProperty(object, NPN_GetStringIdentifier(name));
}
NPObject* retain(NPObject* object) {
  return NPN_RetainObject(object);
}
void releaseObject(NPObject* object) {
  NPN_ReleaseObject(object);
}

std::vector<Receiver::Call> Receiver::calls() const {
  // Returns a snapshot; calls made afterwards do not appear in it.
  return host(object)->calls;
}
void Receiver::answer(const std::string& method, const NPVariant& value) {
  auto& answers = host(object)->answers;
  auto it = answers.find(method);
  // An earlier answer for the same method is released before it is replaced, or its string or
  // reference would leak. The new one is copied, so the caller still owns the value it passed in.
  if (it != answers.end()) NPN_ReleaseVariantValue(&it->second);
  answers[method] = copyValue(value);
}
Receiver newReceiver() {
  return Receiver{newHostObject(HostObject::kReceiver)};
}
NPObject* newPlainObject() {
  return newHostObject(HostObject::kPlain);
}
bool isArray(NPObject* object) {
  return object != nullptr && object->_class == &sHostClass &&
         host(object)->kind == HostObject::kArray;
}
std::vector<std::string> arrayItems(NPObject* object) {
  std::vector<std::string> items;
  // Something that is not a host array gives an empty list, the same as an array without elements;
  // isArray tells the two apart.
  if (!isArray(object)) return items;
  for (const auto& item : host(object)->items) items.push_back(describe(item));
  return items;
}

bool Plugin::load(const std::wstring& path) {
  // The altered search path makes Windows look for the plugin's dependent DLLs in the plugin's own
  // folder instead of this program's. It is meant for an absolute path.
  module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module_ == nullptr) return false;
  entry_ = reinterpret_cast<NP_GetEntryPointsFunc>(
      reinterpret_cast<void*>(GetProcAddress(module_, "NP_GetEntryPoints")));
  init_ = reinterpret_cast<NP_InitializeFunc>(
      reinterpret_cast<void*>(GetProcAddress(module_, "NP_Initialize")));
  shutdown_ = reinterpret_cast<NP_ShutdownFunc>(
      reinterpret_cast<void*>(GetProcAddress(module_, "NP_Shutdown")));
  // When an export is missing the module stays loaded, and unload() is what frees it.
  return entry_ != nullptr && init_ != nullptr && shutdown_ != nullptr;
}
void Plugin::useFunctions(NP_GetEntryPointsFunc entry, NP_InitializeFunc init,
                          NP_ShutdownFunc shutdown) {
  // Supplies entry points that are already in the process in place of load(). It leaves module_
  // alone, so a later unload() frees no more than load() had opened.
  entry_ = entry;
  init_ = init;
  shutdown_ = shutdown;
}
NPError Plugin::getEntryPoints() {
  // Cleared on each call so that no pointers survive from an earlier load. The size is filled in
  // first because the plugin can read it to learn how much of the table it may write.
  table_ = NPPluginFuncs{};
  table_.size = sizeof(NPPluginFuncs);
  return entry_(&table_);
}
NPError Plugin::initialize() {
  return init_(&browserFuncs());
}
NPError Plugin::shutdown() {
  return shutdown_();
}
void Plugin::unload() {
  if (module_ != nullptr) FreeLibrary(module_);
  // Makes a repeated unload() harmless. The entry points and table_ still hold addresses inside
  // the freed module, so they must not be called until they have been fetched again.
  module_ = nullptr;
}

Instance::Instance(Plugin& plugin, HWND parent, RECT area) : plugin_(plugin) {
  registerClasses();
  window_ = CreateWindowExW(0, kEmbedClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, area.left,
                            area.top, area.right - area.left, area.bottom - area.top, parent,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  // Only a fallback for tests without createPageWindow: the first parent becomes the window
  // reported for NPNVnetscapeWindow, and later instances do not change it.
  if (sBrowserWindow == nullptr) sBrowserWindow = parent;
}

Instance::~Instance() {
  // The plugin's instance goes before its window, so the plugin can still use the window handle
  // while it cleans up.
  if (created_) destroy();
  if (window_ != nullptr) DestroyWindow(window_);
}

NPError Instance::create(const char* mimeType) {
  // The names and values are parallel arrays, and their length must match the count of 2 passed to
  // newp. The width here is just the page's attribute text; the real size reaches the plugin
  // through setWindow.
  char* names[] = {const_cast<char*>("type"), const_cast<char*>("width")};
  char* values[] = {const_cast<char*>(mimeType), const_cast<char*>("400")};
  created_ = true;
  return plugin_.table().newp(const_cast<char*>(mimeType), &npp_, 1 /* NP_EMBED */, 2, names,
                              values, nullptr);
}

NPError Instance::setWindow() {
  RECT r;
  GetClientRect(window_, &r);
  // A client rectangle starts at 0,0, so right and bottom are the width and height. This reports
  // the current size to the plugin without changing it.
  return setWindow(r.right, r.bottom);
}

NPError Instance::setWindow(int width, int height) {
  SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  description_.window = window_;
  description_.x = 0;
  description_.y = 0;
  description_.width = static_cast<uint32_t>(width);
  description_.height = static_cast<uint32_t>(height);
  // NPRect is ordered top, left, bottom, right, so height comes before width: a 400 by 300 window
  // gives {0, 0, 300, 400}. Its fields are 16 bits wide, unlike the width and height above.
  description_.clipRect = {0, 0, static_cast<uint16_t>(height), static_cast<uint16_t>(width)};
  description_.type = NPWindowTypeWindow;
  return plugin_.table().setwindow(&npp_, &description_);
}

NPObject* Instance::scriptable() {
  NPObject* object = nullptr;
  if (plugin_.table().getvalue(&npp_, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR)
    return nullptr;
  // The plugin hands over a reference with the object, and destroy() gives it back. Callers must
  // not release the result themselves, and need retain() to use it after destroy(). Two calls
  // store two entries, matching two references.
  if (object != nullptr) scriptables_.push_back(object);
  return object;
}

NPError Instance::destroy() {
  // Cleared first, so the destructor does not destroy the instance a second time after an explicit
  // call.
  created_ = false;
  NPSavedData* saved = nullptr;
  // Runs before the object list is read: objects the plugin lets go of for good in its destroy
  // function leave the list through NPN_ReleaseObject, and so are not invalidated after they are
  // gone.
  NPError result = plugin_.table().destroy(&npp_, &saved);
  // As a browser does: the instance's objects are invalidated, then the page's references go.
  auto owned = objectsByInstance()[&npp_];
  // Walks a copy of the list, because an object released during invalidation would change the
  // original while it is being traversed.
  for (NPObject* object : owned)
    if (object->_class->invalidate != nullptr) object->_class->invalidate(object);
  for (NPObject* object : scriptables_) NPN_ReleaseObject(object);
  scriptables_.clear();
  // Objects the plugin still holds lose their list entry but stay in browserObjects(), so
  // liveObjects() keeps counting them as leaks.
  objectsByInstance().erase(&npp_);
  return result;
}

HWND createPageWindow(const wchar_t* title, int width, int height) {
  registerClasses();
  HWND window =
      CreateWindowExW(0, kPageClass, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 20,
                      20, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Replaces any earlier browser window, including one taken from an Instance's parent. The size
  // given is that of the outer frame, so the client area is smaller than width by height.
  sBrowserWindow = window;
  return window;
}

void pump() {
  MSG msg;
  // Handles what is queued, including messages posted while it runs, and returns as soon as the
  // queue is empty instead of waiting. A WM_QUIT is removed like any other message and does not
  // end the loop.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace browserhost
