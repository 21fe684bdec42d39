// Tolvane with reader ids from a reader-ids.conf or a --reader-ids file: the settings are read from a
// simulated MCR reader that carries only those ids; a bad file is told in one box.
#include <QLabel>

#include "configutil/reader_ids_box.h"
#include "tests/configutil/tolvane_test_support.h"
#include "tests/readerlink/reader_ids_test_support.h"
#include "tests/support/box_on_screen.h"

namespace tolvanetest {
namespace {

using readeridtest::ScopedReaderIdConfig;

const std::string kConf = "[mcr2]\nvendor = 7E57\nproduct = 0x42\n";

class TolvaneReaderIds : public TolvaneTest {
 protected:
  void AddConfiguredReader() {
    auto model = std::make_shared<sim::McrModel>(sim::McrModel::Layout::Zv520);
    sim::McrState state;
    state.trackMode = 2;
    state.errorCode = "CFG";
    model->SetState(state);
    sim::SimHidDeviceConfig c;
    c.path = "/dev/hidraw-configured";
    c.vendorId = 0x7E57;
    c.productId = 0x0042;
    c.featureLength = 32;
    c.product = "ZV-520U";
    c.releaseNumber = 0x0906;
    hid_.platform().AddDevice(c, model);
  }

  ScopedReaderIdConfig ids_;
};

TEST_F(TolvaneReaderIds, SettingsAreReadFromAReaderWithConfiguredIds) {
  const std::string given = ids_.WriteFile("given.conf", kConf);
  ids_.WriteConf("home", kConf);
  AddConfiguredReader();
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--reader-ids", given}}) {
    SCOPED_TRACE(args.empty() ? "reader-ids.conf" : "--reader-ids");
    if (!args.empty()) std::filesystem::remove(ids_.Dir("home") + "/card-readers/reader-ids.conf");
    readerlink::InstallReaderIds(readerlink::BuiltInReaderIds());
    ASSERT_TRUE(ScopedReaderIdConfig::Start(args).errors.empty());
    auto d = Open();
    EXPECT_EQ(d->m_strModel, "ZV-520U");
    EXPECT_EQ(qobject_cast<QLabel*>(d->Control(CVarnelDlg::IDC_VERSION))->text(), "VER 0.906");
    EXPECT_EQ(d->m_nTrackMode, 2);
    EXPECT_EQ(d->m_strErrorCode, "CFG");
    EXPECT_TRUE(recorded.boxes.empty());
  }
}

TEST_F(TolvaneReaderIds, ABadFileIsToldInOneBoxAndTheEntriesThatParsedAreUsed) {
  const std::string conf = ids_.WriteConf("home", "[mcr1]\nvendor = 7E57\nmodel = 3\n" + kConf);
  const readerlink::ReaderIdStart start = ScopedReaderIdConfig::Start({});
  ShowReaderIdErrors(nullptr, start.errors);
  ASSERT_EQ(recorded.boxes.size(), 1u);
  const QString file = QString::fromStdString(conf);
  EXPECT_EQ(recorded.boxes[0],
            QStringLiteral("Reader ids: these lines could not be used, so the readers they "
                           "name may not be found. Everything else in the files is in "
                           "effect.\n\n") +
                file + QStringLiteral(":1: [mcr1] has no product\n") + file +
                QStringLiteral(":3: unknown key 'model' (vendor or product expected)"));
  recorded.boxes.clear();
  AddConfiguredReader();
  auto d = Open();
  EXPECT_EQ(d->m_strErrorCode, "CFG");
}

// On the real desktop: many long error lines stay on the screen and OK in reach (on the screen of this run).
TEST(TolvaneReaderIdBox, ManyErrorLinesFitTheScreenAndOkStaysInReach) {
  boxtest::ExpectErrorBoxesFitTheScreen(
      [](const std::vector<std::string>& lines) { ShowReaderIdErrors(nullptr, lines); });
}

// The same on each screen size technicians use, large ones included: there the box wraps its lines at a
// width of its own, far narrower than the screen.
TEST(TolvaneReaderIdBox, ManyErrorLinesFitEveryScreenSize) {
  boxtest::RunOnEachScreen(QStringLiteral("TolvaneReaderIdBox.ManyErrorLinesFitTheScreenAndOkStaysInReach"));
}

}  // namespace
}  // namespace tolvanetest
