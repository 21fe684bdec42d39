#include "readerlink/device_ids.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace readerlink {

namespace {

// The ids are product configuration values. Until the product's own pairs are filled in, these are ids from
// the range reserved for testing (vendor 0x1209, products 0x0001-0x000F), so no foreign device is ever
// matched.
constexpr std::uint16_t kTestVendor = 0x1209;

constexpr ReaderId kReaderIds[] = {
    {"hid1", ReaderFamily::Demo, kTestVendor, 0x0001},
    {"hid2", ReaderFamily::Demo, kTestVendor, 0x0002},
    {"mcr1", ReaderFamily::Mcr, kTestVendor, 0x0003},
    {"mcr2", ReaderFamily::Mcr, kTestVendor, 0x0004},
    {"mcr3", ReaderFamily::Mcr, kTestVendor, 0x0005},
    {"mcr-ibutton", ReaderFamily::McrIbtn, kTestVendor, 0x0006},
    // JW640 looks for the same pair as "hid1".
    {"jw", ReaderFamily::Jw, kTestVendor, 0x0001},
};

const char* FamilyText(ReaderFamily f) {
  switch (f) {
    case ReaderFamily::Demo:
      return "magnetic stripe, iButton and NFC readers";
    case ReaderFamily::Mcr:
      return "MCR readers";
    case ReaderFamily::McrIbtn:
      return "iButton reader (MCR family)";
    case ReaderFamily::Jw:
      return "JW series readers";
  }
  return "";
}

}  // namespace

std::span<const ReaderId> ReaderIds() {
  return kReaderIds;
}

std::vector<ReaderId> ReaderIdsOf(ReaderFamily family) {
  std::vector<ReaderId> out;
  for (const auto& id : kReaderIds)
    if (id.family == family) out.push_back(id);
  return out;
}

const ReaderId* FindReaderId(const char* name) {
  if (name == nullptr) return nullptr;
  for (const auto& id : kReaderIds)
    if (std::strcmp(id.name, name) == 0) return &id;
  return nullptr;
}

bool IsSupportedReader(std::uint16_t vendorId, std::uint16_t productId) {
  for (const auto& id : kReaderIds)
    if (id.vendorId == vendorId && id.productId == productId) return true;
  return false;
}

std::string MakeUdevRules() {
  std::string out =
      "# Card readers: lets the user at the seat open the readers' hidraw nodes without root.\n"
      "# Generated from readerlink/device_ids.cpp; keep the two in step (a test compares them).\n"
      "# Install: copy to /etc/udev/rules.d/, then run: udevadm control --reload && udevadm trigger\n";
  std::set<std::pair<std::uint16_t, std::uint16_t>> written;
  for (const auto& id : kReaderIds) {
    if (!written.insert({id.vendorId, id.productId}).second) continue;
    // One rule per pair, naming every entry that shares it.
    std::string names;
    for (const auto& other : kReaderIds) {
      if (other.vendorId != id.vendorId || other.productId != id.productId) continue;
      if (!names.empty()) names += ", ";
      names += std::string(other.name) + " (" + FamilyText(other.family) + ")";
    }
    char rule[160];
    std::snprintf(
        rule, sizeof rule,
        "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", TAG+=\"uaccess\"\n",
        id.vendorId, id.productId);
    out += "\n# " + names + "\n" + rule;
  }
  return out;
}

}  // namespace readerlink
