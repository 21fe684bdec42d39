// The real HID platform over hidapi (hidraw backend). Report lengths come from the sysfs report descriptor,
// since hidapi 0.13 cannot give the descriptor itself.
#pragma once

#include <sys/types.h>

#include <optional>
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

// What tells the device a node was opened for from another that later takes the same name: the node itself
// (its file system, inode and device number; a node made anew has a new inode) and the kernel's device
// behind it (its sysfs path, which numbers every HID device that appears, so a reader enumerated anew under
// the same minor number has another one). The sysfs path is empty where the system shows none.
struct NodeIdentity {
  dev_t fileSystem = 0;
  ino_t inode = 0;
  dev_t device = 0;
  std::string sysfsDevice;
  bool operator==(const NodeIdentity&) const = default;
};
// Of the node a path names (through symlinks), or of an open descriptor; nothing when it cannot be asked.
std::optional<NodeIdentity> NodeIdentityOf(const std::string& path);
std::optional<NodeIdentity> NodeIdentityOf(int fd);
// Whether the path no longer names the device `opened` was taken of: gone, another device under the name, or
// the node cannot be asked (then nothing shows it is still the same device, and taking another for it would
// hand a restarted reader's link to the old one).
bool NodeNoLongerHolds(const std::string& path, const NodeIdentity& opened);

// UTF-32 wchar_t text (hidapi's strings) as UTF-8; invalid code points become U+FFFD.
std::string WideToUtf8(const wchar_t* text);

}  // namespace readerlink
