/*
 * Builds the reader's setting requests and reads its replies. Request and TextRequest frame a
 * command with an argument or with a length-prefixed text. SettingRequests and OldSettingRequests
 * turn a settings record into an ordered request list, and the Apply functions fill a record from
 * a configuration answer or a HID config report. ReplyReader checks a reply one byte at a time.
 * The text helpers trim, unescape backslash escapes and escape control bytes for display.
 */
#include "configutil/dallas_protocol.h"

#include <algorithm>
#include <cctype>

namespace dallas {

namespace {

// Expects a hex digit that IsHex has already accepted; a letter maps through lowercase, e.g. 'B'
// gives 11.
std::uint8_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  return static_cast<std::uint8_t>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

bool IsHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Reads digits up to the first non-digit: "7a" gives 7, and an empty view gives 0.
int LeadingNumber(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
  }
  return v;
}

Bytes AsBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A text setting: off, an empty text, or the text when it fits.
bool AddText(std::vector<Bytes>& out, std::uint8_t command, bool on, const Bytes& text, std::size_t max) {
  // Off appends the kOff request whatever the text. A text longer than max returns false and
  // appends nothing.
  if (!on) {
    out.push_back(Request(command, kOff));
    return true;
  }
  if (text.size() > max) return false;
  out.push_back(TextRequest(command, text));
  return true;
}

// A text cut at its first 0 byte, at the end of its field and at what its edit holds.
std::string FieldText(std::span<const std::uint8_t> report, std::size_t from, std::size_t to,
                      std::size_t max) {
  // Stops at the first 0 byte, at the field's end, at the report's end or at max characters; e.g.
  // 'A','B',0 gives "AB".
  std::string text;
  for (std::size_t i = from; i < to && i < report.size() && report[i] != 0 && text.size() < max; ++i)
    text.push_back(static_cast<char>(report[i]));
  return text;
}

}  // namespace

Bytes Request(std::uint8_t command, std::uint8_t argument) {
  return {kDle, kEnq, kStx, command, argument};
}

Bytes TextRequest(std::uint8_t command, std::span<const std::uint8_t> text) {
  // An empty text goes out as a plain request with kEmptyText in place of a length.
  if (text.empty()) return Request(command, kEmptyText);
  Bytes r = {kDle, kEnq, kStx, command, static_cast<std::uint8_t>(text.size())};
  r.insert(r.end(), text.begin(), text.end());
  return r;
}

bool IsTextSetting(std::uint8_t command) {
  return command == kSetPrefix || command == kSetSuffix || command == kSetRemovalCode ||
         command == kOldSetPrefix || command == kOldSetSuffix || command == kOldSetRemovalCode;
}

ReplyReader::State ReplyReader::Feed(std::uint8_t b) {
  // After Complete or a failure, further bytes change nothing and return the same state.
  if (state_ != State::Reading) return state_;
  switch (step_) {
    case Step::Ack:
      if (b == kAck)
        step_ = Step::Stx;
      else if (++stray_ > kStrayLimit)
        return Fail();
      return state_;
    case Step::Stx:
      if (dle_) {
        // Only STX completes an open DLE pair; anything else inside it is passed over.
        if (b == kStx) step_ = Step::Letter;
      } else if (b == kDle) {
        dle_ = true;
      } else if (++stray_ > kStrayLimit) {
        return Fail();
      }
      return state_;
    case Step::Letter:
      if (b != letter_) return Fail();
      step_ = Step::Length;
      return state_;
    case Step::Length:
      // In CountsCheck mode the length byte includes the check byte, so 0 cannot occur; e.g. 5
      // means four data bytes.
      if (length_ == Length::CountsCheck && b == 0) return Fail();
      want_ = length_ == Length::CountsCheck ? b - 1u : b;
      if (want_ > kCapacity) return Fail();
      // A zero length skips Data, and the next byte is the check.
      step_ = want_ == 0 ? Step::Check : Step::Data;
      return state_;
    case Step::Data:
      data_.push_back(b);
      sum_ = static_cast<std::uint8_t>(sum_ + b);
      if (data_.size() == want_) step_ = Step::Check;
      return state_;
    case Step::Check:
      // The check is the 8-bit sum of the data bytes only, e.g. 0x10 and 0xF5 give 0x05.
      if (b != sum_) return Fail();
      return state_ = State::Complete;
  }
  return state_;
}

int VersionNumber(std::string_view text, int leadDigits) {
  // Only the last four characters count. With one lead digit "V1.23" has the tail "1.23", which
  // gives 1*100 + 23 = 123; with two, "1203" gives 12*100 + 3 = 1203.
  if (text.size() < 4) return 0;
  const std::string_view tail = text.substr(text.size() - 4);
  const std::size_t lead = leadDigits == 1 ? 1 : 2;
  return LeadingNumber(tail.substr(0, lead)) * 100 + LeadingNumber(tail.substr(2));
}

bool ApplyConfigAnswer(Settings& s, std::span<const std::uint8_t> data) {
  if (data.size() < 7) return false;
  s.enabled = data[0] != 0;
  // Here prefix, suffix and the user's removal code are on when their byte is 0, and the other
  // flags when it is nonzero; the texts are left untouched.
  s.prefixOn = data[1] == 0;
  s.suffixOn = data[2] == 0;
  s.removalOn = data[3] != 0;
  s.removalUser = data[4] == 0;
  s.cr = data[5] != 0;
  s.ascii = data[6] != 0;
  return true;
}

