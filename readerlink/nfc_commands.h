// Commands of the NFC/RFID card reader over HID or serial (by connType). Each writes a hex trace of the frame
// it sent into txTrace (before the exchange) and of the reply into rxTrace (only after the transport
// succeeded).
//
// Results: 1 for a missing device or connType -1 (traces untouched), 3 for a time-out below 1 (traces
// untouched), 1 for any other unknown connType (txTrace written, nothing sent), the transport's code when the
// exchange fails, 3 when reply byte 6 is not 'Y' or the reply does not fit the 1024-byte reply buffer.
// Output arguments are written only on ResultOk.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "readerlink/nfc_codec.h"
#include "readerlink/types.h"

namespace readerlink {

ReaderResult CmdNfcSetInterface(DevHandle h, int connType, std::uint8_t iface, std::string& txTrace,
                                std::string& rxTrace, int timeoutMs);

// The argument order of the settings is not the wire order (see NfcParamBlock). A prefix or suffix that is
// empty or longer than 9 bytes is sent as "none" (count 0); that is not an error.
ReaderResult CmdNfcSetParams(DevHandle h, int connType, ConstByteSpan prefix, ConstByteSpan suffix,
                             std::uint8_t iface, std::uint8_t terminator, std::uint8_t buzzer,
                             std::uint8_t readMode, std::uint8_t idFormat, std::uint8_t blockFormat,
                             std::uint8_t autoRead, std::uint8_t reverse, std::uint8_t sector,
                             std::uint8_t blockStart, std::uint8_t blockEnd, std::string& txTrace,
                             std::string& rxTrace, int timeoutMs);

// Every field of the reader's block, by name (wire order and argument order differ, so no positional list).
// All nine prefix and suffix bytes are copied and the counts are handed on as the reader sent them: consumers
// use PrefixBytes()/SuffixBytes(), which clamp to 9. Fields missing from a short reply read as 0.
ReaderResult CmdNfcReadParams(DevHandle h, int connType, NfcParamBlock& out, std::string& txTrace,
                              std::string& rxTrace, int timeoutMs);

ReaderResult CmdNfcDefaultParams(DevHandle h, int connType, std::string& txTrace, std::string& rxTrace,
                                 int timeoutMs);

// The frame carries no sector number (byte 5 is 0); 'sector' is not sent. The key bytes appear as "** " in
// txTrace, so a logged trace never holds the key.
ReaderResult CmdNfcLoadSectorKey(DevHandle h, int connType, int sector,
                                 std::span<const std::uint8_t, kNfcKeySize> key, std::string& txTrace,
                                 std::string& rxTrace, int timeoutMs);

}  // namespace readerlink
