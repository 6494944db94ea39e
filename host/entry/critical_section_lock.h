// The one process-wide recursive lock of the engine and its nesting counter.
#pragma once

#include <windows.h>

#ifdef HOST_BUILDING_DLL
#define HOST_API __declspec(dllexport)
#else
#define HOST_API
#endif

// Member functions' calling convention at i686 (the object in ECX), for functions that stand in
// for members.
#if defined(__i386__)
#define HOST_THISCALL __attribute__((thiscall))
#else
#define HOST_THISCALL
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

// Gives up every level of sCriticalSection this thread holds; returns how many.
int ExitAllCritical();
// Takes the lock again levels times.
void EnterAllCritical(int levels);

// Gives up every level this thread holds for a scope, around platform calls that may wait on
// another thread's window (a title read, a thread's end); takes them all back afterwards.
class AllCriticalReleased {
 public:
  AllCriticalReleased() : levels_(ExitAllCritical()) {}
  ~AllCriticalReleased() { EnterAllCritical(levels_); }
  AllCriticalReleased(const AllCriticalReleased&) = delete;
  AllCriticalReleased& operator=(const AllCriticalReleased&) = delete;

 private:
  int levels_;
};
