// The texts of an iButton key frame ('a' key laid on, 'b' key taken off): a ReaderFrame whose payload from
// byte 4 on is the key as the reader sends it. Pure code, no Qt, no I/O.
#pragma once

#include <cstddef>
#include <string>

#include "readerlink/types.h"

// A key is 1 to this many bytes; a longer payload is cut here (the rest is no key a reader sends).
inline constexpr std::size_t kMaxIButtonKey = 255;
// Bytes before the key: big-endian L, type, status.
inline constexpr std::size_t kIButtonKeyOffset = 4;

struct IButtonKeyText {
  enum class Outcome {
    Ok,
    Empty,      // no key byte after the header
    Truncated,  // more than kMaxIButtonKey key bytes: the first kMaxIButtonKey are shown
  };
  Outcome outcome = Outcome::Empty;
  bool removed = false;  // type 'b'
  std::string hex;       // "%02X " for every key byte
  std::string chars;     // every key byte but 0x00 and 0x01, as sent (one byte a character)
};

// The texts of a key frame of 'frame.size()' bytes. A frame without a key byte gives Outcome::Empty and no
// texts; a frame shorter than its header is Empty too.
IButtonKeyText ParseIButtonKeyFrame(readerlink::ConstByteSpan frame);
