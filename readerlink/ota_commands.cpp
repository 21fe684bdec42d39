#include "readerlink/ota_commands.h"

#include <algorithm>

#include "readerlink/hex_trace.h"
#include "readerlink/hid_transport.h"
#include "readerlink/serial_port.h"

namespace readerlink {

namespace {

// How one command travels.
struct Carriage {
  bool isUpdate;         // the update request (a CommandFrame) rather than a boot loader packet
  OtaKind kind;          // the packet kind its reply must name
  std::size_t capacity;  // the command's packet buffer
  bool hidFixed64;       // over HID the whole 64-byte buffer goes out, not only the packet
  int serialMinReply;
};

constexpr Carriage kUpdate{true, kOtaKindStart, 8, false, kOtaMinReplyUpdate};
constexpr Carriage kStart{false, kOtaKindStart, kOtaStartBufferSize, false, kOtaMinReplyStart};
constexpr Carriage kData{false, kOtaKindData, kOtaPacketBufferSize, true, kOtaMinReplyData};
constexpr Carriage kEnd{false, kOtaKindEnd, kOtaPacketBufferSize, true, kOtaMinReplyEnd};

ReaderResult RunOta(const Carriage& c, DevHandle h, int connType, ConstByteSpan packet, std::string& txTrace,
                    std::string& rxTrace, int timeoutMs, OtaExchangeSeen* seen = nullptr) {
  if (seen) *seen = {};
  if (IsNoDevice(h)) return ResultBadParam;
  // A packet longer than the command's buffer is refused rather than cut.
  if (packet.empty() || packet.size() > c.capacity) return ResultBadParam;
  if (connType != ConnSerial && connType != ConnHid) return ResultBadParam;
  if (timeoutMs < 1) return ResultFailed;

  Bytes request(packet.begin(), packet.end());
  if (connType == ConnHid && c.hidFixed64) request.resize(kOtaHidPacketWrite, 0);
  txTrace = HexTrace("TX: ", packet);

  // One byte more than the reply may hold, so that an over-long reply shows instead of being cut to fit.
  Bytes reply(kOtaReplyCapacity + 1, 0);
  int len = 0;
  ReaderResult r = ResultOk;
  if (connType == ConnHid) {
    r = SendHidCmd(h, request, static_cast<unsigned>(timeoutMs));
    if (r != ResultOk) return r;
    if (seen) seen->written = true;
    r = RecvHidData(h, reply, &len, static_cast<unsigned>(timeoutMs));
    if (r != ResultOk) return r;
  } else {
    r = SerialExchangeMinLen(h, request, reply, &len, c.serialMinReply, timeoutMs,
                             seen ? &seen->written : nullptr);
  }
  len = std::clamp(len, 0, static_cast<int>(reply.size()));
  const ConstByteSpan got(reply.data(), static_cast<std::size_t>(len));
  rxTrace = HexTrace("RX: ", got);
  if (seen) seen->reply.assign(got.begin(), got.end());
  if (r != ResultOk) return r;
  if (got.size() > kOtaReplyCapacity) return ResultFailed;
  const bool ok = c.isUpdate ? OtaUpdateReplyOk(got) : OtaReplyOk(c.kind, packet, got);
  return ok ? ResultOk : ResultFailed;
}

}  // namespace

ReaderResult CmdOtaUpdate(DevHandle h, int connType, std::string& txTrace, std::string& rxTrace,
                          int timeoutMs, OtaExchangeSeen* seen) {
  const Bytes request = OtaUpdateRequest();
  return RunOta(kUpdate, h, connType, request, txTrace, rxTrace, timeoutMs, seen);
}

ReaderResult CmdOtaStart(DevHandle h, int connType, ConstByteSpan packet, std::string& txTrace,
                         std::string& rxTrace, int timeoutMs, OtaExchangeSeen* seen) {
  return RunOta(kStart, h, connType, packet, txTrace, rxTrace, timeoutMs, seen);
}

ReaderResult CmdOtaData(DevHandle h, int connType, ConstByteSpan packet, std::string& txTrace,
                        std::string& rxTrace, int timeoutMs) {
  return RunOta(kData, h, connType, packet, txTrace, rxTrace, timeoutMs);
}

ReaderResult CmdOtaEnd(DevHandle h, int connType, ConstByteSpan packet, std::string& txTrace,
                       std::string& rxTrace, int timeoutMs) {
  return RunOta(kEnd, h, connType, packet, txTrace, rxTrace, timeoutMs);
}

}  // namespace readerlink
