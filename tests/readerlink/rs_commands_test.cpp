/*
 * Tests the serial reader's command layer: first the pure frame codec, parameter block layout and
 * baud codes, then each command sent over a pseudo-terminal to a simulated reader. RsCommandsTest
 * opens port_ on the peer's slave side in SetUp; tests steer the model through its knobs and the
 * line through PtyFaults, then compare the bytes the peer received, the return code and the TX/RX
 * hex traces. Traces start as kOldTrace so a test can tell whether a command overwrote them. Xor
 * and Sealed build expected check bytes apart from the code under test.
 */
#include "readerlink/rs_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "readerlink/clock.h"
#include "readerlink/hex_trace.h"
#include "readerlink/hid_transport.h"
#include "readerlink/links.h"
#include "readerlink/serial_port.h"
#include "sim/pty_peer.h"
#include "sim/rs_model.h"

using namespace readerlink;
using namespace std::chrono_literals;

namespace {

// Time-out for a reader that answers; kSilenceTimeoutMs is used where no reply comes, so those
// cases end sooner.
constexpr std::uint32_t kTimeoutMs = 1000;
constexpr std::uint32_t kSilenceTimeoutMs = 250;
// Starting value for the tx and rx traces; a trace still equal to it afterwards was not written by
// the call.
const char* const kOldTrace = "old trace";

// The check byte computed here on its own, not with the code under test.
std::uint8_t Xor(const Bytes& b) {
  // Example: 0x02 ^ 0x02 ^ 0x32 ^ 0x30 ^ 0x03 gives 0x01, the last byte of the get-version
  // request.
  std::uint8_t x = 0;
  for (std::uint8_t v : b) x ^= v;
  return x;
}

// Appends the XOR of all preceding bytes, so the result is a frame with a correct check byte.
Bytes Sealed(Bytes b) {
  b.push_back(Xor(b));
  return b;
}

// Link fault under which the peer sends no reply at all.
sim::PtyFaults Silent() {
  sim::PtyFaults f;
  f.silent = true;
  return f;
}

// Link fault under which the peer sends only the first n bytes of its reply.
sim::PtyFaults CutAfter(int n) {
  sim::PtyFaults f;
  f.truncateReplyTo = n;
  return f;
}

// ---- pure codec -----------------------------------------------------------------------------------------

TEST(RsCodec, FramesCarryLengthEtxAndCheckByte) {
  const std::uint8_t sub[] = {'0'};
  // LEN counts the command byte plus the data bytes, here 2; 254 data bytes give LEN 255 and 1 + 1
  // + 1 + 254 + 1 + 1 = 259 bytes in all, while 255 would need a LEN of 256 and yields an empty
  // frame.
  EXPECT_EQ(BuildRsFrame('2', sub), (Bytes{0x02, 0x02, 0x32, 0x30, 0x03, 0x01}));
  EXPECT_EQ(BuildRsFrame('5', Bytes(254, 0x41)).size(), 259u);
  EXPECT_TRUE(BuildRsFrame('5', Bytes(255, 0x41)).empty());
}

TEST(RsCodec, ReplyParserChecksEveryFieldItReads) {
  struct Case {
    const char* name;
    Bytes frame;
    RsReplyError error;
  };
  // Order of the checks as these cases show it: enough bytes for LEN first, then STX, then a LEN
  // of at least 3 (4 for an 'N' refusal with its code), then ETX, then the check byte; bytes after
  // the check byte are ignored.
  const Case cases[] = {
      {"good", Sealed({0x02, 0x05, 0x32, 0x30, 'Y', 'V', '1', 0x03}), RsReplyError::None},
      {"good with trailing bytes",
       [] {
         Bytes f = Sealed({0x02, 0x03, 0x30, 0x33, 'Y', 0x03});
         f.push_back(0x99);
         return f;
       }(),
       RsReplyError::None},
      {"refusal with code", Sealed({0x02, 0x04, 0x31, 0x30, 'N', 0x07, 0x03}), RsReplyError::None},
      {"empty", {}, RsReplyError::Truncated},
      {"shorter than LEN says", {0x02, 0x05, 0x32, 0x30, 'Y'}, RsReplyError::Truncated},
      {"no STX", Sealed({0x06, 0x03, 0x30, 0x33, 'Y', 0x03}), RsReplyError::NoStx},
      {"LEN 1, ETX where the status would be", {0x02, 0x01, 0x31, 0x30, 0x03}, RsReplyError::TooShort},
      {"LEN 2", Sealed({0x02, 0x02, 0x31, 0x30, 0x03}), RsReplyError::TooShort},
      {"refusal without code", Sealed({0x02, 0x03, 0x31, 0x30, 'N', 0x03}), RsReplyError::TooShort},
      {"ETX wrong", Sealed({0x02, 0x03, 0x30, 0x33, 'Y', 0x04}), RsReplyError::NoEtx},
      {"check byte wrong", {0x02, 0x03, 0x30, 0x33, 'Y', 0x03, 0x00}, RsReplyError::BadCheck},
  };
  for (const Case& c : cases) {
    RsReply r;
    EXPECT_EQ(ParseRsReply(c.frame, r), c.error) << c.name;
  }
  RsReply r;
  const Bytes version = Sealed({0x02, 0x05, 0x32, 0x30, 'Y', 'V', '1', 0x03});
  ASSERT_EQ(ParseRsReply(version, r), RsReplyError::None);
  EXPECT_EQ(r.cmd, 0x32);
  EXPECT_EQ(r.sub, 0x30);
  EXPECT_EQ(r.status, 'Y');
  EXPECT_EQ(Bytes(r.data.begin(), r.data.end()), (Bytes{'V', '1'}));
}

// The encoded block is 75 bytes: fields at indices 0 to 11, prefix count at 12 and 30 prefix bytes
// at 13 to 42, suffix flag at 43, suffix count at 44 and 30 suffix bytes at 45 to 74; fields left
// unset encode as 0xFF.
TEST(RsCodec, ParameterBlockLayout) {
  RsParameterBlock b;
  b.power = kRsPowerFromLine;
  b.ss1 = '%';
  b.es3 = '?';
  b.trackOutput = '0' + 5;
  b.crBits = 0x09;
  b.baudCode = '4';
  b.buzzer = 0x07;
  b.prefixOn = 1;
  b.SetPrefix(Bytes{'A', 'B'});
  b.suffixOn = 1;
  b.SetSuffix(Bytes(31, 'z'));  // cut to 30
  const auto w = b.Encode();
  // Index 12 holds the prefix count 2, then 'A' and 'B', and the unused prefix bytes are filled
  // with '0'.
  const Bytes head{0x10, '%', 0xFF, 0xFF, 0xFF, 0xFF, '?', '5', 0x09, '4', 0x07, 0x01, 0x02, 'A', 'B', '0'};
  EXPECT_EQ(Bytes(w.begin(), w.begin() + 16), head);
  EXPECT_EQ(w[42], '0');  // the prefix is filled with '0'
  EXPECT_EQ(w[43], 1);
  EXPECT_EQ(w[44], 30);
  EXPECT_EQ(w[45], 'z');
  EXPECT_EQ(w[74], 'z');
  EXPECT_EQ(RsParameterBlock::Decode(w), b);
  // A count above 30 from a reader is clamped by the accessor.
  auto bad = w;
  // Index 12 is the prefix count; 200 exceeds the 30-byte field, and PrefixBytes must not read
  // beyond it.
  bad[12] = 200;
  EXPECT_EQ(RsParameterBlock::Decode(bad).PrefixBytes().size(), 30u);
}

TEST(RsCodec, BaudCodes) {
  const std::pair<int, std::uint8_t> table[] = {
      {4800, '0'}, {9600, '1'}, {19200, '2'}, {38400, '3'}, {115200, '4'}};
  for (const auto& [rate, code] : table) {
    EXPECT_EQ(RsBaudCode(rate), code);
    EXPECT_EQ(RsBaudRate(code), rate);
  }
  // A rate outside the table gives no code, and a code outside it gives rate 0.
  EXPECT_FALSE(RsBaudCode(57600));
  EXPECT_EQ(RsBaudRate('5'), 0);
}

// ---- commands against the simulated reader on a pseudo-terminal -----------------------------------------

class RsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // model_ is shared with the peer, so tests change the model's knobs after SetUp and the
    // running peer sees them.
    peer_ = std::make_unique<sim::PtyPeer>(model_);
    port_ = OpenComPort(peer_->SlavePath().c_str(), 9600);
    ASSERT_FALSE(IsNoDevice(port_));
  }
  // Closes only a port SetUp managed to open.
  void TearDown() override {
    if (!IsNoDevice(port_)) CloseComPort(port_);
  }

  // clock_ is declared before scopedClock_, which takes it by reference, so it is built first and
  // destroyed last; pauses the commands ask for are read back through clock_.Paused().
  NoPauseClock clock_;
  ScopedClock scopedClock_{clock_};
  std::shared_ptr<sim::RsModel> model_ = std::make_shared<sim::RsModel>();
  std::unique_ptr<sim::PtyPeer> peer_;
  DevHandle port_ = kNoDevice;
};

