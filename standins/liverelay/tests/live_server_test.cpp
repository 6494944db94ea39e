// The relay over real sockets: a client of our own speaks HTTP and WebSocket to it as a browser
// would, and plays what it receives into a viewer picture.
#include "live_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "viewer_picture.h"
#include "viewer_streams.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace viewer_streams;

// A folder with the five files of the page.
std::string makeWebFolder() {
  // Every relay uses this same folder and rewrites the same contents, so tests can compare a
  // response body with "contents of" and the file name.
  const auto folder = std::filesystem::temp_directory_path() / "live_relay_test_web";
  std::filesystem::create_directories(folder);
  for (const char* name :
       {"index.html", "viewer.js", "viewer.css", "live_decoder.js", "live_decoder.wasm"}) {
    std::ofstream(folder / name, std::ios::binary) << "contents of " << name;
  }
  return folder.string();
}

// A running server whose callbacks record page messages and log lines under one lock and signal
// each arrival, so that a test can wait for what happens on the relay's thread.
struct Relay {
  LiveServer server;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Bytes> fromPages;
  std::vector<std::string> lines;

  explicit Relay(size_t backlogLimit = size_t{4} << 20, int sendBuffer = 0) {
    LiveServerOptions options;
    options.webFolder = makeWebFolder();
    options.backlogLimit = backlogLimit;
    options.sendBufferBytes = sendBuffer;
    options.onViewerMessage = [this](const uint8_t* m, size_t n) {
      std::lock_guard<std::mutex> guard(lock);
      // Copies the bytes, so the test can look at them after the callback has returned.
      fromPages.emplace_back(m, m + n);
      changed.notify_all();
    };
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(lock);
      lines.push_back(line);
      changed.notify_all();
    };
    std::string error;
    // A constructor cannot use ASSERT, so a failed start is reported here and the test goes on.
    EXPECT_TRUE(server.start(std::move(options), &error)) << error;
  }
  // The callbacks use the members below: the relay's thread ends first.
  ~Relay() { server.stop(); }
  void publish(const Bytes& m) { server.publish(m.data(), m.size()); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
  bool waitForPageMessages(size_t n) {
    std::unique_lock<std::mutex> guard(lock);
    // The condition is checked before waiting, so messages that came before the call count as
    // well.
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return fromPages.size() >= n; });
  }
  bool waitForStats(const std::function<bool(const LiveServerStats&)>& done) {
    // Nothing signals a change of the counters, so they are polled: 1000 * 10 ms, about 10 seconds
    // at most.
    for (int i = 0; i < 1000; ++i) {
      if (done(server.stats())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// Makes one HTTP/1.1 request on a connection of its own. An empty host sends the relay's correct
// address; a test passes another one to see it refused.
http::response<http::string_body> get(uint16_t port, const std::string& target,
                                      const std::string& host = "") {
  net::io_context io;
  tcp::socket socket(io);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return response;
}

// A page: the handshake with an origin, then messages played into a picture.
class Page {
 public:
  // A failed handshake is kept in error_ instead of thrown, so tests can ask declined() whether
  // the relay answered with a refusal or the connection broke. A failed connect still throws.
  Page(uint16_t port, const std::string& origin) : ws_(io_) {
    beast::get_lowest_layer(ws_).connect({net::ip::make_address("127.0.0.1"), port});
    ws_.set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& r) { r.set(http::field::origin, origin); }));
    ws_.handshake(response_, "127.0.0.1:" + std::to_string(port), "/vgp", error_);
  }
  bool open() const { return !error_; }
  bool declined() const { return error_ == websocket::error::upgrade_declined; }
  std::string error() const { return error_.message(); }
  // Reads until a message equal to `marker`; false when the connection ends first.
  bool readUntil(const Bytes& marker) {
    for (;;) {
      beast::flat_buffer buffer;
      beast::error_code ec;
      ws_.read(buffer, ec);
      if (ec) return false;
      const auto* p = static_cast<const uint8_t*>(buffer.data().data());
      Bytes m(p, p + buffer.size());
      // Counted before the comparison, so markers are part of received, though a marker that ends
      // the read is not fed to the picture.
      ++received;
      if (!m.empty() && m[0] == VGP_GATEWAY_CONFIG) ++configurations;
      if (m == marker) return true;
      (void)picture.feed(m.data(), m.size());
    }
  }
  // A false result means the bytes were written, not that the relay accepted the message; refusals
  // show only in the relay's counters.
  beast::error_code send(const Bytes& m) {
    beast::error_code ec;
    ws_.binary(true);
    ws_.write(net::buffer(m), ec);
    return ec;
  }
  ViewerPicture picture;
  // Atomic because the stalled page test reads it while another thread is inside readUntil.
  std::atomic<int> received{0};
  int configurations = 0;

 private:
  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
  websocket::response_type response_;
  beast::error_code error_;
};

