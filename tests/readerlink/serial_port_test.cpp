// The serial port functions over a real pseudo-terminal: the code under test opens the slave side, the
// simulated reader drives the master side, so every byte crosses the kernel's tty layer.
#include "readerlink/serial_port.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "readerlink/links.h"
#include "sim/echo_model.h"
#include "sim/pty_peer.h"

using namespace readerlink;
using namespace std::chrono_literals;
using sim::EchoModel;
using sim::PtyFaults;
using sim::PtyPeer;
using Clock = std::chrono::steady_clock;

namespace {

Bytes Pattern(std::size_t n, std::uint8_t start = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A caller buffer with guard bytes behind its capacity: a write past the span shows up as a changed guard.
struct GuardedBuffer {
  static constexpr std::uint8_t kGuard = 0xA5;
  explicit GuardedBuffer(std::size_t capacity) : capacity(capacity), storage(capacity + 16, kGuard) {}
  ByteSpan span() { return ByteSpan(storage.data(), capacity); }
  Bytes first(int n) const { return Bytes(storage.begin(), storage.begin() + n); }
  bool GuardsIntact() const {
    for (std::size_t i = capacity; i < storage.size(); ++i)
      if (storage[i] != kGuard) return false;
    return true;
  }
  std::size_t capacity;
  Bytes storage;
};

// A port opened on a fresh pseudo-terminal; the far end answers CommandFrames when it has a model.
class SerialLine : public ::testing::Test {
 protected:
  explicit SerialLine(bool withReader = false)
      : echo_(withReader ? std::make_shared<EchoModel>() : nullptr), peer_(echo_) {}

  void SetUp() override {
    h_ = OpenComPort(peer_.SlavePath().c_str(), 9600);
    ASSERT_NE(h_, kInvalidHandle);
  }
  void TearDown() override {
    if (h_ != kInvalidHandle) {
      EXPECT_EQ(CloseComPort(h_), 0);
    }
  }

  // Sends bytes from the reader and waits until the host has them all queued.
  void Queue(const Bytes& bytes) {
    const int before = ComGetQueued(h_);
    peer_.WriteToHost(bytes);
    WaitQueued(before + static_cast<int>(bytes.size()));
  }
  void WaitQueued(int n) {
    const auto end = Clock::now() + 5s;
    while (ComGetQueued(h_) < n && Clock::now() < end) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(ComGetQueued(h_), n);
  }

  std::shared_ptr<EchoModel> echo_;
  PtyPeer peer_;
  DevHandle h_ = kInvalidHandle;
};

class SerialReader : public SerialLine {
 protected:
  SerialReader() : SerialLine(true) {}
};

// Fault settings of the simulated reader, one knob each.
PtyFaults Delayed(std::chrono::milliseconds d) {
  PtyFaults f;
  f.replyDelay = d;
  return f;
}
PtyFaults Split(std::chrono::milliseconds gap) {
  PtyFaults f;
  f.splitGap = gap;
  return f;
}
PtyFaults Silent() {
  PtyFaults f;
  f.silent = true;
  return f;
}
PtyFaults Truncated(int n) {
  PtyFaults f;
  f.truncateReplyTo = n;
  return f;
}
PtyFaults Appended(Bytes extra) {
  PtyFaults f;
  f.appendToReply = std::move(extra);
  return f;
}

// Puts the line into the cooked terminal mode a fresh tty has, so a test sees what opening the port changes.
void CookLine(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  tio.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  tio.c_iflag |= ICRNL | IXON;
  tio.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
  close(fd);
}

// The exclusive flag of the tty (a privileged process may still open it; flock keeps it out then).
int ExclusiveFlag(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == EBUSY ? 1 : -1;
  int excl = -1;
  if (ioctl(fd, TIOCGEXCL, &excl) != 0) excl = -1;
  close(fd);
  return excl;
}

int EntryCount(const char* dir) {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}
int OpenFdCount() {
  return EntryCount("/proc/self/fd");
}
int ThreadCount() {
  return EntryCount("/proc/self/task");
}

}  // namespace

// ---- opening
// -------------------------------------------------------------------------------------------------

TEST(OpenComPort, AcceptedSpeedsSetRaw8N1AtThatSpeed) {
  const struct {
    unsigned baud;
    speed_t code;
  } cases[] = {{4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {115200, B115200}};
  PtyPeer peer(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    CookLine(peer.SlavePath());
    DevHandle h = OpenComPort(peer.SlavePath().c_str(), c.baud);
    ASSERT_NE(h, kInvalidHandle);
    termios tio{};
    ASSERT_TRUE(peer.SlaveTermios(tio));
    EXPECT_EQ(cfgetospeed(&tio), c.code);
    EXPECT_EQ(cfgetispeed(&tio), c.code);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ISIG | ECHO | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(CloseComPort(h), 0);
  }
}

// Refused speeds never touch the path; a path that is no terminal is opened, refused and closed again.
TEST(OpenComPort, RefusesOtherSpeedsBeforeOpeningAndNonTerminals) {
  char dir[] = "/tmp/serialtestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/not-a-port";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(inotify_add_watch(in, file.c_str(), IN_OPEN), 0);
  auto opened = [&] {
    alignas(inotify_event) char buf[4096];
    bool any = false;
    while (read(in, buf, sizeof buf) > 0) any = true;
    return any;
  };
  const int fdsBefore = OpenFdCount();

  for (unsigned baud : {57600u, 128000u, 0u, 110u, 9601u}) {
    SCOPED_TRACE(baud);
    EXPECT_EQ(OpenComPort(file.c_str(), baud), kInvalidHandle);
    EXPECT_FALSE(opened());
  }
  EXPECT_EQ(OpenComPort(file.c_str(), 9600), kInvalidHandle);
  EXPECT_TRUE(opened());  // it was tried, and refused as no terminal
  EXPECT_EQ(OpenComPort((std::string(dir) + "/absent").c_str(), 9600), kInvalidHandle);
  EXPECT_EQ(OpenComPort(nullptr, 9600), kInvalidHandle);
  EXPECT_EQ(OpenComPort("", 9600), kInvalidHandle);
  EXPECT_EQ(OpenFdCount(), fdsBefore);

  close(in);
  std::filesystem::remove_all(dir);
}

TEST(OpenComPort, IsExclusiveAndThePathCanBeOpenedAgainAfterClose) {
  PtyPeer peer(nullptr);
  DevHandle first = OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_NE(first, kInvalidHandle);
  EXPECT_EQ(ExclusiveFlag(peer.SlavePath()), 1);
  EXPECT_EQ(OpenComPort(peer.SlavePath().c_str(), 9600), kInvalidHandle);
  EXPECT_EQ(OpenComPort(peer.SlavePath().c_str(), 115200), kInvalidHandle);
  EXPECT_EQ(CloseComPort(first), 0);
  EXPECT_EQ(CloseComPort(first), 3);
  EXPECT_EQ(ExclusiveFlag(peer.SlavePath()), 0);  // given up, though the peer keeps the line alive
  // As after a reader restart: the same path opens again and carries bytes.
  DevHandle again = OpenComPort(peer.SlavePath().c_str(), 115200);
  ASSERT_NE(again, kInvalidHandle);
  EXPECT_NE(again, first);  // numbers are not reused
  const Bytes b{0x00, 0x01, 0x41};
  EXPECT_EQ(ComWrite(again, b), 0);
  EXPECT_TRUE(peer.WaitReceived(3, 2s));
  EXPECT_EQ(CloseComPort(again), 0);
}

// A wait for input that is still running when the port is closed must not keep the port claimed: the reader
// is opened again at once (as after its restart), and input on the line still ends the old wait.
TEST(OpenComPort, ACloseDuringAWaitLeavesThePathFreeAtOnce) {
  PtyPeer peer(nullptr);
  DevHandle first = OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_NE(first, kInvalidHandle);
  std::atomic<int> waited{-1};
  std::thread waiter([&] { waited = ComWaitInput(first, 20000); });
  std::this_thread::sleep_for(100ms);  // the waiter is in its wait
  EXPECT_EQ(CloseComPort(first), 0);
  DevHandle again = OpenComPort(peer.SlavePath().c_str(), 9600);
  EXPECT_NE(again, kInvalidHandle);
  EXPECT_EQ(waited.load(), -1);  // the old wait still runs
  peer.WriteToHost({0x06});
  waiter.join();
  if (again != kInvalidHandle) {
    EXPECT_EQ(CloseComPort(again), 0);
  }
}

// ---- handles
// -------------------------------------------------------------------------------------------------

TEST(SerialHandles, UnknownClosedAndHidHandlesAreRejectedBeforeAnyIo) {
  PtyPeer peer(nullptr);
  DevHandle closed = OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_NE(closed, kInvalidHandle);
  ASSERT_EQ(CloseComPort(closed), 0);
  DevHandle hid = RegisterLink(std::make_shared<Link>(LinkKind::Hid));

  Bytes buf(64);
  int len = -7;
  std::uint8_t b = 0;
  const Bytes req{0x00, 0x01, 0x41};
  for (DevHandle h : {kNoDevice, kInvalidHandle, DevHandle{987654321}, closed, hid}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(ComSetMode(h, "9600,n,8,1"), 3);
    EXPECT_EQ(ComSetTimeouts(h, 1, 1, 1, 1, 1), 3);
    EXPECT_EQ(ComSetBuffers(h, 2048, 1024), 3);
    EXPECT_EQ(ComWrite(h, req), 3);
    EXPECT_EQ(ComReadByte(h, &b), 3);
    EXPECT_EQ(ComRead(h, buf), 3);
    EXPECT_EQ(ComGetQueued(h), 0);
    EXPECT_EQ(ComWaitInput(h, 100), 3);
    EXPECT_EQ(ComPurgeRx(h), 3);
    EXPECT_EQ(ComPurgeTx(h), 3);
    EXPECT_EQ(ComReadLenFrame(h, buf, &len, 100), 3);
    EXPECT_EQ(ComReadStxFrame(h, buf, &len, 100), 3);
    EXPECT_EQ(ComReadStxFrameLong(h, buf, &len, 100), 3);
    EXPECT_EQ(ComReadAtLeast(h, buf, &len, 1, 100), 3);
    EXPECT_EQ(SerialExchange(h, req, buf, &len, 100), ResultBadParam);
    EXPECT_EQ(SerialExchangeMinLen(h, req, buf, &len, 1, 100), ResultBadParam);
    EXPECT_EQ(SendComCmd(h, req, 100), ResultBadParam);
    EXPECT_EQ(RecvComData(h, buf, &len, 100), ResultBadParam);
    EXPECT_EQ(CloseComPort(h), 3);
  }
  EXPECT_EQ(LinkKindOf(hid), LinkKind::Hid);  // CloseComPort left the HID link alone
  UnregisterLink(hid, LinkKind::Hid);
}

// ---- line settings
// -------------------------------------------------------------------------------------------

TEST_F(SerialLine, SetModeAppliesValidTextsAndRefusesTheRest) {
  ASSERT_EQ(ComSetMode(h_, "19200,E,7,2"), 0);
  termios tio{};
  ASSERT_TRUE(peer_.SlaveTermios(tio));
  // A pseudo-terminal keeps CS8 and no parity whatever is asked; the other bits show what was set.
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB), static_cast<tcflag_t>(CSTOPB));
  ASSERT_EQ(ComSetMode(h_, "38400,o,8,1"), 0);
  ASSERT_TRUE(peer_.SlaveTermios(tio));
  EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB), static_cast<tcflag_t>(PARODD));

  for (const char* bad : {"", "9600", "9600,n,8", "9600,n,8,1,", "9600,x,8,1", "9600,n,9,1", "9600,n,4,1",
                          "9600,n,8,3", "abc,n,8,1", "-9600,n,8,1", "9600 ,n,8,1", "128000,n,8,1", ",,,"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ComSetMode(h_, bad), 3);
  }
  EXPECT_EQ(ComSetMode(h_, nullptr), 3);
  ASSERT_TRUE(peer_.SlaveTermios(tio));
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B38400));  // a refused text changed nothing
  EXPECT_EQ(ComSetBuffers(h_, 2048, 1024), 0);
}

