// One log entry appended, with the file lock free and with the lock held by another writer (a second running
// instance): the entry's time must stay a few milliseconds at most in the second case too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "readerlink/log.h"

namespace {

void BM_WriteLog(benchmark::State& state) {
  const bool lockHeld = state.range(0) != 0;
  char dir[] = "/tmp/log-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temp dir");
    return;
  }
  const std::string path = std::string(dir) + "/bench.log";
  readerlink::SetLogEnabled(true);
  readerlink::SetLogFile(path.c_str());
  // Another open file description of the log: flock treats it as another process.
  const int other = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (other < 0 || (lockHeld && flock(other, LOCK_EX) != 0)) {
    state.SkipWithError("cannot hold the lock");
  } else {
    for (auto _ : state) readerlink::WriteLog("packet %d sent", 42);
  }
  if (other >= 0) close(other);
  readerlink::SetLogEnabled(false);
  unlink(path.c_str());
  rmdir(dir);
}

BENCHMARK(BM_WriteLog)->ArgName("lock_held")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
