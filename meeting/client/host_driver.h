// Drives host.dll as HostBridge does for the Java client: Launch, status and bandwidth reports,
// one thread pulling packets with GetPacket and giving every handle back, inbound packets from
// any thread. Used by the engine's tests and by the main job.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../../host/entry/host_exports.h"

struct HostExports {
  decltype(&::Launch) Launch = nullptr;
  decltype(&::SetConferenceParameters) SetConferenceParameters = nullptr;
  decltype(&::ShowContextMenu) ShowContextMenu = nullptr;
  decltype(&::ExternalRequest) ExternalRequest = nullptr;
  decltype(&::NotifyConnectionStatus) NotifyConnectionStatus = nullptr;
  decltype(&::NotifyBandwidth) NotifyBandwidth = nullptr;
  decltype(&::ShutDown) ShutDown = nullptr;
  decltype(&::GetPacket) GetPacket = nullptr;
  decltype(&::FreePacket) FreePacket = nullptr;
  decltype(&::PutPacket) PutPacket = nullptr;
  decltype(&::GetHCHandle) GetHCHandle = nullptr;

  // Looks every export up by name; false when one is missing.
  bool resolve(HMODULE host);
};

// The seventeen texts of Launch, a1 to a17, with values that keep the menu closed.
struct LaunchTexts {
  std::string a[17] = {"conf-1", "wide-1", "Host One", "4", "5", "1", "",  "1", "0",
                       "0",      "0",      "1",        "0", "1", "1", "1", "8"};
  std::string& operator[](int oneBased) { return a[oneBased - 1]; }
};

class HostDriver {
 public:
  using Packet = std::vector<uint8_t>;
  using PacketPredicate = std::function<bool(const std::vector<Packet>&)>;

  explicit HostDriver(const HostExports& exports) : host_(exports) {}
  ~HostDriver();
  HostDriver(const HostDriver&) = delete;
  HostDriver& operator=(const HostDriver&) = delete;

  void launch(const LaunchTexts& texts = LaunchTexts());
  // SetConferenceParameters with the sixteen of the texts that Launch hands on.
  void setConferenceParameters(const LaunchTexts& texts = LaunchTexts());
  // Starts the thread that pulls packets. onStart runs first on that thread (the application
  // thread). With restart, GetPacket is called again after it returned -1.
  void start(int wait = 1, std::function<void()> onStart = {}, bool restart = false);
  // ShutDown, then waits for the thread to see -1 and end. False on time-out (the thread is
  // then ended without the engine).
  bool stop(DWORD timeoutMs = 10000);
  // Ends the thread without shutting the engine down.
  bool detach(DWORD timeoutMs = 10000);

  // Waits until the pulling thread has built the engine and its window answers; false on
  // time-out. The coordinator exists a moment before the entry functions can reach it.
  bool waitForEngine(DWORD timeoutMs = 10000);
  // Copies bytes into HostBridge-owned memory and hands it to PutPacket.
  void put(const Packet& bytes);
  bool waitFor(const PacketPredicate& predicate, DWORD timeoutMs = 5000);
  std::vector<Packet> packets();
  // The packets received since the last call, taken out of the driver.
  std::vector<Packet> takePackets();
  void clearPackets();
  // Sees every packet on the pulling thread (the application thread) as it arrives, before it
  // is stored; it must be quick. Set before start().
  void setObserver(std::function<void(const uint8_t* data, size_t length)> observer) {
    observer_ = std::move(observer);
  }
  // With restart: runs on the pulling thread after GetPacket returned -1, before it is called
  // again (as a client hands the parameters for the next engine over then). Set before start().
  void setRestartHook(std::function<void()> hook) { onRestart_ = std::move(hook); }
  int endedCount();
  DWORD threadId() const { return threadId_; }
  const HostExports& exports() const { return host_; }

 private:
  static DWORD WINAPI threadMain(void* self);
  void run();

  HostExports host_;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  int wait_ = 1;
  bool restart_ = false;
  std::function<void()> onStart_;
  std::function<void(const uint8_t*, size_t)> observer_;
  std::function<void()> onRestart_;
  volatile LONG quit_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Packet> packets_;
  int ended_ = 0;
};
