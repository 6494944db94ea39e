// A stand-in host for the panel's tests (it answers like the host's coordinator and records what
// it is asked and sent), real test windows, and helpers that drive the desktop as a person would.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop_helpers.h"
#include "hosting_contract.h"
#include "hosting_window.h"

class FakeHost : public HCHIInterface {
 public:
  struct Posted {
    UINT message;
    WPARAM first;
    LPARAM second;
  };
  struct Error {
    int code;
    std::string className;
    int site;
    DWORD thread;  // the thread that reported it to the host
  };

  FakeHost();
  ~FakeHost() override;

  HWND getHwnd() override { return window_; }
  int getError() override { return 0; }
  void setHCError(int code, const char* className, int site) override;
  bool shareApp(void* window, bool activate) override;
  bool unshareApp(void* window) override;
  bool shareSSA(int left, int top, int right, int bottom, char* title) override;
  bool unshareSSA() override;
  bool isSSADefined() override { return ssaDefined; }
  bool retrieveSSAData(int&, int&, int&, int&, HWND&) override { return false; }
  int retrieveSharedAppList(HostingWindowList** out) override;
  int retrieveShareableAppList(HostingWindowList** out) override;
  void allowRemoteControl() override {}
  void disallowRemoteControl() override {}
  void closeHosting() override { ++closeHostingCalls; }
  char* getSSATitle() override { return ssaTitle; }

  // Records of real windows for the two lists; shared when made with shared = true.
  void addShareable(HWND window, bool shared);
  void addShared(HWND window);

  // Messages of the kind given that reached the host's window.
  std::vector<Posted> postedOf(UINT message) const;

  // When set, the host's window answers as the host does: tray events and selection results
  // come back to the panel.
  HostingPanel* panel = nullptr;
  std::vector<Posted> posted;
  std::vector<Error> errors;
  std::vector<std::string> calls;  // "shareApp 0x...", "shareSSA l t r b title", ...
  std::vector<void*> sharedApps;
  bool ssaDefined = false;
  char ssaTitle[64] = "";
  int closeHostingCalls = 0;

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM first, LPARAM second);
  HWND window_ = nullptr;
  std::vector<std::unique_ptr<HostingWindow>> records_;
  HostingWindowList shared_;
  HostingWindowList shareable_;
};

// A visible top-level window of this thread with the given title and class.
class TestWindow {
 public:
  TestWindow(const char* title, int x, int y, int width, int height,
             const char* className = "PanelTestWindow");
  ~TestWindow();
  HWND get() const { return window_; }

 private:
  HWND window_;
};