bool ApplyHidConfig(Settings& s, std::span<const std::uint8_t> report) {
  if (report.size() < kHidConfigLength) return false;
  // In a HID report a flag is on at 0xFF, while prefix, suffix and the user code are on when their
  // byte is not 0xFF. Each text is read only when its flag is on.
  s.enabled = report[2] == 0xFF;
  s.prefixOn = report[5] != 0xFF;
  if (s.prefixOn) s.prefix = FieldText(report, 9, 15, kMaxAffix);
  s.suffixOn = report[6] != 0xFF;
  if (s.suffixOn) s.suffix = FieldText(report, 15, 21, kMaxAffix);
  s.removalOn = report[3] == 0xFF;
  s.removalUser = report[7] != 0xFF;
  if (s.removalUser) s.removal = FieldText(report, 21, kHidConfigLength, kMaxRemoval);
  s.cr = report[4] == 0xFF;
  s.ascii = true;
  return true;
}

SettingSequence SettingRequests(const Settings& s) {
  SettingSequence q;
  auto& r = q.requests;
  r.push_back(Request(kBeginSetting, kOn));
  r.push_back(Request(kSetEnable, s.enabled ? kOn : kOff));
  // Texts are trimmed but not unescaped here. The first text that is too long sets error and skips
  // every later step.
  if (!AddText(r, kSetPrefix, s.prefixOn, AsBytes(Trimmed(s.prefix)), kMaxAffix))
    q.error = TextError::Prefix;
  else if (!AddText(r, kSetSuffix, s.suffixOn, AsBytes(Trimmed(s.suffix)), kMaxAffix))
    q.error = TextError::Suffix;
  if (q.error == TextError::None) {
    r.push_back(Request(kSetRemovalOn, s.removalOn ? kOn : kOff));
    if (!AddText(r, kSetRemovalCode, s.removalUser, AsBytes(Trimmed(s.removal)), kMaxRemoval))
      q.error = TextError::Removal;
  }
  if (q.error != TextError::None) {
    // Clearing makes sure that nothing from a partly built sequence is sent.
    r.clear();
    return q;
  }
  r.push_back(Request(kSetCr, s.cr ? kOn : kOff));
  r.push_back(Request(kSetFormat, s.ascii ? kOn : kOff));
  r.push_back(Request(kEndSetting, kOn));
  return q;
}

bool ApplyOldConfigAnswer(OldSettings& s, std::span<const std::uint8_t> data) {
  if (data.size() < 6) return false;
  s.keys = data[0] != 0;
  s.prefixOn = data[1] == 0;
  s.suffixOn = data[2] == 0;
  s.removalOn = data[3] != 0;
  s.removalUser = data[4] == 0;
  s.cr = data[5] != 0;
  return true;
}

SettingSequence OldSettingRequests(const OldSettings& s) {
  SettingSequence q;
  auto& r = q.requests;
  // The old sequence has no begin or end request, and its texts are unescaped, so escapes become
  // raw bytes.
  r.push_back(Request(kOldSetKeys, s.keys ? kOn : kOff));
  if (!AddText(r, kOldSetPrefix, s.prefixOn, Unescape(Trimmed(s.prefix)), kMaxOldText))
    q.error = TextError::Prefix;
  else if (!AddText(r, kOldSetSuffix, s.suffixOn, Unescape(Trimmed(s.suffix)), kMaxOldText))
    q.error = TextError::Suffix;
  if (q.error == TextError::None) {
    r.push_back(Request(kOldSetRemovalOn, s.removalOn ? kOn : kOff));
    if (!AddText(r, kOldSetRemovalCode, s.removalUser, Unescape(Trimmed(s.removal)), kMaxOldText))
      q.error = TextError::Removal;
  }
  if (q.error != TextError::None) {
    r.clear();
    return q;
  }
  r.push_back(Request(kOldSetCr, s.cr ? kOn : kOff));
  return q;
}

// "\x41" gives 0x41 and "\x7" gives 0x07 (one hex digit is enough). "\q" gives 'q', "\x" with no
// hex digit after it gives 'x', and a lone trailing backslash is dropped.
Bytes Unescape(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && IsHex(text[i + 2])) {
      std::uint8_t v = HexValue(text[i + 2]);
      i += 2;
      if (i + 1 < text.size() && IsHex(text[i + 1])) {
        v = static_cast<std::uint8_t>(v * 16 + HexValue(text[i + 1]));
        ++i;
      }
      out.push_back(v);
    } else if (i + 1 < text.size()) {
      // Any other backslash is dropped; the character after it stands for itself.
      out.push_back(static_cast<std::uint8_t>(text[++i]));
    }
  }
  return out;
}

// Stops at the first 0 byte and writes bytes below 0x20 as uppercase \xHH, e.g. 0x0D gives "\x0D",
// so Unescape reads the result back.
std::string EscapeForDisplay(std::span<const std::uint8_t> bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    if (b < 0x20) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string Trimmed(std::string_view text) {
  // Removes isspace characters at both ends; a text that is all spaces gives an empty string.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

Timings& GetTimings() {
  // One Timings object shared by the whole process, built on first call; the non-const reference
  // lets callers change it.
  static Timings timings;
  return timings;
}

}  // namespace dallas
