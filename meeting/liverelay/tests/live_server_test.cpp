// The relay over real sockets: a client of our own speaks HTTP and WebSocket to it as a browser
// would, and plays what it receives into a viewer picture.
#include "live_server.h"

#include "beast_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <psapi.h>
#endif

#include "relay_policy.h"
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
  const auto folder = std::filesystem::temp_directory_path() / "live_relay_test_web";
  std::filesystem::create_directories(folder);
  for (const char* name :
       {"index.html", "viewer.js", "viewer.css", "live_decoder.js", "live_decoder.wasm"}) {
    std::ofstream(folder / name, std::ios::binary) << "contents of " << name;
  }
  return folder.string();
}

struct Relay {
  LiveServer server;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Bytes> fromPages;
  std::vector<std::string> lines;
  std::atomic<std::chrono::milliseconds> slowHost{std::chrono::milliseconds(0)};

  explicit Relay(size_t backlogLimit = size_t{4} << 20, int sendBuffer = 0,
                 std::chrono::milliseconds stallTime = std::chrono::seconds(30)) {
    LiveServerOptions options;
    options.webFolder = makeWebFolder();
    options.backlogLimit = backlogLimit;
    options.sendBufferBytes = sendBuffer;
    options.stallTime = stallTime;
    options.onViewerMessage = [this](const uint8_t* m, size_t n) {
      std::this_thread::sleep_for(slowHost.load());
      std::lock_guard<std::mutex> guard(lock);
      fromPages.emplace_back(m, m + n);
      changed.notify_all();
    };
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(lock);
      lines.push_back(line);
      changed.notify_all();
    };
    std::string error;
    EXPECT_TRUE(server.start(std::move(options), &error)) << error;
  }
  // The callbacks use the members below: the relay's thread ends first.
  ~Relay() { server.stop(); }
  void publish(const Bytes& m) { server.publish(m.data(), m.size()); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
  bool waitForPageMessages(size_t n) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return fromPages.size() >= n; });
  }
  size_t pageMessages() {
    std::lock_guard<std::mutex> guard(lock);
    return fromPages.size();
  }
  bool waitForStats(const std::function<bool(const LiveServerStats&)>& done, int tries = 1000) {
    for (int i = 0; i < tries; ++i) {
      if (done(server.stats())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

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

Bytes marker(int32_t n) {
  Bytes m(kVgpActiveTaskLength);
  m.resize(buildActiveTask(m.data(), m.size(), n));
  return m;
}

// A page: the handshake with an origin, then messages played into a picture.
class Page {
 public:
  // receiveBuffer: the socket's, 0 for the system's (which takes megabytes from a page that
  // does not read).
  Page(uint16_t port, const std::string& origin, int receiveBuffer = 0) : ws_(io_) {
    auto& socket = beast::get_lowest_layer(ws_);
    socket.open(tcp::v4());
    if (receiveBuffer > 0) socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
    socket.connect({net::ip::make_address("127.0.0.1"), port});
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
      ++received;
      if (!m.empty() && m[0] == VGP_GATEWAY_CONFIG) ++configurations;
      if (m.size() == 2 && m[0] == VGP_LOCAL_CONTROL) remoteHasControl = m[1] == 1;
      if (m.size() == 2 && m[0] == VGP_REMOTE_CONTROL_STATUS) mayTakeControl = m[1] == 0;
      if (m == marker) return true;
      (void)picture.feed(m.data(), m.size());
    }
  }
  beast::error_code send(const Bytes& m) {
    beast::error_code ec;
    ws_.binary(true);
    ws_.write(net::buffer(m), ec);
    return ec;
  }
  // Reads until the relay has said who has control: remote side or not, and whether this page
  // may take it.
  std::pair<bool, bool> controlAfter(Relay& relay, int32_t n) {
    relay.publish(marker(n));
    EXPECT_TRUE(readUntil(marker(n)));
    return {remoteHasControl, mayTakeControl};
  }
  void close() { beast::get_lowest_layer(ws_).close(); }
  ViewerPicture picture;
  std::atomic<int> received{0};
  int configurations = 0;
  bool remoteHasControl = false, mayTakeControl = false;

 private:
  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
  websocket::response_type response_;
  beast::error_code error_;
};

// Screen data of noise (incompressible), `count` messages filling the screen band by band.
std::vector<Bytes> noisyRepaints(const HostScreen& base, int count) {
  std::vector<Bytes> out;
  HostScreen screen = base;
  uint32_t seed = 99;
  while (int(out.size()) < count) {
    for (uint8_t& b : screen.bgr) b = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
    for (Bytes& m : screenInBands(screen, true, false, kVgpLargeBufferSize)) {
      if (int(out.size()) < count) out.push_back(std::move(m));
    }
  }
  return out;
}

// 300 of them for a 640 x 480 screen, about 9 MB, made once.
const std::vector<Bytes>& noisyRepaints640x480() {
  static const std::vector<Bytes> repaints = noisyRepaints(HostScreen(640, 480), 300);
  return repaints;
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
  EXPECT_EQ(get(port, "/../CMakeLists.txt").result(), http::status::not_found);
  EXPECT_EQ(get(port, "/index.html").result(), http::status::not_found);
  EXPECT_EQ(get(port, "/", "attacker.example:" + std::to_string(port)).result(),
            http::status::forbidden);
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
  EXPECT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.joined == 1; }));
}

