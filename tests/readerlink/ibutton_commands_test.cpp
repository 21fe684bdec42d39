/*
 * Tests the iButton reader commands in two layers: first the pure codec of the 54-byte parameter
 * record and the key-frame builders, then each command sent to a simulated iButton model over the
 * four link setups instantiated at the end. Commands() pairs each command with the exact frame it
 * must send: a two-byte big-endian count of the bytes that follow, then the command byte and its
 * arguments. The parameterised tests reuse that list to check bytes and to drive failures through
 * the model's knobs. Each test sets the model's knobs, block, version or id through model_ before
 * the call it affects. GoldenBlock() and kGoldenBlockBytes are one record in its two forms and
 * serve as the reference for most comparisons.
 */
#include "readerlink/ibutton_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim/ibutton_model.h"
#include "tests/readerlink/card_reader_sim_link.h"

using namespace readerlink;
using card_reader_test::LinkFault;
using card_reader_test::LinkSetup;
using card_reader_test::SimLink;

namespace {

constexpr int kTimeout = 1000;
constexpr int kSilentTimeout = 150;  // a wait that is meant to run out

// The length comes from char_traits, so the terminating NUL never enters the bytes.
Bytes Text(const char* s) {
  return Bytes(s, s + std::char_traits<char>::length(s));
}

// Takes the first part by value so it can be appended to and returned without touching the
// caller's bytes.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Zeros(std::size_t n) {
  return Bytes(n, 0);
}

// One record with a distinct value in every field, and its bytes as the reader keeps them.
const Bytes kGoldenBlockBytes =
    Cat(Cat(Cat(Bytes{0x03, 0x05, 0x2B, 0x00, 0x02, 0x09, 0x03},  // iface, enables, end, rsv, filter, nRemove
                Cat(Text("-:/"), Zeros(12))),                     // remove
            Cat(Bytes{0x02, 0x01}, Cat(Text("AB"), Zeros(13)))),  // nPrefix, nSuffix, prefix
        Cat(Text("C"), Zeros(14)));                               // suffix

// ifaceFmt must OR to 0x03 and enables to 0x05, the first two golden bytes. Every other field also
// differs from its neighbours, so a field written at the wrong offset cannot go unnoticed.
IButtonParamBlock GoldenBlock() {
  IButtonParamBlock b;
  b.ifaceFmt = kIbtnHidCustom | kIbtnDecimal;
  b.enables = kIbtnBuzzer | kIbtnCrc;
  b.endChar = 0x2B;
  b.filterStart = 0x02;
  b.filterEnd = 0x09;
  b.nRemove = 3;
  b.remove = IbtnFieldFrom(Text("-:/"));
  b.nPrefix = 2;
  b.nSuffix = 1;
  b.prefix = IbtnFieldFrom(Text("AB"));
  b.suffix = IbtnFieldFrom(Text("C"));
  return b;
}

// ---- The pure codec ----

TEST(IButtonCodec, RecordLayoutMatchesGoldenBytes) {
  // 7 fixed bytes plus the remove text (15), 2 counts, prefix (15) and suffix (15) make 54.
  ASSERT_EQ(kGoldenBlockBytes.size(), kIButtonParamBlockSize);
  const auto encoded = GoldenBlock().Encode();
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), kGoldenBlockBytes);
  EXPECT_EQ(IButtonParamBlock::Decode(kGoldenBlockBytes), GoldenBlock());
  // Short records leave the rest 0, longer ones are cut to the record.
  const IButtonParamBlock head = IButtonParamBlock::Decode(ConstByteSpan(kGoldenBlockBytes).first(23));
  // The first 23 bytes end at offset 22, which is nPrefix. nSuffix sits at 23 and the prefix text
  // starts at 24, so both decode as zero.
  EXPECT_EQ(head.nPrefix, 2);
  EXPECT_EQ(head.nSuffix, 0);
  EXPECT_EQ(head.prefix, IbtnField{});
  // The 9 trailing 0xEE bytes lie past the record and are ignored.
  EXPECT_EQ(IButtonParamBlock::Decode(Cat(kGoldenBlockBytes, Bytes(9, 0xEE))), GoldenBlock());
}

