// The two Windows programs the peer benchmark drives under Wine: the change maker (see
// change_maker.cpp) and the engine, run by the main job's client with its live relay.
#pragma once

#include <cstdint>
#include <string>

#include "picture_watch.h"
#include "processes.h"

struct WineSetup {
  std::string wineExec;  // tools/wine-exec
  std::string prefix;    // the session's WINEPREFIX
};

struct ChangeReply {
  bool ok = false;
  int64_t at = 0;      // when the change began (ns since 1970, CLOCK_REALTIME)
  int64_t tookUs = 0;  // how long making it took
  int64_t lastAt = 0;  // typed keys: the last key's moment, from which exact times count (0: at)
  Rect window;         // notepad's window before and after
  bool focus = false;  // the change maker still held the focus
  std::string text;    // the whole answer
};

class ChangeMakerLink {
 public:
  bool start(const WineSetup& wine, const std::string& exe, const std::string& log,
             std::string* error);
  // Sends one command and waits for its answer (at most timeoutMs).
  ChangeReply command(const std::string& command, int timeoutMs = 10000);
  void end() { child_.end(3000); }

 private:
  bool waitForLine(const std::string& lead, int timeoutMs, std::string* line);

  Child child_;
  size_t read_ = 0;
  int next_ = 1;
};

class EngineRun {
 public:
  // Starts the main job's client sharing the whole desktop with the given colour depth and
  // bandwidth; true once its relay listens and the desktop is shared.
  bool start(const WineSetup& wine, const std::string& binFolder, const std::string& webFolder,
             int depth, int bandwidth, const std::string& log, std::string* error);
  int relayPort() const { return port_; }
  pid_t pid() const { return child_.pid(); }
  void end();

 private:
  Child child_;
  int port_ = 0;
};

// A Unix path as Wine's Z: drive shows it.
std::string windowsPath(const std::string& unixPath);
