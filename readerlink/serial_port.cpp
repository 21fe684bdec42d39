#include "readerlink/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "readerlink/links.h"

namespace readerlink {
namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using std::chrono::milliseconds;

constexpr int kOk = 0;
constexpr int kFail = 3;
constexpr std::uint8_t kStx = 0x02;
constexpr std::size_t kChunk = 512;

struct Speed {
  unsigned baud;
  speed_t code;
};
// The speeds a port is opened with.
constexpr Speed kOpenSpeeds[] = {
    {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {115200, B115200}};
// A mode text may also name the other common rates.
constexpr Speed kModeSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                                 {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

template <std::size_t N>
std::optional<speed_t> SpeedCode(const Speed (&table)[N], unsigned baud) {
  for (const Speed& s : table)
    if (s.baud == baud) return s.code;
  return std::nullopt;
}

// A deadline ms from now; 0 ms means "no limit" where the line time-outs say so.
TimePoint After(std::uint64_t ms) {
  return SteadyClock::now() + milliseconds(ms);
}

enum class Wait { Ready, Timeout, Error };

// Blocks in poll() until fd is ready for events or the deadline passes. TimePoint::max() waits without limit.
Wait WaitFd(int fd, short events, TimePoint deadline) {
  for (;;) {
    int ms = -1;
    if (deadline != TimePoint::max()) {
      auto left = std::chrono::ceil<milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) return Wait::Timeout;
      ms = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Wait::Error;
    }
    if (r == 0) continue;  // the deadline is checked on the next turn
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return Wait::Error;  // the device is gone
    if (p.revents & events) return Wait::Ready;
  }
}

std::size_t KernelQueued(const Link& l) {
  int n = 0;
  if (::ioctl(l.fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

std::size_t Queued(const Link& l) {
  return l.rxStaged.size() + KernelQueued(l);
}

// Takes bytes off the line into the link's staging buffer until it holds t bytes. It never reads more than t
// bytes, so later bytes stay queued in the kernel, and poll() blocks while fewer than t have come. A count
// that reached t counts even when the deadline has just passed.
bool Stage(Link& l, std::size_t t, TimePoint deadline) {
  std::uint8_t chunk[kChunk];
  while (l.rxStaged.size() < t) {
    std::size_t want = std::min(t - l.rxStaged.size(), kChunk);
    ssize_t r = ::read(l.fd, chunk, want);
    if (r > 0) {
      l.rxStaged.insert(l.rxStaged.end(), chunk, chunk + r);
      continue;
    }
    if (r == 0) return false;  // hang-up
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (WaitFd(l.fd, POLLIN, deadline) != Wait::Ready) return false;
  }
  return true;
}

// Moves the first out.size() staged bytes to out (the caller staged at least that many).
void Take(Link& l, ByteSpan out) {
  std::copy_n(l.rxStaged.begin(), out.size(), out.begin());
  l.rxStaged.erase(l.rxStaged.begin(), l.rxStaged.begin() + static_cast<std::ptrdiff_t>(out.size()));
}

// Discards up to n bytes: staged ones first, then from the line as they come, until the deadline.
void Drain(Link& l, std::size_t n, TimePoint deadline) {
  std::size_t fromStage = std::min(n, l.rxStaged.size());
  l.rxStaged.erase(l.rxStaged.begin(), l.rxStaged.begin() + static_cast<std::ptrdiff_t>(fromStage));
  n -= fromStage;
  std::uint8_t chunk[kChunk];
  while (n > 0) {
    ssize_t r = ::read(l.fd, chunk, std::min(n, kChunk));
    if (r > 0) {
      n -= static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
    if (WaitFd(l.fd, POLLIN, deadline) != Wait::Ready) return;
  }
}

// Reads buf.size() bytes within the line time-outs (total: constant + multiplier per byte; interval: the
// longest gap after the first byte; 0 means no limit of that kind). Returns the count read.
std::size_t ReadWithTimeouts(Link& l, ByteSpan buf) {
  const auto& t = l.timeouts;
  const std::size_t n = buf.size();
  std::size_t got = std::min(n, l.rxStaged.size());
  Take(l, buf.first(got));
  const std::uint64_t totalMs = t.readConstant + std::uint64_t{t.readMultiplier} * n;
  const TimePoint total = totalMs > 0 ? After(totalMs) : TimePoint::max();
  TimePoint interval = TimePoint::max();
  if (got > 0 && t.readInterval > 0) interval = After(t.readInterval);
  while (got < n) {
    ssize_t r = ::read(l.fd, buf.data() + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      if (t.readInterval > 0) interval = After(t.readInterval);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    if (WaitFd(l.fd, POLLIN, std::min(total, interval)) != Wait::Ready) break;
  }
  return got;
}

int WriteLocked(Link& l, ConstByteSpan data) {
  if (l.fd < 0) return kFail;
  const auto& t = l.timeouts;
  const std::uint64_t totalMs = t.writeConstant + std::uint64_t{t.writeMultiplier} * data.size();
  const TimePoint deadline = totalMs > 0 ? After(totalMs) : TimePoint::max();
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t r = ::write(l.fd, data.data() + done, data.size() - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return kFail;
    if (WaitFd(l.fd, POLLOUT, deadline) != Wait::Ready) return kFail;
  }
  return kOk;
}

int PurgeRxLocked(Link& l) {
  l.rxStaged.clear();
  if (l.fd >= 0) ::tcflush(l.fd, TCIFLUSH);
  return kOk;
}

int PurgeTxLocked(Link& l) {
  if (l.fd >= 0) ::tcflush(l.fd, TCOFLUSH);
  return kOk;
}

// "9600,n,8,1": speed, parity (n, e, o), data bits (5-8), stop bits (1, 2).
struct LineMode {
  speed_t speed;
  char parity;
  int dataBits;
  int stopBits;
};

std::optional<LineMode> ParseMode(std::string_view text) {
  std::string_view field[4];
  for (int i = 0; i < 4; ++i) {
    auto comma = text.find(',');
    if ((comma == std::string_view::npos) != (i == 3)) return std::nullopt;
    field[i] = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  auto number = [](std::string_view s) -> std::optional<unsigned> {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
  };
  auto baud = number(field[0]);
  auto data = number(field[2]);
  auto stop = number(field[3]);
  if (!baud || !data || !stop || field[1].size() != 1) return std::nullopt;
  auto speed = SpeedCode(kModeSpeeds, *baud);
  char parity = static_cast<char>(field[1][0] | 0x20);
  if (!speed || (parity != 'n' && parity != 'e' && parity != 'o') || *data < 5 || *data > 8 ||
      (*stop != 1 && *stop != 2))
    return std::nullopt;
  return LineMode{*speed, parity, static_cast<int>(*data), static_cast<int>(*stop)};
}

int SetModeLocked(Link& l, const char* mode) {
  if (l.fd < 0 || !mode) return kFail;
  auto m = ParseMode(mode);
  if (!m) return kFail;
  termios tio{};
  if (::tcgetattr(l.fd, &tio) != 0) return kFail;
  // Raw: the frames carry 0x03, 0x0D, 0x11 and 0x13, which a cooked line would take as signals or flow
  // control.
  ::cfmakeraw(&tio);
  if (::cfsetispeed(&tio, m->speed) != 0 || ::cfsetospeed(&tio, m->speed) != 0) return kFail;
  constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= kSizes[m->dataBits - 5] | CLOCAL | CREAD;
  if (m->parity != 'n') tio.c_cflag |= PARENB;
  if (m->parity == 'o') tio.c_cflag |= PARODD;
  if (m->stopBits == 2) tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // With the descriptor non-blocking, VMIN 1 makes an empty line read as EAGAIN and a hang-up as 0.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  return ::tcsetattr(l.fd, TCSANOW, &tio) == 0 ? kOk : kFail;
}

int SetTimeoutsLocked(Link& l, std::uint32_t readInterval, std::uint32_t readMultiplier,
                      std::uint32_t readConstant, std::uint32_t writeMultiplier,
                      std::uint32_t writeConstant) {
  if (l.fd < 0) return kFail;
  l.timeouts = {readInterval, readMultiplier, readConstant, writeMultiplier, writeConstant};
  return kOk;
}

// Closes the port and gives up the exclusive claim, so the same path can be opened again (a pseudo-terminal
// keeps its flags while its other side holds it open).
int CloseFd(Link& l) {
  if (l.fd < 0) return kFail;
  ::ioctl(l.fd, TIOCNXCL);
  // A wait on a duplicate (ComWaitInput) keeps the descriptor open: the lock goes now, not when it ends.
  ::flock(l.fd, LOCK_UN);
  int r = ::close(l.fd);
  l.fd = -1;
  l.rxStaged.clear();
  l.serialCut = {};
  return r == 0 ? kOk : kFail;
}

int ReadLenFrameLocked(Link& l, ByteSpan buf, int* len, unsigned timeoutMs) {
  if (!len) return kFail;
  *len = 0;
  if (timeoutMs == 0 || l.fd < 0 || buf.size() < 2) return kFail;
  if (!Stage(l, 2, After(timeoutMs))) return kFail;
  Take(l, buf.first(2));
  const std::size_t bodyLen = static_cast<std::size_t>(ReadBe16(buf));
  if (bodyLen + 2 > buf.size()) {
    Drain(l, bodyLen, After(timeoutMs));
    return kFail;
  }
  if (!Stage(l, bodyLen, After(timeoutMs))) return kFail;
  // Exactly one frame: anything more queued means the line is out of step.
  if (Queued(l) > bodyLen) return kFail;
  Take(l, buf.subspan(2, bodyLen));
  *len = static_cast<int>(bodyLen + 2);
  return kOk;
}

// The STX frame: 0x02, LEN, LEN bytes, ETX, check byte. Returns LEN+2 (the bytes after the header) or -1.
int ReadStxHeader(Link& l, ByteSpan buf, int* len, unsigned timeoutMs) {
  if (!len) return -1;
  *len = 0;
  if (timeoutMs == 0 || l.fd < 0 || buf.size() < 2) return -1;
  if (!Stage(l, 2, After(timeoutMs))) return -1;
  Take(l, buf.first(2));
  if (buf[0] != kStx) return -1;
  const std::size_t rest = std::size_t{buf[1]} + 2;
  if (rest + 2 > buf.size()) {
    Drain(l, rest, After(timeoutMs));
    return -1;
  }
  return static_cast<int>(rest);
}

int ReadStxFrameLocked(Link& l, ByteSpan buf, int* len, unsigned timeoutMs, bool takeTrailing) {
  const int rest = ReadStxHeader(l, buf, len, timeoutMs);
  if (rest < 0) return kFail;
  const auto n = static_cast<std::size_t>(rest);
  if (!Stage(l, n, After(timeoutMs))) return kFail;
  Take(l, buf.subspan(2, n));
  // The version reply takes whatever followed its frame with it.
  if (takeTrailing) Drain(l, Queued(l), SteadyClock::now());
  *len = rest + 2;
  return kOk;
}

int ReadAtLeastLocked(Link& l, ByteSpan buf, int* len, int minLen, unsigned timeoutMs) {
  if (!len) return kFail;
  *len = 0;
  if (timeoutMs == 0 || l.fd < 0 || minLen < 0 || static_cast<std::size_t>(minLen) > buf.size()) return kFail;
  const TimePoint deadline = After(timeoutMs);
  if (!Stage(l, static_cast<std::size_t>(minLen), deadline)) return kFail;
  // Everything queued now, as far as the buffer holds it; the excess is dropped.
  const std::size_t queued = Queued(l);
  const std::size_t n = std::min(queued, buf.size());
  if (!Stage(l, n, deadline)) return kFail;
  Take(l, buf.first(n));
  Drain(l, queued - n, SteadyClock::now());
  *len = static_cast<int>(n);
  return kOk;
}

// With a stop flag, no wait for the line to go quiet is longer than this.
constexpr milliseconds kCutSlice{20};

enum class CutSkip { Done, Stopped };

// Drops bytes until the line has been quiet for the mark's quiet time, or until the bound; the mark is then
// cleared. A raised stop leaves the mark for the next reader.
CutSkip DropCutLocked(Link& l, unsigned boundMs, const std::atomic<bool>* stop) {
  const auto& cut = l.serialCut;
  const TimePoint end = After(std::min(boundMs, cut.boundMs));
  TimePoint quietEnd = After(cut.quietMs);
  l.rxStaged.clear();
  std::uint8_t chunk[kChunk];
  for (;;) {
    const ssize_t r = ::read(l.fd, chunk, sizeof chunk);
    if (r > 0) {
      quietEnd = After(cut.quietMs);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;  // the line is gone
    const TimePoint now = SteadyClock::now();
    if (now >= end || now >= quietEnd) break;
    if (stop && stop->load()) return CutSkip::Stopped;
    TimePoint wake = std::min(end, quietEnd);
    if (stop) wake = std::min(wake, now + kCutSlice);
    if (WaitFd(l.fd, POLLIN, wake) == Wait::Error) break;
  }
  l.serialCut = {};
  return CutSkip::Done;
}

// A command's clear-out before it writes: the rest of a cut message, then whatever is still queued.
void ClearForCommandLocked(Link& l, unsigned replyWaitMs) {
  if (l.serialCut.due) DropCutLocked(l, replyWaitMs, nullptr);
  PurgeRxLocked(l);
  PurgeTxLocked(l);
}

// Runs f on the open serial link of h with its mutex held; `rejected` when h names none.
template <typename F>
auto WithLink(DevHandle h, decltype(std::declval<F>()(std::declval<Link&>())) rejected, F f) {
  if (IsNoDevice(h)) return rejected;
  auto link = FindLink(h, LinkKind::Serial);
  if (!link) return rejected;
  std::lock_guard lock(link->io);
  if (link->fd < 0) return rejected;
  return f(*link);
}

}  // namespace

namespace {

// Per thread: each opener asks about its own last attempt.
thread_local ComOpenError t_lastOpenError;

DevHandle OpenFailed(int error, std::string text) {
  t_lastOpenError = {error, std::move(text)};
  return kInvalidHandle;
}
DevHandle OpenFailed(int error) {
  char buf[256];
  return OpenFailed(error, strerror_r(error, buf, sizeof buf));  // the GNU form: returns the text
}

}  // namespace

ComOpenError ComLastOpenError() {
  return t_lastOpenError;
}

DevHandle OpenComPort(const char* path, unsigned baud) {
  t_lastOpenError = {};
  if (!path || !*path) return OpenFailed(EINVAL, "no port given");
  if (!SpeedCode(kOpenSpeeds, baud)) return OpenFailed(EINVAL, "unsupported speed " + std::to_string(baud));
  // O_NOCTTY: the port must never become our controlling terminal. O_NONBLOCK: no wait for carrier; every
  // read and write waits in poll() instead.
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OpenFailed(errno);
  auto link = std::make_shared<Link>(LinkKind::Serial);
  link->fd = fd;
  link->path = path;
  if (!::isatty(fd)) return OpenFailed(ENOTTY, "not a serial port");
  // flock keeps out other instances even with privileges that TIOCEXCL lets through; take it before claiming
  // the tty so a failed attempt leaves the owner's claim alone.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return OpenFailed(EBUSY, "in use by another program");
  if (::ioctl(fd, TIOCEXCL) != 0) return OpenFailed(errno);
  char mode[32];
  std::snprintf(mode, sizeof mode, "%u,n,8,1", baud);
  if (SetModeLocked(*link, mode) != kOk ||
      SetTimeoutsLocked(*link, kComReadInterval, kComReadMultiplier, kComReadConstant, kComWriteMultiplier,
                        kComWriteConstant) != kOk) {
    CloseFd(*link);
    return OpenFailed(0, "the line settings were refused");
  }
  // Modem lines up as a terminal expects them; a pseudo-terminal has none, which is fine.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &lines);
  PurgeRxLocked(*link);
  PurgeTxLocked(*link);
  return RegisterLink(std::move(link));
}

int CloseComPort(DevHandle h) {
  if (IsNoDevice(h)) return kFail;
  auto link = UnregisterLink(h, LinkKind::Serial);
  if (!link) return kFail;
  std::lock_guard lock(link->io);  // waits for an exchange in progress
  return CloseFd(*link);
}

int ComSetMode(DevHandle h, const char* mode) {
  return WithLink(h, kFail, [&](Link& l) { return SetModeLocked(l, mode); });
}

int ComSetTimeouts(DevHandle h, std::uint32_t readInterval, std::uint32_t readMultiplier,
                   std::uint32_t readConstant, std::uint32_t writeMultiplier, std::uint32_t writeConstant) {
  return WithLink(h, kFail, [&](Link& l) {
    return SetTimeoutsLocked(l, readInterval, readMultiplier, readConstant, writeMultiplier, writeConstant);
  });
}

// The kernel's tty buffers are fixed; there are no queue sizes to set.
int ComSetBuffers(DevHandle h, unsigned, unsigned) {
  return WithLink(h, kFail, [](Link&) { return kOk; });
}

int ComWrite(DevHandle h, ConstByteSpan data) {
  return WithLink(h, kFail, [&](Link& l) { return WriteLocked(l, data); });
}

int ComReadByte(DevHandle h, std::uint8_t* b) {
  if (!b) return kFail;
  return WithLink(h, kFail, [&](Link& l) { return ReadWithTimeouts(l, ByteSpan(b, 1)) == 1 ? kOk : kFail; });
}

int ComRead(DevHandle h, ByteSpan buf) {
  return WithLink(h, kFail, [&](Link& l) { return ReadWithTimeouts(l, buf) == buf.size() ? kOk : kFail; });
}

int ComGetQueued(DevHandle h) {
  return WithLink(h, 0, [](Link& l) { return static_cast<int>(std::min<std::size_t>(Queued(l), INT_MAX)); });
}

int ComWaitInput(DevHandle h, unsigned timeoutMs) {
  if (IsNoDevice(h)) return kFail;
  auto link = FindLink(h, LinkKind::Serial);
  if (!link) return kFail;
  int fd = -1;
  {
    std::lock_guard lock(link->io);
    if (link->fd < 0) return kFail;
    if (!link->rxStaged.empty()) return kOk;
    // The wait runs on a duplicate: should the port be closed meanwhile, the wait still watches this line and
    // never a reused descriptor number.
    fd = ::fcntl(link->fd, F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) return kFail;
  const Wait w = WaitFd(fd, POLLIN, After(timeoutMs));
  ::close(fd);
  return w == Wait::Ready ? kOk : kFail;
}

int ComPurgeRx(DevHandle h) {
  return WithLink(h, kFail, [](Link& l) { return PurgeRxLocked(l); });
}

int ComPurgeTx(DevHandle h) {
  return WithLink(h, kFail, [](Link& l) { return PurgeTxLocked(l); });
}

void ComMarkMessageCut(DevHandle h, const ComCutMessage& cut) {
  WithLink(h, 0, [&](Link& l) {
    // A rest the thread had begun and not yet dropped stays one, whatever this stop found.
    const bool partTaken = cut.partTaken || (l.serialCut.due && l.serialCut.partTaken);
    l.serialCut = {true, partTaken, cut.quietMs, cut.boundMs};
    return 0;
  });
}

int ComSkipCutMessage(DevHandle h, const std::atomic<bool>* stop) {
  return WithLink(h, kOk, [&](Link& l) {
    if (!l.serialCut.due) return kOk;
    // A message the thread had not begun waits whole on the line: it is its to read.
    if (!l.serialCut.partTaken) {
      l.serialCut = {};
      return kOk;
    }
    return DropCutLocked(l, l.serialCut.boundMs, stop) == CutSkip::Done ? kOk : kFail;
  });
}

void ComDropCutMessage(DevHandle h, unsigned replyWaitMs) {
  WithLink(h, 0, [&](Link& l) {
    if (l.serialCut.due) DropCutLocked(l, replyWaitMs, nullptr);
    return 0;
  });
}

std::uint8_t CalcBcc(ConstByteSpan bytes) {
  std::uint8_t bcc = 0;
  for (std::uint8_t b : bytes) bcc ^= b;
  return bcc;
}

int ComReadLenFrame(DevHandle h, ByteSpan buf, int* len, unsigned timeoutMs) {
  return WithLink(h, kFail, [&](Link& l) { return ReadLenFrameLocked(l, buf, len, timeoutMs); });
}

int ComReadStxFrame(DevHandle h, ByteSpan buf, int* len, unsigned timeoutMs) {
  return WithLink(h, kFail, [&](Link& l) { return ReadStxFrameLocked(l, buf, len, timeoutMs, false); });
}

int ComReadStxFrameLong(DevHandle h, ByteSpan buf, int* len, unsigned timeoutMs) {
  return WithLink(h, kFail, [&](Link& l) { return ReadStxFrameLocked(l, buf, len, timeoutMs, true); });
}

int ComReadAtLeast(DevHandle h, ByteSpan buf, int* len, int minLen, unsigned timeoutMs) {
  return WithLink(h, kFail, [&](Link& l) { return ReadAtLeastLocked(l, buf, len, minLen, timeoutMs); });
}

ReaderResult SerialExchange(DevHandle h, ConstByteSpan request, ByteSpan reply, int* replyLen,
                            int timeoutMs) {
  if (request.empty() || timeoutMs <= 0 || !replyLen || reply.empty()) return ResultBadParam;
  return WithLink(h, ResultBadParam, [&](Link& l) {
    ClearForCommandLocked(l, static_cast<unsigned>(timeoutMs));
    if (WriteLocked(l, request) != kOk) return ResultFailed;
    if (ReadLenFrameLocked(l, reply, replyLen, static_cast<unsigned>(timeoutMs)) != kOk) return ResultFailed;
    return ResultOk;
  });
}

ReaderResult SerialExchangeMinLen(DevHandle h, ConstByteSpan request, ByteSpan reply, int* replyLen,
                                  int minLen, int timeoutMs, bool* written) {
  if (written) *written = false;
  if (request.empty() || timeoutMs <= 0 || minLen <= 0 || !replyLen || reply.empty()) return ResultBadParam;
  return WithLink(h, ResultBadParam, [&](Link& l) {
    ClearForCommandLocked(l, static_cast<unsigned>(timeoutMs));
    if (WriteLocked(l, request) != kOk) return ResultFailed;
    if (written) *written = true;
    if (ReadAtLeastLocked(l, reply, replyLen, minLen, static_cast<unsigned>(timeoutMs)) != kOk) {
      // A cut reply is not silence: the caller may judge the reader by it.
      const std::size_t n = std::min(l.rxStaged.size(), reply.size());
      Take(l, reply.first(n));
      *replyLen = static_cast<int>(n);
      return ResultFailed;
    }
    return ResultOk;
  });
}

ReaderResult SendComCmd(DevHandle h, ConstByteSpan data, unsigned timeoutMs) {
  if (data.empty() || timeoutMs == 0) return ResultBadParam;
  return WithLink(h, ResultBadParam, [&](Link& l) {
    ClearForCommandLocked(l, timeoutMs);
    return WriteLocked(l, data) == kOk ? ResultOk : ResultFailed;
  });
}

ReaderResult RecvComData(DevHandle h, ByteSpan buf, int* len, unsigned timeoutMs) {
  if (buf.empty() || !len || timeoutMs == 0) return ResultBadParam;
  return WithLink(h, ResultBadParam, [&](Link& l) {
    // Everything that comes within the time is read; what the buffer cannot hold is dropped, so the line is
    // left clean and the call takes its full time as the raw page expects.
    const TimePoint deadline = After(timeoutMs);
    std::size_t count = 0;
    auto store = [&](const std::uint8_t* p, std::size_t n) {
      std::size_t k = std::min(n, buf.size() - count);
      std::copy_n(p, k, buf.begin() + static_cast<std::ptrdiff_t>(count));
      count += k;
    };
    store(l.rxStaged.data(), l.rxStaged.size());
    l.rxStaged.clear();
    std::uint8_t chunk[kChunk];
    ReaderResult result = ResultOk;
    while (SteadyClock::now() < deadline) {
      ssize_t r = ::read(l.fd, chunk, sizeof chunk);
      if (r > 0) {
        store(chunk, static_cast<std::size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        result = ResultFailed;  // the device went away
        break;
      }
      Wait w = WaitFd(l.fd, POLLIN, deadline);
      if (w == Wait::Timeout) break;
      if (w == Wait::Error) {
        result = ResultFailed;
        break;
      }
    }
    *len = static_cast<int>(count);
    return result;
  });
}

}  // namespace readerlink
