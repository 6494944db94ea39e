// The hook procedures: tell the engine's own injected events from the local user's and post what
// the engine's window needs to know.
#include "hook_thread.h"

#include "hcm_messages.h"
#include "library_state.h"
#include "pointer_warp.h"

namespace remoteinput {
namespace {

// Posted to the hook thread itself: make the pointer stay where an injected event put it.
constexpr UINT kHoldPointerMessage = WM_APP + 1;
// How long stop() waits for the hook thread; it only ever waits for its own messages.
constexpr DWORD kStopWaitMs = 2000;
// Key notices closer together than this are one (a held key's repeats, a stalled engine's queue).
constexpr DWORD kKeyNoticeSpacingMs = 5;

// Touched only on the hook thread.
struct HookContext {
  ActivityPolicy policy;
  bool keyNoticed = false;
  DWORD lastKeyNotice = 0;
  PointerWarp warp;
  bool holdPending = false;
  POINT holdAt{};
};

HookContext* gContext = nullptr;

HMODULE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

LPARAM packPosition(POINT pt) {
  return static_cast<LPARAM>(packPointerPosition(pt.x, pt.y));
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

// Every local key press, so the engine looks for its echo on the screen soon; the control notices
// above come only when control changes hands.
void noticeKey(HookContext& context, DWORD virtualKey) {
  LibraryState& lib = state();
  const DWORD now = GetTickCount();
  if (!lib.notify || (context.keyNoticed && now - context.lastKeyNotice < kKeyNoticeSpacingMs)) {
    return;
  }
  HWND window = lib.window.load();
  if (window == nullptr) return;
  context.keyNoticed = PostMessageW(window, HCM_LOCAL_KEY, virtualKey, 0) != FALSE;
  context.lastKeyNotice = now;
}

void syncControl(HookContext& context) {
  LibraryState& lib = state();
  context.policy.setInjecting(lib.injecting.load());
  context.policy.observeControl(lib.localControl.load(), lib.controlChanges.load());
}

LRESULT CALLBACK keyboardHook(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && gContext != nullptr) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    HookContext& context = *gContext;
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
      if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) noticeKey(context, key->vkCode);
    }
  }
  return CallNextHookEx(nullptr, code, message, data);
}

// A move the X server reports for a warp rather than for the user's hand: one of ours, or a
// program's SetCursorPos, which has put the pointer where the move says before the hook sees it
// (a move of the user's arrives while the pointer is still where it was).
bool isEcho(const HookContext& context, POINT pt) {
  if (context.warp.isEcho(pt.x, pt.y, GetTickCount())) return true;
  POINT now;
  return GetCursorPos(&now) && now.x == pt.x && now.y == pt.y;
}

LRESULT CALLBACK mouseHook(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && gContext != nullptr) {
    const auto* mouse = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
    HookContext& context = *gContext;
    syncControl(context);
    if ((mouse->flags & LLMHF_INJECTED) != 0) {
      // Injected without the engine's tag: other software, neither the viewer nor the user.
      if (mouse->dwExtraInfo == RIL_INJECTED_MOUSE_TAG) {
        context.holdAt = mouse->pt;
        if (context.warp.needed() && !context.holdPending) {
          context.holdPending = PostThreadMessageW(GetCurrentThreadId(), kHoldPointerMessage, 0, 0);
        }
        post(context.policy.onOwnInjection(), mouse->pt);
      }
    } else if (!(message == WM_MOUSEMOVE && isEcho(context, mouse->pt))) {
      post(context.policy.onLocalMouse(), mouse->pt);
    }
  }
  return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

namespace {
struct Start {
  HANDLE done;
  bool hooked = false;
};
}  // namespace

DWORD WINAPI HookThread::run(LPVOID startArgument) {
  auto* start = static_cast<Start*>(startArgument);
  HookContext context;
  gContext = &context;
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue that WM_QUIT arrives in
  HMODULE module = thisModule();
  HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, keyboardHook, module, 0);
  HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, mouseHook, module, 0);
  bool hooked = keyboard != nullptr && mouse != nullptr;
  start->hooked = hooked;
  SetEvent(start->done);  // `start` is gone from here on
  // The hook procedures run inside GetMessageW. Nothing else is dispatched here: the thread owns
  // no window and no timer, so any other message was posted by someone else (a WM_TIMER's
  // lParam would be called as a timer procedure) and is dropped.
  while (hooked && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kHoldPointerMessage) {
      context.holdPending = false;
      context.warp.hold(context.holdAt.x, context.holdAt.y, GetTickCount());
    }
  }
  if (keyboard != nullptr) UnhookWindowsHookEx(keyboard);
  if (mouse != nullptr) UnhookWindowsHookEx(mouse);
  gContext = nullptr;
  return hooked ? 0 : 1;
}

HookThread::~HookThread() {
  if (thread_) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
}

bool HookThread::start() {
  std::lock_guard lock(mutex_);
  if (thread_ && WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT) return true;
  win::ScopedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return false;
  Start started{done.get()};
  thread_.reset(CreateThread(nullptr, 0, run, &started, 0, &threadId_));
  if (!thread_) return false;
  WaitForSingleObject(done.get(), INFINITE);
  if (!started.hooked) {
    WaitForSingleObject(thread_.get(), kStopWaitMs);
    thread_.reset();
  }
  return started.hooked;
}

void HookThread::stop() {
  std::lock_guard lock(mutex_);
  if (!thread_) return;
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  WaitForSingleObject(thread_.get(), kStopWaitMs);
  thread_.reset();
}

}  // namespace remoteinput
