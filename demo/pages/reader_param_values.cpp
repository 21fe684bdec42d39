/*
 * Converts between the reader's settings bytes and the page's control values: keyboard layout
 * codes and list indexes, end flag list items and codes, sentinel edits and sentinel groups,
 * decimal edit text, and device ID hex text. Each function is free-standing and keeps no state, so
 * the page can call them in any order.
 */
#include "demo/pages/reader_param_values.h"

#include <algorithm>

#include "demo/page_helpers.h"

namespace reader_param {

// An unlisted code maps to index 0, the same as the first listed code; IsListedKeyboardCode tells
// the two apart.
int KeyboardIndexOfCode(std::uint8_t code) {
  const auto it = std::find(kKeyboardLayoutCodes.begin(), kKeyboardLayoutCodes.end(), code);
  return it == kKeyboardLayoutCodes.end() ? 0 : static_cast<int>(it - kKeyboardLayoutCodes.begin());
}

bool IsListedKeyboardCode(std::uint8_t code) {
  return std::find(kKeyboardLayoutCodes.begin(), kKeyboardLayoutCodes.end(), code) !=
         kKeyboardLayoutCodes.end();
}

// An index outside the list, such as -1 for no selection, gives 0x00.
std::uint8_t KeyboardCodeOfIndex(int index) {
  if (index < 0 || index >= static_cast<int>(kKeyboardLayoutCodes.size())) return 0x00;
  return kKeyboardLayoutCodes[static_cast<std::size_t>(index)];
}

// Only Enter, Tab and None have fixed codes. Any other index, including user-defined, gives
// nullopt, and the caller takes the code from the hex edit instead.
std::optional<std::uint8_t> FixedEndFlagCode(int index) {
  switch (index) {
    case kEndFlagEnter:
      return kEndFlagEnterCode;
    case kEndFlagTab:
      return kEndFlagTabCode;
    case kEndFlagNone:
      return std::uint8_t{0x00};
    default:
      return std::nullopt;
  }
}

int EndFlagIndexOfItem(const QString& text) {
  for (std::size_t i = 0; i < kEndFlagItems.size(); ++i)
    if (text == QLatin1String(kEndFlagItems[i])) return static_cast<int>(i);
  return -1;
}

// Any code other than 0x00, Enter or Tab counts as user-defined.
int EndFlagIndexOfCode(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return kEndFlagNone;
    case kEndFlagEnterCode:
      return kEndFlagEnter;
    case kEndFlagTabCode:
      return kEndFlagTab;
    default:
      return kEndFlagUserDefined;
  }
}

namespace {

int HexDigit(QChar c) {
  const char16_t u = c.toUpper().unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// A character above 0xFF cannot fit in one byte, so it is sent as '?'.
std::uint8_t CharByte(QChar c) {
  return c.unicode() <= 0xFF ? static_cast<std::uint8_t>(c.unicode()) : std::uint8_t{'?'};
}

}  // namespace

std::uint8_t FirstCharByte(const QString& text) {
  return text.isEmpty() ? 0 : CharByte(text[0]);
}

QString ByteCharText(std::uint8_t b) {
  return b == 0 ? QString() : QString(QChar(b));
}

// In multi-character mode, byte 0 holds the count and the characters follow it, so "AB" gives
// {2,'A','B',0,...}. In single-character mode only the first character is kept. Empty
// single-character text, or any other mode, leaves the group all zero.
readerlink::SentinelGroup BuildSentinelGroup(const QString& text, int charMode) {
  readerlink::SentinelGroup g{};
  if (charMode == kSentinelMultiChar) {
    // The edits hold four characters in this mode; a longer text never overruns the group.
    const auto n = std::min<qsizetype>(text.size(), readerlink::kSentinelGroupSize - 1);
    g[0] = static_cast<std::uint8_t>(n);
    for (qsizetype i = 0; i < n; ++i) g[static_cast<std::size_t>(i) + 1] = CharByte(text[i]);
  } else if (charMode == kSentinelSingleChar && !text.isEmpty()) {
    g[0] = 1;
    g[1] = CharByte(text[0]);
  }
  return g;
}

// Reads up to the first zero byte and ignores the count in byte 0.
QString SentinelGroupText(const readerlink::SentinelGroup& group) {
  QString s;
  for (std::size_t i = 1; i < group.size() && group[i] != 0; ++i) s += QChar(group[i]);
  return s;
}

// Parses like atoi: it skips leading spaces, takes one sign, then reads digits up to the first
// non-digit, so " -12x" gives -12 and empty text gives 0.
int DecimalTextValue(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  long long v = 0;
  for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
    v = v * 10 + (text[i].unicode() - '0');
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;  // the edits hold two characters; this only keeps the sum bounded
  }
  return static_cast<int>(negative ? -v : v);
}

// Two characters give one byte, and four give the high byte then the low byte ("12AB" gives
// 0x12AB). Any other length reads at most four hex digits and stops at the first non-hex one, so
// "ABC" gives 0xABC.
std::uint16_t DeviceIdFromText(const QString& text) {
  if (text.size() == 2) return HexStrToByte(text);
  if (text.size() == 4)
    return static_cast<std::uint16_t>(HexStrToByte(text.left(2)) * 256 + HexStrToByte(text.mid(2)));
  unsigned v = 0;
  for (qsizetype i = 0; i < text.size() && i < 4; ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) break;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return static_cast<std::uint16_t>(v);
}

}  // namespace reader_param
