#include "input_test_support.h"

#include <mutex>

#include "registry_names.h"
#include "registry_settings.h"
#include "vgp/viewer_messages.h"

namespace inputtest {
namespace {

std::mutex recordMutex;
std::vector<InjectedInput> events;

}  // namespace

std::vector<InjectedInput> recorded() {
  std::lock_guard lock(recordMutex);
  return events;
}

void clearRecorded() {
  std::lock_guard lock(recordMutex);
  events.clear();
}

void recordInjection(const InjectedInput& event) {
  std::lock_guard lock(recordMutex);
  events.push_back(event);
}

bool waitUntil(DWORD ms, const std::function<bool()>& done) {
  // The signed difference keeps the deadline right when the tick count wraps: from 0xFFFFFFF0 with
  // 100 ms the deadline is 0x54, and at 0xFFFFFFFA the difference is still 90.
  for (DWORD until = GetTickCount() + ms; static_cast<int32_t>(until - GetTickCount()) > 0;) {
    if (done()) return true;
    Sleep(10);
  }
  // One last check, for a condition that came true during the final sleep or a wait of 0 ms.
  return done();
}

void EngineFixture::SetUp() {
  // The permission is the user's setting: kept aside here and put back as it was.
  savedControlPresent_ =
      COM_ReadRegistryInt32(HIM_REG_SECTION, HIM_REG_CONTROL_ENTRY, 0, &savedControl_) != 0;
  COM_DeleteEntry(HIM_REG_SECTION, HIM_REG_CONTROL_ENTRY);
  clearRecorded();
  HostingInputManager::setInjector(recordInjection);
  driver_.launch();
  NotifyBandwidth(20000);
  driver_.start(1);
  ASSERT_TRUE(driver_.waitForEngine());
  NotifyConnectionStatus(kConnected, 0);
}

void EngineFixture::TearDown() {
  EXPECT_TRUE(driver_.stop());
  // The recorder goes only after the engine is stopped, so that input still being handled cannot
  // go past it.
  HostingInputManager::setInjector(nullptr);
  for (HWND w : windows_) windowThread_.destroy(w);
  // Every inbound packet was given back exactly once.
  EXPECT_EQ(HB_LiveArrays(), 0);
  EXPECT_EQ(HB_BadFrees(), 0);
  COM_DeleteEntry(HIM_REG_SECTION, HIM_REG_CONTROL_ENTRY);
  if (savedControlPresent_) {
    COM_WriteRegistryInt32(HIM_REG_SECTION, HIM_REG_CONTROL_ENTRY, -1, savedControl_);
  }
}

HWND EngineFixture::shareWindow(const RECT& rect) {
  WindowOptions options;
  options.title = "shared for input";
  options.style = WS_POPUP | WS_VISIBLE;
  options.rect = rect;
  HWND window = windowThread_.create(options);
  windows_.push_back(window);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(window);
  EXPECT_TRUE(host()->shareApp(window, true));
  const int x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
  EXPECT_TRUE(waitUntil(3000, [&] {
    // Taken afresh for each poll and released during the sleep, or the engine's thread could not
    // make the progress waited for.
    CoordinatorLock lock;
    return pHC && coordinatorParts().isHostingStarted() && pHC->isPointInHostedRegion(x, y);
  }));
  return window;
}

void EngineFixture::permitRemoteControl(bool permit) {
  HWND window;
  {
    CoordinatorLock lock;
    window = pHC->getHwnd();
  }
  // Posted with the lock released; the engine's thread applies it later, hence the wait for the
  // new state.
  PostMessageA(window, HCM_SET_REMOTE_CONTROL, permit ? 1 : 0, 0);
  EXPECT_TRUE(waitUntil(2000, [&] {
    CoordinatorLock lock;
    return coordinatorParts().inputManager()->isRemoteControlPermitted() == permit;
  }));
}

void EngineFixture::put(const HostDriver::Packet& bytes) {
  driver_.put(bytes);
  EXPECT_TRUE(waitUntil(2000, [] { return HB_LiveArrays() == 0; }));
}

bool EngineFixture::isLocalControl() {
  CoordinatorLock lock;
  return coordinatorParts().inputManager()->isLocalControl();
}

std::vector<HostDriver::Packet> EngineFixture::received(uint8_t type) {
  std::vector<HostDriver::Packet> found;
  for (const HostDriver::Packet& p : driver_.packets()) {
    if (!p.empty() && p[0] == type) found.push_back(p);
  }
  return found;
}

HostDriver::Packet keyEvent(uint16_t virtualKey, uint16_t word) {
  return vgpKeyInput(word, virtualKey);
}

HostDriver::Packet characterEvent(uint8_t character, uint16_t word) {
  return vgpCharacterInput(word, character);
}

HostDriver::Packet mouseEvent(uint8_t flags, uint16_t x, uint16_t y) {
  return vgpMouseInput(flags, x, y);
}

}  // namespace inputtest
