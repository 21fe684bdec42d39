#include "readerlink/reader_interfaces.h"

#include <algorithm>

#include "readerlink/hid_transport.h"
#include "readerlink/log.h"

namespace readerlink {

namespace {

// The shortest JW command: report id, STX, command, ETX.
constexpr int kJwShortestCommand = 4;
// The drawer's reports: report id, then two bytes.
constexpr int kDrawerReport = 3;

struct IdPair {
  std::uint16_t vendorId;
  std::uint16_t productId;
};

// Walks the present interfaces with any of the ids, in enumeration order, each path once, and hands each
// reader interface with its open device to onFound (false: stop); nodes that do not open go to out.refused.
template <class OnFound>
void Walk(const std::vector<IdPair>& ids, ReaderProtocol protocol, std::vector<HidNodeRefusal>& refused,
          OnFound onFound) {
  if (ids.empty()) return;
  auto& platform = GetHidPlatform();
  // The platform takes 0 for "any id": one pair is asked for as such, several through the whole list.
  const bool one = ids.size() == 1;
  std::vector<std::string> seen;
  for (const HidDeviceInfo& info :
       platform.Enumerate(one ? ids.front().vendorId : 0, one ? ids.front().productId : 0)) {
    const bool matches = std::any_of(ids.begin(), ids.end(), [&](const IdPair& id) {
      return id.vendorId == info.vendorId && id.productId == info.productId;
    });
    if (!matches || std::find(seen.begin(), seen.end(), info.path) != seen.end()) continue;
    seen.push_back(info.path);
    std::string error;
    auto dev = platform.Open(info.path, error);
    if (!dev) {
      WriteLog("[function] FindReaderInterfaces() %s cannot be opened: %s", info.path.c_str(), error.c_str());
      refused.push_back({info.path, error, info});
      continue;
    }
    HidReportLengths lengths;
    if (dev->ReportLengths(lengths, error) && !ReportLengthsFit(protocol, lengths)) continue;
    if (!onFound(info, std::move(dev))) return;
  }
}

std::vector<IdPair> PairsOf(std::span<const ReaderId> ids) {
  std::vector<IdPair> pairs;
  for (const ReaderId& id : ids) pairs.push_back({id.vendorId, id.productId});
  return pairs;
}

ReaderInterfaces Scan(const std::vector<IdPair>& ids, ReaderProtocol protocol) {
  ReaderInterfaces out;
  Walk(ids, protocol, out.refused, [&](const HidDeviceInfo& info, std::unique_ptr<HidPlatformDevice>) {
    out.found.push_back(info);
    return true;
  });
  // The programs enumerate through here, so HidEnumDev's size line is written here, counting the interfaces
  // found. The nodes that did not open are named above, one line each, and counted on a line of their own.
  WriteLog("[function] HidEnumDev() return size=%d\r\n", static_cast<int>(out.found.size()));
  if (!out.refused.empty())
    WriteLog("[function] FindReaderInterfaces() not opened=%d", static_cast<int>(out.refused.size()));
  return out;
}

}  // namespace

bool ReportLengthsFit(ReaderProtocol protocol, const HidReportLengths& l) {
  switch (protocol) {
    case ReaderProtocol::Frames:
      return l.output == 9 || l.output == 65;
    case ReaderProtocol::Jw:
      return l.output >= kJwShortestCommand && l.input >= 2;
    case ReaderProtocol::Feature:
      return l.feature >= 2;
    case ReaderProtocol::Drawer:
      return l.output >= kDrawerReport && l.input >= kDrawerReport;
  }
  return false;
}

std::vector<std::string> ReaderInterfaces::Paths() const {
  std::vector<std::string> paths;
  for (const HidDeviceInfo& info : found) paths.push_back(info.path);
  return paths;
}

ReaderInterfaces FindReaderInterfaces(std::span<const ReaderId> ids, ReaderProtocol protocol) {
  return Scan(PairsOf(ids), protocol);
}

ReaderInterfaces FindReaderInterfaces(std::uint16_t vendorId, std::uint16_t productId,
                                      ReaderProtocol protocol) {
  return Scan({{vendorId, productId}}, protocol);
}

OpenedReader OpenFirstReaderInterface(std::span<const ReaderId> ids, ReaderProtocol protocol) {
  OpenedReader out;
  Walk(PairsOf(ids), protocol, out.refused,
       [&](const HidDeviceInfo& info, std::unique_ptr<HidPlatformDevice> dev) {
         out.handle = AdoptHidDevice(std::move(dev), info.path);
         out.info = info;
         return false;
       });
  return out;
}

}  // namespace readerlink
