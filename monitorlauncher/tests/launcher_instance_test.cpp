// Starting the monitor by hand: one monitor per session, hand-over to the running one.
#include "launcher_fixture.h"

namespace {

using namespace pxtest;

size_t countLines(const CallLog& log, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : log.lines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

class LauncherInstance : public testing::Test {
 protected:
  CallLog log_;
};

TEST_F(LauncherInstance, SecondStartHandsOverAndActivationWhileRunningExits) {
  const ULONGLONG start = GetTickCount64();
  Process first = startProcess(L"\"" + launcherPath() + L"\"");
  HWND window = findMonitorWindow(15000);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(log_.waitFor("PXClientWinMain embedding=0", 5000));

  EXPECT_EQ(runLauncher(L""), 0u);
  ASSERT_TRUE(log_.waitFor("StartMonitor", 5000));
  EXPECT_EQ(log_.pidOf("StartMonitor"), first.pid);

  // Started by COM while a monitor runs: nothing is posted, the process just ends.
  EXPECT_EQ(runLauncher(L"-Embedding"), 0u);
  Sleep(300);
  EXPECT_EQ(countLines(log_, "StartMonitor"), 1u);
  EXPECT_EQ(countLines(log_, "PXClientWinMain embedding"), 1u);

  // No object was ever made: the idle timer never ends a monitor the user started.
  const ULONGLONG elapsed = GetTickCount64() - start;
  if (elapsed < 7000) Sleep(static_cast<DWORD>(7000 - elapsed));
  EXPECT_EQ(waitForExit(first, 0), STILL_ACTIVE);

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(waitForExit(first, 10000), 0u);
  EXPECT_TRUE(log_.contains("PXClientWinMain returns 0"));
}

TEST_F(LauncherInstance, SwitchFollowedByAnotherSwitchStartsTheMonitor) {
  Process monitor = startProcess(L"\"" + launcherPath() + L"\" /RegServer -x");
  HWND window = findMonitorWindow(15000);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(log_.waitFor("PXClientWinMain embedding=0", 5000));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, L"Software\\Classes\\Pellix.VerbProcessor.1"));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(waitForExit(monitor, 10000), 0u);
}

}  // namespace
