// Owners for the DDE management library's handles, as urlrelay uses them: a client-only instance,
// string handles, conversations and received data.
#pragma once

#include <windows.h>
// ddeml.h needs the types of windows.h.
#include <ddeml.h>

#include <cstddef>
#include <string>

namespace urlrelay {

// A hung browser holds up each request at most this long.
inline constexpr DWORD kRequestTimeoutMs = 15000;

// A client-only DDE instance that receives no notifications.
class DdeInstance {
 public:
  DdeInstance() = default;
  ~DdeInstance();
  DdeInstance(const DdeInstance&) = delete;
  DdeInstance& operator=(const DdeInstance&) = delete;

  // DMLERR_NO_ERROR, or the library's error code.
  UINT initialize();
  DWORD id() const { return id_; }
  // The library's last error code, which reading also clears.
  UINT takeLastError() const;

 private:
  DWORD id_ = 0;
};

// A string handle in the ANSI code page.
class StringHandle {
 public:
  StringHandle(const DdeInstance& dde, const std::string& text);
  ~StringHandle();
  StringHandle(const StringHandle&) = delete;
  StringHandle& operator=(const StringHandle&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  HSZ get() const { return handle_; }

 private:
  DWORD instance_;
  HSZ handle_;
};

// The data of one reply, mapped for reading while this object lives.
class ReplyData {
 public:
  explicit ReplyData(HDDEDATA handle);
  ~ReplyData();
  ReplyData(const ReplyData&) = delete;
  ReplyData& operator=(const ReplyData&) = delete;

  // False when there was no reply or its data cannot be read.
  bool readable() const { return bytes_ != nullptr; }
  const void* bytes() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  HDDEDATA handle_;
  const void* bytes_ = nullptr;
  size_t size_ = 0;
};

// One conversation with a service on a topic; disconnects when it ends.
class Conversation {
 public:
  Conversation(const DdeInstance& dde, const StringHandle& service, const StringHandle& topic);
  ~Conversation();
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  // A synchronous request for plain text. The reply may be unreadable (see ReplyData).
  ReplyData request(const StringHandle& item) const;
  void disconnect();

 private:
  HCONV handle_;
};

}  // namespace urlrelay
