/*
 * Serializes the NFC reader's 31-byte parameter block and builds or parses the frames around it.
 * NfcParamBlock::Encode and Decode share one fixed layout: the prefix count at 0, nine prefix
 * bytes, the suffix count at 10, nine suffix bytes, then eleven settings from byte 20. SetPrefix
 * and SetSuffix are the setters that keep a count within the nine bytes. Each request builder puts
 * a parameter byte ahead of its data and hands a three-byte head to BuildCommandFrame. The card
 * frame uses a two-byte head and fills bytes 4 to 10 itself, so ParseNfcCardFrame finds the status
 * and card type at fixed offsets.
 */
#include "readerlink/nfc_codec.h"

#include <algorithm>

#include "readerlink/command_frame.h"

namespace readerlink {

namespace {
// Offsets of the settings after the two affixes.
constexpr std::size_t kPrefixLenAt = 0, kPrefixAt = 1, kSuffixLenAt = 10, kSuffixAt = 11, kSettingsAt = 20;

// The array is zeroed first so bytes left from a longer earlier affix never reach Encode, even
// when the new affix is rejected.
void SetAffix(ConstByteSpan bytes, std::uint8_t& len, std::array<std::uint8_t, kNfcAffixMax>& out) {
  out.fill(0);
  if (bytes.empty() || bytes.size() > kNfcAffixMax) {
    len = 0;
    return;
  }
  len = static_cast<std::uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), out.begin());
}

// A count received from a reader may exceed nine; clamping keeps the span inside the array, e.g. a
// count of 12 yields all nine bytes.
ConstByteSpan AffixBytes(std::uint8_t len, const std::array<std::uint8_t, kNfcAffixMax>& bytes) {
  return ConstByteSpan(bytes.data(), std::min<std::size_t>(len, kNfcAffixMax));
}
}  // namespace

std::array<std::uint8_t, kNfcParamBlockSize> NfcParamBlock::Encode() const {
  std::array<std::uint8_t, kNfcParamBlockSize> w{};
  w[kPrefixLenAt] = prefixLen;
  std::copy(prefix.begin(), prefix.end(), w.begin() + kPrefixAt);
  w[kSuffixLenAt] = suffixLen;
  std::copy(suffix.begin(), suffix.end(), w.begin() + kSuffixAt);
  // The wire order of the settings, which differs from the argument order of CmdNfcSetParams;
  // Decode must list the same fields in the same order.
  const std::uint8_t settings[] = {iface,   terminator, buzzer,     idFormat, readMode,   autoRead,
                                   reverse, sector,     blockStart, blockEnd, blockFormat};
  std::copy(std::begin(settings), std::end(settings), w.begin() + kSettingsAt);
  return w;
}

NfcParamBlock NfcParamBlock::Decode(ConstByteSpan wire) {
  // Copying into a zeroed array makes a short block decode its missing tail as 0 and ignores
  // anything past 31 bytes.
  std::array<std::uint8_t, kNfcParamBlockSize> w{};
  std::copy_n(wire.begin(), std::min(wire.size(), w.size()), w.begin());
  NfcParamBlock b;
  b.prefixLen = w[kPrefixLenAt];
  std::copy_n(w.begin() + kPrefixAt, kNfcAffixMax, b.prefix.begin());
  b.suffixLen = w[kSuffixLenAt];
  std::copy_n(w.begin() + kSuffixAt, kNfcAffixMax, b.suffix.begin());
  std::uint8_t* settings[] = {&b.iface,      &b.terminator, &b.buzzer,     &b.idFormat,
                              &b.readMode,   &b.autoRead,   &b.reverse,    &b.sector,
                              &b.blockStart, &b.blockEnd,   &b.blockFormat};
  for (std::size_t i = 0; i < std::size(settings); ++i) *settings[i] = w[kSettingsAt + i];
  return b;
}

void NfcParamBlock::SetPrefix(ConstByteSpan bytes) {
  SetAffix(bytes, prefixLen, prefix);
}
void NfcParamBlock::SetSuffix(ConstByteSpan bytes) {
  SetAffix(bytes, suffixLen, suffix);
}
ConstByteSpan NfcParamBlock::PrefixBytes() const {
  return AffixBytes(prefixLen, prefix);
}
ConstByteSpan NfcParamBlock::SuffixBytes() const {
  return AffixBytes(suffixLen, suffix);
}

