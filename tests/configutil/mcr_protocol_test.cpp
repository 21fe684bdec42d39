// The MCR byte formats: model codes, version numbers, the serial reply reader, the command sequence, the
// factory values and the firmware frame.
#include "configutil/mcr_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mcr::Bytes;

// A name matches on its leading text: "ZV-510" already gives 1 while "ZV-520" without the U gives
// 0. Trailing text such as "(W.CROFT)" or "X" is ignored, and lowercase, empty or cut-short names
// give 0.
TEST(McrModelCode, PrefixesInOrderAndCaseSensitive) {
  const std::pair<const char*, int> cases[] = {
      {"ZV-510U", 1}, {"ZV-510", 1},   {"ZV-520U", 2},   {"ZV-520U(W.CROFT)", 2},
      {"ZV-520", 0},  {"PLV-QN40", 4}, {"PLV-QN40X", 4}, {"TKA-310", 3},
      {"zv-510U", 0}, {"", 0},         {"ZV-51", 0},     {"TKA-31", 0},
  };
  for (const auto& [model, code] : cases) EXPECT_EQ(mcr::ModelCode(model), code) << model;
}

// The text shows the top nibble, a point and then the three low nibbles as hex digits, so 0x0905
// reads "VER 0.905". A digit above 9, as in 0x1A05, prints as a letter, and the number then keeps
// only the 1000 of the leading digit.
TEST(McrVersion, ReleaseNumberGivesTextAndFirmwareNumber) {
  const struct {
    std::uint16_t release;
    const char* text;
    int number;
  } cases[] = {{0x1270, "VER 1.270", 1270},
               {0x1310, "VER 1.310", 1310},
               {0x0905, "VER 0.905", 905},
               {0x1A05, "VER 1.A05", 1000},
               {0x0000, "VER 0.000", 0}};
  // Each case runs both ways: release number to text, then that text back to the firmware number.
  for (const auto& c : cases) {
    EXPECT_EQ(mcr::VersionText(c.release), c.text);
    EXPECT_EQ(mcr::FirmwareNumberOfVersionText(c.text), c.number) << c.text;
  }
}

// The digits after the point are read as a whole number and added to the leading digit times 1000:
// "1.05" gives 1000 + 5 = 1005 and "2.10" gives 2000 + 10 = 2010.
TEST(McrVersion, SerialVersionTextGivesFirmwareNumber) {
  EXPECT_EQ(mcr::FirmwareNumberOfSerialVersion(" MCR V1.05"), 1005);
  EXPECT_EQ(mcr::FirmwareNumberOfSerialVersion(" 2.10"), 2010);
  EXPECT_EQ(mcr::FirmwareNumberOfSerialVersion("V"), 0);  // too short: no number, no read before the text
  EXPECT_EQ(mcr::FirmwareNumberOfSerialVersion(""), 0);
}

// Builds a reply in the order the reader expects: junk bytes of 0x55, ACK, DLE STX, the letter,
// the data unescaped, an 8-bit sum of the data alone and DLE ETX. For {'1','.','0','5'} the sum is
// 0x31+0x2E+0x30+0x35 = 0xC4.
Bytes Reply(int junk, std::uint8_t letter, Bytes data, int sumOffset = 0) {
  Bytes r(static_cast<std::size_t>(junk), 0x55);
  std::uint8_t sum = 0;
  for (auto b : data) sum = static_cast<std::uint8_t>(sum + b);
  r.insert(r.end(), {0x06, 0x10, 0x02, letter});
  r.insert(r.end(), data.begin(), data.end());
  // The offset is added after summing and the result wraps to 8 bits, so an offset of 1 gives a
  // sum the reader must reject.
  r.insert(r.end(), {static_cast<std::uint8_t>(sum + sumOffset), 0x10, 0x03});
  return r;
}