TEST(IButtonCodec, CountsAreCheckedAndClamped) {
  IButtonParamBlock b = GoldenBlock();
  EXPECT_TRUE(b.CountsValid());
  b.nSuffix = 16;
  EXPECT_FALSE(b.CountsValid());
  // What a reader sends is passed on; whoever shows it takes at most the field.
  EXPECT_EQ(IbtnFieldBytes(b.suffix, 200).size(), kIbtnFieldSize);
  EXPECT_EQ(IbtnFieldBytes(b.prefix, 2).size(), 2u);
}

TEST(IButtonCodec, KeyFrameBuilders) {
  // The count 0x07 covers the 'a', the 'Y' and the five key bytes. The removed frame's 0x03
  // likewise covers 'b', 'Y' and one byte.
  EXPECT_EQ(sim::BuildIButtonKeyReadFrame({0x01, 0x02, 0x41, 0x00, 0x42}),
            (Bytes{0x00, 0x07, 'a', 'Y', 0x01, 0x02, 0x41, 0x00, 0x42}));
  EXPECT_EQ(sim::BuildIButtonKeyRemovedFrame({0x12}), (Bytes{0x00, 0x03, 'b', 'Y', 0x12}));
}

// ---- The commands against the simulated reader, over every link ----

using IButtonCommandsTest = card_reader_test::SimReaderTest<sim::IButtonModel>;

// One row of the shared command table: a label for traces, a call that takes the handle,
// connection type and timeout, and the frame that call must put on the link.
struct Command {
  const char* name;
  std::function<ReaderResult(DevHandle, int connType, int timeoutMs)> call;
  Bytes frame;
};

std::vector<Command> Commands() {
  // These are static so the lambdas can write their outputs there with an empty capture list. The
  // outputs are shared by every call and are never checked here.
  static std::uint8_t hi, lo;
  static std::string version;
  static IButtonParamBlock block;
  const Bytes fifteen = Text("0123456789ABCDE");
  // Worked counts: SetPrefixSuffix sends 0x21 = 1 command + 1 count + 15 prefix + 1 count + 15
  // suffix. SetRemove sends 0x11 = 1 + 1 + 15. WriteParams sends 0x37 = 1 + the 54-byte record.
  // Unused text slots go out as zeros.
  return {
      {"GetDeviceId",
       [](DevHandle h, int c, int t) { return CmdGetDeviceId(h, c, hi, lo, t); },
       {0x00, 0x01, 0x44}},
      {"GetVersion",
       [](DevHandle h, int c, int t) { return CmdIbtnGetVersion(h, c, version, t); },
       {0x00, 0x01, 0x50}},
      {"SetInterface",
       [](DevHandle h, int c, int t) { return CmdIbtnSetInterface(h, c, 0x03, t); },
       {0x00, 0x02, 0x51, 0x03}},
      {"SetPrefixSuffix",
       [](DevHandle h, int c, int t) { return CmdIbtnSetPrefixSuffix(h, c, Text("AB"), Text("C"), t); },
       Cat(Cat({0x00, 0x21, 0x52, 0x02, 0x41, 0x42}, Zeros(13)), Cat({0x01, 0x43}, Zeros(14)))},
      {"SetPrefixSuffixFull",
       [fifteen](DevHandle h, int c, int t) { return CmdIbtnSetPrefixSuffix(h, c, fifteen, {}, t); },
       Cat(Cat({0x00, 0x21, 0x52, 0x0F}, fifteen), Cat({0x00}, Zeros(15)))},
      {"SetEndChar",
       [](DevHandle h, int c, int t) { return CmdIbtnSetEndChar(h, c, 0x2B, t); },
       {0x00, 0x02, 0x53, 0x2B}},
      {"SetEnables",
       [](DevHandle h, int c, int t) { return CmdIbtnSetEnables(h, c, 0x07, t); },
       {0x00, 0x02, 0x54, 0x07}},
      {"SetFilter",
       [](DevHandle h, int c, int t) { return CmdIbtnSetFilter(h, c, 0x02, 0x09, t); },
       {0x00, 0x03, 0x57, 0x02, 0x09}},
      {"SetRemove15", [fifteen](DevHandle h, int c, int t) { return CmdIbtnSetRemove(h, c, fifteen, t); },
       Cat({0x00, 0x11, 0x58, 0x0F}, fifteen)},
      {"SetRemoveNone", [](DevHandle h, int c, int t) { return CmdIbtnSetRemove(h, c, {}, t); },
       Cat({0x00, 0x11, 0x58, 0x00}, Zeros(15))},
      {"WriteParams", [](DevHandle h, int c, int t) { return CmdIbtnWriteParams(h, c, GoldenBlock(), t); },
       Cat({0x00, 0x37, 0x5D}, kGoldenBlockBytes)},
      {"RestoreDefault",
       [](DevHandle h, int c, int t) { return CmdIbtnRestoreDefault(h, c, t); },
       {0x00, 0x01, 0x5F}},
      {"ReadParams",
       [](DevHandle h, int c, int t) { return CmdIbtnReadParams(h, c, block, t); },
       {0x00, 0x01, 0x60}},
  };
}