Bytes BuildNfcSetInterface(std::uint8_t iface) {
  const std::uint8_t p[] = {iface};
  return BuildCommandFrame({kNfcCommand, kNfcSet, kNfcSubInterface}, p);
}

Bytes BuildNfcSetParams(const NfcParamBlock& block) {
  // The parameter byte, 0 here, goes ahead of the 31 encoded bytes.
  Bytes p{0};
  const auto w = block.Encode();
  p.insert(p.end(), w.begin(), w.end());
  return BuildCommandFrame({kNfcCommand, kNfcSet, kNfcSubParams}, p);
}

Bytes BuildNfcReadParams() {
  const std::uint8_t p[] = {0};
  return BuildCommandFrame({kNfcCommand, kNfcGet, kNfcSubParams}, p);
}

Bytes BuildNfcDefaultParams() {
  const std::uint8_t p[] = {0};
  return BuildCommandFrame({kNfcCommand, kNfcSet, kNfcSubDefault}, p);
}

Bytes BuildNfcLoadSectorKey(std::span<const std::uint8_t, kNfcKeySize> key) {
  // The six key bytes follow the zero parameter byte; the load-key trace masks this stretch from
  // kNfcKeyAt.
  Bytes p{0};
  p.insert(p.end(), key.begin(), key.end());
  return BuildCommandFrame({kNfcCommand, kNfcSet, kNfcSubSectorKey}, p);
}

Bytes BuildNfcReply(std::uint8_t setGet, std::uint8_t sub, std::uint8_t status, ConstByteSpan data) {
  // The parameter byte comes first, then the status. Behind the two count bytes and the three-byte
  // head, this puts the status at kNfcStatusAt (6) and the data at kNfcDataAt (7).
  Bytes p{0, status};
  p.insert(p.end(), data.begin(), data.end());
  return BuildCommandFrame({kNfcCommand, setGet, sub}, p);
}

Bytes BuildNfcCardFrame(const NfcCardFrame& card) {
  // Each part's length goes out as a single byte, so a part over 255 bytes cannot be described and
  // yields an empty frame.
  if (card.prefix.size() > 0xFF || card.data.size() > 0xFF || card.suffix.size() > 0xFF) return {};
  // Bytes 4 to 10 of the frame: the kind character, a zero, status 'Y', two zeros, then the card
  // type, high byte first.
  Bytes p{static_cast<std::uint8_t>(card.blockData ? '1' : '0'),
          0,
          kStatusYes,
          0,
          0,
          static_cast<std::uint8_t>(card.cardType >> 8),
          static_cast<std::uint8_t>(card.cardType & 0xFF)};
  for (const Bytes* part : {&card.prefix, &card.data, &card.suffix}) {
    p.push_back(static_cast<std::uint8_t>(part->size()));
    p.insert(p.end(), part->begin(), part->end());
  }
  return BuildCommandFrame({kNfcCommand, kNfcCardFrame}, p);
}

std::optional<NfcCardFrame> ParseNfcCardFrame(ConstByteSpan frame) {
  constexpr std::size_t kFirstLenAt = kNfcCardTypeAt + 2;
  // kFirstLenAt is 11, the prefix length byte; the frame must reach at least that byte.
  if (frame.size() <= kFirstLenAt) return std::nullopt;
  // The leading 16-bit count must cover exactly the bytes after itself; e.g. an 18-byte frame with
  // Lp 0, Ld 4 and Ls 0 starts 00 10.
  if (static_cast<std::size_t>(ReadBe16(frame)) + 2 != frame.size()) return std::nullopt;
  if (frame[2] != kNfcCommand || frame[3] != kNfcCardFrame || frame[kNfcStatusAt] != kStatusYes)
    return std::nullopt;
  if (frame[4] != '0' && frame[4] != '1') return std::nullopt;
  NfcCardFrame card;
  card.blockData = frame[4] == '1';
  card.cardType = static_cast<std::uint16_t>(ReadBe16(frame, kNfcCardTypeAt));
  std::size_t at = kFirstLenAt;
  for (Bytes* part : {&card.prefix, &card.data, &card.suffix}) {
    // Each length byte must exist and its bytes must fit in what remains; the subtraction cannot
    // underflow because at is at most frame.size() after the increment.
    if (at >= frame.size()) return std::nullopt;
    const std::size_t n = frame[at++];
    if (n > frame.size() - at) return std::nullopt;
    part->assign(frame.begin() + static_cast<std::ptrdiff_t>(at),
                 frame.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return card;
}

}  // namespace readerlink
