#include "readerlink/hid_transport.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "readerlink/clock.h"
#include "readerlink/hex_trace.h"
#include "readerlink/links.h"
#include "readerlink/log.h"
#include "readerlink/platform/hid_platform.h"
#include "readerlink/serial_port.h"

namespace readerlink {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kExchangePause{5};  // after each output report and before each read of HidExchange
constexpr milliseconds kSendPause{1};      // after each output report of SendHidCmd
constexpr milliseconds kRecvPause{2};      // before each read of RecvHidData
constexpr milliseconds kCardPause{50};     // before the first read of RecvCardData

// A device that keeps sending must not hold a drain forever: hidraw queues at most 64 reports, so this is
// several queues' worth.
constexpr int kMaxDrainReports = 512;
// A frame cut off by a time-out is drained until the device has been quiet this long: the reports of one
// frame follow each other within a few polling intervals (at most 10 ms for a low-speed device).
constexpr int kQuietMs = 20;
// With a stop flag, no single read waits longer than this, so a stop ends the call within one slice.
constexpr milliseconds kStopSlice{20};
// Input reports beyond this are no report a HID device can send (the kernel's own buffer limit).
constexpr int kMaxInputLength = 16384;

bool SupportedOutputLength(int r) {
  return r == 9 || r == 65;
}

void Pause(milliseconds d) {
  if (d.count() > 0) GetClock().Pause(d);
}

// The open HID link of h, or null. The caller locks link->io before using link->hid.
std::shared_ptr<Link> HidLink(DevHandle h) {
  if (IsNoDevice(h)) return nullptr;
  return FindLink(h, LinkKind::Hid);
}

enum class LengthsState { Ok, NoDescriptor, NoReport };

// The report lengths of an open link. They are read at open; a device that could not give them then is asked
// again, so a passing fault does not disable the handle for good.
LengthsState EnsureLengths(Link& link) {
  if (link.lengths.input <= 0 && link.lengths.output <= 0) {
    std::string error;
    HidReportLengths l;
    if (!link.hid->ReportLengths(l, error)) return LengthsState::NoDescriptor;
    link.lengths = l;
  }
  return LengthsState::Ok;
}

bool InputLengthOk(const Link& link) {
  return link.lengths.input >= 2 && link.lengths.input <= kMaxInputLength;
}

using SteadyClock = std::chrono::steady_clock;

// Reads and drops input reports until none has come for quietMs (0: until none is waiting), so that stale
// input or the tail of a broken frame never becomes a reply. A device that keeps sending is left at the
// deadline or when the stop flag is raised.
void DrainPending(HidPlatformDevice& dev, int inputLen, int quietMs = 0,
                  SteadyClock::time_point deadline = SteadyClock::time_point::max(),
                  const std::atomic<bool>* stop = nullptr) {
  Bytes buf(static_cast<std::size_t>(inputLen));
  for (int i = 0; i < kMaxDrainReports && SteadyClock::now() < deadline && !(stop && stop->load()) &&
                  dev.Read(buf, quietMs) > 0;
       ++i) {
  }
}

// How GatherFrame waits. The first report may take firstMs, every further report of the frame nextMs, and the
// drain of a refused or broken frame nextMs in all. With a stop flag every wait is cut into slices and a stop
// ends the gathering after the slice or report that is being read.
struct GatherWaits {
  int firstMs = 0;
  int nextMs = 0;
  const std::atomic<bool>* stop = nullptr;
  milliseconds pauseBeforeEach{0};
  milliseconds pauseBeforeFirst{0};

  bool Stopped() const { return stop && stop->load(); }
};

constexpr int kReadStopped = -2;

// Pauses d; with a stop flag in slices, ending early once the flag is raised.
void PauseUnlessStopped(milliseconds d, const GatherWaits& waits) {
  while (d.count() > 0 && !waits.Stopped()) {
    const milliseconds step = waits.stop ? std::min(d, kStopSlice) : d;
    Pause(step);
    d -= step;
  }
}

// One input report, waiting until the deadline at most. A report already waiting is taken even when the
// deadline has passed (a thread that ran late must not miss what came in time). Returns the bytes read, 0 at
// the deadline, -1 on an error of the device, kReadStopped when the stop flag was raised.
int ReadUntil(HidPlatformDevice& dev, ByteSpan report, SteadyClock::time_point deadline,
              const GatherWaits& waits) {
  for (;;) {
    const auto left =
        std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - SteadyClock::now()));
    const milliseconds wait = waits.stop ? std::min(left, kStopSlice) : left;
    const int n = dev.Read(report, static_cast<int>(std::min<long long>(wait.count(), INT_MAX)));
    if (n != 0) return n;
    if (waits.Stopped()) return kReadStopped;
    if (left.count() == 0) return 0;
  }
}