TEST(LiveServerTest, LatePagesStartFromAFreshPictureThenFollowLive) {
  Relay relay;
  const HostScreen screen(320, 200);
  relay.publish(gateway(320, 200, 24));
  ScreenDataMaker first;
  first.area(0, 0, 320, 200, VGP_SCREEN_NOT_SHARED);
  first.pixels(10, 10, 100, 60, screen.rect(10, 10, 100, 60, true), true, true);
  relay.publish(first.finish());
  Page early(relay.server.port(), relay.origin());
  ASSERT_TRUE(early.open());
  relay.publish(marker(1));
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
  EXPECT_EQ(late.picture.state(220, 120), ViewerPixelState::kShared);
  EXPECT_EQ(late.picture.state(5, 5), ViewerPixelState::kNotShared);
  EXPECT_EQ(late.configurations, 1);
}

TEST(LiveServerTest, OnlyCheckedMessagesReachTheHostAndOversizedOnesCloseThePage) {
  Relay relay;
  relay.publish({VGP_REMOTE_CONTROL_STATUS, 0});
  Page page(relay.server.port(), relay.origin());
  ASSERT_TRUE(page.open());
  EXPECT_FALSE(page.send({0x7F, 1, 2, 3}));          // unknown: refused, page stays
  EXPECT_FALSE(page.send({VGP_SCREEN_DATA, 0, 0}));  // a host's message
  EXPECT_FALSE(page.send({VGP_INPUT, 0, 0, 2}));     // too short for a mouse event
  const Bytes take{VGP_REMOTE_CONTROL_REQUEST, 0};
  EXPECT_FALSE(page.send(take));
  ASSERT_TRUE(relay.waitForPageMessages(1));
  EXPECT_EQ(relay.fromPages[0], take);
  EXPECT_EQ(relay.server.stats().refusedMessages, 3u);

  Page other(relay.server.port(), relay.origin());
  ASSERT_TRUE(other.open());
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.pages == 2; }));
  page.send(Bytes(1 << 20, VGP_INPUT));  // a megabyte: the relay closes this page
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.pages == 1; }));
  // The closed page's control goes back to the host; the other page is untouched and takes it.
  EXPECT_FALSE(other.send(take));
  ASSERT_TRUE(relay.waitForPageMessages(3));
  std::lock_guard<std::mutex> guard(relay.lock);
  EXPECT_EQ(relay.fromPages, (std::vector<Bytes>{take, {VGP_REMOTE_CONTROL_REQUEST, 1}, take}));
}

TEST(LiveServerTest, AStalledPageNeitherDelaysTheOthersNorQueuesWithoutLimit) {
  // 256 KB of backlog, small socket buffers: about 9 messages of 30 KB before a page overflows.
  Relay relay(256 << 10, 32 << 10);
  relay.publish(gateway(640, 480, 24));
  Page stalled(relay.server.port(), relay.origin());
  Page reading(relay.server.port(), relay.origin());
  ASSERT_TRUE(stalled.open() && reading.open());
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.pages == 2; }));
  const std::vector<Bytes>& repaints = noisyRepaints640x480();
  std::thread reader([&] { EXPECT_TRUE(reading.readUntil(marker(3))); });
  // Published as fast as the reading page takes them, as a host paced by its bandwidth would.
  int published = 0;
  for (const Bytes& m : repaints) {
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
  EXPECT_GE(relay.server.stats().drops, 1u);

  // The stalled page reads again: what was in flight, then a fresh picture, then live.
  relay.publish(marker(4));
  ASSERT_TRUE(stalled.readUntil(marker(4)));
  EXPECT_LT(stalled.received, 100);
  EXPECT_GE(stalled.configurations, 2);
  reading.readUntil(marker(4));
  EXPECT_TRUE(stalled.picture.rgb() == reading.picture.rgb());
}

