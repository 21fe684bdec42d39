/*
 * Checks how ParseTrackFrame turns reader frames into track payloads: frames come from the
 * simulated reader's builders, and each test reads back the flags, the tracks in order, and the
 * error fields on frames that end too soon. The layout the cases rely on is a 4-byte header, 4
 * flag bytes, then per track a status byte, a length byte and that many data bytes. It also covers
 * the status-letter table and the bit-string helper.
 */
#include "demo/track_frames.h"

#include <gtest/gtest.h>

#include "sim/msr_model.h"
#include "tests/demo/demo_test_support.h"

namespace {

using readerlink::Bytes;

// Copies the characters up to, but not including, the terminating NUL.
Bytes B(const char* s) {
  return Bytes(s, s + std::char_traits<char>::length(s));
}

TEST(TrackFramesTest, ThreeTracksFromTheSimulatedReadersFrames) {
  // Both frame types must give the same result, so the type is added to each failure message.
  for (std::uint8_t type : {sim::kTracksFrame, sim::kTracksFrameOld}) {
    // Tracks are numbered by position: the blank second track carries no data yet still counts as
    // track 1.
    const Bytes frame = sim::BuildTracksFrame(
        {sim::TrackData{'Y', B("B123")}, sim::TrackData{'B', {}}, sim::TrackData{'N', B("9")}},
        kTrackFlagIso | kTrackFlagJis2, type);
    const TrackFrameParse r = ParseTrackFrame(frame, FrameKind::Tracks);
    ASSERT_EQ(r.error, TrackFrameError::None) << int(type);
    EXPECT_EQ(r.payload.flags, kTrackFlagIso | kTrackFlagJis2);
    ASSERT_EQ(r.payload.tracks.size(), 3u);
    EXPECT_EQ(r.payload.tracks[0].track, 0);
    EXPECT_EQ(r.payload.tracks[0].status, 'Y');
    EXPECT_EQ(r.payload.tracks[0].data, B("B123"));
    EXPECT_EQ(r.payload.tracks[1].track, 1);
    EXPECT_EQ(r.payload.tracks[1].status, 'B');
    EXPECT_TRUE(r.payload.tracks[1].data.empty());
    EXPECT_EQ(r.payload.tracks[2].track, 2);
    EXPECT_EQ(r.payload.tracks[2].status, 'N');
    EXPECT_EQ(r.payload.tracks[2].data, B("9"));
  }
}

TEST(TrackFramesTest, SingleTrackFramesNameTheirTrack) {
  const struct {
    std::uint8_t type;
    FrameKind kind;
    int track;
  } cases[] = {{sim::kTrack1Frame, FrameKind::Track1, 0},
               {sim::kTrack2Frame, FrameKind::Track2, 1},
               {sim::kTrack3Frame, FrameKind::Track3, 2}};
  for (const auto& c : cases) {
    // A single-track frame says nothing of its track number; the parse takes it from the kind, so
    // Track1 to Track3 give 0 to 2.
    const Bytes frame = sim::BuildSingleTrackFrame(c.type, {'S', B("12345")}, kTrackFlagBinary);
    const TrackFrameParse r = ParseTrackFrame(frame, c.kind);
    ASSERT_EQ(r.error, TrackFrameError::None) << c.track;
    EXPECT_EQ(r.payload.flags, kTrackFlagBinary);
    ASSERT_EQ(r.payload.tracks.size(), 1u);
    EXPECT_EQ(r.payload.tracks[0].track, c.track);
    EXPECT_EQ(r.payload.tracks[0].status, 'S');
    EXPECT_EQ(r.payload.tracks[0].data, B("12345"));
  }
}

TEST(TrackFramesTest, LongestTracksAndTrailingBytes) {
  // 255 bytes per track is the most a length byte can say; all three fit in one frame.
  const Bytes d(255, 0xFF);
  // 4 header + 4 flags + 3 × (2 + 255) = 779 bytes.
  Bytes frame =
      sim::BuildTracksFrame({sim::TrackData{'Y', d}, sim::TrackData{'Y', d}, sim::TrackData{'Y', d}});
  frame.push_back(0x11);  // bytes after the last track are not part of any track
  const TrackFrameParse r = ParseTrackFrame(frame, FrameKind::Tracks);
  ASSERT_EQ(r.error, TrackFrameError::None);
  ASSERT_EQ(r.payload.tracks.size(), 3u);
  for (const auto& t : r.payload.tracks) EXPECT_EQ(t.data, d);
}

// Frames that end before what they announce: each gives its error, which field, and never a byte from past
// the end (ASan would see the read).
TEST(TrackFramesTest, ShortAndLyingFramesAreErrors) {
  const Bytes full = sim::BuildTracksFrame(
      {sim::TrackData{'Y', B("AB")}, sim::TrackData{'Y', B("CDE")}, sim::TrackData{'Y', B("F")}});
  // full: 4 header, 4 flags, [Y 2 A B] [Y 3 C D E] [Y 1 F] = 20 bytes.
  ASSERT_EQ(full.size(), 20u);
  const struct {
    const char* name;
    // For example, "track 2 data cut" keeps 16 bytes: track 1 takes bytes 8 to 11, track 2's head
    // is at 12 and 13, and only 2 of its 3 data bytes (14 and 15) remain, so needed is 3 and
    // present is 2.
    std::size_t keep;  // bytes of 'full' handed over (on the heap, exactly that many)
    TrackFrameError error;
    int track;
    std::size_t needed, present;
  } cases[] = {
      {"header only", 4, TrackFrameError::NoPayload, -1, 0, 0},
      {"fewer than four", 3, TrackFrameError::NoPayload, -1, 0, 0},
      {"empty", 0, TrackFrameError::NoPayload, -1, 0, 0},
      {"flags cut", 6, TrackFrameError::ShortHeader, -1, 4, 2},
      {"no track 1 head", 8, TrackFrameError::ShortTrackHead, 0, 2, 0},
      {"track 1 status only", 9, TrackFrameError::ShortTrackHead, 0, 2, 1},
      {"track 1 data cut", 11, TrackFrameError::ShortTrackData, 0, 2, 1},
      {"no track 2", 12, TrackFrameError::ShortTrackHead, 1, 2, 0},
      {"track 2 data cut", 16, TrackFrameError::ShortTrackData, 1, 3, 2},
      {"no track 3", 17, TrackFrameError::ShortTrackHead, 2, 2, 0},
      {"track 3 data missing", 19, TrackFrameError::ShortTrackData, 2, 1, 0},
  };
  for (const auto& c : cases) {
    // A fresh vector of exactly keep bytes, so any read past its end leaves the heap block.
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.keep));
    const TrackFrameParse r = ParseTrackFrame(cut, FrameKind::Tracks);
    EXPECT_EQ(r.error, c.error) << c.name;
    // Track is -1 when the frame stops before the first track head.
    EXPECT_EQ(r.track, c.track) << c.name;
    EXPECT_EQ(r.needed, c.needed) << c.name;
    EXPECT_EQ(r.present, c.present) << c.name;
    // A failed parse returns no tracks at all, not the ones read before the cut.
    EXPECT_TRUE(r.payload.tracks.empty()) << c.name;
  }
  // A length byte of 255 in a frame that holds 3 data bytes.
  const Bytes lying = demotest::ReaderFrame('E', 'Y', {0x01, 0, 0, 0, 'Y', 0xFF, '1', '2', '3'});
  // The length byte claims 255 bytes while 3 remain; the parse reports both numbers and reads none
  // of them.
  const TrackFrameParse r = ParseTrackFrame(lying, FrameKind::Track1);
  EXPECT_EQ(r.error, TrackFrameError::ShortTrackData);
  EXPECT_EQ(r.needed, 255u);
  EXPECT_EQ(r.present, 3u);
  // The same bytes with a non-track kind are refused on the kind alone.
  EXPECT_EQ(ParseTrackFrame(lying, FrameKind::Nfc).error, TrackFrameError::NotATrackFrame);
}

