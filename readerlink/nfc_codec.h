// Frames of the NFC/RFID card reader: the request frames with their three-byte head, the 31-byte
// NfcParamBlock, and the unsolicited card frame. Pure functions; the simulated reader uses the same code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "readerlink/types.h"

namespace readerlink {

inline constexpr std::uint8_t kNfcCommand = 0x70;
inline constexpr std::uint8_t kNfcSet = 0xF1;
inline constexpr std::uint8_t kNfcGet = 0xF0;
inline constexpr std::uint8_t kNfcCardFrame = 0xF2;  // byte 3 of a frame the reader sends on its own

inline constexpr std::uint8_t kNfcSubInterface = 0x30;
inline constexpr std::uint8_t kNfcSubParams = 0x31;
inline constexpr std::uint8_t kNfcSubSectorKey = 0x36;
inline constexpr std::uint8_t kNfcSubDefault = 0x3E;

// NFC replies put their status three bytes later than other readers, and their data right after it.
inline constexpr std::size_t kNfcStatusAt = 6;
inline constexpr std::size_t kNfcDataAt = 7;
// Reply buffer of every NFC command.
inline constexpr std::size_t kNfcReplyCapacity = 1024;

inline constexpr std::size_t kNfcParamBlockSize = 31;
inline constexpr std::size_t kNfcAffixMax = 9;  // prefix or suffix bytes
inline constexpr std::size_t kNfcKeySize = 6;
// Where the key starts in the load-key frame (masked in traces).
inline constexpr std::size_t kNfcKeyAt = 6;

// The reader's read-card options, in wire order. The counts are kept as received from a reader; use
// PrefixBytes()/SuffixBytes(), which clamp them to 9.
struct NfcParamBlock {
  std::uint8_t prefixLen = 0;
  std::array<std::uint8_t, kNfcAffixMax> prefix{};
  std::uint8_t suffixLen = 0;
  std::array<std::uint8_t, kNfcAffixMax> suffix{};
  std::uint8_t iface = 0;       // 0 USB keyboard, 1 HID custom
  std::uint8_t terminator = 0;  // 0x58 Enter, 0x2B Tab, 0x00 none
  std::uint8_t buzzer = 0;
  std::uint8_t idFormat = 0;  // 0 hex, 1 decimal
  std::uint8_t readMode = 0;  // 0 card id, 1 blocks
  std::uint8_t autoRead = 0;  // 0 = automatic reading ON (inverted sense)
  std::uint8_t reverse = 0;
  std::uint8_t sector = 0;
  std::uint8_t blockStart = 0;
  std::uint8_t blockEnd = 0;
  std::uint8_t blockFormat = 0;  // 0 hex, 1 string

  std::array<std::uint8_t, kNfcParamBlockSize> Encode() const;
  // Bytes missing at the end of 'wire' read as 0 (a reader may send a shorter block).
  static NfcParamBlock Decode(ConstByteSpan wire);
  // Sets the prefix; an empty one or one longer than 9 bytes is no prefix (count 0).
  void SetPrefix(ConstByteSpan bytes);
  void SetSuffix(ConstByteSpan bytes);
  ConstByteSpan PrefixBytes() const;
  ConstByteSpan SuffixBytes() const;

  bool operator==(const NfcParamBlock&) const = default;
};

// Request frames.
Bytes BuildNfcSetInterface(std::uint8_t iface);
Bytes BuildNfcSetParams(const NfcParamBlock& block);
Bytes BuildNfcReadParams();
Bytes BuildNfcDefaultParams();
Bytes BuildNfcLoadSectorKey(std::span<const std::uint8_t, kNfcKeySize> key);

// A reply: L, the echoed head (command, set/get, sub-code, parameter byte), status, data.
Bytes BuildNfcReply(std::uint8_t setGet, std::uint8_t sub, std::uint8_t status, ConstByteSpan data = {});

// The frame a reader sends when a card is read: type 0x70, 0xF2, '0' (card id) or '1' (block data), status at
// byte 6, the card type big-endian at 9-10, then Lp/prefix, Ld/data, Ls/suffix.
struct NfcCardFrame {
  bool blockData = false;  // '1': block data; '0': card id
  std::uint16_t cardType = 0;
  Bytes prefix;
  Bytes data;
  Bytes suffix;

  bool operator==(const NfcCardFrame&) const = default;
};
inline constexpr std::size_t kNfcCardTypeAt = 9;

// Empty when a part is longer than 255 bytes or the frame would not fit a 16-bit count.
Bytes BuildNfcCardFrame(const NfcCardFrame& card);
// Nothing when the frame is not a well-formed card frame: wrong count, type, kind or status, or a length
// field that runs past the end of the frame.
std::optional<NfcCardFrame> ParseNfcCardFrame(ConstByteSpan frame);

}  // namespace readerlink