// Feeds one byte at a time and stops at the first state other than Reading, so bytes after a
// finished or failed reply never reach the reader.
bool ReadsValid(const Bytes& reply, std::uint8_t letter, int junkLimit, Bytes* data = nullptr) {
  mcr::SerialReplyReader reader(letter, junkLimit);
  for (auto b : reply)
    if (reader.Feed(b) != mcr::SerialReplyReader::State::Reading) break;
  // Data() is what the reader kept, without the letter and the sum.
  if (data) *data = reader.Data();
  return reader.Valid();
}

// The junk limit counts bytes before the ACK: exactly the limit passes and one more fails. Stray
// bytes after the ACK and before DLE STX are dropped, and a reply with no data is valid because
// its sum is 0.
TEST(McrSerialReply, AcceptsOnlyCompleteRepliesWithLetterAndSum) {
  const struct {
    const char* what;
    Bytes reply;
    std::uint8_t letter;
    int junkLimit;
    bool valid;
  } cases[] = {
      {"plain", Reply(0, 'V', {'1', '.', '0', '5'}), 'V', 20, true},
      {"20 bytes before the ACK", Reply(20, 'V', {'1'}), 'V', 20, true},
      {"21 bytes before the ACK", Reply(21, 'V', {'1'}), 'V', 20, false},
      {"23 bytes before the settings ACK", Reply(23, 'S', {1}), 'S', 23, true},
      {"24 bytes before the settings ACK", Reply(24, 'S', {1}), 'S', 23, false},
      {"bad sum", Reply(0, 'E', {'E'}, 1), 'E', 20, false},
      {"other letter", Reply(0, 'E', {'E'}), 'V', 20, false},
      {"no data, sum 0", Reply(0, 'E', {}), 'E', 20, true},
      {"DLE and an unknown byte", Bytes{0x06, 0x10, 0x02, 'V', 0x10, 0x07, 0x10, 0x03}, 'V', 20, false},
      {"no ETX", Bytes{0x06, 0x10, 0x02, 'V', '1', '1'}, 'V', 20, false},
      {"empty payload", Bytes{0x06, 0x10, 0x02, 0x10, 0x03}, 'V', 20, false},
      {"junk after the ACK is dropped", Bytes{0x06, 0x33, 0x10, 0x02, 'V', '1', '1', 0x10, 0x03}, 'V', 20,
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadsValid(c.reply, c.letter, c.junkLimit), c.valid) << c.what;
}

TEST(McrSerialReply, OverLongPayloadFailsInsteadOfWrapping) {
  // 300 data bytes plus the letter and the sum come to 302, beyond the 256 that the second reply
  // shows fitting.
  Bytes data(300, 0x41);
  EXPECT_FALSE(ReadsValid(Reply(0, 'E', data), 'E', 20));
  Bytes fits(254, 0x41);  // letter + 254 + sum = 256
  Bytes got;
  EXPECT_TRUE(ReadsValid(Reply(0, 'E', fits), 'E', 20, &got));
  EXPECT_EQ(got, fits);
}

// By these expectations byte 0 is the track mode, byte 8 the carriage-return bits and the last
// byte endChar[2]; all fifteen bytes must be present.
TEST(McrSerialReply, SettingsNeedFifteenDataBytes) {
  Bytes data = {2, 1, 0, 0, 1, 1, 1, 0, 5, '%', ';', ';', '?', '?', '!'};
  auto s = mcr::ParseSerialSettings(data);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->trackMode, 2);
  EXPECT_TRUE(s->startCode);
  EXPECT_FALSE(s->endCode);
  EXPECT_FALSE(s->track[0]);
  EXPECT_TRUE(s->track[2]);
  EXPECT_TRUE(s->errorReport);
  EXPECT_EQ(s->crBits, 5);
  EXPECT_EQ(s->endChar[2], '!');
  // A track mode of 7 is out of range and parses as 0.
  data[0] = 7;
  EXPECT_EQ(mcr::ParseSerialSettings(data)->trackMode, 0);
  // With fourteen bytes no settings come back at all.
  data.pop_back();
  EXPECT_FALSE(mcr::ParseSerialSettings(data));
}

