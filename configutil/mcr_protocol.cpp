/*
 * Builds and parses the byte formats declared in the header, with no I/O. A serial reply is fed to
 * SerialReplyReader one byte at a time, and its Data goes to ParseSerialSettings. Each row from
 * SettingCommands is wrapped by CommandReport, and the rows belong between the StartSettingReport
 * and EndSettingReport reports. Version texts become firmware numbers, which SettingCommands
 * compares against model prefixes to choose its optional rows.
 */
#include "configutil/mcr_protocol.h"

#include <algorithm>
#include <cstdio>

namespace mcr {

namespace {

// substr clamps to the size of s, so a prefix longer than s compares unequal instead of throwing.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Decimal value of the leading digits of s (0 when it starts with none).
int LeadingNumber(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    // Stops once the value passes one million, so a long run of digits cannot overflow int.
    if (v > 1000000) break;
  }
  return v;
}

bool Printable(std::uint8_t c) {
  return c >= 0x20 && c <= 0x7E;
}

}  // namespace

// Prefixes are tried in this order and the first match wins, so a name with a suffix after a known
// prefix gets that prefix's code.
int ModelCode(std::string_view model) {
  if (StartsWith(model, "ZV-510")) return 1;
  if (StartsWith(model, "ZV-520U")) return 2;
  if (StartsWith(model, "PLV-QN40")) return 4;
  if (StartsWith(model, "TKA-310")) return 3;
  return 0;
}

std::string VersionText(std::uint16_t release) {
  char text[16];
  // The top 4 bits become one hex digit and the low 12 bits three, so 0x1270 gives "VER 1.270".
  std::snprintf(text, sizeof text, "VER %01X.%03X", release >> 12, release & 0xFFF);
  return text;
}

// The character after "VER " gives the thousands and the last three characters the rest: "VER
// 1.270" gives 1 * 1000 + 270 = 1270.
int FirmwareNumberOfVersionText(std::string_view text) {
  if (text.size() < 5) return 0;
  return LeadingNumber(text.substr(4, 1)) * 1000 + LeadingNumber(text.substr(text.size() - 3));
}

// Any mode outside 1 to 3 falls back to ISO 2 alone, the same as mode 0.
TrackPattern PatternOf(int trackMode) {
  switch (trackMode) {
    case 1:
      return {{true, true, false}};
    case 2:
      return {{false, true, true}};
    case 3:
      return {{true, true, true}};
    default:
      return {{false, true, false}};
  }
}

Bytes SerialRequest(std::uint8_t command) {
  return {kDle, kEnq, kStx, command, 0xFF};
}

SerialReplyReader::State SerialReplyReader::Feed(std::uint8_t b) {
  // Once Failed or Complete, the reader ignores further bytes and keeps its state.
  if (state_ != State::Reading) return state_;
  // Every byte is counted, but the count is compared with junkLimit_ only until the ACK arrives.
  ++count_;
  if (!ack_) {
    if (b == kAck)
      ack_ = true;
    else if (count_ > junkLimit_)
      state_ = State::Failed;
    return state_;
  }
  // After the ACK, a DLE makes the next byte framing: STX starts the payload, ETX ends the reply,
  // and any other byte fails it. Bytes between the ACK and DLE STX are dropped.
  if (dle_) {
    dle_ = false;
    if (b == kStx)
      payloadStarted_ = true;
    else if (b == kEtx)
      state_ = State::Complete;
    else
      state_ = State::Failed;
    return state_;
  }
  if (b == kDle) {
    dle_ = true;
    return state_;
  }
  if (payloadStarted_) {
    if (payload_.size() >= kMaxPayload) {
      state_ = State::Failed;
      return state_;
    }
    payload_.push_back(b);
  }
  return state_;
}

bool SerialReplyReader::Valid() const {
  // The check byte is the 8-bit sum of the data bytes alone, not of the letter: payload 'V' 0x01
  // 0x02 0x03 is valid because 1 + 2 = 3.
  if (state_ != State::Complete || payload_.size() < 2 || payload_[0] != letter_) return false;
  std::uint8_t sum = 0;
  for (std::size_t i = 1; i + 1 < payload_.size(); ++i) sum = static_cast<std::uint8_t>(sum + payload_[i]);
  return sum == payload_.back();
}

Bytes SerialReplyReader::Data() const {
  if (!Valid()) return {};
  return Bytes(payload_.begin() + 1, payload_.end() - 1);
}

