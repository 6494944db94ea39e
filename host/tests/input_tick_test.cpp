// Typing into a shared window: once the engine is told that input went to the applications, the
// tick after it compares the caret's text band at every line, so the typed character is sent on
// that tick even where the sampling grid passes it by. The engine is linked in and this thread is
// its application thread; ticks are run by hand.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "entry/critical_section_lock.h"
#include "host_engine_fixture.h"
#include "input/hosting_input_manager.h"
#include "registry_names.h"
#include "registry_settings.h"
#include "screen/hosting_output_manager.h"
#include "screen_data_rects.h"

namespace {

using hostenginetest::HostEngineTest;

class InputTickTest : public HostEngineTest {
 protected:
  void SetUp() override {
    HostEngineTest::SetUp();
    // One line in 256 sampled: a character 13 lines high is met by the grid in one pass of 20.
    COM_WriteRegistryInt32(HRS_REG_SECTION, HRS_REG_MIN_SCAN_ENTRY, -1, 8);
    COM_WriteRegistryInt32(HRS_REG_SECTION, HRS_REG_MAX_SCAN_ENTRY, -1, 8);
  }
  void TearDown() override {
    if (top_) DestroyWindow(top_);
    COM_DeleteEntry(HRS_REG_SECTION, HRS_REG_MIN_SCAN_ENTRY);
    COM_DeleteEntry(HRS_REG_SECTION, HRS_REG_MAX_SCAN_ENTRY);
    HostEngineTest::TearDown();
  }
  // A shared window of this thread with a focused edit control filling it, in front.
  void shareEdit() {
    WindowOptions options;
    options.title = "typed into";
    options.style = WS_POPUP | WS_VISIBLE;
    options.rect = {100, 100, 500, 400};
    top_ = createTestWindow(options);
    edit_ = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 400, 300,
                            top_, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(edit_, nullptr);
    SetWindowPos(top_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(top_);
    SetFocus(edit_);
    HideCaret(edit_);  // a blinking caret would be a change of its own
    ASSERT_TRUE(pHC->shareApp(top_, false));
    for (int i = 0; i < 100 && !(coordinatorParts().isHostingStarted() &&
                                 pHC->isPointInHostedRegion(300, 250));
         ++i) {
      pullWhenPosted(20);
    }
    ASSERT_TRUE(pHC->isPointInHostedRegion(300, 250));
  }
  // One tick as the timer runs it; returns the screen data it sent.
  std::vector<std::vector<uint8_t>> tick() {
    pHC->urgentOnly = false;  // a client that waits for packets: ticks get their buffers
    {
      CoordinatorLock lock;
      HostingOutputManager* manager = coordinatorParts().outputManager();
      manager->forgetLastTick();
      HostingOutputManager::HOMTimerCallback(manager);
    }
    std::vector<std::vector<uint8_t>> sent;
    while (coordinatorParts().queuedPacketCount() > 0) {
      std::vector<uint8_t> packet;
      if (pull(1, &packet) > 0 && packet[0] == VGP_SCREEN_DATA) sent.push_back(packet);
    }
    return sent;
  }
  // Ticks until three in a row send nothing.
  bool sendEverything() {
    for (int ticks = 0, quiet = 0; ticks < 200; ++ticks) {
      quiet = tick().empty() ? quiet + 1 : 0;
      if (quiet == 3) return true;
    }
    return false;
  }
  // Where the next character lands: right of the caret's own columns, along its rows.
  RECT nextGlyph() {
    POINT caret{};
    GetCaretPos(&caret);
    ClientToScreen(edit_, &caret);
    return RECT{caret.x + 2, caret.y + 2, caret.x + 6, caret.y + 12};
  }
  // Types c into the edit control and lets its drawing reach the screen, which Wine does when the
  // thread looks for messages (here for none of the engine's, which would run its ticks).
  void type(char c) {
    SendMessageA(edit_, WM_CHAR, static_cast<WPARAM>(c), 1);
    UpdateWindow(edit_);
    MSG none;
    for (int i = 0; i < 5; ++i, Sleep(10)) {
      PeekMessageA(&none, nullptr, kNoMessage, kNoMessage, PM_NOREMOVE);
    }
  }
  static constexpr UINT kNoMessage = WM_APP + 0x3F00;
  static bool anyMeets(const std::vector<std::vector<uint8_t>>& sent, const RECT& r) {
    for (const auto& p : sent) {
      if (screenDataPixelsMeet(p.data(), p.size(), r)) return true;
    }
    return false;
  }

  HWND top_ = nullptr;
  HWND edit_ = nullptr;
};

TEST_F(InputTickTest, TypedCharacterIsSentOnTheTickAfterTheInputNotice) {
  launch("1", "1");
  pull(0);
  NotifyBandwidth(20000);
  NotifyConnectionStatus(kConnected, 0);
  settle();
  shareEdit();
  ASSERT_TRUE(sendEverything());
  // A viewer's key, as the input thread reports its injection; then local keys, as the input
  // library reports every press and a press that takes control back; last a character no input
  // notice tells of (a program's typing), found because the caret moved.
  for (UINT notice : {UINT{HCM_INJECTED_INPUT}, UINT{HCM_LOCAL_KEY}, UINT{HCM_LOCAL_INPUT}, 0u}) {
    if (!notice) Sleep(300);  // the last notice's scans are over
    const RECT glyph = nextGlyph();
    type('W');
    if (notice) SendMessageA(pHC->getHwnd(), notice, notice == HCM_LOCAL_KEY ? 'W' : 0, 0);
    EXPECT_TRUE(anyMeets(tick(), glyph)) << std::hex << notice;
    ASSERT_TRUE(sendEverything());
  }
}

}  // namespace