SteadyClock::time_point After(int ms) {
  return SteadyClock::now() + milliseconds(ms);
}

// Lays the bytes out in output reports of r bytes: report id 0, the next r-1 bytes, the last one zero-padded.
Bytes LayOutReports(ConstByteSpan data, int r) {
  const std::size_t chunk = static_cast<std::size_t>(r - 1);
  const std::size_t reports = (data.size() + chunk - 1) / chunk;
  Bytes out(reports * static_cast<std::size_t>(r), 0);
  for (std::size_t i = 0; i < reports; ++i) {
    const std::size_t from = i * chunk;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), std::min(chunk, data.size() - from),
                out.begin() + static_cast<std::ptrdiff_t>(i * static_cast<std::size_t>(r) + 1));
  }
  return out;
}

// Writes every report; false when one is not written whole.
bool WriteReports(HidPlatformDevice& dev, const Bytes& reports, int r, milliseconds pauseAfter) {
  for (std::size_t at = 0; at < reports.size(); at += static_cast<std::size_t>(r)) {
    ConstByteSpan report(reports.data() + at, static_cast<std::size_t>(r));
    if (dev.Write(report) != r) return false;
    Pause(pauseAfter);
  }
  return true;
}

using FramePace = Link::HidFramePace;
using FrameRest = Link::HidFrameRest;

// A further report of a frame follows within a few times the longest gap seen between its reports, never
// sooner than this and never later than one report wait. A longer pause means the frame has stopped.
constexpr int kPaceFactor = 3;
constexpr int kMinPaceMs = 100;

// When the next report of a frame is due at the latest.
SteadyClock::time_point NextReportDue(const FramePace& pace) {
  int ms = pace.reportWaitMs;
  if (!pace.afterBreak && pace.longestGapMs >= 0)
    ms = std::min(ms, std::max(kMinPaceMs, kPaceFactor * pace.longestGapMs));
  return pace.lastReport + milliseconds(ms);
}

// A report of the frame was read at 'at'.
void NoteReport(FramePace& pace, SteadyClock::time_point at) {
  if (pace.lastReport != SteadyClock::time_point{} && !pace.afterBreak) {
    const auto gap = std::chrono::duration_cast<milliseconds>(at - pace.lastReport).count();
    pace.longestGapMs = std::max(pace.longestGapMs, static_cast<int>(std::min<long long>(gap, INT_MAX)));
  }
  pace.afterBreak = false;
  pace.lastReport = at;
}

// The frame was refused or cut: the next report may take a whole report wait, and after it the frame's own
// pace holds (a frame that showed no gap yet is held to the shortest one).
void NoteBreak(FramePace& pace) {
  pace.afterBreak = true;
  pace.longestGapMs = std::max(pace.longestGapMs, 0);
}

// A report of `got` bytes read at 'at' while a rest may still be due: it is counted off the rest when it came
// at the rest's pace (true). Otherwise the rest has stopped and is forgotten (false).
bool CountOffRest(FrameRest& rest, std::size_t got, SteadyClock::time_point at) {
  if (rest.bytes == 0) return false;
  if (at > NextReportDue(rest.pace)) {
    rest = {};
    return false;
  }
  NoteReport(rest.pace, at);
  rest.bytes -= std::min(rest.bytes, got);
  if (rest.bytes == 0) rest = {};
  return true;
}

enum class Skip { Done, Stopped, Bound };

