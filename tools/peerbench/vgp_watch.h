// The engine's viewer in the peer benchmark: connects to the main job's live relay on the loopback
// address as a page does (WebSocket /vgp, one VGP message a frame), plays every message into the
// viewer stand-in's picture and hands each screen-data rectangle to the watch once drawn.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "picture_watch.h"

class VgpWatch : public PictureWatch {
 public:
  VgpWatch(std::string name, int port);
  ~VgpWatch() override;

  bool start(std::string* error);
  void stop();
  uint64_t bytesReceived() const override;
  bool connected() const override { return running_; }
  // VGP bytes received (the messages alone, without the WebSocket frames), and messages refused.
  uint64_t messageBytes() const { return messageBytes_; }
  uint64_t messages() const { return messages_; }
  uint64_t refused() const { return refused_; }

 private:
  struct Connection;
  void run();
  void play(const uint8_t* message, size_t length);

  const int port_;
  std::unique_ptr<Connection> connection_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> messageBytes_{0}, messages_{0}, refused_{0};
};
