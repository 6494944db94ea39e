// Encode and decode throughput on screen-like pictures, next to memcpy of the same bytes, at the
// sizes the output manager compresses (one rectangle's rows, up to 32 KB). After the usual report
// it prints one table with each codec speed as a fraction of memcpy's. It measures the build of the
// codec's parts that the CPU would get, or the one VGP_CODEC_BUILD names (portable, sse2, avx2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "screen_samples.h"
#include "vgp_codec.h"
#include "vgp_codec_builds.h"

namespace {

using screen_samples::Kind;

constexpr Kind kKinds[] = {Kind::kText, Kind::kChrome, Kind::kPhoto, Kind::kSolid};
constexpr int kDepths[] = {1, 3};
constexpr int kSizes[] = {4096, 32768};
constexpr int kRows = 48;  // a band of a window: caption, toolbar and a few lines of text

const vgp_builds::Kernels* gBuild = nullptr;

struct Sample {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> stream;
  bool is24;
};

Sample makeSample(Kind kind, int bpp, int size) {
  const int width = (size / bpp + kRows - 1) / kRows;
  Sample s;
  s.is24 = bpp == 3;
  s.pixels = screen_samples::make(kind, bpp, width, kRows);
  s.pixels.resize(static_cast<size_t>(size - size % bpp));
  return s;
}

struct Work {
  explicit Work(int length)
      : positions(static_cast<size_t>(VGP::entryCapacity(length))),
        kinds(positions.size()),
        out(static_cast<size_t>(VGP::outputCapacity(length))) {}
  std::vector<std::uint16_t> positions;
  std::vector<std::uint8_t> kinds;
  std::vector<std::uint8_t> out;
};

// The samples are within the codec's limits, so the build's parts are called as VGP calls them.
int encode(const Sample& s, Work& w) {
  const int length = static_cast<int>(s.pixels.size());
  return s.is24 ? gBuild->compress24(s.pixels.data(), length, w.out.data())
                : gBuild->compress8(s.pixels.data(), length, w.out.data());
}

void benchEncode(benchmark::State& state, const Sample* s) {
  Work w(static_cast<int>(s->pixels.size()));
  int n = 0;
  for (auto _ : state) {
    n = encode(*s, w);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s->pixels.size());
  state.counters["stream%"] = 100.0 * n / static_cast<double>(s->pixels.size());
}

void benchDecode(benchmark::State& state, const Sample* s) {
  std::vector<std::uint8_t> out(s->pixels.size());
  const int length = static_cast<int>(s->stream.size());
  const int capacity = static_cast<int>(out.size());
  for (auto _ : state) {
    const int n = s->is24 ? gBuild->decode24(s->stream.data(), length, out.data(), capacity)
                          : gBuild->decode8(s->stream.data(), length, out.data(), capacity);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  if (out != s->pixels) state.SkipWithError("decoded picture differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s->pixels.size());
}

void benchMemcpy(benchmark::State& state, const Sample* s) {
  std::vector<std::uint8_t> out(s->pixels.size());
  for (auto _ : state) {
    std::memcpy(out.data(), s->pixels.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s->pixels.size());
}

std::string sampleName(Kind kind, int bpp, int size) {
  return std::string(screen_samples::name(kind)) + "/" + std::to_string(8 * bpp) + "bit/" +
         std::to_string(size);
}

// Keeps the seconds per iteration of every run, by name, for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        seconds_[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
      }
    }
  }
  double megabytesPerSecond(const std::string& name, int size) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() || it->second <= 0 ? 0 : size / it->second / 1e6;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* buildName = "";
  const char* wanted = std::getenv("VGP_CODEC_BUILD");
  for (vgp_builds::Build b : vgp_builds::kAllBuilds) {
    const vgp_builds::Kernels* k = vgp_builds::find(b);
    const bool pick = wanted != nullptr ? std::strcmp(wanted, vgp_builds::name(b)) == 0
                                        : k == &vgp_builds::chosen();
    if (k != nullptr && pick) {
      gBuild = k;
      buildName = vgp_builds::name(b);
    }
  }
  if (gBuild == nullptr) {
    std::fprintf(stderr, "vgp_codec_bench: no build \"%s\" on this CPU\n", wanted);
    return 1;
  }
  std::printf("codec build: %s\n", buildName);
  std::map<std::string, Sample> samples;
  for (Kind kind : kKinds) {
    for (int bpp : kDepths) {
      for (int size : kSizes) {
        const std::string name = sampleName(kind, bpp, size);
        Sample s = makeSample(kind, bpp, size);
        Work w(static_cast<int>(s.pixels.size()));
        s.stream.assign(w.out.begin(), w.out.begin() + encode(s, w));
        const Sample* p = &(samples[name] = std::move(s));
        benchmark::RegisterBenchmark(("encode/" + name).c_str(), benchEncode, p);
        benchmark::RegisterBenchmark(("decode/" + name).c_str(), benchDecode, p);
        benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), benchMemcpy, p);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Ratios as "1/x": the codec runs at one x-th of memcpy's speed.
  std::printf("\ncodec build: %s\n%-20s %8s %12s %12s %12s %11s %11s\n", buildName, "sample",
              "stream%", "encode MB/s", "decode MB/s", "memcpy MB/s", "enc:memcpy", "dec:memcpy");
  for (const auto& [name, s] : samples) {
    const int size = static_cast<int>(s.pixels.size());
    const double enc = reporter.megabytesPerSecond("encode/" + name, size);
    const double dec = reporter.megabytesPerSecond("decode/" + name, size);
    const double mem = reporter.megabytesPerSecond("memcpy/" + name, size);
    if (mem <= 0 || enc <= 0 || dec <= 0) continue;
    std::printf("%-20s %8.1f %12.0f %12.0f %12.0f %8s%3.1f %8s%3.1f\n", name.c_str(),
                100.0 * s.stream.size() / size, enc, dec, mem, "1/", mem / enc, "1/", mem / dec);
  }
  return 0;
}
