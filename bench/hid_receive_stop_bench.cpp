// How long a raised stop flag takes to end a card receive loop (RecvCardData with a stop flag, passes of a
// 1024-byte buffer and the waits of Tesmar Demo's receive thread) against the simulated reader with 9-byte
// input reports and the real clock. The cases: the reader idle; a frame's head with the rest never coming;
// frames whose reports keep arriving when the stop comes, both ones the buffer takes and ones it refuses and
// drains; a head that lies about its length, its few reports then silence, while the drain waits at the
// frame's pace; and a receive started again after a stop, while it skips the rest of the frame that stop cut,
// whether that rest comes fast, slowly, or not at all. The stop is raised at a different point in each
// iteration. Goal: the worst stop_ms of every case stays below 100.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "readerlink/hid_transport.h"
#include "readerlink/log.h"
#include "sim/hid_sim.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned kFirstReportMs = 50;
constexpr unsigned kNextReportMs = 1500;
constexpr std::size_t kThreadBuffer = 1024;

// What the reader sends when the receive starts.
struct StopCase {
  std::size_t frameBytes = 0;  // L+2 of a frame sent paced; 0: nothing
  milliseconds gap{0};         // between two of its reports
  bool stall = false;          // only the frame's first report comes
  std::size_t reports = 0;     // > 0: only this many of its reports come, paced
  // A first receive is stopped right after the frame's head and a second one started at once: the measured
  // stop comes while the second one skips the rest of the cut frame.
  bool restarted = false;
  // The stop comes after the first report plus an offset spread over [0, spreadMs): while the reader is idle
  // or the frame still arrives.
  int spreadMs = 97;
};

readerlink::Bytes Frame(std::size_t n) {
  readerlink::Bytes f(n, 0x30);
  f[0] = static_cast<std::uint8_t>((n - 2) >> 8);
  f[1] = static_cast<std::uint8_t>(n - 2);
  f[2] = 'A';
  f[3] = 'Y';
  return f;
}

void BM_ReceiveStop(benchmark::State& state, StopCase c) {
  readerlink::SetLogEnabled(false);
  sim::ScopedSimHid sim;
  sim::SimHidDeviceConfig config;
  config.path = "/dev/hidraw-bench";
  config.outputLength = 9;
  config.inputLength = 9;
  double worstMs = 0;
  int offset = 0;
  for (auto _ : state) {
    // A fresh device each time: the rest of the last iteration's stream must not reach this one.
    auto dev = sim.platform().AddDevice(config, nullptr);
    const readerlink::DevHandle h = readerlink::OpenHidDevice(config.path.c_str());
    if (readerlink::IsNoDevice(h)) {
      state.SkipWithError("open failed");
      return;
    }
    std::atomic<bool> stop{false};
    const auto receive = [h](const std::atomic<bool>& flag) {
      readerlink::Bytes buf(kThreadBuffer);
      while (!flag) {
        int n = 0;
        readerlink::RecvCardData(h, readerlink::ConnHid, buf, &n,
                                 readerlink::CardWait{kFirstReportMs, kNextReportMs, &flag});
      }
    };
    std::atomic<bool> firstStop{false};
    std::thread receiver([&] { receive(c.restarted ? firstStop : stop); });
    if (c.frameBytes > 0) {
      readerlink::Bytes frame = Frame(c.frameBytes);
      if (c.reports > 0) frame.resize(std::min(frame.size(), c.reports * 8));
      if (c.stall)
        dev->InjectReport(readerlink::Bytes(frame.begin(), frame.begin() + 8));
      else
        dev->InjectPaced(frame, c.gap);
      // Wait for the receive to take the head. Counted after the injection, the queue may already be one
      // short (the stalled frame's one report taken): the wait is bounded so the run never hangs on that.
      const std::size_t queued = c.stall ? 1 : dev->QueuedReports();
      const auto giveUp = SteadyClock::now() + std::chrono::seconds(2);
      while (dev->QueuedReports() >= queued && SteadyClock::now() < giveUp)
        std::this_thread::sleep_for(milliseconds(1));
      if (c.restarted) {
        firstStop = true;
        receiver.join();
        receiver = std::thread([&] { receive(stop); });
      }
    }
    offset = (offset + 37) % c.spreadMs;
    std::this_thread::sleep_for(milliseconds(offset));
    const auto raised = SteadyClock::now();
    stop = true;
    receiver.join();
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - raised).count();
    worstMs = std::max(worstMs, ms);
    state.SetIterationTime(ms / 1000.0);
    readerlink::CloseHidDevice(h);
    sim.platform().RemoveDevice(config.path);
  }
  state.counters["worst_stop_ms"] = worstMs;
}

constexpr milliseconds kPaced{10};
// A frame of n bytes in 9-byte reports lasts n/8 gaps from the moment it is sent; the receive takes its head
// after its first pause (50 ms). The stop comes before the frame's last report.
constexpr int Spread(std::size_t n, milliseconds gap) {
  return static_cast<int>(n / 8 * static_cast<std::size_t>(gap.count()) * 9 / 10) - 60;
}

// Every case measures the stop alone (manual time), in milliseconds.
#define STOP_CASE(name, c, iterations)       \
  BENCHMARK_CAPTURE(BM_ReceiveStop, name, c) \
      ->UseManualTime()                      \
      ->Iterations(iterations)               \
      ->Unit(benchmark::kMillisecond)

STOP_CASE(idle, StopCase{}, 60);
STOP_CASE(stalled_frame, (StopCase{.frameBytes = 20, .stall = true}), 60);
STOP_CASE(card_frame_252_every_10ms,
          (StopCase{.frameBytes = 252, .gap = kPaced, .spreadMs = Spread(252, kPaced)}), 40);
STOP_CASE(frame_1002_every_10ms,
          (StopCase{.frameBytes = 1002, .gap = kPaced, .spreadMs = Spread(1002, kPaced)}), 30);
// Longer than the 1024-byte buffer: refused, and its reports drained as they come.
STOP_CASE(refused_2002_every_10ms, (StopCase{.frameBytes = 2002, .gap = kPaced, .spreadMs = 1500}), 30);
// Cut by a stop after its head; the receive started again is stopped while it skips the rest.
STOP_CASE(restarted_in_the_rest_of_252_every_10ms,
          (StopCase{.frameBytes = 252, .gap = kPaced, .restarted = true, .spreadMs = Spread(252, kPaced)}),
          40);
// The same while the rest comes slowly (the skip waits up to the frame's pace for each report), and when it
// never comes (the skip waits for its first report one report wait from the frame's last).
STOP_CASE(restarted_in_the_rest_of_252_every_400ms,
          (StopCase{.frameBytes = 252, .gap = milliseconds(400), .restarted = true, .spreadMs = 1500}), 20);
STOP_CASE(restarted_in_a_rest_that_never_comes,
          (StopCase{.frameBytes = 252, .gap = kPaced, .reports = 3, .restarted = true, .spreadMs = 1500}),
          20);
// L = 1500: refused at its head, 4 more reports, then nothing: the drain waits at the frame's pace.
STOP_CASE(refused_L1500_then_silence,
          (StopCase{.frameBytes = 1502, .gap = kPaced, .reports = 5, .spreadMs = 300}), 30);
// L = 60000: refused at its head, its tail one report per millisecond.
STOP_CASE(refused_L60000_every_1ms, (StopCase{.frameBytes = 60002, .gap = milliseconds(1), .spreadMs = 1500}),
          30);

}  // namespace

BENCHMARK_MAIN();
