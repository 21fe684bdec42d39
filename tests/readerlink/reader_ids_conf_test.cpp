// The reader id file: its format and errors, the lookup through the XDG folders, --reader-ids, and the
// table that enumeration and the udev rules then read.
#include "readerlink/reader_ids_conf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "readerlink/device_ids.h"
#include "readerlink/hid_transport.h"
#include "sim/hid_sim.h"
#include "tests/readerlink/reader_ids_test_support.h"

using namespace readerlink;
using readeridtest::ScopedReaderIdConfig;

namespace {

// An entry reduced to comparable fields, so whole lists compare in one EXPECT_EQ. The defaulted ==
// compares name, vendor and product in turn.
struct Pair {
  std::string name;
  std::uint16_t vendor;
  std::uint16_t product;
  bool operator==(const Pair&) const = default;
};

// Keeps the file's order, so the expectations also check the order in which entries were taken.
std::vector<Pair> Pairs(const std::vector<ReaderId>& ids) {
  std::vector<Pair> out;
  for (const ReaderId& id : ids) out.push_back({id.name, id.vendorId, id.productId});
  return out;
}

// On a name missing from the installed table, it records a failure and returns an empty Pair. The
// comparison that follows then fails too, instead of dereferencing null.
Pair InEffect(const char* name) {
  const ReaderId* id = FindReaderId(name);
  EXPECT_NE(id, nullptr) << name;
  return id ? Pair{id->name, id->vendorId, id->productId} : Pair{};
}

// Scans the built-in list; the conversion to std::string compares names by content rather than by
// pointer.
Pair BuiltIn(const char* name) {
  for (const ReaderId& id : BuiltInReaderIds())
    if (std::string(id.name) == name) return {id.name, id.vendorId, id.productId};
  ADD_FAILURE() << name;
  return {};
}

// One parse case: a description, the file text, the entries expected in file order, and the error
// lines expected.
struct ParseCase {
  const char* what;
  const char* text;
  std::vector<Pair> entries;
  std::vector<std::string> errors;
};

// The cases are built once in a function-local static and shared by every call. Errors carry "F",
// the name each case passes, and the line number. Several cases show the parser's rules. Values
// are hex with or without 0x and with any number of leading zeros. Group names are trimmed but
// matched by case, so [HID1] is unknown. A bad number only gives its own error, not a further "has
// no" error. Errors are listed by line even when found later.
const std::vector<ParseCase>& ParseCases() {
  // In the overflow case, the 49-F value is echoed as "0x" plus 38 F's, 40 characters, followed by
  // "...". The 24-digit value of 1 is taken, so digit count alone never refuses a number.
  static const std::vector<ParseCase> cases = {
      {"every entry, 0x optional, either case, comments and CRLF",
       "# the shop's readers\r\n"
       "[hid1]\r\nvendor = 0x0C2E\r\nproduct = 0x0b61\r\n"
       "; second kind\n[hid2]\nvendor=c2e\nproduct=00B62\n"
       "[mcr1]\n  vendor =  0X1234 \nproduct = 1\n"
       "[mcr2]\nvendor = 1234\nproduct = 2\n[mcr3]\nvendor = 1234\nproduct = 3\n"
       "[ mcr-ibutton ]\nvendor = 1234\nproduct = ffff\n"
       "[jw]\nproduct = 0B61\nvendor = 0C2E",
       {{"hid1", 0x0C2E, 0x0B61},
        {"hid2", 0x0C2E, 0x0B62},
        {"mcr1", 0x1234, 0x0001},
        {"mcr2", 0x1234, 0x0002},
        {"mcr3", 0x1234, 0x0003},
        {"mcr-ibutton", 0x1234, 0xFFFF},
        {"jw", 0x0C2E, 0x0B61}},
       {}},
      {"empty file", "", {}, {}},
      {"bad numbers",
       "[hid1]\nvendor = 12G4\nproduct = 1\n[hid2]\nvendor = 0x\nproduct = -1\n[mcr1]\nvendor = \nproduct = "
       "1\n"
       "[mcr2]\nvendor = 0x12 # note\nproduct = 2",
       {},
       {"F:2: bad number '12G4' (hex digits expected, 0x optional)",
        "F:5: bad number '0x' (hex digits expected, 0x optional)",
        "F:6: bad number '-1' (hex digits expected, 0x optional)",
        "F:8: bad number '' (hex digits expected, 0x optional)",
        "F:11: bad number '0x12 # note' (hex digits expected, 0x optional)"}},
      {"ids above 0xFFFF, however many digits",
       "[hid1]\nvendor = 0x10000\nproduct = 1\n[hid2]\nvendor = 1\nproduct = "
       "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\n[mcr1]\nvendor = "
       "000000000000000000000001\nproduct = 2",
       {{"mcr1", 0x0001, 0x0002}},
       {"F:2: id '0x10000' is above 0xFFFF", "F:6: id '0x" + std::string(38, 'F') + "...' is above 0xFFFF"}},
      {"unknown entry: its keys are skipped, the next group counts again",
       "[hid3]\nvendor = 1\nproduct = 2\n[HID1]\n[hid2]\nvendor = 1\nproduct = 2",
       {{"hid2", 0x0001, 0x0002}},
       {"F:1: unknown entry [hid3] (known: hid1, hid2, mcr1, mcr2, mcr3, mcr-ibutton, jw)",
        "F:4: unknown entry [HID1] (known: hid1, hid2, mcr1, mcr2, mcr3, mcr-ibutton, jw)"}},
      {"unknown key, key outside a group, line that is neither",
       "vendor = 1\n[hid1]\nvendor = 1\nproduct = 2\nserial = 3\nfoo\n[hid2",
       {{"hid1", 0x0001, 0x0002}},
       {"F:1: 'vendor' is outside an [entry] group", "F:5: unknown key 'serial' (vendor or product expected)",
        "F:6: expected [entry] or key = value, found 'foo'", "F:7: expected [entry], found '[hid2'"}},
      {"missing vendor or product: the half entry is not taken",
       "[hid1]\nvendor = 1\n[hid2]\nproduct = 2\n[jw]\n",
       {},
       {"F:1: [hid1] has no product", "F:3: [hid2] has no vendor", "F:5: [jw] has no vendor and product"}},
      {"errors come in line order",
       "[hid1]\nserial = 2\nvendor = 1\n",
       {},
       {"F:1: [hid1] has no product", "F:2: unknown key 'serial' (vendor or product expected)"}},
      {"given twice: the first stands",
       "[hid1]\nvendor = 1\nvendor = 2\nproduct = 3\n[hid1]\nvendor = 4\nproduct = 5",
       {{"hid1", 0x0001, 0x0003}},
       {"F:3: vendor is given twice in [hid1]", "F:5: [hid1] is given twice"}},
      {"control bytes are not shown as they stand",
       "[hid1]\nvendor = \x1b[2J\nproduct = 1",
       {},
       {"F:2: bad number '?[2J' (hex digits expected, 0x optional)"}},
      {"a byte-order mark before the first group is skipped",
       "\xEF\xBB\xBF[hid1]\nvendor = 1\nproduct = 2\nfoo",
       {{"hid1", 0x0001, 0x0002}},
       {"F:4: expected [entry] or key = value, found 'foo'"}},
      {"a byte-order mark before a comment is skipped", "\xEF\xBB\xBF# readers\r\n", {}, {}},
      // Two files put together: the second one's mark is not at the start, and shown as it stands it would
      // be invisible.
      {"a byte-order mark inside the file is named, a group line's keys go with it",
       "[hid1]\nvendor = 1\nproduct = 2\n\xEF\xBB\xBF[hid2]\nvendor = 3\nproduct = 4\n"
       "[mcr1]\n\xEF\xBB\xBFvendor = 5\nproduct = 6\nvendor = 0x\xEF\xBB\xBF"
       "7\n# \xEF\xBB\xBF comment\n",
       {{"hid1", 0x0001, 0x0002}},
       {"F:4: a byte-order mark (bytes EF BB BF) inside the line; it belongs only at the start of the file",
        "F:7: [mcr1] has no vendor",
        "F:8: a byte-order mark (bytes EF BB BF) inside the line; it belongs only at the start of the file",
        "F:10: a byte-order mark (bytes EF BB BF) inside the line; it belongs only at the start of the "
        "file"}},
  };
  // Returned by reference, which is valid because the static lives for the whole run.
  return cases;
}

}  // namespace

