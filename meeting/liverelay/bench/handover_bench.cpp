// How long the relay takes to hand a message from the host to a page: the moment publish() is
// called to the moment a WebSocket client of the relay (in this process, on loopback) has read
// it. Messages come as the engine sends them while someone types: a tick's screen data and the
// pointer's position right after it, then a pause of a tick (80 ms). Prints median, 95th
// percentile and the longest, for the first and the second message of each tick.
//   handover_bench [ticks]   (100 by default; about 8 s)
#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "beast_client.h"
#include "live_server.h"
#include "vgp_messages.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(80);

std::vector<uint8_t> numbered(int32_t n) {
  std::vector<uint8_t> m(kVgpActiveTaskLength);
  m.resize(buildActiveTask(m.data(), m.size(), n));
  return m;
}

void print(const char* what, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  printf("%s: median %.2f ms, p95 %.2f ms, max %.2f ms (%zu messages)\n", what, ms[ms.size() / 2],
         ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int ticks = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
  const auto web = std::filesystem::temp_directory_path() / "handover_bench_web";
  std::filesystem::create_directories(web);
  LiveServer server;
  LiveServerOptions options;
  options.webFolder = web.string();
  std::string error;
  if (!server.start(options, &error)) {
    fprintf(stderr, "handover_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  net::io_context io;
  websocket::stream<tcp::socket> ws(io);
  beast::error_code ec;
  ws.next_layer().connect({net::ip::make_address("127.0.0.1"), server.port()}, ec);
  ws.set_option(websocket::stream_base::decorator(
      [&](websocket::request_type& r) { r.set(beast::http::field::origin, origin); }));
  if (!ec) ws.handshake("127.0.0.1:" + std::to_string(server.port()), "/vgp", ec);
  if (ec) {
    fprintf(stderr, "handover_bench: cannot connect: %s\n", ec.message().c_str());
    return 1;
  }
  const int messages = 2 * ticks;
  std::vector<Clock::time_point> published(messages + 1), arrived(messages + 1);
  std::mutex lock;
  std::thread reader([&] {
    for (int got = 0; got < messages;) {
      beast::flat_buffer buffer;
      ws.read(buffer, ec);
      if (ec) return;
      const auto now = Clock::now();
      const auto* m = static_cast<const uint8_t*>(buffer.data().data());
      if (buffer.size() != kVgpActiveTaskLength || m[0] != VGP_ACTIVE_TASK) continue;
      const int n = (m[3] << 24) | (m[4] << 16) | (m[5] << 8) | m[6];
      if (n < 1 || n > messages) continue;
      std::lock_guard<std::mutex> guard(lock);
      arrived[n] = now;
      ++got;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the page has joined
  for (int t = 0; t < ticks; ++t) {
    for (int k = 1; k <= 2; ++k) {
      const std::vector<uint8_t> m = numbered(2 * t + k);
      {
        std::lock_guard<std::mutex> guard(lock);
        published[2 * t + k] = Clock::now();
      }
      server.publish(m.data(), m.size());
    }
    std::this_thread::sleep_for(kTick);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  beast::get_lowest_layer(ws).close(ec);
  reader.join();
  std::vector<double> first, second;
  for (int n = 1; n <= messages; ++n) {
    if (arrived[n] == Clock::time_point{}) continue;
    const double ms = std::chrono::duration<double, std::milli>(arrived[n] - published[n]).count();
    (n % 2 ? first : second).push_back(ms);
  }
  printf("relay hand-over, publish -> read by a page, %d ticks of two messages %lld ms apart:\n",
         ticks, static_cast<long long>(kTick.count()));
  print("  a tick's first message", first);
  print("  its second, right after", second);
  server.stop();
  return first.size() + second.size() == size_t(messages) ? 0 : 1;
}
