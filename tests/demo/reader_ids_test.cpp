// Tesmar Demo with reader ids from a reader-ids.conf or a --reader-ids file: connect, plug events and the
// device chooser find a simulated reader that carries only those ids; a bad file is told in one box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>

#include "demo/connection.h"
#include "demo/desktop_seams.h"
#include "demo/device_chooser.h"
#include "demo/hotplug.h"
#include "demo/main_window.h"
#include "demo/pages/reader_param_page.h"
#include "demo/port_lister.h"
#include "demo/reader_ids_box.h"
#include "sim/hid_sim.h"
#include "sim/msr_model.h"
#include "tests/demo/demo_test_support.h"
#include "tests/readerlink/reader_ids_test_support.h"
#include "tests/support/box_on_screen.h"

namespace {

using namespace std::chrono_literals;
using readeridtest::ScopedReaderIdConfig;

// Ids that no built-in entry carries.
constexpr std::uint16_t kVendor = 0x4B1D;
constexpr std::uint16_t kProduct = 0x0C0D;
// The [hid2] entry writes its vendor with the 0x prefix and its product without it; both must
// parse to kVendor and kProduct, as the connect test checks.
const std::string kConf = "[hid2]\nvendor = 0x4B1D\nproduct = 0C0D\n";

// The fixture shortens the global connection timings so plug retries and chooser queries finish
// within a test. Each hotplug source the code creates is kept in hotplug_, so a test can announce
// plug events on it.
class DemoReaderIds : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole struct is copied before any field changes, so TearDown can put back every value
    // for the tests that run later.
    saved_ = GetConnectionTimings();
    GetConnectionTimings().plugDelay = 20ms;
    GetConnectionTimings().plugRetryInterval = 20ms;
    GetConnectionTimings().chooserVersionTimeoutMs = 300;
    GetConnectionTimings().chooserIdTimeoutMs = 300;
    // The source is owned by whoever called the factory. hotplug_ only borrows it, and stays null
    // until the factory first runs.
    SetHotplugFactory([this] {
      auto s = std::make_unique<SimHotplugSource>();
      hotplug_ = s.get();
      return s;
    });
  }
  void TearDown() override {
    GetConnectionTimings() = saved_;
    SetHotplugFactory(nullptr);
  }

  // The distinct version string shows that a connect reached this reader and no other: the version
  // label must read it.
  std::shared_ptr<sim::SimHidDevice> AddConfiguredReader(const std::string& path) {
    auto msr = std::make_shared<sim::MsrModel>();
    msr->SetVersion("MSR-CONFIGURED");
    sim::SimHidDeviceConfig c;
    c.path = path;
    c.vendorId = kVendor;
    c.productId = kProduct;
    return hid_.platform().AddDevice(c, msr);
  }

  // The 300 ms connect, command and detect timeouts keep a reader that does not answer from
  // stalling the test.
  std::unique_ptr<COstrelDemoDlg> MakeWindow() {
    auto dlg = std::make_unique<COstrelDemoDlg>();
    CComDlg::Timeouts t;
    t.connectMs = t.commandMs = t.detectMs = 300;
    dlg->m_pageCom->SetTimeouts(t);
    return dlg;
  }

  static void Click(COstrelDemoDlg& dlg, int id) { static_cast<QAbstractButton*>(dlg.Control(id))->click(); }

  // Declaration order matters here: scopedUi_ and scopedPorts_ take references to the members
  // declared just before them.
  ScopedReaderIdConfig ids_;
  demotest::ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  ScopedUiSeams scopedUi_{ui_};
  FixedPortLister ports_;
  ScopedPortLister scopedPorts_{ports_};
  SimHotplugSource* hotplug_ = nullptr;
  ConnectionTimings saved_;
};

// The loop runs twice, once per start. The first start finds the ids in the home reader-ids.conf.
// The second removes that file, so only the --reader-ids file can supply them.
TEST_F(DemoReaderIds, AReaderWithConfiguredIdsConnectsByButtonAndByPlug) {
  const std::string given = ids_.WriteFile("given.conf", kConf);
  const std::vector<std::vector<std::string>> starts = {{}, {"--reader-ids", given}};
  ids_.WriteConf("home", kConf);
  for (const auto& args : starts) {
    SCOPED_TRACE(args.empty() ? "reader-ids.conf" : "--reader-ids");
    // The built-in table is installed again before each start, so ids added in the first pass
    // cannot make the second pass succeed.
    readerlink::InstallReaderIds(readerlink::BuiltInReaderIds());
    if (!args.empty()) std::filesystem::remove(ids_.Dir("home") + "/card-readers/reader-ids.conf");
    ASSERT_TRUE(ScopedReaderIdConfig::Start(args).errors.empty());
    auto dev = AddConfiguredReader("sim://configured");
    auto dlg = MakeWindow();

    Click(*dlg, COstrelDemoDlg::kIdConnect);
    // No box means the start reported no errors and the connect needed no message.
    EXPECT_TRUE(ui_.boxes.empty());
    ASSERT_TRUE(dlg->DeviceOpen());
    EXPECT_EQ(dlg->m_nVendorId, kVendor);
    EXPECT_EQ(dlg->m_nProductId, kProduct);
    EXPECT_EQ(dlg->m_lblVersion->text(), QStringLiteral("MSR-CONFIGURED"));
    Click(*dlg, COstrelDemoDlg::kIdDisconnect);
    ASSERT_FALSE(dlg->DeviceOpen());

    // Plugging it in connects it too.
    hotplug_->Arrive(QStringLiteral("sim://configured"), kVendor, kProduct);
    // The plug event is handled on the event loop after the 20 ms plug delay, so the loop is run
    // until the window holds a device.
    EXPECT_TRUE(demotest::ProcessUntil([&] { return dlg->DeviceOpen(); }));
    EXPECT_EQ(dlg->OpenDeviceNode(), QStringLiteral("sim://configured"));
    // The window is destroyed before the device is removed, so it closes its handle while the
    // simulated device still exists. The next pass adds the same path again.
    dlg.reset();
    hid_.platform().RemoveDevice("sim://configured");
  }
}

