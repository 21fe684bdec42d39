/*
 * Parses a HID report descriptor item by item and derives report lengths for the whole device and
 * for each top-level collection, refusing malformed or over-limit input. Globals hold the current
 * report size, count, id and usage page, saved and restored by Push and Pop; Locals keep the first
 * usage seen before the next main item. Each Input, Output or Feature item adds size times count
 * bits under its kind and report id, both to a map for the whole descriptor and to the map of the
 * open top-level collection. LengthsOf then turns each map into byte lengths.
 */
#include "readerlink/platform/report_descriptor.h"

#include <map>
#include <utility>

namespace readerlink {

namespace {

// Limits the kernel also applies; a descriptor beyond them never gets a hidraw node, so refusing it costs
// nothing.
constexpr std::uint32_t kMaxReportSizeBits = 256;
constexpr std::uint32_t kMaxReportCount = 12288;
// Compared with the running sum for one kind and report id, so a report spread over many main
// items is limited as a whole.
constexpr std::uint64_t kMaxReportBits = (16384 - 1) * 8;
// Bounds the pushed stack, so a descriptor of repeated Push items cannot grow it without end.
constexpr std::size_t kMaxPushDepth = 16;

// These values index longest[] in LengthsOf and form the first half of each ReportBits key.
enum ReportKind { kInput = 0, kOutput = 1, kFeature = 2 };

enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

// Main item tags.
constexpr int kTagInput = 0x8, kTagOutput = 0x9, kTagCollection = 0xA, kTagFeature = 0xB,
              kTagEndCollection = 0xC;
// Global item tags.
constexpr int kTagUsagePage = 0x0, kTagReportSize = 0x7, kTagReportId = 0x8, kTagReportCount = 0x9,
              kTagPush = 0xA, kTagPop = 0xB;
// Local item tags.
constexpr int kTagUsage = 0x0, kTagUsageMinimum = 0x1;

// A long item is this prefix, a data-size byte, a tag byte, then that many data bytes.
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Copied whole onto the push stack. reportId stays 0 until a Report ID item appears, so a device
// without ids keys all its reports under 0.
struct Globals {
  std::uint32_t usagePage = 0;
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint32_t reportId = 0;
};

// Only what the collection usage needs; a usage carries its page in the upper 16 bits.
struct Locals {
  bool hasUsage = false;
  std::uint32_t usage = 0;
  bool hasUsageMinimum = false;
  std::uint32_t usageMinimum = 0;
};

// Bits of each report, keyed by kind and report id.
using ReportBits = std::map<std::pair<int, std::uint32_t>, std::uint64_t>;

// Example: report size 8 and count 63 give 504 bits, (504+7)/8 = 63 bytes, plus 1 gives 64.
// Entries of 0 bits are skipped, so a kind with only empty reports stays 0.
HidReportLengths LengthsOf(const ReportBits& bits) {
  int longest[3] = {0, 0, 0};
  for (const auto& [key, count] : bits) {
    if (count == 0) continue;
    const int bytes = static_cast<int>((count + 7) / 8) + 1;  // +1: the report id byte
    if (bytes > longest[key.first]) longest[key.first] = bytes;
  }
  return HidReportLengths{longest[kInput], longest[kOutput], longest[kFeature]};
}

// Little-endian with no sign extension; size 0 gives 0.
std::uint32_t ItemValue(ConstByteSpan d, std::size_t at, std::size_t size) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(d[at + i]) << (8 * i);
  return v;
}

// A 4-byte usage already carries its page; a shorter one takes the current usage page, so page
// 0xFF00 and usage 0x01 give 0xFF000001.
std::uint32_t FullUsage(std::uint32_t value, std::size_t size, const Globals& g) {
  return size == 4 ? value : ((g.usagePage & 0xFFFF) << 16) | (value & 0xFFFF);
}

std::string At(std::size_t offset) {
  return " at byte " + std::to_string(offset);
}

}  // namespace

