/*
 * Tests the magnetic-stripe reader command layer in two stages. The pure codec turns a 56-byte
 * parameter record, single field bytes and track-output parameters into bytes and back, and builds
 * simulator card frames. Then every command runs against a simulated reader over four link setups,
 * and the tests check the exact frame each command sends. They also check that refused, over-long,
 * silent, cut or late replies fail and leave caller outputs untouched, that bad arguments send
 * nothing, and that the manual-read pair works only on HID. Each parameterized test gets a fresh
 * link and model from the fixture through link_, model_, h() and ct().
 */
#include "readerlink/msr_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "readerlink/ibutton_commands.h"
#include "sim/msr_model.h"
#include "tests/readerlink/card_reader_sim_link.h"

using namespace readerlink;
using card_reader_test::LinkFault;
using card_reader_test::LinkSetup;
using card_reader_test::SimLink;

namespace {

// Time-out, in milliseconds as the commands' timeoutMs parameter takes it, for replies that are
// expected to arrive.
constexpr int kTimeout = 1000;
constexpr int kSilentTimeout = 150;  // a wait that is meant to run out

// One record with a distinct value in every field, and its bytes as the reader keeps them.
const Bytes kGoldenBlockBytes = {
    0x19,                                // interface 1, binary, command mode
    '%',  '?',  ';',  '?',  '+',  '?',   // sentinels
    0x05,                                // tracks 1 and 3
    0x2B,                                // end flag Tab
    0x03,                                // beeps
    0x02,                                // speed
    0x15,                                // ISO, CadMV, JIS-II
    0x02,                                // filter mode: character range
    0xA5, 0x26, 0x27, 0x28, 0x29, 0xAA,  // filter slots
    0x12, 0x34,                          // device id
    0xC8,                                // buzzer frequency
    0x00, 0x00,                          // reserved
    0x07,                                // keyboard layout
    0x01,                                // single-character sentinels
    1,    'A',  0,    0,    0,           // sentinel groups
    2,    'B',  'C',  0,    0,    0,    0, 0, 0,   0, 4, 'D', 'E',
    'F',  'G',  3,    'H',  'I',  'J',  0, 1, 'K', 0, 0, 0,
};

// The six sentinel groups as they sit in the last 30 record bytes, five bytes each. In this data
// the first byte equals how many of the following four characters are filled, and the third group
// is all zero.
const SentinelGroups kGoldenGroups = {
    SentinelGroup{1, 'A', 0, 0, 0},       SentinelGroup{2, 'B', 'C', 0, 0},   SentinelGroup{0, 0, 0, 0, 0},
    SentinelGroup{4, 'D', 'E', 'F', 'G'}, SentinelGroup{3, 'H', 'I', 'J', 0}, SentinelGroup{1, 'K', 0, 0, 0}};

// The decoded form of kGoldenBlockBytes, field by field. The two reserved bytes have no field, so
// they must encode as zero.
ReaderParamBlock GoldenBlock() {
  ReaderParamBlock b;
  b.interfaceByte = 0x19;
  b.ss1 = '%';
  b.es1 = '?';
  b.ss2 = ';';
  b.es2 = '?';
  b.ss3 = '+';
  b.es3 = '?';
  b.trackOutput = 0x05;
  b.endFlag = 0x2B;
  b.beeps = 0x03;
  b.speed = 0x02;
  b.decodeModes = 0x15;
  b.filterMode = 0x02;
  b.filterSlots = {0xA5, 0x26, 0x27, 0x28, 0x29, 0xAA};
  b.deviceId = 0x1234;
  b.buzzerFrequency = 0xC8;
  b.keyboardLayout = 0x07;
  b.sentinelCharMode = 0x01;
  b.sentinelGroups = kGoldenGroups;
  return b;
}

// Takes a by value so it can append b and return the result without touching the caller's vector.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Half-open copy [from, to). The caller must keep to <= b.size(), since the iterators are not
// checked.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// ---- The pure codec ----

TEST(MsrCodec, RecordLayoutMatchesGoldenBytes) {
  // Checks both directions: the block encodes to the golden bytes, and the golden bytes decode to
  // the block.
  const auto encoded = GoldenBlock().Encode();
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), kGoldenBlockBytes);
  EXPECT_EQ(ReaderParamBlock::Decode(kGoldenBlockBytes), GoldenBlock());
}

