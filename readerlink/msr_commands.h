// Commands of the magnetic stripe reader. Each sends one CommandFrame over the link of connType (ConnHid or
// ConnSerial) and checks the reply's status byte; the manual-read pair is HID only. No state, no log lines.
// Results: 0 ok; 1 an argument rejected before any I/O; 3 an I/O failure, a reply that was not 'Y', or a
// reply longer than its buffer. On failure the outputs are left as they were.
#pragma once

#include <cstdint>
#include <string>

#include "readerlink/msr_codec.h"
#include "readerlink/types.h"

namespace readerlink {

// Reply buffers: 30 bytes for every command but read-params (128).
inline constexpr std::size_t kMsrReplyCapacity = 30;
inline constexpr std::size_t kMsrReadParamsReplyCapacity = 128;
// The manual-read request goes out with this write time-out whatever the caller passes.
inline constexpr unsigned kMsrManualReadSendTimeoutMs = 3000;

// The version text (at most 26 bytes), up to its first zero byte.
ReaderResult CmdMsrGetVersion(DevHandle h, int connType, std::string& version, int timeoutMs);
// mode 0 auto, 1 command mode (else 1). An interface outside 0-3 is sent as 0, a format other than 1 as
// ASCII.
ReaderResult CmdMsrSetInterface(DevHandle h, int connType, int interface, int format, int mode,
                                int timeoutMs);
// Sentinels, the three track output flags, packet end flag, sentinel character mode (above 1 → 1) and the six
// sentinel groups.
ReaderResult CmdMsrSetTrackOutput(DevHandle h, int connType, std::uint8_t ss1, std::uint8_t es1,
                                  std::uint8_t ss2, std::uint8_t es2, std::uint8_t ss3, std::uint8_t es3,
                                  bool output1, bool output2, bool output3, std::uint8_t endFlag,
                                  std::uint8_t charMode, const SentinelGroups& groups, int timeoutMs);
// frequency below 100 → 1.
ReaderResult CmdMsrSetBuzzer(DevHandle h, int connType, bool okBeep, bool failBeep, std::uint8_t frequency,
                             int timeoutMs);
ReaderResult CmdMsrSetKeyboardType(DevHandle h, int connType, std::uint8_t layoutCode, int timeoutMs);
ReaderResult CmdMsrSetSpeed(DevHandle h, int connType, std::uint8_t speed, int timeoutMs);
ReaderResult CmdMsrClearCache(DevHandle h, int connType, int timeoutMs);
ReaderResult CmdMsrRestoreDefault(DevHandle h, int connType, int timeoutMs);
// Copies the record the reader sent (56 bytes, or fewer from some readers) into block and its length into
// *blockLen; a record longer than block fails with 3. Decode it with ReaderParamBlock::Decode(first
// *blockLen).
ReaderResult CmdMsrReadParams(DevHandle h, int connType, ByteSpan block, int* blockLen, int timeoutMs);
ReaderResult CmdMsrSetDataFilter(DevHandle h, int connType, std::uint8_t mode, const FilterSlots& slots,
                                 int timeoutMs);
// The whole record. Its reserved bytes are sent as they stand (0 in a fresh block).
ReaderResult CmdMsrWriteParams(DevHandle h, int connType, const ReaderParamBlock& block, int timeoutMs);
ReaderResult CmdMsrSetDecodeMode(DevHandle h, int connType, bool iso, bool aamva, bool cadmv, bool rawData,
                                 bool jis2, int timeoutMs);
// deviceId 0-0xFFFF, else 1.
ReaderResult CmdMsrSetDeviceId(DevHandle h, int connType, int deviceId, int timeoutMs);

// HID only: asks for a manual read (00 01 41, 00 01 42 when flag is set) and reads no reply; the card arrives
// later as an unsolicited track frame. timeoutMs 0 → 1; otherwise the request goes out with
// kMsrManualReadSendTimeoutMs. A serial link gives 3 without any I/O.
ReaderResult CmdMsrManualRead(DevHandle h, bool flag, unsigned timeoutMs);
// HID only: cancels a manual read. timeoutMs 0 → 1; a serial link gives 3 without any I/O.
ReaderResult CmdMsrCancelManualRead(DevHandle h, unsigned timeoutMs);

}  // namespace readerlink
