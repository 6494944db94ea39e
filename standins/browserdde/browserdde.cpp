// Stand-in for a web browser's published DDE interface, as far as urlrelay uses it: answers
// "WWW_ListWindows", "WWW_GetWindowInfo" and "WWW_OpenURL" under one or more service names, from
// a window list given on the command line or in a file, and logs every request it receives.
//
// It speaks the DDE message protocol itself rather than through the DDE management library:
// Wine's library posts a stray acknowledgement after each answered request, which makes a
// client's next request on the same conversation fail. Real browsers do not do that.
//
// usage: browserdde --service NAME [--service NAME]
//                   [--window ID INFO]... [--windows-file PATH]   (file lines: ID INFO)
//                   [--fail-info N]      the N-th "WWW_GetWindowInfo" request gets no reply
//                   [--fail-open]        "WWW_OpenURL" requests get no reply
//                   [--delay-ms MS]      every request waits this long before its reply
//                   [--list-bytes N]     cut the window list reply to its first N bytes
//                   [--no-info-terminator]  window information without its terminating NUL
//                   [--log PATH]         appends "service|topic|item" for every request
//                   [--ready EVENT]      named event set once the services can be reached
//                   [--quit EVENT]       named event that ends the program
// INFO is the window information text as the browser sends it, e.g. "URL","Title".
#include <windows.h>
// dde.h needs the types of windows.h.
#include <dde.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char kWindowClass[] = "PellixBrowserDdeStandIn";

struct Config {
  std::vector<std::string> services;
  std::vector<std::pair<uint32_t, std::string>> windows;  // in list order
  long failInfo = 0;
  bool failOpen = false;
  DWORD delayMs = 0;
  long listBytes = -1;
  bool infoTerminator = true;
  std::string logPath;
  std::string readyEvent;
  std::string quitEvent;
};

struct Conversation {
  HWND client;
  std::string service;
  std::string topic;
};

Config config;
long infoRequests = 0;
std::map<HWND, Conversation> conversations;  // by our window of the conversation

std::string atomName(ATOM atom) {
  char name[256] = "";
  GlobalGetAtomNameA(atom, name, sizeof name);
  return name;
}

bool sameText(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

bool isTopic(const std::string& topic) {
  return sameText(topic, "WWW_ListWindows") || sameText(topic, "WWW_GetWindowInfo") ||
         sameText(topic, "WWW_OpenURL");
}

void logRequest(const Conversation& conversation, const std::string& item) {
  if (config.logPath.empty()) return;
  std::ofstream log(config.logPath, std::ios::app | std::ios::binary);
  log << conversation.service << '|' << conversation.topic << '|' << item << '\n';
}

// The reply's bytes, or false when the request gets no reply.
bool answer(const Conversation& conversation, const std::string& item,
            std::vector<unsigned char>& reply) {
  if (sameText(conversation.topic, "WWW_ListWindows")) {
    std::vector<uint32_t> list;
    for (const auto& window : config.windows) list.push_back(window.first);
    list.push_back(0);
    reply.resize(list.size() * sizeof(uint32_t));
    std::memcpy(reply.data(), list.data(), reply.size());
    if (config.listBytes >= 0 && static_cast<size_t>(config.listBytes) < reply.size()) {
      reply.resize(static_cast<size_t>(config.listBytes));
    }
    return true;
  }
  if (sameText(conversation.topic, "WWW_GetWindowInfo")) {
    if (++infoRequests == config.failInfo) return false;
    const auto id = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 16));
    for (const auto& window : config.windows) {
      if (window.first != id) continue;
      reply.assign(window.second.begin(), window.second.end());
      if (config.infoTerminator) reply.push_back(0);
      return true;
    }
    return false;
  }
  // WWW_OpenURL: a browser answers with the window that loads the page.
  if (config.failOpen) return false;
  const size_t comma = item.find(",,");
  const auto window = static_cast<uint32_t>(
      comma == std::string::npos ? 0 : std::strtoul(item.c_str() + comma + 2, nullptr, 16));
  reply.resize(sizeof window);
  std::memcpy(reply.data(), &window, sizeof window);
  return true;
}

void onInitiate(HWND listener, HWND client, ATOM serviceAtom, ATOM topicAtom) {
  const std::string service = atomName(serviceAtom);
  const std::string topic = atomName(topicAtom);
  bool served = false;
  for (const std::string& name : config.services) served = served || sameText(name, service);
  if (!served || !isTopic(topic)) return;
  // One window per conversation: the client tells conversations apart by the window pair.
  HWND window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return;
  conversations[window] = {client, service, topic};
  (void)listener;
  SendMessageA(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(window),
               MAKELPARAM(GlobalAddAtomA(service.c_str()), GlobalAddAtomA(topic.c_str())));
}

