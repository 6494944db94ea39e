/*
 * Creates real windows for the tests and drives them, either on the calling thread or through a
 * WindowThread whose message loop runs work handed to it. Creating or destroying a window on that
 * thread goes through run, which posts a pointer to the work and blocks on an event until the loop
 * has done it. Notepad supplies a window of another process, and heapBytesInUse adds up busy heap
 * blocks so that a test can compare totals.
 */
#include "test_windows.h"

namespace {

constexpr UINT kRunWork = WM_APP + 0x300;
constexpr char kDefaultClass[] = "PellixTestWindow";

}  // namespace

ATOM registerTestClass(const char* name) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof(existing);
  // A second registration of the same name would fail, so an existing class is looked up first and
  // repeated calls give the same atom.
  ATOM atom = static_cast<ATOM>(GetClassInfoExA(GetModuleHandleA(nullptr), name, &existing));
  if (atom) return atom;  // the result is the class atom
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = name;
  return RegisterClassA(&windowClass);
}

HWND createTestWindow(const WindowOptions& options) {
  const char* className = options.className.empty() ? kDefaultClass : options.className.c_str();
  registerTestClass(className);
  const RECT& r = options.rect;
  return CreateWindowExA(options.exStyle, className,
                         options.title.empty() ? nullptr : options.title.c_str(), options.style,
                         r.left, r.top, r.right - r.left, r.bottom - r.top, options.owner, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

WindowThread::WindowThread() {
  // Auto-reset, so one event serves both the start-up wait and the end of each run; each wait
  // consumes one signal.
  ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, &WindowThread::main, this, 0, &threadId_);
  WaitForSingleObject(ready_, INFINITE);
}

WindowThread::~WindowThread() {
  // WM_QUIT makes GetMessageA return 0, which ends the loop in main.
  PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
  WaitForSingleObject(thread_, 10000);
  CloseHandle(thread_);
  CloseHandle(ready_);
}

DWORD WINAPI WindowThread::main(void* self) {
  auto* me = static_cast<WindowThread*>(self);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
  SetEvent(me->ready_);
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // Thread messages carry no window, so DispatchMessageA would drop them; the work has to be
    // picked out here.
    if (msg.message == kRunWork && !msg.hwnd) {
      (*reinterpret_cast<std::function<void()>*>(msg.lParam))();
      SetEvent(me->ready_);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

void WindowThread::run(const std::function<void()>& work) {
  // Only the address of work travels, which holds because the caller stays blocked until main has
  // finished with it.
  PostThreadMessageA(threadId_, kRunWork, 0, reinterpret_cast<LPARAM>(&work));
  WaitForSingleObject(ready_, INFINITE);
}

HWND WindowThread::create(const WindowOptions& options) {
  HWND window = nullptr;
  run([&] { window = createTestWindow(options); });
  return window;
}

void WindowThread::destroy(HWND window) {
  run([&] { DestroyWindow(window); });
}

void pumpFor(DWORD ms) {
  DWORD until = GetTickCount() + ms;
  MSG msg;
  // The signed difference survives the tick counter's wrap: until 0x10 and now 0xFFFFFFF0 still
  // give 32 ms left.
  while (static_cast<int32_t>(until - GetTickCount()) > 0) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

Notepad::Notepad() {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  char command[] = "notepad.exe";
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process_)) {
    return;
  }
  WaitForInputIdle(process_.hProcess, 5000);
  // Up to 100 tries 50 ms apart; window_ stays null if no visible window of the process appears.
  for (int i = 0; i < 100 && !window_; ++i) {
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid == process_.dwProcessId && IsWindowVisible(w)) window_ = w;
    }
    if (!window_) Sleep(50);
  }
}

Notepad::~Notepad() {
  end();
}

void Notepad::end() {
  // Covers both a failed start and a second call, such as the destructor after an explicit end.
  if (!process_.hProcess) return;
  TerminateProcess(process_.hProcess, 0);
  WaitForSingleObject(process_.hProcess, 5000);
  CloseHandle(process_.hProcess);
  CloseHandle(process_.hThread);
  process_ = PROCESS_INFORMATION{};
}

size_t heapBytesInUse() {
  HANDLE heaps[64];
  DWORD count = GetProcessHeaps(64, heaps);
  size_t total = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    // The lock keeps other threads from changing the heap during the walk; a heap that cannot be
    // locked is left out of the total.
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return total;
}
