// A VNC viewer of the peer benchmark: Debian's libvncclient on a thread of its own, connected to
// one RFB server on the loopback address. It asks for the whole picture once, then keeps one
// incremental update request outstanding at all times (the library sends the next as each update
// ends), as a real viewer does. Every rectangle is handed to the watch once decoded.
// Lossless encodings only (ZRLE preferred, CopyRect, no JPEG), so that its picture can equal the
// screen; the pointer comes as a shape of its own and is never drawn into the picture.
#pragma once

#include <atomic>
#include <thread>

#include "picture_watch.h"

typedef struct _rfbClient rfbClient;

class RfbWatch : public PictureWatch {
 public:
  RfbWatch(std::string name, int port) : PictureWatch(std::move(name)), port_(port) {}
  ~RfbWatch() override { stop(); }

  // Connects and starts the viewer's thread; false (with the reason) when it cannot.
  bool start(std::string* error);
  void stop();
  uint64_t bytesReceived() const override;
  bool connected() const override { return running_; }

 private:
  void run();

  const int port_;
  rfbClient* client_ = nullptr;
  int socket_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
};

// Bytes received so far on a connected TCP socket (0 when the kernel cannot say).
uint64_t tcpBytesReceived(int socket);
