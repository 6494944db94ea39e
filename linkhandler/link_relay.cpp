#include "link_relay.h"

#include <cstdint>
#include <optional>
#include <string>

#include "dde_client.h"
#include "relay_registry.h"
#include "relay_text.h"

namespace urlrelay {
namespace {

constexpr char kMozilla[] = "mozilla";
constexpr char kInternetExplorer[] = "iexplore";
constexpr char kListWindows[] = "WWW_ListWindows";
constexpr char kGetWindowInfo[] = "WWW_GetWindowInfo";
constexpr char kOpenUrl[] = "WWW_OpenURL";

struct Browser {
  std::string name;
  const StringHandle& service;
};

struct Topics {
  const StringHandle& listWindows;  // also the item of the window list request
  const StringHandle& getWindowInfo;
  const StringHandle& openUrl;
};

struct ServiceWindow {
  uint32_t window;
  std::string url;
};

std::optional<ServiceWindow> findServiceWindow(const DdeInstance& dde, const Browser& browser,
                                               const Topics& topics) {
  std::vector<uint32_t> windows;
  {
    Conversation list(dde, browser.service, topics.listWindows);
    if (!list) return std::nullopt;
    const ReplyData reply = list.request(topics.listWindows);
    if (!reply.readable()) return std::nullopt;
    windows = parseWindowList(reply.bytes(), reply.size());
  }
  if (windows.empty()) return std::nullopt;

  Conversation info(dde, browser.service, topics.getWindowInfo);
  if (!info) return std::nullopt;
  for (uint32_t window : windows) {
    const ReplyData reply = info.request(StringHandle(dde, windowItem(window)));
    // A browser that stops answering is not asked about its remaining windows.
    if (!reply.readable()) return std::nullopt;
    std::optional<std::string> url = parseWindowInfoUrl(reply.bytes(), reply.size());
    if (url && isServicePageUrl(*url)) return ServiceWindow{window, std::move(*url)};
  }
  return std::nullopt;
}

// Sends the browser window to the page; the result is the library's error code (0 on success).
unsigned long openPage(const DdeInstance& dde, const Browser& browser, const Topics& topics,
                       const std::string& page, uint32_t window) {
  Conversation open(dde, browser.service, topics.openUrl);
  if (!open) return dde.takeLastError();
  // Earlier failures, such as a browser that was not running, must not count as this one's.
  dde.takeLastError();
  {
    const StringHandle item(dde, openUrlItem(page, window));
    if (!item) {
      // A string handle holds at most 255 characters: a longer item never reaches the browser,
      // and the library may leave no error code behind.
      const UINT error = dde.takeLastError();
      return error != DMLERR_NO_ERROR ? error : DMLERR_INVALIDPARAMETER;
    }
    const ReplyData reply = open.request(item);
  }
  // Read before disconnecting: Wine's DdeDisconnect leaves DMLERR_NOTPROCESSED behind even when
  // all went well, which would hide the request's own result.
  const unsigned long result = dde.takeLastError();
  open.disconnect();
  return result;
}

// The result of a run of steps: the first failure, which no later step hides, succeed or fail.
// The first is kept because later failures often follow from it: a server part too long for a
// key name also makes the page too long to open.
class StepResult {
 public:
  void add(unsigned long step) {
    if (result_ == 0) result_ = step;
  }
  unsigned long get() const { return result_; }

 private:
  unsigned long result_ = 0;
};

unsigned long actOnWindow(const DdeInstance& dde, const Browser& browser, const Topics& topics,
                          const ServiceWindow& found, const RelaySwitches& switches) {
  const ServerSplit split = splitServer(found.url);
  const std::string_view url = fromFirstH(found.url);
  StepResult result;
  result.add(markServerValidated(split.server));

  std::string page;
  if (switches.reboot) {
    result.add(storeRestartCommand(buildRestartCommand(switches, url)));
    page = restartPage(url);
  } else if (browser.name == kMozilla) {
    page = pluginTestPage(split, url);
  }
  if (!page.empty()) result.add(openPage(dde, browser, topics, page, found.window));
  return result.get();
}

}  // namespace

unsigned long runRelay(std::string_view commandLine) {
  const RelaySwitches switches = parseSwitches(commandLine);
  DdeInstance dde;
  if (UINT status = dde.initialize(); status != DMLERR_NO_ERROR) return status;

  const StringHandle mozilla(dde, kMozilla);
  const StringHandle internetExplorer(dde, kInternetExplorer);
  const StringHandle listWindows(dde, kListWindows);
  const StringHandle getWindowInfo(dde, kGetWindowInfo);
  const StringHandle openUrl(dde, kOpenUrl);
  if (!mozilla || !internetExplorer || !listWindows || !getWindowInfo || !openUrl) return 0;

  const Topics topics{listWindows, getWindowInfo, openUrl};
  for (const Browser& browser :
       {Browser{kMozilla, mozilla}, Browser{kInternetExplorer, internetExplorer}}) {
    if (std::optional<ServiceWindow> found = findServiceWindow(dde, browser, topics)) {
      return actOnWindow(dde, browser, topics, *found, switches);
    }
  }
  return 0;
}

}  // namespace urlrelay
