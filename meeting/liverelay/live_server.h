// The live relay: serves the viewer page on the loopback address and carries the host's VGP
// messages to every page over a WebSocket, as the meeting client carries them to its viewers;
// what pages send back goes to the host after checking. One thread does all network work, so
// publishing from the host's thread only copies the message and hands it over: a page that
// disconnects, stalls or sends garbage costs the host nothing and the other pages nothing.
// Another thread hands pages' messages to the host (HostInbox), so a busy host never slows the
// network thread down. Input reaches the host only from the page that holds remote control
// (ViewerControl has the rule), and every page is told who holds it.
#pragma once

#include <chrono>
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
  // A page that takes no data for this long is closed.
  std::chrono::milliseconds stallTime = std::chrono::seconds(30);
  // A checked message from a page, on the relay's thread that feeds the host, one at a time.
  std::function<void(const uint8_t* message, size_t length)> onViewerMessage;
  // How many of the messages given to the host it has not released yet (see HostInbox); none
  // known when empty.
  std::function<size_t()> heldByHost;
  // One line for the person running the relay, on the relay's thread.
  std::function<void(const std::string& line)> log;
};

struct LiveServerStats {
  size_t pages = 0;                 // connected now
  uint64_t joined = 0;              // pages that completed the handshake
  uint64_t refusedConnections = 0;  // wrong address, host or origin
  uint64_t forwarded = 0;           // messages from pages queued for the host
  uint64_t refusedMessages = 0;     // malformed, or of a kind viewers may not send
  uint64_t overRate = 0;            // dropped: more than a person can make (with what a
                                    // flooding page still had waiting when it was closed)
  uint64_t floods = 0;              // pages closed for flooding
  uint64_t hostBusy = 0;            // dropped: too many were waiting for the host already
  uint64_t notInControl = 0;        // refused by the control rule
  uint64_t drops = 0;               // backlogs dropped for a fresh picture
  uint64_t published = 0;           // messages from the host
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
  // A message from the meeting's viewers that are not pages (kOtherViewers), from any thread:
  // the control rule holds for them as for pages, and what passes goes to the host in order with
  // the pages' messages (onViewerMessage), never dropped. False when the rule refuses it.
  bool putFromOtherViewer(const uint8_t* message, size_t length);
  // Closes every page and ends the thread. Also done by the destructor.
  void stop();
  LiveServerStats stats() const;

  struct Impl;  // the relay's workings, shared with its connections

 private:
  std::shared_ptr<Impl> impl_;
};
