// Which HID interfaces of a reader are its reader interfaces. One reader may show several hidraw nodes under
// one vendor and product id (a keyboard interface beside the vendor one); only an interface whose report
// lengths fit the protocol the program speaks to it is a reader interface. Every program finds its readers
// through here, so connect, a reopen after a reset and every search take the same interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "readerlink/device_ids.h"
#include "readerlink/platform/hid_platform.h"
#include "readerlink/types.h"

namespace readerlink {

// The report use of a reader family.
enum class ReaderProtocol {
  Frames,   // Tesmar Demo's readers: frames in output reports of 9 or 65 bytes
  Jw,       // JW readers: one command per output report (at least report id, STX, command, ETX), one reply
            // per input report
  Feature,  // Tolvane's MCR and iButton readers: settings in feature report 0x01
  Drawer,   // the cash drawer controller: 3-byte output and input reports
};

// True when an interface with these report lengths can carry the protocol.
bool ReportLengthsFit(ReaderProtocol protocol, const HidReportLengths& lengths);

// A node with a reader's ids that could not be opened, with the system's reason ("Permission denied") and
// what the enumeration told of it.
struct HidNodeRefusal {
  std::string path;
  std::string reason;
  HidDeviceInfo info = {};
};

struct ReaderInterfaces {
  // The reader interfaces, in enumeration order, each path once. An interface whose report lengths cannot be
  // read is kept: opening it for use tells the user what is wrong.
  std::vector<HidDeviceInfo> found;
  // The nodes with the ids that did not open (so their interface is unknown).
  std::vector<HidNodeRefusal> refused;

  std::vector<std::string> Paths() const;
};

// The present reader interfaces whose ids are any of these pairs, in enumeration order. Logs HidEnumDev's
// size line with the count found.
ReaderInterfaces FindReaderInterfaces(std::span<const ReaderId> ids, ReaderProtocol protocol);
ReaderInterfaces FindReaderInterfaces(std::uint16_t vendorId, std::uint16_t productId,
                                      ReaderProtocol protocol);

// The first present reader interface with any of these ids, opened (once: the search's own open is kept),
// or kInvalidHandle with the nodes that did not open on the way.
struct OpenedReader {
  DevHandle handle = kInvalidHandle;
  HidDeviceInfo info;
  std::vector<HidNodeRefusal> refused;
};
OpenedReader OpenFirstReaderInterface(std::span<const ReaderId> ids, ReaderProtocol protocol);

}  // namespace readerlink
