// A HostingPanel.dll for tests: records every call the host makes, one line each, and answers
// the calls that return something. Tests read the log through RP_CopyLog.
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "hosting_contract.h"

namespace {

// Guards calls, which the panel's methods append to while the exported log functions read or clear
// it.
std::mutex lock;
std::vector<std::string> calls;
// A writable array because getTitlelessWindowName returns a plain char*; being static, it stays
// valid after the panel is deleted.
char untitledName[64] = "(untitled)";

// Formats into a local buffer before taking the lock, so the lock covers only the append. Lines
// longer than 159 characters are cut, and their order is the order in which callers got the lock.
void record(const char* format, ...) {
  char line[160];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  std::lock_guard<std::mutex> guard(lock);
  calls.emplace_back(line);
}

// The constructor and destructor log under the names of the exported functions that trigger them,
// so a panel's lines lie between "GetInstance" and "ReleaseInstance".
class RecordingPanel : public HostingPanel {
 public:
  explicit RecordingPanel(HCHIInterface* host) : host_(host) { record("GetInstance"); }
  ~RecordingPanel() override { record("ReleaseInstance"); }
  void callback(int kind, int detail, void*) override { record("callback(%d,%d)", kind, detail); }
  void notifyAppListChange() override { record("notifyAppListChange"); }
  void notifyReconnecting() override { record("notifyReconnecting"); }
  void notifyReconnected() override { record("notifyReconnected"); }
  void notifyHostingStarted() override { record("notifyHostingStarted"); }
  void notifyHostingStopped() override { record("notifyHostingStopped"); }
  void notifyPermitRemoteControl() override { record("notifyPermitRemoteControl"); }
  void notifyRefuseRemoteControl() override { record("notifyRefuseRemoteControl"); }
  void setOverpaintObscured(bool on) override { record("setOverpaintObscured(%d)", on); }
  void notifyConnected() override { record("notifyConnected"); }
  void notifyDisconnected() override { record("notifyDisconnected"); }
  void showInfoWindow() override { record("showInfoWindow"); }
  void showContextMenu() override { record("showContextMenu"); }
  void executeDefaultCommand() override { record("executeDefaultCommand"); }
  void shareApp(int id) override { record("shareApp(%d)", id); }
  void shareSSA() override { record("shareSSA"); }
  void shareDesktop() override { record("shareDesktop"); }
  void closeHosting() override { record("closeHosting"); }
  void appSelectionComplete(void* window, HostingAppEventEnum event) override {
    record("appSelectionComplete(%p,%d)", window, static_cast<int>(event));
  }
  void ssaSelectionComplete(int l, int t, int r, int b) override {
    record("ssaSelectionComplete(%d,%d,%d,%d)", l, t, r, b);
  }
  void showCursor() override { record("showCursor"); }
  // Passing a null pointer to %s is undefined, so a null name is logged as the word "null".
  void setResourceDll(char* name) override { record("setResourceDll(%s)", name ? name : "null"); }
  void setViewStatistics(int on) override { record("setViewStatistics(%d)", on); }
  void setPermitRemoteControl(int on) override { record("setPermitRemoteControl(%d)", on); }
  void setHostingColorDepth(int bits) override { record("setHostingColorDepth(%d)", bits); }
  void setShareDesktopOrScreen(int on) override { record("setShareDesktopOrScreen(%d)", on); }
  void displayLatency(int a, int b, int c) override { record("displayLatency(%d,%d,%d)", a, b, c); }
  void toggleStatsWindow() override { record("toggleStatsWindow"); }
  // Answers without recording, so this call leaves no line in the log.
  char* getTitlelessWindowName() override { return untitledName; }
  void notifyAppShared(HWND window) override { record("notifyAppShared(%p)", window); }
  void setDisplayIcon(bool on) override { record("setDisplayIcon(%d)", on); }

 private:
  HCHIInterface* host_;
};

}  // namespace

extern "C" {

// The caller owns the panel and must hand it back through ReleaseInstance, so that it is freed by
// the module that allocated it.
__declspec(dllexport) HostingPanel* GetInstance(HCHIInterface* host) {
  return new RecordingPanel(host);
}

// The destructor is virtual, so deleting through the base pointer still logs "ReleaseInstance". A
// null panel does nothing and logs nothing.
__declspec(dllexport) void ReleaseInstance(HostingPanel* panel) {
  delete panel;
}

// The calls so far, one per line; returns the length the whole log needs.
__declspec(dllexport) int RP_CopyLog(char* buffer, int size) {
  std::lock_guard<std::mutex> guard(lock);
  std::string all;
  for (const std::string& call : calls) all += call + "\n";
  // Copies at most size - 1 characters and always terminates them, so a small buffer gets the
  // start of the log. A null buffer skips the copy and just asks for the length.
  if (buffer && size > 0) lstrcpynA(buffer, all.c_str(), size);
  // The extra one is for the terminator: "showCursor" and "shareSSA" take 11 + 9 characters with
  // their newlines, so the result is 21.
  return static_cast<int>(all.size()) + 1;
}

// The log belongs to the module, not to a panel: lines of released panels stay until this is
// called.
__declspec(dllexport) void RP_ClearLog() {
  std::lock_guard<std::mutex> guard(lock);
  calls.clear();
}

}  // extern "C"