TEST(ReaderIdFile, ParsesEntriesAndSaysWhatIsWrongLineByLine) {
  // Each case parses in memory; no file is read.
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.what);
    const ReaderIdFile file = ParseReaderIdFile(c.text, "F");
    // Entries of an unknown group, or of a group missing a key, never appear here. The "given
    // twice" case keeps only the first value.
    EXPECT_EQ(Pairs(file.entries), c.entries);
    EXPECT_EQ(file.errors, c.errors);
  }
}

// Each case's error count is checked against the cap kMaxReaderIdErrorsPerFile. When there are
// more errors than the cap, one last line says the rest are not listed.
TEST(ReaderIdFile, ManyErrorsListTheFirstOnesByLine) {
  // Every line of this text is an error of its own.
  const auto garbage = [](int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "garbage\n";
    return text;
  };
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> head;  // listed before the garbage lines
    // Once the head is listed, the garbage errors run from this line up to the cap.
    int firstGarbage;               // the line of the first garbage listed
    // Whether the "further errors" line is expected.
    bool cut;
  } cases[] = {
      {"a file of garbage", garbage(500), {}, 1, true},
      {"as many errors as are listed", garbage(20), {}, 1, false},
      // The group's missing key is found at its end, after the errors of the 30 lines inside it.
      {"a group's error found late",
       "[hid1]\nvendor = 1\n" + garbage(30),
       {"F:1: [hid1] has no product"},
       3,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> expected = c.head;
    // Fills expected up to the cap, one garbage line per step, starting at firstGarbage.
    for (int line = c.firstGarbage; expected.size() < kMaxReaderIdErrorsPerFile; ++line)
      expected.push_back("F:" + std::to_string(line) + ": expected [entry] or key = value, found 'garbage'");
    if (c.cut) expected.push_back("F: further errors are not listed");
    EXPECT_EQ(ParseReaderIdFile(c.text, "F").errors, expected);
  }
}