// Frame bytes that a cooked line would take as signals, line ends or flow control cross unchanged both ways.
TEST_F(SerialLine, ControlBytesCrossUnchangedBothWays) {
  ASSERT_EQ(CloseComPort(h_), 0);
  CookLine(peer_.SlavePath());
  h_ = OpenComPort(peer_.SlavePath().c_str(), 9600);
  ASSERT_NE(h_, kInvalidHandle);
  const Bytes bytes{0x03, 0x0D, 0x11, 0x13, 0x0A, 0x00, 0x04, 0x1A, 0x1C, 0x7F, 0x0D, 0x0A, 0xFF, 0x03};
  ASSERT_EQ(ComWrite(h_, bytes), 0);
  ASSERT_TRUE(peer_.WaitReceived(bytes.size(), 2s));
  EXPECT_EQ(peer_.Received(), bytes);

  Queue(bytes);
  Bytes got(bytes.size());
  ASSERT_EQ(ComRead(h_, got), 0);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(ComGetQueued(h_), 0);
}

TEST_F(SerialLine, ReadsObeyTheLineTimeouts) {
  std::uint8_t b = 0;
  auto start = Clock::now();
  EXPECT_EQ(ComReadByte(h_, &b), 3);  // the time-outs set at open: 400 + 400 ms for one byte
  EXPECT_GE(Clock::now() - start, 800ms);
  EXPECT_LT(Clock::now() - start, 5s);

  ASSERT_EQ(ComSetTimeouts(h_, 2000, 0, 150, 40, 400), 0);
  start = Clock::now();
  EXPECT_EQ(ComReadByte(h_, &b), 3);
  EXPECT_GE(Clock::now() - start, 150ms);

  Queue({0x5A, 0x01, 0x02});
  EXPECT_EQ(ComReadByte(h_, &b), 0);
  EXPECT_EQ(b, 0x5A);
  Bytes two(2);
  EXPECT_EQ(ComRead(h_, two), 0);
  EXPECT_EQ(two, (Bytes{0x01, 0x02}));
  Queue({0x07});
  Bytes three(3);
  EXPECT_EQ(ComRead(h_, three), 3);  // fewer bytes than asked within the time

  // Bytes that come in pieces within the time complete the read: a time long enough that a busy machine
  // cannot let it run out before the pieces are written.
  ASSERT_EQ(ComSetTimeouts(h_, 2000, 0, 10000, 40, 400), 0);
  std::thread late([&] {
    std::this_thread::sleep_for(30ms);
    peer_.WriteToHost({0x10, 0x11});
    std::this_thread::sleep_for(30ms);
    peer_.WriteToHost({0x12});
  });
  EXPECT_EQ(ComRead(h_, three), 0);
  late.join();
  EXPECT_EQ(three, (Bytes{0x10, 0x11, 0x12}));
}