using RsCall = std::function<int(DevHandle, std::uint32_t, std::string&, std::string&)>;

// One command with the exact request frame it must put on the line, shared by the tests that run
// every command.
struct RsCommandCase {
  const char* name;
  RsCall call;
  Bytes request;
};

std::vector<RsCommandCase> RsCommandCases() {
  static const auto kBlock = sim::RsModel::DefaultBlock().Encode();
  // The set-parameters frame has no sub byte: LEN 0x4C is 76, the command byte 0x35 plus the
  // 75-byte block, followed by ETX and the check byte.
  Bytes setParams{0x02, 0x4C, 0x35};
  setParams.insert(setParams.end(), kBlock.begin(), kBlock.end());
  setParams.push_back(0x03);
  setParams = Sealed(setParams);
  return {
      {"RestoreDefault",
       [](DevHandle p, std::uint32_t t, std::string& tx, std::string& rx) {
         return CmdComRestoreDefault(p, t, tx, rx);
       },
       {0x02, 0x02, 0x30, 0x33, 0x03, 0x00}},
      {"GetParams",
       [](DevHandle p, std::uint32_t t, std::string& tx, std::string& rx) {
         Bytes out(100);
         int len = 0;
         return CmdComGetParams(p, out, &len, t, tx, rx);
       },
       {0x02, 0x02, 0x31, 0x30, 0x03, 0x02}},
      {"GetVersion",
       [](DevHandle p, std::uint32_t t, std::string& tx, std::string& rx) {
         std::string v;
         return CmdComGetVersion(p, v, t, tx, rx);
       },
       {0x02, 0x02, 0x32, 0x30, 0x03, 0x01}},
      {"SetParams",
       [](DevHandle p, std::uint32_t t, std::string& tx, std::string& rx) {
         return CmdComSetParams(p, kBlock, t, tx, rx);
       },
       setParams},
      {"SetBaudRate115200",
       [](DevHandle p, std::uint32_t t, std::string& tx, std::string& rx) {
         // The frame carries command '0', sub '4' and baud code '4' for 115200, so LEN is 3; the
         // check byte 0x32 is the XOR of the six bytes before it.
         return CmdComSetBaudRate(p, 115200, t, tx, rx);
       },
       {0x02, 0x03, 0x30, 0x34, 0x34, 0x03, 0x32}},
      {"SetBaudRate4800",
       [](DevHandle p, std::uint32_t t, std::string& tx, std::string& rx) {
         return CmdComSetBaudRate(p, 4800, t, tx, rx);
       },
       {0x02, 0x03, 0x30, 0x34, 0x30, 0x03, 0x36}},
  };
}