TEST_P(IButtonCommandsTest, FramesGoOutByteForByte) {
  for (const Command& c : Commands()) {
    SCOPED_TRACE(c.name);
    // Sent bytes are cleared before each command so ExpectSentFrame sees only that command's
    // frame.
    link_.ClearSent();
    EXPECT_EQ(c.call(h(), ct(), kTimeout), ResultOk);
    link_.ExpectSentFrame(c.frame);
  }
  // The record's counts and texts in the write frame: nPrefix at 25, nSuffix at 26, prefix from 27, suffix
  // from 42.
  const Bytes write = Cat({0x00, 0x37, 0x5D}, kGoldenBlockBytes);
  EXPECT_EQ(write[25], 2);
  EXPECT_EQ(write[26], 1);
  EXPECT_EQ(write[27], 'A');
  EXPECT_EQ(write[42], 'C');
}

TEST_P(IButtonCommandsTest, RefusedAndOverLongRepliesFail) {
  sim::IButtonModelKnobs no, overLong;
  no.answerNo = true;
  overLong.overLongBy = 150;  // past both the 50- and the 150-byte reply buffer
  for (const auto& knobs : {no, overLong}) {
    model_->SetKnobs(knobs);
    for (const Command& c : Commands()) {
      SCOPED_TRACE(std::string(knobs.answerNo ? "N " : "over-long ") + c.name);
      EXPECT_EQ(c.call(h(), ct(), kTimeout), ResultFailed);
    }
  }
  // After the refusals the knobs are reset, and a normal reply must succeed again. This shows that
  // failed commands do not leave the link or the model unusable.
  model_->SetKnobs({});
  std::string version;
  EXPECT_EQ(CmdIbtnGetVersion(h(), ct(), version, kTimeout), ResultOk);
  EXPECT_EQ(version, "IBTN-SIM V1.3");
}

TEST_P(IButtonCommandsTest, SilentAndShortRepliesFail) {
  const auto commands = Commands();
  for (LinkFault fault : {LinkFault::Silent, LinkFault::Short}) {
    link_.SetFault(fault);
    for (const Command& c : commands) {
      const std::string name = c.name;
      // Only these four commands run under each fault, each with the short timeout that is meant
      // to expire.
      if (name != "GetDeviceId" && name != "GetVersion" && name != "SetEndChar" && name != "ReadParams")
        continue;
      SCOPED_TRACE(name + (fault == LinkFault::Silent ? " silent" : " short"));
      EXPECT_EQ(c.call(h(), ct(), kSilentTimeout), ResultFailed);
    }
  }
}

