// The receive queue and the serial port object against a pseudo-terminal.
#include "configutil/ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/pty_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(MyQueue, HoldsAtMost4095AndCountsAcrossTheWrap) {
  MyQueue q;
  EXPECT_TRUE(q.IsEmpty());
  for (int i = 0; i < 4000; ++i) q.Put(static_cast<std::uint8_t>(i));
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(q.TryGet(), static_cast<std::uint8_t>(i));
  // The indices now sit near the end: the next bytes wrap from 4095 to 0.
  for (int i = 0; i < 4095; ++i) q.Put(static_cast<std::uint8_t>(i * 7));
  EXPECT_EQ(q.GetCount(), 4095);
  for (int i = 0; i < 4095; ++i) ASSERT_EQ(q.TryGet(), static_cast<std::uint8_t>(i * 7)) << i;
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.GetCount(), 0);
}

TEST(MyQueue, GetTellsAZeroByteFromATimeOut) {
  MyQueue q;
  q.SetReadTimeout(30ms);
  q.Put(0x00);
  EXPECT_EQ(q.Get(), std::optional<std::uint8_t>(0));
  const auto start = Clock::now();
  EXPECT_EQ(q.Get(), std::nullopt);
  EXPECT_GE(Clock::now() - start, 25ms);
  q.Clear();
  EXPECT_EQ(q.ReadTimeout(), 1000ms);
}

TEST(MyQueue, GetWakesWhenAByteArrives) {
  MyQueue q;
  q.SetReadTimeout(5000ms);
  std::thread producer([&] {
    std::this_thread::sleep_for(20ms);
    q.Put(0x42);
  });
  EXPECT_EQ(q.Get(), std::optional<std::uint8_t>(0x42));
  producer.join();
}

// Waits until the queue holds n bytes.
bool WaitCount(CPorts& p, int n, std::chrono::milliseconds bound = 5s) {
  const auto end = Clock::now() + bound;
  while (p.Queue().GetCount() < n && Clock::now() < end) p.Queue().WaitNotEmpty(Clock::now() + 20ms);
  return p.Queue().GetCount() >= n;
}

TEST(CPorts, WritesAndQueuesWhatTheLineBrings) {
  sim::PtyPeer peer(nullptr);
  CPorts port;
  ASSERT_TRUE(port.Open(peer.SlavePath(), 9600));
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.PortName(), peer.SlavePath());
  const std::uint8_t out[] = {0x10, 0x05, 0x00, 0xFF};
  EXPECT_EQ(port.Write(out), 4);
  ASSERT_TRUE(peer.WaitReceived(4, 5s));
  EXPECT_EQ(peer.Received(), (sim::Bytes{0x10, 0x05, 0x00, 0xFF}));

  sim::Bytes in(3000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 13);
  peer.WriteToHost(in);
  ASSERT_TRUE(WaitCount(port, 3000));
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(port.Queue().TryGet(), in[i]) << i;

  const auto start = Clock::now();
  EXPECT_TRUE(port.Close());
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Write(out), 0);
  EXPECT_FALSE(port.Close());
}

// The receive thread's wait for bytes leaves the port free: a write spaced as the programs space them (the
// thread is back in its wait each time) goes out at once instead of queueing behind that wait. The bound is
// far above a write's own cost and far below the wait it used to queue behind.
TEST(CPorts, WritesDoNotWaitBehindTheReceiveThread) {
  sim::PtyPeer peer(nullptr);
  CPorts port;
  ASSERT_TRUE(port.Open(peer.SlavePath(), 115200));
  const std::uint8_t out[] = {0x10, 0x05};
  std::vector<Clock::duration> took;
  for (int i = 0; i < 21; ++i) {
    std::this_thread::sleep_for(5ms);
    const auto start = Clock::now();
    ASSERT_EQ(port.Write(out), 2);
    took.push_back(Clock::now() - start);
  }
  std::sort(took.begin(), took.end());
  EXPECT_LT(took[took.size() / 2], 25ms);
  ASSERT_TRUE(peer.WaitReceived(2 * 21, 5s));
}

TEST(CPorts, RefusesWhatItCannotOpen) {
  CPorts never;
  EXPECT_FALSE(never.Close());
  EXPECT_FALSE(never.Open("/nonexistent/tty", 9600));
  EXPECT_FALSE(never.IsOpen());
  sim::PtyPeer peer(nullptr);
  EXPECT_FALSE(never.Open(peer.SlavePath(), 9600, 8, 0, 0, 1));  // no hardware handshake on offer
  EXPECT_FALSE(never.Open(peer.SlavePath(), 12345));
  // A port held by another owner is refused (exclusive open).
  CPorts first, second;
  ASSERT_TRUE(first.Open(peer.SlavePath(), 9600));
  EXPECT_FALSE(second.Open(peer.SlavePath(), 9600));
}

TEST(CPorts, FullQueueDropsWholeReadsAndSaysSoOnce) {
  sim::PtyPeer peer(nullptr);
  CPorts port;
  std::atomic<int> told{0};
  port.onQueueFull = [&] { ++told; };
  ASSERT_TRUE(port.Open(peer.SlavePath(), 115200));
  peer.WriteToHost(sim::Bytes(4000, 0x11));
  ASSERT_TRUE(WaitCount(port, 4000));
  peer.WriteToHost(sim::Bytes(200, 0x22));  // no room for these
  const auto end = Clock::now() + 5s;
  while (port.DroppedBytes() < 200 && Clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(port.DroppedBytes(), 200u);
  EXPECT_EQ(port.Queue().GetCount(), 4000);
  EXPECT_EQ(told.load(), 1);
  // Room again: later bytes are queued.
  for (int i = 0; i < 4000; ++i) port.Queue().TryGet();
  peer.WriteToHost(sim::Bytes{0x33});
  ASSERT_TRUE(WaitCount(port, 1));
  EXPECT_EQ(port.Queue().TryGet(), std::optional<std::uint8_t>(0x33));
}

TEST(CPorts, OpenClearsOldBytes) {
  sim::PtyPeer peer(nullptr);
  CPorts port;
  ASSERT_TRUE(port.Open(peer.SlavePath(), 9600));
  peer.WriteToHost({1, 2, 3});
  ASSERT_TRUE(WaitCount(port, 3));
  ASSERT_TRUE(port.Close());
  ASSERT_TRUE(port.Open(peer.SlavePath(), 9600));
  EXPECT_TRUE(port.Queue().IsEmpty());
}

}  // namespace
