// The JNI environment of the calling thread for the length of one call into Java. A thread that
// was not attached to the VM before is attached for the call and detached afterwards: a thread
// the engine started itself must not stay attached, or the VM cannot shut down.
#pragma once

#include "jni_min.h"

class JavaThreadEnv {
 public:
  explicit JavaThreadEnv(JavaVM* vm) noexcept : vm_(vm) {
    if (!vm_) return;
    auto getEnv = vmFunction<JniGetEnv>(vm_, kVmGetEnv);
    if (getEnv) {
      void* env = nullptr;
      jint status = getEnv(vm_, &env, kJniVersion12);
      if (status == JNI_OK && env) {
        env_ = static_cast<JNIEnv*>(env);
        return;
      }
      if (status != JNI_EDETACHED) return;
    }
    auto attach = vmFunction<JniAttachCurrentThread>(vm_, kVmAttachCurrentThread);
    void* env = nullptr;
    if (!attach || attach(vm_, &env, nullptr) != JNI_OK || !env) return;
    env_ = static_cast<JNIEnv*>(env);
    // Without GetEnv the VM cannot say whether the thread was attached before: leave it as is.
    attachedHere_ = getEnv != nullptr;
  }
  ~JavaThreadEnv() {
    if (!attachedHere_) return;
    auto detach = vmFunction<JniDetachCurrentThread>(vm_, kVmDetachCurrentThread);
    if (detach) detach(vm_);
  }
  JavaThreadEnv(const JavaThreadEnv&) = delete;
  JavaThreadEnv& operator=(const JavaThreadEnv&) = delete;

  JNIEnv* get() const noexcept { return env_; }

 private:
  JavaVM* vm_;
  JNIEnv* env_ = nullptr;
  bool attachedHere_ = false;
};
