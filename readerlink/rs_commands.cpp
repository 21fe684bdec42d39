/*
 * Runs the serial reader's commands on an open port. Each command checks its arguments, builds an
 * RsFrame and passes it to Exchange, which clears the line, writes, reads one STX frame, traces
 * both directions and checks the reply against the request. Command wraps Exchange for commands
 * whose reply data is not needed. The get commands copy the data out while their local reply
 * buffer still lives, because the data is only a view into it.
 */
#include "readerlink/rs_commands.h"

#include <algorithm>
#include <chrono>

#include "readerlink/clock.h"
#include "readerlink/hex_trace.h"
#include "readerlink/serial_port.h"

namespace readerlink {

namespace {

// The result for every failure that is not the reader's own error code.
constexpr int kFailed = 3;
// Larger than any RsFrame, so ComReadStxFrameLong can take a frame plus what trails it.
constexpr std::size_t kReplyCapacity = 1024;
constexpr std::chrono::milliseconds kAfterVersionPause{300};

bool PortArgsValid(DevHandle port, std::uint32_t timeoutMs) {
  return !IsNoDevice(port) && timeoutMs != 0;
}

enum class Reader { Frame, FrameLong };

// Purge, write, trace, read, trace, check. On 0, 'data' views the reply's data inside 'reply'.
int Exchange(DevHandle port, const Bytes& request, std::uint32_t timeoutMs, std::string& txTrace,
             std::string& rxTrace, Reader reader, Bytes& reply, ConstByteSpan& data) {
  // The rest of a cut message is dropped first, bounded by this call's timeout, and both queues
  // are purged, so the frame read next answers this request.
  ComDropCutMessage(port, timeoutMs);
  ComPurgeRx(port);
  ComPurgeTx(port);
  // A failed write returns ComWrite's own code and leaves both traces unset.
  if (const int w = ComWrite(port, request); w != 0) return w;
  txTrace = HexTrace("TX: ", request);

  reply.assign(kReplyCapacity, 0);
  int len = 0;
  const int r = reader == Reader::FrameLong ? ComReadStxFrameLong(port, reply, &len, timeoutMs)
                                            : ComReadStxFrame(port, reply, &len, timeoutMs);
  // Anything under two bytes cannot hold STX and LEN, and reply[1] is read just below.
  if (r != 0 || len < 2 || static_cast<std::size_t>(len) > reply.size()) return kFailed;
  // The trace covers the frame as its LEN gives it, never beyond what arrived.
  const std::size_t frameLen = std::min<std::size_t>(reply[1] + 4u, static_cast<std::size_t>(len));
  const ConstByteSpan frame = ConstByteSpan(reply).first(frameLen);
  rxTrace = HexTrace("RX: ", frame);

  RsReply parsed;
  if (ParseRsReply(frame, parsed) != RsReplyError::None) return kFailed;
  // The reply must echo request bytes 2 and 3, the command and the first body byte, which every
  // request built here contains.
  if (parsed.cmd != request[2] || parsed.sub != request[3]) return kFailed;
  // ParseRsReply guarantees that a refusal has data[0]; a code of 0 becomes 3 so the refusal never
  // reads as success.
  if (parsed.status == kStatusNo) return parsed.data[0] != 0 ? parsed.data[0] : kFailed;
  // This view points into the caller's reply buffer and is valid only while that buffer lives.
  data = parsed.data;
  return 0;
}

int Command(DevHandle port, const Bytes& request, std::uint32_t timeoutMs, std::string& txTrace,
            std::string& rxTrace) {
  Bytes reply;
  ConstByteSpan data;
  return Exchange(port, request, timeoutMs, txTrace, rxTrace, Reader::Frame, reply, data);
}

}  // namespace

int CmdComGetVersion(DevHandle port, std::string& outVersion, std::uint32_t timeoutMs, std::string& txTrace,
                     std::string& rxTrace) {
  if (!PortArgsValid(port, timeoutMs)) return kFailed;
  const std::uint8_t sub[] = {kRsSubRead};
  Bytes reply;
  ConstByteSpan data;
  const int r = Exchange(port, BuildRsFrame(kRsCmdGetVersion, sub), timeoutMs, txTrace, rxTrace,
                         Reader::FrameLong, reply, data);
  if (r != 0) return r;
  if (data.size() > kRsVersionCapacity) return kFailed;
  const auto end = std::find(data.begin(), data.end(), 0);
  outVersion.assign(data.begin(), end);
  // The purge and the 300 ms pause happen only after a successful read.
  ComPurgeRx(port);
  GetClock().Pause(kAfterVersionPause);
  return 0;
}

int CmdComGetParams(DevHandle port, std::span<std::uint8_t> outBlock, int* outLen, std::uint32_t timeoutMs,
                    std::string& txTrace, std::string& rxTrace) {
  if (!PortArgsValid(port, timeoutMs) || outLen == nullptr || outBlock.empty()) return kFailed;
  const std::uint8_t sub[] = {kRsSubRead};
  Bytes reply;
  ConstByteSpan data;
  const int r = Exchange(port, BuildRsFrame(kRsCmdGetParams, sub), timeoutMs, txTrace, rxTrace, Reader::Frame,
                         reply, data);
  if (r != 0) return r;
  if (data.size() > outBlock.size()) return kFailed;
  std::copy(data.begin(), data.end(), outBlock.begin());
  *outLen = static_cast<int>(data.size());
  return 0;
}

int CmdComSetParams(DevHandle port, ConstByteSpan block, std::uint32_t timeoutMs, std::string& txTrace,
                    std::string& rxTrace) {
  // A block over 254 bytes would make BuildRsFrame return an empty frame, which Exchange indexes
  // at bytes 2 and 3.
  if (!PortArgsValid(port, timeoutMs) || block.empty() || block.size() > kRsMaxBody) return kFailed;
  return Command(port, BuildRsFrame(kRsCmdSetParams, block), timeoutMs, txTrace, rxTrace);
}

int CmdComRestoreDefault(DevHandle port, std::uint32_t timeoutMs, std::string& txTrace,
                         std::string& rxTrace) {
  if (!PortArgsValid(port, timeoutMs)) return kFailed;
  const std::uint8_t sub[] = {kRsSubRestore};
  return Command(port, BuildRsFrame(kRsCmdSettings, sub), timeoutMs, txTrace, rxTrace);
}

int CmdComSetBaudRate(DevHandle port, int baudRate, std::uint32_t timeoutMs, std::string& txTrace,
                      std::string& rxTrace) {
  // The rate is looked up first, so an unsupported rate fails with 3 before anything is written;
  // 9600, for example, sends code '1'.
  const auto code = RsBaudCode(baudRate);
  if (!PortArgsValid(port, timeoutMs) || !code) return kFailed;
  const std::uint8_t body[] = {kRsSubBaudRate, *code};
  return Command(port, BuildRsFrame(kRsCmdSettings, body), timeoutMs, txTrace, rxTrace);
}

}  // namespace readerlink
