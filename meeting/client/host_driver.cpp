#include "host_driver.h"

#include <cstdio>

#include "../../host/vgp/vgp_messages.h"
#include "hostbridge.h"

bool HostExports::resolve(HMODULE host) {
  if (!host) return false;
  auto get = [host](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
        reinterpret_cast<void*>(GetProcAddress(host, name)));
    return function != nullptr;
  };
  return get(Launch, "Launch") & get(SetConferenceParameters, "SetConferenceParameters") &
         get(ShowContextMenu, "ShowContextMenu") & get(ExternalRequest, "ExternalRequest") &
         get(NotifyConnectionStatus, "NotifyConnectionStatus") &
         get(NotifyBandwidth, "NotifyBandwidth") & get(ShutDown, "ShutDown") &
         get(GetPacket, "GetPacket") & get(FreePacket, "FreePacket") & get(PutPacket, "PutPacket") &
         get(GetHCHandle, "GetHCHandle");
}

HostDriver::~HostDriver() {
  if (thread_) stop();
}

void HostDriver::launch(const LaunchTexts& texts) {
  const std::string* a = texts.a;
  host_.Launch(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(), a[5].c_str(),
               a[6].c_str(), a[7].c_str(), a[8].c_str(), a[9].c_str(), a[10].c_str(), a[11].c_str(),
               a[12].c_str(), a[13].c_str(), a[14].c_str(), a[15].c_str(), a[16].c_str(),
               HB_GetEnv(), HB_TraceClass());
}

void HostDriver::setConferenceParameters(const LaunchTexts& texts) {
  const std::string* a = texts.a;
  host_.SetConferenceParameters(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(),
                                a[4].c_str(), a[8].c_str(), a[9].c_str(), a[10].c_str(),
                                a[11].c_str(), a[12].c_str(), a[13].c_str(), a[6].c_str(),
                                a[7].c_str(), a[14].c_str(), a[15].c_str(), a[16].c_str());
}

void HostDriver::start(int wait, std::function<void()> onStart, bool restart) {
  wait_ = wait;
  restart_ = restart;
  onStart_ = std::move(onStart);
  quit_ = 0;
  thread_ = CreateThread(nullptr, 0, &HostDriver::threadMain, this, 0, &threadId_);
}

DWORD WINAPI HostDriver::threadMain(void* self) {
  static_cast<HostDriver*>(self)->run();
  return 0;
}

void HostDriver::run() {
  if (onStart_) onStart_();
  while (!quit_) {
    char* data = nullptr;
    int handle = 0;
    int length = host_.GetPacket(&data, &handle, wait_);
    if (length < 0) {
      std::lock_guard<std::mutex> guard(lock_);
      ++ended_;
      changed_.notify_all();
      if (!restart_) break;
      if (onRestart_) onRestart_();
      continue;
    }
    if (length > 0) {
      Packet packet(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + length);
      host_.FreePacket(handle);
      if (observer_) observer_(packet.data(), packet.size());
      std::lock_guard<std::mutex> guard(lock_);
      packets_.push_back(std::move(packet));
      changed_.notify_all();
    }
  }
}

bool HostDriver::stop(DWORD timeoutMs) {
  if (!thread_) return true;
  restart_ = false;
  host_.ShutDown();
  bool ended = WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
  if (!ended) {
    detach(timeoutMs);
    return false;  // the engine did not shut down
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  return true;
}

bool HostDriver::detach(DWORD timeoutMs) {
  if (!thread_) return true;
  InterlockedExchange(&quit_, 1);
  PostThreadMessageA(threadId_, WM_NULL, 0, 0);  // wakes a GetPacket waiting for a message
  bool ended = WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
  if (ended) {
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  return ended;
}

bool HostDriver::waitForEngine(DWORD timeoutMs) {
  DWORD start = GetTickCount();
  HCHIInterface* coordinator = nullptr;
  while (!(coordinator = host_.GetHCHandle())) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(5);
  }
  // A sent message is handled only once window creation (and with it the engine) is complete.
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(coordinator->getHwnd(), WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs,
                             &result) != 0;
}

void HostDriver::put(const Packet& bytes) {
  unsigned char* copy = HB_AllocArray(bytes.data(), static_cast<int>(bytes.size()));
  host_.PutPacket(static_cast<int>(bytes.size()), copy);
}

bool HostDriver::waitFor(const PacketPredicate& predicate, DWORD timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [&] { return predicate(packets_); });
}

std::vector<HostDriver::Packet> HostDriver::packets() {
  std::lock_guard<std::mutex> guard(lock_);
  return packets_;
}

std::vector<HostDriver::Packet> HostDriver::takePackets() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Packet> taken;
  taken.swap(packets_);
  return taken;
}