// An active task message with a number chosen by the test, easy to find in the stream. Reading up
// to it proves that everything published earlier to that page has been dealt with.
Bytes marker(int32_t n) {
  Bytes m(kVgpActiveTaskLength);
  m.resize(buildActiveTask(m.data(), m.size(), n));
  return m;
}

// Screen data of noise (incompressible), `count` messages filling the screen band by band.
std::vector<Bytes> noisyRepaints(const HostScreen& base, int count) {
  std::vector<Bytes> out;
  HostScreen screen = base;
  uint32_t seed = 99;
  while (int(out.size()) < count) {
    // A fixed seed makes the noise the same on every run. The top byte of each step is used: 99 *
    // 1103515245 + 12345 wraps to 1873839200, which gives 111 as the first byte.
    for (uint8_t& b : screen.bgr) b = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
    for (Bytes& m : screenInBands(screen, true, false, kVgpLargeBufferSize)) {
      // The last screen may yield more bands than needed; the extra ones are dropped so the result
      // has exactly count messages.
      if (int(out.size()) < count) out.push_back(std::move(m));
    }
  }
  return out;
}

TEST(LiveServerTest, ServesThePageOnlyToLoopbackNames) {
  Relay relay;
  const uint16_t port = relay.server.port();
  ASSERT_NE(port, 0);
  auto page = get(port, "/");
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_EQ(page.body(), "contents of index.html");
  EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(get(port, "/live_decoder.wasm")[http::field::content_type], "application/wasm");
  // Targets outside the page's list give 404, even /index.html, since that file is served as "/".
  EXPECT_EQ(get(port, "/../CMakeLists.txt").result(), http::status::not_found);
  EXPECT_EQ(get(port, "/index.html").result(), http::status::not_found);
  EXPECT_EQ(get(port, "/", "attacker.example:" + std::to_string(port)).result(),
            http::status::forbidden);
  // Only the wrong Host header counts as a refused connection; the two 404 answers above do not.
  EXPECT_EQ(relay.server.stats().refusedConnections, 1u);

  // A second relay asking for the same port gets another one.
  LiveServer second;
  LiveServerOptions options;
  options.port = port;
  std::string error;
  ASSERT_TRUE(second.start(options, &error)) << error;
  EXPECT_NE(second.port(), port);
}

TEST(LiveServerTest, PagesOfOtherOriginsCannotConnect) {
  Relay relay;
  const uint16_t port = relay.server.port();
  // Another site, the literal "null", the right address with the wrong port, and an empty origin:
  // four refusals, matched by the count below.
  for (const std::string& origin :
       {std::string("http://attacker.example"), std::string("null"),
        "http://127.0.0.1:" + std::to_string(port + 1), std::string()}) {
    Page page(port, origin);
    EXPECT_FALSE(page.open()) << origin;
    EXPECT_TRUE(page.declined()) << origin << ": " << page.error();
  }
  EXPECT_EQ(relay.server.stats().refusedConnections, 4u);
  Page page(port, relay.origin());
  EXPECT_TRUE(page.open());
  // The client can finish its handshake before the relay's thread has counted it, hence the wait.
  EXPECT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.joined == 1; }));
}

TEST(LiveServerTest, LatePagesStartFromAFreshPictureThenFollowLive) {
  Relay relay;
  const HostScreen screen(320, 200);
  relay.publish(gateway(320, 200, 24));
  ScreenDataMaker first;
  // The whole screen is marked not shared, then one rectangle from (10, 10) is filled. That leaves
  // (5, 5) not shared, a state the late page can only learn from its fresh picture.
  first.area(0, 0, 320, 200, VGP_SCREEN_NOT_SHARED);
  first.pixels(10, 10, 100, 60, screen.rect(10, 10, 100, 60, true), true, true);
  relay.publish(first.finish());
  Page early(relay.server.port(), relay.origin());
  ASSERT_TRUE(early.open());
  relay.publish(marker(1));
  // Once the early page has this marker, the relay has handled the first screen data, so the late
  // page really does join after it.
  ASSERT_TRUE(early.readUntil(marker(1)));
  Page late(relay.server.port(), relay.origin());
  ASSERT_TRUE(late.open());
  ScreenDataMaker second;
  second.pixels(200, 100, 50, 50, screen.rect(200, 100, 50, 50, true), true, false);
  relay.publish(second.finish());
  relay.publish(marker(2));
  ASSERT_TRUE(early.readUntil(marker(2)));
  ASSERT_TRUE(late.readUntil(marker(2)));
  EXPECT_TRUE(late.picture.rgb() == early.picture.rgb());
  // This point lies in the second rectangle, x 200 to 249 and y 100 to 149, which was published
  // after the late page connected.
  EXPECT_EQ(late.picture.state(220, 120), ViewerPixelState::kShared);
  EXPECT_EQ(late.picture.state(5, 5), ViewerPixelState::kNotShared);
  EXPECT_EQ(late.configurations, 1);
}

