// The fixture of the engine tests that link the engine in: the exports are called directly and
// the test thread is the application thread. A GetMessage hook on it records the private
// messages in the order the window receives them.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/conf_parameters.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "linked_exports.h"
#include "test_windows.h"
#include "vgp/vgp_messages.h"

namespace hostenginetest {

inline std::vector<MSG> seen;
inline LRESULT CALLBACK recordMessages(int code, WPARAM removed, LPARAM message) {
  if (code == HC_ACTION && removed == PM_REMOVE) seen.push_back(*reinterpret_cast<MSG*>(message));
  return CallNextHookEx(nullptr, code, removed, message);
}

inline std::vector<UINT> seenNumbers() {
  std::vector<UINT> numbers;
  for (const MSG& m : seen) {
    if (m.message >= 0x8000 && m.message < 0x8100) numbers.push_back(m.message);
  }
  return numbers;
}

inline std::string trace(int index) {
  char text[256] = {};
  HB_TraceText(index, text, sizeof(text));
  return text;
}

class HostEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    HB_ClearTraces();
    hook_ = SetWindowsHookExA(WH_GETMESSAGE, recordMessages, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook_, nullptr);
  }
  void TearDown() override {
    if (pHC) {
      EXPECT_TRUE(shutDownEngine());
    }
    UnhookWindowsHookEx(hook_);
    EXPECT_EQ(HB_LiveArrays(), 0) << "inbound packets not handed back";
    EXPECT_EQ(HB_BadFrees(), 0);
  }
  // One GetPacket call; returns its result and gives any packet back.
  int pull(int wait = 1, std::vector<uint8_t>* packet = nullptr) {
    char* data = nullptr;
    int handle = 0;
    int length = GetPacket(&data, &handle, wait);
    if (length > 0) {
      if (packet) packet->assign(data, data + length);
      FreePacket(handle);
    }
    return length;
  }
  // Waits up to timeoutMs for a message, then pulls once without waiting.
  int pullWhenPosted(DWORD timeoutMs = 100) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_ALLINPUT);
    return pull(0);
  }
  // Pulls until the window has handled every message posted so far.
  void settle() {
    ASSERT_NE(pHC, nullptr);
    PostMessageA(pHC->getHwnd(), WM_NULL, 0, 0);
    for (int i = 0; i < 50 && PeekMessageA(&scratch_, nullptr, 0, 0, PM_NOREMOVE); ++i) pull(0);
  }
  void launch(const char* autoDownload, const char* noMenu, const char* depth = "8") {
    LaunchTexts texts;
    texts[6] = autoDownload;
    texts[12] = noMenu;
    texts[17] = depth;
    HostDriver(linkedExports()).launch(texts);
  }
  int menuRequests() {
    int count = 0;
    for (const MSG& m : seen) {
      if (m.message == HCM_USER_EVENT && m.wParam == 57 && m.lParam == 0x204) ++count;
    }
    return count;
  }

  // Runs output cycles until a task list comes out; false after 3 s without one.
  bool nextTaskList(std::vector<uint8_t>& list) {
    for (DWORD until = GetTickCount() + 3000; static_cast<int32_t>(until - GetTickCount()) > 0;) {
      pHC->urgentOnly = false;  // this client waits for packets
      pHC->checkForChanges();
      std::vector<uint8_t> packet;
      // Only while something waits: GetPacket blocks for a message otherwise.
      while (coordinatorParts().queuedPacketCount() > 0 ||
             PeekMessageA(&scratch_, nullptr, 0, 0, PM_NOREMOVE)) {
        if (pull(0, &packet) <= 0) continue;
        if (packet[0] == VGP_TASK_LIST) {
          list = packet;
          return true;
        }
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return false;
  }

  // A new test window with that title, shared; null when sharing it was refused.
  static HWND shareNewWindow(const char* title) {
    WindowOptions options;
    options.title = title;
    HWND window = createTestWindow(options);
    return pHC->shareApp(window, false) ? window : nullptr;
  }

  HHOOK hook_ = nullptr;
  MSG scratch_;
};

}  // namespace hostenginetest
