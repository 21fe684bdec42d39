/*
 * Skips the frame's four header bytes, keeps the flags byte, then reads a status byte, a length
 * byte and that many data bytes for each track the kind selects; a field that runs past the end
 * fails with the track at fault and the byte counts. The other functions map a status letter to a
 * TrackStatus, a status to its edit text, and a byte to binary digits.
 */
#include "demo/track_frames.h"

namespace {

constexpr std::size_t kFrameHeader = 4;    // length, type, status
constexpr std::size_t kPayloadHeader = 4;  // flags, unused byte, unused 16-bit value

}  // namespace

TrackFrameParse ParseTrackFrame(readerlink::ConstByteSpan frame, FrameKind kind) {
  TrackFrameParse r;
  // Tracks reads three fields starting at track 0; a single-track kind reads one field at its own
  // index, so Track3 reads only track 2.
  int first = 0;
  int count = 1;
  switch (kind) {
    case FrameKind::Tracks:
      count = 3;
      break;
    case FrameKind::Track1:
      break;
    case FrameKind::Track2:
      first = 1;
      break;
    case FrameKind::Track3:
      first = 2;
      break;
    default:
      r.error = TrackFrameError::NotATrackFrame;
      return r;
  }
  // A frame of exactly four bytes counts as having no payload too.
  if (frame.size() <= kFrameHeader) {
    r.error = TrackFrameError::NoPayload;
    return r;
  }
  const readerlink::ConstByteSpan p = frame.subspan(kFrameHeader);
  if (p.size() < kPayloadHeader) {
    r.error = TrackFrameError::ShortHeader;
    r.needed = kPayloadHeader;
    r.present = p.size();
    return r;
  }
  r.payload.flags = p[0];
  std::size_t at = kPayloadHeader;
  for (int t = first; t < first + count; ++t) {
    const auto fail = [&](TrackFrameError e, std::size_t needed) {
      r.error = e;
      r.track = t;
      r.needed = needed;
      r.present = p.size() - at;
      // A failed parse returns no partial tracks.
      r.payload = {};
    };
    // at never passes p.size(), so the subtraction cannot wrap. Example: a 9-byte payload whose
    // track 1 announces 6 bytes has at=6 after the status and length bytes and 3 bytes left, so it
    // fails ShortTrackData with needed 6 and present 3.
    if (p.size() - at < 2) {
      fail(TrackFrameError::ShortTrackHead, 2);
      return r;
    }
    TrackField f;
    f.track = t;
    f.status = p[at];
    const std::size_t len = p[at + 1];
    at += 2;
    if (p.size() - at < len) {
      fail(TrackFrameError::ShortTrackData, len);
      return r;
    }
    f.data.assign(p.begin() + static_cast<std::ptrdiff_t>(at),
                  p.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
    r.payload.tracks.push_back(std::move(f));
  }
  return r;
}

TrackStatus TrackStatusOf(std::uint8_t letter) {
  switch (letter) {
    case 'Y':
      return TrackStatus::Ok;
    case 'B':
      return TrackStatus::Blank;
    case 'S':
      return TrackStatus::SError;
    case 'P':
      return TrackStatus::PError;
    case 'E':
      return TrackStatus::EError;
    case 'L':
      return TrackStatus::LError;
    case 'N':
      return TrackStatus::ZeroLength;
    default:
      return TrackStatus::Unknown;
  }
}

const char* TrackStatusText(TrackStatus status) {
  switch (status) {
    case TrackStatus::Blank:
      return "Blank error";
    case TrackStatus::SError:
      return "S error";
    case TrackStatus::PError:
      return "P error";
    case TrackStatus::EError:
      return "E error";
    case TrackStatus::LError:
      return "L error";
    case TrackStatus::ZeroLength:
      return "Lenght = 0";  // the reader tools' own spelling
    case TrackStatus::Ok:
    case TrackStatus::Unknown:
      break;
  }
  return "";
}

std::string ByteToBinString(std::uint8_t b) {
  std::string s(8, '0');
  for (int i = 0; i < 8; ++i)
    if (b & (0x80 >> i)) s[static_cast<std::size_t>(i)] = '1';
  return s;
}