TEST(LiveServerTest, OnlyThePageInControlDrivesTheHostAndEveryPageIsToldWhoHasIt) {
  Relay relay;
  relay.publish({VGP_REMOTE_CONTROL_STATUS, 0});
  const Bytes take{VGP_REMOTE_CONTROL_REQUEST, 0}, giveBack{VGP_REMOTE_CONTROL_REQUEST, 1};
  const Bytes keyA{VGP_INPUT, 0, 0, 0, 0, 0, 0, 'a'}, keyB{VGP_INPUT, 0, 0, 0, 0, 0, 0, 'b'};
  const Bytes clickB{VGP_INPUT, 0, 0, 2, 0x90, 0, 0, 10, 0, 20};
  const Bytes activateB{VGP_ACTIVATE_TASK, 0, 0, 0, 0, 0x12, 0x34};
  using View = std::pair<bool, bool>;  // remote side has control, this page may take it
  const View nobody{false, true}, mine{true, true}, another{true, false};

  auto a = std::make_unique<Page>(relay.server.port(), relay.origin());
  Page b(relay.server.port(), relay.origin());
  ASSERT_TRUE(a->open() && b.open());
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.pages == 2; }));
  EXPECT_EQ(a->controlAfter(relay, 1), nobody);
  EXPECT_EQ(b.controlAfter(relay, 1), nobody);
  a->send(take);
  ASSERT_TRUE(relay.waitForPageMessages(1));
  EXPECT_EQ(a->controlAfter(relay, 2), mine);
  EXPECT_EQ(b.controlAfter(relay, 2), another);
  // B types, clicks, brings a task forward, asks for control and gives back what it does not
  // hold: none of it reaches the host, and B is told again that another page has control.
  for (const Bytes& m : {keyB, clickB, activateB, take, giveBack}) b.send(m);
  a->send(keyA);
  ASSERT_TRUE(relay.waitForPageMessages(2));
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.notInControl == 5; }));
  EXPECT_EQ(b.controlAfter(relay, 3), another);
  // The host's "remote side has it" does not reach pages as it is: they know better who has it.
  relay.publish({VGP_LOCAL_CONTROL, 1});
  EXPECT_EQ(a->controlAfter(relay, 4), mine);

  // A closes: control is given back to the host on its behalf, and B hears nobody has it.
  a->close();
  ASSERT_TRUE(relay.waitForPageMessages(3));
  EXPECT_EQ(b.controlAfter(relay, 5), nobody);
  {
    std::lock_guard<std::mutex> guard(relay.lock);
    EXPECT_EQ(relay.fromPages, (std::vector<Bytes>{take, keyA, giveBack}));
  }

  // The meeting's other viewer (the main job's script) goes by the same rule: while it holds
  // control a page that joins late is told another viewer has it; once it gives control back
  // through the relay, every page hears nobody has it, without a word from the host.
  EXPECT_TRUE(relay.server.putFromOtherViewer(take.data(), take.size()));
  EXPECT_EQ(b.controlAfter(relay, 6), another);
  Page late(relay.server.port(), relay.origin());
  ASSERT_TRUE(late.open());
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.pages == 2; }));
  EXPECT_EQ(late.controlAfter(relay, 60), another);
  b.send(take);
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.notInControl == 6; }));
  EXPECT_EQ(b.controlAfter(relay, 7), another);
  EXPECT_TRUE(relay.server.putFromOtherViewer(giveBack.data(), giveBack.size()));
  EXPECT_EQ(b.controlAfter(relay, 8), nobody);
  EXPECT_EQ(late.controlAfter(relay, 8), nobody);

  // The local user takes control back from B: the host's messages end B's control.
  b.send(take);
  ASSERT_TRUE(relay.waitForPageMessages(6));
  EXPECT_EQ(b.controlAfter(relay, 9), mine);
  relay.publish({VGP_LOCAL_CONTROL, 0});
  relay.publish({VGP_REGAIN_LOCAL_CONTROL});
  EXPECT_EQ(b.controlAfter(relay, 10), nobody);
  EXPECT_EQ(late.controlAfter(relay, 10), nobody);
  b.send(keyB);
  EXPECT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.notInControl == 7; }));
}