TEST_F(RsCommandsTest, EveryCommandSendsItsFrameAndTracesBothWays) {
  for (const RsCommandCase& c : RsCommandCases()) {
    SCOPED_TRACE(c.name);
    // Cleared each round so Received holds only this command's bytes.
    peer_->ClearReceived();
    std::string tx = kOldTrace, rx = kOldTrace;
    // The offset 10 is "RX: " (4 characters) plus two bytes of 3 characters each, and 9 characters
    // cover the three bytes compared.
    ASSERT_EQ(c.call(port_, kTimeoutMs, tx, rx), 0);
    EXPECT_EQ(peer_->Received(), c.request);
    EXPECT_EQ(tx, HexTrace("TX: ", c.request));
    // The reply echoes request bytes 2 and 3 and says 'Y'.
    EXPECT_EQ(rx.substr(10, 9), HexTraceNoEol("", Bytes{c.request[2], c.request[3], 'Y'})) << rx;
  }
}

// Every way the get-parameters reply can go wrong, and what the caller sees.
TEST_F(RsCommandsTest, GetParamsReplyOutcomes) {
  struct Case {
    const char* name;
    sim::RsModelKnobs knobs;
    sim::PtyFaults link;
    std::uint32_t timeoutMs;
    int result;
    bool rxWritten;
  };
  // A refusal passes its code through as the result, but code 0 becomes 3 so it is not taken for
  // success; rxWritten is false only where no frame was read at all, while a frame that was read
  // and then rejected still lands in the trace.
  const Case cases[] = {
      {"success", {}, {}, kTimeoutMs, 0, true},
      {"refused with code 7", {.refuseWith = 7}, {}, kTimeoutMs, 7, true},
      {"refused with code 0", {.refuseWith = 0}, {}, kTimeoutMs, 3, true},
      {"unknown status counts as success",
       {.fault = sim::RsReplyFault::UnknownStatus},
       {},
       kTimeoutMs,
       0,
       true},
      {"wrong echo", {.fault = sim::RsReplyFault::WrongEcho}, {}, kTimeoutMs, 3, true},
      {"LEN 1", {.fault = sim::RsReplyFault::LenOne}, {}, kTimeoutMs, 3, true},
      {"LEN 2", {.fault = sim::RsReplyFault::LenTwo}, {}, kTimeoutMs, 3, true},
      {"refusal without code", {.fault = sim::RsReplyFault::RefusalWithoutCode}, {}, kTimeoutMs, 3, true},
      {"ETX wrong", {.fault = sim::RsReplyFault::BadEtx}, {}, kTimeoutMs, 3, true},
      {"check byte wrong", {.fault = sim::RsReplyFault::BadCheck}, {}, kTimeoutMs, 3, true},
      {"no STX", {.fault = sim::RsReplyFault::WrongStx}, {}, kTimeoutMs, 3, false},
      {"over-long for the buffer", {.overLongBy = 40}, {}, kTimeoutMs, 3, true},
      {"silence", {}, Silent(), kSilenceTimeoutMs, 3, false},
      {"cut short", {}, CutAfter(30), kSilenceTimeoutMs, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_->SetKnobs(c.knobs);
    peer_->SetFaults(c.link);
    std::string tx = kOldTrace, rx = kOldTrace;
    // Filled with 0xCC and len set to -1 so a failure can be checked to leave both untouched.
    Bytes out(100, 0xCC);
    int len = -1;
    EXPECT_EQ(CmdComGetParams(port_, out, &len, c.timeoutMs, tx, rx), c.result);
    EXPECT_EQ(tx, "TX: 02 02 31 30 03 02 \r\n");
    EXPECT_EQ(rx != kOldTrace, c.rxWritten) << rx;
    if (c.result == 0) {
      EXPECT_EQ(len, 75);
      EXPECT_EQ(RsParameterBlock::Decode(ConstByteSpan(out).first(75)), model_->Block());
      // 82 bytes are the 75-byte block plus STX, LEN, command, sub, status, ETX and check byte;
      // each byte takes 3 characters, and "RX: " plus "\r\n" add 6.
      EXPECT_EQ(rx.size(), 3 * 82 + 6u);
    } else {
      EXPECT_EQ(len, -1);
      EXPECT_EQ(out, Bytes(100, 0xCC));
    }
  }
}

TEST_F(RsCommandsTest, RefusalsReachTheCallerForEveryCommand) {
  // Each command's result must be the refusal code, and the model's block and baud history must
  // show that no refused setting took effect.
  model_->SetKnobs({.refuseWith = 0x21});
  for (const RsCommandCase& c : RsCommandCases()) {
    std::string tx, rx;
    EXPECT_EQ(c.call(port_, kTimeoutMs, tx, rx), 0x21) << c.name;
  }
  EXPECT_EQ(model_->Block(), sim::RsModel::DefaultBlock());
  EXPECT_TRUE(model_->BaudChanges().empty());
}

TEST_F(RsCommandsTest, RejectedArgumentsSendNothingAndKeepTraces) {
  Bytes out(100);
  int len = 0;
  std::string v;
  std::string tx = kOldTrace, rx = kOldTrace;
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"no port", [&] { return CmdComRestoreDefault(kNoDevice, kTimeoutMs, tx, rx); }},
      {"invalid port", [&] { return CmdComGetVersion(kInvalidHandle, v, kTimeoutMs, tx, rx); }},
      {"time-out 0", [&] { return CmdComGetParams(port_, out, &len, 0, tx, rx); }},
      {"no length out", [&] { return CmdComGetParams(port_, out, nullptr, kTimeoutMs, tx, rx); }},
      {"no block buffer", [&] { return CmdComGetParams(port_, {}, &len, kTimeoutMs, tx, rx); }},
      {"empty block", [&] { return CmdComSetParams(port_, {}, kTimeoutMs, tx, rx); }},
      {"block of 255 bytes", [&] { return CmdComSetParams(port_, Bytes(255, 1), kTimeoutMs, tx, rx); }},
      {"baud 57600", [&] { return CmdComSetBaudRate(port_, 57600, kTimeoutMs, tx, rx); }},
      {"baud 0", [&] { return CmdComSetBaudRate(port_, 0, kTimeoutMs, tx, rx); }},
  };
  // Each rejected call returns 3 and leaves both traces as they were; the wait below then confirms
  // that no byte reached the peer.
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), 3) << c.name;
    EXPECT_EQ(tx, kOldTrace) << c.name;
    EXPECT_EQ(rx, kOldTrace) << c.name;
  }
  EXPECT_FALSE(peer_->WaitReceived(1, 50ms));
  // The largest block that fits one LEN byte still goes out.
  EXPECT_EQ(CmdComSetParams(port_, Bytes(254, 1), kTimeoutMs, tx, rx), sim::kRsErrBadLength);
  EXPECT_EQ(peer_->Received().size(), 259u);
}