TEST_F(SerialLine, QueuedCountAndPurge) {
  EXPECT_EQ(ComGetQueued(h_), 0);
  Queue(Pattern(37));
  EXPECT_EQ(ComPurgeRx(h_), 0);
  EXPECT_EQ(ComGetQueued(h_), 0);
  EXPECT_EQ(ComPurgeTx(h_), 0);
}

// A receive thread waits for input without holding the port: a write from another thread goes out while the
// wait goes on, and the wait ends when bytes come (bytes a timed read left staged count as waiting).
TEST_F(SerialLine, WaitForInputLeavesThePortFreeForWrites) {
  std::atomic<int> waited{-1};
  std::thread receiver([&] { waited = ComWaitInput(h_, 20000); });
  std::this_thread::sleep_for(100ms);  // the receiver is in its wait
  EXPECT_EQ(ComWrite(h_, Bytes{0x10, 0x05}), 0);
  EXPECT_TRUE(peer_.WaitReceived(2, 5s));
  EXPECT_EQ(waited.load(), -1);  // still waiting: the write did not need it to end
  peer_.WriteToHost({0x06});
  receiver.join();
  EXPECT_EQ(waited.load(), 0);
  std::uint8_t b = 0;
  ASSERT_EQ(ComReadByte(h_, &b), 0);
  EXPECT_EQ(b, 0x06);

  const auto start = Clock::now();
  EXPECT_EQ(ComWaitInput(h_, 60), 3);  // nothing queued: the whole wait
  EXPECT_GE(Clock::now() - start, 55ms);
  // A frame cut short leaves its last byte staged; the line itself is then empty.
  Queue({0x02, 0x05, 0xAA});
  Bytes frame(16);
  int len = 0;
  ASSERT_EQ(ComReadStxFrame(h_, frame, &len, 60), 3);
  ASSERT_EQ(ComGetQueued(h_), 1);
  EXPECT_EQ(ComWaitInput(h_, 20000), 0);
}

