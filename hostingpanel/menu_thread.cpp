#include "menu_thread.h"

#include "hcm_messages.h"
#include "hosting_panel.h"
#include "panel_state.h"
#include "window_binding.h"

namespace {

constexpr char kClassName[] = "HostingPanelZELT";
constexpr DWORD kMenuThreadStartMs = 2000;
enum Site {
  kSiteRegisterClass = 40,
  kSiteCreateWindow,
  kSitePostIgnore,
  kSitePostReplay,
  kSiteUnregisterClass,
  kSiteForward,
  kSiteTrackMenu,
  kSiteStartThread,
};

void closeOpenNotice() {
  HWND notice = panel::menuThread().openNotice.exchange(nullptr);
  if (notice) EndDialog(notice, 1);
}

// Waits until one of handles is signalled or ms pass, handling the messages other threads send
// to this one meanwhile (a dialog owned by a window of this thread enables and disables it).
// The result of MsgWaitForMultipleObjects that ended the wait.
DWORD waitHandlingSentMessages(DWORD count, const HANDLE* handles, DWORD ms) {
  DWORD deadline = GetTickCount() + ms;
  for (;;) {
    int left = static_cast<int>(deadline - GetTickCount());
    DWORD result = MsgWaitForMultipleObjects(
        count, handles, FALSE, left > 0 ? static_cast<DWORD>(left) : 0, QS_SENDMESSAGE);
    if (result != WAIT_OBJECT_0 + count) return result;
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

MenuThread::MenuThread(HCHIInterface* host)
    : host_(host),
      hostWindow_(host ? host->getHwnd() : nullptr),
      ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

void MenuThread::report(int site) {
  panel::reportLastError(host_, kClassName, site);
}

bool MenuThread::start() {
  DWORD id = 0;
  thread_.reset(CreateThread(nullptr, 0, threadMain, this, CREATE_SUSPENDED, &id));
  if (!thread_) {
    report(kSiteStartThread);
    return false;
  }
  // Known before the thread runs, so that its first report already takes the queue.
  panel::menuThread().threadId = id;
  ResumeThread(thread_.get());
  // The host learns of the menu window's class before it goes on, so its window lists never
  // hold the menu window. Making the window waits on nothing of the host's; the wait is
  // bounded all the same.
  if (ready_) {
    HANDLE waits[2] = {ready_.get(), thread_.get()};
    waitHandlingSentMessages(2, waits, kMenuThreadStartMs);
  }
  return true;
}

bool MenuThread::waitForEnd(DWORD ms) {
  HANDLE thread = thread_.get();
  return thread && waitHandlingSentMessages(1, &thread, ms) == WAIT_OBJECT_0;
}

void MenuThread::showPopup(HWND menuWindow, HMENU popup) {
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(menuWindow);
  if (TrackPopupMenu(popup, TPM_BOTTOMALIGN | TPM_LEFTALIGN | TPM_LEFTBUTTON | TPM_RIGHTBUTTON,
                     at.x, at.y, 0, menuWindow, nullptr)) {
    PostMessageA(menuWindow, WM_NULL, 0, 0);
  } else {
    report(kSiteTrackMenu);
  }
  panel::menuThread().contextMenuShowing = false;
}

LRESULT MenuThread::onWindowMessage(HWND window, UINT message, WPARAM first, LPARAM second) {
  switch (message) {
    case WM_COMMAND:
    case WM_MENUSELECT:
      if (!PostMessageA(hostWindow_, message, first, second)) report(kSiteForward);
      return 0;
    case WM_INITMENUPOPUP:
      return 0;
    case WM_DESTROY:
      panel::menuThread().menuWindow = nullptr;
      PostQuitMessage(0);
      return 0;
    case HPM_SHOW_MENU:
      showPopup(window, reinterpret_cast<HMENU>(first));
      return 0;
    case HPM_CLOSE:
      EndMenu();
      closeOpenNotice();
      DestroyWindow(window);
      return 0;
    case HPM_SHARE_APP: {
      // Only the living panel: a request may still be queued from one already destroyed.
      auto* target = reinterpret_cast<HostingPanelZELT*>(second);
      if (target && target == panel::livingPanel.load())
        target->runShareApp(static_cast<int>(first));
      return 0;
    }
    case HPM_APP_SHARED: {
      auto* target = reinterpret_cast<HostingPanelZELT*>(first);
      if (target && target == panel::livingPanel.load()) {
        target->showSharedNotice(reinterpret_cast<HWND>(second));
      }
      return 0;
    }
    default:
      return DefWindowProcA(window, message, first, second);
  }
}

DWORD WINAPI MenuThread::threadMain(LPVOID self) {
  return static_cast<MenuThread*>(self)->run();
}

DWORD MenuThread::run() {
  panel::MenuThreadState& state = panel::menuThread();
  HMODULE module = panel::ownModule();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = panel::boundWindowProc<MenuThread>;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kMenuWindowClass;
  ATOM atom = RegisterClassA(&windowClass);
  if (!atom && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) report(kSiteRegisterClass);
  HWND window = CreateWindowExA(0, kMenuWindowClass, "", WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr,
                                module, this);
  if (!window) {
    report(kSiteCreateWindow);
  } else {
    if (!atom) atom = static_cast<ATOM>(GetClassLongPtrA(window, GCW_ATOM));
    if (!PostMessageA(hostWindow_, HCM_IGNORE_CLASS, atom, 0)) report(kSitePostIgnore);
    state.menuWindow = window;
    // A right click that came before the window existed is replayed through the host.
    if (state.contextMenuRequested.exchange(false) &&
        !PostMessageA(hostWindow_, HCM_USER_EVENT, kHostingTrayIconId, WM_RBUTTONDOWN)) {
      report(kSitePostReplay);
    }
    SetEvent(ready_.get());
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  state.menuWindow = nullptr;
  if (!UnregisterClassA(kMenuWindowClass, module) && GetLastError() != ERROR_CLASS_DOES_NOT_EXIST) {
    report(kSiteUnregisterClass);
  }
  return 0;
}
