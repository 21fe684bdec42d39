// What the main window's connection roads share with the device chooser: the time-outs and delays, and the
// texts for a reader that is present but may not be opened.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "readerlink/reader_interfaces.h"
#include "readerlink/serial_port.h"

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

// The nodes of a reader that is present but did not open, each with the system's reason, one a line.
QString RefusedNodesText(const std::vector<readerlink::HidNodeRefusal>& refused);
// The way out for a HID reader that this user may not open: the udev rules.
QString UdevRulesHintText();
// The way out for a serial port that this user may not open: the dialout group.
QString DialoutHintText();
// "Failed to open serial port" with the port and the system's reason, and the way out when the reason is
// missing rights. No port: the base text alone.
QString SerialOpenFailureText(const QString& port, const readerlink::ComOpenError& error,
                              const QString& base);
