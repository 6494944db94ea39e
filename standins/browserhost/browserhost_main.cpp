// The browser stand-in as a program: a page window with the page control and the rich-text
// control embedded through npPellix7, a short page script that calls them and receives the page
// control's events, and optionally a capture of the window.
//   browserhost [--install] [--screenshot file.bmp] [--hold ms]
#include <ole2.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "browser_host.h"
#include "win/handles.h"

using namespace browserhost;

namespace {

// Gives the path without its last component and without a trailing backslash, so callers add their
// own: C:\host\browserhost.exe becomes C:\host.
std::wstring exeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\'));
}

// The altered search path makes Windows look for the DLL's own dependencies in the DLL's folder,
// which needs a full path, as exeFolder supplies. The module stays loaded until its registration
// function has returned.
HRESULT callRegister(const std::wstring& path) {
  win::ScopedModule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), "DllRegisterServer")));
  // A DLL without the export ends as E_NOINTERFACE instead of a call through null.
  return reg != nullptr ? reg() : E_NOINTERFACE;
}

// What an installed browser and the service's installer leave behind.
int install() {
  OleInitialize(nullptr);  // the registrar is a COM class
  const std::wstring folder = exeFolder();
  win::ScopedKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Mozilla\\Mozilla Firefox", 0, nullptr, 0,
                      KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return 1;
  const wchar_t version[] = L"115.0 (x64 en-US)";
  // sizeof counts bytes and includes the terminating null, which REG_SZ data has to carry.
  RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                 sizeof version);
  RegSetValueExW(key.get(), L"CurrentVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                 sizeof version);
  win::ScopedKey main;
  // The subkey has the same name as the CurrentVersion value, so a reader can go from that value
  // to this key. One call creates both levels of the path.
  RegCreateKeyExW(key.get(), L"115.0 (x64 en-US)\\Main", 0, nullptr, 0, KEY_WRITE, nullptr,
                  main.put(), nullptr);
  const std::wstring dir = folder + L"\\firefox";
  RegSetValueExW(main.get(), L"Install Directory", 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(dir.c_str()),
                 static_cast<DWORD>((dir.size() + 1) * sizeof(wchar_t)));
  // Both DLLs are tried even when the first fails, so the line below reports a result for each.
  HRESULT controls = callRegister(folder + L"\\PXAddInControls.dll");
  HRESULT plugin = callRegister(folder + L"\\npPellix7.dll");
  std::printf("install: controls 0x%08lx, plug-in 0x%08lx\n", static_cast<unsigned long>(controls),
              static_cast<unsigned long>(plugin));
  return SUCCEEDED(controls) && SUCCEEDED(plugin) ? 0 : 1;
}