// The newline and the ESC byte in the name each show as '?'. This holds for the per-line errors,
// the cut line, and errors from reading the file.
TEST(ReaderIdFile, FileNamesInErrorLinesHaveNoControlBytes) {
  std::string text = "[hid1]\n";
  for (int i = 0; i < 30; ++i) text += "garbage\n";
  // 30 garbage lines plus the group error make 31 errors, over the cap, so the cut line is
  // present.
  const ReaderIdFile parsed = ParseReaderIdFile(text, "a\nb\x1b.conf");
  ASSERT_EQ(parsed.errors.size(), kMaxReaderIdErrorsPerFile + 1);
  EXPECT_EQ(parsed.errors.front(), "a?b?.conf:1: [hid1] has no vendor and product");
  EXPECT_EQ(parsed.errors.back(), "a?b?.conf: further errors are not listed");

  // The second argument of ReadReaderIdFile says whether a missing file is allowed. With false, a
  // missing file is reported; with true, as at 485, it is silent.
  ScopedReaderIdConfig cfg;
  const std::string dir = cfg.Dir("home");
  EXPECT_EQ(ReadReaderIdFile(dir + "/line\nbreak.conf", false).errors,
            std::vector<std::string>{dir + "/line?break.conf: cannot be read: No such file or directory"});
  std::filesystem::create_directories(dir + "/tab\tfolder");
  EXPECT_EQ(ReadReaderIdFile(dir + "/tab\tfolder", true).errors,
            std::vector<std::string>{dir + "/tab?folder: is not a regular file"});
}

// Neither a missing file nor a folder, FIFO or oversized file may stop the start: each gives one
// error line.
TEST(ReaderIdFile, FilesThatCannotBeReadAreErrorsNeverAHang) {
  ScopedReaderIdConfig cfg;
  const std::string dir = cfg.Dir("home");
  std::filesystem::create_directories(dir + "/a-folder");
  const std::string fifo = dir + "/a-fifo";
  // Nothing writes to this FIFO, so reading it would wait. The case expects the not-a-regular-file
  // error instead.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // One byte over the bound.
  const std::string big = cfg.WriteFile("home/big.conf", std::string(kMaxReaderIdFileBytes + 1, '#'));

  EXPECT_EQ(ReadReaderIdFile(dir + "/nothing.conf", false).errors,
            std::vector<std::string>{dir + "/nothing.conf: cannot be read: No such file or directory"});
  EXPECT_TRUE(ReadReaderIdFile(dir + "/nothing.conf", true).errors.empty());
  EXPECT_EQ(ReadReaderIdFile(dir + "/a-folder", true).errors,
            std::vector<std::string>{dir + "/a-folder: is not a regular file"});
  EXPECT_EQ(ReadReaderIdFile(fifo, true).errors, std::vector<std::string>{fifo + ": is not a regular file"});
  EXPECT_EQ(ReadReaderIdFile(big, true).errors, std::vector<std::string>{big + ": is larger than 64 KiB"});
  // A file that a comment line fills up to the bound is still read.
  const std::string full = cfg.WriteFile(
      "home/full.conf", "[hid1]\nvendor=1\nproduct=2\n#" + std::string(kMaxReaderIdFileBytes - 28, '#'));
  const ReaderIdFile read = ReadReaderIdFile(full, true);
  EXPECT_TRUE(read.errors.empty());
  EXPECT_EQ(Pairs(read.entries), (std::vector<Pair>{{"hid1", 1, 2}}));
}

