// One SerialExchange round trip against the pseudo-terminal peer, next to the same round trip done with bare
// write()/poll()/read() on the line: the difference is what the library itself adds per exchange.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "readerlink/serial_port.h"
#include "sim/echo_model.h"
#include "sim/pty_peer.h"

using namespace readerlink;

namespace {

const Bytes kRequest{0x00, 0x02, 0x41, 0x01};
const Bytes kReply = sim::EchoModel::OkReply(0x41);

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// "lib_cpu_us": CPU time of the calling thread per exchange (the library's own work and system calls, without
// the time spent waiting for the reader).
void BM_SerialExchange(benchmark::State& state) {
  sim::PtyPeer peer(std::make_shared<sim::EchoModel>());
  DevHandle h = OpenComPort(peer.SlavePath().c_str(), 115200);
  if (h == kInvalidHandle) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  Bytes reply(64);
  int len = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double c0 = ThreadCpuSeconds();
    if (SerialExchange(h, kRequest, reply, &len, 1000) != ResultOk ||
        len != static_cast<int>(kReply.size())) {
      state.SkipWithError("exchange failed");
      break;
    }
    cpu += ThreadCpuSeconds() - c0;
  }
  state.counters["lib_cpu_us"] = benchmark::Counter(cpu * 1e6, benchmark::Counter::kAvgIterations);
  CloseComPort(h);
}
BENCHMARK(BM_SerialExchange)->UseRealTime();

// The floor: the tty layer and the peer's thread, with no library in between.
void BM_BarePtyRoundTrip(benchmark::State& state) {
  sim::PtyPeer peer(std::make_shared<sim::EchoModel>());
  int fd = open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (fd < 0 || tcgetattr(fd, &tio) != 0) {
    state.SkipWithError("cannot open the pseudo-terminal");
    if (fd >= 0) close(fd);
    return;
  }
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  std::uint8_t reply[64];
  for (auto _ : state) {
    if (write(fd, kRequest.data(), kRequest.size()) != static_cast<ssize_t>(kRequest.size())) {
      state.SkipWithError("write failed");
      break;
    }
    std::size_t got = 0;
    while (got < kReply.size()) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      ssize_t r = read(fd, reply + got, sizeof reply - got);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    if (got != kReply.size()) {
      state.SkipWithError("no reply");
      break;
    }
  }
  close(fd);
}
BENCHMARK(BM_BarePtyRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
