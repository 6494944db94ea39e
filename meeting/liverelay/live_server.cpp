#include "live_server.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "host_inbox.h"
#include "relay_policy.h"
#include "session_mirror.h"
#include "vgp_messages.h"
#include "viewer_backlog.h"
#include "viewer_control.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(15);
constexpr size_t kRequestHeaderLimit = 8192;
constexpr size_t kWebFileLimit = size_t{16} << 20;
// A page whose messages are all refused is closed after this many.
constexpr int kRefusalsBeforeClosing = 64;
// A page that goes on sending after this many of its messages were dropped for the rate is
// closed (no person's input comes near the rate): the rest of its flood, unread on the socket,
// would keep the relay reading it, and the host typing, after the flood ended.
constexpr uint64_t kOverRateBeforeClosing = 100;
// More than a burst of the longest messages waiting unread on a page's socket is a flood seen
// as it arrives: the page is closed before the relay reads (and the host types) any more of it.
constexpr size_t kFloodWaitingBytes =
    static_cast<size_t>(ViewerMessageRate::kBurst) * viewerFrameBytes(kRelayViewerMessageLimit);
// Refusals reported per page; the rest are only counted.
constexpr int kRefusalsReported = 4;
// Room on a page's socket for what it sends at once: 10,000 of the longest input messages.
constexpr int kPageReceiveBuffer = 256 << 10;
// Messages dropped because the host was busy: reported once per this many.
constexpr uint64_t kHostBusyReportEvery = 1000;

std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}

}  // namespace

class ViewerSession;

struct LiveServer::Impl : std::enable_shared_from_this<LiveServer::Impl> {
  LiveServerOptions options;
  net::io_context io;
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> sweeper;
  std::thread thread;
  uint16_t port = 0;
  HostInbox inbox;
  // Only on the relay's thread:
  SessionMirror mirror;
  std::set<std::shared_ptr<ViewerSession>> pages;
  uint64_t nextPage = 1;
  uint64_t hostBusyReported = 0;
  // Who holds remote control; also reached from putFromOtherViewer's thread.
  std::mutex controlLock;
  ViewerControl control;
  // Read by stats() from other threads.
  mutable std::mutex statsLock;
  LiveServerStats counts;

  void log(const std::string& line) {
    if (options.log) options.log(line);
  }
  template <typename F>
  void count(F change) {
    std::lock_guard<std::mutex> guard(statsLock);
    change(counts);
  }
  void accept();
  void sweep();
  void onPublished(SharedRelayMessage message);
  // Queues a message that passed the control rule; false when it was dropped.
  bool toHost(const uint8_t* message, size_t length, bool keep, ViewerId sender = kNoViewer);
  // Tells every page whose view of remote control changed.
  void tellControl();
  ControlView controlViewOf(ViewerId viewer) {
    std::lock_guard<std::mutex> guard(controlLock);
    return control.viewOf(viewer);
  }
  void closeAll();
};

// One page's WebSocket: its backlog, one write at a time, and its messages to the host.
class ViewerSession : public std::enable_shared_from_this<ViewerSession> {
 public:
  ViewerSession(std::shared_ptr<LiveServer::Impl> server, tcp::socket socket, uint64_t number)
      : server_(std::move(server)),
        ws_(std::move(socket)),
        backlog_(server_->options.backlogLimit),
        number_(number) {}