// ScopedReaderIdConfig points XDG_CONFIG_HOME at "home" and XDG_CONFIG_DIRS at "sys1" then "sys2".
// The user's folder is always looked in first.
TEST(ReaderIdLookup, FoldersComeFromTheXdgVariablesWithTheirDefaults) {
  ScopedReaderIdConfig cfg;
  const std::string tail = "/card-readers/reader-ids.conf";
  EXPECT_EQ(ReaderIdFilePaths(), (std::vector<std::string>{cfg.Dir("home") + tail, cfg.Dir("sys1") + tail,
                                                           cfg.Dir("sys2") + tail}));
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CONFIG_DIRS");
  ::setenv("HOME", "/home/tech", 1);
  // With both variables unset, the defaults are $HOME/.config and /etc/xdg.
  EXPECT_EQ(ReaderIdFilePaths(), (std::vector<std::string>{"/home/tech/.config" + tail, "/etc/xdg" + tail}));
  // Relative folders are not used; an empty list means the default.
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  ::setenv("XDG_CONFIG_DIRS", "", 1);
  EXPECT_EQ(ReaderIdFilePaths(), (std::vector<std::string>{"/home/tech/.config" + tail, "/etc/xdg" + tail}));
  ::setenv("XDG_CONFIG_DIRS", "rel::/opt/xdg:", 1);
  // "rel", the empty entry and the trailing empty entry are dropped. /opt/xdg remains, so /etc/xdg
  // is not added.
  EXPECT_EQ(ReaderIdFilePaths(), (std::vector<std::string>{"/home/tech/.config" + tail, "/opt/xdg" + tail}));
  // A folder named twice, or the user's own folder in the list, is looked in once.
  ::setenv("XDG_CONFIG_DIRS", "/opt/xdg:/home/tech/.config:/opt/xdg", 1);
  EXPECT_EQ(ReaderIdFilePaths(), (std::vector<std::string>{"/home/tech/.config" + tail, "/opt/xdg" + tail}));
  // ... however it is written: trailing, doubled and "." steps name the same folder.
  ::setenv("XDG_CONFIG_HOME", "/home/tech/.config/", 1);
  ::setenv("XDG_CONFIG_DIRS", "/opt/xdg:/opt/xdg/:/opt//xdg/.:/home/tech/.config:/home/tech/./.config//:/",
           1);
  // "/" as a folder gives "/" plus tail, which normalises to tail itself.
  EXPECT_EQ(ReaderIdFilePaths(),
            (std::vector<std::string>{"/home/tech/.config" + tail, "/opt/xdg" + tail, tail}));
  ::setenv("XDG_CONFIG_HOME", "/home/tech/.config", 1);
  ::setenv("XDG_CONFIG_DIRS", "/home/tech/.config/", 1);
  // The list names only the user's folder, so after de-duplication one path remains and /etc/xdg
  // does not come back.
  EXPECT_EQ(ReaderIdFilePaths(), (std::vector<std::string>{"/home/tech/.config" + tail}));
}