// Reads and drops the rest of a frame cut off earlier on this link, for as long as it keeps coming at the
// frame's pace (the first report of the rest may take one report wait from the frame's last report, across
// the hand-over to this reader). A longer pause means the rest has stopped: it is forgotten (Done). At the
// bound, or at a stop, what is still due stays with the link for the next reader.
Skip SkipFrameRest(HidPlatformDevice& dev, int inputLen, FrameRest& rest, const std::atomic<bool>* stop,
                   SteadyClock::time_point bound) {
  const GatherWaits waits{.stop = stop};
  Bytes report(static_cast<std::size_t>(inputLen));
  while (rest.bytes > 0) {
    if (waits.Stopped()) return Skip::Stopped;
    const auto due = NextReportDue(rest.pace);
    const int n = ReadUntil(dev, report, std::min(due, bound), waits);
    if (n == kReadStopped) return Skip::Stopped;
    if (n == 0 && bound < due) return Skip::Bound;
    if (n <= 0) {
      rest = {};
      break;
    }
    // Taken within the deadline, so always the rest's.
    NoteReport(rest.pace, SteadyClock::now());
    rest.bytes -= std::min(rest.bytes, std::min(static_cast<std::size_t>(n), report.size()));
    if (rest.bytes == 0) rest = {};
  }
  return Skip::Done;
}

// Drops what is queued now; a report of a rest still expected is counted off it.
void ClearQueued(HidPlatformDevice& dev, int inputLen, FrameRest& rest) {
  Bytes report(static_cast<std::size_t>(inputLen));
  for (int i = 0; i < kMaxDrainReports; ++i) {
    const int n = dev.Read(report, 0);
    if (n <= 0) return;
    CountOffRest(rest, std::min(static_cast<std::size_t>(n), report.size()), SteadyClock::now());
  }
}

// Gathers one frame (BE16 L, then L bytes) from input reports into out. Every returned byte of a report is
// frame data (hidraw hands over reports of unnumbered devices without the id byte). The first report may take
// firstMs, the second nextMs, each further one the frame's own pace (NextReportDue): a frame of a slow reader
// stays whole, while bytes that only look like a frame stop holding the link once their pace breaks. A frame
// whose length is known but that the caller cannot take (L+2 beyond the capacity, or L < 2) fails, and its
// L+2 bytes are read and dropped, counting whole reports, while they come at the frame's pace, so a frame
// that starts after its last report is intact; the drain ends after nextMs in all. A head announcing more
// than the reassembly bound is no frame (the read started inside one, or the device is confused), and a frame
// whose pace broke leaves no count: both fail and input is drained until quiet. A frame cut off by a stop, or
// a refused frame whose drain ran out while it still arrives, leaves the count of its bytes still due and its
// pace in rest for the next reader of the link. A report that comes while a rest is still expected is counted
// off it, and the call fails: it is never taken for the head of a frame.
ReaderResult GatherFrame(HidPlatformDevice& dev, int inputLen, FrameRest& rest, ByteSpan out, int* outLen,
                         const GatherWaits& waits) {
  Bytes report(static_cast<std::size_t>(inputLen));
  Bytes frame;
  std::size_t received = 0;  // frame bytes read, kept or not
  std::size_t need = 0;      // L+2 once known
  bool refused = false;
  FramePace pace{.reportWaitMs = waits.nextMs};
  SteadyClock::time_point drainEnd = SteadyClock::time_point::max();  // set once the frame is refused
  const auto cut = [&] {
    if (need != 0 && received < need) {
      rest = {need - received, pace};
      if (!refused) NoteBreak(rest.pace);
    }
    return ResultFailed;
  };
  PauseUnlessStopped(waits.pauseBeforeFirst, waits);
  if (waits.Stopped()) return ResultFailed;
  for (;;) {
    Pause(waits.pauseBeforeEach);
    const auto due = received == 0 ? After(waits.firstMs) : NextReportDue(pace);
    const int n = ReadUntil(dev, report, std::min(drainEnd, due), waits);
    if (n == kReadStopped) return cut();
    // The drain's bound ends before the frame's pace does: the rest may still be on its way.
    if (n == 0 && refused && drainEnd < due) return cut();
    if (n <= 0) {
      if (received > 0 && !refused) DrainPending(dev, inputLen, kQuietMs, After(waits.nextMs), waits.stop);
      return ResultFailed;
    }
    const std::size_t got = std::min(static_cast<std::size_t>(n), report.size());
    const auto now = SteadyClock::now();
    if (received == 0 && CountOffRest(rest, got, now)) return ResultFailed;
    NoteReport(pace, now);
    received += got;
    if (!refused) {
      frame.insert(frame.end(), report.begin(), report.begin() + static_cast<std::ptrdiff_t>(got));
      if (need == 0 && frame.size() >= 2) {
        const int l = ReadBe16(frame);
        need = static_cast<std::size_t>(l) + 2;
        if (need > static_cast<std::size_t>(kHidMaxFrame)) {
          DrainPending(dev, inputLen, kQuietMs, After(waits.nextMs), waits.stop);
          return ResultFailed;
        }
        // A frame too short to hold type and status is refused too; its bytes end inside its first report.
        if (l < 2 || need > out.size()) {
          refused = true;
          drainEnd = After(waits.nextMs);
          NoteBreak(pace);
          frame.clear();
        }
      }
    }
    if (need != 0 && received >= need) break;
    // A stop does not wait for the rest of a frame that keeps arriving, nor for the drain of a refused one:
    // the frame is dropped, and the next reader of the link skips what is left of it.
    if (waits.Stopped()) return cut();
  }
  if (refused) return ResultFailed;
  std::copy_n(frame.begin(), need, out.begin());
  *outLen = static_cast<int>(need);
  return ResultOk;
}

