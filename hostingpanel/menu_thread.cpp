#include "menu_thread.h"

#include "hcm_messages.h"
#include "hosting_panel_zelt.h"
#include "panel_state.h"
#include "win/handles.h"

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

// What the menu thread keeps of its host: the host's window is read once, so that the thread
// never calls into a host that is being destroyed.
struct MenuThreadArgs {
  HCHIInterface* host;
  HWND hostWindow;
  HANDLE ready;  // set once the window exists and the host has been told of its class
};
MenuThreadArgs menuThreadArgs{};

void closeOpenNotice() {
  HWND notice = panel::menuThread().openNotice.exchange(nullptr);
  if (notice) EndDialog(notice, 1);
}

void showPopup(HWND menuWindow, HMENU popup) {
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(menuWindow);
  if (TrackPopupMenu(popup, TPM_BOTTOMALIGN | TPM_LEFTALIGN | TPM_LEFTBUTTON | TPM_RIGHTBUTTON,
                     at.x, at.y, 0, menuWindow, nullptr)) {
    PostMessageA(menuWindow, WM_NULL, 0, 0);
  } else {
    panel::reportLastError(menuThreadArgs.host, kClassName, kSiteTrackMenu);
  }
  panel::menuThread().contextMenuShowing = false;
}

LRESULT CALLBACK MenuWindowProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  switch (message) {
    case WM_COMMAND:
    case WM_MENUSELECT:
      if (!PostMessageA(menuThreadArgs.hostWindow, message, first, second)) {
        panel::reportLastError(menuThreadArgs.host, kClassName, kSiteForward);
      }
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

DWORD WINAPI MenuThreadHI(LPVOID) {
  panel::MenuThreadState& state = panel::menuThread();
  HCHIInterface* host = menuThreadArgs.host;
  HMODULE module = panel::ownModule();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = MenuWindowProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kMenuWindowClass;
  ATOM atom = RegisterClassA(&windowClass);
  if (!atom && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    panel::reportLastError(host, kClassName, kSiteRegisterClass);
  }
  HWND window = CreateWindowExA(0, kMenuWindowClass, "", WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr,
                                module, nullptr);
  if (!window) {
    panel::reportLastError(host, kClassName, kSiteCreateWindow);
  } else {
    if (!atom) atom = static_cast<ATOM>(GetClassLongPtrA(window, GCW_ATOM));
    if (!PostMessageA(menuThreadArgs.hostWindow, HCM_IGNORE_CLASS, atom, 0)) {
      panel::reportLastError(host, kClassName, kSitePostIgnore);
    }
    state.menuWindow = window;
    // A right click that came before the window existed is replayed through the host.
    if (state.contextMenuRequested.exchange(false) &&
        !PostMessageA(menuThreadArgs.hostWindow, HCM_USER_EVENT, kHostingTrayIconId,
                      WM_RBUTTONDOWN)) {
      panel::reportLastError(host, kClassName, kSitePostReplay);
    }
    SetEvent(menuThreadArgs.ready);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  state.menuWindow = nullptr;
  if (!UnregisterClassA(kMenuWindowClass, module) && GetLastError() != ERROR_CLASS_DOES_NOT_EXIST) {
    panel::reportLastError(host, kClassName, kSiteUnregisterClass);
  }
  return 0;
}

}  // namespace

HANDLE startMenuThread(HCHIInterface* host) {
  // One event for the process: a thread that starts late may still set it after the wait.
  static win::ScopedHandle ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ResetEvent(ready.get());
  menuThreadArgs = {host, host ? host->getHwnd() : nullptr, ready.get()};
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, MenuThreadHI, nullptr, CREATE_SUSPENDED, &id);
  if (!thread) {
    panel::reportLastError(host, kClassName, kSiteStartThread);
    return nullptr;
  }
  // Known before the thread runs, so that its first report already takes the queue.
  panel::menuThread().threadId = id;
  ResumeThread(thread);
  // The host learns of the menu window's class before it goes on, so its window lists never
  // hold the menu window. Making the window waits on nothing of the host's; the wait is
  // bounded all the same, and messages sent to this thread are handled meanwhile.
  HANDLE waits[2] = {ready.get(), thread};
  DWORD deadline = GetTickCount() + kMenuThreadStartMs;
  while (ready) {
    int left = static_cast<int>(deadline - GetTickCount());
    if (left <= 0) break;
    DWORD result =
        MsgWaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(left), QS_SENDMESSAGE);
    if (result != WAIT_OBJECT_0 + 2) break;
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  return thread;
}
