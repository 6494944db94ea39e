// Stand-in for HostBridge, the loader library between the Java meeting client and host.dll.
// host.dll imports FreeArray from it. The HB_ functions serve tests and the main job: they own
// inbound packet memory and play a Java VM whose static "RetailTrace" records every text.
#pragma once

#include "../../host/entry/jni_min.h"

#ifdef HOSTBRIDGE_BUILDING_DLL
#define HOSTBRIDGE_API __declspec(dllexport)
#else
#define HOSTBRIDGE_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Gives an inbound packet's memory back to HostBridge.
HOSTBRIDGE_API void FreeArray(const unsigned char* data);

// Inbound packet memory: a copy of bytes, owned until FreeArray.
HOSTBRIDGE_API unsigned char* HB_AllocArray(const unsigned char* bytes, int length);
HOSTBRIDGE_API int HB_LiveArrays();   // allocated and not yet freed
HOSTBRIDGE_API int HB_FreedArrays();  // FreeArray calls that freed something
HOSTBRIDGE_API int HB_BadFrees();     // FreeArray calls with memory that was not live

// The Java side.
HOSTBRIDGE_API JNIEnv* HB_GetEnv();
HOSTBRIDGE_API jclass HB_TraceClass();
HOSTBRIDGE_API int HB_TraceCount();
// Copies trace text number index (0-based) into buffer; false when there is none.
HOSTBRIDGE_API int HB_TraceText(int index, char* buffer, int size);
HOSTBRIDGE_API void HB_ClearTraces();
HOSTBRIDGE_API int HB_GlobalRefs();  // global references the host holds
// Threads attached to the VM: the client attaches its own; the host must leave each as it found it.
HOSTBRIDGE_API void HB_AttachThisThread();
HOSTBRIDGE_API void HB_DetachThisThread();
HOSTBRIDGE_API int HB_IsThisThreadAttached();
HOSTBRIDGE_API int HB_AttachedThreads();
HOSTBRIDGE_API int HB_AttachCalls();

#ifdef __cplusplus
}
#endif