TEST(LiveServerTest, OnlyCheckedMessagesReachTheHostAndOversizedOnesCloseThePage) {
  Relay relay;
  Page page(relay.server.port(), relay.origin());
  ASSERT_TRUE(page.open());
  EXPECT_FALSE(page.send({0x7F, 1, 2, 3}));          // unknown: refused, page stays
  EXPECT_FALSE(page.send({VGP_SCREEN_DATA, 0, 0}));  // a host's message
  EXPECT_FALSE(page.send({VGP_INPUT, 0, 0, 2}));     // too short for a mouse event
  const Bytes take{VGP_REMOTE_CONTROL_REQUEST, 0};
  EXPECT_FALSE(page.send(take));
  // The relay handles one page's messages in order, so when the valid request arrives the three
  // before it have already been refused and counted.
  ASSERT_TRUE(relay.waitForPageMessages(1));
  EXPECT_EQ(relay.fromPages[0], take);
  EXPECT_EQ(relay.server.stats().refusedMessages, 3u);

  Page other(relay.server.port(), relay.origin());
  ASSERT_TRUE(other.open());
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.pages == 2; }));
  // 1048576 bytes against a limit of 64. The result of the send is ignored because the relay may
  // close the connection while it is still being written.
  page.send(Bytes(1 << 20, VGP_INPUT));  // a megabyte: the relay closes this page
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.pages == 1; }));
  // The other page is untouched.
  EXPECT_FALSE(other.send({VGP_REMOTE_CONTROL_REQUEST, 1}));
  ASSERT_TRUE(relay.waitForPageMessages(2));
  EXPECT_EQ(relay.fromPages.size(), 2u);
}

TEST(LiveServerTest, AStalledPageNeitherDelaysTheOthersNorQueuesWithoutLimit) {
  // 256 KB of backlog, small socket buffers: about 9 messages of 30 KB before a page overflows.
  Relay relay(256 << 10, 32 << 10);
  const HostScreen screen(640, 480);
  relay.publish(gateway(640, 480, 24));
  Page stalled(relay.server.port(), relay.origin());
  Page reading(relay.server.port(), relay.origin());
  ASSERT_TRUE(stalled.open() && reading.open());
  // Both pages must be connected before the first repaint. A page joining later would get the
  // earlier repaints merged into its first picture, and the exact count below would not hold.
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.pages == 2; }));
  const std::vector<Bytes> repaints = noisyRepaints(screen, 300);  // about 9 MB
  // Until the join, this thread alone uses the reading page, apart from its atomic received
  // counter.
  std::thread reader([&] { EXPECT_TRUE(reading.readUntil(marker(3))); });
  // Published as fast as the reading page takes them, as a host paced by its bandwidth would.
  int published = 0;
  for (const Bytes& m : repaints) {
    // Keeps the reading page's own backlog below the limit. received includes the two messages of
    // its first picture: with 10 published, the loop goes on at 6 received, 4 of them repaints.
    // After 2000 waits of 1 ms it publishes anyway, so a stuck page fails the test instead of
    // hanging it.
    for (int wait = 0; published - reading.received > 4 && wait < 2000; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    relay.publish(m);
    ++published;
  }
  relay.publish(marker(3));
  reader.join();
  // Its first picture (configuration, a screen not shared yet), every repaint, the marker.
  EXPECT_EQ(reading.received, 2 + 300 + 1);
  // The stalled page has read nothing so far, so its backlog must have overflowed at least once.
  EXPECT_GE(relay.server.stats().drops, 1u);

  // The stalled page reads again: what was in flight, then a fresh picture, then live.
  relay.publish(marker(4));
  ASSERT_TRUE(stalled.readUntil(marker(4)));
  // Far fewer than the 300 repaints, which shows the backlog was dropped and not delivered late.
  EXPECT_LT(stalled.received, 100);
  // One configuration from joining and at least one more from the fresh picture that replaced the
  // dropped backlog.
  EXPECT_GE(stalled.configurations, 2);
  // Brings the reading page to the same point in the stream before the two pictures are compared.
  reading.readUntil(marker(4));
  EXPECT_TRUE(stalled.picture.rgb() == reading.picture.rgb());
}

}  // namespace
