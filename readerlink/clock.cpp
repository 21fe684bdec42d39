/*
 * Pauses go to the Clock in an atomic pointer; installing null falls back to a static system
 * clock, so GetClock never returns null.
 */
#include "readerlink/clock.h"

#include <atomic>
#include <thread>

namespace readerlink {

void Clock::Pause(std::chrono::milliseconds d) {
  std::this_thread::sleep_for(d);
}

namespace {
Clock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};
}  // namespace

Clock& GetClock() {
  return *g_clock.load(std::memory_order_acquire);
}

void SetClock(Clock* c) {
  g_clock.store(c ? c : &g_systemClock, std::memory_order_release);
}

}  // namespace readerlink
