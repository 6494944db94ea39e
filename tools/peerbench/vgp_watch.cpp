/*
 * Plays a relay's WebSocket messages into a ViewerPicture and reports the changed areas to the
 * watch. start() connects and launches run(), which blocks on one message at a time and gives it
 * to play(). That feeds the picture first, then reports either the whole picture after a size
 * change or the rectangles of a screen-data message. stop() breaks the blocking read by shutting
 * the socket down, then joins the thread.
 */
#include "vgp_watch.h"

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <vector>

#include "rfb_watch.h"
#include "screen_data.h"
#include "viewer_picture.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// Keeps the Boost types out of the header. io must stay declared before ws, which is built from
// it. socket is a copy of the handle, so byte counts and stop() need not touch the stream the
// thread is reading; -1 before start() makes the count 0.
struct VgpWatch::Connection {
  boost::asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  ViewerPicture picture;
  std::vector<ScreenDataEntry> entries;
  int socket = -1;
};

VgpWatch::VgpWatch(std::string name, int port)
    : PictureWatch(std::move(name)), port_(port), connection_(std::make_unique<Connection>()) {}

VgpWatch::~VgpWatch() {
  // A std::thread destroyed while still joinable ends the process, so the thread is joined before
  // the members go.
  stop();
}

bool VgpWatch::start(std::string* error) {
  Connection& c = *connection_;
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  try {
    tcp::endpoint relay(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port_));
    c.ws.next_layer().connect(relay);
    c.ws.next_layer().set_option(tcp::no_delay(true));
    // The relay takes pages of its own origin only.
    c.ws.set_option(websocket::stream_base::decorator([host](websocket::request_type& request) {
      request.set(beast::http::field::origin, "http://" + host);
    }));
    // 1 MiB; a longer message makes the read fail, which ends run().
    c.ws.read_message_max(size_t{1} << 20);
    c.ws.handshake(host, "/vgp");
  } catch (const std::exception& e) {
    *error = "cannot connect to the relay at " + host + ": " + e.what();
    return false;
  }
  c.socket = c.ws.next_layer().native_handle();
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

void VgpWatch::run() {
  Connection& c = *connection_;
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    c.ws.read(buffer, ec);
    if (ec) break;
    const auto data = buffer.data();
    play(static_cast<const uint8_t*>(data.data()), data.size());
    // read() appends to the buffer, so without this the next message would follow the old one.
    buffer.consume(buffer.size());
  }
  running_ = false;
}

void VgpWatch::play(const uint8_t* message, size_t length) {
  Connection& c = *connection_;
  // Counted before the picture judges the message, so refused ones are included in both totals.
  ++messages_;
  messageBytes_ += length;
  // Taken before feed(), which may change the size.
  const int oldWidth = c.picture.width(), oldHeight = c.picture.height();
  const ViewerStatus status = c.picture.feed(message, length);
  if (status != ViewerStatus::kDrawn && status != ViewerStatus::kIgnored) {
    ++refused_;
    return;
  }
  const int width = c.picture.width(), height = c.picture.height();
  if (message[0] == VGP_GATEWAY_CONFIG && (width != oldWidth || height != oldHeight)) {
    resize(width, height);
    if (width > 0) drawnRgb({0, 0, width, height}, c.picture.rgb().data(), width);
    return;
  }
  if (message[0] != VGP_SCREEN_DATA || width == 0) return;
  // feed() returns only a status, so the message is parsed again for its rectangles. By now the
  // picture holds the whole message: where two rectangles overlap, both are reported with the
  // final pixels.
  if (parseScreenData(message, length, &c.entries) != ViewerStatus::kDrawn) return;
  for (const ScreenDataEntry& e : c.entries) {
    const Rect on = intersect({e.left, e.top, e.width, e.height}, {0, 0, width, height});
    if (!on.empty()) drawnRgb(on, c.picture.rgb().data(), width);
  }
}

void VgpWatch::stop() {
  // Joinable means started and not yet stopped, so repeated calls do nothing.
  if (!thread_.joinable()) return;
  // Ends the blocking read from outside.
  ::shutdown(connection_->socket, SHUT_RDWR);
  thread_.join();
}

uint64_t VgpWatch::bytesReceived() const {
  return tcpBytesReceived(connection_->socket);
}
