// The exports of host.dll, called by HostBridge on behalf of the Java meeting client.
#pragma once

#include "../../include/hosting_contract.h"
#include "jni_min.h"

#ifdef __cplusplus
extern "C" {
#endif

// a6 is kept apart as a number; a9 to a14 become texts 6 to 11, and a7 and a8 follow as texts 12
// and 13. The first call only stores its values; later ones may also open the menu.
void Launch(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
            const char* a6, const char* a7, const char* a8, const char* a9, const char* a10,
            const char* a11, const char* a12, const char* a13, const char* a14, const char* a15,
            const char* a16, const char* a17, JNIEnv* env, jclass javaClass);
void SetConferenceParameters(const char* t1, const char* t2, const char* t3, const char* t4,
                             const char* t5, const char* t6, const char* t7, const char* t8,
                             const char* t9, const char* t10, const char* t11, const char* t12,
                             const char* t13, const char* t14, const char* t15, const char* t16);
void ShowContextMenu();
int ExternalRequest(int request, int parameter);
void NotifyConnectionStatus(int status, int connectionType);
void NotifyBandwidth(int bandwidth);
void ShutDown();
// Returns -1 when the window cannot be created or the message loop has quit. A zero wait
// dispatches at most one window message, other values up to five.
int GetPacket(char** data, int* handle, int wait);
void FreePacket(int handle);
void PutPacket(int length, const unsigned char* data);
HCHIInterface* GetHCHandle();

#ifdef __cplusplus
}
#endif