std::optional<SerialSettings> ParseSerialSettings(std::span<const std::uint8_t> data) {
  // data[k] is payload offset k + 1.
  if (data.size() < 15) return std::nullopt;
  // Offsets start at 1 because offset 0 was the letter, which Data has already removed.
  auto at = [&](int payloadOffset) { return data[static_cast<std::size_t>(payloadOffset - 1)]; };
  SerialSettings s{};
  const int mode = at(1);
  s.trackMode = mode >= 1 && mode <= 3 ? mode : 0;
  s.startCode = at(2) != 0;
  s.endCode = at(3) != 0;
  for (int i = 0; i < 3; ++i) {
    s.track[i] = at(4 + i) != 0;
    s.startChar[i] = at(10 + i);
    s.endChar[i] = at(13 + i);
  }
  s.errorReport = at(7) != 0;
  s.crBits = at(9);
  return s;
}

int FirmwareNumberOfSerialVersion(std::string_view text) {
  if (text.size() < 4) return 0;
  const std::string_view tail = text.substr(text.size() - 4);
  // The fourth character from the end is the thousands digit and the last two are the units: a
  // text ending "1.05" gives 1000 + 5 = 1005.
  return LeadingNumber(tail.substr(0, 1)) * 1000 + LeadingNumber(tail.substr(2));
}

Bytes CommandReport(std::span<const std::uint8_t> command) {
  Bytes r(kCommandReportLength, 0);
  r[0] = 0x01;
  r[1] = kDle;
  r[2] = kEnq;
  r[3] = kStx;
  // Command bytes beyond the 28 that fit after the header are cut off, and unused bytes stay zero.
  const std::size_t n = std::min(command.size(), kCommandReportLength - 4);
  std::copy_n(command.begin(), n, r.begin() + 4);
  return r;
}

Bytes StartSettingReport() {
  const std::uint8_t c[] = {'S', 'I'};
  return CommandReport(c);
}
Bytes EndSettingReport() {
  const std::uint8_t c[] = {'S', 'O'};
  return CommandReport(c);
}
Bytes FirmwareUpdateReport() {
  const std::uint8_t c[] = {'F', 'W'};
  return CommandReport(c);
}

std::vector<SettingCommand> SettingCommands(const McrSettings& s, std::string_view model, int firmware) {
  std::vector<SettingCommand> out;
  // Each row carries the progress positions to show before and after it is sent, on a scale up to
  // kSettingProgressMax.
  auto add = [&](Bytes command, int before, int after) {
    out.push_back({CommandReport(command), before, after});
  };
  const int mode = s.trackMode;
  // Mode 0, and any mode outside 1 to 3, is sent as 0xFF.
  add({0x07, static_cast<std::uint8_t>(mode >= 1 && mode <= 3 ? mode : 0xFF)}, 1, 1);
  add({0x01, static_cast<std::uint8_t>(s.startCode ? 0x01 : 0xFF)}, 1, 2);
  std::uint8_t tracks = (s.track[0] ? 1 : 0) | (s.track[1] ? 2 : 0) | (s.track[2] ? 4 : 0);
  // Bits 0 to 2 select tracks 1 to 3; when no track is selected, 0x80 is sent instead of 0.
  add({0x02, static_cast<std::uint8_t>(tracks ? tracks : 0x80)}, 4, 5);
  // Global CR sends 0xF0. Otherwise a track's CR bit is set only if the track mode uses that
  // track, so mode 1 with all three CR flags on gives 1 | 2 = 3.
  std::uint8_t cr = 0xF0;
  if (!s.globalCr) {
    cr = 0;
    if (s.cr[0] && (mode == 1 || mode == 3)) cr |= 1;
    if (s.cr[1]) cr |= 2;
    if (s.cr[2] && (mode == 2 || mode == 3)) cr |= 4;
  }
  add({0x03, cr}, 7, 8);
  add({0x04, static_cast<std::uint8_t>(s.endCode ? 0x01 : 0xFF)}, 10, 11);
  add({0x05, static_cast<std::uint8_t>(s.errorReport ? 0x01 : 0xFF)}, 13, 14);
  auto charCommand = [&](std::uint8_t command, bool on, const std::string& text, int before) {
    // Only the first character is sent, and only when its code is on for that track and the
    // character is printable ASCII. Otherwise the row is left out and its progress positions are
    // skipped.
    if (on && !text.empty() && Printable(static_cast<std::uint8_t>(text[0])))
      add({command, static_cast<std::uint8_t>(text[0])}, before, before + 1);
  };
  for (int i = 0; i < 3; ++i)
    charCommand(static_cast<std::uint8_t>(0x0B + i), s.startCode && s.track[i], s.startChar[i], 16 + 3 * i);
  for (int i = 0; i < 3; ++i)
    charCommand(static_cast<std::uint8_t>(0x08 + i), s.endCode && s.track[i], s.endChar[i], 25 + 3 * i);
  if (!s.errorCode.empty()) {
    // At most nine characters are sent, after a byte giving their count.
    const std::size_t n = std::min<std::size_t>(s.errorCode.size(), 9);
    Bytes c = {0x0E, static_cast<std::uint8_t>(n)};
    c.insert(c.end(), s.errorCode.begin(), s.errorCode.begin() + static_cast<std::ptrdiff_t>(n));
    add(c, -1, 33);
  }
  // The two names with the 520U prefix must match exactly, while the other names need only match
  // as prefixes.
  const bool globalCrCommand =
      (StartsWith(model, "ZV-510") && firmware > 1270) || (model == "ZV-520U" && firmware > 905) ||
      (model == "ZV-520U(W.CROFT)" && firmware > 905) || (StartsWith(model, "PLV-QN40") && firmware > 1001);
  if (globalCrCommand) add({0x0F, static_cast<std::uint8_t>(s.globalCr ? 0x01 : 0xFF)}, -1, -1);
  if (StartsWith(model, "PLV-QN40") && firmware > 1001)
    add({0x10, static_cast<std::uint8_t>(s.secureMode == 0 ? 0x00 : 0x01)}, -1, -1);
  if (StartsWith(model, "ZV-510") && firmware >= 1310) {
    Bytes pos = {0x11};
    // startPosition 1 is sent as 0xFF and 2 to 39 as themselves; any other value sends the command
    // with no argument byte.
    if (s.startPosition == 1)
      pos.push_back(0xFF);
    else if (s.startPosition >= 2 && s.startPosition <= 39)
      pos.push_back(static_cast<std::uint8_t>(s.startPosition));
    add(pos, -1, -1);
    Bytes count = {0x12};
    // charCount 40 is sent as 0xFF and 1 to 39 as themselves; any other value sends the command
    // with no argument byte.
    if (s.charCount == 40)
      count.push_back(0xFF);
    else if (s.charCount >= 1 && s.charCount <= 39)
      count.push_back(static_cast<std::uint8_t>(s.charCount));
    add(count, -1, -1);
  }
  return out;
}

