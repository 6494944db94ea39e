/*
 * Runs a full-screen topmost window on a thread of its own and collects the application-range
 * messages that reach it. The constructor returns only once that thread has stored the window and
 * its thread id and the window has been brought forward. The window procedure then appends to a
 * list under a mutex and signals a condition variable, through which test threads wait for what
 * they expect. Destruction posts a private quit message, joins the thread and only then
 * unregisters the class.
 */
#include "test_host_window.h"

#include "win/handles.h"

namespace remoteinput::testing {

namespace {
constexpr wchar_t kClassName[] = L"RemoteInputTestHost";
constexpr UINT kQuitRequest = WM_APP + 100;
}  // namespace

TestHostWindow::TestHostWindow() {
  std::mutex ready;
  std::condition_variable created;
  bool done = false;
  thread_ = std::thread([&] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterClassW(&windowClass);
    // Created on the thread that later runs the loop, because Windows delivers a window's messages
    // to the thread that created it. The last argument carries this object to windowProc.
    window_ = CreateWindowExW(WS_EX_TOPMOST, kClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0,
                              GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                              nullptr, GetModuleHandleW(nullptr), this);
    threadId_ = GetCurrentThreadId();
    {
      std::lock_guard lock(ready);
      done = true;
    }
    created.notify_one();
    // Without a window there is nothing to pump, so the thread ends at once and the destructor's
    // join still returns.
    if (window_ != nullptr) run();
  });
  std::unique_lock lock(ready);
  created.wait(lock, [&] { return done; });
  bringToFront();
}

TestHostWindow::~TestHostWindow() {
  if (window_ != nullptr) PostMessageW(window_, kQuitRequest, 0, 0);
  thread_.join();
  UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
}

void TestHostWindow::run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

LRESULT CALLBACK TestHostWindow::windowProc(HWND window, UINT message, WPARAM first,
                                            LPARAM second) {
  // WM_NCCREATE brings the object pointer given to CreateWindowExW. Messages sent before it find
  // no pointer stored, hence the null checks on self below.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(second);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TestHostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Must be tested before the recording branch: WM_APP + 100 is 0x8064, which lies inside the
  // recorded range 0x8000 to 0xBFFF. DestroyWindow works only on the window's own thread, which is
  // why the destructor posts a request instead of calling it.
  if (message == kQuitRequest) {
    DestroyWindow(window);
    PostQuitMessage(0);
    return 0;
  }
  if (self != nullptr && (message == WM_KEYDOWN || message == WM_KEYUP)) {
    ++self->keysTaken_;
    Sleep(self->keyDelayMs_);
  }
  if (self != nullptr && message >= 0x8000 && message < 0xC000) {
    {
      std::lock_guard lock(self->mutex_);
      self->messages_.push_back(PostedMessage{message, first, second});
    }
    self->changed_.notify_all();
    return 0;
  }
  return DefWindowProcW(window, message, first, second);
}

std::vector<PostedMessage> TestHostWindow::messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

void TestHostWindow::clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

// Counts over everything recorded since the last clear(), so messages that came before the call
// also count. The predicate runs with mutex_ held and must not call messages() or clear().
bool TestHostWindow::waitFor(const std::function<bool(const PostedMessage&)>& predicate,
                             DWORD timeoutMs, size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    size_t seen = 0;
    for (const PostedMessage& message : messages_) {
      if (predicate(message)) ++seen;
    }
    return seen >= count;
  });
}

void TestHostWindow::bringToFront() {
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  // Focus belongs to the window's own thread: attach to it for the moment.
  DWORD self = GetCurrentThreadId();
  // A thread cannot be attached to itself, so a call from the window's own thread skips this step
  // and the matching detach.
  bool attached = self != threadId_ && AttachThreadInput(self, threadId_, TRUE);
  SetForegroundWindow(window_);
  SetFocus(window_);
  if (attached) AttachThreadInput(self, threadId_, FALSE);
}

bool startXdotool(const std::string& arguments) {
  std::string command = "/usr/bin/xdotool " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  win::ScopedHandle thread(process.hThread), owner(process.hProcess);
  return true;
}

}  // namespace remoteinput::testing
