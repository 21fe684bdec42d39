/*
 * Sorts the bytes a reader sends unasked into frame kinds, maps each kind to a tab index and a
 * display name, and gathers serial chunks into whole messages. ClassifySerialMessage checks a
 * message's length head and either passes it to ClassifyFrame as a serial frame or calls it plain
 * text. QuietGapAssembler takes chunks through Append and ends a message on OnQuiet, which also
 * settles an over-long message as dropped.
 */
#include "demo/frame_classify.h"

using readerlink::ConnHid;
using readerlink::ConstByteSpan;
using readerlink::kStatusYes;

FrameKind ClassifyFrame(ConstByteSpan f, readerlink::ConnType link) {
  // Below four bytes there is no status byte at index 3, so this check guards every index read
  // that follows.
  if (f.size() < 4) return FrameKind::Ignored;
  const bool hid = link == ConnHid;
  if (f[3] == kStatusYes) {
    switch (f[2]) {
      case 0x00:
      case 'A':
        return FrameKind::Tracks;
      case 'E':
        // Single-track frames are recognised only over HID; the same type byte on a serial link is
        // Ignored.
        return hid ? FrameKind::Track1 : FrameKind::Ignored;
      case 'F':
        return hid ? FrameKind::Track2 : FrameKind::Ignored;
      case 'G':
        return hid ? FrameKind::Track3 : FrameKind::Ignored;
      case 'a':
        return FrameKind::IButtonRead;
      case 'b':
        return FrameKind::IButtonRemoved;
      default:
        return FrameKind::Ignored;
    }
  }
  // This is reached only when byte 3 is not kStatusYes; the size test comes before f[6], so a
  // six-byte 'p' frame is Ignored rather than read past its end.
  if (hid && f[2] == 'p' && f.size() >= 7 && f[6] == kStatusYes) return FrameKind::Nfc;
  return FrameKind::Ignored;
}

FrameKind ClassifySerialMessage(ConstByteSpan m) {
  const int l = readerlink::ReadBe16(m);
  // Example: a five-byte message whose head reads 3 gives 3 + 2 == 5 and is framed; a head of 4
  // makes it plain text, and a negative result is never framed.
  if (l >= 0 && static_cast<std::size_t>(l) + 2 == m.size()) return ClassifyFrame(m, readerlink::ConnSerial);
  return FrameKind::PlainText;
}

int TabForFrame(FrameKind kind) {
  switch (kind) {
    case FrameKind::Tracks:
    case FrameKind::Track1:
    case FrameKind::Track2:
    case FrameKind::Track3:
      return 3;
    case FrameKind::IButtonRead:
    case FrameKind::IButtonRemoved:
      return 1;
    case FrameKind::Nfc:
      return 5;
    case FrameKind::Ignored:
    case FrameKind::PlainText:
      break;
  }
  // Ignored, PlainText and any value outside the enum reach this return.
  return -1;
}

const char* FrameKindName(FrameKind kind) {
  switch (kind) {
    case FrameKind::Ignored:
      return "ignored";
    case FrameKind::Tracks:
      return "tracks";
    case FrameKind::Track1:
      return "track 1";
    case FrameKind::Track2:
      return "track 2";
    case FrameKind::Track3:
      return "track 3";
    case FrameKind::IButtonRead:
      return "iButton read";
    case FrameKind::IButtonRemoved:
      return "iButton removed";
    case FrameKind::Nfc:
      return "NFC";
    case FrameKind::PlainText:
      return "plain text";
  }
  return "?";
}

void QuietGapAssembler::Append(ConstByteSpan chunk) {
  if (overflow_) {
    // Once overflowed, later chunks are only counted until OnQuiet.
    overflowBytes_ += chunk.size();
    return;
  }
  // Example: 1000 bytes buffered plus a 30-byte chunk gives 1030 > 1024, so the whole message is
  // dropped, not just the excess; exactly 1024 bytes is still kept.
  if (buf_.size() + chunk.size() > kMaxReceiveFrame) {
    overflow_ = true;
    overflowBytes_ = buf_.size() + chunk.size();
    buf_.clear();
    return;
  }
  buf_.insert(buf_.end(), chunk.begin(), chunk.end());
}

QuietGapAssembler::Outcome QuietGapAssembler::OnQuiet() {
  // Cleared first, so message() is empty after a None or Dropped result.
  done_.clear();
  if (overflow_) {
    overflow_ = false;
    droppedBytes_ += overflowBytes_;
    overflowBytes_ = 0;
    return Outcome::Dropped;
  }
  if (buf_.empty()) return Outcome::None;
  // buf_ receives the already cleared done_, so the clear only keeps the empty state explicit.
  done_.swap(buf_);
  buf_.clear();
  return Outcome::Message;
}