bool IsCustomerEdition(std::string_view model) {
  constexpr std::string_view kEdition = "(W.CROFT)";
  return model.size() >= kEdition.size() && model.substr(model.size() - kEdition.size()) == kEdition;
}

void ApplyFactoryValues(McrSettings& s, std::string_view model) {
  const bool edition = IsCustomerEdition(model);
  s.trackMode = 0;
  s.track[0] = false;
  s.track[1] = true;
  s.track[2] = false;
  s.startCode = edition;
  s.endCode = edition;
  s.startChar[0] = "%";
  s.startChar[1] = ";";
  s.startChar[2] = ";";
  for (auto& c : s.endChar) c = "?";
  s.globalCr = false;
  for (bool& c : s.cr) c = true;
  s.errorReport = false;
  s.errorCode = "E";
  // The edition keeps its current secure mode, start position and character count. Other models
  // reset the position and count, and reset the secure mode only for the prefix that also gets the
  // secure mode row.
  if (!edition) {
    if (StartsWith(model, "PLV-QN40")) s.secureMode = 0;
    s.startPosition = 1;
    s.charCount = 40;
  }
}

Bytes FirmwareFrame(std::span<const std::uint8_t> piece, std::size_t remainingBefore) {
  // A longer piece is cut to kFirmwarePiece bytes; the reserve covers nine header bytes and four
  // trailer bytes.
  const std::size_t n = std::min(piece.size(), kFirmwarePiece);
  Bytes f;
  f.reserve(13 + n);
  // 'C' means more of the image follows: a 1500-byte image gives a 1024-byte 'C' frame, then a
  // 476-byte 'F' frame with 476 remaining. The length takes four bytes, most significant first,
  // and is followed by 0x1C.
  f.insert(f.end(), {kDle, kStx, static_cast<std::uint8_t>(remainingBefore > kFirmwarePiece ? 'C' : 'F'),
                     0x01, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0x1C});
  std::uint16_t sum = 0;
  // The check is a 16-bit sum of the piece bytes, sent high byte first and then DLE ETX.
  for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint16_t>(sum + piece[i]);
  f.insert(f.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
  f.insert(f.end(), {static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum & 0xFF), kDle, kEtx});
  return f;
}

}  // namespace mcr