// The 24 bytes end after the two reserved bytes, so device id and buzzer frequency still decode
// while keyboard layout, sentinel char mode and all groups stay zero.
TEST(MsrCodec, ShortRecordLeavesLaterFieldsZero) {
  // Some readers send only the first 24 bytes.
  const ReaderParamBlock b = ReaderParamBlock::Decode(Slice(kGoldenBlockBytes, 0, 24));
  EXPECT_EQ(b.deviceId, 0x1234);
  EXPECT_EQ(b.buzzerFrequency, 0xC8);
  EXPECT_EQ(b.keyboardLayout, 0);
  EXPECT_EQ(b.sentinelCharMode, 0);
  EXPECT_EQ(b.sentinelGroups, SentinelGroups{});
  // An empty input decodes to an all-default block instead of failing.
  EXPECT_EQ(ReaderParamBlock::Decode({}), ReaderParamBlock{});
  // Bytes beyond the record are ignored.
  EXPECT_EQ(ReaderParamBlock::Decode(Cat(kGoldenBlockBytes, Bytes(10, 0xEE))), GoldenBlock());
}

// Each case gives interface, format and mode with the expected byte. The cases show interface in
// the low bits, format 1 as 0x08 and mode 1 as 0x10, for example 1,1,1 gives 0x01|0x08|0x10 =
// 0x19. Interface 5 or -1 and format 2 add nothing.
TEST(MsrCodec, FieldBytes) {
  struct Iface {
    int interface, format, mode;
    std::uint8_t expected;
  };
  for (const Iface& c : {Iface{1, 1, 1, 0x19}, Iface{5, 0, 0, 0x00}, Iface{3, 2, 0, 0x03},
                         Iface{-1, 1, 0, 0x08}, Iface{2, 0, 1, 0x12}})
    EXPECT_EQ(MsrInterfaceByte(c.interface, c.format, c.mode), c.expected)
        << c.interface << "," << c.format << "," << c.mode;

  // Success beep maps to bit 0 and failure beep to bit 1.
  EXPECT_EQ(MsrBuzzerFlags(true, false), 0x01);
  EXPECT_EQ(MsrBuzzerFlags(false, true), 0x02);
  // The five decode flags map to bits 0 to 4 in order, so true,false,true,false,true gives 0x15.
  EXPECT_EQ(MsrDecodeModeByte(true, false, true, false, true), 0x15);
  EXPECT_EQ(MsrDecodeModeByte(false, true, false, true, false), 0x0A);

  // Only in filter mode 2 does a slot's flag add 0x80 to its character. In mode 3 the flag is
  // dropped.
  EXPECT_EQ(MsrFilterSlotByte(2, {true, 0x25}), 0xA5);
  EXPECT_EQ(MsrFilterSlotByte(2, {false, 0x25}), 0x25);
  EXPECT_EQ(MsrFilterSlotByte(3, {true, 0x25}), 0x25);
}

// The track-output parameters are 39 bytes: record bytes 1 to 8 (six sentinels, track output, end
// flag), a sentinel char mode byte taken as 0x01 here, then the 30 group bytes from offset 26.
TEST(MsrCodec, TrackOutputParamsCarryTheirFieldsBothWays) {
  const auto p = MsrTrackOutputParams(GoldenBlock());
  const Bytes expected = Cat(Cat(Slice(kGoldenBlockBytes, 1, 9), {0x01}), Slice(kGoldenBlockBytes, 26, 56));
  EXPECT_EQ(Bytes(p.begin(), p.end()), expected);

  // Applying to an all-zero block shows which fields the parameters own. Beeps, speed, filter and
  // device id must stay zero.
  ReaderParamBlock b;  // all zero
  MsrApplyTrackOutputParams(b, p);
  ReaderParamBlock want;
  want.ss1 = '%';
  want.es1 = '?';
  want.ss2 = ';';
  want.es2 = '?';
  want.ss3 = '+';
  want.es3 = '?';
  want.trackOutput = 0x05;
  want.endFlag = 0x2B;
  want.sentinelCharMode = 1;
  want.sentinelGroups = kGoldenGroups;
  EXPECT_EQ(b, want);
}

