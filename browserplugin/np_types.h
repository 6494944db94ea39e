// The Netscape plug-in interface as the browser defines it: structures, numbers and calling
// conventions at their published layouts. Only what this plug-in and its test browser use.
#pragma once

#include <cstdint>

#ifdef _WIN32
// Only the three exported NP_ functions carry this convention. The NPP_ and NPN_ pointer types
// below name none and so use the compiler's default; on 32-bit Windows a mismatch between the two
// sides would corrupt the stack.
#define NP_EXPORT_CALL __stdcall
#else
#define NP_EXPORT_CALL
#endif

extern "C" {

typedef int16_t NPError;
typedef int16_t NPReason;
typedef char* NPMIMEType;
typedef unsigned char NPBool;
typedef char NPUTF8;
// An opaque handle for a method or property name. The same name gives the same handle, so
// identifiers are compared as pointers and never dereferenced.
typedef void* NPIdentifier;

// The browser passes this record's address to each instance call, and pdata leads from there to
// the plug-in's own state: the event receiver's Invoke reads its QvPluginInstance from it.
typedef struct _NPP {
  void* pdata;  // the plug-in's
  void* ndata;  // the browser's
} NPP_t;
typedef NPP_t* NPP;

// The underlying type is NPError itself, so each constant can be returned without narrowing.
enum : NPError {
  NPERR_NO_ERROR = 0,
  NPERR_GENERIC_ERROR = 1,
  NPERR_INVALID_INSTANCE_ERROR = 2,
  NPERR_INVALID_FUNCTABLE_ERROR = 3,
  NPERR_MODULE_LOAD_FAILED_ERROR = 4,
  NPERR_OUT_OF_MEMORY_ERROR = 5,
  NPERR_INVALID_PLUGIN_ERROR = 6,
  NPERR_INVALID_PLUGIN_DIR_ERROR = 7,
  NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
  NPERR_INVALID_PARAM = 9,
};

// The edges run top, left, bottom, right, while a Win32 RECT starts with left; copying by position
// would swap the axes.
typedef struct _NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
} NPRect;

typedef enum { NPWindowTypeWindow = 1, NPWindowTypeDrawable } NPWindowType;

typedef struct _NPWindow {
  void* window;  // HWND for a windowed instance
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  NPWindowType type;
} NPWindow;

typedef struct _NPSavedData {
  int32_t len;
  void* buf;
} NPSavedData;

typedef struct _NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
} NPStream;

// Stays an incomplete type: code can pass the pointer on but cannot look inside.
typedef struct _NPPrint NPPrint;

// The numbers are part of the binary interface and have a gap: without its explicit 15, the last
// constant would become 5 and ask for something else.
typedef enum {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4,
  NPPVpluginScriptableNPObject = 15,
} NPPVariable;

// A separate numbering from NPPVariable: 15 here asks the browser for the window object, while 15
// there asks the plug-in for its scriptable object.
typedef enum {
  NPNVnetscapeWindow = 3,
  NPNVWindowNPObject = 15,
  NPNVPluginElementNPObject = 16,
} NPNVariable;

// Scripting.
typedef struct NPObject NPObject;
// Declared ahead because the allocate function type names NPClass before the structure is defined.
typedef struct NPClass NPClass;

// The length counts bytes, and the characters need not end in a zero, so read exactly UTF8Length
// bytes.
typedef struct _NPString {
  const NPUTF8* UTF8Characters;
  uint32_t UTF8Length;
} NPString;

// Void is 0, so a zero-filled variant reads as the script's undefined; Null is the script's null.
typedef enum {
  NPVariantType_Void,
  NPVariantType_Null,
  NPVariantType_Bool,
  NPVariantType_Int32,
  NPVariantType_Double,
  NPVariantType_String,
  NPVariantType_Object
} NPVariantType;

// type tells which union member may be read. A String or Object result owns what it points to
// until releasevariantvalue is called on it, while variants received as arguments are only
// borrowed for the call.
typedef struct _NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
} NPVariant;

typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
// Called when the owning instance goes away while references to the object remain; the object's
// memory must last until deallocate.
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
// True means the call was handled and result is filled; after false the caller must not read
// result.
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args,
                                           uint32_t argCount, NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name,
                                         const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
// The callee allocates the identifier array with the browser's memalloc, and the browser frees it.
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

// Tells the browser how far the class table reaches: enumerate is read from version 2 on and
// construct from version 3 on.
#define NP_CLASS_STRUCT_VERSION 3

// Objects point to this table through _class, so it must outlive them; a static table does.
struct NPClass {
  uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

// The common head of a script object. An implementation puts its own fields after these two, so
// one pointer serves both views; the count is changed through retainobject and releaseobject.
struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

// Plug-in side functions.
typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                  char* argn[], char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream,
                                        NPBool seekable, uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
// The answer limits how many bytes the browser offers to the following write call.
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                    void* buffer);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason,
                                     void* notifyData);
