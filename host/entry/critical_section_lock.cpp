/*
 * Wraps a Windows critical section, which its owner may enter repeatedly, and unwinds or rebuilds
 * that nesting through a shared counter.
 */
#include "critical_section_lock.h"

CriticalSectionLock::CriticalSectionLock() {
  InitializeCriticalSection(&section_);
}
CriticalSectionLock::~CriticalSectionLock() {
  DeleteCriticalSection(&section_);
}
void CriticalSectionLock::getLock() {
  EnterCriticalSection(&section_);
}
bool CriticalSectionLock::noBlockLock() {
  EnterCriticalSection(&section_);
  return true;
}
void CriticalSectionLock::releaseLock() {
  LeaveCriticalSection(&section_);
}

CriticalSectionLock sCriticalSection;
int sCriticalSectionCount = 0;

int ExitAllCritical() {
  int levels = sCriticalSectionCount;
  if (levels <= 0) return levels;
  // Cleared while the lock is still held: after the last release another thread may already be
  // counting its own levels.
  sCriticalSectionCount = 0;
  for (int i = 0; i < levels; ++i) sCriticalSection.releaseLock();
  return levels;
}

void EnterAllCritical(int levels) {
  for (int i = 0; i < levels; ++i) {
    sCriticalSection.getLock();
    ++sCriticalSectionCount;
  }
}
