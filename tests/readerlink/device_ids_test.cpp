/*
 * Checks the built-in reader id table and the udev rules made from it. The shipped rules file must
 * equal MakeUdevRules' output, and each table entry must have a uaccess rule for its hidraw node.
 * Lookup by name and by family must match what the programs expect, and rule comments must nest no
 * brackets.
 */
#include "readerlink/device_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

using namespace readerlink;

namespace {

std::string ReadRulesFile() {
  // A missing file reads as an empty string, which the first test stops on.
  std::ifstream in(CRT_SOURCE_DIR "/packaging/udev/70-card-readers.rules");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(DeviceIds, RulesFileIsTheOneGeneratedFromTheTable) {
  const std::string file = ReadRulesFile();
  ASSERT_FALSE(file.empty()) << "packaging/udev/70-card-readers.rules is missing";
  const std::string rules = MakeUdevRules(BuiltInReaderIds());
  EXPECT_EQ(file, rules) << "regenerate the rules file; it should read:\n" << rules;
}

TEST(DeviceIds, EveryPairHasAUaccessRuleForItsHidrawNode) {
  const std::string file = ReadRulesFile();
  for (const auto& id : ReaderIds()) {
    // 160 bytes holds the fixed rule text plus two four-digit ids; %04x gives the lower-case,
    // zero-padded form the rules use.
    char rule[160];
    std::snprintf(
        rule, sizeof rule,
        "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", TAG+=\"uaccess\"",
        id.vendorId, id.productId);
    EXPECT_NE(file.find(rule), std::string::npos) << id.name;
  }
}

TEST(DeviceIds, TableHoldsTheFamiliesAsTheProgramsUseThem) {
  const ReaderId* hid1 = FindReaderId("hid1");
  const ReaderId* jw = FindReaderId("jw");
  ASSERT_NE(hid1, nullptr);
  ASSERT_NE(jw, nullptr);
  ASSERT_NE(FindReaderId("hid2"), nullptr);
  EXPECT_EQ(FindReaderId("nope"), nullptr);
  // A null name finds nothing rather than failing.
  EXPECT_EQ(FindReaderId(nullptr), nullptr);
  // JW640 looks for the pair of the demo's first entry.
  EXPECT_EQ(jw->vendorId, hid1->vendorId);
  EXPECT_EQ(jw->productId, hid1->productId);
  EXPECT_EQ(ReaderIdsOf(ReaderFamily::Demo).size(), 2u);
  EXPECT_EQ(ReaderIdsOf(ReaderFamily::Mcr).size(), 3u);
  EXPECT_EQ(ReaderIdsOf(ReaderFamily::McrIbtn).size(), 1u);
  EXPECT_STREQ(ReaderIdsOf(ReaderFamily::Demo)[0].name, "hid1");

  std::set<std::string> names;
  for (const auto& id : ReaderIds()) {
    // insert's second is false when the name was already in the set.
    EXPECT_TRUE(names.insert(id.name).second) << "duplicate name " << id.name;
    EXPECT_TRUE(IsSupportedReader(id.vendorId, id.productId));
  }
  // The pair 0000:0000 is not in the table.
  EXPECT_FALSE(IsSupportedReader(0x0000, 0x0000));
}

// The comments are read by a technician: a bracket inside a bracket reads badly.
TEST(DeviceIds, RulesCommentsNestNoBrackets) {
  // The text is checked both without and with a source file list, since a list adds to the comment
  // lines.
  for (const std::string& rules :
       {MakeUdevRules(BuiltInReaderIds()), MakeUdevRules(BuiltInReaderIds(), {"/a"})}) {
    std::istringstream lines(rules);
    std::string line;
    while (std::getline(lines, line)) {
      int depth = 0, deepest = 0;
      for (char c : line) {
        // "(a (b))" reaches depth 2 and fails. A stray ')' drives depth below zero but leaves
        // deepest as it was.
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        deepest = std::max(deepest, depth);
      }
      EXPECT_LE(deepest, 1) << line;
    }
  }
}
