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
  RegisterClassA(&windowClass);
  window_ = CreateWindowExA(WS_EX_TOOLWINDOW, kHostClass, "test host", WS_POPUP, 0, 0, 1, 1,
                            nullptr, nullptr, GetModuleHandleA(nullptr), this);
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

FakeHost::~FakeHost() {
  DestroyWindow(window_);
  pumpFor(0);
}

void FakeHost::setHCError(int code, const char* className, int site) {
  errors.push_back({code, className ? className : "", site});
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

void pumpFor(int milliseconds) {
  DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  MSG message;
  do {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (milliseconds > 0) Sleep(5);
  } while (static_cast<int>(end - GetTickCount()) > 0);
}

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
  DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  for (;;) {
    if (done()) return true;
    if (static_cast<int>(end - GetTickCount()) <= 0) return false;
    pumpFor(10);
  }
}

HWND findPopupMenuWindow() {
  HWND menu = FindWindowA("#32768", nullptr);
  return menu && IsWindowVisible(menu) ? menu : nullptr;
}

std::vector<MenuItem> readMenu(HMENU menu) {
  std::vector<MenuItem> items;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING | MIIM_DATA;
    info.dwTypeData = text;
    info.cch = sizeof(text);
    GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
    items.push_back({info.wID, (info.fType & MFT_SEPARATOR) != 0, (info.fState & MFS_GRAYED) != 0,
                     (info.fState & MFS_CHECKED) != 0, info.hSubMenu != nullptr,
                     (info.fType & MFT_MENUBARBREAK) != 0, text, info.dwItemData});
  }
  return items;
}

std::vector<int> menuIds(const std::vector<MenuItem>& items) {
  std::vector<int> ids;
  for (const MenuItem& item : items) ids.push_back(item.popup ? -1 : static_cast<int>(item.id));
  return ids;
}

namespace {
struct Search {
  const char* className;
  DWORD process;
  HWND found;
};
BOOL CALLBACK findVisibleOfClass(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  char name[64] = {};
  GetClassNameA(window, name, sizeof(name));
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (strcmp(name, search->className) == 0 && IsWindowVisible(window) &&
      (search->process == 0 || process == search->process)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND findDialogOfThread(DWORD thread) {
  Search search{"#32770", 0, nullptr};
  EnumThreadWindows(thread, findVisibleOfClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND findProcessWindow(const char* className) {
  Search search{className, GetCurrentProcessId(), nullptr};
  EnumWindows(findVisibleOfClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void moveMouseTo(int x, int y) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof(input));
  Sleep(30);
}

void mouseButton(bool down) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &input, sizeof(input));
  Sleep(30);
}

void clickAt(int x, int y, bool doubleClick) {
  SetCursorPos(x, y);
  moveMouseTo(x, y);
  for (int i = 0; i < (doubleClick ? 2 : 1); ++i) {
    mouseButton(true);
    mouseButton(false);
  }
}

void pressKey(WORD key) {
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = inputs[1].ki.wVk = key;
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
  Sleep(30);
}

void closePopupMenu() {
  HWND menu = findPopupMenuWindow();
  if (!menu) return;
  PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  waitUntil([] { return findPopupMenuWindow() == nullptr; }, 2000);
}
