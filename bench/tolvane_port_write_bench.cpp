// How long one write through Tolvane's port object takes while its receive thread runs, against a
// pseudo-terminal: a 2-byte write (the handshake, a setting command) and a whole firmware frame, on an idle
// line and on a line that keeps bringing bytes. Every write is timed on its own; the counters give the
// median, the 99th percentile and the longest (microseconds). Each setting command and every firmware frame
// pays this, so p99 must stay at or below 5 ms; a run above it says so in its label. The bare library write
// with no receive thread is the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "configutil/ports.h"
#include "readerlink/serial_port.h"
#include "sim/pty_peer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kP99LimitMs = 5.0;
constexpr std::size_t kFrameLength = 13 + 1024;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Counters in microseconds (a millisecond counter would print as "m" of a millisecond).
void Report(benchmark::State& state, const std::vector<double>& ms) {
  const double p99 = Percentile(ms, 0.99);
  state.counters["p50_us"] = Percentile(ms, 0.50) * 1000;
  state.counters["p99_us"] = p99 * 1000;
  state.counters["max_us"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()) * 1000;
  state.SetLabel(p99 > kP99LimitMs ? "p99 ABOVE the 5 ms limit" : "p99 within 5 ms");
}

// range(0): bytes per write; range(1): 1 when the line brings 16 bytes every millisecond meanwhile.
void BM_PortWriteWithReceiveThread(benchmark::State& state) {
  sim::PtyPeer peer(nullptr);
  CPorts port;
  if (!port.Open(peer.SlavePath(), 115200)) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread incoming;
  if (state.range(1) != 0) {
    incoming = std::thread([&] {
      while (!stop.load()) {
        peer.WriteToHost(sim::Bytes(16, 0x55));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  const sim::Bytes data(static_cast<std::size_t>(state.range(0)), 0x10);
  std::vector<double> ms;
  ms.reserve(4096);
  for (auto _ : state) {
    const auto t0 = SteadyClock::now();
    const int written = port.Write(data);
    ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
    if (written != static_cast<int>(data.size())) {
      state.SkipWithError("write failed");
      break;
    }
    // The owner takes what came, as the firmware transfer does before each frame.
    while (port.Queue().TryGet()) {
    }
    peer.ClearReceived();
  }
  stop = true;
  if (incoming.joinable()) incoming.join();
  Report(state, ms);
  port.Close();
}
BENCHMARK(BM_PortWriteWithReceiveThread)
    ->ArgsProduct({{2, static_cast<long>(kFrameLength)}, {0, 1}})
    ->ArgNames({"bytes", "incoming"})
    ->Iterations(2000)
    ->UseRealTime();

// The floor: the library's write on the same line with no receive thread.
void BM_ComWriteAlone(benchmark::State& state) {
  sim::PtyPeer peer(nullptr);
  const readerlink::DevHandle h = readerlink::OpenComPort(peer.SlavePath().c_str(), 115200);
  if (h == readerlink::kInvalidHandle) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  const sim::Bytes data(static_cast<std::size_t>(state.range(0)), 0x10);
  std::vector<double> ms;
  ms.reserve(4096);
  for (auto _ : state) {
    const auto t0 = SteadyClock::now();
    const int r = readerlink::ComWrite(h, data);
    ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
    if (r != 0) {
      state.SkipWithError("write failed");
      break;
    }
    peer.ClearReceived();
  }
  Report(state, ms);
  readerlink::CloseComPort(h);
}
BENCHMARK(BM_ComWriteAlone)->Arg(2)->Arg(static_cast<long>(kFrameLength))->Iterations(2000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
