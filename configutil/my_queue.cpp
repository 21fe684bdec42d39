/*
 * Implements the single-producer, single-consumer ring. Put stores the bytes before it advances
 * write_, and TryGet advances read_. Get blocks on the condition variable until Put signals or the
 * read time-out passes.
 */
#include "configutil/my_queue.h"

#include <cstring>

MyQueue::MyQueue() {
  Clear();
}

MyQueue::~MyQueue() {
  std::memset(data_, 0, sizeof data_);
}

void MyQueue::Clear() {
  std::memset(data_, 0, sizeof data_);
  read_.store(0, std::memory_order_release);
  write_.store(0, std::memory_order_release);
  // Clear also restores the one-second read time-out that SetReadTimeout may have changed.
  timeout_ = std::chrono::milliseconds(1000);
}

bool MyQueue::IsEmpty() const {
  return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
}

void MyQueue::Put(std::uint8_t b) {
  Put(&b, 1);
}

void MyQueue::Put(const std::uint8_t* bytes, int n) {
  std::uint32_t w = write_.load(std::memory_order_relaxed);
  // Room is not checked here; a caller that stores more than the free space overwrites unread
  // bytes.
  for (int i = 0; i < n; ++i) {
    data_[w] = bytes[i];
    w = (w + 1) % kSize;
  }
  write_.store(w, std::memory_order_release);
  // Taking the lock orders the store before a waiter's check, so no wake-up is lost.
  { std::lock_guard lock(waitMutex_); }
  arrived_.notify_one();
}

std::optional<std::uint8_t> MyQueue::TryGet() {
  const std::uint32_t r = read_.load(std::memory_order_relaxed);
  if (r == write_.load(std::memory_order_acquire)) return std::nullopt;
  const std::uint8_t b = data_[r];
  read_.store((r + 1) % kSize, std::memory_order_release);
  return b;
}

bool MyQueue::WaitNotEmpty(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(waitMutex_);
  return arrived_.wait_until(lock, deadline, [this] { return !IsEmpty(); });
}

std::optional<std::uint8_t> MyQueue::Get() {
  // A byte seen by the wait is still there for TryGet, since only the owner thread takes bytes
  // out.
  if (!WaitNotEmpty(std::chrono::steady_clock::now() + timeout_)) return std::nullopt;
  return TryGet();
}

int MyQueue::GetCount() const {
  const std::uint32_t w = write_.load(std::memory_order_acquire);
  const std::uint32_t r = read_.load(std::memory_order_acquire);
  // Adding kSize keeps the unsigned difference right across the wrap: write 5 and read 4090 give
  // (5 + 4096 - 4090) % 4096 = 11 queued bytes.
  return static_cast<int>((w + kSize - r) % kSize);
}
