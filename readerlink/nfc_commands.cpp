/*
 * Runs each NFC command as one request–reply exchange over HID or serial and keeps hex traces of
 * both directions. Every public command first passes PreCheck, then builds its frame with the
 * nfc_codec builders and hands it to Exchange. Exchange writes txTrace, picks the transport by
 * connType, bounds and traces the reply, and accepts it only when byte 6 is 'Y'. Only
 * CmdNfcReadParams asks Exchange for the reply bytes, and only CmdNfcLoadSectorKey passes a Mask.
 */
#include "readerlink/nfc_commands.h"

#include "readerlink/hex_trace.h"
#include "readerlink/hid_transport.h"
#include "readerlink/serial_port.h"

namespace readerlink {

namespace {

// The checks made before either trace is touched. NFC reports a bad time-out as 3, not 1.
ReaderResult PreCheck(DevHandle h, int connType, int timeoutMs) {
  // These checks return before Exchange runs, so both traces keep their previous contents.
  if (IsNoDevice(h) || connType == ConnNone) return ResultBadParam;
  if (timeoutMs < 1) return ResultFailed;
  return ResultOk;
}

// The range of frame bytes hidden in txTrace; the default count of 0 hides nothing.
struct Mask {
  std::size_t from = 0;
  std::size_t count = 0;
};

// Trace, exchange and status test shared by every NFC command. The exchange is done here rather than in
// RunCommand because the receive trace must show a reply too short to carry a status as well.
ReaderResult Exchange(DevHandle h, int connType, const Bytes& frame, std::string& txTrace,
                      std::string& rxTrace, int timeoutMs, Bytes* replyOut = nullptr, Mask mask = {}) {
  // The send trace is written before connType is tested, so an unknown connType returns 1 with
  // txTrace already set and nothing sent.
  txTrace = HexTraceMasked("TX: ", frame, mask.from, mask.count);
  if (connType != ConnHid && connType != ConnSerial) return ResultBadParam;

  // A zero-filled buffer of the fixed capacity; the transport reports the received length through
  // replyLen.
  Bytes reply(kNfcReplyCapacity, 0);
  int replyLen = 0;
  const ReaderResult r = connType == ConnHid ? HidExchange(h, frame, reply, &replyLen, timeoutMs)
                                             : SerialExchange(h, frame, reply, &replyLen, timeoutMs);
  // A transport failure returns the transport's own code and leaves rxTrace untouched.
  if (r != ResultOk) return r;
  // A negative length, or one beyond the buffer, fails with 3 instead of being used for the
  // resize.
  if (replyLen < 0 || static_cast<std::size_t>(replyLen) > reply.size()) return ResultFailed;
  reply.resize(static_cast<std::size_t>(replyLen));
  rxTrace = HexTrace("RX: ", reply);
  // The status sits at index 6, so the reply needs at least seven bytes; a shorter reply is still
  // traced above but fails here.
  if (reply.size() <= kNfcStatusAt || reply[kNfcStatusAt] != kStatusYes) return ResultFailed;
  // replyOut is written only on success, so the caller's outputs stay as they were on any failure.
  if (replyOut) *replyOut = std::move(reply);
  return ResultOk;
}

}  // namespace

ReaderResult CmdNfcSetInterface(DevHandle h, int connType, std::uint8_t iface, std::string& txTrace,
                                std::string& rxTrace, int timeoutMs) {
  if (const ReaderResult r = PreCheck(h, connType, timeoutMs); r != ResultOk) return r;
  return Exchange(h, connType, BuildNfcSetInterface(iface), txTrace, rxTrace, timeoutMs);
}

ReaderResult CmdNfcSetParams(DevHandle h, int connType, ConstByteSpan prefix, ConstByteSpan suffix,
                             std::uint8_t iface, std::uint8_t terminator, std::uint8_t buzzer,
                             std::uint8_t readMode, std::uint8_t idFormat, std::uint8_t blockFormat,
                             std::uint8_t autoRead, std::uint8_t reverse, std::uint8_t sector,
                             std::uint8_t blockStart, std::uint8_t blockEnd, std::string& txTrace,
                             std::string& rxTrace, int timeoutMs) {
  if (const ReaderResult r = PreCheck(h, connType, timeoutMs); r != ResultOk) return r;
  NfcParamBlock b;
  b.SetPrefix(prefix);
  b.SetSuffix(suffix);
  b.iface = iface;
  b.terminator = terminator;
  b.buzzer = buzzer;
  b.readMode = readMode;
  b.idFormat = idFormat;
  b.blockFormat = blockFormat;
  b.autoRead = autoRead;
  b.reverse = reverse;
  b.sector = sector;
  b.blockStart = blockStart;
  b.blockEnd = blockEnd;
  // The fields are set by name, so the argument order cannot leak into the wire order that Encode
  // uses.
  return Exchange(h, connType, BuildNfcSetParams(b), txTrace, rxTrace, timeoutMs);
}

ReaderResult CmdNfcReadParams(DevHandle h, int connType, NfcParamBlock& out, std::string& txTrace,
                              std::string& rxTrace, int timeoutMs) {
  if (const ReaderResult r = PreCheck(h, connType, timeoutMs); r != ResultOk) return r;
  Bytes reply;
  const ReaderResult r = Exchange(h, connType, BuildNfcReadParams(), txTrace, rxTrace, timeoutMs, &reply);
  if (r != ResultOk) return r;
  // Exchange has ensured at least seven bytes, so the subspan at 7 is valid; a reply of exactly
  // seven bytes decodes to an all-zero block.
  out = NfcParamBlock::Decode(ConstByteSpan(reply).subspan(kNfcDataAt));
  return ResultOk;
}

ReaderResult CmdNfcDefaultParams(DevHandle h, int connType, std::string& txTrace, std::string& rxTrace,
                                 int timeoutMs) {
  if (const ReaderResult r = PreCheck(h, connType, timeoutMs); r != ResultOk) return r;
  return Exchange(h, connType, BuildNfcDefaultParams(), txTrace, rxTrace, timeoutMs);
}

ReaderResult CmdNfcLoadSectorKey(DevHandle h, int connType, int /*sector*/,
                                 std::span<const std::uint8_t, kNfcKeySize> key, std::string& txTrace,
                                 std::string& rxTrace, int timeoutMs) {
  if (const ReaderResult r = PreCheck(h, connType, timeoutMs); r != ResultOk) return r;
  // The six key bytes starting at kNfcKeyAt are masked in txTrace; the sector argument is never
  // used.
  return Exchange(h, connType, BuildNfcLoadSectorKey(key), txTrace, rxTrace, timeoutMs, nullptr,
                  Mask{kNfcKeyAt, kNfcKeySize});
}

}  // namespace readerlink
