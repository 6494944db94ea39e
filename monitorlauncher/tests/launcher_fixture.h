// Helpers of the launcher's process-level tests: starting PXClient7.exe and its clients, the
// stand-in's call record, registry look-ups, and the registration fixture.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/handles.h"

namespace pxtest {

std::wstring binDir();  // the folder of the test binary, PXClient7.exe and PXAddIn7.dll
std::wstring launcherPath();

struct Process {
  win::ScopedHandle handle;
  DWORD pid = 0;
};
Process startProcess(const std::wstring& commandLine);
// Waits up to `timeoutMs`; the exit code, or STILL_ACTIVE (259) when it did not end in time.
DWORD waitForExit(const Process& process, DWORD timeoutMs);
// Runs PXClient7.exe with the text after the program path and returns its exit code.
DWORD runLauncher(const std::wstring& arguments, DWORD timeoutMs = 20000);

// The stand-in's record (PXADDIN7_LOG), fresh for each test.
class CallLog {
 public:
  CallLog();
  ~CallLog();
  std::vector<std::string> lines() const;
  bool contains(const std::string& text) const;
  // Waits until a line containing `text` appears; false after `timeoutMs`.
  bool waitFor(const std::string& text, DWORD timeoutMs) const;
  // The process id of the first line containing `text`, 0 if none.
  DWORD pidOf(const std::string& text) const;

 private:
  std::wstring path_;
};

bool keyExists(HKEY root, const std::wstring& path);
std::wstring readString(HKEY root, const std::wstring& path, const wchar_t* value);
std::wstring guidText(REFGUID guid);
HWND findMonitorWindow(DWORD timeoutMs);

// Waits for a server process (known by pid) to end by itself; ends it after `timeoutMs`.
// Returns the milliseconds it took, or -1 when it had to be ended.
long waitForServerExit(DWORD pid, DWORD timeoutMs);

// Registers the launcher for the test and removes the registration afterwards. Wine's COM looks
// for classes in the machine-wide classes root only, where Windows merges in the per-user
// HKCU\Software\Classes; the fixture copies the per-user class keys there to stand in for that.
class RegisteredServer : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CallLog log_;
};

}  // namespace pxtest