// Track frame: two big-endian length bytes counting what follows, a frame letter, 'Y', the decode
// byte and three zeros, then per track a status character, a length and the data. Three tracks
// give 6 + 4 + 2 + 2 = 14 = 0x0E bytes.
TEST(MsrCodec, TrackFrameBuilders) {
  const Bytes three = sim::BuildTracksFrame(
      {sim::TrackData{'Y', {'1', '2'}}, sim::TrackData{'B', {}}, sim::TrackData{'N', {}}}, kDecodeIso | 0x80);
  EXPECT_EQ(three, (Bytes{0x00, 0x0E, 'A', 'Y', 0x81, 0, 0, 0, 'Y', 2, '1', '2', 'B', 0, 'N', 0}));
  // A single-track frame has the same header with its own frame letter. Here 6 + 3 = 9 bytes
  // follow the length.
  EXPECT_EQ(sim::BuildSingleTrackFrame(sim::kTrack2Frame, {'Y', {'9'}}),
            (Bytes{0x00, 0x09, 'F', 'Y', 0x01, 0, 0, 0, 'Y', 1, '9'}));
}

// ---- The commands against the simulated reader, over every link ----

using MsrCommandsTest = card_reader_test::SimReaderTest<sim::MsrModel>;

// One command under test: a name for traces, a call bound to all arguments except handle, link
// type and time-out, and the exact frame it must send.
struct Command {
  const char* name;
  std::function<ReaderResult(DevHandle, int connType, int timeoutMs)> call;
  Bytes frame;
};

// Every command that may travel on both links, with the frame it must send.
std::vector<Command> FramedCommands() {
  // These outputs are static so the lambdas below, which capture nothing, can still write to them
  // after FramedCommands has returned.
  static std::string version;
  static Bytes block(124);
  static int blockLen = 0;
  const FilterSlots slots = {FilterSlot{true, 0x25},  FilterSlot{false, 0x26}, FilterSlot{false, 0x27},
                             FilterSlot{false, 0x28}, FilterSlot{false, 0x29}, FilterSlot{true, 0x2A}};
  // Each frame is two big-endian length bytes counting the command byte and its payload, then the
  // command byte, then the payload. GetVersion has length 1, and WriteParams has 0x39 = 57 = 1 +
  // 56 record bytes. Interface 5 is not rejected and goes out as 0x00, buzzer frequency goes out
  // as a single raw byte, device id goes out high byte first, and filter mode 3 drops the slot
  // flags.
  return {
      {"GetVersion",
       [](DevHandle h, int c, int t) { return CmdMsrGetVersion(h, c, version, t); },
       {0x00, 0x01, 0x30}},
      {"SetInterface111",
       [](DevHandle h, int c, int t) { return CmdMsrSetInterface(h, c, 1, 1, 1, t); },
       {0x00, 0x02, 0x31, 0x19}},
      {"SetInterfaceOutOfRange",
       [](DevHandle h, int c, int t) { return CmdMsrSetInterface(h, c, 5, 0, 0, t); },
       {0x00, 0x02, 0x31, 0x00}},
      {"SetTrackOutput",
       [](DevHandle h, int c, int t) {
         // The three track flags true,false,true give 0x05. The payload is the same 39 bytes as
         // MsrTrackOutputParams, so the length is 0x28 = 40.
         return CmdMsrSetTrackOutput(h, c, '%', '?', ';', '?', '+', '?', true, false, true, 0x2B, 1,
                                     kGoldenGroups, t);
       },
       Cat({0x00, 0x28, 0x32},
           Cat(Cat(Slice(kGoldenBlockBytes, 1, 9), {0x01}), Slice(kGoldenBlockBytes, 26, 56)))},
      {"SetBuzzerOk200",
       [](DevHandle h, int c, int t) { return CmdMsrSetBuzzer(h, c, true, false, 200, t); },
       {0x00, 0x03, 0x34, 0x01, 0xC8}},
      {"SetBuzzerBoth100",
       [](DevHandle h, int c, int t) { return CmdMsrSetBuzzer(h, c, true, true, 100, t); },
       {0x00, 0x03, 0x34, 0x03, 0x64}},
      {"SetKeyboardType",
       [](DevHandle h, int c, int t) { return CmdMsrSetKeyboardType(h, c, 0x07, t); },
       {0x00, 0x02, 0x20, 0x07}},
      {"SetSpeed",
       [](DevHandle h, int c, int t) { return CmdMsrSetSpeed(h, c, 0x02, t); },
       {0x00, 0x02, 0x36, 0x02}},
      {"ClearCache",
       [](DevHandle h, int c, int t) { return CmdMsrClearCache(h, c, t); },
       {0x00, 0x02, 0x3E, 0x00}},
      {"RestoreDefault",
       [](DevHandle h, int c, int t) { return CmdMsrRestoreDefault(h, c, t); },
       {0x00, 0x02, 0x3F, 0x00}},
      {"ReadParams",
       [](DevHandle h, int c, int t) { return CmdMsrReadParams(h, c, block, &blockLen, t); },
       {0x00, 0x01, 0x40}},
      {"SetDataFilterMode2",
       [slots](DevHandle h, int c, int t) { return CmdMsrSetDataFilter(h, c, 2, slots, t); },
       {0x00, 0x08, 0x37, 0x02, 0xA5, 0x26, 0x27, 0x28, 0x29, 0xAA}},
      {"SetDataFilterMode3",
       [slots](DevHandle h, int c, int t) { return CmdMsrSetDataFilter(h, c, 3, slots, t); },
       {0x00, 0x08, 0x37, 0x03, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A}},
      {"WriteParams", [](DevHandle h, int c, int t) { return CmdMsrWriteParams(h, c, GoldenBlock(), t); },
       Cat({0x00, 0x39, 0x3D}, kGoldenBlockBytes)},
      {"SetDecodeMode",
       [](DevHandle h, int c, int t) { return CmdMsrSetDecodeMode(h, c, true, false, true, false, true, t); },
       {0x00, 0x02, 0x38, 0x15}},
      {"SetDeviceId",
       [](DevHandle h, int c, int t) { return CmdMsrSetDeviceId(h, c, 0x1234, t); },
       {0x00, 0x03, 0x39, 0x12, 0x34}},
      {"SetDeviceIdMax",
       [](DevHandle h, int c, int t) { return CmdMsrSetDeviceId(h, c, 0xFFFF, t); },
       {0x00, 0x03, 0x39, 0xFF, 0xFF}},
  };
}

