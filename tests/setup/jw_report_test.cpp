/*
 * Checks the reader protocol without any device: EncodeFormat turns a Format into eight parameter
 * bytes (six sentinels, then a track digit and a CR digit). BuildCommandReport frames a command as
 * a zero byte, STX, command, parameters and ETX, padded with zeros to the report length.
 * EvaluateSetReply and ParseVersion read the reader's replies, and every expectation here is a
 * fixed byte sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/jw_report.h"

namespace {

using readerlink::Bytes;

// Grows head with zero bytes up to length, the same padding a built report gets.
Bytes Padded(Bytes head, std::size_t length) {
  head.resize(length, 0);
  return head;
}

TEST(JwReport, DefaultFormatGivesTheKnownSetFormatReport) {
  const auto p = jw::EncodeFormat(jw::DefaultFormat());
  const Bytes report = jw::BuildCommandReport(jw::kCmdSetFormat, p, 65);
  // Zero, STX, the set-format command 0x30, six sentinel bytes, track digit '7', CR digit '8' and
  // ETX make twelve bytes; zeros follow up to 65.
  EXPECT_EQ(report, Padded({0x00, 0x02, 0x30, 0x25, 0x3F, 0x3B, 0x3F, 0x2B, 0x3F, 0x37, 0x38, 0x03}, 65));
}

TEST(JwReport, TrackAndCrBoxesMapToTheirDigits) {
  struct Case {
    const char* name;
    std::array<bool, 3> tracks;
    std::array<bool, 3> trackCr;
    bool packetCr;
    std::uint8_t trackByte;
    std::uint8_t crByte;
  };
  // The track digit is '0' plus a mask of 1, 2 and 4 for tracks 1, 2 and 3, so tracks 1 and 3 give
  // '5'. The CR digit adds 4, 2 and 1 for a CR after tracks 1, 2 and 3, and the packet CR alone
  // gives '8'.
  const std::vector<Case> cases = {
      {"all tracks, packet CR", {true, true, true}, {false, false, false}, true, '7', '8'},
      {"tracks 1 and 3, CR after 2", {true, false, true}, {false, true, false}, false, '5', '2'},
      {"track 1 only, CR after 1", {true, false, false}, {true, false, false}, false, '1', '4'},
      {"track 2 only, CR after 3", {false, true, false}, {false, false, true}, false, '2', '1'},
      {"track 3 only, no CR", {false, false, true}, {false, false, false}, false, '4', '0'},
      {"CR after every track", {true, true, false}, {true, true, true}, false, '3', '7'},
      // The packet CR wins over per-track CRs that the dialog would not let coexist.
      {"packet CR wins", {true, true, true}, {true, false, true}, true, '7', '8'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jw::Format f = jw::DefaultFormat();
    f.outputTrack = c.tracks;
    f.trackCr = c.trackCr;
    f.packetCr = c.packetCr;
    const auto p = jw::EncodeFormat(f);
    EXPECT_EQ(p[6], c.trackByte);
    EXPECT_EQ(p[7], c.crByte);
  }
}

TEST(JwReport, SentinelsGoInTheirOrderAndAnEmptyOneIsFF) {
  jw::Format f = jw::DefaultFormat();
  f.sentinels = {'A', jw::kNoSentinel, 'C', 'D', jw::kNoSentinel, 'F'};
  const auto p = jw::EncodeFormat(f);
  // An empty sentinel becomes 0xFF in its own slot, and the other sentinels keep their places.
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 6), (Bytes{'A', 0xFF, 'C', 'D', 0xFF, 'F'}));
}

TEST(JwReport, PlainCommandsAreStxCommandEtxPaddedToTheReportLength) {
  for (std::uint8_t cmd : {jw::kCmdGetVersion, jw::kCmdActiveUpload, jw::kCmdPassiveUpload}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(jw::BuildCommandReport(cmd, {}, 33), Padded({0x00, 0x02, cmd, 0x03}, 33));
  }
}

TEST(JwReport, ReportThatCannotHoldTheCommandIsNotBuilt) {
  const auto p = jw::EncodeFormat(jw::DefaultFormat());
  // Set format needs 1 + 1 + 1 + 8 + 1 = 12 bytes, so 11 builds nothing and 12 fits with no
  // padding. A plain command needs 4, and a length of zero or less builds nothing.
  EXPECT_TRUE(jw::BuildCommandReport(jw::kCmdSetFormat, p, 11).empty());
  EXPECT_EQ(jw::BuildCommandReport(jw::kCmdSetFormat, p, 12).size(), 12u);
  EXPECT_TRUE(jw::BuildCommandReport(jw::kCmdGetVersion, {}, 3).empty());
  EXPECT_EQ(jw::BuildCommandReport(jw::kCmdGetVersion, {}, 4), (Bytes{0, 2, 5, 3}));
  EXPECT_TRUE(jw::BuildCommandReport(jw::kCmdGetVersion, {}, 0).empty());
  EXPECT_TRUE(jw::BuildCommandReport(jw::kCmdGetVersion, {}, -5).empty());
}

TEST(JwReport, SetReplyIsJudgedByByteThree) {
  struct Case {
    Bytes reply;
    jw::SetReply expected;
  };
  // Byte 3 decides: 'Y' means accepted and 'N' refused; any other byte, or a reply shorter than
  // four bytes, is invalid.
  const std::vector<Case> cases = {
      {{0, 2, 0x30, 'Y', 3}, jw::SetReply::Accepted},
      {{0, 2, 0x30, 'N', 3}, jw::SetReply::Refused},
      {{0, 2, 0x30, 'X', 3}, jw::SetReply::Invalid},
      {{0, 2, 0x30, 0, 0}, jw::SetReply::Invalid},
      {{0, 2, 0x30}, jw::SetReply::Invalid},  // too short to carry the status
      {{}, jw::SetReply::Invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(jw::EvaluateSetReply(c.reply), c.expected);
}

TEST(JwReport, VersionIsTheRunBetween05And03) {
  struct Case {
    const char* name;
    Bytes reply;
    std::optional<std::string> expected;
  };
  auto with = [](Bytes head, const std::string& text, Bytes tail) {
    head.insert(head.end(), text.begin(), text.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The text runs from just after the last 0x05 to the next 0x03, a NUL or the end of the report,
  // and is cut to 29 characters. With no 0x05 there is no version at all, while 0x05 followed at
  // once by 0x03 gives an empty one.
  const std::vector<Case> cases = {
      {"plain", with({0, 2, 5}, "V1.2", {3, 0, 0, 0}), "V1.2"},
      {"empty text", {0, 2, 5, 3, 0}, ""},
      {"no 05 at all", {0, 2, 0x30, 'Y', 3}, std::nullopt},
      {"nothing", {}, std::nullopt},
      {"no ETX: runs to the end of the report", with({0, 2, 5}, "AB", {}), "AB"},
      {"NUL ends the text", with({0, 2, 5}, "AB", {0, 'C', 3}), "AB"},
      {"later 05 starts afresh", with(with({0, 2, 5}, "OLD", {3, 5}), "NEW", {3}), "NEW"},
      {"bytes after 03 are not text", with(with({0, 2, 5}, "V1", {3}), "xx", {0}), "V1"},
      {"cut to 29 characters", with({0, 2, 5}, std::string(40, 'x'), {3}), std::string(29, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jw::ParseVersion(c.reply), c.expected);
  }
}

}  // namespace