// Two readers carry the configured ids, so the chooser lists both. Its id edits start with the ids
// as four upper-case hex digits.
TEST_F(DemoReaderIds, TheChooserStartsWithTheConfiguredIds) {
  ids_.WriteConf("sys1", kConf);
  ScopedReaderIdConfig::Start({});
  AddConfiguredReader("sim://one");
  AddConfiguredReader("sim://two");
  auto dlg = MakeWindow();
  CHidListDlg chooser(dlg.get());
  EXPECT_EQ(chooser.m_edVendorId->text(), QStringLiteral("4B1D"));
  EXPECT_EQ(chooser.m_edProductId->text(), QStringLiteral("0C0D"));
  EXPECT_EQ(chooser.m_lbDevices->count(), 2);
}

TEST_F(DemoReaderIds, ABadFileIsToldInOneBoxAndTheEntriesThatParsedAreUsed) {
  const std::string conf =
      ids_.WriteConf("home", "[hid1]\nvendor = 0x1209x\nproduct = 1\n" + kConf + "[hid7]\n");
  const readerlink::ReaderIdStart start = ScopedReaderIdConfig::Start({});
  ShowReaderIdErrors(nullptr, start.errors);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Warning);
  EXPECT_EQ(
      ui_.boxes[0].text,
      QStringLiteral("Reader ids: these lines could not be used, so the readers they name may not be found. "
                     "Everything else in the files is in effect.\n\n") +
          QString::fromStdString(conf) +
          QStringLiteral(":2: bad number '0x1209x' (hex digits expected, 0x optional)\n") +
          QString::fromStdString(conf) +
          QStringLiteral(":7: unknown entry [hid7] (known: hid1, hid2, mcr1, mcr2, mcr3, mcr-ibutton, jw)"));

  // The boxes are cleared so that only boxes from the connect are counted.
  ui_.boxes.clear();
  AddConfiguredReader("sim://configured");
  auto dlg = MakeWindow();
  Click(*dlg, COstrelDemoDlg::kIdConnect);
  EXPECT_TRUE(dlg->DeviceOpen());
  EXPECT_TRUE(ui_.boxes.empty());

  // No errors, no box.
  ShowReaderIdErrors(nullptr, {});
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(DemoReaderIds, TheBoxSpeaksChinese) {
  COstrelDemoApp app;
  // The app must start in Chinese, checked by the returned language id, before the text is built.
  ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
  EXPECT_EQ(
      ReaderIdErrorsText({"F:1: reason"}),
      QStringLiteral(
          "读卡器 ID：以下各行无法使用，其中的读卡器可能找不到。文件中的其余内容已生效。\n\nF:1: reason"));
}

TEST_F(DemoReaderIds, TheLanguageSwitchStartsTheNewInstanceWithTheSameIdFile) {
  const std::string given = ids_.WriteFile("given.conf", kConf);
  ScopedReaderIdConfig::Start({"--reader-ids", given});
  auto dlg = MakeWindow();
  // Choosing another language starts a new instance through the UI seams, recorded in ui_.starts,
  // with the same --reader-ids arguments.
  dlg->OnCbnSelchangeLanguage(1);
  ASSERT_EQ(ui_.starts.size(), 1u);
  EXPECT_EQ(ui_.starts[0].args, (QStringList{QStringLiteral("--reader-ids"), QString::fromStdString(given)}));
}

// On the real desktop: many long error lines stay on the screen and OK in reach (on the screen of this run).
TEST(DemoReaderIdBox, ManyErrorLinesFitTheScreenAndOkStaysInReach) {
  boxtest::ExpectErrorBoxesFitTheScreen(
      [](const std::vector<std::string>& lines) { ShowReaderIdErrors(nullptr, lines); });
}

// The same on each screen size technicians use, large ones included: there the box wraps its lines at a
// width of its own, far narrower than the screen.
TEST(DemoReaderIdBox, ManyErrorLinesFitEveryScreenSize) {
  // The named test is run again once for each screen size.
  boxtest::RunOnEachScreen(QStringLiteral("DemoReaderIdBox.ManyErrorLinesFitTheScreenAndOkStaysInReach"));
}

}  // namespace