// The command byte and argument bytes (offsets 4..) of every report of the sequence.
std::vector<Bytes> Commands(const mcr::McrSettings& s, const char* model, int firmware) {
  // Each report must be 32 bytes with the fixed header 01 10 05 02. Trailing zeros are stripped
  // from the rest, so an argument of 0 at the end vanishes from the compared bytes.
  std::vector<Bytes> out;
  for (const auto& c : mcr::SettingCommands(s, model, firmware)) {
    EXPECT_EQ(c.report.size(), 32u);
    EXPECT_EQ(Bytes(c.report.begin(), c.report.begin() + 4), (Bytes{0x01, 0x10, 0x05, 0x02}));
    Bytes tail(c.report.begin() + 4, c.report.end());
    while (!tail.empty() && tail.back() == 0) tail.pop_back();
    out.push_back(tail);
  }
  return out;
}

// True when any command in the sequence starts with the given command byte.
bool Has(const std::vector<Bytes>& commands, std::uint8_t command) {
  for (const auto& c : commands)
    if (!c.empty() && c[0] == command) return true;
  return false;
}

TEST(McrSettingCommands, FullSequenceOfAZv520Reader) {
  mcr::McrSettings s;
  s.trackMode = 3;
  s.startCode = s.endCode = true;
  s.track[0] = s.track[1] = s.track[2] = true;
  s.cr[0] = true;
  s.cr[2] = true;
  s.startChar[0] = "%";
  s.startChar[1] = ";";
  s.startChar[2] = "+";
  s.endChar[0] = "?";
  s.endChar[1] = "?";
  s.endChar[2] = "!";
  s.errorReport = true;
  s.errorCode = "ERR";
  // The sequence shows 0x02 with one bit per enabled track (1+2+4 = 7) and 0x03 with the
  // carriage-return bits of tracks 1 and 3 (1+4 = 5). The start characters go as 0x0B-0x0D before
  // the end characters 0x08-0x0A, then 0x0E with length and error code, then 0x0F, which ZV-520U
  // at firmware 906 receives.
  const std::vector<Bytes> expected = {
      {0x07, 3},
      {0x01, 1},
      {0x02, 7},
      {0x03, 5},
      {0x04, 1},
      {0x05, 1},
      {0x0B, '%'},
      {0x0C, ';'},
      {0x0D, '+'},
      {0x08, '?'},
      {0x09, '?'},
      {0x0A, '!'},
      {0x0E, 3, 'E', 'R', 'R'},
      {0x0F, 0xFF},
  };
  EXPECT_EQ(Commands(s, "ZV-520U", 906), expected);
  const auto rows = mcr::SettingCommands(s, "ZV-520U", 906);
  // After the first two rows, each row's before and after values rise by three. The error-code row
  // and the final 0x0F row have no before value (-1), and the last row has no after value either.
  const std::pair<int, int> progress[] = {{1, 1},   {1, 2},   {4, 5},   {7, 8},   {10, 11},
                                          {13, 14}, {16, 17}, {19, 20}, {22, 23}, {25, 26},
                                          {28, 29}, {31, 32}, {-1, 33}, {-1, -1}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].progressBefore, progress[i].first) << i;
    EXPECT_EQ(rows[i].progressAfter, progress[i].second) << i;
  }
  // The start report is the command report of the two bytes 'S','I'. Byte 4 of a report is the
  // command byte, right after the four-byte header.
  EXPECT_EQ(mcr::StartSettingReport(), mcr::CommandReport(Bytes{'S', 'I'}));
  EXPECT_EQ(mcr::EndSettingReport()[5], 'O');
  EXPECT_EQ(mcr::FirmwareUpdateReport()[4], 'F');
}