TEST(LiveServerTest, AFloodIsCutWhereItArrivesAndLeavesTheHostLittleToDo) {
  Relay relay;
  relay.publish({VGP_REMOTE_CONTROL_STATUS, 0});
  Page page(relay.server.port(), relay.origin());
  Page other(relay.server.port(), relay.origin());
  ASSERT_TRUE(page.open() && other.open());
  page.send({VGP_REMOTE_CONTROL_REQUEST, 0});
  ASSERT_TRUE(relay.waitForPageMessages(1));
  // A slow host from here on: 4 ms a message, as injecting a key takes under Wine.
  relay.slowHost = std::chrono::milliseconds(4);
  constexpr int kFlood = 10000;
  int sent = 0;
  const auto started = std::chrono::steady_clock::now();
  while (sent < kFlood &&
         !page.send({VGP_INPUT, 0, 0, 0, uint8_t(sent % 2 ? 0xC0 : 0), 0, 0, 'q'})) {
    ++sent;  // until the relay closes the page
  }
  const double sendSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(relay.waitForStats([](const LiveServerStats& s) { return s.floods == 1; }));
  // From the flood's end the host has only the one it is taking and the control the closed page
  // held still to do: what the page had waiting was dropped with it.
  const size_t atFloodEnd = relay.pageMessages();
  const auto floodEnd = std::chrono::steady_clock::now();
  size_t last = atFloodEnd;
  auto quietSince = floodEnd;
  for (auto lastChange = floodEnd;
       std::chrono::steady_clock::now() - lastChange < std::chrono::milliseconds(500);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (relay.pageMessages() != last) {
      last = relay.pageMessages();
      lastChange = quietSince = std::chrono::steady_clock::now();
    }
  }
  EXPECT_LE(last - atFloodEnd, 2u);
  {
    std::lock_guard<std::mutex> guard(relay.lock);
    EXPECT_EQ(relay.fromPages.back(), (Bytes{VGP_REMOTE_CONTROL_REQUEST, 1}));
  }
  // What passed the rate stays within the bound over the time the page sent.
  const LiveServerStats s = relay.server.stats();
  EXPECT_LE(double(s.forwarded + s.hostBusy),
            1 + ViewerMessageRate::kBurst + ViewerMessageRate::kPerSecond * (sendSeconds + 0.1));
  // The other page was never held up.
  EXPECT_EQ(other.controlAfter(relay, 1), std::make_pair(false, true));
  printf(
      "flood: %d of %d messages sent in %.2f s before the relay closed the page; %llu over the "
      "rate, %llu dropped for a busy host, %zu reached the host, the last %.0f ms after the "
      "flood\n",
      sent, kFlood, sendSeconds, static_cast<unsigned long long>(s.overRate),
      static_cast<unsigned long long>(s.hostBusy), last,
      std::chrono::duration<double, std::milli>(quietSince - floodEnd).count());
}

TEST(LiveServerTest, RepeatedStallsOfTwoPagesLeaveTheRelaysMemoryLevel) {
#ifndef _WIN32
  GTEST_SKIP() << "measured in the Windows build: the sanitizers' allocator keeps freed memory";
#else
  // Two pages that never read, ten times over: each time the relay drops their backlogs, closes
  // them as stalled, and must give back what they held.
  Relay relay(size_t{1} << 20, 32 << 10, std::chrono::milliseconds(100));
  relay.publish(gateway(640, 480, 24));
  const std::vector<Bytes>& repaints = noisyRepaints640x480();  // many backlogs
  // Committed private memory (Wine leaves PrivateUsage at 0 but counts this).
  auto committedKb = [] {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return static_cast<long>(counters.PagefileUsage >> 10);
  };
  std::vector<long> memory;
  const long start = committedKb();
  for (int stall = 1; stall <= 10; ++stall) {
    {
      Page a(relay.server.port(), relay.origin(), 32 << 10);
      Page b(relay.server.port(), relay.origin(), 32 << 10);
      ASSERT_TRUE(a.open() && b.open());
      // Their first picture alone may stall them: they need not be there together.
      ASSERT_TRUE(
          relay.waitForStats([stall](const LiveServerStats& s) { return s.joined == 2u * stall; }));
      // The host goes on sending, a screenful every 20 ms as its bandwidth allows, until both
      // are closed: a page is stalled while a write to it waits.
      constexpr size_t kScreenful = 35;
      for (size_t next = 0; next < 20 * repaints.size() && relay.server.stats().pages > 0;) {
        for (size_t i = 0; i < kScreenful; ++i, ++next)
          relay.publish(repaints[next % repaints.size()]);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_EQ(relay.server.stats().pages, 0u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last handlers end
    memory.push_back(committedKb());
  }
  printf("committed memory: %ld KB before, after each stall (KB more):", start);
  for (long kb : memory) printf(" %ld", kb - start);
  printf("\n");
  EXPECT_GE(relay.server.stats().drops, 20u);
  // Level after the first stalls: what one stall needs is reused by the next. (Pages that were
  // closed but never let go kept their backlogs: a megabyte and more each time.)
  const long settled = memory[2];
  for (size_t i = 3; i < memory.size(); ++i) EXPECT_LT(memory[i] - settled, 1024) << i + 1;
#endif
}

}  // namespace
