// The real HID platform over hidapi (hidraw backend). Report lengths come from the sysfs report descriptor,
// since hidapi 0.13 cannot give the descriptor itself.
#pragma once

#include <string>

#include "readerlink/platform/hid_platform.h"

namespace readerlink {

// The hidapi platform object (hid_init runs once, on first use), whatever GetHidPlatform() holds.
HidPlatform& HidapiPlatform();

// Where sysfs keeps the report descriptor of a hidraw node ("/dev/hidraw3", or a symlink to one); "" when the
// path names no hidraw node.
std::string ReportDescriptorSysfsPath(const std::string& devicePath);

// Reads a report-descriptor file and derives the report lengths. False with a reason when the file cannot be
// read or the descriptor is refused.
bool LoadReportLengths(const std::string& descriptorPath, HidReportLengths& out, std::string& error);

// UTF-32 wchar_t text (hidapi's strings) as UTF-8; invalid code points become U+FFFD.
std::string WideToUtf8(const wchar_t* text);

}  // namespace readerlink
