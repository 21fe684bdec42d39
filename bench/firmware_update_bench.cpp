// A complete firmware update of a 256 KiB image through the update commands against the simulated boot
// loader, over HID (R = I = 65 and R = I = 9) and over a pseudo-terminal.
//
// The fixed pauses of the HID transport are taken out through the clock seam and added up (NoPauseClock), so
// the wall time measured is the device's reset plus what the host code, the transports and the simulator
// cost. The time the update needs regardless of how good the host code is:
//   needed = fixed pauses + the device's own reset time + link time,
// where link time is 0 for the in-process HID simulator, and for the serial link the bytes at 115200 baud
// (10 bits a byte), the fastest rate the library opens: a pty carries bytes at no line rate at all (taking it
// as 0 would leave nothing to divide by), so what is measured on it is overhead, set against the real line
// that hides it least. The time the update would take is what was measured plus what was skipped:
//   overhead ratio = (measured + fixed pauses + link time) / needed
// It estimates how much longer an update takes than its own waits and the link force it to; below 1.10 means
// the host adds less than a tenth.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>

#include "readerlink/clock.h"
#include "readerlink/hid_transport.h"
#include "readerlink/links.h"
#include "readerlink/ota_codec.h"
#include "readerlink/serial_port.h"
#include "sim/bootloader_model.h"
#include "sim/hid_sim.h"
#include "sim/ota_sequence.h"
#include "sim/pty_peer.h"

namespace {

using namespace readerlink;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kImageSize = 256 * 1024;
constexpr unsigned kLineBaud = 115200;
constexpr std::uint16_t kVid = 0x1234, kPid = 0xB007;
constexpr sim::BootloaderTiming kTiming{std::chrono::milliseconds(2), std::chrono::milliseconds(2)};

Bytes Image() {
  std::mt19937 gen(1);
  Bytes b(kImageSize);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

// Bytes on the line for the whole update over serial: every request as written and the reply the loader
// sends.
double SerialLineSeconds(const OtaImagePackets& p) {
  std::size_t bytes = OtaUpdateRequest().size() + 4 + p.start.size() + 2 + p.end.size() + 5;
  for (const auto& d : p.data) bytes += d.size() + 4;
  return static_cast<double>(bytes) * 10.0 / kLineBaud;
}

void RunUpdate(benchmark::State& state, bool hid, int reportLength) {
  const Bytes image = Image();
  const auto packets = OtaPacketsOf(image);
  NoPauseClock clock;
  ScopedClock scoped(clock);
  double measured = 0, paused = 0;
  std::size_t runs = 0;
  for (auto _ : state) {
    auto model = std::make_shared<sim::BootloaderModel>(kTiming);
    std::optional<sim::ScopedSimHid> platform;
    std::unique_ptr<sim::PtyPeer> pty;
    sim::OtaLinkInfo info;
    DevHandle h = kInvalidHandle;
    if (hid) {
      platform.emplace();
      sim::SimHidDeviceConfig config;
      config.path = "/dev/hidraw-bench-boot";
      config.vendorId = kVid;
      config.productId = kPid;
      config.outputLength = config.inputLength = reportLength;
      platform->platform().AddDevice(config, model);
      h = OpenHidDevice(config.path.c_str());
      info.connType = ConnHid;
      info.vendorId = kVid;
      info.productId = kPid;
    } else {
      pty = std::make_unique<sim::PtyPeer>(model);
      info.connType = ConnSerial;
      info.serialPath = pty->SlavePath();
      info.baud = kLineBaud;
      h = OpenComPort(info.serialPath.c_str(), kLineBaud);
    }
    clock.Reset();
    const auto t0 = SteadyClock::now();
    auto r = sim::RunOtaSequence(h, info, image, *model);
    const auto t1 = SteadyClock::now();
    if (r.result != ResultOk || model->ReceivedImage() != image) {
      state.SkipWithError(("update failed at " + r.failedAt).c_str());
      break;
    }
    measured += std::chrono::duration<double>(t1 - t0).count();
    paused += std::chrono::duration<double>(clock.Paused()).count();
    ++runs;
    model->CancelPendingReset();
    CloseLink(r.handle);
  }
  if (runs == 0) return;
  const double n = static_cast<double>(runs);
  const double reset = std::chrono::duration<double>(kTiming.resetDelay + kTiming.offline).count();
  const double link = hid ? 0.0 : SerialLineSeconds(*packets);
  const double needed = paused / n + reset + link;
  state.counters["measured_s"] = measured / n;
  state.counters["pauses_s"] = paused / n;
  state.counters["link_s"] = link;
  state.counters["overhead_us_per_packet"] =
      (measured / n - reset) * 1e6 / static_cast<double>(packets->data.size());
  state.counters["overhead_ratio"] = (measured / n + paused / n + link) / needed;
}

void BM_FirmwareUpdateHidR65(benchmark::State& state) {
  RunUpdate(state, true, 65);
}
void BM_FirmwareUpdateHidR9(benchmark::State& state) {
  RunUpdate(state, true, 9);
}
void BM_FirmwareUpdatePty(benchmark::State& state) {
  RunUpdate(state, false, 0);
}

BENCHMARK(BM_FirmwareUpdateHidR65)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FirmwareUpdateHidR9)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FirmwareUpdatePty)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