// Each entry is taken from the first file that gives it without error. A file's broken entry lets
// a later file give that entry, and entries no file gives stay built-in.
TEST(ReaderIdLookup, FirstFileWinsEntryByEntryAndTheRestKeepTheirBuiltInIds) {
  ScopedReaderIdConfig cfg;
  const std::string user = cfg.WriteConf("home", "[hid1]\nvendor = 0xAAAA\nproduct = 0x0001\n");
  // Not taken for hid1 (the user's file gave it); a broken hid2 lets the next file's hid2 through.
  const std::string sys1 = cfg.WriteConf("sys1",
                                         "[hid1]\nvendor = 0xBBBB\nproduct = 0x0001\n"
                                         "[hid2]\nvendor = 0xBBBB\nproduct = 0xZZ\n"
                                         "[mcr1]\nvendor = 0xBBBB\nproduct = 0x0003\n");
  const std::string sys2 = cfg.WriteConf("sys2",
                                         "[mcr1]\nvendor = 0xCCCC\nproduct = 0x0003\n"
                                         "[hid2]\nvendor = 0xCCCC\nproduct = 0x0002\n");
  const ReaderIdStart start = ScopedReaderIdConfig::Start({});
  // A start that may go on has no exit code.
  EXPECT_FALSE(start.exitCode);
  EXPECT_EQ(start.errors,
            std::vector<std::string>{sys1 + ":6: bad number '0xZZ' (hex digits expected, 0x optional)"});
  EXPECT_EQ(InEffect("hid1"), (Pair{"hid1", 0xAAAA, 0x0001}));
  EXPECT_EQ(InEffect("mcr1"), (Pair{"mcr1", 0xBBBB, 0x0003}));
  EXPECT_EQ(InEffect("hid2"), (Pair{"hid2", 0xCCCC, 0x0002}));
  for (const char* name : {"mcr2", "mcr3", "mcr-ibutton", "jw"}) EXPECT_EQ(InEffect(name), BuiltIn(name));
  // Empty because no --reader-ids was given.
  EXPECT_EQ(ReaderIdFileOption(), "");

  // What the lists hand out follows the table in effect.
  EXPECT_EQ(ReaderIdsOf(ReaderFamily::Mcr).at(0).vendorId, 0xBBBB);
  EXPECT_TRUE(IsSupportedReader(0xAAAA, 0x0001));
  // Once mcr1 is replaced, its built-in ids are no longer recognised.
  EXPECT_FALSE(IsSupportedReader(BuiltIn("mcr1").vendor, BuiltIn("mcr1").product));
  // All three files gave an entry, so the header lists them in lookup order.
  const std::string rules = MakeUdevRules(ReaderIds(), LoadReaderIdTable(ReaderIdFilePaths(), true).sources);
  EXPECT_NE(rules.find("#   " + user + "\n#   " + sys1 + "\n#   " + sys2 + "\n"), std::string::npos) << rules;
  // The rules write ids as four lowercase hex digits: 0xAAAA becomes "aaaa" and 0x0001 becomes
  // "0001".
  EXPECT_NE(rules.find("ATTRS{idVendor}==\"aaaa\", ATTRS{idProduct}==\"0001\""), std::string::npos) << rules;
}

TEST(ReaderIdLookup, AFolderInThePlaceOfTheFileIsSaidAndTheNextFileIsRead) {
  ScopedReaderIdConfig cfg;
  // A folder sits where the user's file would be. It is reported, and sys1 and sys2 are still
  // looked in.
  std::filesystem::create_directories(cfg.Dir("home") + "/card-readers/reader-ids.conf");
  cfg.WriteConf("sys2", "[jw]\nvendor = 0x1111\nproduct = 0x2222\n");
  const ReaderIdStart start = ScopedReaderIdConfig::Start({});
  EXPECT_EQ(start.errors, std::vector<std::string>{cfg.Dir("home") +
                                                   "/card-readers/reader-ids.conf: is not a regular file"});
  EXPECT_EQ(InEffect("jw"), (Pair{"jw", 0x1111, 0x2222}));
}

