/*
 * Checks ParseReportDescriptor against descriptors of real devices, whose expected lengths and top
 * collection come from a table, and against small built descriptors that each test one rule.
 * ReadLengthsTable and ReadHexFile load the fixtures from kFixtures, and MustParse runs the parser
 * expecting success. The remaining tests feed truncated or hostile input, which must be refused
 * with a message and zeroed lengths. Every prefix of one real descriptor must either parse to
 * reports no longer than the whole or fail with a message.
 */
#include "readerlink/platform/report_descriptor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace readerlink;

namespace {

// Real devices' descriptors, carried in the repository (see the folder's README.md for their source).
const std::string kFixtures = CRT_SOURCE_DIR "/tests/fixtures/hid-descriptors/";

// One row of lengths.tsv: the fixture's base name, the usage page and usage of its single top
// collection, and the expected input, output and feature report lengths.
struct LengthRow {
  std::string name;
  unsigned usagePage = 0, usage = 0;
  int input = 0, output = 0, feature = 0;
};

// A missing file gives an empty table, which the caller's row-count assertion reports; std::stoul
// throws on a page or usage that is not hex, failing the test.
std::vector<LengthRow> ReadLengthsTable() {
  std::ifstream in(kFixtures + "lengths.tsv");
  std::vector<LengthRow> rows;
  std::string line;
  // The first line holds column names and is dropped unparsed.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    LengthRow r;
    std::string page, usage;
    // Fields are split on any whitespace, so names must not contain spaces; page and usage are
    // read as text because they are hex, the lengths as decimal.
    fields >> r.name >> page >> usage >> r.input >> r.output >> r.feature;
    r.usagePage = std::stoul(page, nullptr, 16);
    r.usage = std::stoul(usage, nullptr, 16);
    rows.push_back(r);
  }
  return rows;
}

// Reads whitespace-separated hex tokens, one byte each; a token above 0xFF is cut to its low byte
// by the cast, and a missing file yields an empty result.
Bytes ReadHexFile(const std::string& path) {
  std::ifstream in(path);
  Bytes out;
  std::string tok;
  while (in >> tok) out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
  return out;
}

// EXPECT_TRUE rather than ASSERT lets the caller keep checking the partial info, with the parser's
// message attached to the failure.
ReportDescriptorInfo MustParse(const Bytes& d) {
  ReportDescriptorInfo info;
  std::string error;
  EXPECT_TRUE(ParseReportDescriptor(d, info, error)) << error;
  return info;
}

}  // namespace

TEST(ReportDescriptor, ReproducesTheLengthsOfRealDevices) {
  const auto rows = ReadLengthsTable();
  // The floor of 17 rows catches a table that was not found or lost rows, since an empty table
  // would let the loop pass.
  ASSERT_GE(rows.size(), 17u) << "fixture table missing: " << kFixtures;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes d = ReadHexFile(kFixtures + row.name + ".rd");
    ASSERT_FALSE(d.empty());
    const auto info = MustParse(d);
    EXPECT_EQ(info.lengths.input, row.input);
    EXPECT_EQ(info.lengths.output, row.output);
    EXPECT_EQ(info.lengths.feature, row.feature);
    // Each fixture has exactly one top collection, so its input length must equal the overall one.
    ASSERT_EQ(info.collections.size(), 1u);
    EXPECT_EQ(info.collections[0].usagePage, row.usagePage);
    EXPECT_EQ(info.collections[0].usage, row.usage);
    EXPECT_EQ(info.collections[0].lengths.input, row.input);
  }
}

// A vendor-defined reader interface without report ids: 64 bytes in, 64 bytes out.
const Bytes kReader65{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                      0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x02, 0x91, 0x02, 0xC0};

// The expected lengths are one more than the 64 data bytes: the length includes a report id byte
// even when usesReportIds is false.
TEST(ReportDescriptor, CountsTheReportIdByteAlsoWithoutReportIds) {
  const auto info = MustParse(kReader65);
  EXPECT_FALSE(info.usesReportIds);
  EXPECT_EQ(info.lengths.input, 65);
  EXPECT_EQ(info.lengths.output, 65);
  EXPECT_EQ(info.lengths.feature, 0);
  EXPECT_EQ(info.collections[0].usagePage, 0xFF00);
}

// Report 2 has 8 + 12 = 20 bits, rounded up to 3 bytes, plus the id byte gives 4; report 1 needs
// only 1 + 1 = 2, so the longest id decides.
TEST(ReportDescriptor, TakesTheLongestReportIdAndRoundsBitsUp) {
  // Report 1: 3 input bits (one byte); report 2: 8 bits + 12 bits (three bytes).
  const Bytes d{0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02,
                0x85, 0x02, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x75, 0x0C, 0x81, 0x02, 0xC0};
  const auto info = MustParse(d);
  EXPECT_TRUE(info.usesReportIds);
  EXPECT_EQ(info.lengths.input, 4);
}

