/*
 * Starts and ends child processes and reads facts about others from /proc. A Child goes from
 * start() through send() to end(), and running() both asks whether it lives and collects its exit
 * status, which end() relies on while it waits. The free functions keep no state; the waits are
 * plain loops of short sleeps.
 */
#include "processes.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

bool Child::start(const std::vector<std::string>& argv, const std::string& folder,
                  const std::string& log, bool input, std::string* error) {
  log_ = log;
  // Close-on-exec keeps this descriptor out of other children; the dup2 copies made on 1 and 2 do
  // not carry the flag and stay open. Appending lets both outputs share the file without
  // overwriting.
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) {
    *error = "cannot open " + log;
    return false;
  }
  int pipeFds[2] = {-1, -1};
  if (input && pipe2(pipeFds, O_CLOEXEC) != 0) {
    close(out);
    *error = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawnp() returns the error number itself and does not report through errno, hence
  // strerror(failed).
  const int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out);
  if (input) close(pipeFds[0]);
  if (failed) {
    if (input) close(pipeFds[1]);
    pid_ = -1;
    *error = "cannot start " + argv[0] + ": " + strerror(failed);
    return false;
  }
  input_ = input ? pipeFds[1] : -1;
  return true;
}

// Once the child has been collected its id may be given to another process, so pid_ is cleared and
// no later signal can hit a stranger.
bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

bool Child::send(const std::string& line) {
  if (input_ < 0) return false;
  const std::string text = line + "\n";
  return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void Child::end(int waitMs) {
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  if (pid_ <= 0) return;
  // The 0 sends nothing and gives the child time to end by itself after its input closed. Each
  // round waits up to waitMs, so end(3000) can take about 9 s.
  for (int signal : {0, SIGTERM, SIGKILL}) {
    if (signal) kill(pid_, signal);
    for (int waited = 0; waited < waitMs; waited += 20) {
      if (!running()) return;
      sleepMs(20);
    }
  }
}

std::string processName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may itself hold spaces and brackets, so the last bracket is the one that ends
  // it. The counters are clock ticks: 150 + 50 at 100 ticks a second give 2.0 s.
  const size_t name = text.rfind(')');
  if (pid <= 0 || name == std::string::npos) return -1;
  // After the command name: state, then 10 fields before utime and stime.
  std::istringstream fields(text.substr(name + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return -1;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t findWineserver(const std::string& prefix) {
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  pid_t found = -1;
  const std::string wanted = "WINEPREFIX=" + prefix;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    // Matches any name that begins with wineserver, such as wineserver64. The prefix must then
    // equal the variable's text exactly; a trailing slash makes it a different one.
    if (processName(pid).rfind("wineserver", 0) != 0) continue;
    std::ifstream env("/proc/" + std::to_string(pid) + "/environ");
    std::string variable;
    while (std::getline(env, variable, '\0')) {
      if (variable == wanted) found = pid;
    }
    if (found > 0) break;
  }
  closedir(proc);
  return found;
}

// Binds to port 0, which lets the kernel choose, and reads the choice back. Returns -1 when a step
// fails.
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  int port = -1;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (s >= 0) close(s);
  return port;
}

// Makes a fresh socket for each attempt, about every 100 ms: waitMs = 15000 allows 151 attempts.
bool waitForPort(int port, int waitMs) {
  for (int waited = 0; waited <= waitMs; waited += 100) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(s);
    if (ok) return true;
    sleepMs(100);
  }
  return false;
}

std::string readFrom(const std::string& path, size_t offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  in.seekg(static_cast<std::streamoff>(offset));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