TEST(McrSettingCommands, ArgumentsAndConditions) {
  mcr::McrSettings base;  // mode 0, nothing set
  // Copies the all-default settings and applies one change, so each case differs from mode 0 in
  // just that field.
  auto with = [&](auto change) {
    mcr::McrSettings s = base;
    change(s);
    return s;
  };
  // Mode 0 with CR 1 and 3 only: the carriage-return argument is 0.
  auto cmds = Commands(with([](auto& s) { s.cr[0] = s.cr[2] = true; }), "X", 0);
  EXPECT_EQ(cmds[3], (Bytes{0x03}));  // argument 0x00 is trailing zero
  // In mode 0 the global carriage-return flag alone sets the 0x03 argument to 0xF0, where
  // per-track bits give 0. Mode 0 sends 0x07 with 0xFF, and no tracks sends 0x02 with 0x80.
  EXPECT_EQ(Commands(with([](auto& s) { s.globalCr = true; }), "X", 0)[3], (Bytes{0x03, 0xF0}));
  EXPECT_EQ(Commands(base, "X", 0)[0], (Bytes{0x07, 0xFF}));
  EXPECT_EQ(Commands(base, "X", 0)[2], (Bytes{0x02, 0x80}));
  // A start character above 0x7E or an empty one is skipped; the next follows.
  cmds = Commands(with([](auto& s) {
                    s.startCode = true;
                    s.track[0] = s.track[1] = true;
                    s.startChar[0] = "\x7F";
                    s.startChar[1] = ";";
                  }),
                  "X", 0);
  EXPECT_FALSE(Has(cmds, 0x0B));
  // Index 6 is where the first start-character command sits after the six fixed commands, so the
  // skipped 0x0B leaves no gap.
  EXPECT_EQ(cmds[6], (Bytes{0x0C, ';'}));
  // Characters go only with their code and track.
  EXPECT_FALSE(Has(Commands(with([](auto& s) {
                              s.startChar[1] = ";";
                              s.track[1] = true;
                            }),
                            "X", 0),
                   0x0C));
  // An error code of ten characters goes as nine; an empty one not at all.
  cmds = Commands(with([](auto& s) { s.errorCode = "0123456789"; }), "X", 0);
  EXPECT_EQ(cmds.back(), (Bytes{0x0E, 9, '0', '1', '2', '3', '4', '5', '6', '7', '8'}));
  EXPECT_FALSE(Has(Commands(base, "X", 0), 0x0E));
}

// 0x0F, 0x10 and the pair 0x11/0x12 appear only from these firmware numbers on: ZV-510U from 1271
// and 1310, ZV-520U from 906, PLV-QN40 from 1002. "ZV-520UX" gets none though it starts with
// ZV-520U, while the "(W.CROFT)" edition counts.
TEST(McrSettingCommands, ModelAndFirmwareDecideTheOptionalCommands) {
  const struct {
    const char* model;
    int firmware;
    bool globalCr, secure, format;
  } cases[] = {
      {"ZV-510U", 1270, false, false, false}, {"ZV-510U", 1271, true, false, false},
      {"ZV-510U", 1310, true, false, true},   {"ZV-520U", 905, false, false, false},
      {"ZV-520U", 906, true, false, false},   {"ZV-520U(W.CROFT)", 906, true, false, false},
      {"ZV-520UX", 906, false, false, false}, {"PLV-QN40", 1001, false, false, false},
      {"PLV-QN40", 1002, true, true, false},  {"TKA-310", 5000, false, false, false},
  };
  for (const auto& c : cases) {
    const auto cmds = Commands(mcr::McrSettings{}, c.model, c.firmware);
    EXPECT_EQ(Has(cmds, 0x0F), c.globalCr) << c.model << " " << c.firmware;
    EXPECT_EQ(Has(cmds, 0x10), c.secure) << c.model << " " << c.firmware;
    EXPECT_EQ(Has(cmds, 0x11) && Has(cmds, 0x12), c.format) << c.model << " " << c.firmware;
  }
}