TEST_F(RsCommandsTest, FailedWriteLeavesBothTraces) {
  // Destroying the peer closes the far side, so the write fails and neither trace is touched.
  peer_.reset();  // the far end hangs up
  std::string tx = kOldTrace, rx = kOldTrace;
  EXPECT_EQ(CmdComRestoreDefault(port_, kSilenceTimeoutMs, tx, rx), 3);
  EXPECT_EQ(tx, kOldTrace);
  EXPECT_EQ(rx, kOldTrace);
}

TEST_F(RsCommandsTest, VersionReadEndsOnOneFrameThenPurgesAndPauses) {
  model_->SetVersion("MSR-232 V1.07");
  // Bytes sent after the version frame; the read must stop at the frame's end, not wait for its
  // time-out, and the junk must be purged afterwards.
  model_->SetKnobs({.trailing = {'j', 'u', 'n', 'k'}});
  std::string v, tx, rx;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(CmdComGetVersion(port_, v, 3000, tx, rx), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // well inside the 3 s time-out
  EXPECT_EQ(v, "MSR-232 V1.07");
  EXPECT_EQ(rx, HexTrace("RX: ", Sealed([] {
                           // LEN 16 is command, sub and status plus the 13 characters of the
                           // version text.
                           Bytes f{0x02, 16,  0x32, 0x30, 'Y', 'M', 'S', 'R', '-', '2',
                                   '3',  '2', ' ',  'V',  '1', '.', '0', '7', 0x03};
                           return f;
                         }())));
  // The command asks for a 300 ms pause after the read, recorded by the test clock; no bytes are
  // left queued on the port.
  EXPECT_EQ(clock_.Paused(), 300ms);
  EXPECT_EQ(ComGetQueued(port_), 0);
}

TEST_F(RsCommandsTest, VersionLongerThanItsBufferFails) {
  // One character over capacity fails and leaves v unchanged; exactly capacity is accepted below.
  model_->SetVersion(std::string(kRsVersionCapacity + 1, 'v'));
  std::string v = "before", tx, rx;
  EXPECT_EQ(CmdComGetVersion(port_, v, kTimeoutMs, tx, rx), 3);
  EXPECT_EQ(v, "before");
  model_->SetVersion(std::string(kRsVersionCapacity, 'v'));
  EXPECT_EQ(CmdComGetVersion(port_, v, kTimeoutMs, tx, rx), 0);
  EXPECT_EQ(v.size(), kRsVersionCapacity);
}

TEST_F(RsCommandsTest, SettingsRoundTripThroughTheReader) {
  RsParameterBlock b = sim::RsModel::DefaultBlock();
  b.power = kRsPowerFromLine;
  b.prefixOn = 1;
  b.SetPrefix(Bytes{'C', 'A', 'R', 'D'});
  b.trackOutput = '0' + 2;
  const auto wire = b.Encode();
  std::string tx, rx;
  ASSERT_EQ(CmdComSetParams(port_, wire, kTimeoutMs, tx, rx), 0);
  EXPECT_EQ(model_->Block(), b);

  Bytes out(100);
  int len = 0;
  ASSERT_EQ(CmdComGetParams(port_, out, &len, kTimeoutMs, tx, rx), 0);
  ASSERT_EQ(len, 75);
  EXPECT_EQ(RsParameterBlock::Decode(ConstByteSpan(out).first(75)), b);

  ASSERT_EQ(CmdComSetBaudRate(port_, 19200, kTimeoutMs, tx, rx), 0);
  EXPECT_EQ(model_->BaudChanges(), std::vector<int>{19200});
  ASSERT_EQ(CmdComGetParams(port_, out, &len, kTimeoutMs, tx, rx), 0);
  // Index 9 of the block is the baud code, '2' for 19200.
  EXPECT_EQ(out[9], '2');

  ASSERT_EQ(CmdComRestoreDefault(port_, kTimeoutMs, tx, rx), 0);
  ASSERT_EQ(CmdComGetParams(port_, out, &len, kTimeoutMs, tx, rx), 0);
  EXPECT_EQ(RsParameterBlock::Decode(ConstByteSpan(out).first(75)), sim::RsModel::DefaultBlock());
}

// What the serial reader sends on its own reaches the serial receive path: a framed ReaderFrame, and plain
// card text.
TEST_F(RsCommandsTest, UnsolicitedFramesAndCardTextReachTheHost) {
  const Bytes tracks = sim::RsModel::ReaderFrame('A', {'1', '2', '3', 0, '4', '5', 0});
  // Queued to follow the next reply after 20 ms, so the command takes its own reply first and the
  // frame arrives afterwards on the receive path.
  model_->QueueAfterNextReply(tracks, 20ms);
  std::string tx, rx;
  ASSERT_EQ(CmdComRestoreDefault(port_, kTimeoutMs, tx, rx), 0);
  Bytes buf(1024);
  int len = 0;
  // RecvCardData on the serial connection must hand over the reader's frame byte for byte.
  ASSERT_EQ(RecvCardData(port_, ConnSerial, buf, &len, 1000), ResultOk);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), tracks);
  EXPECT_EQ(tracks[0], 0x00);
  EXPECT_EQ(tracks[1], 0x09);

  const std::string text = "%B123?;456?";
  model_->QueueAfterNextReply(Bytes(text.begin(), text.end()), 20ms);
  ASSERT_EQ(CmdComRestoreDefault(port_, kTimeoutMs, tx, rx), 0);
  buf.assign(1024, 0);
  // Plain card text, with no framing, is collected by RecvComData within its 300 ms.
  ASSERT_EQ(RecvComData(port_, buf, &len, 300), ResultOk);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + len), text);
}

}  // namespace
