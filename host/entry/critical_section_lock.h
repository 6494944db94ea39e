// The one process-wide recursive lock of the engine and its nesting counter.
#pragma once

#include <windows.h>

#ifdef HOST_BUILDING_DLL
#define HOST_API __declspec(dllexport)
#else
#define HOST_API
#endif

class HOST_API CriticalSectionLock {
 public:
  CriticalSectionLock();
  ~CriticalSectionLock();
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
  void getLock();
  // Takes the lock exactly like getLock (blocking) and returns true.
  bool noBlockLock();
  void releaseLock();

 private:
  CRITICAL_SECTION section_;
};

extern CriticalSectionLock sCriticalSection;
// Nesting depth of the lock's owner: raised after taking, lowered before releasing.
extern int sCriticalSectionCount;

// Holds sCriticalSection for a scope, counted in sCriticalSectionCount.
class CoordinatorLock {
 public:
  CoordinatorLock() {
    sCriticalSection.getLock();
    ++sCriticalSectionCount;
  }
  ~CoordinatorLock() {
    --sCriticalSectionCount;
    sCriticalSection.releaseLock();
  }
  CoordinatorLock(const CoordinatorLock&) = delete;
  CoordinatorLock& operator=(const CoordinatorLock&) = delete;
};
