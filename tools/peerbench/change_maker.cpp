// The peer benchmark's change maker: makes each screen change on request, once, and says when it
// made it. It runs Wine's notepad and changes it from outside, as a user's typing or dragging
// would, while a tiny window of its own keeps the keyboard focus: notepad's caret then neither
// shows nor blinks, so the screen is still between changes. For typing through the X server
// (real key events, sent by the benchmark itself) notepad takes the focus instead ("focus"); its
// caret then shows but does not blink: the caret blink rate is set to "never" before notepad
// starts (see start()).
//
// Commands arrive one a line on standard input, each led by a number the answer repeats:
//   N start X Y W H    starts notepad at that place and size with a few lines of text
//   N setup X Y W H    puts notepad back there (not maximized), in front, with its first text
//   N reset            gives notepad its first text again
//   N char C           types the character C at the end of the text
//   N line TEXT        puts a new line and TEXT at the end of the text at once
//   N move DX          moves notepad DX pixels to the right
//   N maximize         maximizes notepad
//   N fill K           replaces notepad's text with screenful K (90 lines of 260 characters)
//   N focus            gives notepad the keyboard focus, the caret at the end of the text, until
//                      the next setup or maximize; FOCUS then says whether notepad holds it
//   N clock            only answers
//   N quit             ends notepad and this program
// Answers: "N ok STAMP TOOK LEFT TOP RIGHT BOTTOM FOCUS" where STAMP is the moment the change
// began, in nanoseconds since 1970 on the system clock (Wine's GetSystemTimePreciseAsFileTime is
// the Unix CLOCK_REALTIME, which native programs read directly), TOOK the microseconds making it
// took, the rectangle the union of notepad's window before and after, and FOCUS whether this
// program still holds the focus (1/0); "N error TEXT" when a command cannot be done.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "win/handles.h"

namespace {

constexpr int kFillLines = 90;
constexpr int kFillColumns = 260;
constexpr char kFirstText[] =
    "Peer benchmark: every change is made once and seen by every server at the same time.\r\n"
    "Typed characters and lines go at the end of this text.\r\n";

int64_t stampNs() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr uint64_t kEpochTicks = 116444736000000000ULL;  // 1601 to 1970 in 100 ns units
  return static_cast<int64_t>(ticks - kEpochTicks) * 100;
}

// A screenful of printable text, different for each k, the same for the same k.
std::string fillText(unsigned k) {
  uint32_t seed = k * 2654435761u + 7;
  std::string text;
  text.reserve(kFillLines * (kFillColumns + 2));
  for (int line = 0; line < kFillLines; ++line) {
    for (int column = 0; column < kFillColumns; ++column) {
      seed = seed * 1103515245u + 12345u;
      text += static_cast<char>('!' + (seed >> 16) % 94);
    }
    text += "\r\n";
  }
  return text;
}

RECT unite(const RECT& a, const RECT& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Standard input, read on a thread of its own so the window thread keeps pumping messages.
class CommandReader {
 public:
  CommandReader() : thread_([this] { read(); }) { thread_.detach(); }
  HANDLE ready() const { return ready_.get(); }
  bool next(std::string* line) {
    std::lock_guard<std::mutex> guard(lock_);
    if (lines_.empty()) return false;
    *line = std::move(lines_.front());
    lines_.pop_front();
    return true;
  }
  bool ended() {
    std::lock_guard<std::mutex> guard(lock_);
    return ended_ && lines_.empty();
  }

 private:
  void read() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
      pending.append(buffer, got);
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(std::move(line));
        SetEvent(ready_.get());
      }
      if (pending.size() > 65536) pending.clear();  // no command is that long
    }
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
    SetEvent(ready_.get());
  }

  win::ScopedHandle ready_{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  std::mutex lock_;
  std::deque<std::string> lines_;
  bool ended_ = false;
  std::thread thread_;
};

LRESULT CALLBACK focusWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(window, message, w, l);
}

class ChangeMaker {
 public:
  ~ChangeMaker() {
    if (blinkRateSaved_) {
      setDesktopValue(kBlinkRate, hadBlinkRate_ ? savedBlinkRate_.c_str() : nullptr);
    }
    if (notepad_.hProcess) {
      TerminateProcess(notepad_.hProcess, 0);
      CloseHandle(notepad_.hProcess);
      CloseHandle(notepad_.hThread);
    }
  }

