// urlrelay as a program: it talks DDE to browser stand-in processes and writes the real registry
// (under Wine). Each test removes the registry entries urlrelay writes, before and after.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types they use.
#include <ddeml.h>
#include <shellapi.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "relay_registry.h"

namespace urlrelay {
namespace {

constexpr DWORD kStartTimeoutMs = 20000;
// Must stay well above the 15 s that a request to a hung browser may take, as one test lets that
// time run out.
constexpr DWORD kRelayTimeoutMs = 60000;

// A program's path as the quoted start of a command line. Wine maps the Unix file system to
// drive Z:.
std::string quotedProgram(const char* unixPath) {
  // The blank after the closing quote lets callers append switches directly: "/opt/a.exe" becomes
  // "Z:\opt\a.exe" in quotes, then a blank.
  std::string path = "\"Z:";
  path += unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  path += "\" ";
  return path;
}

// Event names are visible to other processes, so the process id keeps parallel test runs apart and
// the counter keeps the names within one run apart.
std::string uniqueName(const char* what) {
  static int counter = 0;
  return std::string("urlrelay-test-") + what + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

std::string tempFile(const char* what) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  // GetTempPathA ends its path with a backslash, so the name can follow at once.
  return std::string(dir) + uniqueName(what) + ".txt";
}

// Runs one child process and owns its two handles. Destruction waits 5 s for the child to end by
// itself and then terminates it, so no child outlives its object to disturb the next test.
class Process {
 public:
  // Takes its own copy of the command line because CreateProcessA asks for a writable buffer. With
  // no application name given, the quoted first token selects the program.
  explicit Process(std::string commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &info_) != FALSE;
  }
  ~Process() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 5000) != WAIT_OBJECT_0) {
      TerminateProcess(info_.hProcess, 99);
      // TerminateProcess returns before the process is gone, and callers delete files it may still
      // hold open.
      WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return started_; }
  HANDLE handle() const { return info_.hProcess; }
  // Gives nullopt when the process did not start, did not end in time or has no readable exit
  // code. started_ is tested first, so that no wait is made on a null handle.
  std::optional<DWORD> waitForExit(DWORD timeoutMs) const {
    DWORD code;
    if (!started_ || WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(info_.hProcess, &code)) {
      return std::nullopt;
    }
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

struct Window {
  uint32_t id;
  std::string info;  // the window information text as the browser sends it
};

// Builds the usual reply text. The quoted title after the URL makes a parser that looked for the
// last quote instead of the second one fail.
std::string info(const std::string& url) {
  return "\"" + url + "\",\"Some title\"";
}

// One browserdde process serving the given windows under one service name.
class BrowserStandIn {
 public:
  BrowserStandIn(const char* service, const std::vector<Window>& windows,
                 const std::string& options = "")
      : windowsFile_(tempFile("windows")),
        logFile_(tempFile("log")),
        quitName_(uniqueName("quit")),
        quitEvent_(CreateEventA(nullptr, TRUE, FALSE, quitName_.c_str())) {
    std::ofstream file(windowsFile_, std::ios::binary);
    for (const Window& window : windows) file << window.id << ' ' << window.info << '\n';
    // Closed before the process starts, so that the whole list is on disk when it is read.
    file.close();
    const std::string readyName = uniqueName("ready");
    // Created before the process starts, so the name on its command line already exists.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    process_.emplace(quotedProgram(BROWSERDDE_EXE) + "--service " + service + " --windows-file \"" +
                     windowsFile_ + "\" --log \"" + logFile_ + "\" --ready " + readyName +
                     " --quit " + quitName_ + " " + options);
    // Waiting on the process as well ends the wait at once when it dies early: the result is then
    // WAIT_OBJECT_0 + 1 and ready_ stays false, without spending the full 20 s.
    HANDLE waits[] = {ready, process_->handle()};
    ready_ = process_->started() &&
             WaitForMultipleObjects(2, waits, FALSE, kStartTimeoutMs) == WAIT_OBJECT_0;
    CloseHandle(ready);
  }
  ~BrowserStandIn() {
    // The order matters: the event asks the process to leave, reset() waits for it to do so, and
    // the files go last, when it no longer uses them.
    SetEvent(quitEvent_);
    process_.reset();
    CloseHandle(quitEvent_);
    DeleteFileA(windowsFile_.c_str());
    DeleteFileA(logFile_.c_str());
  }
  BrowserStandIn(const BrowserStandIn&) = delete;
  BrowserStandIn& operator=(const BrowserStandIn&) = delete;

  bool ready() const { return ready_; }
  // Every request received, as "topic|item", in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::ifstream log(logFile_, std::ios::binary);
    for (std::string line; std::getline(log, line);) {
      // Drops the field before the first '|' and keeps "topic|item". On a line without '|', npos +
      // 1 wraps to 0 and the whole line is kept.
      lines.push_back(line.substr(line.find('|') + 1));
    }
    return lines;
  }

 private:
  // Members are initialised in this order, and quitEvent_ is created from quitName_, so the name
  // must stay declared before the event.
  std::string windowsFile_;
  std::string logFile_;
  std::string quitName_;
  HANDLE quitEvent_;
  std::optional<Process> process_;
  bool ready_ = false;
};