  void run(http::request<http::empty_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kRelayViewerMessageLimit);
    ws_.binary(true);
    ws_.auto_fragment(false);
    ws_.async_accept(request,
                     [self = shared_from_this()](beast::error_code ec) { self->onAccepted(ec); });
  }

  // A live message; the page's backlog takes it or drops to a fresh picture.
  void deliver(const SharedRelayMessage& message) {
    if (closing_) return;
    if (!backlog_.push(message) && !reportedDrop_) {
      reportedDrop_ = true;
      server_->count([](LiveServerStats& c) { ++c.drops; });
      server_->log("page " + std::to_string(number_) +
                   " fell behind: its backlog was dropped; a fresh picture follows when it reads");
    }
    pump();
  }

  // Sends the page its view of remote control when it changed, or with `always`. A page waiting
  // for a fresh picture gets it with that picture.
  void tellControl(const ControlView& view, bool always = false) {
    if (closing_ || backlog_.waitingForPicture()) return;
    if (!always && told_ && *told_ == view) return;
    told_ = view;
    for (auto& m : ViewerControl::viewMessages(view)) {
      deliver(std::make_shared<const RelayMessage>(std::move(m)));
    }
  }
  ViewerId id() const { return number_; }

  // Closes a page that has taken no data for too long.
  void checkStall(std::chrono::steady_clock::time_point now) {
    if (!current_ || closing_) return;
    if (now - writeStarted_ < server_->options.stallTime) return;
    server_->log("page " + std::to_string(number_) + " took no data for " +
                 std::to_string(server_->options.stallTime.count()) + " ms: closed");
    close();
  }

  void close() {
    closing_ = true;
    // Wine completes a send that waits on a closed socket only once it is cancelled: without
    // that the page's handlers, and with them all it holds, would stay for good.
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.cancel(ignored);
    socket.close(ignored);
  }

  // The page is gone (or the relay stops): out of the set, and control given back if it held it.
  void leave() {
    if (left_) return;
    left_ = true;
    close();
    auto self = shared_from_this();
    if (server_->pages.erase(self) > 0) {
      server_->count([&](LiveServerStats& c) { c.pages = server_->pages.size(); });
      server_->log("page " + std::to_string(number_) + " left");
    }
    bool held;
    {
      std::lock_guard<std::mutex> guard(server_->controlLock);
      held = server_->control.viewerLeft(number_);
    }
    if (held) {
      // Nobody is left to drive the host's desktop: the host hears control was given back.
      const std::vector<uint8_t> giveBack = ViewerControl::giveBackMessage();
      server_->toHost(giveBack.data(), giveBack.size(), true, number_);
      server_->log("page " + std::to_string(number_) + " held remote control: given back");
      server_->tellControl();
    }
  }

 private:
  void onAccepted(beast::error_code ec) {
    if (ec) return;  // the page left during the handshake
    auto& socket = beast::get_lowest_layer(ws_).socket();
    beast::error_code ignored;
    // Each message goes out as it comes: with Nagle's rule a small frame written while the one
    // before is not yet acknowledged waits for that acknowledgement, which the page's side may
    // delay by tens of milliseconds.
    socket.set_option(tcp::no_delay(true), ignored);
    if (server_->options.sendBufferBytes > 0) {
      socket.set_option(net::socket_base::send_buffer_size(server_->options.sendBufferBytes),
                        ignored);
    }
    server_->pages.insert(shared_from_this());
    server_->count([&](LiveServerStats& c) {
      ++c.joined;
      c.pages = server_->pages.size();
    });
    server_->log("page " + std::to_string(number_) + " joined");
    pump();
    read();
  }

  void pump() {
    if (current_ || closing_) return;
    if (backlog_.empty() && backlog_.waitingForPicture()) {
      std::vector<SharedRelayMessage> picture = server_->mirror.snapshot();
      const ControlView view = server_->controlViewOf(number_);
      for (auto& m : ViewerControl::viewMessages(view)) {
        picture.push_back(std::make_shared<const RelayMessage>(std::move(m)));
      }
      told_ = view;
      backlog_.resync(std::move(picture));
      reportedDrop_ = false;
    }
    current_ = backlog_.pop();
    if (!current_) return;
    writeStarted_ = std::chrono::steady_clock::now();
    ws_.async_write(net::buffer(*current_),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      self->current_.reset();
                      if (ec) return self->leave();
                      self->pump();
                    });
  }

  void read() {
    ws_.async_read(input_,
                   [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      if (ec == websocket::error::message_too_big) {
        server_->log("page " + std::to_string(number_) + " sent an oversized message: closed");
        server_->count([](LiveServerStats& c) { ++c.refusedMessages; });
      }
      return leave();
    }
    const auto bytes = static_cast<const uint8_t*>(input_.data().data());
    const size_t length = input_.size();
    const ViewerMessageVerdict verdict =
        ws_.got_binary() ? checkViewerMessage(bytes, length) : ViewerMessageVerdict::kNotAccepted;
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::optional<size_t> waiting;
    if (arrivals_.askDue(now)) {
      beast::error_code ignored;
      waiting = beast::get_lowest_layer(ws_).socket().available(ignored);
    }
    if (waiting && *waiting > kFloodWaitingBytes) {
      return closeFlooding("has more waiting unread than a person sends in a burst");
    }
    const double arrived = arrivals_.read(viewerFrameBytes(length), waiting, now);
    if (verdict == ViewerMessageVerdict::kForward && !rate_.allow(arrived)) {
      server_->count([](LiveServerStats& c) { ++c.overRate; });
      if (++overRate_ == 1) {
        server_->log("page " + std::to_string(number_) +
                     " sends more messages than a person can make: the rest are dropped");
      } else if (overRate_ >= kOverRateBeforeClosing) {
        return closeFlooding("went on sending more than a person can make");
      }
    } else if (verdict == ViewerMessageVerdict::kForward) {
      controlled(bytes, length);
    } else {
      server_->count([](LiveServerStats& c) { ++c.refusedMessages; });
      if (++refusals_ <= kRefusalsReported) {
        server_->log("page " + std::to_string(number_) + ": refused a " +
                     (ws_.got_binary() ? std::to_string(length) + "-byte message: "
                                       : std::string("text message: ")) +
                     viewerMessageVerdictText(verdict));
      }
      if (refusals_ >= kRefusalsBeforeClosing) {
        server_->log("page " + std::to_string(number_) + " sent only garbage: closed");
        return leave();
      }
    }
    input_.consume(input_.size());
    read();
  }

  void closeFlooding(const char* why) {
    // What it has waiting for the host goes too: the flood ends here.
    const size_t waiting = server_->inbox.discard(number_);
    server_->count([waiting](LiveServerStats& c) {
      ++c.floods;
      c.overRate += waiting;
    });
    server_->log("page " + std::to_string(number_) + " " + why + ": closed");
    leave();
  }

  // A sound message: the control rule decides whether the host gets it.
  void controlled(const uint8_t* bytes, size_t length) {
    ControlVerdict verdict;
    {
      std::lock_guard<std::mutex> guard(server_->controlLock);
      verdict = server_->control.viewerMessage(number_, bytes, length);
    }
    const bool request = bytes[0] == VGP_REMOTE_CONTROL_REQUEST;
    if (verdict == ControlVerdict::kForward) {
      if (server_->toHost(bytes, length, request, number_)) {
        server_->count([](LiveServerStats& c) { ++c.forwarded; });
      }
      if (!request) return;
      server_->log("page " + std::to_string(number_) +
                   (bytes[1] == 0 ? " took remote control" : " gave remote control back"));
      server_->tellControl();
      return;
    }
    server_->count([](LiveServerStats& c) { ++c.notInControl; });
    if (++controlRefusals_ <= kRefusalsReported) {
      server_->log("page " + std::to_string(number_) + ": refused " + controlVerdictText(verdict));
    }
    // The page may have thought its request granted: it hears how things stand.
    if (request) tellControl(server_->controlViewOf(number_), true);
  }

  std::shared_ptr<LiveServer::Impl> server_;
  websocket::stream<beast::tcp_stream> ws_;
  ViewerBacklog backlog_;
  uint64_t number_;
  beast::flat_buffer input_;
  SharedRelayMessage current_;
  std::chrono::steady_clock::time_point writeStarted_;
  int refusals_ = 0;
  int controlRefusals_ = 0;
  std::optional<ControlView> told_;  // the last view of remote control sent
  MessageArrivals arrivals_;
  ViewerMessageRate rate_;
  uint64_t overRate_ = 0;
  bool reportedDrop_ = false;
  bool closing_ = false;
  bool left_ = false;
};

