// The one table of USB vendor/product ids of the supported readers. Enumeration, hotplug matching and the
// udev rules all read the table in effect: the built-in ids below, or those a technician gives in
// reader-ids.conf (readerlink/reader_ids_conf.h), installed at start-up before any search.
// packaging/udev/70-card-readers.rules is generated from the built-in table; a test keeps the two in step.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace readerlink {

enum class ReaderFamily {
  Demo,     // magnetic stripe readers with iButton and NFC companions (Tesmar Demo)
  Mcr,      // MCR readers (Tolvane); the first pair is also the cash drawer controller
  McrIbtn,  // the iButton reader that Tolvane sets up over HID
  Jw,       // JW series readers (JW640)
};

struct ReaderId {
  const char* name;
  ReaderFamily family;
  std::uint16_t vendorId;
  std::uint16_t productId;
};

// Every entry in effect, in the order the programs try them.
std::span<const ReaderId> ReaderIds();
// The compiled-in entries, the same names in the same order.
std::span<const ReaderId> BuiltInReaderIds();
// Takes the ids of every entry of `ids` whose name the table knows; other entries keep theirs. Called at
// start-up before any thread or search runs (and by tests, which restore the built-in table after).
void InstallReaderIds(std::span<const ReaderId> ids);
// The entries of one family, in table order.
std::vector<ReaderId> ReaderIdsOf(ReaderFamily family);
// The entry with this name ("hid1", "hid2", ...), or null.
const ReaderId* FindReaderId(const char* name);
// True when the pair belongs to any supported reader.
bool IsSupportedReader(std::uint16_t vendorId, std::uint16_t productId);
// The udev rules that let the logged-in user open every reader of `ids`, without root. `sources` names the
// reader-ids.conf files the ids came from (none: the built-in table); `someBuiltIn` says that they leave
// some entry with its built-in ids.
std::string MakeUdevRules(std::span<const ReaderId> ids, const std::vector<std::string>& sources = {},
                          bool someBuiltIn = true);
// The text with control bytes replaced by '?': a name from outside, put in a line of its own, could
// otherwise break that line or start another.
std::string WithoutControlBytes(std::string_view text);
// At most `maxChars` characters of a UTF-8 text, cut between two characters, with "..." when cut. Control
// characters (C0, DEL and C1) and bytes that are no UTF-8 show as '?': an echoed word must not move the
// terminal's cursor or leave half a character behind.
std::string PrintableText(std::string_view text, std::size_t maxChars);

}  // namespace readerlink
