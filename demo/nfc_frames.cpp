/*
 * Turns an NFC card frame into the NFC page's text: FormatNfcCardFrame checks the frame's type and
 * mode bytes, lets the readerlink parser split it into card type, prefix, data and suffix, then
 * builds the lines with NfcCardTypeLine and the byte helpers. Every device byte becomes UTF-8
 * through AppendLatin1; affixes stop at their first zero byte, while data becomes hex pairs or
 * text that skips zero bytes and goes on.
 */
#include "demo/nfc_frames.h"

#include <cstdio>
#include <ctime>

#include "readerlink/nfc_codec.h"

using readerlink::ConstByteSpan;

namespace {

// One device byte as its Latin-1 character in UTF-8.
void AppendLatin1(std::string& out, std::uint8_t b) {
  if (b < 0x80) {
    out.push_back(static_cast<char>(b));
  } else {
    // Two-byte UTF-8 form: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    out.push_back(static_cast<char>(0xC0 | (b >> 6)));
    out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
  }
}

// Prefix and suffix are C strings on the reader: they end at their first zero byte.
std::string AffixText(const readerlink::Bytes& bytes) {
  std::string s;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    AppendLatin1(s, b);
  }
  return s;
}

std::string DataText(const readerlink::Bytes& bytes, bool hex) {
  std::string s;
  for (std::uint8_t b : bytes) {
    if (hex) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02X ", b);
      s += buf;
    } else if (b != 0) {
      // A zero byte adds no character (it would end the text).
      AppendLatin1(s, b);
    }
  }
  return s;
}

}  // namespace

std::string FormatNow(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // localtime_r fills the caller's tm rather than a shared static buffer.
  localtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%0d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string NfcCardTypeLine(std::uint16_t cardType) {
  const char* name = nullptr;
  switch (cardType) {
    case 0x4400:
      name = "Mifare UltraLight";
      break;
    case 0x0400:
      name = "Mifare One(S50)";
      break;
    case 0x0200:
      name = "Mifare One(S70)";
      break;
    case 0x0800:
      name = "Mifare Pro";
      break;
    case 0x0403:
      name = "Mifare ProX";
      break;
    case 0x4403:
      name = "Mifare DESFire";
      break;
    default:
      break;
  }
  char buf[64];
  // The colon is the full-width one (U+FF1A).
  if (name)
    std::snprintf(buf, sizeof buf, "cardType\xEF\xBC\x9A%04X  %s\n", cardType, name);
  else
    std::snprintf(buf, sizeof buf, "cardType\xEF\xBC\x9A%04X unknow type\n", cardType);
  return buf;
}

NfcCardText FormatNfcCardFrame(ConstByteSpan frame, bool hexId, bool hexBlock, const std::string& now) {
  NfcCardText out;
  // The size check comes first so that bytes 3 and 4 can be read; any mismatch returns with the
  // outcome still NotCard.
  if (frame.size() < 5 || frame[3] != readerlink::kNfcCardFrame || (frame[4] != '0' && frame[4] != '1'))
    return out;
  // This is set before parsing, so a Malformed result still tells block data from a card id.
  out.blockData = frame[4] == '1';
  const auto card = readerlink::ParseNfcCardFrame(frame);
  if (!card) {
    out.outcome = NfcCardText::Outcome::Malformed;
    return out;
  }
  out.outcome = NfcCardText::Outcome::Card;
  std::string& t = out.text;
  t = "Swipe Time: " + now + "\n";
  t += NfcCardTypeLine(card->cardType);
  t += "PreFixLen=" + std::to_string(card->prefix.size()) + ", PreFix=" + AffixText(card->prefix) + "\n";
  // The parsed flag picks which of the page's two hex choices applies; in hex every byte, zero
  // included, becomes "XX ".
  const std::string data = DataText(card->data, card->blockData ? hexBlock : hexId);
  t += (card->blockData ? "BlockLen=" : "IdLen=") + std::to_string(card->data.size()) +
       (card->blockData ? ", Block=" : ", Id=") + data + "\n";
  t += "SuffixLen=" + std::to_string(card->suffix.size()) + ", Suffix=" + AffixText(card->suffix) + "\n";
  return out;
}
