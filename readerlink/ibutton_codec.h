// iButton reader protocol: command bytes and its 54-byte settings record. Pure functions, shared by the
// command functions and the simulated reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "readerlink/types.h"

namespace readerlink {

// Command bytes of the iButton reader (CommandFrame byte 2). The device id query 0x44 is kCmdGetDeviceId.
enum IbtnCommand : std::uint8_t {
  kIbtnCmdGetVersion = 0x50,
  kIbtnCmdSetInterface = 0x51,
  kIbtnCmdSetPrefixSuffix = 0x52,
  kIbtnCmdSetEndChar = 0x53,
  kIbtnCmdSetEnables = 0x54,
  kIbtnCmdSetFilter = 0x57,
  kIbtnCmdSetRemove = 0x58,
  kIbtnCmdWriteParams = 0x5D,
  kIbtnCmdRestoreDefault = 0x5F,
  kIbtnCmdReadParams = 0x60,
};

// Frame types of what the reader sends on its own.
inline constexpr std::uint8_t kIbtnFrameKeyRead = 'a';
inline constexpr std::uint8_t kIbtnFrameKeyRemoved = 'b';

inline constexpr std::size_t kIButtonParamBlockSize = 54;
inline constexpr std::size_t kIbtnFieldSize = 15;  // prefix, suffix and remove list
// Parameters of set-prefix-suffix: nPrefix, prefix[15], nSuffix, suffix[15].
inline constexpr std::size_t kIbtnPrefixSuffixParamsSize = 2 + 2 * kIbtnFieldSize;
// Parameters of set-remove: nRemove, remove[15].
inline constexpr std::size_t kIbtnRemoveParamsSize = 1 + kIbtnFieldSize;

// Offsets of the fields within the 54-byte block (not the order of set-prefix-suffix).
namespace ibtn_block {
inline constexpr std::size_t kIfaceFmt = 0;
inline constexpr std::size_t kEnables = 1;
inline constexpr std::size_t kEndChar = 2;
inline constexpr std::size_t kReserved = 3;
inline constexpr std::size_t kFilterStart = 4;
inline constexpr std::size_t kFilterEnd = 5;
inline constexpr std::size_t kNRemove = 6;
inline constexpr std::size_t kRemove = 7;
inline constexpr std::size_t kNPrefix = 22;
inline constexpr std::size_t kNSuffix = 23;
inline constexpr std::size_t kPrefix = 24;
inline constexpr std::size_t kSuffix = 39;
}  // namespace ibtn_block

// Bits of ifaceFmt and enables.
inline constexpr std::uint8_t kIbtnHidCustom = 0x01, kIbtnDecimal = 0x02;
inline constexpr std::uint8_t kIbtnBuzzer = 0x01, kIbtnCode = 0x02, kIbtnCrc = 0x04;

using IbtnField = std::array<std::uint8_t, kIbtnFieldSize>;

// The reader's whole settings record. The counts come from the device as they stand: whoever shows a field
// takes at most kIbtnFieldSize bytes of it (see IbtnFieldBytes).
struct IButtonParamBlock {
  std::uint8_t ifaceFmt = 0;  // kIbtnHidCustom | kIbtnDecimal
  std::uint8_t enables = 0;   // kIbtnBuzzer | kIbtnCode | kIbtnCrc
  std::uint8_t endChar = 0;   // 0x58 Enter, 0x2B Tab, 0x00 none, else a user character
  std::uint8_t reserved = 0;
  std::uint8_t filterStart = 0;
  std::uint8_t filterEnd = 0;
  std::uint8_t nRemove = 0;
  IbtnField remove{};
  std::uint8_t nPrefix = 0;
  std::uint8_t nSuffix = 0;
  IbtnField prefix{};
  IbtnField suffix{};

  std::array<std::uint8_t, kIButtonParamBlockSize> Encode() const;
  // Fields beyond the bytes given read as 0; extra bytes are ignored.
  static IButtonParamBlock Decode(ConstByteSpan bytes);
  // Counts of at most kIbtnFieldSize (what the reader accepts).
  bool CountsValid() const;

  bool operator==(const IButtonParamBlock&) const = default;
};

// The first n bytes of a field, n clamped to the field's size.
ConstByteSpan IbtnFieldBytes(const IbtnField& field, std::uint8_t n);
// A field from caller bytes (at most kIbtnFieldSize), zero-padded.
IbtnField IbtnFieldFrom(ConstByteSpan bytes);

// Parameters of set-prefix-suffix and of set-remove; the spans must hold at most kIbtnFieldSize bytes.
std::array<std::uint8_t, kIbtnPrefixSuffixParamsSize> IbtnPrefixSuffixParams(ConstByteSpan prefix,
                                                                             ConstByteSpan suffix);
std::array<std::uint8_t, kIbtnRemoveParamsSize> IbtnRemoveParams(ConstByteSpan remove);

}  // namespace readerlink
