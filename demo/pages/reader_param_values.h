// Values of the reader parameter page that need no widget: the keyboard layout table, the packet end flag
// codes, and how the page turns its edit texts into record bytes and back.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "readerlink/msr_codec.h"

namespace reader_param {

// Layout codes of the keyboard list, by list index.
inline constexpr std::array<std::uint8_t, 8> kKeyboardLayoutCodes = {0x00, 0x01, 0x10, 0x11,
                                                                     0x20, 0x30, 0x31, 0x40};
// The list index of a layout code; a code not in the table gives 0 ("English (US)").
int KeyboardIndexOfCode(std::uint8_t code);
// Whether the list has an item for a layout code.
bool IsListedKeyboardCode(std::uint8_t code);
// The code of a list index; no selection (or an index outside the table) gives 0x00.
std::uint8_t KeyboardCodeOfIndex(int index);

// Packet end flag list: 0 "Enter", 1 "Tab", 2 "Sel-define", 3 "null".
inline constexpr int kEndFlagEnter = 0, kEndFlagTab = 1, kEndFlagUserDefined = 2, kEndFlagNone = 3;
inline constexpr std::uint8_t kEndFlagEnterCode = 0x58;  // HID usage of Keypad Enter
inline constexpr std::uint8_t kEndFlagTabCode = 0x2B;    // HID usage of Tab
// The items of the list, by those indexes. In COM mode the list holds only "null" and "Enter", so the page
// goes by an item's text, never by its place in the list.
inline constexpr std::array<const char*, 4> kEndFlagItems = {"Enter", "Tab", "Sel-define", "null"};
// The index above of an item text; -1 for a text that is no end flag item.
int EndFlagIndexOfItem(const QString& text);
// The code of a fixed list entry; nothing for "Sel-define" (its code is typed) or no selection.
std::optional<std::uint8_t> FixedEndFlagCode(int index);
// The list index that shows an end flag code (kEndFlagUserDefined for every code that is not fixed).
int EndFlagIndexOfCode(std::uint8_t code);

// Sentinel character modes (list index and record byte).
inline constexpr int kSentinelMultiChar = 0, kSentinelSingleChar = 1;

// The byte of the first character of an edit, 0 when it is empty. The edits take Latin-1 characters only; a
// character beyond it (pasted past the edit's check) gives '?' rather than a cut code.
std::uint8_t FirstCharByte(const QString& text);
// A record byte as the one-character text of an edit (empty for 0).
QString ByteCharText(std::uint8_t b);

// A sentinel group built from an edit: in multi-character mode the length and up to four characters; in
// single-character mode (1, first character) for a non-empty edit; all zero otherwise.
readerlink::SentinelGroup BuildSentinelGroup(const QString& text, int charMode);
// The characters of a group (its last four bytes) up to the first zero byte.
QString SentinelGroupText(const readerlink::SentinelGroup& group);

// An edit's text read as a signed decimal number the way atoi reads it: optional blanks and sign, then the
// digits up to the first other character; 0 when there is no digit.
int DecimalTextValue(const QString& text);

// The device id text: two characters give one byte, four characters the high and the low byte (each pair as
// HexStrToByte reads it); other lengths are read as a hex number up to the first other character (empty: 0).
std::uint16_t DeviceIdFromText(const QString& text);

}  // namespace reader_param
