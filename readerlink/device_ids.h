// The one table of USB vendor/product ids of the supported readers. Enumeration, hotplug matching and the
// udev rules (packaging/udev/70-card-readers.rules, checked against this table by a test) all read it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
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

// Every entry, in the order the programs try them.
std::span<const ReaderId> ReaderIds();
// The entries of one family, in table order.
std::vector<ReaderId> ReaderIdsOf(ReaderFamily family);
// The entry with this name ("hid1", "hid2", ...), or null.
const ReaderId* FindReaderId(const char* name);
// True when the pair belongs to any supported reader.
bool IsSupportedReader(std::uint16_t vendorId, std::uint16_t productId);
// The udev rules that let the logged-in user open every reader of the table, without root.
std::string MakeUdevRules();

}  // namespace readerlink