TEST(ReportDescriptor, PopRestoresSizeCountAndReportId) {
  // Push with id 1 and 8x8 bits, change to id 2 and 1x8, pop back: the next output item is id 1 again.
  const Bytes d{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x08,
                0xA4, 0x85, 0x02, 0x95, 0x01, 0x91, 0x02, 0xB4, 0x91, 0x02, 0x91, 0x02, 0xC0};
  const auto info = MustParse(d);
  EXPECT_EQ(info.lengths.output, 17);  // id 1: two items of 8 bytes
}

// The long item at the front must be skipped by its own length byte, and the two top collections
// must keep separate lengths while the overall lengths take the larger of each.
TEST(ReportDescriptor, SkipsLongItemsAndKeepsTopCollectionsApart) {
  const Bytes d{0xFE, 0x03, 0xF0, 0xAA, 0xBB, 0xCC,                          // long item, 3 data bytes
                0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08,  // keyboard-like: 8 bytes in
                0x81, 0x02, 0xC0,                                            //
                0x0B, 0x02, 0x00, 0xA0, 0xFF, 0xA1, 0x01, 0x95, 0x20, 0xB1, 0x02, 0xC0};  // 4-byte usage
  const auto info = MustParse(d);
  ASSERT_EQ(info.collections.size(), 2u);
  EXPECT_EQ(info.collections[0].usage, 0x06);
  EXPECT_EQ(info.collections[0].lengths.input, 9);
  EXPECT_EQ(info.collections[0].lengths.feature, 0);
  EXPECT_EQ(info.collections[1].usagePage, 0xFFA0);
  EXPECT_EQ(info.collections[1].usage, 0x02);
  // 33 is the collection's 32 data bytes plus the id byte.
  EXPECT_EQ(info.collections[1].lengths.feature, 33);
  EXPECT_EQ(info.lengths.input, 9);
  EXPECT_EQ(info.lengths.feature, 33);
}

TEST(ReportDescriptor, RefusesTruncatedAndHostileDescriptors) {
  struct Case {
    const char* what;
    Bytes d;
  };
  const std::vector<Case> cases{
      {"empty", {}},
      {"one-byte item cut", {0x05}},
      {"four-byte item cut", {0x27, 0xFF, 0xFF}},
      {"long item header cut", {0xFE, 0x10}},
      {"long item data cut", {0xFE, 0x10, 0x00, 0x01, 0x02}},
      {"collection not closed", {0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
      {"end collection without collection", {0xC0}},
      {"pop without push", {0xB4}},
      {"push too deep", Bytes(100, 0xA4)},
      {"report id 0", {0x85, 0x00}},
      {"report id above 255", {0x86, 0x00, 0x01}},
      {"report size absurd", {0x77, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"report count absurd", {0x97, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"report longer than the kernel allows",
       [] {
         // Each of the 50 input items adds 255 × 12288 bits, so the total grows far beyond any
         // sane report length.
         Bytes d{0x75, 0xFF, 0x96, 0x00, 0x30};  // 255 bits x 12288
         for (int i = 0; i < 50; ++i) d.insert(d.end(), {0x81, 0x02});
         return d;
       }()},
      {"longer than the kernel keeps", Bytes(kMaxReportDescriptorSize + 1, 0x00)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReportDescriptorInfo info;
    // Preset to a nonzero value so the check below proves a refusal clears the lengths rather than
    // leaving them untouched.
    info.lengths.input = 99;
    std::string error;
    EXPECT_FALSE(ParseReportDescriptor(c.d, info, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(info.lengths.input, 0);  // nothing half-parsed is handed out
  }
}

TEST(ReportDescriptor, EveryPrefixOfARealDescriptorIsHandledSafely) {
  // Cutting a descriptor anywhere must never read past its end (ASan) and must never give longer reports.
  const Bytes full = ReadHexFile(kFixtures + "17CC_1130_0000_FF01.rd");
  ASSERT_FALSE(full.empty());
  const auto whole = MustParse(full);
  for (std::size_t n = 0; n < full.size(); ++n) {
    // The cast gives the iterator offset its signed type; n runs from 0, so the empty prefix is
    // included and must be refused.
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    ReportDescriptorInfo info;
    std::string error;
    // A prefix may still be a valid descriptor when cut between items; then it may only describe
    // reports as long as, or shorter than, the whole.
    if (ParseReportDescriptor(cut, info, error)) {
      EXPECT_LE(info.lengths.input, whole.lengths.input) << n;
      EXPECT_LE(info.lengths.output, whole.lengths.output) << n;
    } else {
      EXPECT_FALSE(error.empty()) << n;
    }
  }
}