// Clearing before each call makes ExpectSentFrame see only that command's bytes.
TEST_P(MsrCommandsTest, FramesGoOutByteForByte) {
  for (const Command& c : FramedCommands()) {
    SCOPED_TRACE(c.name);
    link_.ClearSent();
    EXPECT_EQ(c.call(h(), ct(), kTimeout), ResultOk);
    link_.ExpectSentFrame(c.frame);
  }
}

// The WriteParams frame is 59 bytes (2 length bytes, command, 56-byte record). HID output reports
// of length 9 need 8 reports and length 65 needs one. On the pty link the raw byte count is
// checked.
TEST_P(MsrCommandsTest, WriteParamsTravelsInWholeReports) {
  ASSERT_EQ(CmdMsrWriteParams(h(), ct(), GoldenBlock(), kTimeout), ResultOk);
  const LinkSetup setup = GetParam();
  if (setup.hid)
    EXPECT_EQ(link_.ReportsSent(), setup.outputLength == 9 ? 8u : 1u);
  else
    EXPECT_EQ(link_.Sent().size(), 59u);
}

// Every command fails with 3 when the reader refuses, and when its reply would not fit the reply buffer.
TEST_P(MsrCommandsTest, RefusedAndOverLongRepliesFail) {
  struct Case {
    const char* name;
    sim::MsrModelKnobs knobs;
  };
  // Two knob sets: the reader answers with a refusal, or pads its reply beyond what the command
  // accepts.
  sim::MsrModelKnobs no, overLong;
  no.answerNo = true;
  overLong.overLongBy = 100;  // past both the 30- and the 128-byte reply buffer
  // Knobs stay set on the model for every command in the inner loop until changed.
  for (const Case& k : {Case{"N", no}, Case{"over-long", overLong}}) {
    model_->SetKnobs(k.knobs);
    for (const Command& c : FramedCommands()) {
      SCOPED_TRACE(std::string(k.name) + " " + c.name);
      EXPECT_EQ(c.call(h(), ct(), kTimeout), ResultFailed);
    }
  }
  // The rest of an over-long reply was drained: the next exchange reads its own reply.
  model_->SetKnobs({});
  // A clean exchange after the over-long replies yields the simulator's default version text
  // instead of leftover bytes.
  std::string version;
  EXPECT_EQ(CmdMsrGetVersion(h(), ct(), version, kTimeout), ResultOk);
  EXPECT_EQ(version, "MSR-SIM V2.10");
}

