// Remote control end to end under Wine: real injection into notepad through the input library,
// and the local user (real X input from xdotool, outside the engine's process) taking control
// back.
#include <gtest/gtest.h>

#include <string>

#include "input_test_support.h"
#include "vgp/viewer_messages.h"

namespace inputtest {
namespace {

using Packet = HostDriver::Packet;

std::string editText(HWND notepad) {
  HWND edit = FindWindowExA(notepad, nullptr, "Edit", nullptr);
  char text[256] = {};
  if (edit) SendMessageA(edit, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
  return text;
}

bool runXdotool(const std::string& arguments) {
  std::string command = "/usr/bin/xdotool " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  win::ScopedHandle thread(process.hThread), owner(process.hProcess);
  WaitForSingleObject(owner.get(), 5000);
  return true;
}

class InputEndToEndTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Real injection here.
    HostingInputManager::setInjector(nullptr);
  }
};

TEST_F(InputEndToEndTest, ViewerTypesIntoNotepadUntilTheLocalUserTakesOver) {
  Notepad notepad;
  ASSERT_NE(notepad.window(), nullptr);
  SetWindowPos(notepad.window(), HWND_TOP, 50, 50, 500, 400, SWP_SHOWWINDOW);
  ASSERT_TRUE(host()->shareApp(notepad.window(), true));
  SetForegroundWindow(notepad.window());
  ASSERT_TRUE(waitUntil(3000, [&] {
    CoordinatorLock lock;
    return pHC->isPointInHostedRegion(200, 200) && GetForegroundWindow() == notepad.window();
  }));
  permitRemoteControl(true);
  put(vgpRemoteControlRequest(kVgpTakeControl));
  ASSERT_FALSE(isLocalControl());

  // A click into the edit control: the injected absolute move stays where it was put.
  put(mouseEvent(0x08, 200, 200));
  put(mouseEvent(0x10 | 0x80, 200, 200));
  put(mouseEvent(0x10, 200, 200));
  Sleep(300);
  POINT at{};
  GetCursorPos(&at);
  EXPECT_EQ(at.x, 200);
  EXPECT_EQ(at.y, 200);

  const std::string line = "Hello, Viewer 42!";
  for (char c : line) {
    put(characterEvent(static_cast<uint8_t>(c), kPress));
    put(characterEvent(static_cast<uint8_t>(c), kRelease));
  }
  EXPECT_TRUE(waitUntil(3000, [&] { return editText(notepad.window()) == line; }))
      << "notepad shows \"" << editText(notepad.window()) << "\"";
  // The engine's own injected events told the viewers that the viewer acts (local control 1).
  EXPECT_TRUE(waitUntil(2000, [&] {
    for (const Packet& p : received(VGP_LOCAL_CONTROL)) {
      if (p[1] == 1) return true;
    }
    return false;
  }));

  // The local user presses a key: control comes back, the viewers hear both messages.
  driver_.clearPackets();
  ASSERT_TRUE(runXdotool("key shift"));
  EXPECT_TRUE(waitUntil(3000, [&] { return isLocalControl(); }));
  EXPECT_TRUE(waitUntil(2000, [&] {
    std::vector<Packet> local = received(VGP_LOCAL_CONTROL);
    return !local.empty() && local.back() == Packet{VGP_LOCAL_CONTROL, 0} &&
           !received(VGP_REGAIN_LOCAL_CONTROL).empty();
  }));
  // From now on the viewer's keys go nowhere.
  put(characterEvent('x', kPress));
  put(characterEvent('x', kRelease));
  Sleep(200);
  EXPECT_EQ(editText(notepad.window()), line);

  // Taking control again, and the local user moving the mouse takes it back too.
  put(vgpRemoteControlRequest(kVgpTakeControl));
  ASSERT_FALSE(isLocalControl());
  put(characterEvent('y', kPress));
  put(characterEvent('y', kRelease));
  EXPECT_TRUE(waitUntil(2000, [&] { return editText(notepad.window()) == line + "y"; }));
  ASSERT_TRUE(runXdotool("mousemove 300 260"));
  EXPECT_TRUE(waitUntil(3000, [&] { return isLocalControl(); }));
  host()->unshareApp(notepad.window());
}

}  // namespace
}  // namespace inputtest
