// Typing figures under Wine, printed (run by hand in a Wine session on a display):
//  a) notepad's repaint: from a key injected into it to its character on the screen;
//  b) a viewer's key into a shared notepad, from PutPacket to the first VGP_ScreenData carrying
//     the character, with the engine told of the injection (an input-aware tick) and without
//     (the window's notice swallowed: only the periodic ticks find it), rounds interleaved.
// Median and 95th percentile of each. usage: typed_key_bench.exe [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "coordinator/coordinator_test_access.h"
#include "entry/critical_section_lock.h"
#include "hcm_messages.h"
#include "hostbridge.h"
#include "input/hosting_input_manager.h"
#include "linked_exports.h"
#include "remote_control_session.h"
#include "screen_data_rects.h"
#include "vgp/vgp_messages.h"
#include "vgp/viewer_messages.h"
#include "win/handles.h"

namespace {

void summarise(const char* what, std::vector<double> values) {
  if (values.empty()) {
    printf("%s: no samples\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  printf("%-58s median %6.1f ms, 95th percentile %6.1f ms, max %6.1f ms (%zu samples)\n", what,
         values[values.size() / 2], values[values.size() * 95 / 100], values.back(), values.size());
}

struct Notepad {
  PROCESS_INFORMATION process{};
  HWND top = nullptr;
  HWND edit = nullptr;
};

BOOL CALLBACK findTop(HWND window, LPARAM data) {
  auto* notepad = reinterpret_cast<Notepad*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != notepad->process.dwProcessId || !IsWindowVisible(window)) return TRUE;
  notepad->top = window;
  return FALSE;
}

bool startNotepad(Notepad& notepad) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  char commandLine[] = "notepad.exe";
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &notepad.process)) {
    return false;
  }
  WaitForInputIdle(notepad.process.hProcess, 5000);
  for (int i = 0; i < 100 && !notepad.edit; ++i, Sleep(50)) {
    EnumWindows(findTop, reinterpret_cast<LPARAM>(&notepad));
    if (notepad.top) notepad.edit = FindWindowExA(notepad.top, nullptr, "Edit", nullptr);
  }
  if (!notepad.edit) return false;
  SetWindowPos(notepad.top, HWND_TOP, 100, 100, 600, 300, SWP_SHOWWINDOW);
  SetForegroundWindow(notepad.top);
  Sleep(300);
  return true;
}

// Where the next character lands: right of the caret's own columns, along its rows (the caret's
// blinking does not show there). Screen coordinates; empty when notepad shows no caret.
RECT glyphProbe(const Notepad& notepad) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  RECT probe{};
  if (!GetGUIThreadInfo(notepad.process.dwThreadId, &info) || !info.hwndCaret) return probe;
  RECT caret = info.rcCaret;
  MapWindowPoints(info.hwndCaret, nullptr, reinterpret_cast<POINT*>(&caret), 2);
  return RECT{caret.left + 2, caret.top, caret.left + 6, caret.bottom};
}

std::vector<uint32_t> grab(const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<uint32_t> pixels(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0));
  if (pixels.empty()) return pixels;
  win::ScopedGetDC screen(nullptr);
  win::ScopedCreatedDC memory(CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  win::ScopedBitmap bitmap(
      CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) return pixels;
  {
    win::ScopedSelectObject selected(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, w, h, screen.get(), r.left, r.top, SRCCOPY);
    GdiFlush();
  }
  memcpy(pixels.data(), bits, pixels.size() * 4);
  return pixels;
}

void typeKey(WORD key) {
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

// A fresh line every so often, so notepad neither wraps nor scrolls.
void freshTextEvery(const Notepad& notepad, int round) {
  if (round % 24 != 0) return;
  SendMessageA(notepad.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("typed: "));
  SendMessageA(notepad.edit, EM_SETSEL, 7, 7);
  Sleep(400);
}

WNDPROC engineProc = nullptr;
bool swallowNotices = false;

LRESULT CALLBACK filteredEngineProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message == HCM_INJECTED_INPUT && swallowNotices) {
    HostingInputManager::takeInjectedInputNotice();
    return 0;
  }
  return CallWindowProcA(engineProc, window, message, first, second);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 60;
  Notepad notepad;
  if (!startNotepad(notepad)) {
    printf("notepad did not start\n");
    return 1;
  }
  srand(7);
  std::vector<double> repaint;
  for (int round = 0; round < rounds; ++round) {
    freshTextEvery(notepad, round);
    Sleep(100 + rand() % 200);
    const RECT probe = glyphProbe(notepad);
    const std::vector<uint32_t> before = grab(probe);
    const double sent = benchNowMs();
    typeKey('W');
    while (benchNowMs() - sent < 500) {
      if (grab(probe) != before) {
        repaint.push_back(benchNowMs() - sent);
        break;
      }
    }
  }
  summarise("a) notepad: key to its character on the screen", repaint);

  HostDriver driver(linkedExports());
  const HWND engine = startRemoteControl(driver, notepad.top, POINT{300, 200});
  if (!engine) {
    printf("the engine did not start, or the viewer did not get control\n");
    return 1;
  }
  {
    CoordinatorLock lock;
    engineProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(engine, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&filteredEngineProc)));
  }
  std::vector<double> periodic, inputAware;
  for (int round = 0; round < 2 * rounds; ++round) {
    freshTextEvery(notepad, round);
    Sleep(150 + rand() % 250);
    swallowNotices = round % 2 == 0;
    const RECT probe = glyphProbe(notepad);
    driver.clearPackets();
    const double sent = benchNowMs();
    driver.put(vgpKeyInput(0x0000, 'W'));
    driver.put(vgpKeyInput(0xC000, 'W'));
    while (benchNowMs() - sent < 1000) {
      const std::vector<HostDriver::Packet> packets = driver.packets();
      if (std::any_of(packets.begin(), packets.end(), [&](const HostDriver::Packet& p) {
            return screenDataPixelsMeet(p.data(), p.size(), probe);
          })) {
        (swallowNotices ? periodic : inputAware).push_back(benchNowMs() - sent);
        break;
      }
      Sleep(1);
    }
  }
  summarise("b) viewer's key to its first screen data, periodic ticks", periodic);
  summarise("   the same with input-aware ticks", inputAware);
  driver.put(vgpRemoteControlRequest(kVgpGiveBackControl));
  swallowNotices = false;
  driver.stop();
  TerminateProcess(notepad.process.hProcess, 0);
  CloseHandle(notepad.process.hProcess);
  CloseHandle(notepad.process.hThread);
  return repaint.empty() || inputAware.empty() ? 1 : 0;
}
