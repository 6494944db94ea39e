/*
 * Formats a failure into one line of text, passes it to Java and remembers its code until it is
 * taken.
 */
#include "error_reports.h"

#include <cstdio>

#include "../entry/java_thread_env.h"

namespace {

constexpr UINT kErrorTextResource = 5000;
constexpr int kErrorTextSize = 128;

}  // namespace

void ErrorReports::report(int code, const char* moduleText, int site) {
  char title[kErrorTextSize] = {};
  // A missing resource leaves the title empty and the report still goes out.
  if (LoadStringA(instance_, kErrorTextResource, title, sizeof(title)) <= 0) title[0] = '\0';
  char text[kErrorTextSize];
  // Longer text is cut to 127 characters plus the terminator.
  snprintf(text, sizeof(text), "%s %d at line %d in %s", title, code, site,
           moduleText ? moduleText : "");
  sendTraceText(text);
  lastError_ = code;
}

int ErrorReports::takeLastError() {
  // After a report of 5, the first call returns 5 and the next returns 0.
  previousError_ = lastError_;
  lastError_ = 0;
  return previousError_;
}

void ErrorReports::sendTraceText(const char* text) {
  if (!javaVM_ || !traceClass_ || !traceMethod_) return;
  JavaThreadEnv attached(javaVM_);
  JNIEnv* env = attached.get();
  if (!env) return;
  jstring string = jniFunction<JniNewStringUTF>(env, kJniNewStringUTF)(env, text);
  if (!string) return;
  jvalue argument{};
  argument.l = string;
  jniFunction<JniCallStaticVoidMethodA>(env, kJniCallStaticVoidMethodA)(env, traceClass_,
                                                                        traceMethod_, &argument);
  // Releases the string now instead of holding it until the thread detaches.
  jniFunction<JniDeleteRef>(env, kJniDeleteLocalRef)(env, string);
}
