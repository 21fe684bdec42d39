// Firmware update commands: the request that switches the reader into update mode, and the start, data and
// end packets of its boot loader. Over HID the request goes out as raw output reports (SendHidCmd) and the
// reply is one input report (RecvHidData); over a serial port both go through SerialExchangeMinLen.
//
// Results: 0 when the reply passes its check; 1 for h 0/-1, an empty or over-long packet, or a link type
// other than ConnSerial/ConnHid (nothing sent, traces untouched); 3 for a time-out below 1 (the same), for a
// reply that fails its check or is longer than kOtaReplyCapacity; otherwise the transport's code. txTrace
// gets "TX: " and the packet's own bytes before the exchange. rxTrace gets "RX: " and the bytes received
// after it; when the transport fails it is written over serial (with what arrived) and left untouched over
// HID.
#pragma once

#include <string>

#include "readerlink/ota_codec.h"
#include "readerlink/types.h"

namespace readerlink {

// What one exchange did on the link, for a caller that must tell a reader that went away from one that
// restarted: whether the whole request went out, and the reply's bytes as read (a cut one too; none when no
// reply was read).
struct OtaExchangeSeen {
  bool written = false;
  Bytes reply;
};

// Sends 00 06 "UPDATE"; the reply needs 'Y' at offset 3. After it the reader resets: the caller closes the
// device and opens it again.
ReaderResult CmdOtaUpdate(DevHandle h, int connType, std::string& txTrace, std::string& rxTrace,
                          int timeoutMs, OtaExchangeSeen* seen = nullptr);
// An OtaStartPacket of at most kOtaStartBufferSize bytes; the reply needs AB C0.
ReaderResult CmdOtaStart(DevHandle h, int connType, ConstByteSpan packet, std::string& txTrace,
                         std::string& rxTrace, int timeoutMs, OtaExchangeSeen* seen = nullptr);
// An OtaDataPacket of at most kOtaPacketBufferSize bytes (over HID always written as 64 zero-padded bytes);
// the reply needs AB C1 and the packet's id bytes.
ReaderResult CmdOtaData(DevHandle h, int connType, ConstByteSpan packet, std::string& txTrace,
                        std::string& rxTrace, int timeoutMs);
// The OtaEndPacket (over HID written as 64 bytes); the reply needs AB C2, the packet's id bytes and 'U'.
ReaderResult CmdOtaEnd(DevHandle h, int connType, ConstByteSpan packet, std::string& txTrace,
                       std::string& rxTrace, int timeoutMs);

}  // namespace readerlink
