// The processes the peer benchmark starts and measures: children with their output in a log file
// (and optionally a pipe to their standard input), CPU time from /proc, free loopback ports.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class Child {
 public:
  Child() = default;
  ~Child() { end(3000); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts argv[0] (searched on PATH) in `folder` with its output appended to `log`; with
  // `input` its standard input is a pipe written by send(). False (with the reason) on failure.
  bool start(const std::vector<std::string>& argv, const std::string& folder,
             const std::string& log, bool input, std::string* error);
  bool running();
  pid_t pid() const { return pid_; }
  const std::string& log() const { return log_; }
  bool send(const std::string& line);
  // Closes its input and waits up to waitMs for it to end, then ends it (SIGTERM, then SIGKILL).
  void end(int waitMs);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string log_;
};

// The process's name as the kernel shows it (/proc/PID/comm).
std::string processName(pid_t pid);
// User plus system time of a process in seconds; -1 when it has gone.
double cpuSeconds(pid_t pid);
// The wineserver serving WINEPREFIX `prefix` (found by its environment), or -1.
pid_t findWineserver(const std::string& prefix);
// A loopback TCP port nobody listens on at the moment.
int freePort();
// True once something accepts connections on the loopback port, within waitMs.
bool waitForPort(int port, int waitMs);
// The file's bytes from `offset` on ("" when it cannot be read).
std::string readFrom(const std::string& path, size_t offset);
void sleepMs(int ms);
