// --udev-rules run as a process on each program, with no display: the rules for the ids in effect on
// stdout and exit 0, or the errors on stderr and a non-zero exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readerlink/device_ids.h"
#include "readerlink/reader_ids_conf.h"
#include "tests/programs/program_run.h"
#include "tests/readerlink/reader_ids_test_support.h"

namespace {

using programtest::ProgramRun;
using programtest::Programs;
using programtest::RunProgram;
using readeridtest::ScopedReaderIdConfig;

}  // namespace

TEST(UdevRulesOption, PrintsTheRulesOfTheIdsInEffect) {
  ScopedReaderIdConfig cfg;
  // The ids are written in two spellings, with "0x" and upper case or bare with leading zeros; the
  // rules show both as four lower-case digits.
  const std::string user = cfg.WriteConf("home", "[hid1]\nvendor = 0xABCD\nproduct = 0x1234\n");
  const std::string system = cfg.WriteConf("sys2", "[mcr-ibutton]\nvendor = 0F0F\nproduct = 0002\n");
  const std::string given = cfg.WriteFile("given.conf", "[jw]\nvendor = 0x0c2e\nproduct = 0x0b61\n");

  // What the rules must read: the table each way of giving the ids yields.
  ScopedReaderIdConfig::Start({});
  // The expected text comes from the same MakeUdevRules the programs call, given the table in
  // effect and the files it came from. The programs must therefore pick the same ids and name the
  // same files.
  const std::string lookupRules = readerlink::MakeUdevRules(readerlink::ReaderIds(), {user, system});
  // The built-in table is put back before the second start, so the given file's table starts from
  // it and not from the lookup's table.
  readerlink::InstallReaderIds(readerlink::BuiltInReaderIds());
  ScopedReaderIdConfig::Start({"--reader-ids", given});
  const std::string givenRules = readerlink::MakeUdevRules(readerlink::ReaderIds(), {given});
  // These checks prove that the expected texts hold the written ids. Without them, a table that
  // took none of the files would still match the programs' output.
  ASSERT_NE(lookupRules.find("ATTRS{idVendor}==\"abcd\", ATTRS{idProduct}==\"1234\""), std::string::npos);
  ASSERT_NE(lookupRules.find("ATTRS{idVendor}==\"0f0f\", ATTRS{idProduct}==\"0002\""), std::string::npos);
  ASSERT_NE(givenRules.find("# jw (JW series readers)\nSUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"0c2e\", "
                            "ATTRS{idProduct}==\"0b61\""),
            std::string::npos);

  for (const std::string& exe : Programs()) {
    SCOPED_TRACE(exe);
    // The programs write their stdout and stderr files into the test's directory.
    const ProgramRun lookup = RunProgram(exe, {"--udev-rules"}, cfg.Dir(""));
    EXPECT_EQ(lookup.exitCode, 0);
    EXPECT_EQ(lookup.out, lookupRules);
    EXPECT_EQ(lookup.err, "");
    // With --reader-ids, the rules hold only the given file's ids and name only that file.
    const ProgramRun option = RunProgram(exe, {"--reader-ids", given, "--udev-rules"}, cfg.Dir(""));
    EXPECT_EQ(option.exitCode, 0);
    EXPECT_EQ(option.out, givenRules);
    EXPECT_EQ(option.err, "");
  }
}

TEST(UdevRulesOption, ABadFileEndsWithItsErrorsAndNoRules) {
  ScopedReaderIdConfig cfg;
  const std::string bad = cfg.WriteConf("sys1",
                                        "[hid1]\nvendor = 0x1209\nproduct = 0x10000\n"
                                        "[hid9]\nvendor = 1\nproduct = 1\n");
  const std::string missing = cfg.Dir("missing.conf");
  for (const std::string& exe : Programs()) {
    SCOPED_TRACE(exe);
    // With no option, the lookup finds the bad system file, prints no rules and exits non-zero.
    const ProgramRun lookup = RunProgram(exe, {"--udev-rules"}, cfg.Dir(""));
    EXPECT_NE(lookup.exitCode, 0);
    EXPECT_EQ(lookup.out, "");
    // Each error reads "path:line: message", in file order. The unknown-entry error lists every
    // known name.
    EXPECT_EQ(lookup.err,
              bad + ":3: id '0x10000' is above 0xFFFF\n" + bad +
                  ":4: unknown entry [hid9] (known: hid1, hid2, mcr1, mcr2, mcr3, mcr-ibutton, jw)\n");
    // The "--reader-ids=PATH" form after --udev-rules must work as well. The missing file gives
    // the system's error text.
    const ProgramRun option = RunProgram(exe, {"--udev-rules", "--reader-ids=" + missing}, cfg.Dir(""));
    EXPECT_NE(option.exitCode, 0);
    EXPECT_EQ(option.out, "");
    EXPECT_EQ(option.err, missing + ": cannot be read: No such file or directory\n");
  }
}
