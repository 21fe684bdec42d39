/*
 * Checks the NFC reader commands in two layers. The first tests cover the pure encoders and
 * parsers of the 31-byte parameter block and of card frames. The rest drive each command over
 * simulated links. NfcLinkTest opens either a simulated HID device or a pseudo-terminal peer, both
 * backed by one sim::NfcModel. The CommandCases table is run on every link, so the wire bytes, the
 * TX and RX traces and the results are compared across all of them. Knobs on the model and faults
 * on the link shape the replies. NfcHidTest covers argument checks, key masking in the log and
 * card frames received over HID.
 */
#include "readerlink/nfc_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "readerlink/clock.h"
#include "readerlink/hex_trace.h"
#include "readerlink/hid_transport.h"
#include "readerlink/links.h"
#include "readerlink/log.h"
#include "readerlink/serial_port.h"
#include "sim/hid_sim.h"
#include "sim/nfc_model.h"
#include "sim/pty_peer.h"

using namespace readerlink;
using namespace std::chrono_literals;

namespace {

// Used wherever a reply is expected in time; kSilenceTimeoutMs keeps the silent and cut-reply
// cases short.
constexpr int kTimeoutMs = 1000;
constexpr int kSilenceTimeoutMs = 250;
// Preloaded into the trace strings so a test can tell whether a command overwrote them or left
// them alone.
const char* const kOldTrace = "old trace";
// A six-byte sector key: its bytes must reach the wire but show only as ** in traces and in the
// log.
const std::array<std::uint8_t, 6> kKey{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

// ---- pure codec -----------------------------------------------------------------------------------------

TEST(NfcCodec, ParamBlockKeepsWireOrder) {
  NfcParamBlock b;
  const Bytes pre{'<', '1'};
  const Bytes suf{'>'};
  b.SetPrefix(pre);
  b.SetSuffix(suf);
  b.iface = 0x01;
  b.terminator = 0x58;
  b.buzzer = 0x02;
  b.idFormat = 0x03;
  b.readMode = 0x04;
  b.autoRead = 0x05;
  b.reverse = 0x06;
  b.sector = 0x07;
  b.blockStart = 0x08;
  b.blockEnd = 0x09;
  b.blockFormat = 0x0A;
  // Layout as the values trace it: byte 0 prefix count, 1-9 prefix zero-padded, 10 suffix count,
  // 11-19 suffix, then iface, terminator, buzzer, idFormat, readMode, autoRead, reverse, sector,
  // blockStart, blockEnd, blockFormat in bytes 20-30.
  const std::array<std::uint8_t, 31> wire{0x02, '<',  '1',  0,    0,    0,    0,    0,    0,   0,    0x01,
                                          '>',  0,    0,    0,    0,    0,    0,    0,    0,   0x01, 0x58,
                                          0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  EXPECT_EQ(b.Encode(), wire);
  // Decode must give back an equal block, so for counts within 1-9 the 31 bytes lose nothing.
  EXPECT_EQ(NfcParamBlock::Decode(wire), b);
}

TEST(NfcCodec, AffixOutsideOneToNineIsNone) {
  NfcParamBlock b;
  // Nine is the longest affix kept; ten clears both the count and the stored bytes, and an empty
  // suffix also gives count 0.
  b.SetPrefix(Bytes(9, 'p'));
  EXPECT_EQ(b.prefixLen, 9);
  b.SetPrefix(Bytes(10, 'p'));
  EXPECT_EQ(b.prefixLen, 0);
  EXPECT_EQ(b.prefix, (std::array<std::uint8_t, 9>{}));
  b.SetSuffix({});
  EXPECT_EQ(b.suffixLen, 0);
  // A count a reader sends above 9 is clamped by the accessors.
  std::array<std::uint8_t, 31> wire{};
  // Only the prefix count is set to 200; the accessor still yields 9 bytes and reads nothing past
  // the prefix field.
  wire[0] = 200;
  EXPECT_EQ(NfcParamBlock::Decode(wire).PrefixBytes().size(), 9u);
}

TEST(NfcCodec, CardFrameGoldenVectorAndRoundTrip) {
  // Initialised as blockData, cardType, prefix, data, suffix, the same members read back at the
  // end of the file.
  NfcCardFrame card{false, 0x0400, {}, {0xDE, 0xAD, 0xBE, 0xEF}, {'#'}};
  // Bytes 0-1 count what follows (19 - 2 = 0x11). Byte 4 is the kind ('0' here, '1' for block
  // data) and byte 6 the 'Y' status. Then come prefix count 0 at 11, data count 4 at 12, the four
  // data bytes, suffix count 1 and '#'.
  const Bytes golden{0x00, 0x11, 0x70, 0xF2, '0',  0x00, 'Y',  0x00, 0x00, 0x04,
                     0x00, 0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, '#'};
  EXPECT_EQ(BuildNfcCardFrame(card), golden);
  EXPECT_EQ(ParseNfcCardFrame(golden), card);
}

TEST(NfcCodec, CardFrameParserRejectsMalformedFrames) {
  const Bytes good = BuildNfcCardFrame({true, 0x4403, {'P'}, {1, 2, 3}, {'S', 'S'}});
  ASSERT_TRUE(ParseNfcCardFrame(good));
  // Every cut of the frame, count adjusted or not, is refused without reading past the end.
  for (std::size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(ParseNfcCardFrame(cut)) << n;
    // For n >= 2 the length field is rewritten to match the cut, so refusal cannot rest on the
    // count alone; the frame still lacks fields it needs.
    if (n >= 2) {
      cut[0] = 0;
      cut[1] = static_cast<std::uint8_t>(n - 2);
      EXPECT_FALSE(ParseNfcCardFrame(cut)) << n;
    }
  }
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  // Offsets fit the good frame with its one-byte prefix: prefix count at 11, so the data count
  // sits at 13.
  const Case cases[] = {{"data length past the end", 13, 0xFF},
                        {"prefix length past the end", 11, 0xFF},
                        {"not a card frame", 3, 0xF1},
                        {"unknown kind", 4, '2'},
                        {"status not 'Y'", 6, 'N'}};
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(ParseNfcCardFrame(bad)) << c.what;
  }
}

// ---- commands over the three links ----------------------------------------------------------------------

struct LinkParam {
  const char* name;
  bool hid;
  int r;
  int i;
};

class NfcLinkTest : public ::testing::TestWithParam<LinkParam> {
 protected:
  void SetUp() override {
    model_ = std::make_shared<sim::NfcModel>();
    if (GetParam().hid) {
      sim::SimHidDeviceConfig c;
      c.path = "/dev/hidraw-nfc";
      c.vendorId = 0x1234;
      c.productId = 0x5678;
      c.outputLength = GetParam().r;
      c.inputLength = GetParam().i;
      dev_ = sim_.platform().AddDevice(c, model_);
      h_ = OpenHidDevice(c.path.c_str());
      connType_ = ConnHid;
    } else {
      peer_ = std::make_unique<sim::PtyPeer>(model_);
      h_ = OpenComPort(peer_->SlavePath().c_str(), 9600);
      connType_ = ConnSerial;
    }
    ASSERT_FALSE(IsNoDevice(h_));
  }
  void TearDown() override { CloseLink(h_); }

  // The bytes that crossed the link, report ids and padding taken off (over HID the padding is checked).
  Bytes Sent(std::size_t frameLen) const {
    if (!dev_) return peer_->Received();
    Bytes out;
    for (const Bytes& report : dev_->WrittenReports()) {
      // Each HID output report is R bytes: one report id, then R - 1 payload bytes.
      EXPECT_EQ(report.size(), static_cast<std::size_t>(GetParam().r));
      out.insert(out.end(), report.begin() + 1, report.end());
    }
    const std::size_t perReport = static_cast<std::size_t>(GetParam().r - 1);
    // Payload must come in whole reports. A 37-byte SetParams frame with R = 9 (8 per report)
    // takes 5 reports and 40 bytes, so the last 3 must be zero.
    EXPECT_EQ(out.size(), (frameLen + perReport - 1) / perReport * perReport);
    for (std::size_t k = frameLen; k < out.size(); ++k) EXPECT_EQ(out[k], 0) << "padding at " << k;
    // Only the frame itself is returned for comparison; resize does nothing when the frame filled
    // the reports exactly.
    if (out.size() > frameLen) out.resize(frameLen);
    return out;
  }
  void ClearSent() {
    if (dev_)
      dev_->ClearWritten();
    else
      peer_->ClearReceived();
  }
  // Both fault sets are built; SetFaults applies the one that matches the open link.
  void Silence() {
    sim::HidFaults hid;
    sim::PtyFaults pty;
    hid.silent = pty.silent = true;
    SetFaults(hid, pty);
  }
  void TruncateReplies(int n) {
    sim::HidFaults hid;
    sim::PtyFaults pty;
    hid.truncateReplyTo = pty.truncateReplyTo = n;
    SetFaults(hid, pty);
  }
  // Exactly one of dev_ and peer_ is set by SetUp, so the branch on dev_ picks the link in use.
  void SetFaults(const sim::HidFaults& hid, const sim::PtyFaults& pty) {
    if (dev_)
      dev_->SetFaults(hid);
    else
      peer_->SetFaults(pty);
  }

  // Declared before the simulator members, so scopedClock_ is constructed before any of them and
  // destroyed after them all.
  NoPauseClock clock_;
  ScopedClock scopedClock_{clock_};
  sim::ScopedSimHid sim_;
  std::shared_ptr<sim::NfcModel> model_;
  std::shared_ptr<sim::SimHidDevice> dev_;
  std::unique_ptr<sim::PtyPeer> peer_;
  DevHandle h_ = kNoDevice;
  int connType_ = ConnNone;
};

// One command, called the same way for every case of a table.
using NfcCall = std::function<ReaderResult(DevHandle, int, std::string&, std::string&, int)>;

// One row: the call, the exact frame it must put on the wire, and its TX trace where that is not a
// plain hex trace of the frame.
struct CommandCase {
  const char* name;
  NfcCall call;
  Bytes frame;
  std::string txTrace;  // empty: HexTrace of the frame
};

std::vector<CommandCase> CommandCases() {
  // Nine prefix bytes is the most SetPrefix keeps; kPrefix10 is one too many and must be dropped.
  static const Bytes kPrefix9{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  static const Bytes kSuffix{'X', 'Y'};
  static const Bytes kPrefix10(10, 'P');
  return {
      {"SetInterface",
       [](DevHandle h, int c, std::string& tx, std::string& rx, int t) {
         // Bytes 0-1 of every frame count the bytes after them: 4 for this 6-byte frame, 0x23 = 35
         // for the 37-byte SetParams frame.
         return CmdNfcSetInterface(h, c, 1, tx, rx, t);
       },
       {0x00, 0x04, 0x70, 0xF1, 0x30, 0x01},
       "TX: 00 04 70 F1 30 01 \r\n"},
      // Arguments: iface 1, terminator 0x2B, buzzer 1, readMode 1, idFormat 0, blockFormat 1, autoRead 0,
      // reverse 1, sector 2, blockStart 8, blockEnd 10. On the wire idFormat comes before readMode and
      // blockFormat goes last.
      {"SetParams",
       [](DevHandle h, int c, std::string& tx, std::string& rx, int t) {
         return CmdNfcSetParams(h, c, kPrefix9, kSuffix, 1, 0x2B, 1, 1, 0, 1, 0, 1, 2, 8, 10, tx, rx, t);
       },
       {0x00, 0x23, 0x70, 0xF1, 0x31, 0x00, 0x09, '1',  '2',  '3',  '4', '5', '6',
        '7',  '8',  '9',  0x02, 'X',  'Y',  0,    0,    0,    0,    0,   0,   0,
        0x01, 0x2B, 0x01, 0x00, 0x01, 0x00, 0x01, 0x02, 0x08, 0x0A, 0x01},
       ""},
      {"SetParamsDropsOverlongPrefix",
       [](DevHandle h, int c, std::string& tx, std::string& rx, int t) {
         return CmdNfcSetParams(h, c, kPrefix10, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, tx, rx, t);
       },
       [] {
         Bytes f{0x00, 0x23, 0x70, 0xF1, 0x31, 0x00};
         // Head 00 23 70 F1 31 00, then a 31-byte block that is all zeros because the 10-byte
         // prefix is dropped: 6 + 31 = 37.
         f.resize(37, 0);
         return f;
       }(),
       ""},
      {"ReadParams",
       [](DevHandle h, int c, std::string& tx, std::string& rx, int t) {
         NfcParamBlock b;
         // The decoded block is thrown away here; SettingsRoundTripThroughTheReader checks what a
         // read fills in.
         return CmdNfcReadParams(h, c, b, tx, rx, t);
       },
       {0x00, 0x04, 0x70, 0xF0, 0x31, 0x00},
       ""},
      {"DefaultParams",
       [](DevHandle h, int c, std::string& tx, std::string& rx, int t) {
         return CmdNfcDefaultParams(h, c, tx, rx, t);
       },
       {0x00, 0x04, 0x70, 0xF1, 0x3E, 0x00},
       ""},
      // The sector is not part of the frame; the key is on the wire but masked in the trace.
      {"LoadSectorKey",
       [](DevHandle h, int c, std::string& tx, std::string& rx, int t) {
         return CmdNfcLoadSectorKey(h, c, 5, kKey, tx, rx, t);
       },
       {0x00, 0x0A, 0x70, 0xF1, 0x36, 0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5},
       "TX: 00 0A 70 F1 36 00 ** ** ** ** ** ** \r\n"},
  };
}

TEST_P(NfcLinkTest, EveryCommandSendsItsFrameAndTracesIt) {
  for (const CommandCase& c : CommandCases()) {
    SCOPED_TRACE(c.name);
    ClearSent();
    std::string tx = kOldTrace, rx = kOldTrace;
    // Both traces start as kOldTrace, so the checks below show each was rewritten.
    ASSERT_EQ(c.call(h_, connType_, tx, rx, kTimeoutMs), ResultOk);
    EXPECT_EQ(Sent(c.frame.size()), c.frame);
    EXPECT_EQ(tx, c.txTrace.empty() ? HexTrace("TX: ", c.frame) : c.txTrace);
    // The reply echoes the head and carries 'Y' at byte 6.
    EXPECT_EQ(rx.substr(10, 9), HexTraceNoEol("", Bytes{c.frame[2], c.frame[3], c.frame[4]})) << rx;
    // Each traced byte takes three characters after the four-character label, so byte k starts at
    // 4 + 3k: bytes 2-4 at 10 and byte 6 at 22.
    EXPECT_EQ(rx.substr(22, 3), "59 ") << rx;
  }
}

// What a caller sees for each way a reply can go wrong, for every command.
TEST_P(NfcLinkTest, ReplyOutcomes) {
  struct Outcome {
    const char* name;
    std::function<void()> arrange;
    int timeoutMs;
    ReaderResult result;
    bool rxWritten;
  };
  // Refused and status-at-byte-3 replies still arrive whole, so RX is written; the over-long reply
  // fails in the transport and RX keeps its old text.
  const Outcome outcomes[] = {
      {"success", [] {}, kTimeoutMs, ResultOk, true},
      {"refused", [&] { model_->SetKnobs({.answerNo = true}); }, kTimeoutMs, ResultFailed, true},
      {"status only at byte 3", [&] { model_->SetKnobs({.statusAtByte3 = true}); }, kTimeoutMs, ResultFailed,
       true},
      {"over-long", [&] { model_->SetKnobs({.overLongBy = 1100}); }, kTimeoutMs, ResultFailed, false},
  };
  for (const Outcome& o : outcomes) {
    for (const CommandCase& c : CommandCases()) {
      SCOPED_TRACE(std::string(o.name) + " / " + c.name);
      // Knobs are cleared before each row so one outcome's setting never carries into the next.
      model_->SetKnobs({});
      o.arrange();
      std::string tx = kOldTrace, rx = kOldTrace;
      EXPECT_EQ(c.call(h_, connType_, tx, rx, o.timeoutMs), o.result);
      // TX is written in every outcome, since the request goes out before any reply is judged.
      EXPECT_NE(tx, kOldTrace);
      if (o.rxWritten)
        EXPECT_EQ(rx.substr(0, 4), "RX: ");
      else
        EXPECT_EQ(rx, kOldTrace);
    }
  }
}

// Link faults. A reply that never comes fails in the transport and leaves the receive trace as it was. A
// reply cut after 5 bytes does too, except over HID when the whole frame fits one input report: the report's
// zero padding then fills the frame up, the transport succeeds and the missing status byte fails the command.
TEST_P(NfcLinkTest, SilenceAndShortRepliesFail) {
  // The ReadParams reply is 38 bytes, so one input report must carry at least that payload (I - 1
  // >= 38). Of the links below, only those with I = 65 qualify.
  const bool cutFitsOneReport = GetParam().hid && GetParam().i - 1 >= 38;
  struct Fault {
    const char* name;
    std::function<void()> arrange;
    bool rxWritten;
  };
  const Fault faults[] = {{"silence", [&] { Silence(); }, false},
                          {"cut after 5 bytes", [&] { TruncateReplies(5); }, cutFitsOneReport}};
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    f.arrange();
    std::string tx = kOldTrace, rx = kOldTrace;
    NfcParamBlock out;
    // A marker value: a failed read must leave the caller's block untouched.
    out.sector = 0x77;
    EXPECT_EQ(CmdNfcReadParams(h_, connType_, out, tx, rx, kSilenceTimeoutMs), ResultFailed);
    EXPECT_EQ(tx, "TX: 00 04 70 F0 31 00 \r\n");
    if (f.rxWritten)
      EXPECT_EQ(rx.substr(0, 25), "RX: 00 24 70 F0 31 00 00 ");
    else
      EXPECT_EQ(rx, kOldTrace);
    EXPECT_EQ(out.sector, 0x77);
  }
}

TEST_P(NfcLinkTest, SettingsRoundTripThroughTheReader) {
  std::string tx, rx;
  const Bytes prefix{'I', 'D', ':'};
  const Bytes suffix{'\r'};
  // iface 0, terminator 0x2B, buzzer 0, readMode 1, idFormat 1, blockFormat 1, autoRead 1, reverse 1, sector
  // 3, blockStart 12, blockEnd 14.
  ASSERT_EQ(CmdNfcSetParams(h_, connType_, prefix, suffix, 0, 0x2B, 0, 1, 1, 1, 1, 1, 3, 12, 14, tx, rx,
                            kTimeoutMs),
            ResultOk);
  // Reused by every later read, each overwriting it completely.
  NfcParamBlock got;
  ASSERT_EQ(CmdNfcReadParams(h_, connType_, got, tx, rx, kTimeoutMs), ResultOk);
  EXPECT_EQ(got.prefixLen, 3);
  EXPECT_EQ(Bytes(got.PrefixBytes().begin(), got.PrefixBytes().end()), prefix);
  EXPECT_EQ(Bytes(got.SuffixBytes().begin(), got.SuffixBytes().end()), suffix);
  EXPECT_EQ(got.iface, 0);
  EXPECT_EQ(got.terminator, 0x2B);
  EXPECT_EQ(got.buzzer, 0);
  EXPECT_EQ(got.readMode, 1);
  EXPECT_EQ(got.idFormat, 1);
  EXPECT_EQ(got.blockFormat, 1);
  EXPECT_EQ(got.autoRead, 1);
  EXPECT_EQ(got.reverse, 1);
  EXPECT_EQ(got.sector, 3);
  EXPECT_EQ(got.blockStart, 12);
  EXPECT_EQ(got.blockEnd, 14);
  // The decoded block must also equal what the model stored, field for field.
  EXPECT_EQ(got, model_->Block());
  // 4 characters for the label, 3 per byte and 2 for the line end: 4 + 114 + 2 = 120.
  EXPECT_EQ(rx.size(), 3 * 38 + 6u);  // the whole 38-byte reply

  ASSERT_EQ(CmdNfcSetInterface(h_, connType_, 1, tx, rx, kTimeoutMs), ResultOk);
  ASSERT_EQ(CmdNfcReadParams(h_, connType_, got, tx, rx, kTimeoutMs), ResultOk);
  EXPECT_EQ(got.iface, 1);

  ASSERT_EQ(CmdNfcDefaultParams(h_, connType_, tx, rx, kTimeoutMs), ResultOk);
  ASSERT_EQ(CmdNfcReadParams(h_, connType_, got, tx, rx, kTimeoutMs), ResultOk);
  // Restoring defaults replaces every field set above, iface included.
  EXPECT_EQ(got, sim::NfcModel::DefaultBlock());

  ASSERT_EQ(CmdNfcLoadSectorKey(h_, connType_, 1, kKey, tx, rx, kTimeoutMs), ResultOk);
  // The model's recorded key must equal all six bytes sent.
  EXPECT_EQ(model_->LoadedKey(), kKey);
}

TEST_P(NfcLinkTest, ShortReadParamsReplyLeavesMissingFieldsZero) {
  NfcParamBlock set = sim::NfcModel::DefaultBlock();
  set.SetPrefix(Bytes{'A', 'B'});
  set.blockEnd = 9;
  set.blockFormat = 1;
  model_->SetBlock(set);
  model_->SetKnobs({.readParamsBytes = 29});  // stops before blockEnd and blockFormat
  std::string tx, rx;
  NfcParamBlock got;
  // Preset to nonzero so the zero below shows the absent field is cleared rather than left as it
  // was.
  got.blockEnd = 0x55;
  ASSERT_EQ(CmdNfcReadParams(h_, connType_, got, tx, rx, kTimeoutMs), ResultOk);
  EXPECT_EQ(got.prefixLen, 2);
  EXPECT_EQ(got.blockStart, set.blockStart);
  EXPECT_EQ(got.blockEnd, 0);
  EXPECT_EQ(got.blockFormat, 0);
}

TEST_P(NfcLinkTest, RefusedSettingsAreNotApplied) {
  model_->SetKnobs({.answerNo = true});
  std::string tx, rx;
  EXPECT_EQ(CmdNfcLoadSectorKey(h_, connType_, 1, kKey, tx, rx, kTimeoutMs), ResultFailed);
  // A refused command leaves no key recorded in the model.
  EXPECT_FALSE(model_->LoadedKey());
  // The whole five-byte refusal: count 5, the echoed head 70 F1 36 00, and 4E in the status byte.
  EXPECT_EQ(rx, "RX: 00 05 70 F1 36 00 4E \r\n");
}

// Four links: HID with small, large and mixed report sizes, and the pty; with R = 9 every frame is
// split across several reports.
INSTANTIATE_TEST_SUITE_P(Links, NfcLinkTest,
                         ::testing::Values(LinkParam{"HidR9I9", true, 9, 9},
                                           LinkParam{"HidR65I65", true, 65, 65},
                                           LinkParam{"HidR9I65", true, 9, 65}, LinkParam{"Pty", false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- arguments, traces and things only HID carries -------------------------------------------------------

class NfcHidTest : public ::testing::Test {
 protected:
  // Only the path is set; the other report settings keep the config's defaults.
  void SetUp() override {
    sim::SimHidDeviceConfig c;
    c.path = "/dev/hidraw-nfc";
    dev_ = sim_.platform().AddDevice(c, model_);
    h_ = OpenHidDevice(c.path.c_str());
    ASSERT_FALSE(IsNoDevice(h_));
  }
  void TearDown() override { CloseHidDevice(h_); }

  NoPauseClock clock_;
  ScopedClock scopedClock_{clock_};
  sim::ScopedSimHid sim_;
  // Created in its initialiser so SetUp can hand it to AddDevice.
  std::shared_ptr<sim::NfcModel> model_ = std::make_shared<sim::NfcModel>();
  std::shared_ptr<sim::SimHidDevice> dev_;
  DevHandle h_ = kNoDevice;
};

TEST_F(NfcHidTest, RejectedArgumentsSendNothing) {
  struct Case {
    const char* name;
    DevHandle h;  // kNoDevice + 1 stands for the open device
    int connType;
    int timeoutMs;
    ReaderResult result;
    bool txWritten;
  };
  // Handle and link-type errors give ResultBadParam, and a time-out of 0 or less gives
  // ResultFailed; no row writes RX. An unknown link type still writes TX but, like every row,
  // sends nothing to the device.
  const Case cases[] = {
      {"no device", kNoDevice, ConnHid, kTimeoutMs, ResultBadParam, false},
      {"invalid handle", kInvalidHandle, ConnHid, kTimeoutMs, ResultBadParam, false},
      {"no link type", kNoDevice + 1, ConnNone, kTimeoutMs, ResultBadParam, false},
      {"time-out 0", kNoDevice + 1, ConnHid, 0, ResultFailed, false},
      {"negative time-out", kNoDevice + 1, ConnHid, -5, ResultFailed, false},
      {"unknown link type", kNoDevice + 1, 2, kTimeoutMs, ResultBadParam, true},
  };
  for (const Case& c : cases) {
    for (const CommandCase& cmd : CommandCases()) {
      SCOPED_TRACE(std::string(c.name) + " / " + cmd.name);
      std::string tx = kOldTrace, rx = kOldTrace;
      EXPECT_EQ(cmd.call(c.h == kNoDevice + 1 ? h_ : c.h, c.connType, tx, rx, c.timeoutMs), c.result);
      EXPECT_EQ(tx != kOldTrace, c.txWritten);
      EXPECT_EQ(rx, kOldTrace);
    }
  }
  // Across all rows and commands, nothing reached the device or the model.
  EXPECT_TRUE(dev_->WrittenReports().empty());
  EXPECT_TRUE(model_->Requests().empty());
}

TEST_F(NfcHidTest, SectorKeyNeverReachesTheLog) {
  // The process id keeps concurrent runs from sharing one log file.
  const auto dir = std::filesystem::temp_directory_path() / ("nfc_key_log_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  SetLogEnabled(true);
  SetLogFile((dir / "nfc.log").c_str());
  std::string tx, rx;
  ASSERT_EQ(CmdNfcLoadSectorKey(h_, ConnHid, 1, kKey, tx, rx, kTimeoutMs), ResultOk);
  // What a page logs: both traces.
  WriteLog("%s%s", tx.c_str(), rx.c_str());
  SetLogEnabled(false);
  std::ifstream in(dir / "nfc.log", std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  // The directory is removed before the checks, so a failed expectation leaves nothing behind.
  std::filesystem::remove_all(dir);
  // The frame head is logged as usual, and the key bytes only as **.
  EXPECT_NE(log.str().find("TX: 00 0A 70 F1 36 00 ** "), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find("A0 A1 A2"), std::string::npos) << log.str();
  EXPECT_EQ(model_->LoadedKey(), kKey);  // the reader did get it
}

TEST_F(NfcHidTest, CardFramesFollowTheReaderSettings) {
  std::string tx, rx;
  // Prefix N:, suffix !, iface 1, buzzer 1, readMode 0, sector 1, blocks 4 to 4; with readMode 0
  // the reader reports card ids.
  ASSERT_EQ(CmdNfcSetParams(h_, ConnHid, Bytes{'N', ':'}, Bytes{'!'}, 1, 0, 1, 0, 0, 0, 0, 0, 1, 4, 4, tx, rx,
                            kTimeoutMs),
            ResultOk);
  const Bytes id{0x11, 0x22, 0x33, 0x44};
  // A card laid on the reader shortly after the next command.
  model_->PresentCardAfterNextReply(0x0400, id, 20ms);
  ASSERT_EQ(CmdNfcSetInterface(h_, ConnHid, 1, tx, rx, kTimeoutMs), ResultOk);
  Bytes buf(1024);
  int len = 0;
  // The card frame arrives unrequested on the HID input; RecvCardData fills buf and sets len to
  // its size.
  ASSERT_EQ(RecvCardData(h_, ConnHid, buf, &len, 1000), ResultOk);
  buf.resize(static_cast<std::size_t>(len));
  const auto card = ParseNfcCardFrame(buf);
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->blockData);
  EXPECT_EQ(card->cardType, 0x0400);
  EXPECT_EQ(card->prefix, (Bytes{'N', ':'}));
  EXPECT_EQ(card->data, id);
  EXPECT_EQ(card->suffix, Bytes{'!'});

  // In block mode the reader reports block data ('1').
  NfcParamBlock b = model_->Block();
  // A model block with readMode 1 changes the frames it builds; Inject puts one straight on the
  // input without any command.
  b.readMode = 1;
  model_->SetBlock(b);
  dev_->Inject(model_->CardFrame(0x0200, Bytes(16, 0x5A)));
  buf.assign(1024, 0);
  ASSERT_EQ(RecvCardData(h_, ConnHid, buf, &len, 1000), ResultOk);
  // Only the first len bytes are parsed; the rest of the buffer stays zero.
  const auto block = ParseNfcCardFrame(ConstByteSpan(buf).first(static_cast<std::size_t>(len)));
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->blockData);
  EXPECT_EQ(block->data, Bytes(16, 0x5A));
}

}  // namespace