// With --reader-ids, only the given file is read: hid1 from the home file is ignored.
TEST(ReaderIdLookup, ReaderIdsOptionReplacesTheLookup) {
  ScopedReaderIdConfig cfg;
  cfg.WriteConf("home",
                "[hid1]\nvendor = 0xAAAA\nproduct = 0x0001\n[hid2]\nvendor = 0xAAAA\nproduct = 0x0002\n");
  const std::string given = cfg.WriteFile("given.conf", "[hid2]\nvendor = 0xDDDD\nproduct = 0x0002\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--reader-ids", given}, std::vector<std::string>{"--reader-ids=" + given}}) {
    // Each Start installs its own table, so the built-in one is put back before each form of the
    // option.
    InstallReaderIds(BuiltInReaderIds());
    const ReaderIdStart start = ScopedReaderIdConfig::Start(args);
    EXPECT_TRUE(start.errors.empty());
    EXPECT_EQ(InEffect("hid2"), (Pair{"hid2", 0xDDDD, 0x0002}));
    EXPECT_EQ(InEffect("hid1"), BuiltIn("hid1"));  // not from the lookup's file
    EXPECT_EQ(ReaderIdFileOption(), given);
  }

  // A given file that is missing is an error, never the lookup in silence.
  InstallReaderIds(BuiltInReaderIds());
  // A path in the test folder that was never written.
  const ReaderIdStart missing = ScopedReaderIdConfig::Start({"--reader-ids", cfg.Dir("none.conf")});
  EXPECT_EQ(missing.errors,
            std::vector<std::string>{cfg.Dir("none.conf") + ": cannot be read: No such file or directory"});
  // The failed file leaves the table unchanged.
  EXPECT_EQ(InEffect("hid1"), BuiltIn("hid1"));
  // --reader-ids with nothing after it is reported through errors here, not as a command-line
  // refusal.
  EXPECT_EQ(ScopedReaderIdConfig::Start({"--reader-ids"}).errors,
            std::vector<std::string>{"--reader-ids needs a file name"});
}

// A simulated hidraw device carries ids that no built-in entry is assumed to have.
TEST(ReaderIdLookup, EnumerationFindsAReaderByTheIdsInEffect) {
  ScopedReaderIdConfig cfg;
  sim::ScopedSimHid hid;
  sim::SimHidDeviceConfig c;
  c.path = "/dev/hidraw-configured";
  c.vendorId = 0x5A5A;
  c.productId = 0x0102;
  hid.platform().AddDevice(c, nullptr);
  // The pointer is taken before Start and read again after it. The test relies on it staying valid
  // and showing the ids installed later.
  const ReaderId* hid2 = FindReaderId("hid2");
  ASSERT_NE(hid2, nullptr);
  // HidEnumDev takes the product id first, then the vendor id.
  EXPECT_TRUE(HidEnumDev(hid2->productId, hid2->vendorId).empty());
  // "5a5a" and "102" are read as hex: 0x5A5A and 0x0102, the simulated device's ids.
  cfg.WriteConf("sys1", "[hid2]\nvendor = 5a5a\nproduct = 102\n");
  ScopedReaderIdConfig::Start({});
  EXPECT_EQ(HidEnumDev(hid2->productId, hid2->vendorId), std::vector<std::string>{c.path});
}

namespace {

// Rewinds, reads to the end in 4096-byte chunks with no overall limit, then closes the file.
std::string ReadBack(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

// A start with what it wrote to stdout and stderr.
struct StartOutput {
  ReaderIdStart start;
  std::string out, err;
};

// If either temporary file fails to open, the expectation records it and the result is empty.
StartOutput StartWritingTo(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_TRUE(out && err);
  if (!out || !err) return {};
  StartOutput r;
  r.start = ScopedReaderIdConfig::Start(args, out, err);
  r.out = ReadBack(out);
  r.err = ReadBack(err);
  return r;
}

// Every entry, each with ids of its own.
std::string AllEntries() {
  std::string text;
  unsigned product = 0x100;
  for (const ReaderId& id : BuiltInReaderIds())
    text += "[" + std::string(id.name) + "]\nvendor = 0xABCD\nproduct = " + std::to_string(product++) + "\n";
  return text;
}

}  // namespace

// Before any file is read, sys1 holds garbage, and one case names a missing --reader-ids file.
// Empty errors show that neither was read.
TEST(ReaderIdStart, HelpIsWrittenBeforeAnyFileIsRead) {
  ScopedReaderIdConfig cfg;
  cfg.WriteConf("sys1", "garbage\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
        std::vector<std::string>{"--udev-rules", "--help"},
        std::vector<std::string>{"--reader-ids", cfg.Dir("none.conf"), "-h"}}) {
    SCOPED_TRACE(args.front());
    const StartOutput run = StartWritingTo(args);
    // 0 means exit at once with success, rather than going on.
    EXPECT_EQ(run.start.exitCode, std::optional<int>(0));
    EXPECT_TRUE(run.start.errors.empty());
    EXPECT_EQ(run.out, ScopedReaderIdConfig::kHelp);
    EXPECT_EQ(run.err, "");
  }
}

