// The receive queue of a port: a 4096-byte ring that one receive thread fills and one owner thread drains.
// The indices are atomics (release on store, acquire on load), so the two threads need no lock for the bytes;
// a condition variable only wakes an owner that waits for a byte.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

class MyQueue {
 public:
  static constexpr std::uint32_t kSize = 4096;  // holds kSize - 1 bytes: equal indices mean empty

  MyQueue();
  virtual ~MyQueue();
  MyQueue(const MyQueue&) = delete;
  MyQueue& operator=(const MyQueue&) = delete;

  // Empties the ring; only while no receive thread runs.
  void Clear();
  bool IsEmpty() const;
  // Receive thread: stores b. The caller checks for room first (GetCount).
  void Put(std::uint8_t b);
  // Receive thread: stores the n bytes of one read; the owner sees all of them at once, or none.
  void Put(const std::uint8_t* bytes, int n);
  // Owner: the next byte, waiting up to the read time-out; nullopt on time-out, so a 0x00 byte is not
  // mistaken for one.
  std::optional<std::uint8_t> Get();
  // Owner: the next byte if there is one, without waiting.
  std::optional<std::uint8_t> TryGet();
  // Owner: waits until a byte is queued or the deadline passes; true when one is.
  bool WaitNotEmpty(std::chrono::steady_clock::time_point deadline);
  int GetCount() const;

  void SetReadTimeout(std::chrono::milliseconds t) { timeout_ = t; }
  std::chrono::milliseconds ReadTimeout() const { return timeout_; }

 private:
  std::atomic<std::uint32_t> read_{0}, write_{0};
  std::uint8_t data_[kSize];
  std::chrono::milliseconds timeout_{1000};
  std::mutex waitMutex_;
  std::condition_variable arrived_;
};