// A command waits for the rest of a cut frame one report wait at most, then goes on with its own exchange
// after dropping what is queued.
void SkipRestBeforeCommand(HidPlatformDevice& dev, int inputLen, FrameRest& rest) {
  if (rest.bytes > 0) SkipFrameRest(dev, inputLen, rest, nullptr, After(std::max(rest.pace.reportWaitMs, 0)));
  ClearQueued(dev, inputLen, rest);
}

}  // namespace

std::vector<std::string> HidEnumDev(int productId, int vendorId) {
  std::vector<std::string> result;
  if (productId >= 0 && productId <= 0xFFFF && vendorId >= 0 && vendorId <= 0xFFFF) {
    auto& platform = GetHidPlatform();
    for (const auto& info :
         platform.Enumerate(static_cast<std::uint16_t>(vendorId), static_cast<std::uint16_t>(productId))) {
      // The platform takes 0 for "any id"; the caller asked for exactly these ids.
      if (info.vendorId != vendorId || info.productId != productId) continue;
      if (std::find(result.begin(), result.end(), info.path) != result.end()) continue;
      // A device that cannot be opened is of no use to the caller: leave it out.
      std::string error;
      if (!platform.Open(info.path, error)) continue;
      result.push_back(info.path);
    }
  }
  WriteLog("[function] HidEnumDev() return size=%d\r\n", static_cast<int>(result.size()));
  return result;
}

DevHandle OpenHidDevice(const char* path) {
  WriteLog("[function]  OpenHidDevice(char* szHidPath) path=%s", path ? path : "(null)");
  if (!path) {
    WriteLog("[function][falied]  OpenHidDevice(char* szHidPath) path is null");
    return kInvalidHandle;
  }
  std::string error;
  auto dev = GetHidPlatform().Open(path, error);
  if (!dev) {
    WriteLog("[function][falied]  OpenHidDevice(char* szHidPath) open failed: %s", error.c_str());
    return kInvalidHandle;
  }
  DevHandle h = AdoptHidDevice(std::move(dev), path);
  WriteLog("[function][ok]  OpenHidDevice(char* szHidPath) return handle");
  return h;
}

DevHandle AdoptHidDevice(std::unique_ptr<HidPlatformDevice> dev, const std::string& path) {
  if (!dev) return kInvalidHandle;
  auto link = std::make_shared<Link>(LinkKind::Hid);
  link->path = path;
  std::string lengthsError;
  // A failure here is reported by the first transfer, which asks again.
  if (!dev->ReportLengths(link->lengths, lengthsError)) link->lengths = {};
  link->hid = std::move(dev);
  return RegisterLink(std::move(link));
}