// Silence and a cut reply fail with 3; one command of each reply shape is enough, they share the exchange.
TEST_P(MsrCommandsTest, SilentAndShortRepliesFail) {
  // Commands are built once. GetVersion, SetSpeed and ReadParams stand for the three reply shapes.
  const auto commands = FramedCommands();
  for (LinkFault fault : {LinkFault::Silent, LinkFault::Short}) {
    link_.SetFault(fault);
    for (const Command& c : commands) {
      const std::string name = c.name;
      if (name != "GetVersion" && name != "SetSpeed" && name != "ReadParams") continue;
      SCOPED_TRACE(name + (fault == LinkFault::Silent ? " silent" : " short"));
      // The short time-out keeps the silent case from waiting a full second per command.
      EXPECT_EQ(c.call(h(), ct(), kSilentTimeout), ResultFailed);
    }
  }
}

// A reply that comes after the time-out fails its command and must not pass for the reply to the next one:
// the version reply also says 'Y' at byte 3, so a read-params that took it would succeed with 13 bytes.
TEST_P(MsrCommandsTest, LateReplyIsNotTakenForTheNextCommand) {
  // The Late fault delivers the reply only after the command has given up waiting.
  link_.SetFault(LinkFault::Late);
  std::string version = "before";
  // A failed call must leave the version string as it was.
  EXPECT_EQ(CmdMsrGetVersion(h(), ct(), version, kSilentTimeout), ResultFailed);
  const auto done = std::chrono::steady_clock::now();
  EXPECT_EQ(version, "before");
  link_.SetFault(LinkFault::None);
  // Waits until the late reply has arrived: 4 header bytes plus the 13-character version, 17
  // bytes. Only then does the next command read from the link.
  link_.AwaitLateReply(done, 4 + std::string("MSR-SIM V2.10").size());

  // The golden block makes a genuine read-params reply (56 bytes) easy to tell from a stale
  // version reply.
  model_->SetBlock(GoldenBlock());
  Bytes block(124, 0xEE);
  int blockLen = 0;
  ASSERT_EQ(CmdMsrReadParams(h(), ct(), block, &blockLen, kTimeout), ResultOk);
  EXPECT_EQ(blockLen, 56);
  EXPECT_EQ(Slice(block, 0, 56), kGoldenBlockBytes);
}

// For both refusal and over-long replies, outputs must be written only on success. The odd
// starting values make any write visible.
TEST_P(MsrCommandsTest, FailedRepliesLeaveOutputsAsTheyWere) {
  sim::MsrModelKnobs no;
  no.answerNo = true;
  sim::MsrModelKnobs overLong;
  overLong.overLongBy = 100;
  // Each pass installs one knob set before both commands run.
  for (const sim::MsrModelKnobs& knobs : {no, overLong}) {
    model_->SetKnobs(knobs);
    std::string version = "untouched";
    EXPECT_EQ(CmdMsrGetVersion(h(), ct(), version, kTimeout), ResultFailed);
    EXPECT_EQ(version, "untouched");
    Bytes block(124, 0xEE);
    int blockLen = -7;
    EXPECT_EQ(CmdMsrReadParams(h(), ct(), block, &blockLen, kTimeout), ResultFailed);
    EXPECT_EQ(block, Bytes(124, 0xEE));
    EXPECT_EQ(blockLen, -7);
  }
}

TEST_P(MsrCommandsTest, VersionIsBoundedByTheReplyBuffer) {
  std::string version;
  // The reply is 4 bytes plus the text, so 26 characters is the largest that fits.
  model_->SetVersion(std::string(26, 'V'));  // 30-byte reply: fits exactly
  EXPECT_EQ(CmdMsrGetVersion(h(), ct(), version, kTimeout), ResultOk);
  EXPECT_EQ(version, std::string(26, 'V'));

  // 27 characters make a 31-byte reply, one over, so the call fails and version keeps the previous
  // 26 'V's.
  model_->SetVersion(std::string(27, 'W'));
  EXPECT_EQ(CmdMsrGetVersion(h(), ct(), version, kTimeout), ResultFailed);
  EXPECT_EQ(version, std::string(26, 'V'));

  model_->SetVersion(std::string("V1.0\0junk", 9));  // text ends at its first zero byte
  EXPECT_EQ(CmdMsrGetVersion(h(), ct(), version, kTimeout), ResultOk);
  EXPECT_EQ(version, "V1.0");
}