// ---- timed readers
// -------------------------------------------------------------------------------------------

TEST_F(SerialLine, ReadLenFrame) {
  const struct Case {
    const char* name;
    Bytes queued;
    std::size_t capacity;
    unsigned timeoutMs;
    int result;
    int len;          // on success
    int queuedAfter;  // bytes still waiting after the call
  } cases[] = {
      {"exact frame", {0x00, 0x05, 1, 2, 3, 4, 5}, 64, 1000, 0, 7, 0},
      {"one byte more than announced", {0x00, 0x05, 1, 2, 3, 4, 5, 6}, 64, 1000, 3, 0, 6},
      {"empty body", {0x00, 0x00}, 64, 1000, 0, 2, 0},
      {"frame fills the buffer", {0x00, 0x04, 1, 2, 3, 4}, 6, 1000, 0, 6, 0},
      {"frame one byte over the buffer, drained", {0x00, 0x05, 1, 2, 3, 4, 5}, 6, 1000, 3, 0, 0},
      {"long frame drained", Concat({0x01, 0x00}, Pattern(256)), 30, 1000, 3, 0, 0},
      {"hostile length, rest drained", Concat({0xFF, 0xFF}, Pattern(40)), 30, 150, 3, 0, 0},
      {"body missing", {0x00, 0x05, 1, 2}, 64, 150, 3, 0, 2},
      {"header only half", {0x00}, 64, 150, 3, 0, 1},
      {"buffer below a header", {0x00, 0x00}, 1, 1000, 3, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPurgeRx(h_);
    Queue(c.queued);
    GuardedBuffer buf(c.capacity);
    int len = -1;
    EXPECT_EQ(ComReadLenFrame(h_, buf.span(), &len, c.timeoutMs), c.result);
    if (c.result == 0) {
      EXPECT_EQ(len, c.len);
      EXPECT_EQ(buf.first(len), Bytes(c.queued.begin(), c.queued.begin() + c.len));
    }
    EXPECT_EQ(ComGetQueued(h_), c.queuedAfter);
    EXPECT_TRUE(buf.GuardsIntact());
  }
}

TEST_F(SerialLine, TimedReadersFailAtOnceOnTimeoutZeroWithoutReading) {
  Queue({0x02, 0x00, 0x03, 0x01});
  Bytes buf(64);
  int len = -1;
  EXPECT_EQ(ComReadLenFrame(h_, buf, &len, 0), 3);
  EXPECT_EQ(ComReadStxFrame(h_, buf, &len, 0), 3);
  EXPECT_EQ(ComReadStxFrameLong(h_, buf, &len, 0), 3);
  EXPECT_EQ(ComReadAtLeast(h_, buf, &len, 1, 0), 3);
  EXPECT_EQ(ComGetQueued(h_), 4);
  EXPECT_EQ(ComReadLenFrame(h_, buf, nullptr, 100), 3);
  EXPECT_EQ(ComGetQueued(h_), 4);
}

TEST_F(SerialLine, ReadStxFrame) {
  Bytes buf(64);
  int len = -1;
  // Not an STX reply: two bytes are taken and it fails.
  Queue({0x06, 0x02, 0x32, 0x30, 0x03, 0x01});
  EXPECT_EQ(ComReadStxFrame(h_, buf, &len, 500), 3);
  EXPECT_EQ(ComGetQueued(h_), 4);
  ComPurgeRx(h_);

  // One frame; what follows it stays queued for the next read.
  const Bytes frame{0x02, 0x02, 0x32, 0x30, 0x03, 0x01};
  Queue(Concat(frame, {0x02, 0x00, 0x03, 0x01}));
  EXPECT_EQ(ComReadStxFrame(h_, buf, &len, 500), 0);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), frame);
  EXPECT_EQ(ComGetQueued(h_), 4);
  EXPECT_EQ(ComReadStxFrame(h_, buf, &len, 500), 0);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(ComGetQueued(h_), 0);

  // A frame that does not fit is refused and drained.
  GuardedBuffer small(6);
  Queue(Concat({0x02, 0x05}, Pattern(7)));
  EXPECT_EQ(ComReadStxFrame(h_, small.span(), &len, 500), 3);
  EXPECT_TRUE(small.GuardsIntact());
  EXPECT_EQ(ComGetQueued(h_), 0);
}