// Runs urlrelay with the given switches; its exit status, or nothing when it did not end.
std::optional<DWORD> runRelay(const std::string& switches = "") {
  // The program text already ends in a blank, so the switches follow directly.
  const Process relay(quotedProgram(URLRELAY_EXE) + switches);
  return relay.waitForExit(kRelayTimeoutMs);
}

// A missing key, a missing value and a value of another type all give nullopt, so a comparison
// with 1 also checks the type.
std::optional<DWORD> readDword(const std::string& key, const char* value) {
  DWORD data = 0;
  DWORD size = sizeof data;
  if (RegGetValueA(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_DWORD, nullptr, &data,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return data;
}

std::optional<std::string> readString(const char* key, const char* value) {
  // RegGetValueA terminates the string itself. A string that does not fit makes the call fail and
  // reads as absent, so expected commands must stay below 4096 bytes.
  char data[4096];
  DWORD size = sizeof data;
  if (RegGetValueA(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::string(data);
}

// Tells a key that was not created from one that exists without the value, which readDword cannot
// do.
bool keyExists(const char* key) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

std::string serverKey(const std::string& server) {
  return std::string(kServersKey) + "\\" + server;
}

// The list request uses the same text as topic and as item.
const std::string kListRequest = "WWW_ListWindows|WWW_ListWindows";
std::string infoRequest(const char* item) {
  return std::string("WWW_GetWindowInfo|") + item;
}
std::string openRequest(const std::string& item) {
  return "WWW_OpenURL|" + item;
}

// Clears the entries on both sides of each test, so that leftovers of an aborted run cannot
// satisfy an expectation. Tests that loop over cases call removeRelayEntries between them for the
// same reason.
class UrlRelayTest : public ::testing::Test {
 protected:
  void SetUp() override { removeRelayEntries(); }
  void TearDown() override { removeRelayEntries(); }

  // The entries urlrelay writes, and the parents it created when nothing else lives there
  // (RegDeleteKey refuses a key that still has subkeys).
  static void removeRelayEntries() {
    RegDeleteTreeA(HKEY_CURRENT_USER, kServersKey);
    RegDeleteKeyA(HKEY_CURRENT_USER, kServersKey);
    // Goes from the deepest key upwards, since a parent can be deleted once its child is gone. The
    // results are ignored: a key may be missing, or hold other subkeys and stay.
    for (const char* parent : {"Software\\Pellix\\Pellix Client\\V7",
                               "Software\\Pellix\\Pellix Client", "Software\\Pellix"}) {
      RegDeleteKeyA(HKEY_CURRENT_USER, parent);
    }
    HKEY runOnce;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunOnceKey, 0, KEY_SET_VALUE, &runOnce) ==
        ERROR_SUCCESS) {
      // Removes the one value and leaves the key, which other programs use too.
      RegDeleteValueA(runOnce, kRestartValue);
      RegCloseKey(runOnce);
    }
  }
  static void expectNoRestartCommand() {
    EXPECT_EQ(readString(kRunOnceKey, kRestartValue), std::nullopt);
  }
};

TEST_F(UrlRelayTest, NoBrowserAnswersLeavesTheRegistryAlone) {
  EXPECT_EQ(runRelay("/REBOOT"), 0u);
  EXPECT_FALSE(keyExists(kServersKey));
  expectNoRestartCommand();
}

// Window 0x10 is asked about first and rejected, then 0xABCDEF matches and the search stops. The
// server part keeps its case and port in the key name and in the page address, and the open
// request names the window that matched.
TEST_F(UrlRelayTest, MozillaServiceWindowIsValidatedAndSentToThePluginTestPage) {
  // The marker in upper case still matches; the first window is not a service page.
  const std::string url = "http://Srv.example.com:8080/PELLIX/Meeting.asp?Id=7";
  BrowserStandIn mozilla("mozilla", {{0x10, info("http://other/page")}, {0xABCDEF, info(url)}});
  ASSERT_TRUE(mozilla.ready());

  EXPECT_EQ(runRelay(), 0u);
  EXPECT_EQ(readDword(serverKey("Srv.example.com:8080"), kValidatedValue), 1u);
  expectNoRestartCommand();
  EXPECT_EQ(
      mozilla.requests(),
      (std::vector<std::string>{kListRequest, infoRequest("0x000010"), infoRequest("0xabcdef"),
                                openRequest("http://Srv.example.com:8080/PellixASP/nsTest.asp?" +
                                            url + ",,0xabcdef,0x1")}));
}

// Mozilla is asked first, and the search moves on because its one window shows another page.
// Without /REBOOT no page is chosen for Internet Explorer, so its log must end with the
// information request.
TEST_F(UrlRelayTest, InternetExplorerWindowWithoutRebootIsOnlyValidated) {
  BrowserStandIn mozilla("mozilla", {{0x10, info("http://other/page")}});
  BrowserStandIn iexplore("iexplore", {{0x77, info("https://secure.example.com/pellix/a")}});
  ASSERT_TRUE(mozilla.ready());
  ASSERT_TRUE(iexplore.ready());

  EXPECT_EQ(runRelay(), 0u);
  EXPECT_EQ(readDword(serverKey("secure.example.com"), kValidatedValue), 1u);
  expectNoRestartCommand();
  EXPECT_EQ(mozilla.requests(), (std::vector<std::string>{kListRequest, infoRequest("0x000010")}));
  EXPECT_EQ(iexplore.requests(), (std::vector<std::string>{kListRequest, infoRequest("0x000077")}));
}

// The option makes the second information request fail. Window 0x30 would have matched but must
// not be asked about, and the search goes on with the next browser instead of ending the run.
TEST_F(UrlRelayTest, FailingInformationRequestEndsTheSearchInThatBrowser) {
  BrowserStandIn mozilla("mozilla",
                         {{0x10, info("http://other/page")},
                          {0x20, info("http://other/page2")},
                          {0x30, info("http://moz.example.com/pellix/")}},
                         "--fail-info 2");
  BrowserStandIn iexplore("iexplore", {{0x40, info("http://ie.example.com/pellix/")}});
  ASSERT_TRUE(mozilla.ready());
  ASSERT_TRUE(iexplore.ready());

  EXPECT_EQ(runRelay(), 0u);
  EXPECT_EQ(mozilla.requests(), (std::vector<std::string>{kListRequest, infoRequest("0x000010"),
                                                          infoRequest("0x000020")}));
  EXPECT_FALSE(keyExists(serverKey("moz.example.com").c_str()));
  EXPECT_EQ(readDword(serverKey("ie.example.com"), kValidatedValue), 1u);
}

// The server is read from after the second scheme to the next slash. There is none, so the name is
// empty, the value lands on kServersKey, and the page address has three slashes in a row.
TEST_F(UrlRelayTest, EmptyServerPartMarksTheServersKeyItself) {
  // "http://" in the query wins, and no "/" follows it.
  const std::string url = "https://srv/pellix/a?back=http://other";
  BrowserStandIn mozilla("mozilla", {{0x10, info(url)}});
  ASSERT_TRUE(mozilla.ready());

  EXPECT_EQ(runRelay(), 0u);
  EXPECT_EQ(readDword(kServersKey, kValidatedValue), 1u);
  EXPECT_EQ(mozilla.requests().back(),
            openRequest("http:///PellixASP/nsTest.asp?" + url + ",,0x000010,0x1"));
}

// Runs the restart path through both browsers, with and without a template. Unlike the plug-in
// test page, the restart page is opened in Internet Explorer too, so the expected open request is
// the same for every case.
TEST_F(UrlRelayTest, RebootStoresTheCommandAndOpensTheRestartPage) {
  // The stored command keeps the URL's case; the restart page is built from the lower-cased URL.
  const std::string url = "http://Srv.Example.com/PELLIX/Meeting.asp?Id=AbC";
  const std::string restartItem =
      openRequest("http://srv.example.com/PellixSetup/needReboot.htm,,0x000042,0x1");
  struct Case {
    const char* service;
    std::string switches;
    std::string command;
  } cases[] = {
      {"mozilla", "/REBOOT", url},
      // The switches may come in any order; the template runs to the end of the line.
      {"mozilla", "/BROWSER ff.exe -url %1 -x %1 /REBOOT",
       "ff.exe -url \"" + url + "\" -x %1 /REBOOT"},
      {"iexplore", "/REBOOT /BROWSER \"C:\\ff.exe\" \"%1\"", "\"C:\\ff.exe\" \"" + url + "\""},
      {"iexplore", "/REBOOT /BROWSER \"C:\\ff.exe\"", "\"C:\\ff.exe\" \"" + url + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.switches);
    {
      BrowserStandIn browser(c.service, {{0x42, info("  " + url)}});
      ASSERT_TRUE(browser.ready());
      EXPECT_EQ(runRelay(c.switches), 0u);
      EXPECT_EQ(readDword(serverKey("Srv.Example.com"), kValidatedValue), 1u);
      EXPECT_EQ(readString(kRunOnceKey, kRestartValue), c.command);
      EXPECT_EQ(browser.requests().back(), restartItem);
    }
    removeRelayEntries();
  }
}

// Splits the stored command the way Windows programs do and counts the pieces, which tests the
// outcome rather than the encoding. Each blank arrives as %20, the tab as %09 and the two
// backslashes as %5C%5C, so "-last" remains an argument of its own.
TEST_F(UrlRelayTest, HostileUrlReachesTheRestartCommandAsExactlyOneArgument) {
  // Blanks, a tab and backslashes before the closing quote would split the argument or swallow
  // the rest of the command.
  const std::string url = "http://srv/pellix/a b\tc -evil\\\\";
  BrowserStandIn mozilla("mozilla", {{0x10, info(url)}});
  ASSERT_TRUE(mozilla.ready());

  EXPECT_EQ(runRelay("/REBOOT /BROWSER ff.exe %1 -last"), 0u);
  const std::optional<std::string> command = readString(kRunOnceKey, kRestartValue);
  ASSERT_TRUE(command.has_value());
  // Widening byte by byte is right because this command is plain ASCII.
  const std::wstring wide(command->begin(), command->end());
  int count = 0;
  // By the rules of this function a backslash before a quote escapes it, so a literal one at the
  // end of the URL would join "-last" to the argument.
  LPWSTR* args = CommandLineToArgvW(wide.c_str(), &count);
  ASSERT_NE(args, nullptr);
  const std::vector<std::wstring> split(args, args + count);
  // One call frees the array and its strings together, so they are copied into split first.
  LocalFree(args);
  EXPECT_EQ(split, (std::vector<std::wstring>{
                       L"ff.exe", L"http://srv/pellix/a%20b%09c%20-evil%5C%5C", L"-last"}));
}

// A reply that cannot be used means that no window was found, so the exit status is 0 in all cases
// and the mark alone tells them apart. Eight bytes hold both identifiers and no 0, and the second
// window is still found; four bytes are below the minimum, although they hold a whole identifier.
// An information text without a URL skips that window and not the browser. The 400 ms delay stays
// within the allowed wait.
TEST_F(UrlRelayTest, MalformedBrowserRepliesAreReadWithinTheirBounds) {
  const std::string url = "http://srv.example.com/pellix/";
  struct Case {
    const char* name;
    std::vector<Window> windows;
    std::string options;
    bool found;
  } cases[] = {
      {"list without its 0",
       {{0x10, info("http://other/")}, {0x20, info(url)}},
       "--list-bytes 8",
       true},
      {"list shorter than 8 bytes", {{0x10, info(url)}}, "--list-bytes 4", false},
      {"empty list", {{0x10, info(url)}}, "--list-bytes 0", false},
      {"information without terminator", {{0x10, info(url)}}, "--no-info-terminator", true},
      {"information without two quotes", {{0x10, "\"http://srv.example.com/pellix/"}}, "", false},
      {"no quotes, next window matches", {{0x10, "untitled"}, {0x20, info(url)}}, "", true},
      {"slow answers", {{0x10, info(url)}}, "--delay-ms 400", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      BrowserStandIn iexplore("iexplore", c.windows, c.options);
      ASSERT_TRUE(iexplore.ready());
      EXPECT_EQ(runRelay(), 0u);
      EXPECT_EQ(readDword(serverKey("srv.example.com"), kValidatedValue),
                c.found ? std::optional<DWORD>(1) : std::nullopt);
    }
    // Without this, the mark from one case would make the next one look found.
    removeRelayEntries();
  }
}

// The time-out hits the list request, so the log must show no information request after it. The
// search then reaches Internet Explorer and succeeds, and the earlier time-out must not show in
// the exit status.
TEST_F(UrlRelayTest, HungBrowserCountsAsNotAnsweringAfterTheTimeOut) {
  // Longer than the 15 s a request may wait.
  BrowserStandIn mozilla("mozilla", {{0x10, info("http://moz.example.com/pellix/")}},
                         "--delay-ms 16000");
  BrowserStandIn iexplore("iexplore", {{0x20, info("http://ie.example.com/pellix/")}});
  ASSERT_TRUE(mozilla.ready());
  ASSERT_TRUE(iexplore.ready());

  EXPECT_EQ(runRelay(), 0u);
  EXPECT_EQ(mozilla.requests(), (std::vector<std::string>{kListRequest}));
  EXPECT_EQ(readDword(serverKey("ie.example.com"), kValidatedValue), 1u);
}

// The error the registry gives for a subkey of that name, or ERROR_SUCCESS.
LONG subkeyError(const std::string& name) {
  const char scratch[] = "Software\\urlrelay-test-scratch";
  HKEY parent;
  LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, scratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &parent, nullptr);
  if (status != ERROR_SUCCESS) return status;
  HKEY child;
  status =
      RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &child, nullptr);
  if (status == ERROR_SUCCESS) RegCloseKey(child);
  RegCloseKey(parent);
  RegDeleteTreeA(HKEY_CURRENT_USER, scratch);
  RegDeleteKeyA(HKEY_CURRENT_USER, scratch);
  return status;
}

