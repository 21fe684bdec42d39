/*
 * Tests how raw reader frames are sorted into kinds and display tabs, and how serial chunks are
 * gathered into messages. Frames are built by a local helper with a two-byte big-endian length,
 * then a type byte, a status byte and a payload. A table test runs each frame through
 * ClassifyFrame for one link type. ClassifySerialMessage is checked on framed and plain bytes.
 * QuietGapAssembler is driven by Append calls, and each OnQuiet call closes the current message.
 */
#include "demo/frame_classify.h"

#include <gtest/gtest.h>

using readerlink::Bytes;
using readerlink::ConnHid;
using readerlink::ConnSerial;

namespace {

// The length field counts every byte after itself. Frame('A', 'Y', {1, 2}) gives {0, 4, 'A', 'Y',
// 1, 2}, which is six bytes with a length of 4.
Bytes Frame(std::uint8_t type, std::uint8_t status, Bytes payload = {}) {
  Bytes f = {0, 0, type, status};
  f.insert(f.end(), payload.begin(), payload.end());
  // The length is written last, after the payload is in, so that f.size() is final.
  f[0] = static_cast<std::uint8_t>((f.size() - 2) >> 8);
  f[1] = static_cast<std::uint8_t>((f.size() - 2) & 0xFF);
  return f;
}

struct ClassifyCase {
  const char* name;
  Bytes frame;
  readerlink::ConnType link;
  FrameKind want;
};

// Status 'Y' at byte 3 lets the type choose the kind. The nfc case instead needs status 0xF2 with
// 'Y' at byte 6. Frames under four bytes are ignored, and a serial link knows only the
// whole-tracks and key types.
TEST(FrameClassify, Table) {
  const ClassifyCase cases[] = {
      {"tracks 0x00", Frame(0x00, 'Y', {1, 2}), ConnHid, FrameKind::Tracks},
      {"tracks A", Frame('A', 'Y'), ConnHid, FrameKind::Tracks},
      {"tracks A status N", Frame('A', 'N'), ConnHid, FrameKind::Ignored},
      {"track 1", Frame('E', 'Y'), ConnHid, FrameKind::Track1},
      {"track 2", Frame('F', 'Y'), ConnHid, FrameKind::Track2},
      {"track 3", Frame('G', 'Y'), ConnHid, FrameKind::Track3},
      {"track 1 status N", Frame('E', 'N'), ConnHid, FrameKind::Ignored},
      {"key read", Frame('a', 'Y', {0x01}), ConnHid, FrameKind::IButtonRead},
      {"key removed", Frame('b', 'Y'), ConnHid, FrameKind::IButtonRemoved},
      {"key read status N", Frame('a', 'N'), ConnHid, FrameKind::Ignored},
      {"unknown type", Frame('z', 'Y'), ConnHid, FrameKind::Ignored},
      {"nfc", Frame('p', 0xF2, {'0', 0, 'Y'}), ConnHid, FrameKind::Nfc},
      {"nfc status N at 6", Frame('p', 0xF2, {'0', 0, 'N'}), ConnHid, FrameKind::Ignored},
      // 'Y' at byte 3 decides by type, and 'p' is no type of that list.
      {"p with Y at 3 and 6", Frame('p', 'Y', {'0', 0, 'Y'}), ConnHid, FrameKind::Ignored},
      {"nfc too short for byte 6", Frame('p', 0xF2, {'0'}), ConnHid, FrameKind::Ignored},
      {"2 bytes", Bytes{0, 0}, ConnHid, FrameKind::Ignored},
      {"3 bytes", Bytes{0, 1, 'A'}, ConnHid, FrameKind::Ignored},
      {"empty", Bytes{}, ConnHid, FrameKind::Ignored},
      {"serial tracks", Frame('A', 'Y'), ConnSerial, FrameKind::Tracks},
      {"serial key read", Frame('a', 'Y'), ConnSerial, FrameKind::IButtonRead},
      {"serial track 1 has no single tracks", Frame('E', 'Y'), ConnSerial, FrameKind::Ignored},
      {"serial has no nfc", Frame('p', 0xF2, {'0', 0, 'Y'}), ConnSerial, FrameKind::Ignored},
  };
  // The case name is streamed into the failure message, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(ClassifyFrame(c.frame, c.link), c.want) << c.name;
}

// A message counts as a frame only when its first two bytes equal its size minus two. Anything
// else is treated as plain card text.
TEST(FrameClassify, SerialMessageFramedOnlyWhenHeadMatchesLength) {
  const std::string text = "%B123?;456?";
  EXPECT_EQ(ClassifySerialMessage(Bytes(text.begin(), text.end())), FrameKind::PlainText);
  EXPECT_EQ(ClassifySerialMessage(Frame('A', 'Y', {9, 9})), FrameKind::Tracks);
  // The head matches here, but a serial link has no single-track kind, so the frame is ignored
  // rather than treated as text.
  EXPECT_EQ(ClassifySerialMessage(Frame('E', 'Y')), FrameKind::Ignored);
  // Two frames in one message: the head no longer matches, so it is card text.
  Bytes two = Frame('a', 'Y', {1});
  const Bytes second = Frame('b', 'Y');
  two.insert(two.end(), second.begin(), second.end());
  // The first frame's head says 3, but the joined message is 9 bytes, so 9 - 2 = 7 and the head
  // does not match.
  EXPECT_EQ(ClassifySerialMessage(two), FrameKind::PlainText);
  // One byte is too short to hold a head, so it is plain text.
  EXPECT_EQ(ClassifySerialMessage(Bytes{'x'}), FrameKind::PlainText);
}

TEST(FrameClassify, TabOfEachKind) {
  // The whole-tracks frame and track 3 share tab 3. The two kinds that carry no reader data both
  // map to -1.
  EXPECT_EQ(TabForFrame(FrameKind::Tracks), 3);
  EXPECT_EQ(TabForFrame(FrameKind::Track3), 3);
  EXPECT_EQ(TabForFrame(FrameKind::IButtonRemoved), 1);
  EXPECT_EQ(TabForFrame(FrameKind::Nfc), 5);
  EXPECT_EQ(TabForFrame(FrameKind::PlainText), -1);
  EXPECT_EQ(TabForFrame(FrameKind::Ignored), -1);
}

// OnQuiet with nothing pending returns None. After a Message it starts empty again, so the next
// chunk begins a new message.
TEST(QuietGapAssembler, ChunksUntilAQuietPassFormOneMessage) {
  QuietGapAssembler a;
  EXPECT_EQ(a.OnQuiet(), QuietGapAssembler::Outcome::None);
  a.Append(Bytes{'%', 'B'});
  a.Append(Bytes{'1', '?'});
  ASSERT_EQ(a.OnQuiet(), QuietGapAssembler::Outcome::Message);
  EXPECT_EQ(a.message(), (Bytes{'%', 'B', '1', '?'}));
  EXPECT_EQ(a.OnQuiet(), QuietGapAssembler::Outcome::None);
  a.Append(Bytes{'x'});
  ASSERT_EQ(a.OnQuiet(), QuietGapAssembler::Outcome::Message);
  EXPECT_EQ(a.message(), Bytes{'x'});
}

// A message longer than kMaxReceiveFrame is thrown away whole. Its bytes keep counting as dropped
// until the next quiet pass, and that pass reports Dropped instead of Message.
TEST(QuietGapAssembler, OverlongMessageIsDroppedUpToTheNextGap) {
  QuietGapAssembler a;
  a.Append(Bytes(kMaxReceiveFrame, 'a'));  // exactly the bound still fits
  ASSERT_EQ(a.OnQuiet(), QuietGapAssembler::Outcome::Message);
  EXPECT_EQ(a.message().size(), kMaxReceiveFrame);

  a.Append(Bytes(1000, 'b'));
  a.Append(Bytes(100, 'c'));  // past the bound
  a.Append(Bytes(10, 'd'));   // still the same message
  // Once the bound is passed, pending() reads 0. The bytes are counted in droppedBytes but are no
  // longer kept.
  EXPECT_EQ(a.pending(), 0u);
  EXPECT_EQ(a.OnQuiet(), QuietGapAssembler::Outcome::Dropped);
  // The count is 1000 + 100 + 10 = 1110. It includes the chunk that arrived after the overflow.
  EXPECT_EQ(a.droppedBytes(), 1110u);
  a.Append(Bytes{'o', 'k'});
  ASSERT_EQ(a.OnQuiet(), QuietGapAssembler::Outcome::Message);
  EXPECT_EQ(a.message(), (Bytes{'o', 'k'}));
}

}  // namespace
