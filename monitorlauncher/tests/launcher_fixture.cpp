/*
 * Starts launcher processes for the tests and observes them from outside, through exit codes, the
 * registry, a window title and a log file. CallLog publishes the log's path in an environment
 * variable, so it must exist before a launcher starts and inherits it. Each look-up reads the
 * whole file again, which lets the polling waits see new lines. RegisteredServer registers through
 * the launcher itself, copies the resulting keys to the machine-wide root and undoes both
 * afterwards.
 */
#include "launcher_fixture.h"

#include <fstream>
#include <sstream>

#include "pxclient.h"

namespace pxtest {
namespace {

// Paths below Software\Classes, walked by both SetUp and TearDown. SetUp asserts that each one
// exists after /RegServer, so the list must match what the launcher writes.
const wchar_t* const kClassKeys[] = {
    L"Pellix.VerbProcessor.1",
    L"Pellix.VerbProcessor",
    L"Pellix.ClientMonitor.1",
    L"Pellix.ClientMonitor",
    L"CLSID\\{114C80FB-BEAE-40F5-B882-50881B0DFBE7}",
    L"CLSID\\{E3539E20-86C1-4617-8F0E-CDEE5A16D481}",
};

// Used for failure messages; characters outside ASCII become '?'.
std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

// Cuts at the last backslash, so C:\out\tests.exe gives C:\out and callers add their own
// separator.
std::wstring binDir() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path);
  return dir.substr(0, dir.find_last_of(L'\\'));
}

std::wstring launcherPath() {
  return binDir() + L"\\PXClient7.exe";
}

// When the start fails, the result has an empty handle and pid 0, which waitForExit reports as
// DWORD -1.
Process startProcess(const std::wstring& commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may change the command line in place, so it works on a copy.
  std::wstring line = commandLine;
  Process process;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info)) {
    CloseHandle(info.hThread);
    process.handle.reset(info.hProcess);
    process.pid = info.dwProcessId;
  }
  return process;
}

DWORD waitForExit(const Process& process, DWORD timeoutMs) {
  if (!process.handle) return static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.handle.get(), timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = 0;
  GetExitCodeProcess(process.handle.get(), &code);
  return code;
}

DWORD runLauncher(const std::wstring& arguments, DWORD timeoutMs) {
  Process process = startProcess(L"\"" + launcherPath() + L"\" " + arguments);
  const DWORD code = waitForExit(process, timeoutMs);
  // A launcher that overran is ended so that it cannot outlive the test, but the caller still gets
  // STILL_ACTIVE and not the 1 set here.
  if (code == STILL_ACTIVE) TerminateProcess(process.handle.get(), 1);
  return code;
}

CallLog::CallLog() {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  path_ = std::wstring(dir) + L"pxaddin7-" + std::to_wstring(GetCurrentProcessId()) + L".log";
  // The name depends only on the test's pid, so successive tests in one run share it; deleting the
  // file gives each an empty record.
  DeleteFileW(path_.c_str());
  SetEnvironmentVariableW(L"PXADDIN7_LOG", path_.c_str());  // children inherit it
}

CallLog::~CallLog() {
  SetEnvironmentVariableW(L"PXADDIN7_LOG", nullptr);
  DeleteFileW(path_.c_str());
}

std::vector<std::string> CallLog::lines() const {
  std::vector<std::string> out;
  // The sharing flags let the file be read while a launcher still has it open for writing. A file
  // not yet created gives no lines.
  win::ScopedHandle file(CreateFileW(path_.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return out;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with 0 bytes, hence the second condition.
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    text.append(buffer, got);
  }
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool CallLog::contains(const std::string& text) const {
  // Relies on each line starting with a nonzero process id.
  return pidOf(text) != 0;
}

bool CallLog::waitFor(const std::string& text, DWORD timeoutMs) const {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!contains(text)) {
    if (GetTickCount64() > end) return false;
    Sleep(50);
  }
  return true;
}

DWORD CallLog::pidOf(const std::string& text) const {
  for (const std::string& line : lines()) {
    // stoul reads the digits at the start of the line and stops at the first other character:
    // "1234 StartMonitor" gives 1234.
    if (line.find(text) != std::string::npos) return std::stoul(line);
  }
  return 0;
}

bool keyExists(HKEY root, const std::wstring& path) {
  win::ScopedKey key;
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// A null `value` reads the key's default value. A value of another type, or one too long for the
// buffer, also gives "<missing>".
std::wstring readString(HKEY root, const std::wstring& path, const wchar_t* value) {
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(root, path.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != 0) {
    return L"<missing>";
  }
  return buffer;
}

std::wstring guidText(REFGUID guid) {
  wchar_t text[64];
  StringFromGUID2(guid, text, 64);
  return text;
}

HWND findMonitorWindow(DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    // Looks before checking the time, so even a timeout of 0 makes one attempt.
    if (HWND window = FindWindowW(nullptr, L"Pellix Monitor 7")) return window;
    if (GetTickCount64() > end) return nullptr;
    Sleep(50);
  }
}

long waitForServerExit(DWORD pid, DWORD timeoutMs) {
  win::ScopedHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  if (!process) return 0;  // already gone
  // The time runs from this call, so a test measuring the idle wait must call it straight after
  // its last release.
  const ULONGLONG start = GetTickCount64();
  if (WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0) {
    return static_cast<long>(GetTickCount64() - start);
  }
  TerminateProcess(process.get(), 1);
  // TerminateProcess returns before the process has ended, so this waits for the actual end.
  WaitForSingleObject(process.get(), 5000);
  return -1;
}

void RegisteredServer::SetUp() {
  // The launcher writes the per-user keys that the loop then copies, so it has to run first.
  ASSERT_EQ(runLauncher(L"/RegServer"), 0u);
  for (const wchar_t* key : kClassKeys) {
    const std::wstring from = std::wstring(L"Software\\Classes\\") + key;
    win::ScopedKey source, target;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, from.c_str(), 0, KEY_READ, source.put()), 0)
        << narrow(from);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, from.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, target.put(), nullptr),
              0);
    ASSERT_EQ(RegCopyTreeW(source.get(), nullptr, target.get()), 0);
  }
}

void RegisteredServer::TearDown() {
  for (const wchar_t* key : kClassKeys) {
    // The result is ignored because a SetUp that stopped half-way may not have created each key.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + key).c_str());
  }
  EXPECT_EQ(runLauncher(L"/UnregServer"), 0u);
}

}  // namespace pxtest