TEST_F(SerialLine, ReadStxFrameLongCompletesOnOneWholeFrame) {
  Bytes buf(64);
  int len = -1;
  const Bytes frame{0x02, 0x03, 'V', '1', '2', 0x03, CalcBcc(Bytes{0x02, 0x03, 'V', '1', '2', 0x03})};
  Queue(frame);
  auto start = Clock::now();
  EXPECT_EQ(ComReadStxFrameLong(h_, buf, &len, 3000), 0);
  EXPECT_LT(Clock::now() - start, 1500ms);  // it does not wait for bytes that never come
  EXPECT_EQ(len, 7);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), frame);

  // Whatever followed the frame goes with it.
  Queue(Concat(frame, {0xEE, 0xEE}));
  EXPECT_EQ(ComReadStxFrameLong(h_, buf, &len, 3000), 0);
  EXPECT_EQ(len, 7);
  EXPECT_EQ(ComGetQueued(h_), 0);

  // A frame missing its check byte runs into the time-out.
  Queue(Bytes(frame.begin(), frame.end() - 1));
  EXPECT_EQ(ComReadStxFrameLong(h_, buf, &len, 150), 3);
}

TEST_F(SerialLine, ReadAtLeastStopsStoringAtCapacity) {
  GuardedBuffer buf(16);
  int len = -1;
  Queue(Pattern(10));
  EXPECT_EQ(ComReadAtLeast(h_, buf.span(), &len, 4, 500), 0);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(buf.first(len), Pattern(10));

  Queue(Pattern(40, 0x80));
  EXPECT_EQ(ComReadAtLeast(h_, buf.span(), &len, 4, 500), 0);
  EXPECT_EQ(len, 16);
  EXPECT_EQ(buf.first(len), Pattern(16, 0x80));
  EXPECT_EQ(ComGetQueued(h_), 0);  // the excess is dropped
  EXPECT_TRUE(buf.GuardsIntact());

  Queue(Pattern(3));
  EXPECT_EQ(ComReadAtLeast(h_, buf.span(), &len, 4, 150), 3);   // too few within the time
  EXPECT_EQ(ComReadAtLeast(h_, buf.span(), &len, 17, 150), 3);  // can never fit
}

