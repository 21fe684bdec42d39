// How long one write through Tolvane's port object takes while its receive thread runs, against a
// pseudo-terminal: a 2-byte write (the handshake, a setting command) and a whole firmware frame, on a silent
// line and on a line that answers each write. Every write is timed on its own; the counters give the
// median, the 99th percentile and the longest (microseconds). Each setting command and every firmware frame
// pays this, so p99 must stay at or below 5 ms; a run above it says so in its label. The bare library write
// with no receive thread is the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "configutil/ports.h"
#include "readerlink/serial_port.h"
#include "sim/pty_peer.h"
#include "sim/reader_model.h"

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

// Answers every `length` bytes the host writes with one ACK, as the boot loader answers a frame.
class AckEveryWrite : public sim::ReaderModel {
 public:
  explicit AckEveryWrite(std::size_t length) : length_(length) {}
  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) override {
    if (pending.size() < length_) return 0;
    host.Send({0x06});
    return length_;
  }

 private:
  std::size_t length_;
};

// range(0): bytes per write. range(1) = 1: the line answers each write with an ACK and the owner waits for it
// before the next write (a setting command, a firmware frame); 0: the line stays silent and the owner pauses
// 1 ms between writes. Either way the receive thread is back in its wait for bytes when the next write
// comes, which is where a write used to queue behind it.
void BM_PortWriteWithReceiveThread(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const bool answered = state.range(1) != 0;
  sim::PtyPeer peer(answered ? std::make_shared<AckEveryWrite>(length) : nullptr);
  CPorts port;
  if (!port.Open(peer.SlavePath(), 115200)) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  const sim::Bytes data(length, 0x10);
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
    if (answered) {
      if (!port.Queue().WaitNotEmpty(SteadyClock::now() + std::chrono::seconds(2))) {
        state.SkipWithError("no ACK");
        break;
      }
      while (port.Queue().TryGet()) {
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    peer.ClearReceived();
  }
  Report(state, ms);
  port.Close();
}
BENCHMARK(BM_PortWriteWithReceiveThread)
    ->ArgsProduct({{2, static_cast<long>(kFrameLength)}, {0, 1}})
    ->ArgNames({"bytes", "answered"})
    ->Iterations(1000)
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
BENCHMARK(BM_ComWriteAlone)->Arg(2)->Arg(static_cast<long>(kFrameLength))->Iterations(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
