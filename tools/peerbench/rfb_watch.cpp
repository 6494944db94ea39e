/*
 * Runs a libvncclient viewer on its own thread and passes what it decodes to the watch. start()
 * sets the pixel format and callbacks, connects, then launches run(), which handles server
 * messages until an error or stop(). The library's callbacks are plain functions, so they find
 * their watch through the client data stored under sTag. The client belongs to the thread while it
 * runs, and stop() joins before freeing it.
 */
#include "rfb_watch.h"

#include <linux/tcp.h>  // the kernel's tcp_info, with the byte counts
#include <netinet/in.h>
#include <rfb/rfbclient.h>
#include <sys/socket.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int sTag;  // the address tags the watch in the client's data

RfbWatch* watchOf(rfbClient* client) {
  return static_cast<RfbWatch*>(rfbClientGetClientData(client, &sTag));
}

// The library's informational lines would drown the table; its errors are kept.
void quiet(const char*, ...) {}
void printError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fprintf(stderr, "libvncclient: ");
  vfprintf(stderr, format, args);
  va_end(args);
}

// The library calls this once it knows the screen size, first from inside rfbInitClient and again
// when the size changes. Four bytes a pixel match the format requested in start(): 1920 x 1080
// takes 8,294,400 bytes.
rfbBool allocate(rfbClient* client) {
  free(client->frameBuffer);
  const size_t size = static_cast<size_t>(client->width) * client->height * 4;
  client->frameBuffer = static_cast<uint8_t*>(calloc(size, 1));
  watchOf(client)->resize(client->width, client->height);
  return client->frameBuffer != nullptr;
}

void gotUpdate(rfbClient* client, int x, int y, int w, int h) {
  // Clipped so that the watch never reads outside the frame buffer, whose rows are client->width
  // pixels apart.
  const Rect on = intersect({x, y, w, h}, {0, 0, client->width, client->height});
  if (on.empty()) return;
  watchOf(client)->drawn(on, reinterpret_cast<const uint32_t*>(client->frameBuffer), client->width);
}

}  // namespace

uint64_t tcpBytesReceived(int socket) {
  // Zeroed first, so a field that an older kernel does not fill in reads as 0.
  tcp_info info{};
  socklen_t size = sizeof(info);
  if (socket < 0 || getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  return info.tcpi_bytes_received;
}

bool RfbWatch::start(std::string* error) {
  rfbClientLog = quiet;
  rfbClientErr = printError;
  rfbClient* client = rfbGetClient(8, 3, 4);
  if (!client) {
    *error = "rfbGetClient failed";
    return false;
  }
  // 0x00RRGGBB in memory order of a little-endian machine: the X server's own layout.
  client->format.redShift = 16;
  client->format.greenShift = 8;
  client->format.blueShift = 0;
  client->format.redMax = client->format.greenMax = client->format.blueMax = 255;
  client->appData.encodingsString = "zrle copyrect tight hextile zlib raw";
  client->appData.enableJPEG = FALSE;
  client->appData.useRemoteCursor = TRUE;
  client->canHandleNewFBSize = TRUE;
  client->MallocFrameBuffer = allocate;
  client->GotFrameBufferUpdate = gotUpdate;
  client->serverHost = strdup("127.0.0.1");
  client->serverPort = port_;
  // Must precede rfbInitClient, which already calls allocate() and through it watchOf().
  rfbClientSetClientData(client, &sTag, this);
  if (!rfbInitClient(client, nullptr, nullptr)) {  // it frees the client when it fails
    *error = "cannot connect to 127.0.0.1:" + std::to_string(port_);
    return false;
  }
  client_ = client;
  socket_ = client->sock;
  // Set before the thread starts; set afterwards, it could overwrite the false of a run() that
  // ended at once.
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

void RfbWatch::run() {
  while (!stopping_) {
    // Waits at most 100 ms (100000 microseconds), which bounds how long stop() waits on an idle
    // connection.
    const int ready = WaitForMessage(client_, 100000);
    if (ready < 0) break;
    if (ready > 0 && !HandleRFBServerMessage(client_)) break;
  }
  running_ = false;
}

void RfbWatch::stop() {
  // Makes a second stop(), or one after a failed start(), do nothing.
  if (!client_) return;
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  free(client_->frameBuffer);
  client_->frameBuffer = nullptr;
  rfbClientCleanup(client_);
  client_ = nullptr;
  // From here on bytesReceived() gives 0, so the count has to be read before stop().
  socket_ = -1;
}

uint64_t RfbWatch::bytesReceived() const {
  return tcpBytesReceived(socket_);
}