TEST(CalcBcc, XorOfTheBytes) {
  const struct {
    Bytes bytes;
    std::uint8_t bcc;
  } cases[] = {
      {{0x02, 0x02, 0x32, 0x30, 0x03}, 0x01},
      {{0x02, 0x02, 0x30, 0x33, 0x03}, 0x00},
      {{}, 0x00},
      {{0xFF}, 0xFF},
      {{0x55, 0xAA, 0x0F}, 0xF0},
  };
  for (const auto& c : cases) EXPECT_EQ(CalcBcc(c.bytes), c.bcc);
}

// ---- exchanges
// -----------------------------------------------------------------------------------------------

TEST_F(SerialReader, ExchangePurgesStaleInputBeforeWriting) {
  Queue({0x00, 0x02, 0x99, 'Y'});  // a late reply of an earlier command
  const Bytes request{0x00, 0x02, 0x41, 0x01};
  Bytes reply(30);
  int len = -1;
  ASSERT_EQ(SerialExchange(h_, request, reply, &len, 1000), ResultOk);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + len), EchoModel::OkReply(0x41));
  EXPECT_EQ(peer_.Received(), request);
}

// The receive thread was stopped inside a card text that is still arriving. Every command road drops what is
// left of it until the line is quiet before it writes, so its reply is its own and no byte of the text is
// taken for it; the serial reader's commands call the same drop themselves.
TEST_F(SerialReader, EveryCommandDropsTheRestOfACutMessageFirst) {
  const Bytes request{0x00, 0x02, 0x41, 0x01};
  const struct {
    const char* what;
    std::function<std::optional<Bytes>()> command;  // the reply it took; none for a road that reads none
  } cases[] = {
      {"exchange",
       [&]() -> std::optional<Bytes> {
         Bytes reply(30);
         int len = 0;
         EXPECT_EQ(SerialExchange(h_, request, reply, &len, 5000), ResultOk);
         return Bytes(reply.begin(), reply.begin() + len);
       }},
      {"exchange of a firmware packet",
       [&]() -> std::optional<Bytes> {
         Bytes reply(64);
         int len = 0;
         EXPECT_EQ(SerialExchangeMinLen(h_, request, reply, &len, 4, 5000), ResultOk);
         return Bytes(reply.begin(), reply.begin() + len);
       }},
      {"raw send and read",
       [&]() -> std::optional<Bytes> {
         EXPECT_EQ(SendComCmd(h_, request, 5000), ResultOk);
         Bytes reply(64);
         int len = 0;
         EXPECT_EQ(RecvComData(h_, reply, &len, 2000), ResultOk);
         return Bytes(reply.begin(), reply.begin() + len);
       }},
      {"the drop alone",
       [&]() -> std::optional<Bytes> {
         ComDropCutMessage(h_, 5000);
         return std::nullopt;
       }},
  };
  const Bytes text(150, '7');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The line counts as quiet after 300 ms: a text paced a byte a millisecond keeps it busy even when a
    // busy machine holds the peer up now and then.
    ComMarkMessageCut(h_, {300, 10000, true});
    const std::size_t before = peer_.SentToHost();
    peer_.WriteToHostPaced(text, 1ms);
    const std::optional<Bytes> reply = c.command();
    EXPECT_GE(peer_.SentToHost() - before, text.size()) << "the command did not wait for the text to end";
    if (reply) {
      EXPECT_EQ(*reply, EchoModel::OkReply(0x41));
    }
    EXPECT_EQ(ComGetQueued(h_), 0);
  }
}