TEST_P(IButtonCommandsTest, DeviceIdNeedsBothBytes) {
  // Expected split: 0x1234 becomes hi 0x12 and lo 0x34.
  model_->SetDeviceId(0x1234);
  std::uint8_t hi = 0xEE, lo = 0xEE;
  ASSERT_EQ(CmdGetDeviceId(h(), ct(), hi, lo, kTimeout), ResultOk);
  EXPECT_EQ(hi, 0x12);
  EXPECT_EQ(lo, 0x34);

  struct Case {
    const char* name;
    sim::IButtonModelKnobs knobs;
  };
  sim::IButtonModelKnobs no, none, one;
  no.answerNo = true;
  none.deviceIdBytes = 0;  // 00 02 44 59: a status alone is no id
  one.deviceIdBytes = 1;
  // In each failing case hi and lo must keep their preset 0xEE, so nothing is written out before
  // the reply is accepted.
  for (const Case& c : {Case{"N", no}, Case{"no id bytes", none}, Case{"one id byte", one}}) {
    SCOPED_TRACE(c.name);
    model_->SetKnobs(c.knobs);
    hi = lo = 0xEE;
    EXPECT_EQ(CmdGetDeviceId(h(), ct(), hi, lo, kTimeout), ResultFailed);
    EXPECT_EQ(hi, 0xEE);
    EXPECT_EQ(lo, 0xEE);
  }
}

TEST_P(IButtonCommandsTest, VersionIsCopiedExactlyAndBounded) {
  std::string version = "old";
  model_->SetVersion("V1.0");  // 00 06 50 59 56 31 2E 30
  ASSERT_EQ(CmdIbtnGetVersion(h(), ct(), version, kTimeout), ResultOk);
  EXPECT_EQ(version, "V1.0");

  // 2 count bytes, the command, the status and 46 characters make 50. One more character (47 'W')
  // overflows the buffer, and the earlier version must stay in place.
  model_->SetVersion(std::string(46, 'V'));  // fills the 50-byte reply buffer
  ASSERT_EQ(CmdIbtnGetVersion(h(), ct(), version, kTimeout), ResultOk);
  EXPECT_EQ(version, std::string(46, 'V'));

  model_->SetVersion(std::string(47, 'W'));
  EXPECT_EQ(CmdIbtnGetVersion(h(), ct(), version, kTimeout), ResultFailed);
  EXPECT_EQ(version, std::string(46, 'V'));

  sim::IButtonModelKnobs no;
  no.answerNo = true;
  model_->SetKnobs(no);
  EXPECT_EQ(CmdIbtnGetVersion(h(), ct(), version, kTimeout), ResultFailed);
  EXPECT_EQ(version, std::string(46, 'V'));
}

TEST_P(IButtonCommandsTest, ReadParamsTakesTheRecordFromWhatArrived) {
  model_->SetBlock(GoldenBlock());
  struct Case {
    const char* name;
    int recordBytes;
    std::size_t extra;
    IButtonParamBlock want;
  };
  // The "short" case sends 10 record bytes, offsets 0 to 9. They reach through nRemove (6) and the
  // three remove characters at 7 to 9, so "-:/" arrives whole and the counts and texts after it
  // stay 0.
  IButtonParamBlock head;  // the first 10 bytes of the golden record, the rest 0
  head.ifaceFmt = 0x03;
  head.enables = 0x05;
  head.endChar = 0x2B;
  head.filterStart = 0x02;
  head.filterEnd = 0x09;
  head.nRemove = 3;
  head.remove = IbtnFieldFrom(Text("-:/"));
  for (const Case& c :
       {Case{"whole", -1, 0, GoldenBlock()}, Case{"short", 10, 0, head},
        Case{"nothing", 0, 0, IButtonParamBlock{}}, Case{"more than a record", -1, 40, GoldenBlock()}}) {
    SCOPED_TRACE(c.name);
    sim::IButtonModelKnobs knobs;
    knobs.readParamsBytes = c.recordBytes;
    knobs.overLongBy = c.extra;
    model_->SetKnobs(knobs);
    IButtonParamBlock got = GoldenBlock();
    got.endChar = 0x77;  // anything the reply does not carry must come back as 0
    ASSERT_EQ(CmdIbtnReadParams(h(), ct(), got, kTimeout), ResultOk);
    EXPECT_EQ(got, c.want);
  }

  sim::IButtonModelKnobs no;
  no.answerNo = true;
  model_->SetKnobs(no);
  IButtonParamBlock untouched = GoldenBlock();
  // On a refusal the caller's block must come back exactly as it was passed in.
  EXPECT_EQ(CmdIbtnReadParams(h(), ct(), untouched, kTimeout), ResultFailed);
  EXPECT_EQ(untouched, GoldenBlock());
}

// EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a value.
// A failed read then shows up as both a failure here and a mismatch in the caller.
IButtonParamBlock ReadBack(DevHandle h, int ct) {
  IButtonParamBlock b;
  EXPECT_EQ(CmdIbtnReadParams(h, ct, b, kTimeout), ResultOk);
  return b;
}

TEST_P(IButtonCommandsTest, WriteThenReadReturnsTheRecordAndRestoreResetsIt) {
  ASSERT_EQ(CmdIbtnWriteParams(h(), ct(), GoldenBlock(), kTimeout), ResultOk);
  EXPECT_EQ(ReadBack(h(), ct()), GoldenBlock());
  ASSERT_EQ(CmdIbtnRestoreDefault(h(), ct(), kTimeout), ResultOk);
  EXPECT_EQ(ReadBack(h(), ct()), sim::IButtonModel::DefaultBlock());
}

TEST_P(IButtonCommandsTest, EachSettingCommandChangesItsFieldsOnly) {
  struct Case {
    const char* name;
    std::function<ReaderResult(DevHandle, int)> set;
    std::function<void(IButtonParamBlock&)> expect;
  };
  const std::vector<Case> cases = {
      {"interface", [](DevHandle h, int c) { return CmdIbtnSetInterface(h, c, kIbtnDecimal, kTimeout); },
       [](IButtonParamBlock& b) { b.ifaceFmt = kIbtnDecimal; }},
      {"end char", [](DevHandle h, int c) { return CmdIbtnSetEndChar(h, c, 0x00, kTimeout); },
       [](IButtonParamBlock& b) { b.endChar = 0x00; }},
      {"enables", [](DevHandle h, int c) { return CmdIbtnSetEnables(h, c, kIbtnCrc, kTimeout); },
       [](IButtonParamBlock& b) { b.enables = kIbtnCrc; }},
      {"filter", [](DevHandle h, int c) { return CmdIbtnSetFilter(h, c, 4, 12, kTimeout); },
       [](IButtonParamBlock& b) {
         b.filterStart = 4;
         b.filterEnd = 12;
       }},
      {"remove", [](DevHandle h, int c) { return CmdIbtnSetRemove(h, c, Text("xy"), kTimeout); },
       [](IButtonParamBlock& b) {
         b.nRemove = 2;
         b.remove = IbtnFieldFrom(Text("xy"));
       }},
      {"prefix and suffix",
       [](DevHandle h, int c) { return CmdIbtnSetPrefixSuffix(h, c, Text("<<"), Text(">>>"), kTimeout); },
       [](IButtonParamBlock& b) {
         b.nPrefix = 2;
         b.prefix = IbtnFieldFrom(Text("<<"));
         b.nSuffix = 3;
         b.suffix = IbtnFieldFrom(Text(">>>"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the default block, so any field that differs from the default plus the
    // edits made by expect was changed by the command.
    model_->SetBlock(sim::IButtonModel::DefaultBlock());
    ASSERT_EQ(c.set(h(), ct()), ResultOk);
    IButtonParamBlock want = sim::IButtonModel::DefaultBlock();
    c.expect(want);
    EXPECT_EQ(ReadBack(h(), ct()), want);
  }
}

TEST_P(IButtonCommandsTest, RejectedArgumentsSendNothing) {
  const Bytes sixteen(16, 'x');
  // A count of 16 is one past the 15-byte field. CountsValid rejects it, and so does a 16-byte
  // text passed to the setters.
  IButtonParamBlock badPrefix = GoldenBlock(), badSuffix = GoldenBlock(), badRemove = GoldenBlock();
  badPrefix.nPrefix = 16;
  badSuffix.nSuffix = 16;
  badRemove.nRemove = 16;
  std::uint8_t hi = 0, lo = 0;
  std::string version;
  IButtonParamBlock block;
  const std::vector<std::pair<const char*, std::function<ReaderResult()>>> cases = {
      {"remove 16", [&] { return CmdIbtnSetRemove(h(), ct(), sixteen, kTimeout); }},
      {"prefix 16", [&] { return CmdIbtnSetPrefixSuffix(h(), ct(), sixteen, {}, kTimeout); }},
      {"suffix 16", [&] { return CmdIbtnSetPrefixSuffix(h(), ct(), {}, sixteen, kTimeout); }},
      {"write nPrefix 16", [&] { return CmdIbtnWriteParams(h(), ct(), badPrefix, kTimeout); }},
      {"write nSuffix 16", [&] { return CmdIbtnWriteParams(h(), ct(), badSuffix, kTimeout); }},
      {"write nRemove 16", [&] { return CmdIbtnWriteParams(h(), ct(), badRemove, kTimeout); }},
      {"connType 2", [&] { return CmdIbtnSetEndChar(h(), 2, 0x58, kTimeout); }},
      {"ConnNone with a valid handle", [&] { return CmdGetDeviceId(h(), ConnNone, hi, lo, kTimeout); }},
      {"timeout 0", [&] { return CmdIbtnGetVersion(h(), ct(), version, 0); }},
      {"timeout -1", [&] { return CmdIbtnReadParams(h(), ct(), block, -1); }},
      {"handle 0", [&] { return CmdIbtnRestoreDefault(kNoDevice, ct(), kTimeout); }},
      {"handle -1", [&] { return CmdIbtnSetFilter(kInvalidHandle, ct(), 1, 2, kTimeout); }},
  };
  // Every rejected call must return ResultBadParam. The single valid GetVersion afterwards must
  // then be the only frame sent and the model's only request, which proves that no rejected call
  // reached the link.
  for (const auto& [name, call] : cases) EXPECT_EQ(call(), ResultBadParam) << name;
  ASSERT_EQ(CmdIbtnGetVersion(h(), ct(), version, kTimeout), ResultOk);
  link_.ExpectSentFrame({0x00, 0x01, 0x50});
  EXPECT_EQ(model_->Requests().size(), 1u);
}

// The key frames the builders make are whole frames to the receive path of either link.
TEST_P(IButtonCommandsTest, KeyFramesReachTheReceivePath) {
  const Bytes key{0x01, 0x5A, 0x33, 0x00, 0x42, 0x10, 0x00, 0x9C};
  for (const Bytes& frame : {sim::BuildIButtonKeyReadFrame(key), sim::BuildIButtonKeyRemovedFrame(key)}) {
    link_.Inject(frame);
    // 1024 bytes is room enough for either frame; the buffer is then cut to the length the receive
    // call reports.
    Bytes got(1024);
    int len = 0;
    ASSERT_EQ(RecvCardData(h(), ct(), got, &len, 2000), ResultOk);
    got.resize(static_cast<std::size_t>(len));
    EXPECT_EQ(got, frame);
  }
}

// Each TEST_P runs once per listed link setup, and LinkName names each instance.
INSTANTIATE_TEST_SUITE_P(Links, IButtonCommandsTest,
                         testing::Values(card_reader_test::kHidR9I9, card_reader_test::kHidR65I65,
                                         card_reader_test::kHidR65I9, card_reader_test::kPty),
                         card_reader_test::LinkName);

}  // namespace