namespace {

// One HTTP connection: serves the page's files, or hands a WebSocket handshake to a page session.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<LiveServer::Impl> server, tcp::socket socket)
      : server_(std::move(server)), stream_(std::move(socket)) {}

  void read() {
    parser_.emplace();
    parser_->header_limit(kRequestHeaderLimit);
    parser_->body_limit(0);
    stream_.expires_after(kRequestTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

 private:
  void onRead(beast::error_code ec) {
    if (ec) return shutdown();
    http::request<http::empty_body> request = parser_->release();
    const uint16_t port = server_->port;
    if (!relayHostAllowed(view(request[http::field::host]), port)) {
      refuse(request, http::status::forbidden, "This relay answers only on its loopback address.");
      return;
    }
    if (websocket::is_upgrade(request)) {
      if (view(request.target()) != "/vgp") {
        return respond(request, http::status::not_found, "text/plain", "Not found.\n");
      }
      if (!relayOriginAllowed(view(request[http::field::origin]), port)) {
        refuse(request, http::status::forbidden, "Pages of other origins may not connect.");
        return;
      }
      stream_.expires_never();
      auto page =
          std::make_shared<ViewerSession>(server_, stream_.release_socket(), server_->nextPage++);
      page->run(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return respond(request, http::status::method_not_allowed, "text/plain",
                     "Only GET and HEAD.\n");
    }
    const RelayWebFile* file = relayWebFile(view(request.target()));
    if (!file) return respond(request, http::status::not_found, "text/plain", "Not found.\n");
    std::string body;
    if (!readWebFile(file->fileName, &body)) {
      return respond(request, http::status::internal_server_error, "text/plain",
                     "The page's files are missing.\n");
    }
    respond(request, http::status::ok, file->contentType, std::move(body));
  }

  bool readWebFile(const char* name, std::string* body) {
    std::ifstream in(server_->options.webFolder + "/" + name, std::ios::binary);
    if (!in) return false;
    body->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && body->size() <= kWebFileLimit;
  }

  void refuse(const http::request<http::empty_body>& request, http::status status,
              const std::string& why) {
    server_->count([](LiveServerStats& c) { ++c.refusedConnections; });
    server_->log("refused a request for " + std::string(view(request.target())) + ": " + why);
    respond(request, status, "text/plain", why + "\n", false);
  }

  void respond(const http::request<http::empty_body>& request, http::status status,
               const char* contentType, std::string body, bool keepAlive = true) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::server, "Pellix live relay");
    response->set(http::field::content_type, contentType);
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->keep_alive(keepAlive && request.keep_alive());
    response->body() = std::move(body);
    response->prepare_payload();
    if (request.method() == http::verb::head) response->body().clear();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, size_t) {
                        if (ec || !response->keep_alive()) return self->shutdown();
                        self->read();
                      });
  }

  void shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  std::shared_ptr<LiveServer::Impl> server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

}  // namespace

