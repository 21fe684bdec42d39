#include "readerlink/platform/hidapi_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sim/hid_sim.h"

using namespace readerlink;
namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/hidapitest-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A vendor-defined reader interface without report ids: 8 bytes in, 8 bytes out, 2 bytes feature.
const Bytes kReader9{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01,
                     0x81, 0x02, 0x09, 0x02, 0x91, 0x02, 0x95, 0x02, 0x09, 0x03, 0xB1, 0x02, 0xC0};

}  // namespace

TEST(HidapiPlatform, EnumeratingAnAbsentIdGivesNothing) {
  // 1209:000F lies in the range kept for testing; no machine running the tests carries it.
  EXPECT_TRUE(HidapiPlatform().Enumerate(0x1209, 0x000F).empty());
}

TEST(HidapiPlatform, FailedOpenCarriesTheSystemsReason) {
  std::string error;
  EXPECT_EQ(HidapiPlatform().Open("/nonexistent/hidraw99", error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
  error.clear();
  EXPECT_EQ(HidapiPlatform().Open("", error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(HidapiPlatform, PathsThatAreNoHidrawNodeAreRefusedBeforeOpening) {
  TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  const std::vector<std::string> paths{"/dev/null", "/dev/zero", (tmp.path() / "file").string(),
                                       tmp.path().string()};
  for (const auto& path : paths) {
    std::string error;
    EXPECT_EQ(HidapiPlatform().Open(path, error), nullptr) << path;
    EXPECT_EQ(error, "not a HID device (no hidraw node)") << path;
  }
}

TEST(HidapiPlatform, DefaultPlatformIsHidapiUntilAnotherIsInstalled) {
  EXPECT_EQ(&GetHidPlatform(), &HidapiPlatform());
  {
    sim::ScopedSimHid sim;
    EXPECT_EQ(&GetHidPlatform(), &sim.platform());
  }
  EXPECT_EQ(&GetHidPlatform(), &HidapiPlatform());
}

TEST(HidapiPlatform, FindsTheSysfsDescriptorOfAHidrawNode) {
  TempDir tmp;
  const fs::path link = tmp.path() / "reader0";
  fs::create_symlink("/dev/null", link);
  struct Case {
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"/nonexistent/hidraw7", "/sys/class/hidraw/hidraw7/device/report_descriptor"},
      {"/nonexistent/hidraw12", "/sys/class/hidraw/hidraw12/device/report_descriptor"},
      // A character device under another name (a udev symlink, say) is found by its device number.
      {"/dev/null", "/sys/dev/char/1:3/device/report_descriptor"},
      {link.string(), "/sys/dev/char/1:3/device/report_descriptor"},
      {"/nonexistent/hidraw", ""},
      {"/nonexistent/hidraw7x", ""},
      {"/nonexistent/tty0", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportDescriptorSysfsPath(c.path), c.expected) << c.path;
}

TEST(HidapiPlatform, ReportLengthsComeFromTheDescriptorFile) {
  TempDir tmp;
  const fs::path good = tmp.path() / "good";
  WriteFile(good, kReader9);
  HidReportLengths lengths;
  std::string error;
  ASSERT_TRUE(LoadReportLengths(good, lengths, error)) << error;
  EXPECT_EQ(lengths.input, 9);
  EXPECT_EQ(lengths.output, 9);
  EXPECT_EQ(lengths.feature, 3);

  const fs::path cut = tmp.path() / "cut";
  WriteFile(cut, Bytes(kReader9.begin(), kReader9.end() - 3));
  const fs::path huge = tmp.path() / "huge";
  WriteFile(huge, Bytes(5000, 0x00));
  for (const auto& bad : {cut, huge, tmp.path() / "missing"}) {
    error.clear();
    EXPECT_FALSE(LoadReportLengths(bad, lengths, error)) << bad;
    EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
  }
  error.clear();
  LoadReportLengths(tmp.path() / "missing", lengths, error);
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(HidapiPlatform, WideStringsBecomeUtf8) {
  struct Case {
    const wchar_t* in;
    std::string out;
  };
  const wchar_t invalid[] = {L'a', static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xD800), L'b', 0};
  const std::vector<Case> cases{
      {L"Card Reader", "Card Reader"},
      {L"\u00e9\u8bfb\u5361\u5668", "\xc3\xa9\xe8\xaf\xbb\xe5\x8d\xa1\xe5\x99\xa8"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},
      {invalid,
       "a\xef\xbf\xbd\xef\xbf\xbd"
       "b"},
      {L"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WideToUtf8(c.in), c.out);
}

// A device without a watch descriptor of its own is judged by its node. A node that merely exists under the
// name is not enough: another device (a reader enumerated anew) may have taken it. The name is a symlink
// here, as udev makes them, so the test can put another node under it.
TEST(HidapiPlatform, ANodeThatNoLongerHoldsTheOpenedDeviceCountsAsGone) {
  TempDir dir;
  const std::string name = (dir.path() / "reader0").string();
  const auto pointAt = [&](const fs::path& target) {
    fs::remove(name);
    fs::create_symlink(target, name);
  };
  pointAt("/dev/null");
  const std::optional<NodeIdentity> opened = NodeIdentityOf(name);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened, NodeIdentityOf("/dev/null"));
  EXPECT_NE(opened->device, 0u);

  EXPECT_FALSE(NodeNoLongerHolds(name, *opened)) << "the same node";
  pointAt("/dev/zero");
  EXPECT_TRUE(NodeNoLongerHolds(name, *opened)) << "another device under the name";
  fs::remove(name);
  EXPECT_TRUE(NodeNoLongerHolds(name, *opened)) << "no node";
  pointAt("/dev/null");
  EXPECT_FALSE(NodeNoLongerHolds(name, *opened)) << "the same node again";

  // A node made anew under the same name, even with the same device number, is another node.
  const std::string file = (dir.path() / "node").string();
  WriteFile(file, {1});
  const std::optional<NodeIdentity> first = NodeIdentityOf(file);
  ASSERT_TRUE(first);
  const std::string keep = (dir.path() / "kept").string();
  fs::rename(file, keep);  // keeps the first inode in use, so the new file cannot get its number
  WriteFile(file, {1});
  EXPECT_TRUE(NodeNoLongerHolds(file, *first));

  // The descriptor's identity is the node's it was opened on.
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(NodeIdentityOf(fd), NodeIdentityOf("/dev/null"));
  ::close(fd);
}
