// Byte formats of the iButton readers: requests, the setting sequences of both command sets, the
// length-framed reply reader, version numbers, the HID configuration report and the text escapes.
#include <gtest/gtest.h>

#include "configutil/dallas_protocol.h"

namespace {

using dallas::Bytes;

// Copies the characters without any terminator.
Bytes B(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Each request is 10 05 02, then a register byte, then a value. Flags are 0x01 when on and 0xFF
// when off. A text that is off is 0xFF, and one left blank after trimming is 0xEE. Otherwise a
// text is a length byte followed by the trimmed text: " 0123456789 " goes out as 0x0A and ten
// digits.
TEST(DallasRequests, TextSettingsAreLengthPrefixedOrMarkedEmptyOrOff) {
  dallas::Settings s;
  s.prefixOn = true;
  s.prefix = "ABCDE";  // exactly what the reader takes
  s.suffixOn = true;
  s.suffix = "  ";  // only white space: an empty text
  s.removalOn = true;
  s.removalUser = true;
  s.removal = " 0123456789 ";
  s.enabled = true;
  s.cr = false;
  s.ascii = true;
  const auto q = dallas::SettingRequests(s);
  ASSERT_EQ(q.error, dallas::TextError::None);
  // The enable register 0xC7 comes last, after every other setting.
  const std::vector<Bytes> expected = {
      {0x10, 0x05, 0x02, 0xC6, 0x01},
      {0x10, 0x05, 0x02, 0xC8, 0x01},
      {0x10, 0x05, 0x02, 0xC9, 0x05, 'A', 'B', 'C', 'D', 'E'},
      {0x10, 0x05, 0x02, 0xCA, 0xEE},
      {0x10, 0x05, 0x02, 0xCB, 0x01},
      {0x10, 0x05, 0x02, 0xCC, 0x0A, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'},
      {0x10, 0x05, 0x02, 0xCD, 0xFF},
      {0x10, 0x05, 0x02, 0xCE, 0x01},
      {0x10, 0x05, 0x02, 0xC7, 0x01},
  };
  EXPECT_EQ(q.requests, expected);

  s.enabled = false;
  s.prefixOn = s.suffixOn = false;
  s.removalOn = s.removalUser = false;
  s.cr = true;
  s.ascii = false;
  const auto off = dallas::SettingRequests(s);
  // Turning things off only changes values. The requests stay at the same positions, which is why
  // they can be checked by index.
  EXPECT_EQ(off.requests[1], (Bytes{0x10, 0x05, 0x02, 0xC8, 0xFF}));
  EXPECT_EQ(off.requests[2], (Bytes{0x10, 0x05, 0x02, 0xC9, 0xFF}));
  EXPECT_EQ(off.requests[3], (Bytes{0x10, 0x05, 0x02, 0xCA, 0xFF}));
  EXPECT_EQ(off.requests[5], (Bytes{0x10, 0x05, 0x02, 0xCC, 0xFF}));
  EXPECT_EQ(off.requests[6], (Bytes{0x10, 0x05, 0x02, 0xCD, 0x01}));
  EXPECT_EQ(off.requests[7], (Bytes{0x10, 0x05, 0x02, 0xCE, 0xFF}));
}

// The prefix and suffix take up to five bytes and the removal text up to ten, counted after
// trimming: " ABCDE " passes. Any text that is too long leaves no requests at all, so nothing
// partial reaches the reader.
TEST(DallasRequests, TooLongTextsStopTheSequenceBeforeAnythingIsSent) {
  const struct {
    const char* prefix;
    const char* suffix;
    const char* removal;
    dallas::TextError error;
  } cases[] = {
      {"ABCDEF", "", "", dallas::TextError::Prefix},
      {"A", "123456", "", dallas::TextError::Suffix},
      {"A", "B", "01234567890", dallas::TextError::Removal},
      {" ABCDE ", "B", "0123456789", dallas::TextError::None},
  };
  for (const auto& c : cases) {
    dallas::Settings s;
    s.prefixOn = s.suffixOn = s.removalUser = true;
    s.prefix = c.prefix;
    s.suffix = c.suffix;
    s.removal = c.removal;
    const auto q = dallas::SettingRequests(s);
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(q.error, c.error);
    EXPECT_EQ(q.requests.empty(), c.error != dallas::TextError::None);
  }
}

// The earlier set uses registers 0x16 to 0x1B. Its texts are unescaped first, so the ten-byte
// limit counts bytes rather than characters: eleven plain letters fail, while forty characters of
// escapes pass. An empty user text gives 0xEE, and removal off gives 0xFF.
TEST(DallasRequests, EarlierSetTakesEscapedTextsOfUpToTenBytes) {
  dallas::OldSettings s;
  s.keys = true;
  s.prefixOn = true;
  s.prefix = "\\x41";
  s.suffixOn = true;
  s.suffix = "\\x0D\\x0A";
  s.removalOn = false;
  s.removalUser = true;
  s.removal = "";
  s.cr = false;
  const auto q = dallas::OldSettingRequests(s);
  ASSERT_EQ(q.error, dallas::TextError::None);
  const std::vector<Bytes> expected = {
      {0x10, 0x05, 0x02, 0x16, 0x01},
      {0x10, 0x05, 0x02, 0x17, 0x01, 0x41},
      {0x10, 0x05, 0x02, 0x18, 0x02, 0x0D, 0x0A},
      {0x10, 0x05, 0x02, 0x19, 0xFF},
      {0x10, 0x05, 0x02, 0x1A, 0xEE},
      {0x10, 0x05, 0x02, 0x1B, 0xFF},
  };
  EXPECT_EQ(q.requests, expected);

  s.removal = "ABCDEFGHIJK";
  EXPECT_EQ(dallas::OldSettingRequests(s).error, dallas::TextError::Removal);
  s.removal = "\\x41\\x42\\x43\\x44\\x45\\x46\\x47\\x48\\x49\\x4A";  // 40 characters, 10 bytes
  EXPECT_EQ(dallas::OldSettingRequests(s).error, dallas::TextError::None);
}

// \x takes at most two hex digits, in either case, so a third digit stays literal. A single digit
// followed by a non-hex character gives that digit's value, as in "\x4G". An unknown escape, or a
// backslash at the end, just loses the backslash.
TEST(DallasText, Unescape) {
  const struct {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"\\x41", {0x41}},
      {"\\X4a", {0x4A}},
      {"\\x4G", {0x04, 'G'}},
      {"a\\qb", {'a', 'q', 'b'}},
      {"\\x0D\\x0A", {0x0D, 0x0A}},
      {"end\\", {'e', 'n', 'd'}},
      {"\\x", {'x'}},
      {"\\\\", {'\\'}},
      {"\\x414", {0x41, '4'}},
  };
  for (const auto& c : cases) EXPECT_EQ(dallas::Unescape(c.text), c.bytes) << c.text;
}

// Bytes below 0x20 are written as uppercase \xHH and printable bytes as themselves. Output stops
// at the first zero, so 'Z' is not shown.
TEST(DallasText, ControlBytesShownEscapedUpToAZero) {
  const Bytes bytes = {'A', 0x0D, 0x1F, 0x20, 0x7E, 0x01, 0x00, 'Z'};
  EXPECT_EQ(dallas::EscapeForDisplay(bytes), "A\\x0D\\x1F ~\\x01");
}

// A result of 0 stands for a text that gives no number, as "1.9" and "abcd" do here.
TEST(DallasText, VersionNumbers) {
  const struct {
    const char* text;
    int lead;
    int number;
  } cases[] = {
      {"TKA-310 STD 2.00", 2, 200}, {"TKA-310 STD 1.99", 2, 199}, {"2.00", 2, 200},  {"1.9", 2, 0},
      {" STD 2.15", 1, 215},        {"V1200", 2, 1200},           {"V1200", 1, 100}, {"abcd", 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dallas::VersionNumber(c.text, c.lead), c.number) << c.text;
}

// Builds a reply as 0x06, DLE STX, the letter, the length byte, the data, the 8-bit sum of the
// data and DLE ETX. sumDelta breaks the sum. The length byte is set independently, so a case can
// count the check byte (4 for "ABC") or not (3).
Bytes Frame(std::uint8_t letter, std::uint8_t length, const Bytes& data, int sumDelta = 0) {
  Bytes f = {0x06, 0x10, 0x02, letter, length};
  std::uint8_t sum = 0;
  for (auto b : data) sum = static_cast<std::uint8_t>(sum + b);
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(static_cast<std::uint8_t>(sum + sumDelta));
  f.insert(f.end(), {0x10, 0x03});
  return f;
}

TEST(DallasReplyReader, Frames) {
  using L = dallas::ReplyReader::Length;
  // Up to ten bytes of 0x55 before a frame are tolerated, and eleven make the read fail.
  Bytes strayTen(10, 0x55), strayEleven(11, 0x55);
  Bytes afterStray = strayTen;
  const Bytes good = Frame('P', 4, B("ABC"));
  afterStray.insert(afterStray.end(), good.begin(), good.end());
  Bytes tooMuchStray = strayEleven;
  tooMuchStray.insert(tooMuchStray.end(), good.begin(), good.end());
  // Junk inside an open DLE pair is passed over until its STX.
  const Bytes dleNoise = {0x06, 0x33, 0x10, 0x44, 0x10, 0x02, 'P', 0x02, 'Z', 'Z'};
  // In dleNoise, the 0x10 0x44 pair is passed over. The frame that follows has length 2, so it
  // holds one data byte 'Z' and the check byte 'Z', which is the sum of that one byte. It is valid
  // without a closing DLE ETX. In "data with DLE", the bytes 0x10 0x02 inside the data count as
  // data.
  const struct {
    const char* name;
    Bytes bytes;
    L length;
    bool valid;
    Bytes data;
  } cases[] = {
      {"counts check", Frame('P', 4, B("ABC")), L::CountsCheck, true, B("ABC")},
      {"data only", Frame('P', 3, B("ABC")), L::DataOnly, true, B("ABC")},
      {"empty text", Frame('P', 1, {}), L::CountsCheck, true, {}},
      {"wrong letter", Frame('Q', 4, B("ABC")), L::CountsCheck, false, {}},
      {"bad sum", Frame('P', 4, B("ABC"), 1), L::CountsCheck, false, {}},
      {"length 0", Frame('P', 0, {}), L::CountsCheck, false, {}},
      {"length beyond capacity", Frame('P', 200, B("ABC")), L::CountsCheck, false, {}},
      {"ten stray bytes", afterStray, L::CountsCheck, true, B("ABC")},
      {"eleven stray bytes", tooMuchStray, L::CountsCheck, false, {}},
      {"noise in a DLE pair", dleNoise, L::CountsCheck, true, B("Z")},
      {"data with DLE", Frame('P', 3, {0x10, 0x02}), L::CountsCheck, true, Bytes{0x10, 0x02}},
  };
  for (const auto& c : cases) {
    dallas::ReplyReader r('P', c.length);
    for (auto b : c.bytes) r.Feed(b);
    EXPECT_EQ(r.Valid(), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(r.Data(), c.data) << c.name;
    }
  }
}

// The largest cut feeds all of the 11-byte frame except its last data byte, its sum and DLE ETX,
// so no tried prefix reaches the check byte.
TEST(DallasReplyReader, ShortFrameNeverCompletes) {
  const Bytes f = Frame('V', 4, B("2.0"));
  for (std::size_t cut = 0; cut + 3 < f.size(); ++cut) {
    dallas::ReplyReader r('V', dallas::ReplyReader::Length::CountsCheck);
    for (std::size_t i = 0; i < cut; ++i) r.Feed(f[i]);
    EXPECT_FALSE(r.Valid()) << cut;
  }
}

// A six-byte answer to the newer set is refused and leaves every field as it was. The earlier set
// takes six bytes and refuses three.
TEST(DallasConfig, AnswerFlags) {
  dallas::Settings s;
  ASSERT_TRUE(dallas::ApplyConfigAnswer(s, Bytes{1, 0, 1, 1, 0, 0, 1}));
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(s.prefixOn);
  EXPECT_FALSE(s.suffixOn);
  EXPECT_TRUE(s.removalOn);
  EXPECT_TRUE(s.removalUser);
  EXPECT_FALSE(s.cr);
  EXPECT_TRUE(s.ascii);
  const dallas::Settings before = s;
  EXPECT_FALSE(dallas::ApplyConfigAnswer(s, Bytes{0, 1, 0, 0, 1, 1}));  // short answer: nothing taken
  EXPECT_EQ(s, before);

  dallas::OldSettings o;
  ASSERT_TRUE(dallas::ApplyOldConfigAnswer(o, Bytes{0, 0, 0, 0, 1, 1}));
  EXPECT_FALSE(o.keys);
  EXPECT_TRUE(o.prefixOn);
  EXPECT_TRUE(o.suffixOn);
  EXPECT_FALSE(o.removalOn);
  EXPECT_FALSE(o.removalUser);
  EXPECT_TRUE(o.cr);
  EXPECT_FALSE(dallas::ApplyOldConfigAnswer(o, Bytes{1, 1, 1}));
}

// The texts sit in fixed fields: the prefix is bytes 9 to 13 and the suffix bytes 15 to 19. The
// removal text is bytes 21 to 30, and bytes 14, 20 and 31 belong to none of them. So even with no
// zero anywhere, each text stops at the end of its field. For bytes 5 to 7, 0x00 means on.
TEST(DallasConfig, HidReportTextsStayInTheirFields) {
  Bytes r(32, 0);
  r[0] = 0x01;
  r[2] = 0xFF;  // enabled
  r[3] = 0x00;  // removal code off
  r[4] = 0xFF;  // CR on
  r[5] = 0x00;  // prefix on
  r[6] = 0x00;  // suffix on
  r[7] = 0x00;  // user-defined removal code
  for (std::size_t i = 9; i < 32; ++i) r[i] = static_cast<std::uint8_t>('a' + (i - 9));  // no 0 anywhere
  dallas::Settings s;
  ASSERT_TRUE(dallas::ApplyHidConfig(s, r));
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.removalOn);
  EXPECT_TRUE(s.cr);
  EXPECT_TRUE(s.ascii);
  EXPECT_EQ(s.prefix, "abcde");
  EXPECT_EQ(s.suffix, "ghijk");
  EXPECT_EQ(s.removal, "mnopqrstuv");

  r[2] = 0x00;
  r[5] = r[6] = r[7] = 0xFF;
  r[3] = 0xFF;
  dallas::Settings off;
  off.prefix = "@";
  ASSERT_TRUE(dallas::ApplyHidConfig(off, r));
  EXPECT_FALSE(off.enabled);
  EXPECT_FALSE(off.prefixOn);
  // With the prefix off, the report leaves the stored prefix text untouched.
  EXPECT_EQ(off.prefix, "@");
  EXPECT_TRUE(off.removalOn);
  EXPECT_FALSE(off.removalUser);
  // A report one byte short of 32 is refused.
  EXPECT_FALSE(dallas::ApplyHidConfig(off, std::span<const std::uint8_t>(r).first(31)));
}

}  // namespace