void onRequest(HWND window, LPARAM lParam) {
  UINT_PTR format = 0;
  UINT_PTR itemAtom = 0;
  UnpackDDElParam(WM_DDE_REQUEST, lParam, &format, &itemAtom);
  FreeDDElParam(WM_DDE_REQUEST, lParam);
  const auto found = conversations.find(window);
  if (found == conversations.end()) return;
  const Conversation& conversation = found->second;
  const std::string item = atomName(static_cast<ATOM>(itemAtom));
  logRequest(conversation, item);
  if (config.delayMs != 0) Sleep(config.delayMs);

  std::vector<unsigned char> reply;
  if (format == CF_TEXT && answer(conversation, item, reply)) {
    HGLOBAL memory =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, offsetof(DDEDATA, Value) + reply.size());
    if (memory != nullptr) {
      auto* data = static_cast<DDEDATA*>(GlobalLock(memory));
      std::memset(data, 0, offsetof(DDEDATA, Value));
      data->fResponse = 1;
      data->fRelease = 1;  // the client frees it
      data->cfFormat = CF_TEXT;
      if (!reply.empty()) std::memcpy(data->Value, reply.data(), reply.size());
      GlobalUnlock(memory);
      // The request's item atom travels on with the reply.
      PostMessageA(conversation.client, WM_DDE_DATA, reinterpret_cast<WPARAM>(window),
                   PackDDElParam(WM_DDE_DATA, reinterpret_cast<UINT_PTR>(memory), itemAtom));
      return;
    }
  }
  // No reply: a negative acknowledgement.
  PostMessageA(conversation.client, WM_DDE_ACK, reinterpret_cast<WPARAM>(window),
               PackDDElParam(WM_DDE_ACK, 0, itemAtom));
}

void onTerminate(HWND window) {
  const auto found = conversations.find(window);
  if (found == conversations.end()) return;
  PostMessageA(found->second.client, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window), 0);
  conversations.erase(found);
  DestroyWindow(window);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DDE_INITIATE:
      onInitiate(window, reinterpret_cast<HWND>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_DDE_REQUEST:
      onRequest(window, lParam);
      return 0;
    case WM_DDE_TERMINATE:
      onTerminate(window);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

bool addWindow(const std::string& id, const std::string& info) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(id.c_str(), &end, 0);
  if (end == id.c_str() || *end != '\0' || value == 0) return false;
  config.windows.emplace_back(static_cast<uint32_t>(value), info);
  return true;
}

bool readWindowsFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || !addWindow(line.substr(0, blank), line.substr(blank + 1))) {
      return false;
    }
  }
  return true;
}

bool parseArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--no-info-terminator") {
      config.infoTerminator = false;
    } else if (option == "--fail-open") {
      config.failOpen = true;
    } else if (option == "--window" && i + 2 < argc) {
      if (!addWindow(argv[i + 1], argv[i + 2])) return false;
      i += 2;
    } else if (!hasValue) {
      return false;
    } else if (option == "--service") {
      config.services.push_back(argv[++i]);
    } else if (option == "--windows-file") {
      if (!readWindowsFile(argv[++i])) return false;
    } else if (option == "--fail-info") {
      config.failInfo = std::strtol(argv[++i], nullptr, 10);
    } else if (option == "--delay-ms") {
      config.delayMs = std::strtoul(argv[++i], nullptr, 10);
    } else if (option == "--list-bytes") {
      config.listBytes = std::strtol(argv[++i], nullptr, 10);
    } else if (option == "--log") {
      config.logPath = argv[++i];
    } else if (option == "--ready") {
      config.readyEvent = argv[++i];
    } else if (option == "--quit") {
      config.quitEvent = argv[++i];
    } else {
      return false;
    }
  }
  return !config.services.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (!parseArguments(argc, argv)) {
    std::fprintf(stderr, "browserdde: bad arguments (see the source's usage)\n");
    return 2;
  }
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassA(&windowClass)) return 3;
  // A hidden top-level window: WM_DDE_INITIATE is broadcast to top-level windows only.
  HWND listener = CreateWindowExA(0, kWindowClass, "browserdde", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
  if (listener == nullptr) return 4;

  HANDLE quit = config.quitEvent.empty()
                    ? nullptr
                    : CreateEventA(nullptr, TRUE, FALSE, config.quitEvent.c_str());
  if (!config.readyEvent.empty()) {
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, config.readyEvent.c_str());
    SetEvent(ready);
    CloseHandle(ready);
  }
  for (;;) {
    const DWORD count = quit != nullptr ? 1 : 0;
    const DWORD woken = MsgWaitForMultipleObjects(count, &quit, FALSE, INFINITE, QS_ALLINPUT);
    if (count == 1 && woken == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  for (const auto& [window, conversation] : conversations) {
    PostMessageA(conversation.client, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window), 0);
  }
  DestroyWindow(listener);
  if (quit != nullptr) CloseHandle(quit);
  return 0;
}
