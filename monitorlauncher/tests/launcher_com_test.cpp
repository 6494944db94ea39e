// Real COM clients of the local server: a C++ client through the interfaces and IDispatch, the
// system's script host, a client that is killed; the idle shutdown and its restart.
#include <windows.h>
// after windows.h
#include <ole2.h>

#include <fstream>

#include "com/automation_owners.h"
#include "launcher_fixture.h"
#include "pxclient.h"

namespace {

using namespace pxtest;

// The server ends 5 s after its last object, then pauses 1 s; Wine's process end adds a little.
constexpr long kIdleExitMinMs = 4500;
// The nominal end is 5 s + 1 s = 6 s. The lower bound stays under 5 s because waitForServerExit
// starts its clock only after the releases have returned.
constexpr long kIdleExitMaxMs = 9000;

// The base fixture registers the classes and keeps the log; this layer adds a COM apartment on the
// test's thread.
class LauncherCom : public RegisteredServer {
 protected:
  void SetUp() override {
    // Registration comes first because a test's CoCreateInstance finds the server through the keys
    // it writes.
    RegisteredServer::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
    // The server must be gone before the base removes the registration and the log file. A server
    // that already ended costs no time, as opening its pid fails and the wait returns 0 at once.
    if (DWORD server = log_.pidOf("PXClientWinMain embedding=1")) waitForServerExit(server, 15000);
    RegisteredServer::TearDown();
  }
  template <class I>
  HRESULT create(REFCLSID clsid, win::ComPtr<I>& out) {
    // Deriving the IID from the pointer's type keeps the two from disagreeing. CLSCTX_LOCAL_SERVER
    // admits just the separate-process server.
    return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(I), out.putVoid());
  }
};

