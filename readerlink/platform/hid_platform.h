// The HID platform seam. Nothing above this header talks to hidapi: the real implementation wraps hidapi and
// reads report lengths from the sysfs report descriptor; the simulator (sim/) implements the same interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "readerlink/types.h"

namespace readerlink {

struct HidDeviceInfo {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
  int interfaceNumber = -1;
  std::string product;
  std::uint16_t releaseNumber =
      0;  // the device's release number (bcdDevice): readers put their firmware there
};

// Report lengths as the reader protocols count them: the longest report of each kind plus one byte for the
// report id, also on devices that use no report ids; 0 when there is no report of that kind.
struct HidReportLengths {
  int input = 0;
  int output = 0;
  int feature = 0;
};

class HidPlatformDevice {
 public:
  virtual ~HidPlatformDevice() = default;
  // False (with a reason) when the lengths cannot be had.
  virtual bool ReportLengths(HidReportLengths& out, std::string& error) = 0;
  // One output report; report[0] is the report id. Returns the bytes written, or -1.
  virtual int Write(ConstByteSpan report) = 0;
  // One input report into buf, waiting at most timeoutMs (0: do not wait). Reports of devices without report
  // ids come without a report-id byte. Returns the bytes read, 0 on time-out, -1 on error.
  virtual int Read(ByteSpan buf, int timeoutMs) = 0;
  // Feature reports; buf[0] is the report id. Return the bytes transferred, or -1.
  virtual int GetFeature(ByteSpan buf) = 0;
  virtual int SetFeature(ConstByteSpan buf) = 0;
  // The device's current input report on request (a control transfer, not the interrupt stream); buf[0] is
  // the report id. Returns the bytes transferred, or -1 (also where the platform cannot ask for it).
  virtual int GetInputReport(ByteSpan /*buf*/) { return -1; }
  // The device has gone away (unplugged, or restarted and enumerated anew): asked of the node, without
  // reading, so a report waiting for the next Read() stays there. Reports it sent before it went stay
  // readable; a Read() past them fails.
  virtual bool Gone() = 0;
  virtual std::string ProductString() = 0;
  // The platform's own text for the last failure (for the log).
  virtual std::string LastError() = 0;
};

class HidPlatform {
 public:
  virtual ~HidPlatform() = default;
  // Present HID interfaces with these ids, in the platform's order; 0 matches any id.
  virtual std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;
  // Opens a path; null with a reason (for example "Permission denied") on failure.
  virtual std::unique_ptr<HidPlatformDevice> Open(const std::string& path, std::string& error) = 0;
};

// The platform in use: hidapi unless a test, a benchmark or --simulate installed another.
HidPlatform& GetHidPlatform();
// Installs p (not owned); nullptr restores hidapi.
void SetHidPlatform(HidPlatform* p);

}  // namespace readerlink
