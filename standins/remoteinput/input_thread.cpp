// The input thread: works through the request queue, owns the low-level hooks (their procedures
// run on this thread while it waits for messages), and posts the local user's activity to the
// engine's window.
#include "hcm_messages.h"
#include "library_state.h"
#include "pointer_warp.h"

namespace remoteinput {
namespace {

// Posted to the input thread itself: make the pointer stay where an injected event put it.
constexpr UINT kHoldPointerMessage = WM_APP + 1;

// Everything here is touched only on the input thread.
struct ThreadContext {
  HHOOK keyboardHook = nullptr;
  HHOOK mouseHook = nullptr;
  bool injecting = false;
  ActivityPolicy policy;
  PointerWarp warp;
  bool holdPending = false;
  POINT holdAt{};
};

ThreadContext* gContext = nullptr;

HMODULE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

// x in the high 16 bits, y in the low 16 bits, sign-extended so that the engine can shift the
// value right as a signed number on either width.
LPARAM packPosition(POINT pt) {
  uint32_t packed =
      (static_cast<uint32_t>(static_cast<uint16_t>(pt.x)) << 16) | static_cast<uint16_t>(pt.y);
  return static_cast<LPARAM>(static_cast<int32_t>(packed));
}

void post(Notice notice, POINT pt) {
  LibraryState& lib = state();
  if (notice == Notice::kNone || !lib.notify) return;
  HWND window = lib.window.load();
  if (window == nullptr) return;
  switch (notice) {
    case Notice::kLocalInput:
      PostMessageW(window, HCM_LOCAL_INPUT, 0, 0);
      break;
    case Notice::kLocalMouse:
      PostMessageW(window, HCM_LOCAL_MOUSE, 0, packPosition(pt));
      break;
    case Notice::kLocalMouseTakeControl:
      PostMessageW(window, HCM_LOCAL_MOUSE, 1, packPosition(pt));
      break;
    case Notice::kRemoteInput:
      PostMessageW(window, HCM_REMOTE_INPUT, 0, 0);
      break;
    case Notice::kNone:
      break;
  }
}

void syncControl(ThreadContext& context) {
  LibraryState& lib = state();
  context.policy.setInjecting(context.injecting);
  context.policy.observeControl(lib.localControl.load(), lib.controlChanges.load());
}

LRESULT CALLBACK keyboardHook(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && gContext != nullptr) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    ThreadContext& context = *gContext;
    syncControl(context);
    if ((key->flags & LLKHF_INJECTED) != 0) {
      LibraryState& lib = state();
      bool own;
      {
        std::lock_guard lock(lib.keysMutex);
        own = lib.keys.consume(key->vkCode, GetTickCount());
      }
      // Injected keys that the engine did not announce come from other software, not the user.
      if (own) post(context.policy.onOwnInjection(), POINT{});
    } else {
      post(context.policy.onLocalKey(), POINT{});
    }
  }
  return CallNextHookEx(nullptr, code, message, data);
}

MouseAction mouseAction(WPARAM message) {
  switch (message) {
    case WM_MOUSEMOVE:
      return MouseAction::kMove;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      return MouseAction::kWheel;
    default:
      return MouseAction::kButton;
  }
}

LRESULT CALLBACK mouseHook(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && gContext != nullptr) {
    const auto* mouse = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    ThreadContext& context = *gContext;
    syncControl(context);
    if ((mouse->flags & LLMHF_INJECTED) != 0) {
      if (mouse->dwExtraInfo == RIL_INJECTED_MOUSE_TAG) {
        if (context.warp.needed() && !context.holdPending) {
          context.holdPending = PostThreadMessageW(GetCurrentThreadId(), kHoldPointerMessage, 0, 0);
        }
        context.holdAt = mouse->pt;
        post(context.policy.onOwnInjection(), mouse->pt);
      }
    } else if (!(message == WM_MOUSEMOVE &&
                 context.warp.isEcho(mouse->pt.x, mouse->pt.y, GetTickCount()))) {
      post(context.policy.onLocalMouse(mouseAction(message)), mouse->pt);
    }
  }
  return CallNextHookEx(nullptr, code, message, data);
}

void startListening(ThreadContext& context) {
  HMODULE module = thisModule();
  if (context.keyboardHook == nullptr) {
    context.keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboardHook, module, 0);
  }
  if (context.mouseHook == nullptr) {
    context.mouseHook = SetWindowsHookExW(WH_MOUSE_LL, mouseHook, module, 0);
  }
}

void stopListening(ThreadContext& context) {
  if (context.keyboardHook != nullptr) UnhookWindowsHookEx(context.keyboardHook);
  if (context.mouseHook != nullptr) UnhookWindowsHookEx(context.mouseHook);
  context.keyboardHook = context.mouseHook = nullptr;
}

// False once the thread is to end.
bool handle(ThreadContext& context, const Request& request) {
  LibraryState& lib = state();
  switch (request.number) {
    case RIL_START_LISTENING:
      startListening(context);
      break;
    case RIL_STOP_LISTENING:
      stopListening(context);
      break;
    case RIL_START_INJECTING:
      context.injecting = true;
      break;
    case RIL_STOP_INJECTING:
      context.injecting = false;
      break;
    case RIL_PERMIT_CONTROL:
      lib.dynamicControl = static_cast<int>(request.first);
      break;
    case RIL_REFUSE_CONTROL:
      break;
    case RIL_END_THREAD:
      return false;
    case RIL_INBOUND_MESSAGE:
      deliverInbound(reinterpret_cast<const unsigned char*>(request.second));
      break;
    default:
      break;
  }
  syncControl(context);
  return true;
}

// Dispatches the thread's window messages; false when a quit message asks the thread to end.
bool pumpMessages(ThreadContext& context) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    if (message.hwnd == nullptr && message.message == kHoldPointerMessage) {
      context.holdPending = false;
      context.warp.hold(context.holdAt.x, context.holdAt.y, GetTickCount());
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

bool claimThread() {
  LibraryState& lib = state();
  std::lock_guard lock(lib.threadMutex);
  if (!lib.initialised || lib.threadRunning) return false;
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE,
                  FALSE, 0);
  lib.thread.reset(self);
  lib.threadRunning = true;
  lib.threadId = GetCurrentThreadId();
  return true;
}

}  // namespace
}  // namespace remoteinput

using namespace remoteinput;

extern "C" DWORD WINAPI InputThread(LPVOID window) {
  if (!claimThread()) return 1;
  LibraryState& lib = state();
  HWND expected = nullptr;
  lib.window.compare_exchange_strong(expected, static_cast<HWND>(window));

  ThreadContext context;
  gContext = &context;
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's message queue, for the hooks
  HANDLE wake = lib.queue.wakeEvent();
  bool running = true;
  while (running) {
    MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    running = pumpMessages(context);
    while (running) {
      std::optional<Request> request = lib.queue.pop();
      if (!request) break;
      running = handle(context, *request);
      // Hook calls wait for this thread: let them through between requests.
      if (running) running = pumpMessages(context);
    }
  }
  stopListening(context);
  gContext = nullptr;
  // Requests behind the end request: the messages among them still go back, in order.
  for (const Request& request : lib.queue.close()) {
    if (request.number == RIL_INBOUND_MESSAGE) {
      deliverInbound(reinterpret_cast<const unsigned char*>(request.second));
    }
  }
  return 0;
}