// The descriptions all start at the same column, two spaces past "--reader-ids FILE".
TEST(ReaderIdStart, ProgramHelpListsTheOwnOptionsThenThoseOfEveryProgram) {
  const ProgramOption own[] = {{"--port PATH", "Serial port."}, {"--simulate", "Simulated readers."}};
  EXPECT_EQ(ProgramHelp("prog", "What it is.", own),
            "Usage: prog [options]\n"
            "What it is.\n"
            "\n"
            "Options:\n"
            "  --port PATH        Serial port.\n"
            "  --simulate         Simulated readers.\n"
            "  --reader-ids FILE  Read the reader USB ids from FILE instead of looking up reader-ids.conf.\n"
            "  --udev-rules       Print the udev rules for the reader ids in effect and exit.\n"
            "  -h, --help         Print these options and exit.\n");
}

// The header names the files that actually gave entries, in lookup order. It adds a line when some
// entries still use built-in ids, or uses the placeholder text when no file gave any.
TEST(ReaderIdStart, UdevRulesHeaderNamesItsSourcesAndTheFileToInstallThemAs) {
  const std::string install =
      "# Install as root: copy to /etc/udev/rules.d/70-card-readers.rules, run\n"
      "# udevadm control --reload && udevadm trigger, then plug the reader in again.\n";
  const std::string someBuiltIn = "# and the built-in ids for the entries they do not give.\n";
  // The files each case writes: folder ("home", "sys1", "sys2", or a file name for --reader-ids) and text.
  struct File {
    std::string where, text;
  };
  const struct {
    const char* what;
    std::vector<File> files;
    bool option;                   // the last file is given with --reader-ids
    // In the second case, sys2's jw is not named because home already gave every entry.
    std::vector<int> sourcesUsed;  // indexes into files, in the order the header names them
    // Whether some entries fall back to built-in ids.
    bool builtInLine;
  } cases[] = {
      {"no file", {}, false, {}, false},
      {"one entry from the lookup", {{"home", "[hid1]\nvendor = 1\nproduct = 2\n"}}, false, {0}, true},
      {"every entry from two files of the lookup",
       {{"home", AllEntries()}, {"sys2", "[jw]\nvendor = 1\nproduct = 2\n"}},
       false,
       {0},
       false},
      {"the entries split over two files",
       {{"sys1", AllEntries().substr(0, AllEntries().find("[mcr2]"))},
        {"sys2", AllEntries().substr(AllEntries().find("[mcr2]"))}},
       false,
       {0, 1},
       false},
      {"every entry in the --reader-ids file", {{"given.conf", AllEntries()}}, true, {0}, false},
      {"one entry in the --reader-ids file",
       {{"given.conf", "[jw]\nvendor = 1\nproduct = 2\n"}},
       true,
       {0},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedReaderIdConfig cfg;
    std::vector<std::string> paths;
    for (const File& f : c.files)
      paths.push_back(f.where.ends_with(".conf") ? cfg.WriteFile(f.where, f.text)
                                                 : cfg.WriteConf(f.where, f.text));
    std::vector<std::string> args = {"--udev-rules"};
    // The --reader-ids case always passes the last file written.
    if (c.option) args.insert(args.end(), {"--reader-ids", paths.back()});
    const StartOutput run = StartWritingTo(args);
    ASSERT_EQ(run.start.exitCode, std::optional<int>(0)) << run.err;

    std::string header =
        "# Card readers: lets the user at the seat open the readers' hidraw nodes without root.\n";
    if (c.sourcesUsed.empty()) {
      header +=
          "# Made from the built-in reader ids, which are placeholders: give your readers' real ids in\n"
          "# card-readers/reader-ids.conf and print the rules again with --udev-rules.\n";
    } else {
      header += "# Made from the reader ids in:\n";
      for (int i : c.sourcesUsed) header += "#   " + paths[static_cast<std::size_t>(i)] + "\n";
      if (c.builtInLine) header += someBuiltIn;
    }
    header += install;
    // The header ends at the first blank line, and the +1 keeps its final newline. With no blank
    // line, npos + 1 wraps to 0 and an empty string is compared.
    EXPECT_EQ(run.out.substr(0, run.out.find("\n\n") + 1), header);
  }
}