// Only the listed upper-case letters are known; lower case and other bytes fall to Unknown, whose
// text is empty like Ok's. The texts are compared byte for byte, spelling included.
TEST(TrackFramesTest, StatusLettersAndTheirTexts) {
  const struct {
    std::uint8_t letter;
    TrackStatus status;
    const char* text;
  } cases[] = {
      {'Y', TrackStatus::Ok, ""},
      {'B', TrackStatus::Blank, "Blank error"},
      {'S', TrackStatus::SError, "S error"},
      {'P', TrackStatus::PError, "P error"},
      {'E', TrackStatus::EError, "E error"},
      {'L', TrackStatus::LError, "L error"},
      {'N', TrackStatus::ZeroLength, "Lenght = 0"},
      {'y', TrackStatus::Unknown, ""},
      {0x00, TrackStatus::Unknown, ""},
      {0xFF, TrackStatus::Unknown, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrackStatusOf(c.letter), c.status) << int(c.letter);
    EXPECT_STREQ(TrackStatusText(c.status), c.text) << int(c.letter);
  }
}

// Bits come out most significant first: 0xA5 gives 1010 then 0101.
TEST(TrackFramesTest, ByteToBinStringIsBitSevenFirst) {
  const struct {
    std::uint8_t b;
    const char* bits;
  } cases[] = {{0xA5, "10100101"}, {0x0F, "00001111"}, {0x00, "00000000"},
               {0xFF, "11111111"}, {0x80, "10000000"}, {0x01, "00000001"}};
  for (const auto& c : cases) EXPECT_EQ(ByteToBinString(c.b), c.bits) << int(c.b);
}

}  // namespace
