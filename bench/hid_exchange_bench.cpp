// One HidExchange round trip against the simulated reader, with the fixed pauses taken out through the clock
// seam: what remains is the library's own time per exchange (layout, drain, write, gather) plus the
// simulator.
#include <benchmark/benchmark.h>

#include "readerlink/clock.h"
#include "readerlink/hid_transport.h"
#include "readerlink/log.h"
#include "sim/echo_model.h"
#include "sim/hid_sim.h"

namespace {

void BM_HidExchange(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  readerlink::SetLogEnabled(false);
  readerlink::NoPauseClock clock;
  readerlink::ScopedClock scopedClock(clock);
  sim::ScopedSimHid sim;
  sim::SimHidDeviceConfig config;
  config.path = "/dev/hidraw-bench";
  config.outputLength = r;
  config.inputLength = r;
  sim.platform().AddDevice(config, std::make_shared<sim::EchoModel>());
  const readerlink::DevHandle h = readerlink::OpenHidDevice(config.path.c_str());
  if (readerlink::IsNoDevice(h)) {
    state.SkipWithError("open failed");
    return;
  }
  // A 12-byte request: two reports at R=9, one at R=65.
  const readerlink::Bytes request{0x00, 0x0A, 0x40, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  readerlink::Bytes reply(30);
  int replyLen = 0;
  for (auto _ : state) {
    if (readerlink::HidExchange(h, request, reply, &replyLen, 1000) != readerlink::ResultOk) {
      state.SkipWithError("exchange failed");
      break;
    }
    benchmark::DoNotOptimize(reply.data());
  }
  // The pauses a real exchange adds on top of the measured time.
  state.counters["pauses_ms"] =
      benchmark::Counter(static_cast<double>(clock.Paused().count()), benchmark::Counter::kAvgIterations);
  state.counters["own_s_per_exchange"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  readerlink::CloseHidDevice(h);
}

BENCHMARK(BM_HidExchange)->ArgName("R")->Arg(9)->Arg(65)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