ReaderResult CloseHidDevice(DevHandle h) {
  auto link = IsNoDevice(h) ? nullptr : UnregisterLink(h, LinkKind::Hid);
  if (!link) {
    WriteLog("[function][failed]   CloseHidDevice() invalid handle");
    return ResultBadParam;
  }
  {
    // Waits for an exchange in progress on another thread, then closes the device under it.
    std::lock_guard lock(link->io);
    link->hid.reset();
  }
  WriteLog("[function][ok]   CloseHidDevice() call CloseHandle(hidHandle) ok");
  return ResultOk;
}

ReaderResult HidExchange(DevHandle h, ConstByteSpan request, ByteSpan reply, int* replyLen, int timeoutMs) {
  if (request.empty() || reply.empty() || !replyLen || timeoutMs <= 0) return ResultBadParam;
  auto link = HidLink(h);
  if (!link) return ResultBadParam;
  std::lock_guard lock(link->io);
  if (!link->hid) return ResultBadParam;
  if (EnsureLengths(*link) != LengthsState::Ok || !InputLengthOk(*link)) return ResultFailed;
  const int r = link->lengths.output;
  if (!SupportedOutputLength(r)) {
    WriteLog("[function][failed] HidExchange() output report length %d is not supported", r);
    return ResultFailed;
  }
  HidPlatformDevice& dev = *link->hid;
  SkipRestBeforeCommand(dev, link->lengths.input, link->hidRest);
  if (!WriteReports(dev, LayOutReports(request, r), r, kExchangePause)) return ResultFailed;
  return GatherFrame(dev, link->lengths.input, link->hidRest, reply, replyLen,
                     {.firstMs = timeoutMs, .nextMs = timeoutMs, .pauseBeforeEach = kExchangePause});
}

ReaderResult SendHidCmd(DevHandle h, ConstByteSpan data, unsigned timeoutMs) {
  auto link = data.empty() || timeoutMs == 0 ? nullptr : HidLink(h);
  std::unique_lock<std::mutex> lock;
  if (link) lock = std::unique_lock(link->io);
  if (!link || !link->hid) {
    WriteLog("[function][failed] SendHidCmd() parameter is wrong");
    return ResultBadParam;
  }
  if (EnsureLengths(*link) != LengthsState::Ok) {
    WriteLog("[function][failed] SendHidCmd() call HidD_GetPreparsedData(hidHandle, &PreparsedData) failed");
    return ResultFailed;
  }
  const int r = link->lengths.output;
  if (r <= 0) {
    WriteLog("[function][failed] SendHidCmd() call HidP_GetCaps(PreparsedData, &Capabilities) failed");
    return ResultFailed;
  }
  if (!SupportedOutputLength(r)) {
    WriteLog("[function][failed] SendHidCmd() output report length %d is not supported", r);
    return ResultFailed;
  }
  HidPlatformDevice& dev = *link->hid;
  if (InputLengthOk(*link)) SkipRestBeforeCommand(dev, link->lengths.input, link->hidRest);
  if (!WriteReports(dev, LayOutReports(data, r), r, kSendPause)) {
    WriteLog("[function][failed] SendHidCmd() WaitForSingleObject(HEventObject, %d) failed",
             static_cast<int>(std::min<unsigned>(timeoutMs, INT_MAX)));
    return ResultFailed;
  }
  WriteLog("%s", HexTraceNoEol("TX: ", data).c_str());
  return ResultOk;
}