// A 24-bit bottom-up BMP of the window as it is on the screen.
bool capture(HWND window, const wchar_t* file) {
  RECT r;
  GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  win::ScopedGetDC screen(nullptr);
  win::ScopedCreatedDC memory(CreateCompatibleDC(screen.get()));
  win::ScopedBitmap bitmap(CreateCompatibleBitmap(screen.get(), width, height));
  {
    // The inner block puts the old bitmap back before GetDIBits runs, because that function
    // requires a bitmap that is not selected into a DC.
    win::ScopedSelectObject select(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, width, height, screen.get(), r.left, r.top, SRCCOPY | CAPTUREBLT);
  }
  BITMAPINFOHEADER info = {sizeof info, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) / 4 * 4
  // gives 16.
  const DWORD stride = ((width * 3 + 3) / 4) * 4;
  std::vector<unsigned char> bits(stride * height);
  GetDIBits(memory.get(), bitmap.get(), 0, height, bits.data(),
            reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  BITMAPFILEHEADER header = {0x4d42, 0, 0, 0, sizeof(BITMAPFILEHEADER) + sizeof info};
  // The pixels start after both headers, at 14 + 40 = 54 bytes; the file size adds the padded rows
  // to that.
  header.bfSize = header.bfOffBits + static_cast<DWORD>(bits.size());
  win::ScopedHandle out(CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!out) return false;
  DWORD written = 0;
  WriteFile(out.get(), &header, sizeof header, &written, nullptr);
  WriteFile(out.get(), &info, sizeof info, &written, nullptr);
  WriteFile(out.get(), bits.data(), static_cast<DWORD>(bits.size()), &written, nullptr);
  return true;
}

// The value comes by reference, so it is read here after the call in the same argument list has
// filled it, whatever order the arguments are evaluated in. Releasing it after printing lets the
// caller use one variable for call after call.
void print(const char* what, bool ok, NPVariant& value) {
  std::printf("%-32s %s %s\n", what, ok ? "ok  " : "FAIL", describe(value).c_str());
  release(value);
}

// The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
// With 0 the loop body does not run, so nothing is pumped.
void waitPumping(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    pump();
    Sleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring screenshot;
  DWORD hold = 300;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--install") {
      if (install() != 0) return 1;
      // Alone on the command line the option ends the program here; with further options the page
      // is shown after the installation.
      if (argc == 2) return 0;
    }
    if (arg == "--screenshot" && i + 1 < argc) {
      std::string file = argv[++i];
      screenshot.assign(file.begin(), file.end());
    } else if (arg == "--hold" && i + 1 < argc) {
      // Text that is not a number gives 0, and then no time is spent pumping before the capture.
      hold = static_cast<DWORD>(std::atoi(argv[++i]));
    }
  }
  // Unbuffered output keeps the lines already printed if the plug-in brings the process down.
  setvbuf(stdout, nullptr, _IONBF, 0);
  OleInitialize(nullptr);

  Plugin plugin;
  if (!plugin.load(exeFolder() + L"\\npPellix7.dll")) {
    std::printf("npPellix7.dll does not load\n");
    return 1;
  }
  const NPError entry = plugin.getEntryPoints();
  const NPError init = plugin.initialize();
  std::printf("NP_GetEntryPoints %d, NP_Initialize %d\n", entry, init);
  if (entry != NPERR_NO_ERROR || init != NPERR_NO_ERROR) return 1;

  HWND page = createPageWindow(L"Pellix page - browser host", 660, 480);
  // Becomes 1 when a scriptable object is missing. Script calls that print FAIL do not change it.
  int status = 0;
  {
    // Both instances live in this inner scope, so their destructors run before the page window is
    // destroyed and the library shut down. The areas are 620 wide, 190 and 210 high, with 15
    // pixels between them.
    Instance pageControl(plugin, page, {10, 10, 630, 200});
    Instance richText(plugin, page, {10, 215, 630, 425});
    std::printf("NPP_New page %d, rich text %d\n", pageControl.create("application/x-pellix7-page"),
                richText.create("application/x-pellix7-rte"));
    std::printf("NPP_SetWindow page %d, rich text %d\n", pageControl.setWindow(),
                richText.setWindow());
    // These are the browser's references, which destroy releases, so neither is released in this
    // function.
    NPObject* pageObject = pageControl.scriptable();
    NPObject* textObject = richText.scriptable();
    if (pageObject == nullptr || textObject == nullptr) {
      std::printf("no scriptable objects\n");
      status = 1;
    } else {
      NPVariant v;
      // stringValue borrows its text, so the strings passed to script calls are kept in variables
      // that outlive the call.
      std::string caption = "Hello from page script";
      std::printf("%-32s %s\n", "page.Caption = ...",
                  set(pageObject, "Caption", stringValue(caption)) ? "ok" : "FAIL");
      print("page.Caption", get(pageObject, "Caption", &v), v);
      std::string a = "left", b = "right";
      print("page.Concat(left, right)",
            call(pageObject, "Concat", {stringValue(a), stringValue(b)}, &v), v);
      // Lower bound 1 and count 2: the control answers with item0 and item1, at indexes 1 and 2.
      print("page.GetStrings(1, 2)", call(pageObject, "GetStrings", {intValue(1), intValue(2)}, &v),
            v);
      print("page.GetShort()", call(pageObject, "GetShort", {}, &v), v);
      print("page.GetFloat()", call(pageObject, "GetFloat", {}, &v), v);
      print("page.GetDate()", call(pageObject, "GetDate", {}, &v), v);
      std::string text = "Rich text in an embed element.";
      std::printf("%-32s %s\n", "rte.Text = ...",
                  set(textObject, "Text", stringValue(text)) ? "ok" : "FAIL");
      std::string more = " Appended by script.";
      print("rte.Append(...)", call(textObject, "Append", {stringValue(more)}, &v), v);
      print("rte.Length", get(textObject, "Length", &v), v);

      Receiver sink = newReceiver();
      std::string answer = "http://answer.example/";
      sink.answer("GetURL", stringValue(answer));
      std::printf("%-32s %s\n", "page.eventSink = receiver",
                  set(pageObject, "eventSink", objectValue(sink.object)) ? "ok" : "FAIL");
      // The control has no arguments prepared for event 4, so that one reaches the sink with an
      // empty argument list.
      for (int event = 1; event <= 5; ++event) {
        std::string what = "page.Fire(" + std::to_string(event) + ")";
        print(what.c_str(), call(pageObject, "Fire", {intValue(event)}, &v), v);
      }
      // The receiver recorded the events while Fire ran, so they are listed here in one go after
      // the last call.
      for (const auto& c : sink.calls()) {
        std::string args;
        for (const auto& arg : c.args) {
          if (!args.empty()) args += ", ";
          args += arg;
        }
        std::printf("  event arrived: %s(%s)\n", c.method.c_str(), args.c_str());
      }
      releaseObject(sink.object);
    }
    // The embedded windows paint while messages are pumped, and the capture copies the screen, so
    // the wait has to come first.
    waitPumping(hold);
    if (!screenshot.empty())
      std::printf("screenshot %s\n", capture(page, screenshot.c_str()) ? "written" : "FAILED");
    // Destroyed by hand, after the capture, so that the error codes can be printed.
    std::printf("NPP_Destroy page %d, rich text %d\n", pageControl.destroy(), richText.destroy());
  }
  DestroyWindow(page);
  std::printf("NP_Shutdown %d\n", plugin.shutdown());
  // The library goes after NP_Shutdown has returned, and OLE is closed last, when the plug-in's
  // code is no longer needed.
  plugin.unload();
  OleUninitialize();
  return status;
}