TEST_F(SerialReader, ExchangeRejectsArgumentsWithoutTouchingTheLine) {
  Queue({0xAB, 0xCD});
  const Bytes request{0x00, 0x01, 0x41};
  Bytes reply(30);
  int len = -1;
  EXPECT_EQ(SerialExchange(h_, {}, reply, &len, 1000), ResultBadParam);
  EXPECT_EQ(SerialExchange(h_, request, reply, &len, 0), ResultBadParam);
  EXPECT_EQ(SerialExchange(h_, request, reply, &len, -5), ResultBadParam);
  EXPECT_EQ(SerialExchange(h_, request, reply, nullptr, 1000), ResultBadParam);
  EXPECT_EQ(SerialExchange(h_, request, {}, &len, 1000), ResultBadParam);
  EXPECT_EQ(SerialExchangeMinLen(h_, request, reply, &len, 0, 1000), ResultBadParam);
  EXPECT_EQ(SendComCmd(h_, request, 0), ResultBadParam);
  EXPECT_EQ(SendComCmd(h_, {}, 100), ResultBadParam);
  EXPECT_EQ(RecvComData(h_, reply, &len, 0), ResultBadParam);
  EXPECT_EQ(RecvComData(h_, reply, nullptr, 100), ResultBadParam);
  EXPECT_EQ(RecvComData(h_, {}, &len, 100), ResultBadParam);
  EXPECT_EQ(ComGetQueued(h_), 2);  // nothing purged
  // Nothing was written: the first bytes the reader sees are those of the next real request.
  ASSERT_EQ(SerialExchange(h_, request, reply, &len, 1000), ResultOk);
  EXPECT_EQ(peer_.Received(), request);
}

TEST_F(SerialReader, ExchangeOutcomeByReplyShape) {
  const struct Case {
    const char* name;
    PtyFaults faults;
    Bytes reply;
    int timeoutMs;
    ReaderResult result;
  } cases[] = {
      {"prompt reply", {}, {0x00, 0x04, 0x41, 'Y', 0x10, 0x20}, 1000, ResultOk},
      {"late reply within the time", Delayed(100ms), {0x00, 0x02, 0x41, 'Y'}, 2000, ResultOk},
      {"reply in pieces", Split(15ms), {0x00, 0x04, 0x41, 'Y', 0x10, 0x20}, 2000, ResultOk},
      {"silent reader", Silent(), {0x00, 0x02, 0x41, 'Y'}, 150, ResultFailed},
      {"truncated reply", Truncated(3), {0x00, 0x02, 0x41, 'Y'}, 150, ResultFailed},
      {"extra bytes after the reply", Appended({0x00}), {0x00, 0x02, 0x41, 'Y'}, 1000, ResultFailed},
      {"reply longer than the buffer", {}, Concat({0x00, 0x40}, Pattern(64)), 1000, ResultFailed},
  };
  const Bytes request{0x00, 0x01, 0x41};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.SetFaults(c.faults);
    echo_->SetReply(c.reply);
    GuardedBuffer reply(30);
    int len = -1;
    EXPECT_EQ(SerialExchange(h_, request, reply.span(), &len, c.timeoutMs), c.result);
    if (c.result == ResultOk) {
      EXPECT_EQ(len, static_cast<int>(c.reply.size()));
      EXPECT_EQ(reply.first(len), c.reply);
    }
    EXPECT_TRUE(reply.GuardsIntact());
  }
}

