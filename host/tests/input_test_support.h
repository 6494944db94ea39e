// The engine running on the driver's thread with one shared window of this process in front, and
// a recorder that takes the place of the platform for injected events when a test asks.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "host_driver.h"
#include "hostbridge.h"
#include "input/hosting_input_manager.h"
#include "linked_exports.h"
#include "test_windows.h"

namespace inputtest {

// Injected events, recorded in order (any thread).
std::vector<InjectedInput> recorded();
void clearRecorded();
void recordInjection(const InjectedInput& event);

// Polls until done() holds or ms pass.
bool waitUntil(DWORD ms, const std::function<bool()>& done);

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  HCHIInterface* host() { return GetHCHandle(); }
  // Shares a new window of this process and brings it to the front.
  HWND shareWindow(const RECT& rect);
  void permitRemoteControl(bool permit);
  // Puts a packet and waits until the engine released it (handled, or refused).
  void put(const HostDriver::Packet& bytes);
  bool isLocalControl();
  std::vector<HostDriver::Packet> received(uint8_t type);

  HostDriver driver_{linkedExports()};
  WindowThread windowThread_;
  std::vector<HWND> windows_;
  bool savedControlPresent_ = false;
  int savedControl_ = 0;
};

// VGP_Input builders.
HostDriver::Packet keyEvent(uint16_t virtualKey, uint16_t word);
HostDriver::Packet characterEvent(uint8_t character, uint16_t word);
HostDriver::Packet mouseEvent(uint8_t flags, uint16_t x, uint16_t y);
inline constexpr uint16_t kPress = 0x0000;
inline constexpr uint16_t kRelease = 0xC000;

}  // namespace inputtest
