// The clock seam: every fixed pause of the protocols and the log's wall-clock time go through here, so tests
// and benchmarks can take the pauses out or fix the time. Deadlines of timed waits use the real monotonic
// clock.
#pragma once

#include <chrono>

namespace readerlink {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point WallNow() const { return std::chrono::system_clock::now(); }
  // A fixed pause that a protocol asks for (1, 2, 5, 50, 300 ms ...).
  virtual void Pause(std::chrono::milliseconds d);
};

// The clock in use; the system clock unless a test installed another.
Clock& GetClock();
// Installs c (not owned); nullptr restores the system clock.
void SetClock(Clock* c);

// Installs a clock for the lifetime of a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c) { SetClock(&c); }
  ~ScopedClock() { SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// A clock whose pauses take no time; it adds up what they would have taken.
class NoPauseClock : public Clock {
 public:
  void Pause(std::chrono::milliseconds d) override { paused_ += d; }
  std::chrono::milliseconds Paused() const { return paused_; }
  void Reset() { paused_ = {}; }

 private:
  std::chrono::milliseconds paused_{0};
};

}  // namespace readerlink
