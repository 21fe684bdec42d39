#include "readerlink/device_ids.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace readerlink {

namespace {

// The ids are configuration values: a technician gives the readers' real pairs in reader-ids.conf. The
// built-in ones are from the range reserved for testing (vendor 0x1209, products 0x0001-0x000F), so no
// foreign device is ever matched.
constexpr std::uint16_t kTestVendor = 0x1209;

constexpr std::array<ReaderId, 7> kBuiltIn{{
    {"hid1", ReaderFamily::Demo, kTestVendor, 0x0001},
    {"hid2", ReaderFamily::Demo, kTestVendor, 0x0002},
    {"mcr1", ReaderFamily::Mcr, kTestVendor, 0x0003},
    {"mcr2", ReaderFamily::Mcr, kTestVendor, 0x0004},
    {"mcr3", ReaderFamily::Mcr, kTestVendor, 0x0005},
    {"mcr-ibutton", ReaderFamily::McrIbtn, kTestVendor, 0x0006},
    // JW640 looks for the same pair as "hid1".
    {"jw", ReaderFamily::Jw, kTestVendor, 0x0001},
}};

// The table in effect; only its ids change, names and families stay those of the built-in table.
std::array<ReaderId, kBuiltIn.size()> g_inEffect = kBuiltIn;

const char* FamilyText(ReaderFamily f) {
  switch (f) {
    case ReaderFamily::Demo:
      return "magnetic stripe, iButton and NFC readers";
    case ReaderFamily::Mcr:
      return "MCR readers";
    case ReaderFamily::McrIbtn:
      return "MCR family iButton reader";
    case ReaderFamily::Jw:
      return "JW series readers";
  }
  return "";
}

}  // namespace

std::span<const ReaderId> ReaderIds() {
  return g_inEffect;
}

std::span<const ReaderId> BuiltInReaderIds() {
  return kBuiltIn;
}

void InstallReaderIds(std::span<const ReaderId> ids) {
  for (ReaderId& entry : g_inEffect) {
    for (const ReaderId& given : ids) {
      if (given.name == nullptr || std::strcmp(given.name, entry.name) != 0) continue;
      entry.vendorId = given.vendorId;
      entry.productId = given.productId;
    }
  }
}

std::vector<ReaderId> ReaderIdsOf(ReaderFamily family) {
  std::vector<ReaderId> out;
  for (const auto& id : g_inEffect)
    if (id.family == family) out.push_back(id);
  return out;
}

const ReaderId* FindReaderId(const char* name) {
  if (name == nullptr) return nullptr;
  for (const auto& id : g_inEffect)
    if (std::strcmp(id.name, name) == 0) return &id;
  return nullptr;
}

bool IsSupportedReader(std::uint16_t vendorId, std::uint16_t productId) {
  for (const auto& id : g_inEffect)
    if (id.vendorId == vendorId && id.productId == productId) return true;
  return false;
}

std::string WithoutControlBytes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

std::string PrintableText(std::string_view text, std::size_t maxChars) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (chars == maxChars) return out + "...";
    const auto lead = static_cast<unsigned char>(text[i]);
    // The length of a well-formed sequence and the range of its code point, which rules out overlong forms
    // and surrogates.
    std::size_t length = 0;
    std::uint32_t code = 0, lowest = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
      lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
      lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
      lowest = 0x10000;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    valid = valid && code >= lowest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (!valid || control) {
      out += '?';
      i += valid ? length : 1;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
    ++chars;
  }
  return out;
}

std::string MakeUdevRules(std::span<const ReaderId> ids, const std::vector<std::string>& sources,
                          bool someBuiltIn) {
  std::string out =
      "# Card readers: lets the user at the seat open the readers' hidraw nodes without root.\n";
  if (sources.empty()) {
    out +=
        "# Made from the built-in reader ids, which are placeholders: give your readers' real ids in\n"
        "# card-readers/reader-ids.conf and print the rules again with --udev-rules.\n";
  } else {
    out += "# Made from the reader ids in:\n";
    // A file name in a comment line: a line break in it would start a rule of its own.
    for (const std::string& file : sources) out += "#   " + WithoutControlBytes(file) + "\n";
    if (someBuiltIn) out += "# and the built-in ids for the entries they do not give.\n";
  }
  out +=
      "# Install as root: copy to /etc/udev/rules.d/70-card-readers.rules, run\n"
      "# udevadm control --reload && udevadm trigger, then plug the reader in again.\n";
  std::set<std::pair<std::uint16_t, std::uint16_t>> written;
  for (const auto& id : ids) {
    if (!written.insert({id.vendorId, id.productId}).second) continue;
    // One rule per pair, naming every entry that shares it.
    std::string names;
    for (const auto& other : ids) {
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
