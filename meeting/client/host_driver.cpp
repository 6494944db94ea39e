/*
 * Binds the entry points of a loaded host module and runs its packet loop on a thread of its own.
 * After resolve has filled the function table, the callers launch, start the thread, and then wait
 * for the engine before they use it. Outgoing packets travel from GetPacket through the observer
 * into a list that callers wait on, copy or take; incoming ones go straight to PutPacket. One
 * mutex guards that list and the count of engine ends, while a separate flag tells the loop to
 * quit.
 */
#include "host_driver.h"

#include <cstdio>

#include "../../host/vgp/vgp_messages.h"
#include "hostbridge.h"

bool HostExports::resolve(HMODULE host) {
  if (!host) return false;
  auto get = [host](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
        reinterpret_cast<void*>(GetProcAddress(host, name)));
    return function != nullptr;
  };
  // The single & does not short-circuit, so one missing export still leaves the others looked up.
  return get(Launch, "Launch") & get(SetConferenceParameters, "SetConferenceParameters") &
         get(ShowContextMenu, "ShowContextMenu") & get(ExternalRequest, "ExternalRequest") &
         get(NotifyConnectionStatus, "NotifyConnectionStatus") &
         get(NotifyBandwidth, "NotifyBandwidth") & get(ShutDown, "ShutDown") &
         get(GetPacket, "GetPacket") & get(FreePacket, "FreePacket") & get(PutPacket, "PutPacket") &
         get(GetHCHandle, "GetHCHandle");
}

HostDriver::~HostDriver() {
  if (thread_) stop();
}

void HostDriver::launch(const LaunchTexts& texts) {
  // Indexes here count from 0, while LaunchTexts' own operator[] counts from 1: a[16] is
  // texts[17].
  const std::string* a = texts.a;
  host_.Launch(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(), a[5].c_str(),
               a[6].c_str(), a[7].c_str(), a[8].c_str(), a[9].c_str(), a[10].c_str(), a[11].c_str(),
               a[12].c_str(), a[13].c_str(), a[14].c_str(), a[15].c_str(), a[16].c_str(),
               HB_GetEnv(), HB_TraceClass());
}

void HostDriver::setConferenceParameters(const LaunchTexts& texts) {
  // The order differs from Launch: a[5] is left out, and a[6] and a[7] follow a[13].
  const std::string* a = texts.a;
  host_.SetConferenceParameters(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(),
                                a[4].c_str(), a[8].c_str(), a[9].c_str(), a[10].c_str(),
                                a[11].c_str(), a[12].c_str(), a[13].c_str(), a[6].c_str(),
                                a[7].c_str(), a[14].c_str(), a[15].c_str(), a[16].c_str());
}

void HostDriver::start(int wait, std::function<void()> onStart, bool restart) {
  wait_ = wait;
  restart_ = restart;
  onStart_ = std::move(onStart);
  // Cleared so that a driver can start again after detach; the thread reads these fields, so they
  // are set before it exists.
  quit_ = 0;
  thread_ = CreateThread(nullptr, 0, &HostDriver::threadMain, this, 0, &threadId_);
}

DWORD WINAPI HostDriver::threadMain(void* self) {
  static_cast<HostDriver*>(self)->run();
  return 0;
}

void HostDriver::run() {
  if (onStart_) onStart_();
  while (!quit_) {
    char* data = nullptr;
    int handle = 0;
    // Called without the lock, so other threads can read the list while this one waits.
    int length = host_.GetPacket(&data, &handle, wait_);
    if (length < 0) {
      std::lock_guard<std::mutex> guard(lock_);
      ++ended_;
      changed_.notify_all();
      if (!restart_) break;
      if (onRestart_) onRestart_();
      continue;
    }
    if (length > 0) {
      // The bytes are copied before FreePacket gives their handle back.
      Packet packet(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + length);
      host_.FreePacket(handle);
      if (observer_) observer_(packet.data(), packet.size());
      std::lock_guard<std::mutex> guard(lock_);
      packets_.push_back(std::move(packet));
      changed_.notify_all();
    }
  }
}

bool HostDriver::stop(DWORD timeoutMs) {
  if (!thread_) return true;
  // Cleared before ShutDown, so that the negative length ends the loop instead of beginning
  // another round.
  restart_ = false;
  host_.ShutDown();
  bool ended = WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
  if (!ended) {
    // This second wait can double the total: with 10000 ms, stop may take about 20 seconds.
    detach(timeoutMs);
    return false;  // the engine did not shut down
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  return true;
}

bool HostDriver::detach(DWORD timeoutMs) {
  if (!thread_) return true;
  InterlockedExchange(&quit_, 1);
  PostThreadMessageA(threadId_, WM_NULL, 0, 0);  // wakes a GetPacket waiting for a message
  bool ended = WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
  // On time-out the handle is kept, so a later call can wait for the thread again.
  if (ended) {
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  return ended;
}

bool HostDriver::waitForEngine(DWORD timeoutMs) {
  DWORD start = GetTickCount();
  HCHIInterface* coordinator = nullptr;
  while (!(coordinator = host_.GetHCHandle())) {
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(5);
  }
  // A sent message is handled only once window creation (and with it the engine) is complete.
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(coordinator->getHwnd(), WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs,
                             &result) != 0;
}

void HostDriver::put(const Packet& bytes) {
  unsigned char* copy = HB_AllocArray(bytes.data(), static_cast<int>(bytes.size()));
  host_.PutPacket(static_cast<int>(bytes.size()), copy);
}

// The predicate runs with lock_ held, so it must not call packets() or the other locking methods.
// It is tested before the first wait and sees the whole stored list, without packets already taken
// out.
bool HostDriver::waitFor(const PacketPredicate& predicate, DWORD timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [&] { return predicate(packets_); });
}

std::vector<HostDriver::Packet> HostDriver::packets() {
  std::lock_guard<std::mutex> guard(lock_);
  return packets_;
}

std::vector<HostDriver::Packet> HostDriver::takePackets() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Packet> taken;
  taken.swap(packets_);
  return taken;
}

void HostDriver::clearPackets() {
  std::lock_guard<std::mutex> guard(lock_);
  packets_.clear();
}

// Starting again does not reset the count, so it adds up over all runs of this driver.
int HostDriver::endedCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}
