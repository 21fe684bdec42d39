// JW640 with reader ids from a reader-ids.conf or a --reader-ids file: Find Device finds a simulated reader
// that carries only those ids; a bad file is told in one box.
#include "readerlink/hid_transport.h"
#include "setup/jw_reader_ids_box.h"
#include "tests/readerlink/reader_ids_test_support.h"
#include "tests/setup/jw_test_support.h"
#include "tests/support/box_on_screen.h"

namespace jwtest {
namespace {

using readeridtest::ScopedReaderIdConfig;

const std::string kConf = "[jw]\nvendor = 0x0C2E\nproduct = 0x0B61\n";

class JwReaderIds : public JwDialogTest {
 protected:
  std::shared_ptr<sim::SimHidDevice> AddConfiguredReader(const std::string& path) {
    sim::SimHidDeviceConfig c;
    c.path = path;
    c.vendorId = 0x0C2E;
    c.productId = 0x0B61;
    c.releaseNumber = 0x0321;
    return sim.platform().AddDevice(c, std::make_shared<sim::JwModel>());
  }

  ScopedReaderIdConfig ids_;
};

TEST_F(JwReaderIds, FindDeviceUsesTheConfiguredIdsInPlaceOfTheBuiltInOnes) {
  const std::string given = ids_.WriteFile("given.conf", kConf);
  ids_.WriteConf("sys2", kConf);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--reader-ids", given}}) {
    SCOPED_TRACE(args.empty() ? "reader-ids.conf" : "--reader-ids");
    if (!args.empty()) std::filesystem::remove(ids_.Dir("sys2") + "/card-readers/reader-ids.conf");
    readerlink::InstallReaderIds(readerlink::BuiltInReaderIds());
    // A device with the built-in ids is no JW reader once the file gives the real ones.
    auto builtIn = AddReader(std::make_shared<sim::JwModel>(), "/dev/hidraw-builtin");
    ASSERT_TRUE(ScopedReaderIdConfig::Start(args).errors.empty());
    auto reader = AddConfiguredReader("/dev/hidraw-configured");

    auto dlg = Connected();
    EXPECT_EQ(dlg->StatusText(), QStringLiteral("设备已连接,ver321"));
    EXPECT_EQ(reader->OpenCount(), 1);
    EXPECT_EQ(builtIn->OpenCount(), 0);
    // And it is used: Set Device sends it the format, and it takes it.
    recorded.boxes.clear();
    dlg->OnBnClickedSetDevice();
    EXPECT_EQ(reader->WrittenReports().size(), 1u);
    EXPECT_EQ(dlg->StatusText(), Zh(jwtext::kSetOk));
    dlg.reset();
    sim.platform().RemoveDevice("/dev/hidraw-configured");
    sim.platform().RemoveDevice("/dev/hidraw-builtin");
  }
}

TEST_F(JwReaderIds, ABadFileIsToldInOneBoxAndTheEntriesThatParsedAreUsed) {
  const std::string conf = ids_.WriteConf("home", "[hid1]\nvendor = 0x1\nproduct = 0x12345\n" + kConf);
  const readerlink::ReaderIdStart start = ScopedReaderIdConfig::Start({});
  ShowReaderIdErrors(nullptr, start.errors);
  ASSERT_EQ(recorded.boxes.size(), 1u);
  EXPECT_EQ(recorded.boxes[0].text, Zh(jwtext::kReaderIdErrors) + QStringLiteral("\n\n") +
                                        QString::fromStdString(conf) +
                                        QStringLiteral(":3: id '0x12345' is above 0xFFFF"));
  auto reader = AddConfiguredReader("/dev/hidraw-configured");
  auto dlg = Connected();
  EXPECT_EQ(reader->OpenCount(), 1);
}

// On the real desktop: many long error lines stay on the screen and OK in reach (on the screen of this run).
TEST(JwReaderIdBox, ManyErrorLinesFitTheScreenAndOkStaysInReach) {
  boxtest::ExpectErrorBoxesFitTheScreen(
      [](const std::vector<std::string>& lines) { ShowReaderIdErrors(nullptr, lines); });
}

// The same on each screen size technicians use, large ones included: there the box wraps its lines at a
// width of its own, far narrower than the screen.
TEST(JwReaderIdBox, ManyErrorLinesFitEveryScreenSize) {
  boxtest::RunOnEachScreen(QStringLiteral("JwReaderIdBox.ManyErrorLinesFitTheScreenAndOkStaysInReach"));
}

}  // namespace
}  // namespace jwtest