// The model holds the golden block and the buffer is prefilled with 0xEE, so both the copied bytes
// and the untouched tail can be checked.
TEST_P(MsrCommandsTest, ReadParamsHandsOverWhatTheReaderSent) {
  model_->SetBlock(GoldenBlock());
  Bytes block(124, 0xEE);
  int blockLen = 0;
  ASSERT_EQ(CmdMsrReadParams(h(), ct(), block, &blockLen, kTimeout), ResultOk);
  ASSERT_EQ(blockLen, 56);
  EXPECT_EQ(Slice(block, 0, 56), kGoldenBlockBytes);
  EXPECT_EQ(Slice(block, 56, 124), Bytes(68, 0xEE));  // nothing written past the record

  // A reader that sends only 24 bytes.
  sim::MsrModelKnobs shortRecord;
  // The knob only shortens the reply; the block in the model stays golden, so the first 24 bytes
  // still match.
  shortRecord.readParamsBytes = 24;
  model_->SetKnobs(shortRecord);
  ASSERT_EQ(CmdMsrReadParams(h(), ct(), block, &blockLen, kTimeout), ResultOk);
  EXPECT_EQ(blockLen, 24);
  // Only the reported 24 bytes are decoded, so every sentinel group comes out zero.
  const ReaderParamBlock b = ReaderParamBlock::Decode(ConstByteSpan(block).first(24));
  EXPECT_EQ(b.interfaceByte, 0x19);
  EXPECT_EQ(b.sentinelGroups, SentinelGroups{});

  // A caller buffer smaller than the record: failure, nothing written.
  model_->SetKnobs({});
  // 40 bytes cannot hold the 56-byte record, so the command fails instead of truncating, and
  // neither the buffer nor blockLen is touched.
  Bytes small(40, 0xEE);
  blockLen = -1;
  EXPECT_EQ(CmdMsrReadParams(h(), ct(), small, &blockLen, kTimeout), ResultFailed);
  EXPECT_EQ(small, Bytes(40, 0xEE));
  EXPECT_EQ(blockLen, -1);
}

// Reads the record back and decodes only the reported length. Clamping to zero keeps a negative
// blockLen from becoming a huge size_t.
ReaderParamBlock ReadBack(DevHandle h, int ct) {
  Bytes block(124);
  int blockLen = 0;
  EXPECT_EQ(CmdMsrReadParams(h, ct, block, &blockLen, kTimeout), ResultOk);
  EXPECT_EQ(blockLen, 56);
  return ReaderParamBlock::Decode(
      ConstByteSpan(block).first(static_cast<std::size_t>(std::max(blockLen, 0))));
}

// A full write followed by a read must reproduce the golden block exactly.
TEST_P(MsrCommandsTest, WriteThenReadReturnsTheRecordAndRestoreResetsIt) {
  ASSERT_EQ(CmdMsrWriteParams(h(), ct(), GoldenBlock(), kTimeout), ResultOk);
  EXPECT_EQ(ReadBack(h(), ct()), GoldenBlock());

  std::uint8_t hi = 0, lo = 0;
  // The device id reader from the iButton command set must see the id the record write stored,
  // high byte 0x12 and low byte 0x34.
  ASSERT_EQ(CmdGetDeviceId(h(), ct(), hi, lo, kTimeout), ResultOk);
  EXPECT_EQ(hi, 0x12);
  EXPECT_EQ(lo, 0x34);

  // Restore default must put the model's whole record back to DefaultBlock.
  ASSERT_EQ(CmdMsrRestoreDefault(h(), ct(), kTimeout), ResultOk);
  EXPECT_EQ(ReadBack(h(), ct()), sim::MsrModel::DefaultBlock());
}

