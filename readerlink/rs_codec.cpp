/*
 * Builds and checks the serial reader's RsFrames and packs its 75-byte parameter block.
 * BuildRsFrame wraps a command and body in STX, LEN, ETX and a check byte, and BuildRsReply puts
 * sub-command and status in front of the data and hands the result to it. ParseRsReply checks a
 * reply and splits it into fields plus a view of its data. The block holds eleven single bytes,
 * then an on flag, a count and 30 bytes each for the prefix and the suffix, all at fixed offsets.
 */
#include "readerlink/rs_codec.h"

#include <algorithm>

#include "readerlink/serial_port.h"

namespace readerlink {

namespace {
// Block offsets: the eleven head bytes take 0 to 10, the prefix text 13 to 42 and the suffix text
// 45 to 74, which ends exactly at the block's 75th byte.
constexpr std::size_t kPrefixOnAt = 11, kPrefixLenAt = 12, kPrefixAt = 13, kSuffixOnAt = 43,
                      kSuffixLenAt = 44, kSuffixAt = 45;

struct BaudEntry {
  int rate;
  std::uint8_t code;
};
// Both lookups walk this one table, so a rate missing here is refused by RsBaudCode, and a code
// missing here reads back as rate 0.
constexpr BaudEntry kBaudTable[] = {{4800, '0'}, {9600, '1'}, {19200, '2'}, {38400, '3'}, {115200, '4'}};

void SetAffix(ConstByteSpan bytes, std::uint8_t& len, std::array<std::uint8_t, kRsAffixMax>& out) {
  out.fill(kRsAffixFill);
  const std::size_t n = std::min(bytes.size(), kRsAffixMax);
  std::copy_n(bytes.begin(), n, out.begin());
  len = static_cast<std::uint8_t>(n);
}

// The check byte is the XOR of every byte before it, STX and ETX included.
void Seal(Bytes& frame) {
  frame.push_back(kRsEtx);
  frame.push_back(CalcBcc(frame));
}
}  // namespace

Bytes BuildRsFrame(std::uint8_t cmd, ConstByteSpan body) {
  if (body.size() > kRsMaxBody) return {};
  // LEN counts the command byte too, so a 254-byte body gives LEN 255, the largest a byte holds.
  Bytes f{kRsStx, static_cast<std::uint8_t>(body.size() + 1), cmd};
  f.insert(f.end(), body.begin(), body.end());
  Seal(f);
  return f;
}

RsReplyError ParseRsReply(ConstByteSpan frame, RsReply& out) {
  if (frame.size() < 2) return RsReplyError::Truncated;
  if (frame[0] != kRsStx) return RsReplyError::NoStx;
  const std::size_t len = frame[1];
  // A whole frame needs LEN+4 bytes: STX, LEN, the LEN bytes, ETX and the check byte; extra bytes
  // after it are not looked at.
  if (frame.size() < len + 4) return RsReplyError::Truncated;
  if (len < 3) return RsReplyError::TooShort;
  if (frame[len + 2] != kRsEtx) return RsReplyError::NoEtx;
  if (CalcBcc(frame.first(len + 3)) != frame[len + 3]) return RsReplyError::BadCheck;
  // A refusal must carry at least one data byte, its error code, so a reader of data[0] never runs
  // past the frame.
  if (frame[4] == kStatusNo && len < 4) return RsReplyError::TooShort;
  out.cmd = frame[2];
  out.sub = frame[3];
  out.status = frame[4];
  // Data is everything after cmd, sub and status: LEN 3 gives empty data, and LEN 5 gives the two
  // bytes at offsets 5 and 6.
  out.data = frame.subspan(5, len - 3);
  return RsReplyError::None;
}

Bytes BuildRsReply(std::uint8_t cmd, std::uint8_t sub, std::uint8_t status, ConstByteSpan data) {
  Bytes body{sub, status};
  body.insert(body.end(), data.begin(), data.end());
  return BuildRsFrame(cmd, body);
}

std::optional<std::uint8_t> RsBaudCode(int baudRate) {
  for (const auto& e : kBaudTable)
    if (e.rate == baudRate) return e.code;
  return std::nullopt;
}

int RsBaudRate(std::uint8_t code) {
  for (const auto& e : kBaudTable)
    if (e.code == code) return e.rate;
  return 0;
}

std::array<std::uint8_t, kRsParameterBlockSize> RsParameterBlock::Encode() const {
  std::array<std::uint8_t, kRsParameterBlockSize> w{};
  const std::uint8_t head[] = {power, ss1, es1, ss2, es2, ss3, es3, trackOutput, crBits, baudCode, buzzer};
  std::copy(std::begin(head), std::end(head), w.begin());
  w[kPrefixOnAt] = prefixOn;
  w[kPrefixLenAt] = prefixLen;
  std::copy(prefix.begin(), prefix.end(), w.begin() + kPrefixAt);
  w[kSuffixOnAt] = suffixOn;
  w[kSuffixLenAt] = suffixLen;
  std::copy(suffix.begin(), suffix.end(), w.begin() + kSuffixAt);
  return w;
}

RsParameterBlock RsParameterBlock::Decode(ConstByteSpan wire) {
  std::array<std::uint8_t, kRsParameterBlockSize> w{};
  // A short wire is padded with zeros and bytes past 75 are ignored; the counts are copied raw, so
  // they may exceed 30.
  std::copy_n(wire.begin(), std::min(wire.size(), w.size()), w.begin());
  RsParameterBlock b;
  std::uint8_t* head[] = {&b.power, &b.ss1,         &b.es1,    &b.ss2,      &b.es2,   &b.ss3,
                          &b.es3,   &b.trackOutput, &b.crBits, &b.baudCode, &b.buzzer};
  for (std::size_t i = 0; i < std::size(head); ++i) *head[i] = w[i];
  b.prefixOn = w[kPrefixOnAt];
  b.prefixLen = w[kPrefixLenAt];
  std::copy_n(w.begin() + kPrefixAt, kRsAffixMax, b.prefix.begin());
  b.suffixOn = w[kSuffixOnAt];
  b.suffixLen = w[kSuffixLenAt];
  std::copy_n(w.begin() + kSuffixAt, kRsAffixMax, b.suffix.begin());
  return b;
}

void RsParameterBlock::SetPrefix(ConstByteSpan bytes) {
  SetAffix(bytes, prefixLen, prefix);
}
void RsParameterBlock::SetSuffix(ConstByteSpan bytes) {
  SetAffix(bytes, suffixLen, suffix);
}
ConstByteSpan RsParameterBlock::PrefixBytes() const {
  // The stored count may come from a reader and exceed 30, so the view is clamped to the array.
  return ConstByteSpan(prefix.data(), std::min<std::size_t>(prefixLen, kRsAffixMax));
}
ConstByteSpan RsParameterBlock::SuffixBytes() const {
  return ConstByteSpan(suffix.data(), std::min<std::size_t>(suffixLen, kRsAffixMax));
}

}  // namespace readerlink