// Checks both halves of the rule for failures: the exit status is that of the first failing step,
// and the later steps still run. With the server name of 300 characters the mark and the open
// request both fail and the status is the mark's, yet /REBOOT still stores its command. With the
// backslash the mark alone fails, and its code must survive the two steps that work.
TEST_F(UrlRelayTest, EveryFailingStepShowsInTheExitStatus) {
  const std::string longServer(300, 's');
  const LONG keyError = subkeyError(longServer);
  // If the name were accepted, the expected status would be 0 and the cases built on it would
  // prove nothing.
  ASSERT_NE(keyError, ERROR_SUCCESS) << "a key name of 300 characters should be refused";
  // A server part holding a backslash would name a nested key: urlrelay refuses it itself.
  const std::string nestedServer = "srv\\nested";
  struct Case {
    const char* what;
    const char* service;
    std::string url;
    const char* options;   // of the browser stand-in
    const char* switches;  // of urlrelay
    DWORD exitStatus;
    std::string server;
    bool marked;          // "Validated" is set on the server's key
    bool restartCommand;  // "PX_Load_on_reboot" is stored
    bool openRequested;   // an open request reached the browser
  } cases[] = {
      {"the browser does not answer the open request", "mozilla", "http://srv/pellix/",
       "--fail-open", "", DMLERR_NOTPROCESSED, "srv", true, false, true},
      {"a page too long for a DDE item", "mozilla",
       "http://srv/pellix/a?" + std::string(300 * 1024, 'q'), "", "", DMLERR_INVALIDPARAMETER,
       "srv", true, false, false},
      {"a server part too long for a key name", "mozilla", "http://" + longServer + "/pellix/", "",
       "", static_cast<DWORD>(keyError), longServer, false, false, false},
      {"the same with a restart: the command is still stored", "mozilla",
       "http://" + longServer + "/pellix/", "", "/REBOOT", static_cast<DWORD>(keyError), longServer,
       false, true, false},
      {"the same in Internet Explorer, with no page to open", "iexplore",
       "http://" + longServer + "/pellix/", "", "", static_cast<DWORD>(keyError), longServer, false,
       false, false},
      {"a refused mark is not hidden by the steps that then work", "mozilla",
       "http://" + nestedServer + "/pellix/", "", "/REBOOT", ERROR_INVALID_NAME, nestedServer,
       false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      BrowserStandIn browser(c.service, {{0x10, info(c.url)}}, c.options);
      ASSERT_TRUE(browser.ready());
      EXPECT_EQ(runRelay(c.switches), c.exitStatus);
      // For the name with a backslash this path leads to the nested key, so nullopt shows that no
      // such mark was written.
      EXPECT_EQ(readDword(serverKey(c.server), kValidatedValue),
                c.marked ? std::optional<DWORD>(1) : std::nullopt);
      // Presence is enough here, as the stored text is compared in the restart test.
      EXPECT_EQ(readString(kRunOnceKey, kRestartValue).has_value(), c.restartCommand);
      const std::vector<std::string> requests = browser.requests();
      // An open request, when made, is the last one of a run. rfind with position 0 matches at the
      // start alone, and the test for an empty log must come before back().
      EXPECT_EQ(!requests.empty() && requests.back().rfind("WWW_OpenURL|", 0) == 0,
                c.openRequested);
    }
    removeRelayEntries();
  }
}

}  // namespace
}  // namespace urlrelay