// Each case starts from DefaultBlock, runs one setter and compares a full read-back. Any field a
// setter touches beyond its expectation fails the case.
TEST_P(MsrCommandsTest, EachSettingCommandChangesItsFieldsOnly) {
  struct Case {
    const char* name;
    std::function<ReaderResult(DevHandle, int)> set;
    std::function<void(ReaderParamBlock&)> expect;
  };
  // Default FilterSlot values encode as zero, and the first slot's flag sets 0x80 in mode 2,
  // giving 0xC1.
  const FilterSlots slots = {FilterSlot{true, 0x41}, FilterSlot{}, FilterSlot{},
                             FilterSlot{},           FilterSlot{}, FilterSlot{false, 0x42}};
  const std::vector<Case> cases = {
      {"interface", [](DevHandle h, int c) { return CmdMsrSetInterface(h, c, 1, 1, 0, kTimeout); },
       [](ReaderParamBlock& b) { b.interfaceByte = 0x09; }},
      {"track output",
       [](DevHandle h, int c) {
         return CmdMsrSetTrackOutput(h, c, '%', '?', ';', '?', '+', '?', true, false, true, 0x2B, 1,
                                     kGoldenGroups, kTimeout);
       },
       [](ReaderParamBlock& b) {
         // Only ss3 is listed among the sentinels, so the other five sent values must already
         // equal DefaultBlock's for the comparison to hold.
         b.ss3 = '+';
         b.trackOutput = 0x05;
         b.endFlag = 0x2B;
         b.sentinelCharMode = 1;
         b.sentinelGroups = kGoldenGroups;
       }},
      {"buzzer", [](DevHandle h, int c) { return CmdMsrSetBuzzer(h, c, false, true, 150, kTimeout); },
       [](ReaderParamBlock& b) {
         // A failure-only beep with frequency 150, which is accepted just as 100 and 200 are.
         b.beeps = kBeepOnFailedRead;
         b.buzzerFrequency = 150;
       }},
      {"keyboard", [](DevHandle h, int c) { return CmdMsrSetKeyboardType(h, c, 9, kTimeout); },
       [](ReaderParamBlock& b) { b.keyboardLayout = 9; }},
      {"speed", [](DevHandle h, int c) { return CmdMsrSetSpeed(h, c, 3, kTimeout); },
       [](ReaderParamBlock& b) { b.speed = 3; }},
      {"filter", [slots](DevHandle h, int c) { return CmdMsrSetDataFilter(h, c, 2, slots, kTimeout); },
       [](ReaderParamBlock& b) {
         b.filterMode = 2;
         b.filterSlots = {0xC1, 0, 0, 0, 0, 0x42};
       }},
      {"decode",
       [](DevHandle h, int c) {
         // false,true,false,true,false sets bits 1 and 3, the 0x0A from the codec test.
         return CmdMsrSetDecodeMode(h, c, false, true, false, true, false, kTimeout);
       },
       [](ReaderParamBlock& b) { b.decodeModes = kDecodeAamva | kDecodeRawData; }},
      {"device id", [](DevHandle h, int c) { return CmdMsrSetDeviceId(h, c, 0xBEEF, kTimeout); },
       [](ReaderParamBlock& b) { b.deviceId = 0xBEEF; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the model block per case keeps one setter's change from leaking into the next
    // case.
    model_->SetBlock(sim::MsrModel::DefaultBlock());
    ASSERT_EQ(c.set(h(), ct()), ResultOk);
    ReaderParamBlock want = sim::MsrModel::DefaultBlock();
    c.expect(want);
    EXPECT_EQ(ReadBack(h(), ct()), want);
  }
  // Clearing the cache changes no record field, so it is checked through the model's counter, once
  // for this one call.
  EXPECT_EQ(CmdMsrClearCache(h(), ct(), kTimeout), ResultOk);
  EXPECT_EQ(model_->CacheClears(), 1);
}

// Each call must return ResultBadParam without sending anything: out-of-range mode, buzzer 99,
// char mode 2, device ids outside 0 to 0xFFFF, null blockLen, bad link type, handle or time-out.
// The manual-read pair checks handle and time-out too.
TEST_P(MsrCommandsTest, RejectedArgumentsSendNothing) {
  std::string version;
  Bytes block(124);
  const std::vector<std::pair<const char*, std::function<ReaderResult()>>> cases = {
      {"interface mode 2", [&] { return CmdMsrSetInterface(h(), ct(), 1, 0, 2, kTimeout); }},
      {"interface mode -1", [&] { return CmdMsrSetInterface(h(), ct(), 1, 0, -1, kTimeout); }},
      {"buzzer 99", [&] { return CmdMsrSetBuzzer(h(), ct(), true, true, 99, kTimeout); }},
      {"char mode 2",
       [&] {
         return CmdMsrSetTrackOutput(h(), ct(), 0, 0, 0, 0, 0, 0, true, true, true, 0, 2, kGoldenGroups,
                                     kTimeout);
       }},
      {"device id 0x10000", [&] { return CmdMsrSetDeviceId(h(), ct(), 0x10000, kTimeout); }},
      {"device id -1", [&] { return CmdMsrSetDeviceId(h(), ct(), -1, kTimeout); }},
      {"no blockLen", [&] { return CmdMsrReadParams(h(), ct(), block, nullptr, kTimeout); }},
      {"ConnNone", [&] { return CmdMsrGetVersion(h(), ConnNone, version, kTimeout); }},
      {"connType 2", [&] { return CmdMsrClearCache(h(), 2, kTimeout); }},
      {"handle 0", [&] { return CmdMsrRestoreDefault(kNoDevice, ct(), kTimeout); }},
      {"handle -1", [&] { return CmdMsrSetSpeed(kInvalidHandle, ct(), 1, kTimeout); }},
      {"timeout 0", [&] { return CmdMsrWriteParams(h(), ct(), GoldenBlock(), 0); }},
      {"timeout -5", [&] { return CmdMsrSetKeyboardType(h(), ct(), 1, -5); }},
      {"manual read timeout 0", [&] { return CmdMsrManualRead(h(), false, 0); }},
      {"manual read handle 0", [&] { return CmdMsrManualRead(kNoDevice, false, 1000); }},
      {"cancel timeout 0", [&] { return CmdMsrCancelManualRead(h(), 0); }},
      {"cancel handle -1", [&] { return CmdMsrCancelManualRead(kInvalidHandle, 1000); }},
  };
  for (const auto& [name, call] : cases) EXPECT_EQ(call(), ResultBadParam) << name;
  // A command that does go out afterwards is the only thing the reader saw.
  ASSERT_EQ(CmdMsrGetVersion(h(), ct(), version, kTimeout), ResultOk);
  link_.ExpectSentFrame({0x00, 0x01, 0x30});
  // One request at the model proves that none of the rejected calls reached it.
  EXPECT_EQ(model_->Requests().size(), 1u);
}

TEST_P(MsrCommandsTest, ManualReadPairSpeaksHidOnly) {
  // On the pty link both manual-read calls fail as ResultFailed, not ResultBadParam. The only
  // frame sent afterwards is the version request, so they put nothing on the link.
  if (!link_.hid()) {
    EXPECT_EQ(CmdMsrManualRead(h(), false, 1000), ResultFailed);
    EXPECT_EQ(CmdMsrCancelManualRead(h(), 1000), ResultFailed);
    std::string version;
    ASSERT_EQ(CmdMsrGetVersion(h(), ct(), version, kTimeout), ResultOk);
    link_.ExpectSentFrame({0x00, 0x01, 0x30});
    return;
  }
  // The caller's time-out does not matter to the request; 1 ms still sends it.
  ASSERT_EQ(CmdMsrManualRead(h(), false, 1), ResultOk);
  link_.ExpectSentFrame({0x00, 0x01, 0x41});
  link_.ClearSent();
  // The flag picks the command byte: false sends 0x41, true sends 0x42.
  ASSERT_EQ(CmdMsrManualRead(h(), true, 1000), ResultOk);
  link_.ExpectSentFrame({0x00, 0x01, 0x42});
  EXPECT_EQ(model_->ManualReads(), 2);

  // The card comes as frames of their own, not as a reply.
  Bytes frame(1024);
  int len = 0;
  // Card data is fetched with RecvCardData on the HID link, one frame per manual read.
  ASSERT_EQ(RecvCardData(h(), ConnHid, frame, &len, 2000), ResultOk);
  frame.resize(static_cast<std::size_t>(len));
  EXPECT_EQ(frame, sim::MsrModel::DefaultCardFrame());

  Bytes second(1024);
  ASSERT_EQ(RecvCardData(h(), ConnHid, second, &len, 2000), ResultOk);  // the flagged read's card

  link_.ClearSent();
  // Cancel sends command 0x3A with a zero payload byte, and the model counts it.
  EXPECT_EQ(CmdMsrCancelManualRead(h(), 1000), ResultOk);
  link_.ExpectSentFrame({0x00, 0x02, 0x3A, 0x00});
  EXPECT_EQ(model_->Cancels(), 1);

  sim::MsrModelKnobs no;
  no.answerNo = true;
  model_->SetKnobs(no);
  // A refused cancel fails like any other refused command.
  EXPECT_EQ(CmdMsrCancelManualRead(h(), 1000), ResultFailed);
}

// Every parameterized test runs once for each of the three HID report-length setups and once for
// the pty link, named by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, MsrCommandsTest,
                         testing::Values(card_reader_test::kHidR9I9, card_reader_test::kHidR65I65,
                                         card_reader_test::kHidR9I65, card_reader_test::kPty),
                         card_reader_test::LinkName);

}  // namespace
