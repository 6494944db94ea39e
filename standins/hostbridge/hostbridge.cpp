/*
 * Plays the Java side for the host: a fake VM and JNI environment made of function tables, and a
 * register of the byte arrays handed out. The fake JNI functions record traces, global references
 * and attached threads, and the HB_ functions report those records. HB_AllocArray enters an array
 * in the register and FreeArray takes it out, counting pointers it does not know. One mutex guards
 * these records because calls may come from several threads.
 */
#include "hostbridge.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

std::mutex lock;
std::set<const unsigned char*> liveArrays;
int freedArrays = 0;
int badFrees = 0;
std::vector<std::string> traces;
int globalRefs = 0;

// Objects of the fake VM: a class and strings.
struct FakeObject {
  std::string text;
};
FakeObject traceClass{"TraceClass"};
int retailTraceMethod = 0;  // its address is the method id

// Returns the same pointer and only counts, so globalRefs is the number of references created
// minus those deleted.
jobject JNI_CALL NewGlobalRef(JNIEnv*, jobject object) {
  std::lock_guard<std::mutex> guard(lock);
  ++globalRefs;
  return object;
}
void JNI_CALL DeleteGlobalRef(JNIEnv*, jobject) {
  std::lock_guard<std::mutex> guard(lock);
  --globalRefs;
}
void JNI_CALL DeleteLocalRef(JNIEnv*, jobject object) {
  auto* fake = reinterpret_cast<FakeObject*>(object);
  // The trace class is a static object and must not be deleted; the strings come from new in
  // NewStringUTF.
  if (fake != &traceClass) delete fake;
}
jmethodID JNI_CALL GetStaticMethodID(JNIEnv*, jclass clazz, const char* name,
                                     const char* signature) {
  // The fake knows this one method; a different class, name or signature gives null.
  if (reinterpret_cast<FakeObject*>(clazz) != &traceClass || strcmp(name, "RetailTrace") != 0 ||
      strcmp(signature, "(Ljava/lang/String;)V") != 0) {
    return nullptr;
  }
  return reinterpret_cast<jmethodID>(&retailTraceMethod);
}
void JNI_CALL CallStaticVoidMethodA(JNIEnv*, jclass clazz, jmethodID method,
                                    const jvalue* arguments) {
  if (reinterpret_cast<FakeObject*>(clazz) != &traceClass ||
      method != reinterpret_cast<jmethodID>(&retailTraceMethod) || !arguments) {
    return;
  }
  auto* string = reinterpret_cast<FakeObject*>(arguments[0].l);
  std::lock_guard<std::mutex> guard(lock);
  // The text is copied, so the trace outlives the string object, which the caller may release
  // right after the call.
  traces.push_back(string ? string->text : std::string("(null)"));
}
jstring JNI_CALL NewStringUTF(JNIEnv*, const char* text) {
  return reinterpret_cast<jstring>(new FakeObject{text ? text : ""});
}
// Declared ahead because the environment's table needs GetJavaVM, while the VM is defined after
// its own table further down.
JavaVM* theVM();
jint JNI_CALL GetJavaVM(JNIEnv*, JavaVM** vm) {
  *vm = theVM();
  return JNI_OK;
}

JNINativeInterface_ makeEnvTable() {
  // Slots that are not filled below stay null, so a host that calls a further JNI function needs a
  // fake for it here.
  JNINativeInterface_ table{};
  table.slots[kJniNewGlobalRef] = reinterpret_cast<void*>(&NewGlobalRef);
  table.slots[kJniDeleteGlobalRef] = reinterpret_cast<void*>(&DeleteGlobalRef);
  table.slots[kJniDeleteLocalRef] = reinterpret_cast<void*>(&DeleteLocalRef);
  table.slots[kJniGetStaticMethodID] = reinterpret_cast<void*>(&GetStaticMethodID);
  table.slots[kJniCallStaticVoidMethodA] = reinterpret_cast<void*>(&CallStaticVoidMethodA);
  table.slots[kJniNewStringUTF] = reinterpret_cast<void*>(&NewStringUTF);
  table.slots[kJniGetJavaVM] = reinterpret_cast<void*>(&GetJavaVM);
  return table;
}
const JNINativeInterface_ envTable = makeEnvTable();
JNIEnv env = &envTable;

// Threads attached to the VM, as a real VM keeps them: a thread that stays attached keeps the VM
// from shutting down.
std::set<DWORD> attachedThreadIds;
int attachCalls = 0;
// Takes no lock itself: the caller must hold it, and locking again here would deadlock.
bool isAttached() {
  return attachedThreadIds.count(GetCurrentThreadId()) != 0;
}

