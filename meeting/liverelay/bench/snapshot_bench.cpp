// What a page joining (or falling behind) costs the relay's thread: a fresh picture of a whole
// 1920x1080 shared screen, 24-bit and 8-bit, with text-like content.
#include <benchmark/benchmark.h>

#include "session_mirror.h"
#include "viewer_streams.h"

namespace {

using namespace viewer_streams;

void Snapshot(benchmark::State& state) {
  const bool is24 = state.range(0) == 24;
  SessionMirror mirror;
  const HostScreen screen(1920, 1080);
  const Bytes config = gateway(1920, 1080, is24 ? 24 : 8);
  mirror.feed(config.data(), config.size());
  if (!is24) {
    const Bytes p = palette();
    mirror.feed(p.data(), p.size());
  }
  for (const Bytes& m : screenInBands(screen, is24, true, kVgpLargeBufferSize)) {
    mirror.feed(m.data(), m.size());
  }
  size_t bytes = 0, messages = 0;
  for (auto _ : state) {
    const auto snap = mirror.snapshot();
    messages = snap.size();
    bytes = 0;
    for (const auto& m : snap) bytes += m->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(Snapshot)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
