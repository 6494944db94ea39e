/*
 * Records each delivery and its thread under a mutex, and can hold one callback until a test lets
 * it go: blockNext arms the hold, waitUntilBlocked waits for the callback to reach it, release
 * ends it. RunningLibrary starts the library with this log as its callback and ends it once,
 * through end or the destructor.
 */
#include "library_fixture.h"

namespace remoteinput::testing {

DeliveryLog& DeliveryLog::instance() {
  static DeliveryLog log;
  return log;
}

void CALLBACK DeliveryLog::callback(const unsigned char* message) {
  DeliveryLog& log = instance();
  bool block;
  {
    std::lock_guard lock(log.mutex_);
    log.deliveries_.push_back(Delivery{message, GetCurrentThreadId()});
    block = std::exchange(log.blockNext_, false);
  }
  // Waits outside the lock, so a test can still read deliveries while the callback is held.
  if (block) {
    SetEvent(log.blocked_.get());
    WaitForSingleObject(log.released_.get(), 10000);
  }
}

void DeliveryLog::reset() {
  std::lock_guard lock(mutex_);
  deliveries_.clear();
  blockNext_ = false;
  ResetEvent(blocked_.get());
  SetEvent(released_.get());
}

std::vector<Delivery> DeliveryLog::deliveries() {
  std::lock_guard lock(mutex_);
  return deliveries_;
}

std::map<const unsigned char*, int> DeliveryLog::countsByMessage() {
  std::map<const unsigned char*, int> counts;
  // deliveries() takes the mutex itself; locking it here too would lock it twice on one thread.
  for (const Delivery& delivery : deliveries()) ++counts[delivery.message];
  return counts;
}

void DeliveryLog::blockNext() {
  std::lock_guard lock(mutex_);
  blockNext_ = true;
  ResetEvent(blocked_.get());
  ResetEvent(released_.get());
}

void DeliveryLog::waitUntilBlocked() {
  WaitForSingleObject(blocked_.get(), 10000);
}

void DeliveryLog::release() {
  SetEvent(released_.get());
}

RunningLibrary::RunningLibrary(HWND window, bool withCallback) {
  DeliveryLog::instance().reset();
  // Must come before CreateThread, as InputThread returns 1 at once when the library is not
  // initialised.
  initHIMLib();
  thread_.reset(CreateThread(nullptr, 0, InputThread, window, 0, &threadId_));
  setParameters(window, withCallback ? DeliveryLog::callback : nullptr, TRUE, 6);
}

RunningLibrary::~RunningLibrary() {
  end();
}

DWORD RunningLibrary::end() {
  if (ended_) return 0;
  ended_ = true;
  DWORD start = GetTickCount();
  passMessage(RIL_END_THREAD, 0, 0);
  WaitForSingleObject(thread_.get(), 10000);
  termHIMLib();
  return GetTickCount() - start;
}

}  // namespace remoteinput::testing
