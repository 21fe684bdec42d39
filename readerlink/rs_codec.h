// Frames of the serial (RS-232) magnetic stripe reader: the RsFrame (STX, LEN, command, sub-command or data,
// ETX, XOR check byte) and the 75-byte RsParameterBlock. Pure functions; the simulated reader uses the same
// code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "readerlink/types.h"

namespace readerlink {

inline constexpr std::uint8_t kRsStx = 0x02;
inline constexpr std::uint8_t kRsEtx = 0x03;

inline constexpr std::uint8_t kRsCmdSettings =
    '0';  // with sub '3' restore defaults, with '4' set the baud rate
inline constexpr std::uint8_t kRsCmdGetParams = '1';
inline constexpr std::uint8_t kRsCmdGetVersion = '2';
inline constexpr std::uint8_t kRsCmdSetParams = '5';
inline constexpr std::uint8_t kRsSubRestore = '3';
inline constexpr std::uint8_t kRsSubBaudRate = '4';
inline constexpr std::uint8_t kRsSubRead = '0';

// LEN is one byte and counts the command byte too.
inline constexpr std::size_t kRsMaxBody = 254;
// The largest RsFrame: STX, LEN 255, 255 bytes, ETX, check byte.
inline constexpr std::size_t kRsMaxFrame = 259;

// STX, LEN, cmd, body, ETX, CalcBcc of all before it. Empty when the body is longer than 254 bytes.
Bytes BuildRsFrame(std::uint8_t cmd, ConstByteSpan body);

// A reply: STX, LEN, echo of request bytes 2 and 3, status, data (after 'N' the error code), ETX, check byte.
struct RsReply {
  std::uint8_t cmd = 0;
  std::uint8_t sub = 0;
  std::uint8_t status = 0;
  ConstByteSpan data;  // LEN-3 bytes after the status; view into the parsed frame
};

enum class RsReplyError {
  None,
  Truncated,  // fewer bytes than the frame's LEN announces
  NoStx,
  TooShort,  // LEN below 3, or below 4 for a refusal that must carry its error code
  NoEtx,
  BadCheck,
};

// Checks the frame's shape, ETX and check byte; bytes after the frame are ignored.
RsReplyError ParseRsReply(ConstByteSpan frame, RsReply& out);

// Builds a reply frame (the simulated reader).
Bytes BuildRsReply(std::uint8_t cmd, std::uint8_t sub, std::uint8_t status, ConstByteSpan data = {});

// Baud-rate code of the reader ('0'..'4'); nothing for a rate it does not support.
std::optional<std::uint8_t> RsBaudCode(int baudRate);
// The rate of a code; 0 for an unknown code.
int RsBaudRate(std::uint8_t code);

inline constexpr std::size_t kRsParameterBlockSize = 75;
inline constexpr std::size_t kRsAffixMax = 30;
inline constexpr std::uint8_t kRsNoSentinel = 0xFF;
inline constexpr std::uint8_t kRsAffixFill = '0';  // the unused rest of prefix and suffix
inline constexpr std::uint8_t kRsPowerFromLine = 0x10;

// The serial reader's settings, as the 75 bytes of the set-parameters payload and the get-parameters reply.
// The counts are kept as received from a reader; use PrefixBytes()/SuffixBytes(), which clamp them to 30.
struct RsParameterBlock {
  std::uint8_t power = 0;  // bit 4: powered from the RS-232 line
  std::uint8_t ss1 = kRsNoSentinel, es1 = kRsNoSentinel, ss2 = kRsNoSentinel, es2 = kRsNoSentinel,
               ss3 = kRsNoSentinel, es3 = kRsNoSentinel;
  std::uint8_t trackOutput = '0';  // '0' + bit 0 track 1, bit 1 track 2, bit 2 track 3
  std::uint8_t crBits = 0;         // bit 3 track 1, bit 2 track 2, bit 1 track 3, bit 0 whole packet
  std::uint8_t baudCode = '1';
  std::uint8_t buzzer = 0;  // bit 0 enabled, bit 1 beep on success, bit 2 beep on failure
  std::uint8_t prefixOn = 0;
  std::uint8_t prefixLen = 0;
  std::array<std::uint8_t, kRsAffixMax> prefix = FilledAffix();
  std::uint8_t suffixOn = 0;
  std::uint8_t suffixLen = 0;
  std::array<std::uint8_t, kRsAffixMax> suffix = FilledAffix();

  std::array<std::uint8_t, kRsParameterBlockSize> Encode() const;
  // Bytes missing at the end of 'wire' read as 0.
  static RsParameterBlock Decode(ConstByteSpan wire);
  // Sets the text and its count; more than 30 bytes are cut to 30. The rest is filled with '0'.
  void SetPrefix(ConstByteSpan bytes);
  void SetSuffix(ConstByteSpan bytes);
  ConstByteSpan PrefixBytes() const;
  ConstByteSpan SuffixBytes() const;

  static std::array<std::uint8_t, kRsAffixMax> FilledAffix() {
    std::array<std::uint8_t, kRsAffixMax> a;
    a.fill(kRsAffixFill);
    return a;
  }
  bool operator==(const RsParameterBlock&) const = default;
};

}  // namespace readerlink