TEST_F(LauncherCom, CppClientReachesBothClassesAndServerEndsWhenIdle) {
  win::ComPtr<IPXVerbProcessor> verbs;
  ASSERT_EQ(create(CLSID_PXVerbProcessor, verbs), S_OK);
  com::Bstr edit(L"edit"), room(L"room-1"), url(L"https://portal/room-1"),
      path(L"C:\\rooms\\plan.doc"), site(L"site-9"), bogus(L"format-disk");
  com::Bstr file;
  // The call hands back the last part of the path and leaves user 42 with one watcher, which the
  // count below confirms. The 0x1234 argument shows up again in the log check as decimal 4660.
  ASSERT_EQ(verbs->ExecuteCommand(edit.get(), room.get(), url.get(), path.get(), 2, site.get(), 42,
                                  0x1234, 0, file.put()),
            S_OK);
  EXPECT_EQ(file.view(), L"plan.doc");
  // The library's own failure comes back unchanged.
  EXPECT_EQ(verbs->ExecuteCommand(bogus.get(), room.get(), url.get(), path.get(), 2, site.get(), 42,
                                  0, 0, file.put()),
            E_INVALIDARG);
  // Starting at -1 exposes a call that returns S_OK without writing the count. The refused command
  // above must not have added a watcher either, so the count is 1 and not 2.
  LONG count = -1;
  ASSERT_EQ(verbs->GetFileWatcherCount(42, &count), S_OK);
  EXPECT_EQ(count, 1);

  // The same object through IDispatch, as scripts see it.
  win::ComPtr<IDispatch> dispatch;
  ASSERT_EQ(verbs.as(dispatch), S_OK);
  const wchar_t* names[] = {L"GetFileWatcherCount", L"EditCleanup", L"CheckUnread"};
  DISPID ids[3] = {};
  // The loop stops before the third name, whose look-up is expected to fail and is checked
  // separately.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&names[i]), 1, 0, &ids[i]),
              S_OK);
  }
  // These pin the dispatch ids from the type information: 3 for GetFileWatcherCount and 2 for
  // EditCleanup. ids[1] is the one invoked below.
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&names[2]), 1, 0, &ids[2]),
            DISP_E_UNKNOWNNAME);
  VARIANTARG cleanupArgs[5];  // reversed order: userID, sSiteGuid, browserType, roomGuid, roomUrl
  for (VARIANTARG& a : cleanupArgs) VariantInit(&a);
  cleanupArgs[0].vt = VT_I4;
  cleanupArgs[0].lVal = 42;  // converted to unsigned int by the type information
  cleanupArgs[1].vt = VT_BSTR;
  // The variants borrow their strings from the Bstr objects, which still own them. That is why no
  // VariantClear follows: it would free each string a second time.
  cleanupArgs[1].bstrVal = site.get();
  cleanupArgs[2].vt = VT_I4;
  cleanupArgs[2].lVal = 2;
  cleanupArgs[3].vt = VT_BSTR;
  cleanupArgs[3].bstrVal = room.get();
  cleanupArgs[4].vt = VT_BSTR;
  cleanupArgs[4].bstrVal = url.get();
  // Five positional arguments and no named ones.
  DISPPARAMS params{cleanupArgs, nullptr, 5, 0};
  ASSERT_EQ(
      dispatch->Invoke(ids[1], IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
      S_OK);
  // The count drops from 1 to 0 when read through the interface pointer, so the call made through
  // IDispatch acted on the same state.
  ASSERT_EQ(verbs->GetFileWatcherCount(42, &count), S_OK);
  EXPECT_EQ(count, 0);

  win::ComPtr<IPXClientMonitor> monitor;
  ASSERT_EQ(create(CLSID_PXClientMonitor, monitor), S_OK);
  EXPECT_EQ(monitor->ShowPortalSettings(), S_OK);
  EXPECT_EQ(monitor->UpdateTrayIcon(), S_OK);
  EXPECT_TRUE(log_.contains("ShowPortalSettings"));
  EXPECT_TRUE(log_.contains("UpdateTrayIcon"));
  EXPECT_TRUE(log_.contains(
      "ExecuteCommand edit|room-1|https://portal/room-1|C:\\rooms\\plan.doc|2|site-9|42|4660|0"));
  EXPECT_TRUE(log_.contains("EditCleanup https://portal/room-1|room-1|2|site-9|42"));

  const DWORD server = log_.pidOf("PXClientWinMain embedding=1");
  ASSERT_NE(server, 0u);
  EXPECT_EQ(log_.pidOf("ShowPortalSettings"), server);  // one server for both classes
  // All three references have to go, the IDispatch one included: it belongs to the verb object and
  // would keep it alive, so the idle wait would not begin.
  dispatch.reset();
  verbs.reset();
  monitor.reset();
  const long ms = waitForServerExit(server, 15000);
  // The lower bound also rejects the two special results of waitForServerExit: 0 for a process
  // already gone and -1 for one that had to be ended.
  EXPECT_GE(ms, kIdleExitMinMs);
  EXPECT_LE(ms, kIdleExitMaxMs);
  EXPECT_TRUE(log_.contains("~CPXVerbProcessor"));
  EXPECT_TRUE(log_.contains("PXClientWinMain returns 0"));
  std::printf("server ended %ld ms after the last release\n", ms);
}

TEST_F(LauncherCom, NewObjectWithinTheIdleWaitRestartsIt) {
  win::ComPtr<IPXClientMonitor> monitor;
  ASSERT_EQ(create(CLSID_PXClientMonitor, monitor), S_OK);
  const DWORD server = log_.pidOf("PXClientWinMain embedding=1");
  monitor.reset();
  const ULONGLONG firstRelease = GetTickCount64();
  // Three seconds falls inside the 5 s idle wait, so the second object still finds the first
  // server. Had the first wait simply run on, the server would end about 6 - 3 = 3 s after the
  // second release, below the 4.5 s minimum.
  Sleep(3000);
  ASSERT_EQ(create(CLSID_PXClientMonitor, monitor), S_OK);
  EXPECT_EQ(monitor->UpdateTrayIcon(), S_OK);
  // pidOf takes the first matching line; UpdateTrayIcon is called just once in this test, so that
  // line comes from the second object.
  EXPECT_EQ(log_.pidOf("UpdateTrayIcon"), server);  // the same process served it
  monitor.reset();
  const ULONGLONG secondRelease = GetTickCount64();
  const long ms = waitForServerExit(server, 15000);
  EXPECT_GE(ms, kIdleExitMinMs);
  EXPECT_LE(ms, kIdleExitMaxMs);
  std::printf("server ended %llu ms after the first and %ld ms after the second release\n",
              static_cast<unsigned long long>(secondRelease - firstRelease) + ms, ms);
}

