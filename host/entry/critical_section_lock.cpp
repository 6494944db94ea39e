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
