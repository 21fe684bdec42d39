// Choosing a reader's own interface among the HID nodes of its ids, and the reasons for nodes and ports that
// do not open.
#include "readerlink/reader_interfaces.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "readerlink/hid_transport.h"
#include "readerlink/links.h"
#include "readerlink/log.h"
#include "readerlink/serial_port.h"
#include "sim/echo_model.h"
#include "sim/hid_sim.h"
#include "sim/pty_peer.h"

using namespace readerlink;

namespace {

constexpr std::uint16_t kVid = 0x1111;
constexpr std::uint16_t kPid = 0x2222;

// Tests run as root, which opens any file whatever its mode bits. These kernel files refuse a writer even so.
std::string PathDeniedEvenToRoot() {
  for (const char* path : {"/proc/sys/kernel/osrelease", "/sys/kernel/uevent_seqnum"}) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    if (errno == EACCES) return path;
  }
  return {};
}

sim::SimHidDeviceConfig Config(const std::string& path, int input, int output, int feature) {
  sim::SimHidDeviceConfig c;
  c.path = path;
  c.vendorId = kVid;
  c.productId = kPid;
  c.inputLength = input;
  c.outputLength = output;
  c.featureLength = feature;
  return c;
}

TEST(ReaderInterfaces, ReportLengthsFitTheFamilysProtocol) {
  using P = ReaderProtocol;
  const HidReportLengths keyboard{9, 2, 0};
  const struct {
    P protocol;
    HidReportLengths lengths;
    bool fits;
  } cases[] = {
      {P::Frames, {65, 65, 0}, true},  {P::Frames, {9, 9, 0}, true},   {P::Frames, {65, 64, 0}, false},
      {P::Frames, {65, 33, 0}, false}, {P::Frames, keyboard, false},   {P::Jw, {65, 65, 0}, true},
      {P::Jw, {9, 9, 0}, true},        {P::Jw, {2, 4, 0}, true},       {P::Jw, {9, 3, 0}, false},
      {P::Jw, {1, 9, 0}, false},       {P::Jw, keyboard, false},       {P::Feature, {0, 0, 32}, true},
      {P::Feature, {9, 2, 2}, true},   {P::Feature, {9, 2, 1}, false}, {P::Feature, keyboard, false},
      {P::Drawer, {3, 3, 0}, true},    {P::Drawer, {3, 2, 0}, false},  {P::Drawer, {2, 3, 0}, false},
      {P::Drawer, keyboard, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReportLengthsFit(c.protocol, c.lengths), c.fits)
        << static_cast<int>(c.protocol) << " " << c.lengths.input << "/" << c.lengths.output << "/"
        << c.lengths.feature;
}

// Every family's reader, with its keyboard interface listed first under the same ids: only the reader's own
// interface counts, while HidEnumDev still lists both.
TEST(ReaderInterfaces, KeyboardInterfaceOfAReaderIsNeverChosen) {
  const struct {
    ReaderProtocol protocol;
    sim::SimHidDeviceConfig reader;
  } cases[] = {
      {ReaderProtocol::Frames, Config("/dev/hidraw-frames", 65, 65, 0)},
      {ReaderProtocol::Frames, Config("/dev/hidraw-frames9", 9, 9, 0)},
      {ReaderProtocol::Jw, Config("/dev/hidraw-jw", 65, 65, 0)},
      {ReaderProtocol::Feature, Config("/dev/hidraw-mcr", 9, 2, 32)},
      {ReaderProtocol::Drawer, Config("/dev/hidraw-drawer", 3, 3, 0)},
  };
  for (const auto& c : cases) {
    sim::ScopedSimHid sim;
    auto reader = sim.platform().AddTwoInterfaceReader(c.reader, nullptr).reader;
    const std::string keyboard = sim::KeyboardInterfaceOf(c.reader).path;
    EXPECT_EQ(HidEnumDev(kPid, kVid), (std::vector<std::string>{keyboard, c.reader.path}));

    const ReaderInterfaces found = FindReaderInterfaces(kVid, kPid, c.protocol);
    EXPECT_EQ(found.Paths(), std::vector<std::string>{c.reader.path}) << c.reader.path;
    EXPECT_TRUE(found.refused.empty());
    ASSERT_EQ(found.found.size(), 1u);
    EXPECT_EQ(found.found[0].vendorId, kVid);

    OpenedReader opened =
        OpenFirstReaderInterface(std::vector<ReaderId>{{"x", ReaderFamily::Demo, kVid, kPid}}, c.protocol);
    ASSERT_FALSE(IsNoDevice(opened.handle)) << c.reader.path;
    EXPECT_EQ(FindLink(opened.handle, LinkKind::Hid)->path, c.reader.path);
    // The search's own open is the handle: one open, and the search's probe of it closed.
    EXPECT_EQ(reader->OpenCount(), 1);
    EXPECT_EQ(CloseHidDevice(opened.handle), ResultOk);
    EXPECT_EQ(reader->OpenCount(), 0);
  }
}

TEST(ReaderInterfaces, SeveralPairsKeepEnumerationOrderAndInterfacesWithoutLengthsAreKept) {
  sim::ScopedSimHid sim;
  auto other = Config("/dev/hidraw-other", 65, 65, 0);
  other.productId = 0x3333;
  sim.platform().AddDevice(other, nullptr);
  auto foreign = Config("/dev/hidraw-foreign", 65, 65, 0);
  foreign.vendorId = 0x9999;
  sim.platform().AddDevice(foreign, nullptr);
  auto blind = sim.platform().AddDevice(Config("/dev/hidraw-blind", 65, 65, 0), nullptr);
  blind->SetFaults({.failLengths = true});  // may be the reader: opening it for use says what is wrong
  const std::vector<ReaderId> ids = {{"a", ReaderFamily::Demo, kVid, kPid},
                                     {"b", ReaderFamily::Demo, kVid, 0x3333}};
  EXPECT_EQ(FindReaderInterfaces(ids, ReaderProtocol::Frames).Paths(),
            (std::vector<std::string>{"/dev/hidraw-other", "/dev/hidraw-blind"}));
}

// A node that is present but may not be opened (EACCES) is not silently absent: it comes back with the
// system's reason, while HidEnumDev's result stays without it.
TEST(ReaderInterfaces, NodesThatDoNotOpenAreReportedWithTheSystemsReason) {
  sim::ScopedSimHid sim;
  auto locked = sim.platform().AddTwoInterfaceReader(Config("/dev/hidraw5", 65, 65, 0), nullptr).reader;
  locked->SetFaults({.failOpen = true});
  EXPECT_EQ(HidEnumDev(kPid, kVid), std::vector<std::string>{"/dev/hidraw5-keyboard"});

  const ReaderInterfaces found = FindReaderInterfaces(kVid, kPid, ReaderProtocol::Frames);
  EXPECT_TRUE(found.found.empty());
  ASSERT_EQ(found.refused.size(), 1u);
  EXPECT_EQ(found.refused[0].path, "/dev/hidraw5");
  EXPECT_EQ(found.refused[0].reason, "Permission denied");

  OpenedReader opened = OpenFirstReaderInterface(std::vector<ReaderId>{{"x", ReaderFamily::Demo, kVid, kPid}},
                                                 ReaderProtocol::Frames);
  EXPECT_TRUE(IsNoDevice(opened.handle));
  ASSERT_EQ(opened.refused.size(), 1u);
  EXPECT_EQ(opened.refused[0].path, "/dev/hidraw5");

  // Once the user may open it, it is the reader.
  locked->SetFaults({});
  EXPECT_EQ(FindReaderInterfaces(kVid, kPid, ReaderProtocol::Frames).Paths(),
            std::vector<std::string>{"/dev/hidraw5"});
}

// Every search writes the enumeration's size line with the count of reader interfaces found, as the log has
// it for a connect; nodes that did not open are counted on a line of their own.
TEST(ReaderInterfaces, SearchLogsTheEnumerationSize) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("reader_interfaces_log_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  SetLogEnabled(true);
  SetLogFile((dir / "tool.log").c_str());
  auto readLog = [&] {
    std::ifstream in(dir / "tool.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  sim::ScopedSimHid sim;
  const std::vector<ReaderId> both = {{"a", ReaderFamily::Demo, kVid, kPid},
                                      {"b", ReaderFamily::Demo, kVid, 0x3333}};
  struct Step {
    const char* what;
    std::function<void()> plug;  // what comes onto the bus before the search
    std::size_t found;
    int notOpened;
  };
  const Step steps[] = {
      {"nothing present", [] {}, 0, 0},
      {"a reader beside its keyboard interface",
       [&] { sim.platform().AddTwoInterfaceReader(Config("/dev/hidraw1", 65, 65, 0), nullptr); }, 1, 0},
      {"a reader of the other id, and one that may not be opened",
       [&] {
         auto other = Config("/dev/hidraw2", 9, 9, 0);
         other.productId = 0x3333;
         sim.platform().AddDevice(other, nullptr);
         sim.platform().AddDevice(Config("/dev/hidraw3", 65, 65, 0), nullptr)->SetFaults({.failOpen = true});
       },
       2, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.plug();
    const std::size_t before = readLog().size();
    EXPECT_EQ(FindReaderInterfaces(both, ReaderProtocol::Frames).found.size(), step.found);
    const std::string added = readLog().substr(before);
    EXPECT_NE(added.find("[function] HidEnumDev() return size=" + std::to_string(step.found) + "\r"),
              std::string::npos)
        << added;
    if (step.notOpened > 0) {
      EXPECT_NE(added.find("/dev/hidraw3 cannot be opened: Permission denied"), std::string::npos) << added;
      // The count ends its entry: the next entry's line break or the end of the file follows.
      const std::string count =
          "[function] FindReaderInterfaces() not opened=" + std::to_string(step.notOpened);
      const std::size_t at = added.find(count);
      ASSERT_NE(at, std::string::npos) << added;
      const std::size_t after = at + count.size();
      EXPECT_TRUE(after == added.size() || added[after] == '\r') << added;
    } else {
      EXPECT_EQ(added.find("not opened"), std::string::npos) << added;
    }
  }
  SetLogEnabled(false);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(SerialOpenError, LastFailedOpenSaysWhy) {
  EXPECT_TRUE(IsNoDevice(OpenComPort("/nonexistent/ttyS9", 9600)));
  EXPECT_EQ(ComLastOpenError().error, ENOENT);
  EXPECT_EQ(ComLastOpenError().text, "No such file or directory");

  EXPECT_TRUE(IsNoDevice(OpenComPort("/dev/null", 9600)));
  EXPECT_EQ(ComLastOpenError().error, ENOTTY);
  EXPECT_EQ(ComLastOpenError().text, "not a serial port");

  sim::PtyPeer peer(std::make_shared<sim::EchoModel>());
  const DevHandle h = OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_FALSE(IsNoDevice(h));
  EXPECT_EQ(ComLastOpenError().error, 0) << "a successful open leaves no reason behind";
  EXPECT_TRUE(IsNoDevice(OpenComPort(peer.SlavePath().c_str(), 9600)));
  EXPECT_EQ(ComLastOpenError().error, EBUSY);
  CloseComPort(h);

  const std::string denied = PathDeniedEvenToRoot();
  if (denied.empty()) GTEST_SKIP() << "no file here refuses a writer with EACCES";
  EXPECT_TRUE(IsNoDevice(OpenComPort(denied.c_str(), 9600)));
  EXPECT_EQ(ComLastOpenError().error, EACCES);
  EXPECT_EQ(ComLastOpenError().text, "Permission denied");
}

}  // namespace