// ret_value is untyped: a name request stores a const char*, a scriptable object request an
// NPObject* that carries a reference for the caller.
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);

// Member order and width are the interface, so members this plug-in has no type for stay as void*
// to hold their place. size comes first so that either side can tell how many of the later members
// exist.
typedef struct _NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
  void* gotfocus;
  void* lostfocus;
  void* urlredirectnotify;
  void* clearsitedata;
  void* getsiteswithdata;
  void* didComposite;
} NPPluginFuncs;

// Browser side functions.
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* ret_value);
// The variable types cross over: the plug-in sets its own NPPVariables in the browser and reads
// the browser's NPNVariables.
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
// Memory from here goes back through memfree, not through the C runtime's free.
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef NPIdentifier (*NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
typedef void (*NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, int32_t nameCount,
                                                NPIdentifier* identifiers);
typedef NPIdentifier (*NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool (*NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
// The caller owns the returned string and gives it back through memfree; it is null for an integer
// identifier.
typedef NPUTF8* (*NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t (*NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
typedef NPObject* (*NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject* (*NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NPN_ReleaseObjectProcPtr)(NPObject* obj);
typedef bool (*NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName,
                                  const NPVariant* args, uint32_t argCount, NPVariant* result);
typedef bool (*NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args,
                                         uint32_t argCount, NPVariant* result);
typedef bool (*NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
typedef bool (*NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                       NPVariant* result);
// Releases the string or object held inside; the NPVariant structure itself stays the caller's.
typedef void (*NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);

// The browser's counterpart, under the same layout rule: an untyped slot must be cast to its real
// signature before it can be called.
typedef struct _NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;
  void* geturl;
  void* posturl;
  void* requestread;
  void* newstream;
  void* write;
  void* destroystream;
  void* status;
  void* uagent;
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_MemFlushProcPtr memflush;
  void* reloadplugins;
  void* getJavaEnv;
  void* getJavaPeer;
  void* geturlnotify;
  void* posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_SetValueProcPtr setvalue;
  void* invalidaterect;
  void* invalidateregion;
  void* forceredraw;
  NPN_GetStringIdentifierProcPtr getstringidentifier;
  NPN_GetStringIdentifiersProcPtr getstringidentifiers;
  NPN_GetIntIdentifierProcPtr getintidentifier;
  NPN_IdentifierIsStringProcPtr identifierisstring;
  NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
  NPN_IntFromIdentifierProcPtr intfromidentifier;
  NPN_CreateObjectProcPtr createobject;
  NPN_RetainObjectProcPtr retainobject;
  NPN_ReleaseObjectProcPtr releaseobject;
  NPN_InvokeProcPtr invoke;
  NPN_InvokeDefaultProcPtr invokeDefault;
  NPN_EvaluateProcPtr evaluate;
  NPN_GetPropertyProcPtr getproperty;
  void* setproperty;
  void* removeproperty;
  void* hasproperty;
  void* hasmethod;
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;
  void* setexception;
  void* pushpopupsenabledstate;
  void* poppopupsenabledstate;
  void* enumerate;
  void* pluginthreadasynccall;
  void* construct;
  void* getvalueforurl;
  void* setvalueforurl;
  void* getauthenticationinfo;
  void* scheduletimer;
  void* unscheduletimer;
  void* popupcontextmenu;
  void* convertpoint;
  void* handleevent;
  void* unfocusinstance;
  void* urlredirectresponse;
} NPNetscapeFuncs;

typedef NPError(NP_EXPORT_CALL* NP_GetEntryPointsFunc)(NPPluginFuncs* pFuncs);
typedef NPError(NP_EXPORT_CALL* NP_InitializeFunc)(NPNetscapeFuncs* bFuncs);
typedef NPError(NP_EXPORT_CALL* NP_ShutdownFunc)();

}  // extern "C"

#include <cstddef>

// The smallest tables the plug-in accepts: the plug-in table up to and including setvalue, the
// browser table up to and including getauthenticationinfo (60 and 196 bytes on 32-bit Windows).
inline constexpr uint16_t kMinPluginFuncsSize =
    offsetof(NPPluginFuncs, setvalue) + sizeof(NPP_SetValueProcPtr);
inline constexpr uint16_t kMinNetscapeFuncsSize =
    offsetof(NPNetscapeFuncs, getauthenticationinfo) + sizeof(void*);
#if defined(_WIN32) && !defined(_WIN64)
// 4 bytes of size and version plus 14 pointers of 4 bytes make 60. 64-bit builds are left out
// because their pointers take 8.
static_assert(kMinPluginFuncsSize == 60);
// 4 bytes of size and version plus 48 pointers of 4 bytes make 196.
static_assert(kMinNetscapeFuncsSize == 196);
#endif