void LiveServer::Impl::accept() {
  acceptor->async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      beast::error_code endpointError;
      const tcp::endpoint peer = socket.remote_endpoint(endpointError);
      if (endpointError || !peer.address().is_loopback()) {
        self->count([](LiveServerStats& c) { ++c.refusedConnections; });
        self->log("refused a connection from outside the loopback address");
      } else {
        std::make_shared<HttpSession>(self, std::move(socket))->read();
      }
    }
    self->accept();
  });
}

void LiveServer::Impl::sweep() {
  // Often enough that a stalled page is closed within half its stall time of it.
  sweeper->expires_after(std::clamp<std::chrono::steady_clock::duration>(
      options.stallTime / 2, std::chrono::milliseconds(10), std::chrono::seconds(1)));
  sweeper->async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<ViewerSession>> pages(self->pages.begin(), self->pages.end());
    for (const auto& page : pages) page->checkStall(now);
    self->sweep();
  });
}

void LiveServer::Impl::onPublished(SharedRelayMessage message) {
  mirror.feed(message->data(), message->size());
  bool relayed;
  {
    std::lock_guard<std::mutex> guard(controlLock);
    relayed = control.hostMessage(message->data(), message->size());
  }
  // deliver() only queues and starts writes, which complete later: the set stays as it is.
  if (relayed) {
    for (const auto& page : pages) page->deliver(message);
  }
  switch ((*message)[0]) {
    case VGP_REMOTE_CONTROL_STATUS:
    case VGP_LOCAL_CONTROL:
    case VGP_REGAIN_LOCAL_CONTROL:
    case VGP_GATEWAY_CONFIG:
      tellControl();
      break;
    default:
      break;
  }
}

bool LiveServer::Impl::toHost(const uint8_t* message, size_t length, bool keep, ViewerId sender) {
  if (inbox.push(RelayMessage(message, message + length), keep, sender)) return true;
  uint64_t busy = 0;
  count([&](LiveServerStats& c) { busy = ++c.hostBusy; });
  if (busy - hostBusyReported >= kHostBusyReportEvery || hostBusyReported == 0) {
    hostBusyReported = busy;
    log("the host is busy with the pages' messages: " + std::to_string(busy) + " dropped so far");
  }
  return false;
}

