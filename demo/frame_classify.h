// What the receive thread makes of the bytes a reader sends on its own: which kind of frame it is (and so
// which page shows it), and on the serial link where one message ends. Pure code, no Qt, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "readerlink/types.h"

// Unsolicited frames and messages are at most this long; longer ones are dropped.
inline constexpr std::size_t kMaxReceiveFrame = 1024;

enum class FrameKind {
  Ignored,         // unknown type, status not 'Y', too short
  Tracks,          // 0x00 or 'A': three tracks
  Track1,          // 'E'
  Track2,          // 'F'
  Track3,          // 'G'
  IButtonRead,     // 'a'
  IButtonRemoved,  // 'b'
  Nfc,             // 'p' with 'Y' at byte 6
  PlainText,       // serial message without a length header: card text
};

// A ReaderFrame (big-endian L, type, status, payload) taken over HID, or over a serial link where only the
// three-track and iButton frames exist. 'Y' at byte 3 decides by the type byte; otherwise a 'p' frame with
// 'Y' at byte 6 is an NFC frame. Bytes a short frame lacks never match.
FrameKind ClassifyFrame(readerlink::ConstByteSpan frame, readerlink::ConnType link);
// A complete serial message: framed when its big-endian head equals its length - 2, else card text.
FrameKind ClassifySerialMessage(readerlink::ConstByteSpan message);
// The tab that shows a kind (3 swipe test, 1 iButton, 5 NFC); -1 for none.
int TabForFrame(FrameKind kind);
const char* FrameKindName(FrameKind kind);

// Gathers a serial message from the chunks read in successive passes; a pass that finds nothing queued ends
// it. A message that grows past kMaxReceiveFrame is dropped up to the next quiet pass.
class QuietGapAssembler {
 public:
  enum class Outcome { None, Message, Dropped };

  // Bytes read in one pass.
  void Append(readerlink::ConstByteSpan chunk);
  // A pass with nothing queued. Message: message() holds it until the next call.
  Outcome OnQuiet();
  const readerlink::Bytes& message() const { return done_; }
  std::size_t pending() const { return buf_.size(); }
  // Bytes of a message not yet ended by a quiet pass have been taken (kept, or dropped as over-long).
  bool InMessage() const { return !buf_.empty() || overflow_; }
  // Bytes dropped with over-long messages so far.
  std::size_t droppedBytes() const { return droppedBytes_; }

 private:
  readerlink::Bytes buf_;
  readerlink::Bytes done_;
  bool overflow_ = false;
  std::size_t overflowBytes_ = 0;
  std::size_t droppedBytes_ = 0;
};
