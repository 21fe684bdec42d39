// What the main window's connection roads share with the device chooser: the time-outs and delays, and the
// reader interfaces among the HID devices of a vendor and product id.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct ConnectionTimings {
  // From a reader's arrival (or its removal) to the connect (disconnect).
  std::chrono::milliseconds plugDelay{300};
  // After a plug event udev applies the node's permissions a moment later: the connect is tried again this
  // often, this many times, before it reports what it found.
  std::chrono::milliseconds plugRetryInterval{250};
  int plugRetries = 8;
  // The device chooser's version and device id queries.
  int chooserVersionTimeoutMs = 5000;
  int chooserIdTimeoutMs = 2000;
};
// The timings in use; tests shorten them.
ConnectionTimings& GetConnectionTimings();

// A vendor and product id pair that a USB connect tries.
struct DeviceIdEntry {
  std::string name;
  std::uint32_t productId = 0;
  std::uint32_t vendorId = 0;
};

// The paths of the present reader interfaces with these ids, in enumeration order. A reader may show more
// than one HID interface (its keyboard interface too); only interfaces whose output reports carry the reader
// protocol (9 or 65 bytes) count, so one reader never looks like several. An interface whose report lengths
// cannot be read is kept: opening it tells the user what is wrong.
std::vector<std::string> ReaderInterfacePaths(std::uint32_t productId, std::uint32_t vendorId);
