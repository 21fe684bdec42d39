// The JW reader's command protocol: one output report per command, one input report per reply. Pure
// functions, no Qt, so the byte layout is tested on its own.
//
// Command report (the device's whole output report, zero-filled): 00 (report id), 02 (STX), command,
// parameters, 03 (ETX). Reply report: byte 0 report id, then what the reader sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "readerlink/types.h"

namespace jw {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kCmdSetFormat = 0x30;
inline constexpr std::uint8_t kCmdGetVersion = 0x05;
inline constexpr std::uint8_t kCmdPassiveUpload = 0x06;
inline constexpr std::uint8_t kCmdActiveUpload = 0x07;

// A sentinel edit left empty is sent as this byte.
inline constexpr std::uint8_t kNoSentinel = 0xFF;
// The reply is read into a zero-filled buffer of this size; a longer input report is cut to it.
inline constexpr std::size_t kReplyBufferSize = 1024;
// The version text holds at most this many characters (the reader's own buffer is one byte longer).
inline constexpr std::size_t kVersionMaxChars = 29;

// The output format the setup dialog edits.
struct Format {
  // SS1, ES1, SS2, ES2, SS3, ES3 in the order they are sent.
  std::array<std::uint8_t, 6> sentinels{};
  std::array<bool, 3> outputTrack{};
  std::array<bool, 3> trackCr{};
  bool packetCr = false;

  bool operator==(const Format&) const = default;
};

// "%", "?", ";", "?", "+", "?", all three tracks, CR at the end of the packet.
Format DefaultFormat();

// The set-format parameters: six sentinels, the track byte, the CR byte (ETX not included).
std::array<std::uint8_t, 8> EncodeFormat(const Format& f);

// The whole output report of outputLength bytes (report id included). Empty when outputLength cannot hold
// the command (the caller sends nothing then).
readerlink::Bytes BuildCommandReport(std::uint8_t command, readerlink::ConstByteSpan params,
                                     int outputLength);

enum class SetReply { Accepted, Refused, Invalid };
// Byte 3 of the reply report; a reply too short to carry it is Invalid.
SetReply EvaluateSetReply(readerlink::ConstByteSpan reply);

// The version text: the bytes after a 0x05 up to the next 0x03, scanned over the whole reply; a later 0x05
// starts the text afresh. A NUL ends it, and it is cut to kVersionMaxChars. Nothing when no 0x05 came.
std::optional<std::string> ParseVersion(readerlink::ConstByteSpan reply);

}  // namespace jw
