// The live relay: serves the viewer page on the loopback address and carries the host's VGP
// messages to every page over a WebSocket, as the meeting client carries them to its viewers;
// what pages send back goes to the host after checking. One thread does all network work, so
// publishing from the host's thread only copies the message and hands it over: a page that
// disconnects, stalls or sends garbage costs the host nothing and the other pages nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct LiveServerOptions {
  std::string webFolder;                  // holds the page's files (see relayWebFile)
  uint16_t port = 0;                      // 0, or a port that is taken: any free port
  size_t backlogLimit = size_t{4} << 20;  // per page, before it drops to a fresh picture
  int sendBufferBytes = 0;                // the sockets' send buffer; 0 keeps the system's
  unsigned stallSeconds = 30;             // a page that takes no data for this long is closed
  // A checked message from a page, on the relay's thread.
  std::function<void(const uint8_t* message, size_t length)> onViewerMessage;
  // One line for the person running the relay, on the relay's thread.
  std::function<void(const std::string& line)> log;
};

struct LiveServerStats {
  size_t pages = 0;                 // connected now
  uint64_t joined = 0;              // pages that completed the handshake
  uint64_t refusedConnections = 0;  // wrong address, host or origin
  uint64_t forwarded = 0;           // messages from pages given to the host
  uint64_t refusedMessages = 0;
  uint64_t drops = 0;      // backlogs dropped for a fresh picture
  uint64_t published = 0;  // messages from the host
};

class LiveServer {
 public:
  LiveServer();
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Binds 127.0.0.1 and starts the relay's thread; false with a reason when it cannot.
  bool start(LiveServerOptions options, std::string* error);
  uint16_t port() const;
  // One message the host sent, from any thread.
  void publish(const uint8_t* message, size_t length);
  // Closes every page and ends the thread. Also done by the destructor.
  void stop();
  LiveServerStats stats() const;

  struct Impl;  // the relay's workings, shared with its connections

 private:
  std::shared_ptr<Impl> impl_;
};
