// The few JNI types and function-table slots the host uses, declared at their documented
// positions (the JNI function table and the invocation interface are fixed by the JNI).
#pragma once

#include <cstdint>

#ifdef _WIN32
// Windows builds of the JNI use this convention; calling through a pointer type without it would
// unbalance the stack in a 32-bit process.
#define JNI_CALL __stdcall
#else
#define JNI_CALL
#endif

typedef int32_t jint;
typedef struct _jobject* jobject;
typedef jobject jclass;
typedef jobject jstring;
typedef struct _jmethodID* jmethodID;
// One element of the argument array that CallStaticVoidMethodA reads; the method's signature, not
// the union, tells which member counts.
typedef union jvalue {
  int64_t j;
  double d;
  jobject l;
} jvalue;

struct JNINativeInterface_;
struct JNIInvokeInterface_;
// JNIEnv is itself a pointer to the table, so a JNIEnv* takes two dereferences to reach a slot.
typedef const JNINativeInterface_* JNIEnv;
typedef const JNIInvokeInterface_* JavaVM;

inline constexpr jint JNI_OK = 0;
// GetEnv returns this on a thread that is not attached to the VM; such a thread must attach before
// it makes JNI calls.
inline constexpr jint JNI_EDETACHED = -2;
// Major version in the high half, minor in the low half: 0x00010002 is 1.2.
inline constexpr jint kJniVersion12 = 0x00010002;

// Slots of the function table behind JNIEnv.
enum JniSlot : int {
  kJniNewGlobalRef = 21,
  kJniDeleteGlobalRef = 22,
  kJniDeleteLocalRef = 23,
  kJniGetStaticMethodID = 113,
  kJniCallStaticVoidMethodA = 143,
  kJniNewStringUTF = 167,
  kJniGetJavaVM = 219,
  kJniTableSize = 229,
};

// Slots of the invocation interface behind JavaVM.
enum JavaVmSlot : int {
  kVmDestroyJavaVM = 3,
  kVmAttachCurrentThread = 4,
  kVmDetachCurrentThread = 5,
  kVmGetEnv = 6,
  kVmTableSize = 8,
};

struct JNINativeInterface_ {
  void* slots[kJniTableSize];
};
struct JNIInvokeInterface_ {
  void* slots[kVmTableSize];
};

typedef jobject(JNI_CALL* JniNewGlobalRef)(JNIEnv* env, jobject object);
typedef void(JNI_CALL* JniDeleteRef)(JNIEnv* env, jobject object);
typedef jmethodID(JNI_CALL* JniGetStaticMethodID)(JNIEnv* env, jclass clazz, const char* name,
                                                  const char* signature);
typedef void(JNI_CALL* JniCallStaticVoidMethodA)(JNIEnv* env, jclass clazz, jmethodID method,
                                                 const jvalue* arguments);
typedef jstring(JNI_CALL* JniNewStringUTF)(JNIEnv* env, const char* text);
typedef jint(JNI_CALL* JniGetJavaVM)(JNIEnv* env, JavaVM** vm);
typedef jint(JNI_CALL* JniAttachCurrentThread)(JavaVM* vm, void** env, void* arguments);
typedef jint(JNI_CALL* JniDetachCurrentThread)(JavaVM* vm);
typedef jint(JNI_CALL* JniGetEnv)(JavaVM* vm, void** env, jint version);

template <typename Function>
Function jniFunction(JNIEnv* env, JniSlot slot) {
  // The cast is unchecked: Function must be the pointer type that belongs to this slot, or the
  // call passes the wrong arguments.
  return reinterpret_cast<Function>((*env)->slots[slot]);
}
template <typename Function>
Function vmFunction(JavaVM* vm, JavaVmSlot slot) {
  return reinterpret_cast<Function>((*vm)->slots[slot]);
}
