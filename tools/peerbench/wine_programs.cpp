/*
 * Starts two programs under Wine and follows them through their log files. ChangeMakerLink sends
 * numbered commands and matches each answer by its number, keeping in read_ how far the log has
 * been read. EngineRun instead rereads its whole log until the relay's port and the sharing
 * message have both appeared. Both delete the old log before starting, so that lines of an earlier
 * run cannot be taken for new ones.
 */
#include "wine_programs.h"

#include <cstdio>
#include <regex>

// Expects an absolute path: /tmp/web becomes Z:\tmp\web.
std::string windowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool ChangeMakerLink::start(const WineSetup& wine, const std::string& exe, const std::string& log,
                            std::string* error) {
  std::remove(log.c_str());
  const size_t slash = exe.rfind('/');
  if (!child_.start({wine.wineExec, wine.prefix, exe}, exe.substr(0, slash), log, true, error)) {
    return false;
  }
  std::string line;
  // Number 0 is kept for the greeting, since command() counts from 1. On a timeout line stays
  // empty, and so does the end of the error text.
  if (!waitForLine("0 ", 30000, &line) || line.find("0 ok") != 0) {
    *error = "the change maker did not start: " + line;
    return false;
  }
  return true;
}

// Lines that do not match are consumed for good. On a match, read_ stops just behind that line and
// leaves the rest for the next call. An unfinished last line is read again on the next pass.
bool ChangeMakerLink::waitForLine(const std::string& lead, int timeoutMs, std::string* line) {
  std::string pending;
  for (int waited = 0; waited <= timeoutMs; ++waited) {
    const std::string more = readFrom(child_.log(), read_);
    size_t end;
    size_t at = 0;
    // Whole lines only; Wine's own messages may share the file.
    while ((end = more.find('\n', at)) != std::string::npos) {
      std::string text = more.substr(at, end - at);
      at = end + 1;
      // Counted before the carriage return is dropped, so that read_ stays a byte offset in the
      // file: "7 ok" with CR and LF advances it by 6.
      read_ += text.size() + 1;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (text.rfind(lead, 0) == 0) {
        *line = text;
        return true;
      }
    }
    if (!child_.running()) break;
    sleepMs(1);
  }
  return false;
}

ChangeReply ChangeMakerLink::command(const std::string& command, int timeoutMs) {
  ChangeReply reply;
  // A fresh number for each command means a late answer to one that timed out is passed over by
  // the next wait. The space added to the lead keeps 1 from matching 12.
  const std::string number = std::to_string(next_++);
  if (!child_.send(number + " " + command)) {
    reply.text = "cannot send to the change maker";
    return reply;
  }
  if (!waitForLine(number + " ", timeoutMs, &reply.text)) {
    reply.text = "no answer to \"" + command + "\"";
    return reply;
  }
  long long at = 0, took = 0;
  long left = 0, top = 0, right = 0, bottom = 0;
  int focus = 0;
  // All seven fields must parse, otherwise ok stays false and text holds the answer. Edges become
  // a size: 100 50 740 530 gives a window at 100,50 of 640 x 480.
  if (sscanf(reply.text.c_str() + number.size(), " ok %lld %lld %ld %ld %ld %ld %d", &at, &took,
             &left, &top, &right, &bottom, &focus) == 7) {
    reply.ok = true;
    reply.at = at;
    reply.tookUs = took;
    reply.window = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top)};
    reply.focus = focus != 0;
  }
  return reply;
}

bool EngineRun::start(const WineSetup& wine, const std::string& binFolder,
                      const std::string& webFolder, int depth, int bandwidth,
                      const std::string& log, std::string* error) {
  std::remove(log.c_str());
  const std::vector<std::string> argv = {wine.wineExec,
                                         wine.prefix,
                                         "hostbridge_client.exe",
                                         "--seconds",
                                         "3600",
                                         "--desktop",
                                         "--no-script",
                                         "--live",
                                         "0",
                                         "--web",
                                         windowsPath(webFolder),
                                         "--commands",
                                         "--depth",
                                         std::to_string(depth),
                                         "--bandwidth",
                                         std::to_string(bandwidth)};
  if (!child_.start(argv, binFolder, log, true, error)) return false;
  // The slash after the digits makes sure that a port number still being written is not taken half
  // finished.
  const std::regex address(R"(live viewer: http://127\.0\.0\.1:(\d+)/)");
  for (int waited = 0; waited < 60000; waited += 50) {
    const std::string text = readFrom(log, 0);
    std::smatch m;
    // The port is kept once found, so the two messages may come in either order.
    if (port_ == 0 && std::regex_search(text, m, address)) port_ = std::stoi(m[1]);
    if (port_ != 0 && text.find("sharing the whole desktop") != std::string::npos) return true;
    if (!child_.running()) break;
    sleepMs(50);
  }
  *error = "the engine did not start sharing (see " + log + ")";
  return false;
}

// The quit line goes first, while the program can still read it.
void EngineRun::end() {
  child_.send("quit");
  child_.end(20000);
}