void HostDriver::clearPackets() {
  std::lock_guard<std::mutex> guard(lock_);
  packets_.clear();
}

int HostDriver::endedCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

std::string describeVgpMessage(const uint8_t* data, size_t length) {
  char line[160];
  if (length == 0) return "(empty)";
  const uint8_t type = data[0];
  auto u16 = [&](size_t offset) -> unsigned {
    return offset + 2 <= length ? vgpGet16(data + offset) : 0u;
  };
  auto u32 = [&](size_t offset) { return offset + 4 <= length ? vgpGet32(data + offset) : 0u; };
  switch (type) {
    case VGP_GATEWAY_CONFIG:
      snprintf(line, sizeof(line), "GatewayConfig len=%zu width=%u height=%u bpp=%u", length,
               u16(1), u16(3), length > 5 ? data[5] : 0);
      break;
    case VGP_SCREEN_DATA: {
      // Entries: 9 bytes of rectangle and kind; pixel kinds add a compressed flag, a length
      // and the data.
      unsigned kinds[4] = {};  // obscured, not shared, pixels, compressed pixels
      size_t pixels = 0, dataBytes = 0;
      size_t at = kVgpScreenDataHeaderLength;
      for (unsigned i = 0; i < u16(1) && at + kVgpRectLength <= length; ++i) {
        uint8_t kind = data[at + 8];
        unsigned w = u16(at + 4), h = u16(at + 6);
        at += kVgpRectLength;
        if (kind == VGP_SCREEN_OBSCURED) {
          ++kinds[0];
        } else if (kind == VGP_SCREEN_NOT_SHARED) {
          ++kinds[1];
        } else if (at + 3 <= length) {
          ++kinds[data[at] ? 3 : 2];
          pixels += static_cast<size_t>(w) * h;
          size_t n = u16(at + 1);
          dataBytes += n;
          at += 3 + n;
        }
      }
      snprintf(line, sizeof(line),
               "ScreenData len=%zu entries=%u (pixels %u raw + %u compressed, %zu pixels in %zu "
               "bytes; obscured %u; not shared %u)",
               length, u16(1), kinds[2], kinds[3], pixels, dataBytes, kinds[0], kinds[1]);
      break;
    }
    case VGP_PALETTE:
      snprintf(line, sizeof(line), "Palette len=%zu", length);
      break;
    case VGP_ACTIVE_TASK:
      snprintf(line, sizeof(line), "ActiveTask len=%zu window=0x%x", length, u32(3));
      break;
    case VGP_POINTER_POSITION:
      snprintf(line, sizeof(line), "PointerPosition len=%zu x=%u y=%u", length, u16(1), u16(3));
      break;
    case VGP_POINTER_SHAPE:
      snprintf(line, sizeof(line), "PointerShape len=%zu kind=%u id=%u", length,
               length > 1 ? data[1] : 0, length > 3 ? data[3] : 0);
      break;
    case VGP_REMOTE_CONTROL_STATUS:
      snprintf(line, sizeof(line), "RemoteControlStatus len=%zu %s", length,
               length > 1 && data[1] == 0 ? "permitted" : "refused");
      break;
    case VGP_REGAIN_LOCAL_CONTROL:
      snprintf(line, sizeof(line), "RegainLocalControl len=%zu", length);
      break;
    case VGP_HOST_IDENTIFIER: {
      int n = u16(1) + 3u <= length ? static_cast<int>(u16(1)) : 0;
      snprintf(line, sizeof(line), "HostIdentifier len=%zu \"%.*s\"", length, n,
               reinterpret_cast<const char*>(data) + 3);
      break;
    }
    case VGP_TASK_LIST: {
      std::string out =
          "TaskList len=" + std::to_string(length) + " entries=" + std::to_string(u16(1));
      size_t offset = 3;
      for (unsigned i = 0; i < u16(1) && offset + 6 <= length; ++i) {
        size_t n = vgpGet16(data + offset + 4);
        if (offset + 6 + n > length) break;
        char entry[160];
        snprintf(entry, sizeof(entry), " [0x%x \"%.*s\"]", vgpGet32(data + offset),
                 static_cast<int>(n < 100 ? n : 100),
                 reinterpret_cast<const char*>(data) + offset + 6);
        out += entry;
        offset += 6 + n;
      }
      return out;
    }
    case VGP_LOCAL_CONTROL:
      snprintf(line, sizeof(line), "LocalControl len=%zu %s", length,
               length > 1 && data[1] ? "remote" : "local");
      break;
    default:
      snprintf(line, sizeof(line), "type 0x%02x len=%zu", type, length);
      break;
  }
  return line;
}
