// The payload of a magnetic card frame (three tracks, or one): decode flags, then per track a status letter,
// a length and the data. Pure code, no Qt: a frame that ends before a field it announces is an error, never a
// read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "demo/frame_classify.h"
#include "readerlink/types.h"

// Payload flag bits: the decode kinds, and bit 7 for track data shown as binary text.
inline constexpr std::uint8_t kTrackFlagIso = 0x01, kTrackFlagAamva = 0x02, kTrackFlagCadmv = 0x04,
                              kTrackFlagRawData = 0x08, kTrackFlagJis2 = 0x10, kTrackFlagBinary = 0x80;

// Where a track's counter goes, by its status letter.
enum class TrackStatus { Ok, Blank, SError, PError, EError, LError, ZeroLength, Unknown };

struct TrackField {
  int track = 0;  // 0, 1, 2 for tracks 1, 2, 3
  std::uint8_t status = 0;
  readerlink::Bytes data;  // exactly the length byte's count
};

struct TrackPayload {
  std::uint8_t flags = 0;
  std::vector<TrackField> tracks;  // in track order
};

enum class TrackFrameError {
  None,
  NoPayload,       // nothing after the four header bytes
  ShortHeader,     // the payload ends within its four flag bytes
  ShortTrackHead,  // the payload ends before a track's status or length byte
  ShortTrackData,  // a track's length byte announces more data than the frame holds
  NotATrackFrame,  // the kind names no track frame
};

struct TrackFrameParse {
  TrackFrameError error = TrackFrameError::None;
  int track = -1;           // the track at fault (0-2), -1 for none
  std::size_t needed = 0;   // bytes the faulty field needs and
  std::size_t present = 0;  // bytes the frame still holds there
  TrackPayload payload;
};

// Parses a whole frame (length, type, status, payload) of kind Tracks, Track1, Track2 or Track3. Bytes after
// the last track are ignored.
TrackFrameParse ParseTrackFrame(readerlink::ConstByteSpan frame, FrameKind kind);

TrackStatus TrackStatusOf(std::uint8_t letter);
// The text a track's edit shows for a status other than Ok and Unknown ("Blank error", ...).
const char* TrackStatusText(TrackStatus status);
// Eight characters, bit 7 first: 0xA5 gives "10100101".
std::string ByteToBinString(std::uint8_t b);