TEST_F(LauncherCom, ScriptHostCreatesAndCallsBothClasses) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring script = std::wstring(temp) + L"pxclient_test.vbs";
  const std::wstring output = std::wstring(temp) + L"pxclient_test.out";
  {
    // Wine's script host exits with 0 on a script error: the script prints PASS only at its end.
    std::ofstream vbs(script.c_str());
    // Errors do not stop the script; they stay in Err until the next Check reports and clears
    // them. The CheckUnread step therefore saves its test for 438, the "method not supported"
    // error, and clears Err itself before calling Check. One class is created by its versioned
    // ProgID and the other by the version-independent one, so both look-ups are used.
    vbs << "On Error Resume Next\n"
           "failures = 0\n"
           "Sub Check(ok, what)\n"
           "  If Err.Number <> 0 Or Not ok Then WScript.Echo \"FAIL \" & what & \" \" & "
           "Hex(Err.Number) : failures = failures + 1\n"
           "  Err.Clear\n"
           "End Sub\n"
           "Set verbs = CreateObject(\"Pellix.VerbProcessor.1\")\n"
           "Check IsObject(verbs), \"create verb processor\"\n"
           "name = verbs.ExecuteCommand(\"edit\", \"room-7\", \"https://p/r7\", "
           "\"C:\\r\\notes.txt\", 1, \"s\", 7, 0, 0)\n"
           "Check name = \"notes.txt\", \"ExecuteCommand\"\n"
           "Check verbs.GetFileWatcherCount(7) = 1, \"GetFileWatcherCount\"\n"
           "verbs.EditCleanup \"https://p/r7\", \"room-7\", 1, \"s\", 7\n"
           "Check verbs.GetFileWatcherCount(7) = 0, \"EditCleanup\"\n"
           "Set monitor = CreateObject(\"Pellix.ClientMonitor\")\n"
           "Check IsObject(monitor), \"create client monitor (version-independent)\"\n"
           "monitor.ShowPortalSettings\n"
           "Check True, \"ShowPortalSettings\"\n"
           "monitor.UpdateTrayIcon\n"
           "Check True, \"UpdateTrayIcon\"\n"
           "monitor.CheckUnread\n"
           "notScriptable = (Err.Number = 438)\n"
           "Err.Clear\n"
           "Check notScriptable, \"CheckUnread must not be scriptable\"\n"
           "If failures = 0 Then WScript.Echo \"PASS\"\n";
  }
  // The child can write to this file only if the handle is inheritable, as set here, and
  // CreateProcessW is also told to inherit handles, by its TRUE argument.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  win::ScopedHandle out(CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out.get();
  startup.hStdError = out.get();
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into its command line, so it gets a modifiable string. The quotes
  // keep a temp path with spaces in one argument.
  std::wstring line = L"C:\\windows\\system32\\cscript.exe //nologo \"" + script + L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &info));
  CloseHandle(info.hThread);
  Process host;
  host.handle.reset(info.hProcess);
  EXPECT_EQ(waitForExit(host, 30000), 0u);
  // Closes the test's own write handle before the file is opened for reading.
  out.reset();
  std::ifstream result(output.c_str());
  std::string text((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("PASS"), std::string::npos) << text;
  EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
  // The script's call must fail at the name look-up, before it reaches the library.
  EXPECT_FALSE(log_.contains("CheckUnread"));
  DeleteFileW(script.c_str());
  DeleteFileW(output.c_str());
}

TEST_F(LauncherCom, RefusedActivationLeavesNoServerBehind) {
  // An outer object cannot aggregate an object of another process. The server started for the
  // request never gets an object, and still ends by itself.
  class Outer : public IUnknown {
   public:
    // Outer lives on the stack, so its counts are constants and Release destroys nothing; the
    // scope ends its life.
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
  } outer;
  win::ComPtr<IUnknown> inner;
  // COM lets an outer object ask for IUnknown only, so this IID leaves the aggregation itself as
  // the reason for refusal.
  EXPECT_EQ(CoCreateInstance(CLSID_PXVerbProcessor, &outer, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                             inner.putVoid()),
            CLASS_E_NOAGGREGATION);
  // If no server start was logged, there is nothing to wait for.
  if (DWORD server = log_.pidOf("PXClientWinMain embedding=1")) {
    const long ms = waitForServerExit(server, 15000);
    // No release marks a starting point here, so 0 (already gone) is fine; only -1, a server that
    // had to be ended, fails.
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, kIdleExitMaxMs);
  }
}

}  // namespace
