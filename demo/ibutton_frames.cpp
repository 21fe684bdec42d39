/*
 * Builds the hex and character texts of an iButton key frame, cutting the key at kMaxIButtonKey
 * bytes.
 */
#include "demo/ibutton_frames.h"

#include <algorithm>

#include "readerlink/ibutton_codec.h"

IButtonKeyText ParseIButtonKeyFrame(readerlink::ConstByteSpan frame) {
  IButtonKeyText out;
  // Set from the type byte even when the frame is too short to carry a key.
  out.removed = frame.size() > 2 && frame[2] == readerlink::kIbtnFrameKeyRemoved;
  if (frame.size() <= kIButtonKeyOffset) return out;
  const std::size_t n = std::min(frame.size() - kIButtonKeyOffset, kMaxIButtonKey);
  // Example: a 300-byte frame holds 296 key bytes; 255 are shown and the outcome is Truncated.
  out.outcome = frame.size() - kIButtonKeyOffset > kMaxIButtonKey ? IButtonKeyText::Outcome::Truncated
                                                                  : IButtonKeyText::Outcome::Ok;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.hex.reserve(n * 3);
  for (const std::uint8_t b : frame.subspan(kIButtonKeyOffset, n)) {
    out.hex += kDigits[b >> 4];
    out.hex += kDigits[b & 0x0F];
    out.hex += ' ';
    // The character text leaves out 0x00 and 0x01.
    if (b > 0x01) out.chars += static_cast<char>(b);
  }
  return out;
}