// out is cleared first, so a refused descriptor leaves it empty rather than half filled.
bool ParseReportDescriptor(ConstByteSpan d, ReportDescriptorInfo& out, std::string& error) {
  out = {};
  if (d.empty()) {
    error = "empty report descriptor";
    return false;
  }
  if (d.size() > kMaxReportDescriptorSize) {
    error = "report descriptor longer than " + std::to_string(kMaxReportDescriptorSize) + " bytes";
    return false;
  }

  ReportDescriptorInfo info;
  Globals globals;
  Locals locals;
  std::vector<Globals> pushed;
  ReportBits allBits;
  // One map per top-level collection, in the same order as info.collections, since both grow
  // together.
  std::vector<ReportBits> collectionBits;
  std::size_t depth = 0;

  std::size_t pos = 0;
  while (pos < d.size()) {
    const std::size_t itemAt = pos;
    const std::uint8_t prefix = d[pos++];

    if (prefix == kLongItemPrefix) {
      // Long items carry vendor data only; skip them whole.
      if (d.size() - pos < 2) {
        error = "truncated long item" + At(itemAt);
        return false;
      }
      const std::size_t dataSize = d[pos];
      pos += 2;
      if (d.size() - pos < dataSize) {
        error = "truncated long item" + At(itemAt);
        return false;
      }
      pos += dataSize;
      continue;
    }

    // Size code 3 means four data bytes, not three.
    static constexpr std::size_t kSizes[4] = {0, 1, 2, 4};
    const std::size_t size = kSizes[prefix & 0x3];
    const int type = (prefix >> 2) & 0x3;
    const int tag = prefix >> 4;
    if (d.size() - pos < size) {
      error = "truncated item" + At(itemAt);
      return false;
    }
    const std::uint32_t value = ItemValue(d, pos, size);
    pos += size;

    switch (type) {
      case kMain: {
        int kind = -1;
        if (tag == kTagInput) kind = kInput;
        if (tag == kTagOutput) kind = kOutput;
        if (tag == kTagFeature) kind = kFeature;
        if (kind >= 0) {
          // Size is at most 256 and count at most 12288, so the product fits in 64 bits.
          const std::uint64_t bits = std::uint64_t{globals.reportSize} * globals.reportCount;
          const auto key = std::make_pair(kind, globals.reportId);
          allBits[key] += bits;
          if (allBits[key] > kMaxReportBits) {
            error = "report too long" + At(itemAt);
            return false;
          }
          // Items in nested collections count toward the top-level collection that encloses them.
          if (depth > 0) collectionBits.back()[key] += bits;
        } else if (tag == kTagCollection) {
          if (depth == 0) {
            // The collection's usage comes from its Usage, else its Usage Minimum, else usage 0 on
            // the current page.
            const std::uint32_t usage = locals.hasUsage          ? locals.usage
                                        : locals.hasUsageMinimum ? locals.usageMinimum
                                                                 : (globals.usagePage & 0xFFFF) << 16;
            HidTopCollection top;
            top.usagePage = static_cast<std::uint16_t>(usage >> 16);
            top.usage = static_cast<std::uint16_t>(usage & 0xFFFF);
            info.collections.push_back(top);
            collectionBits.emplace_back();
          }
          ++depth;
        } else if (tag == kTagEndCollection) {
          if (depth == 0) {
            error = "end of a collection that was not opened" + At(itemAt);
            return false;
          }
          --depth;
        }
        // Locals apply only to the main item that follows them, so every main item clears them.
        locals = {};
        break;
      }
      case kGlobal:
        switch (tag) {
          case kTagUsagePage:
            globals.usagePage = value;
            break;
          case kTagReportSize:
            if (value > kMaxReportSizeBits) {
              error = "report size " + std::to_string(value) + " out of range" + At(itemAt);
              return false;
            }
            globals.reportSize = value;
            break;
          case kTagReportCount:
            if (value > kMaxReportCount) {
              error = "report count " + std::to_string(value) + " out of range" + At(itemAt);
              return false;
            }
            globals.reportCount = value;
            break;
          case kTagReportId:
            // Report id 0 is refused.
            if (value == 0 || value > 255) {
              error = "report id " + std::to_string(value) + " out of range" + At(itemAt);
              return false;
            }
            globals.reportId = value;
            info.usesReportIds = true;
            break;
          case kTagPush:
            if (pushed.size() >= kMaxPushDepth) {
              error = "push nested too deep" + At(itemAt);
              return false;
            }
            pushed.push_back(globals);
            break;
          case kTagPop:
            if (pushed.empty()) {
              error = "pop without push" + At(itemAt);
              return false;
            }
            globals = pushed.back();
            pushed.pop_back();
            break;
          default:
            break;  // logical/physical ranges and units do not change lengths
        }
        break;
      case kLocal:
        if (tag == kTagUsage && !locals.hasUsage) {
          locals.hasUsage = true;
          locals.usage = FullUsage(value, size, globals);
        } else if (tag == kTagUsageMinimum && !locals.hasUsageMinimum) {
          locals.hasUsageMinimum = true;
          locals.usageMinimum = FullUsage(value, size, globals);
        }
        break;
      default:
        break;  // reserved items are ignored, as the kernel does
    }
  }

  // A descriptor that ends inside a collection is refused rather than measured.
  if (depth != 0) {
    error = "collection not closed at the end of the descriptor (truncated?)";
    return false;
  }

  info.lengths = LengthsOf(allBits);
  // collectionBits has one entry per collection, so index i is always valid here.
  for (std::size_t i = 0; i < info.collections.size(); ++i)
    info.collections[i].lengths = LengthsOf(collectionBits[i]);
  out = std::move(info);
  return true;
}

}  // namespace readerlink
