/*
 * Turns the setup dialog's format into bytes and reads the reader's replies, using nothing but the
 * arguments. A Format becomes eight set-format parameters, which BuildCommandReport frames as id,
 * STX, command, parameters and ETX in a report of the device's output length. Replies are judged
 * by their status byte, or searched for the version text.
 */
#include "setup/jw_report.h"

#include <algorithm>

namespace jw {

Format DefaultFormat() {
  Format f;
  f.sentinels = {'%', '?', ';', '?', '+', '?'};
  f.outputTrack = {true, true, true};
  f.trackCr = {false, false, false};
  f.packetCr = true;
  return f;
}

std::array<std::uint8_t, 8> EncodeFormat(const Format& f) {
  std::array<std::uint8_t, 8> p{};
  std::copy(f.sentinels.begin(), f.sentinels.end(), p.begin());
  // The track byte is an ASCII digit built from bit weights: track 1 adds 1, track 2 adds 2 and
  // track 3 adds 4, so all three give '7'. The per-track CR byte weighs them the other way round
  // (track 1 adds 4).
  p[6] = static_cast<std::uint8_t>('0' + (f.outputTrack[0] ? 1 : 0) + (f.outputTrack[1] ? 2 : 0) +
                                   (f.outputTrack[2] ? 4 : 0));
  // The packet CR and the per-track CRs exclude each other; the packet CR wins.
  p[7] = f.packetCr ? static_cast<std::uint8_t>('8')
                    : static_cast<std::uint8_t>('0' + (f.trackCr[0] ? 4 : 0) + (f.trackCr[1] ? 2 : 0) +
                                                (f.trackCr[2] ? 1 : 0));
  return p;
}

readerlink::Bytes BuildCommandReport(std::uint8_t command, readerlink::ConstByteSpan params,
                                     int outputLength) {
  const std::size_t needed = 3 + params.size() + 1;  // report id, STX, command, parameters, ETX
  // For example, set format has 8 parameters, so it needs 12 bytes; an output length of 9 returns
  // an empty report.
  if (outputLength <= 0 || static_cast<std::size_t>(outputLength) < needed) return {};
  readerlink::Bytes report(static_cast<std::size_t>(outputLength), 0);
  report[1] = kStx;
  report[2] = command;
  std::copy(params.begin(), params.end(), report.begin() + 3);
  report[3 + params.size()] = kEtx;
  return report;
}

SetReply EvaluateSetReply(readerlink::ConstByteSpan reply) {
  if (reply.size() < 4) return SetReply::Invalid;
  if (reply[3] == readerlink::kStatusYes) return SetReply::Accepted;
  if (reply[3] == readerlink::kStatusNo) return SetReply::Refused;
  return SetReply::Invalid;
}

std::optional<std::string> ParseVersion(readerlink::ConstByteSpan reply) {
  std::optional<std::string> text;
  bool copying = false;
  bool ended = false;  // a NUL ended the current run
  for (std::uint8_t b : reply) {
    // Each 0x05 throws away any text found so far, so only the run after the last 0x05 counts.
    if (b == kCmdGetVersion) {
      text = std::string();
      copying = true;
      ended = false;
    } else if (b == kEtx) {
      copying = false;
    } else if (copying && !ended) {
      // After a NUL, bytes are skipped until the next 0x05; characters beyond kVersionMaxChars are
      // dropped without error.
      if (b == 0)
        ended = true;
      else if (text->size() < kVersionMaxChars)
        text->push_back(static_cast<char>(b));
    }
  }
  return text;
}

}  // namespace jw
