// How long a raised stop flag takes to end a card receive (RecvCardData with a stop flag, as Tesmar Demo's
// receive thread calls it) against the simulated reader, with the real clock: while it waits for a frame's
// first report, and while it waits up to 1500 ms for the next report of a frame already started. The stop is
// raised at a different point of the wait in each iteration. Goal: the worst stop_ms stays below 100.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "readerlink/hid_transport.h"
#include "readerlink/log.h"
#include "sim/echo_model.h"
#include "sim/hid_sim.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned kFirstReportMs = 50;
constexpr unsigned kNextReportMs = 1500;

void BM_ReceiveStop(benchmark::State& state) {
  const bool started = state.range(0) != 0;
  readerlink::SetLogEnabled(false);
  sim::ScopedSimHid sim;
  sim::SimHidDeviceConfig config;
  config.path = "/dev/hidraw-bench";
  config.outputLength = 9;
  config.inputLength = 9;
  auto dev = sim.platform().AddDevice(config, std::make_shared<sim::EchoModel>());
  const readerlink::DevHandle h = readerlink::OpenHidDevice(config.path.c_str());
  if (readerlink::IsNoDevice(h)) {
    state.SkipWithError("open failed");
    return;
  }
  double worstMs = 0;
  int offset = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<bool> returned{false};
    std::thread receiver([&] {
      readerlink::Bytes buf(256);
      int n = 0;
      readerlink::RecvCardData(h, readerlink::ConnHid, buf, &n,
                               readerlink::CardWait{kFirstReportMs, kNextReportMs, &stop});
      returned = true;
    });
    if (started) {
      // The head of a 20-byte frame; the rest never comes.
      dev->InjectReport({0x00, 0x12, 'A', 'Y', 0, 0, 0, 0});
      while (dev->QueuedReports() > 0 && !returned) std::this_thread::sleep_for(milliseconds(1));
    }
    // Spread over the receive's pause, its slices and, idle, the whole first-report wait.
    offset = (offset + 7) % 97;
    std::this_thread::sleep_for(milliseconds(offset));
    // An idle receive that already ended at its time-out had nothing to stop.
    const bool ended = returned;
    const auto raised = SteadyClock::now();
    stop = true;
    while (!returned) std::this_thread::yield();
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - raised).count();
    receiver.join();
    if (!ended) worstMs = std::max(worstMs, ms);
    state.SetIterationTime(ended ? 0.0 : ms / 1000.0);
  }
  state.counters["worst_stop_ms"] = worstMs;
  readerlink::CloseHidDevice(h);
}

BENCHMARK(BM_ReceiveStop)
    ->ArgName("frame_started")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