// Two threads sharing one port never take each other's replies.
TEST_F(SerialReader, ConcurrentExchangesDoNotInterleave) {
  echo_->SetReplyFn([](const Bytes& req) { return Bytes{0x00, 0x03, req[2], 'Y', req[3]}; });
  auto worker = [&](std::uint8_t cmd, int* failures) {
    for (int i = 0; i < 25; ++i) {
      const Bytes request{0x00, 0x02, cmd, static_cast<std::uint8_t>(i)};
      Bytes reply(30);
      int len = -1;
      if (SerialExchange(h_, request, reply, &len, 2000) != ResultOk || len != 5 || reply[2] != cmd ||
          reply[4] != i)
        ++*failures;
    }
  };
  int failuresA = 0, failuresB = 0;
  std::thread a(worker, 0x41, &failuresA);
  std::thread b(worker, 0x42, &failuresB);
  a.join();
  b.join();
  EXPECT_EQ(failuresA, 0);
  EXPECT_EQ(failuresB, 0);
}

TEST_F(SerialReader, ExchangeMinLenTakesWhatCameUpToCapacity) {
  echo_->SetReply(Pattern(10, 0x30));
  const Bytes request{0x00, 0x01, 0x50};
  GuardedBuffer reply(8);
  int len = -1;
  ASSERT_EQ(SerialExchangeMinLen(h_, request, reply.span(), &len, 4, 1000), ResultOk);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(reply.first(len), Pattern(8, 0x30));
  EXPECT_TRUE(reply.GuardsIntact());

  peer_.SetFaults(Silent());
  EXPECT_EQ(SerialExchangeMinLen(h_, request, reply.span(), &len, 4, 150), ResultFailed);
}

TEST_F(SerialLine, SendComCmdPurgesAndWritesTheBytes) {
  Queue({0x01, 0x02, 0x03});
  const Bytes data{0x02, 0x01, 0x56, 0x03, 0x56};
  EXPECT_EQ(SendComCmd(h_, data, 500), ResultOk);
  EXPECT_EQ(ComGetQueued(h_), 0);
  ASSERT_TRUE(peer_.WaitReceived(data.size(), 2s));
  EXPECT_EQ(peer_.Received(), data);
}

TEST_F(SerialLine, RecvComDataOnASilentLineWaitsItsTimeAndReturnsNothing) {
  Bytes buf(64);
  int len = -1;
  auto start = Clock::now();
  EXPECT_EQ(RecvComData(h_, buf, &len, 300), ResultOk);
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_EQ(len, 0);
}

TEST_F(SerialLine, RecvComDataCollectsWhatArrivesAndIsBoundedByCapacity) {
  Bytes buf(64);
  int len = -1;
  Queue({0x41, 0x42});
  // The call takes its whole time, long enough that a busy machine still writes the rest within it.
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    peer_.WriteToHost({0x43, 0x0D, 0x0A});
  });
  EXPECT_EQ(RecvComData(h_, buf, &len, 2000), ResultOk);
  later.join();
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), (Bytes{0x41, 0x42, 0x43, 0x0D, 0x0A}));

  // A chatty line: far more than the buffer holds.
  GuardedBuffer small(100);
  const Bytes flood = Pattern(3000, 7);
  Queue(flood);
  EXPECT_EQ(RecvComData(h_, small.span(), &len, 300), ResultOk);
  EXPECT_EQ(len, 100);
  EXPECT_EQ(small.first(len), Bytes(flood.begin(), flood.begin() + 100));
  EXPECT_TRUE(small.GuardsIntact());
  EXPECT_EQ(ComGetQueued(h_), 0);  // the rest was read and dropped
}

// ---- the peer itself
// -----------------------------------------------------------------------------------------

TEST(PtyPeerLifecycle, StopsPromptlyAndLeavesNothingBehind) {
  const int fdsBefore = OpenFdCount();
  const int threadsBefore = ThreadCount();
  auto start = Clock::now();
  {
    PtyPeer peer(std::make_shared<EchoModel>());
    peer.SetFaults(Delayed(10s));  // a reply still due when the peer goes
    DevHandle h = OpenComPort(peer.SlavePath().c_str(), 9600);
    ASSERT_NE(h, kInvalidHandle);
    Bytes reply(30);
    int len = -1;
    EXPECT_EQ(SerialExchange(h, Bytes{0x00, 0x01, 0x41}, reply, &len, 100), ResultFailed);
    EXPECT_EQ(CloseComPort(h), 0);
    peer.WriteToHost({0x01, 0x02});  // nobody has the line open: the bytes wait, the peer does not block
    start = Clock::now();
  }
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(OpenFdCount(), fdsBefore);
  // A joined thread has finished, but the kernel may list it under /proc/self/task a moment longer.
  for (const auto until = Clock::now() + 2s; ThreadCount() != threadsBefore && Clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ThreadCount(), threadsBefore);
}
