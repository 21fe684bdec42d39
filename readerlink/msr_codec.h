// Magnetic stripe reader protocol: command bytes, the bytes its settings travel in, and its 56-byte settings
// record. Pure functions, shared by the command functions and the simulated reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "readerlink/types.h"

namespace readerlink {

// Command bytes of the magnetic stripe reader (CommandFrame byte 2).
enum MsrCommand : std::uint8_t {
  kMsrCmdSetKeyboardType = 0x20,
  kMsrCmdGetVersion = 0x30,
  kMsrCmdSetInterface = 0x31,
  kMsrCmdSetTrackOutput = 0x32,
  kMsrCmdSetBuzzer = 0x34,
  kMsrCmdSetSpeed = 0x36,
  kMsrCmdSetDataFilter = 0x37,
  kMsrCmdSetDecodeMode = 0x38,
  kMsrCmdSetDeviceId = 0x39,
  kMsrCmdCancelManualRead = 0x3A,
  kMsrCmdWriteParams = 0x3D,
  kMsrCmdClearCache = 0x3E,
  kMsrCmdRestoreDefault = 0x3F,
  kMsrCmdReadParams = 0x40,
  kMsrCmdManualRead = 0x41,
  kMsrCmdManualReadFlagged = 0x42,
  kCmdGetDeviceId = 0x44,  // the reader family's id query, shared with the iButton reader
};

inline constexpr std::size_t kReaderParamBlockSize = 56;
inline constexpr std::size_t kSentinelGroupSize = 5;  // a count (0-4) and four characters
inline constexpr std::size_t kTrackOutputParamsSize = 39;
inline constexpr int kMsrMinBuzzerFrequency = 100;

using SentinelGroup = std::array<std::uint8_t, kSentinelGroupSize>;
// Track 1 start, track 1 end, track 2 start, track 2 end, track 3 start, track 3 end.
using SentinelGroups = std::array<SentinelGroup, 6>;

// One slot of the data filter. In mode 2 (character range) 'enable' sets bit 7 of the slot; in other modes
// the value goes out as it stands.
struct FilterSlot {
  bool enable = false;
  std::uint8_t value = 0;
};
// Same slot order as the sentinel groups.
using FilterSlots = std::array<FilterSlot, 6>;

inline constexpr std::uint8_t kMsrFilterCharRange = 2;

// Offsets of the fields within the 56-byte block.
namespace msr_block {
inline constexpr std::size_t kInterface = 0;  // interface, data format, read mode
inline constexpr std::size_t kSentinels = 1;  // SS1 ES1 SS2 ES2 SS3 ES3
inline constexpr std::size_t kTrackOutput = 7;
inline constexpr std::size_t kEndFlag = 8;
inline constexpr std::size_t kBeeps = 9;
inline constexpr std::size_t kSpeed = 10;
inline constexpr std::size_t kDecodeModes = 11;
inline constexpr std::size_t kFilterMode = 12;
inline constexpr std::size_t kFilterSlots = 13;
inline constexpr std::size_t kDeviceId = 19;  // big-endian
inline constexpr std::size_t kBuzzerFrequency = 21;
inline constexpr std::size_t kReserved = 22;
inline constexpr std::size_t kKeyboardLayout = 24;
inline constexpr std::size_t kSentinelCharMode = 25;
inline constexpr std::size_t kSentinelGroups = 26;
}  // namespace msr_block

// Bits of the interface byte (block byte 0).
inline constexpr std::uint8_t kMsrInterfaceMask = 0x03;  // 0 HID keyboard, 1 HID custom
inline constexpr std::uint8_t kMsrFormatBinary = 0x08;
inline constexpr std::uint8_t kMsrCommandMode = 0x10;

// Bits of the decode-mode byte.
inline constexpr std::uint8_t kDecodeIso = 0x01, kDecodeAamva = 0x02, kDecodeCadmv = 0x04,
                              kDecodeRawData = 0x08, kDecodeJis2 = 0x10;
// Bits of the beep byte.
inline constexpr std::uint8_t kBeepOnGoodRead = 0x01, kBeepOnFailedRead = 0x02;

// The reader's whole settings record.
struct ReaderParamBlock {
  std::uint8_t interfaceByte = 0;  // bits 0-1 interface, bit 3 binary format, bit 4 command mode
  std::uint8_t ss1 = 0, es1 = 0, ss2 = 0, es2 = 0, ss3 = 0, es3 = 0;
  std::uint8_t trackOutput = 0;  // bit 0 track 1, bit 1 track 2, bit 2 track 3
  std::uint8_t endFlag = 0;      // 0x58 Enter, 0x2B Tab, 0x00 none, else a user code
  std::uint8_t beeps = 0;        // kBeepOnGoodRead | kBeepOnFailedRead
  std::uint8_t speed = 0;
  std::uint8_t decodeModes = 0;  // kDecode* bits
  std::uint8_t filterMode = 0;   // 0 none, 1 card number only, 2 character range, 3 location range
  std::array<std::uint8_t, 6> filterSlots{};
  std::uint16_t deviceId = 0;
  std::uint8_t buzzerFrequency = 0;
  std::array<std::uint8_t, 2> reserved{};
  std::uint8_t keyboardLayout = 0;
  std::uint8_t sentinelCharMode = 0;  // 0 multi-character, 1 single character
  SentinelGroups sentinelGroups{};

  std::array<std::uint8_t, kReaderParamBlockSize> Encode() const;
  // Fields beyond the bytes given read as 0 (a reader may send a shorter record); extra bytes are ignored.
  static ReaderParamBlock Decode(ConstByteSpan bytes);

  bool operator==(const ReaderParamBlock&) const = default;
};

// Byte B of set-interface: an interface outside 0-3 goes out as 0, a format other than 1 as ASCII. The mode
// must already be 0 or 1.
std::uint8_t MsrInterfaceByte(int interface, int format, int mode);
std::uint8_t MsrBuzzerFlags(bool okBeep, bool failBeep);
std::uint8_t MsrDecodeModeByte(bool iso, bool aamva, bool cadmv, bool rawData, bool jis2);
std::uint8_t MsrFilterSlotByte(std::uint8_t mode, const FilterSlot& slot);

// The 39 parameter bytes of set-track-output: block bytes 1-8, 25 and 26-55 in that order.
std::array<std::uint8_t, kTrackOutputParamsSize> MsrTrackOutputParams(const ReaderParamBlock& b);
// Takes those fields from the parameter bytes (the reader's side of the command).
void MsrApplyTrackOutputParams(ReaderParamBlock& b, ConstByteSpan params);

}  // namespace readerlink