void LiveServer::Impl::tellControl() {
  std::vector<std::pair<std::shared_ptr<ViewerSession>, ControlView>> views;
  {
    std::lock_guard<std::mutex> guard(controlLock);
    for (const auto& page : pages) views.emplace_back(page, control.viewOf(page->id()));
  }
  for (const auto& [page, view] : views) page->tellControl(view);
}

void LiveServer::Impl::closeAll() {
  beast::error_code ignored;
  if (acceptor) acceptor->close(ignored);
  if (sweeper) sweeper->cancel();
  std::vector<std::shared_ptr<ViewerSession>> all(pages.begin(), pages.end());
  for (const auto& page : all) page->leave();
  pages.clear();
}

LiveServer::LiveServer() : impl_(std::make_shared<Impl>()) {}

LiveServer::~LiveServer() {
  stop();
}

bool LiveServer::start(LiveServerOptions options, std::string* error) {
  Impl& impl = *impl_;
  impl.options = std::move(options);
  const auto loopback = net::ip::make_address_v4("127.0.0.1");
  beast::error_code ec;
  for (uint16_t port : {impl.options.port, uint16_t{0}}) {
    tcp::acceptor acceptor(impl.io);
    // No address reuse: on Windows it would let another program take the same port. Pages'
    // sockets take this receive buffer: a burst lands whole and is dated as it came in.
    if (acceptor.open(tcp::v4(), ec) ||
        acceptor.set_option(net::socket_base::receive_buffer_size(kPageReceiveBuffer), ec) ||
        acceptor.bind({loopback, port}, ec) ||
        acceptor.listen(net::socket_base::max_listen_connections, ec)) {
      if (port == 0) break;
      continue;
    }
    impl.port = acceptor.local_endpoint(ec).port();
    impl.acceptor.emplace(std::move(acceptor));
    break;
  }
  if (!impl.acceptor) {
    if (error) *error = "cannot listen on 127.0.0.1: " + ec.message();
    return false;
  }
  HostInbox::Options inboxOptions;
  inboxOptions.deliver = impl.options.onViewerMessage;
  inboxOptions.heldByHost = impl.options.heldByHost;
  impl.inbox.start(std::move(inboxOptions));
  impl.sweeper.emplace(impl.io);
  impl.accept();
  impl.sweep();
  impl.thread = std::thread([&impl] { impl.io.run(); });
  return true;
}

uint16_t LiveServer::port() const {
  return impl_->port;
}

void LiveServer::publish(const uint8_t* message, size_t length) {
  if (!impl_->acceptor || length == 0) return;
  auto copy = std::make_shared<const RelayMessage>(message, message + length);
  impl_->count([](LiveServerStats& c) { ++c.published; });
  net::post(impl_->io, [impl = impl_, copy = std::move(copy)]() mutable {
    impl->onPublished(std::move(copy));
  });
}

void LiveServer::stop() {
  Impl& impl = *impl_;
  if (!impl.thread.joinable()) return;
  net::post(impl.io, [&impl] { impl.closeAll(); });
  // Closed sockets finish their handlers; whatever is left is dropped with the context.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!impl.io.stopped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  impl.io.stop();
  impl.thread.join();
  impl.inbox.stop();
}

bool LiveServer::putFromOtherViewer(const uint8_t* message, size_t length) {
  if (!impl_->acceptor || length == 0) return false;
  ControlVerdict verdict;
  {
    std::lock_guard<std::mutex> guard(impl_->controlLock);
    verdict = impl_->control.viewerMessage(kOtherViewers, message, length);
  }
  if (verdict != ControlVerdict::kForward) return false;
  impl_->inbox.push(RelayMessage(message, message + length), true);
  if (message[0] == VGP_REMOTE_CONTROL_REQUEST) {
    net::post(impl_->io, [impl = impl_] { impl->tellControl(); });
  }
  return true;
}

LiveServerStats LiveServer::stats() const {
  std::lock_guard<std::mutex> guard(impl_->statsLock);
  return impl_->counts;
}