ReaderResult RecvHidData(DevHandle h, ByteSpan buf, int* len, unsigned timeoutMs) {
  auto link = buf.empty() || !len || timeoutMs == 0 ? nullptr : HidLink(h);
  std::unique_lock<std::mutex> lock;
  if (link) lock = std::unique_lock(link->io);
  if (!link || !link->hid) {
    WriteLog("[function][failed] RecvHidData() parameter is wrong");
    return ResultBadParam;
  }
  if (EnsureLengths(*link) != LengthsState::Ok) {
    WriteLog("[function][failed] RecvHidData() call HidD_GetPreparsedData(hidHandle, &PreparsedData) failed");
    return ResultFailed;
  }
  if (!InputLengthOk(*link)) {
    WriteLog("[function][failed] RecvHidData() call HidP_GetCaps(PreparsedData, &Capabilities) failed");
    return ResultFailed;
  }
  const int wait = static_cast<int>(std::min<unsigned>(timeoutMs, INT_MAX));
  Bytes report(static_cast<std::size_t>(link->lengths.input));
  Pause(kRecvPause);
  // One read is one whole input report.
  const int n = link->hid->Read(report, wait);
  std::size_t got = 0;
  // The send before this read waited for the rest of a cut frame one report wait at most; a report that still
  // comes at that rest's pace is part of it, never the reply.
  if (n > 0 &&
      CountOffRest(link->hidRest, std::min(static_cast<std::size_t>(n), report.size()), SteadyClock::now())) {
    WriteLog("[function][failed] RecvHidData() the report was the rest of a frame cut off earlier");
    *len = 0;
    WriteLog("%s", HexTraceNoEol("RX: ", {}).c_str());
    return ResultOk;
  }
  if (n < 0) {
    // Not a silent reader but a dead link (unplugged, reset): report it rather than an empty success.
    WriteLog("[function][failed] RecvHidData() read failed: %s", link->hid->LastError().c_str());
    return ResultFailed;
  }
  if (n == 0) {
    WriteLog("[function][failed] RecvHidData() WaitForSingleObject(HEventObject, %d) failed", wait);
  } else {
    got = std::min(static_cast<std::size_t>(n), report.size());
    if (got > buf.size()) {
      WriteLog("[function][failed] RecvHidData() report of %d bytes does not fit the buffer of %d",
               static_cast<int>(got), static_cast<int>(buf.size()));
      return ResultFailed;
    }
    std::copy_n(report.begin(), got, buf.begin());
  }
  *len = static_cast<int>(got);
  WriteLog("%s", HexTraceNoEol("RX: ", ConstByteSpan(buf.data(), got)).c_str());
  return ResultOk;
}

ReaderResult RecvCardData(DevHandle h, int connType, ByteSpan buf, int* len, unsigned timeoutMs) {
  return RecvCardData(h, connType, buf, len, CardWait{timeoutMs, timeoutMs, nullptr});
}

ReaderResult RecvCardData(DevHandle h, int connType, ByteSpan buf, int* len, const CardWait& wait) {
  if (IsNoDevice(h) || wait.firstMs == 0 || wait.nextMs == 0 || buf.empty() || !len) return ResultBadParam;
  if (connType == ConnSerial) {
    if (LinkKindOf(h) != LinkKind::Serial) return ResultBadParam;
    const unsigned timeoutMs = std::max(wait.firstMs, wait.nextMs);
    return ComReadLenFrame(h, buf, len, timeoutMs) == 0 ? ResultOk : ResultFailed;
  }
  if (connType != ConnHid) return ResultBadParam;
  auto link = HidLink(h);
  if (!link) return ResultBadParam;
  std::lock_guard lock(link->io);
  if (!link->hid) return ResultBadParam;
  if (EnsureLengths(*link) != LengthsState::Ok || !InputLengthOk(*link)) return ResultFailed;
  // The pause comes once, before the first report: between the reports of one frame the kernel's queue of 64
  // reports would overflow on a long frame.
  const auto ms = [](unsigned v) { return static_cast<int>(std::min<unsigned>(v, INT_MAX)); };
  // The skip of a rest that keeps coming is bounded like one report wait; the next pass goes on with it.
  if (SkipFrameRest(*link->hid, link->lengths.input, link->hidRest, wait.stop, After(ms(wait.nextMs))) !=
      Skip::Done)
    return ResultFailed;
  return GatherFrame(*link->hid, link->lengths.input, link->hidRest, buf, len,
                     {.firstMs = ms(wait.firstMs),
                      .nextMs = ms(wait.nextMs),
                      .stop = wait.stop,
                      .pauseBeforeFirst = kCardPause});
}

bool HidGetReportLengths(DevHandle h, int* inputLen, int* outputLen, int* featureLen) {
  auto link = HidLink(h);
  if (!link) return false;
  std::lock_guard lock(link->io);
  if (!link->hid || EnsureLengths(*link) != LengthsState::Ok) return false;
  if (inputLen) *inputLen = link->lengths.input;
  if (outputLen) *outputLen = link->lengths.output;
  if (featureLen) *featureLen = link->lengths.feature;
  return true;
}

}  // namespace readerlink
