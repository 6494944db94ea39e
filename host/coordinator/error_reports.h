// The engine's error reports: one text per failure, "<resource 5000 text> <code> at line <site>
// in <module>", sent to the Java side through its static "RetailTrace" method. Any engine
// thread; the caller holds the engine's lock.
#pragma once

#include <windows.h>

#include "../entry/jni_min.h"

class ErrorReports {
 public:
  ErrorReports(HINSTANCE instance, JavaVM* javaVM, jclass traceClass, jmethodID traceMethod)
      : instance_(instance), javaVM_(javaVM), traceClass_(traceClass), traceMethod_(traceMethod) {}

  void report(int code, const char* moduleText, int site);
  // The last code reported; reading it clears it.
  int takeLastError();

 private:
  void sendTraceText(const char* text);

  HINSTANCE instance_;
  JavaVM* javaVM_;
  jclass traceClass_;
  jmethodID traceMethod_;
  int lastError_ = 0;
  int previousError_ = 0;
};