jint JNI_CALL AttachCurrentThread(JavaVM*, void** penv, void*) {
  *penv = &env;
  std::lock_guard<std::mutex> guard(lock);
  ++attachCalls;
  // A set holds a thread once however often it attaches. Two attaches and one detach leave
  // attachCalls at 2 and the thread detached.
  attachedThreadIds.insert(GetCurrentThreadId());
  return JNI_OK;
}
jint JNI_CALL DetachCurrentThread(JavaVM*) {
  std::lock_guard<std::mutex> guard(lock);
  return attachedThreadIds.erase(GetCurrentThreadId()) != 0 ? JNI_OK : JNI_EDETACHED;
}
jint JNI_CALL GetEnv(JavaVM*, void** penv, jint) {
  std::lock_guard<std::mutex> guard(lock);
  // An unattached thread gets null and JNI_EDETACHED, so it must attach first. Attached threads
  // share the one env.
  if (!isAttached()) {
    *penv = nullptr;
    return JNI_EDETACHED;
  }
  *penv = &env;
  return JNI_OK;
}
JNIInvokeInterface_ makeVmTable() {
  JNIInvokeInterface_ table{};
  table.slots[kVmAttachCurrentThread] = reinterpret_cast<void*>(&AttachCurrentThread);
  table.slots[kVmDetachCurrentThread] = reinterpret_cast<void*>(&DetachCurrentThread);
  table.slots[kVmGetEnv] = reinterpret_cast<void*>(&GetEnv);
  return table;
}
const JNIInvokeInterface_ vmTable = makeVmTable();
JavaVM vm = &vmTable;
JavaVM* theVM() {
  return &vm;
}

}  // namespace

extern "C" {

void FreeArray(const unsigned char* data) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = liveArrays.find(data);
  // A pointer that is not in the register, null included, is counted and left alone. Freeing one
  // array twice thus gives one freed, one bad and no second delete[].
  if (it == liveArrays.end()) {
    ++badFrees;
    return;
  }
  liveArrays.erase(it);
  delete[] data;
  ++freedArrays;
}

unsigned char* HB_AllocArray(const unsigned char* bytes, int length) {
  // A length of zero or less still allocates one byte, so the caller gets a registered array to
  // free in that case too.
  auto* copy = new unsigned char[length > 0 ? length : 1];
  if (length > 0 && bytes) memcpy(copy, bytes, static_cast<size_t>(length));
  std::lock_guard<std::mutex> guard(lock);
  liveArrays.insert(copy);
  return copy;
}

int HB_LiveArrays() {
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int>(liveArrays.size());
}
int HB_FreedArrays() {
  std::lock_guard<std::mutex> guard(lock);
  return freedArrays;
}
int HB_BadFrees() {
  std::lock_guard<std::mutex> guard(lock);
  return badFrees;
}

JNIEnv* HB_GetEnv() {
  return &env;
}
jclass HB_TraceClass() {
  return reinterpret_cast<jclass>(&traceClass);
}

int HB_TraceCount() {
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int>(traces.size());
}
int HB_TraceText(int index, char* buffer, int size) {
  std::lock_guard<std::mutex> guard(lock);
  if (index < 0 || index >= static_cast<int>(traces.size()) || !buffer || size <= 0) return 0;
  // Copies at most size - 1 characters and ends with a null: "hello" with size 4 gives "hel". When
  // 0 is returned above, the buffer is untouched.
  lstrcpynA(buffer, traces[static_cast<size_t>(index)].c_str(), size);
  return 1;
}
void HB_ClearTraces() {
  std::lock_guard<std::mutex> guard(lock);
  traces.clear();
}
void HB_AttachThisThread() {
  void* unused = nullptr;
  // Takes the same path as a JNI caller, so it raises HB_AttachCalls as well.
  AttachCurrentThread(theVM(), &unused, nullptr);
}
void HB_DetachThisThread() {
  DetachCurrentThread(theVM());
}
int HB_IsThisThreadAttached() {
  std::lock_guard<std::mutex> guard(lock);
  return isAttached() ? 1 : 0;
}
// Counts the threads attached now, whereas HB_AttachCalls is a running total that detaching does
// not lower.
int HB_AttachedThreads() {
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int>(attachedThreadIds.size());
}
int HB_AttachCalls() {
  std::lock_guard<std::mutex> guard(lock);
  return attachCalls;
}
int HB_GlobalRefs() {
  std::lock_guard<std::mutex> guard(lock);
  return globalRefs;
}

}  // extern "C"