// Position 1 and count 40 go as 0xFF, and positions 2 to 39 and counts 1 to 39 go as they are.
// Position 0 or 40 and count 0 or 41 go as 0, which the stripping leaves as a bare command byte.
TEST(McrSettingCommands, StartPositionAndCountArguments) {
  const struct {
    int position, count;
    Bytes positionCommand, countCommand;
  } cases[] = {
      {1, 40, {0x11, 0xFF}, {0x12, 0xFF}},
      {2, 39, {0x11, 2}, {0x12, 39}},
      {39, 1, {0x11, 39}, {0x12, 1}},
      {0, 0, {0x11}, {0x12}},
      {40, 41, {0x11}, {0x12}},
  };
  for (const auto& c : cases) {
    mcr::McrSettings s;
    s.startPosition = c.position;
    s.charCount = c.count;
    const auto cmds = Commands(s, "ZV-510U", 1310);
    ASSERT_GE(cmds.size(), 2u);
    // For ZV-510U at 1310 the last two commands are the position and then the count.
    EXPECT_EQ(cmds[cmds.size() - 2], c.positionCommand) << c.position;
    EXPECT_EQ(cmds.back(), c.countCommand) << c.count;
  }
}

// The customer edition sets start and end codes and error code "E" but keeps position and count.
// PLV-QN40 resets secure mode to 0, position to 1 and count to 40, while ZV-510U leaves secure
// mode as it was.
TEST(McrFactoryValues, StandardAndCustomerEdition) {
  mcr::McrSettings s;
  s.startPosition = 7;
  s.charCount = 9;
  s.secureMode = 1;
  mcr::ApplyFactoryValues(s, "ZV-520U(W.CROFT)");
  EXPECT_TRUE(s.startCode);
  EXPECT_TRUE(s.endCode);
  EXPECT_EQ(s.startPosition, 7);  // the edition keeps these
  EXPECT_EQ(s.charCount, 9);
  EXPECT_EQ(s.errorCode, "E");

  mcr::ApplyFactoryValues(s, "PLV-QN40");
  EXPECT_FALSE(s.startCode);
  EXPECT_EQ(s.secureMode, 0);
  EXPECT_EQ(s.startPosition, 1);
  EXPECT_EQ(s.charCount, 40);
  EXPECT_TRUE(s.track[1]);
  EXPECT_FALSE(s.track[0]);
  EXPECT_EQ(s.startChar[0], "%");
  EXPECT_EQ(s.endChar[2], "?");

  s.secureMode = 1;
  mcr::ApplyFactoryValues(s, "ZV-510U");
  EXPECT_EQ(s.secureMode, 1);
  // The suffix without its closing parenthesis is not the edition.
  EXPECT_FALSE(mcr::IsCustomerEdition("(W.CROFT"));
}

// The frame is DLE STX, the letter, 0x01, a four-byte big-endian count, the byte 0x1C, the data,
// two sum bytes and DLE ETX. The sums fit a 16-bit big-endian sum of the data: 0x10 gives 00 10,
// and 1024 x 0xFF = 0x3FC00 gives FC 00.
TEST(McrFirmwareFrame, LayoutMarksAndSum) {
  Bytes one = {0x10};
  EXPECT_EQ(mcr::FirmwareFrame(one, 1), (Bytes{0x10, 0x02, 'F', 0x01, 0, 0, 0, 1, 0x1C, 0x10, 0x00, 0x10,
                                               0x10, 0x03}));  // 0x10 unescaped
  Bytes ff(1024, 0xFF);
  // 1024 data bytes plus 13 framing bytes make 1037, and the count 1024 is written as 0,0,4,0.
  Bytes f = mcr::FirmwareFrame(ff, 1024);
  ASSERT_EQ(f.size(), 1037u);
  EXPECT_EQ(f[2], 'F');
  EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 8), (Bytes{0, 0, 4, 0}));
  EXPECT_EQ(f[1033], 0xFC);
  EXPECT_EQ(f[1034], 0x00);
  // The letter is 'F' when the count is the frame's own size (1 or 1024) and 'C' for counts 1025
  // and 2048.
  EXPECT_EQ(mcr::FirmwareFrame(ff, 1025)[2], 'C');
  EXPECT_EQ(mcr::FirmwareFrame(ff, 2048)[2], 'C');
}

}  // namespace
