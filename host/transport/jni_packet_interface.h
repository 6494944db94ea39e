// How the entry functions reach the coordinator's packet queue.
#pragma once

#include <cstdint>

class JNIPacketInterface {
 public:
  virtual ~JNIPacketInterface() {}
  // Length of the next queued packet (data and handle written), or 0 with data null.
  virtual int nextPacket(int* handle, char** data) = 0;
  virtual void freePacket(int handle) = 0;
  virtual void putPacket(int length, const unsigned char* data) = 0;

  // Written by GetPacket before every pull: while urgentOnly is set, only urgent producers get
  // send buffers.
  bool urgentOnly = false;
  int32_t waitValue = 0;
};
