// A small HID report-descriptor parser: the report lengths hidapi does not give, from the descriptor bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "readerlink/platform/hid_platform.h"
#include "readerlink/types.h"

namespace readerlink {

// The kernel keeps no longer descriptor (HID_MAX_DESCRIPTOR_SIZE); a longer one is refused.
inline constexpr std::size_t kMaxReportDescriptorSize = 4096;

struct HidTopCollection {
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
  HidReportLengths lengths;  // reports of the items inside this collection
};

struct ReportDescriptorInfo {
  // Over the whole descriptor, as one hidraw node carries it: the longest report of each kind in bytes plus
  // one for the report id (also when the device uses none); 0 when there is no report of that kind.
  HidReportLengths lengths;
  std::vector<HidTopCollection> collections;
  bool usesReportIds = false;
};

// Parses descriptor bytes. False with a reason for a truncated, malformed or absurd descriptor; out is then
// left default.
bool ParseReportDescriptor(ConstByteSpan descriptor, ReportDescriptorInfo& out, std::string& error);

}  // namespace readerlink
