/*
 * Records what the panel asks of its host and what reaches the host's window, and creates real
 * windows for the tests to act on. Interface calls are mostly kept as text in calls. Window
 * messages pass through windowProc into posted and, when a panel is set, on into that panel, which
 * may then call the interface again. Messages are handled on the thread that created the window,
 * so a test has to pump them before it looks at the records.
 */
#include "panel_test_support.h"

#include <cstdio>

#include "hcm_messages.h"

namespace {
constexpr char kHostClass[] = "PanelTestHost";
}

FakeHost::FakeHost() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kHostClass;
  // Registering the class again for a later host fails because the name is taken. The result is
  // ignored since the existing class serves just as well.
  RegisterClassA(&windowClass);
  window_ = CreateWindowExA(WS_EX_TOOLWINDOW, kHostClass, "test host", WS_POPUP, 0, 0, 1, 1,
                            nullptr, nullptr, GetModuleHandleA(nullptr), this);
  // Set only once the window exists, so messages sent during creation find no host and get the
  // default handling.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

FakeHost::~FakeHost() {
  DestroyWindow(window_);
  // Handles what is still queued while the members are alive, as windowProc may write to them.
  pumpFor(0);
}

void FakeHost::setHCError(int code, const char* className, int site) {
  // A null class name is stored as an empty string, since a std::string cannot be built from null.
  errors.push_back({code, className ? className : "", site, GetCurrentThreadId()});
}

bool FakeHost::shareApp(void* window, bool activate) {
  char text[64];
  snprintf(text, sizeof(text), "shareApp %p %d", window, activate ? 1 : 0);
  calls.push_back(text);
  sharedApps.push_back(window);
  return true;
}

bool FakeHost::unshareApp(void* window) {
  char text[64];
  snprintf(text, sizeof(text), "unshareApp %p", window);
  calls.push_back(text);
  return true;
}

bool FakeHost::shareSSA(int left, int top, int right, int bottom, char* title) {
  char text[160];
  snprintf(text, sizeof(text), "shareSSA %d %d %d %d %s", left, top, right, bottom,
           title ? title : "(null)");
  calls.push_back(text);
  return true;
}

bool FakeHost::unshareSSA() {
  calls.push_back("unshareSSA");
  return true;
}

int FakeHost::retrieveSharedAppList(HostingWindowList** out) {
  calls.push_back("retrieveSharedAppList");
  *out = &shared_;
  return static_cast<int>(shared_.size());
}

int FakeHost::retrieveShareableAppList(HostingWindowList** out) {
  calls.push_back("retrieveShareableAppList");
  *out = &shareable_;
  return static_cast<int>(shareable_.size());
}

// The list holds plain pointers while records_ owns the objects. Each record is allocated on its
// own, so its address stays valid when the vector grows. The result of isTrackable is dropped; it
// is called here for its effect on the record.
void FakeHost::addShareable(HWND window, bool shared) {
  uint32_t thread = GetWindowThreadProcessId(window, nullptr);
  records_.push_back(std::make_unique<HostingWindow>(window, &thread, shared ? 1 : 0));
  records_.back()->isTrackable();
  shareable_.push_back(records_.back().get());
}

void FakeHost::addShared(HWND window) {
  uint32_t thread = GetWindowThreadProcessId(window, nullptr);
  records_.push_back(std::make_unique<HostingWindow>(window, &thread, 1));
  records_.back()->isTrackable();
  shared_.push_back(records_.back().get());
}

std::vector<FakeHost::Posted> FakeHost::postedOf(UINT message) const {
  std::vector<Posted> found;
  for (const Posted& p : posted) {
    if (p.message == message) found.push_back(p);
  }
  return found;
}

LRESULT CALLBACK FakeHost::windowProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  auto* host = reinterpret_cast<FakeHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (host && (message == WM_COMMAND || message == WM_MENUSELECT || message >= WM_APP)) {
    // Recorded before the panel is told, so the message is kept without a panel too, and comes
    // before anything the panel's reply causes.
    host->posted.push_back({message, first, second});
    if (host->panel) {
      switch (message) {
        case HCM_USER_EVENT:
          if (static_cast<int>(first) == kHostingTrayIconId && second == WM_RBUTTONDOWN) {
            host->panel->showContextMenu();
          }
          break;
        case HCM_APP_SELECTION:
          host->panel->appSelectionComplete(reinterpret_cast<void*>(first),
                                            static_cast<HostingAppEventEnum>(second));
          break;
        case HCM_SSA_SELECTION: {
          // The second parameter is an address within this process, so the four numbers are read
          // when the message is handled, not when it was posted.
          const auto* rect = reinterpret_cast<const int32_t*>(second);
          host->panel->ssaSelectionComplete(rect[0], rect[1], rect[2], rect[3]);
          break;
        }
      }
    }
    return 0;
  }
  return DefWindowProcA(window, message, first, second);
}

// The class name can be chosen so that a test window passes for a system one. A repeated
// registration fails harmlessly and the earlier class is used.
TestWindow::TestWindow(const char* title, int x, int y, int width, int height,
                       const char* className) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = className;
  RegisterClassA(&windowClass);
  window_ = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width,
                            height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  pumpFor(20);
}

TestWindow::~TestWindow() {
  DestroyWindow(window_);
  pumpFor(0);
}