  // The focus holder: one pixel just off the screen, so that nothing of it shows.
  bool createFocusWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = focusWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "PeerBenchFocus";
    if (!RegisterClassA(&wc)) return false;
    focus_.reset(CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName, "", WS_POPUP,
                                 -4, -4, 1, 1, nullptr, nullptr, wc.hInstance, nullptr));
    if (!focus_) return false;
    ShowWindow(focus_.get(), SW_SHOW);
    return true;
  }

  // Runs one command line; returns the answer without the leading number.
  std::string run(const std::string& command, bool* quit) {
    char verb[32] = {};
    int consumed = 0;
    if (sscanf(command.c_str(), "%31s %n", verb, &consumed) < 1) return "error empty command";
    const std::string rest = command.substr(static_cast<size_t>(consumed));
    const std::string name = verb;
    if (name == "quit") {
      *quit = true;
      return "ok";
    }
    if (name == "clock") return answer(stampNs(), 0, RECT{});
    if (name == "start") return start(rest);
    if (!window_) return "error notepad is not started";
    const RECT before = windowRect();
    int64_t at = 0;
    LARGE_INTEGER t0, t1, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t0);
    if (name == "setup") {
      int x, y, w, h;
      if (sscanf(rest.c_str(), "%d %d %d %d", &x, &y, &w, &h) != 4) return "error setup X Y W H";
      at = stampNs();
      place(x, y, w, h);
    } else if (name == "reset") {
      at = stampNs();
      setText(kFirstText);
    } else if (name == "char") {
      if (rest.empty()) return "error char C";
      at = stampNs();
      type(rest.substr(0, 1), false);
    } else if (name == "line") {
      at = stampNs();
      type(rest, true);
    } else if (name == "move") {
      const int dx = atoi(rest.c_str());
      at = stampNs();
      SetWindowPos(window_, nullptr, before.left + dx, before.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (name == "maximize") {
      at = stampNs();
      ShowWindow(window_, SW_MAXIMIZE);
      holdFocus();
    } else if (name == "focus") {
      at = stampNs();
      focusNotepad();
    } else if (name == "fill") {
      const std::string text = fillText(static_cast<unsigned>(strtoul(rest.c_str(), nullptr, 10)));
      at = stampNs();
      setText(text.c_str());
    } else {
      return "error unknown command " + name;
    }
    QueryPerformanceCounter(&t1);
    const int64_t took = (t1.QuadPart - t0.QuadPart) * 1000000 / frequency.QuadPart;
    std::string reply = answer(at, took, unite(before, windowRect()));
    // The answer says it was lost.
    if (GetForegroundWindow() != focused()) notepadFocused_ ? focusNotepad() : holdFocus();
    return reply;
  }

 private:
  std::string start(const std::string& rest) {
    int x, y, w, h;
    if (sscanf(rest.c_str(), "%d %d %d %d", &x, &y, &w, &h) != 4) return "error start X Y W H";
    if (window_) return "error notepad is already started";
    // Wine's programs read the blink rate once, at their start, from the user's settings
    // (SetCaretBlinkTime changes only the calling process's): "-1", never, shows the caret
    // steadily. The earlier value is put back when this program ends.
    if (!stopCaretBlinking()) return "error cannot set the caret blink rate";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    char commandLine[] = "notepad.exe";
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &notepad_)) {
      return "error cannot start notepad (" + std::to_string(GetLastError()) + ")";
    }
    WaitForInputIdle(notepad_.hProcess, 5000);
    for (int i = 0; i < 200 && !window_; ++i) {
      for (HWND w = GetTopWindow(nullptr); w && !window_; w = GetWindow(w, GW_HWNDNEXT)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == notepad_.dwProcessId && IsWindowVisible(w) && GetWindowTextLengthA(w) > 0) {
          window_ = w;
        }
      }
      if (!window_) Sleep(25);
    }
    if (!window_) return "error notepad showed no window";
    edit_ = FindWindowExA(window_, nullptr, "Edit", nullptr);
    if (!edit_) return "error notepad has no edit control";
    const int64_t at = stampNs();
    place(x, y, w, h);
    return answer(at, 0, windowRect());
  }

  static constexpr char kDesktopKey[] = "Control Panel\\Desktop";
  static constexpr char kBlinkRate[] = "CursorBlinkRate";

  // Sets (or, with null, deletes) a value of the user's desktop settings.
  static bool setDesktopValue(const char* name, const char* value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const LONG done =
        value ? RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                               static_cast<DWORD>(strlen(value) + 1))
              : RegDeleteValueA(key, name);
    RegCloseKey(key);
    return done == ERROR_SUCCESS || (!value && done == ERROR_FILE_NOT_FOUND);
  }

  bool stopCaretBlinking() {
    char old[32] = {};
    DWORD size = sizeof(old) - 1, type = 0;
    hadBlinkRate_ = RegGetValueA(HKEY_CURRENT_USER, kDesktopKey, kBlinkRate, RRF_RT_REG_SZ, &type,
                                 old, &size) == ERROR_SUCCESS;
    savedBlinkRate_ = hadBlinkRate_ ? old : "";
    blinkRateSaved_ = true;
    return setDesktopValue(kBlinkRate, "-1");
  }

  void place(int x, int y, int w, int h) {
    if (IsZoomed(window_)) ShowWindow(window_, SW_RESTORE);
    SetWindowPos(window_, HWND_TOP, x, y, w, h, SWP_SHOWWINDOW);
    setText(kFirstText);
    holdFocus();
    // The pointer out of the way, in the corner: a server that draws it into the picture
    // (x0vncserver, while the viewer's last pointer event was elsewhere) then draws it where
    // nothing changes.
    SetCursorPos(0, 0);
  }

  // Another program's window (the engine's own notepad) may have become the foreground window:
  // take the focus back so that no caret blinks anywhere.
  void holdFocus() {
    notepadFocused_ = false;
    SetWindowPos(focus_.get(), HWND_TOPMOST, -4, -4, 1, 1, SWP_SHOWWINDOW);
    SetForegroundWindow(focus_.get());
    SetFocus(focus_.get());
  }

  // Typing through the X server reaches the foreground window. Wine gives another process's
  // window the foreground and, its window being unmanaged, the X input focus too.
  void focusNotepad() {
    notepadFocused_ = true;
    SetWindowPos(focus_.get(), HWND_NOTOPMOST, -4, -4, 1, 1, SWP_NOACTIVATE);
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window_);
    for (int i = 0; i < 100 && GetForegroundWindow() != window_; ++i) Sleep(10);
    const LRESULT length = SendMessageA(edit_, WM_GETTEXTLENGTH, 0, 0);
    SendMessageA(edit_, EM_SETSEL, static_cast<WPARAM>(length), length);
  }

  HWND focused() const { return notepadFocused_ ? window_ : focus_.get(); }

  void setText(const char* text) {
    SendMessageA(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }

  // At the end of the text. A character comes as a keyboard's would (WM_CHAR); a line lands
  // whole in one replacement, so that it is one change: typed one character message at a time
  // it would take a second under Wine (each cross-process message waits for notepad's thread).
  void type(const std::string& text, bool newLine) {
    const LRESULT length = SendMessageA(edit_, WM_GETTEXTLENGTH, 0, 0);
    SendMessageA(edit_, EM_SETSEL, static_cast<WPARAM>(length), length);
    if (newLine) {
      const std::string line = "\r\n" + text;
      SendMessageA(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
      return;
    }
    for (char c : text) {
      SendMessageA(edit_, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
    }
  }

  RECT windowRect() const {
    RECT r{};
    GetWindowRect(window_, &r);
    return r;
  }

  std::string answer(int64_t at, int64_t tookUs, const RECT& r) const {
    char text[200];
    snprintf(text, sizeof(text), "ok %lld %lld %ld %ld %ld %ld %d", static_cast<long long>(at),
             static_cast<long long>(tookUs), r.left, r.top, r.right, r.bottom,
             GetForegroundWindow() == focused() ? 1 : 0);
    return text;
  }

  win::ScopedWindow focus_;
  PROCESS_INFORMATION notepad_{};
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
  bool notepadFocused_ = false;
  bool blinkRateSaved_ = false, hadBlinkRate_ = false;
  std::string savedBlinkRate_;
};

}  // namespace

int main() {
  ChangeMaker maker;
  if (!maker.createFocusWindow()) {
    printf("0 error cannot create the focus window (%lu)\n", GetLastError());
    return 1;
  }
  CommandReader reader;
  printf("0 ok ready\n");
  fflush(stdout);
  bool quit = false;
  while (!quit && !reader.ended()) {
    const HANDLE ready = reader.ready();
    MsgWaitForMultipleObjects(1, &ready, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    std::string line;
    while (!quit && reader.next(&line)) {
      char* end = nullptr;
      const long number = strtol(line.c_str(), &end, 10);
      if (end == line.c_str()) continue;  // not a numbered command
      const std::string reply = maker.run(end, &quit);
      printf("%ld %s\n", number, reply.c_str());
      fflush(stdout);
    }
  }
  return 0;
}
