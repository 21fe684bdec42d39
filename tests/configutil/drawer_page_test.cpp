// The USB drawer page against the simulated drawer controller on HID: finding it, the four output reports,
// the status poll and the wait while the solenoid charges.
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "configutil/drawer_page.h"
#include "sim/drawer_model.h"
#include "tests/configutil/tolvane_test_support.h"

namespace tolvanetest {
namespace {

using P = CDrawerSetupDlg;
using sim::Bytes;

// The fixture saves the page's static timings and puts them back afterwards, because tests change
// them.
class DrawerPage : public TolvaneTest {
 protected:
  DrawerPage() { saved_ = P::GetTimings(); }
  ~DrawerPage() override { P::GetTimings() = saved_; }

  // The controller uses three-byte input and output reports.
  std::shared_ptr<sim::SimHidDevice> AddDrawer(std::uint16_t release = 0x1270) {
    sim::SimHidDeviceConfig c;
    c.path = "/dev/hidraw-drawer";
    c.vendorId = McrVendor();
    c.productId = McrProduct(0);
    c.outputLength = 3;
    c.inputLength = 3;
    c.releaseNumber = release;
    return hid_.platform().AddDevice(c, model);
  }
  // The id must name a QLabel here and a QPushButton in Click, because qobject_cast returns null
  // for any other type.
  static QString Text(P& p, int id) { return qobject_cast<QLabel*>(p.Control(id))->text(); }
  static void Click(P& p, int id) { qobject_cast<QPushButton*>(p.Control(id))->click(); }

  std::shared_ptr<sim::DrawerModel> model = std::make_shared<sim::DrawerModel>();

 private:
  P::Timings saved_;
};

// The release number 0x1A05 is shown as "USB 1.A05". The device with the other product id has no
// model and is skipped, so the drawer is found second.
TEST_F(DrawerPage, FindsTheControllerAndShowsItsVersion) {
  sim::SimHidDeviceConfig other;  // another reader of the family comes first and is passed over
  other.path = "/dev/hidraw-other";
  other.vendorId = McrVendor();
  other.productId = McrProduct(1);
  hid_.platform().AddDevice(other, nullptr);
  AddDrawer(0x1A05);
  P page;
  EXPECT_EQ(page.DevicePath(), "/dev/hidraw-drawer");
  EXPECT_TRUE(page.HasDevice());
  EXPECT_EQ(Text(page, P::IDC_VERSION), "USB 1.A05");
  for (int id : {P::IDC_SET_12V, P::IDC_SET_24V, P::IDC_DRAWER1_OPEN, P::IDC_DRAWER2_OPEN})
    EXPECT_TRUE(page.Control(id)->isEnabled()) << id;
  EXPECT_TRUE(page.Control(P::IDC_READ_START)->isHidden());
}

// A controller that shows a keyboard interface first under the same ids: the page uses the controller's own.
TEST_F(DrawerPage, KeyboardInterfaceBesideTheControllerIsPassedOver) {
  sim::SimHidDeviceConfig c;
  c.path = "/dev/hidraw-drawer";
  c.vendorId = McrVendor();
  c.productId = McrProduct(0);
  c.outputLength = 3;
  c.inputLength = 3;
  const auto added = hid_.platform().AddTwoInterfaceReader(c, model);
  P page;
  EXPECT_EQ(page.DevicePath(), "/dev/hidraw-drawer");
  Click(page, P::IDC_SET_12V);
  EXPECT_EQ(added.reader->WrittenReports(), (std::vector<Bytes>{{0x00, 0x01, 0x12}}));
  EXPECT_TRUE(added.keyboard->WrittenReports().empty());
  EXPECT_EQ(added.keyboard->BadReports(), 0);
}

// Without a device, polling and opening do nothing and show no message box.
TEST_F(DrawerPage, NoControllerDisablesTheButtonsAndPollsFailQuietly) {
  P page;
  EXPECT_EQ(page.FindDrawer(), -1);
  EXPECT_EQ(Text(page, P::IDC_VERSION), "Unkonwn");
  for (int id : {P::IDC_SET_12V, P::IDC_SET_24V, P::IDC_DRAWER1_OPEN, P::IDC_DRAWER2_OPEN, P::IDC_READ_START})
    EXPECT_FALSE(page.Control(id)->isEnabled()) << id;
  page.OnTimer();
  page.OnBnClickedDrawer1Open();
  EXPECT_EQ(Text(page, P::IDC_STATUS), "");
  EXPECT_TRUE(recorded.boxes.empty());
}

// Each report is 0x00, a function byte and a value: 0x01 0x12 sets 12 V, 0x01 0x24 sets 24 V, and
// 0x02 0x01 opens drawer 2. The supply ends at 2 because 24 V was the last supply set.
TEST_F(DrawerPage, EachButtonSendsItsOutputReport) {
  auto device = AddDrawer();
  P page;
  const struct {
    int id;
    Bytes report;
  } cases[] = {
      {P::IDC_SET_12V, {0x00, 0x01, 0x12}},
      {P::IDC_SET_24V, {0x00, 0x01, 0x24}},
      {P::IDC_DRAWER1_OPEN, {0x00, 0x01, 0x01}},
      {P::IDC_DRAWER2_OPEN, {0x00, 0x02, 0x01}},
  };
  for (const auto& c : cases) {
    device->ClearWritten();
    Click(page, c.id);
    EXPECT_EQ(device->WrittenReports(), std::vector<Bytes>{c.report}) << c.id;
  }
  EXPECT_EQ(device->BadReports(), 0);
  EXPECT_EQ(model->Opened(1), 1);
  EXPECT_EQ(model->Opened(2), 1);
  EXPECT_EQ(model->Supply(), 2);
}

// Status 1 shows OPEN, 2 and 3 show Charging, and other values, including 4 and 0xFF, show
// CLOSED-Ready. Only supply 1 shows 12V: 0, 2 and 0x12 all show 24V.
TEST_F(DrawerPage, PollShowsStatusAndSupply) {
  AddDrawer();
  P page;
  const struct {
    std::uint8_t status, supply;
    const char* statusText;
    const char* supplyText;
  } cases[] = {
      {0, 1, "CLOSED-Ready", "12V"},  {1, 2, "OPEN-Ready", "24V"},   {2, 1, "CLOSED-Charging", "12V"},
      {3, 0, "OPEN-Charging", "24V"}, {4, 1, "CLOSED-Ready", "12V"}, {0xFF, 0x12, "CLOSED-Ready", "24V"},
  };
  for (const auto& c : cases) {
    model->SetStatus(c.status);
    model->SetSupply(c.supply);
    page.OnTimer();
    EXPECT_EQ(Text(page, P::IDC_STATUS), c.statusText) << int(c.status);
    EXPECT_EQ(Text(page, P::IDC_SUPPLY), c.supplyText) << int(c.supply);
  }
  // A refused or short report leaves what was shown.
  model->SetStatus(1);
  // Status is set to 1 (OPEN), so if the page still shows the CLOSED-Ready left by the 0xFF case,
  // it kept the old text.
  model->RefuseInput(true);
  page.OnTimer();
  EXPECT_EQ(Text(page, P::IDC_STATUS), "CLOSED-Ready");
  model->RefuseInput(false);
  model->SetInputLength(2);
  page.OnTimer();
  EXPECT_EQ(Text(page, P::IDC_STATUS), "CLOSED-Ready");
}

// The first poll waits the long interval. By the third read the timer has switched to the short
// one.
TEST_F(DrawerPage, TimerPollsFirstAfterTheLongIntervalThenTheShortOne) {
  P::GetTimings().firstPoll = 200ms;
  P::GetTimings().poll = 20ms;
  AddDrawer();
  model->SetStatus(1);
  P page;
  auto* timer = page.findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 200);
  ASSERT_TRUE(ProcessUntil([&] { return model->InputReads() >= 3; }, 10s));
  EXPECT_EQ(timer->interval(), 20);
  EXPECT_EQ(Text(page, P::IDC_STATUS), "OPEN-Ready");
}

// Before sending an open, the page reads status while it shows charging (2 or 3) and sends once it
// does not. A failed read sends at once after one read. statusWhenSent is the status the model
// held when the command arrived.
TEST_F(DrawerPage, OpenWaitsWhileTheControllerCharges) {
  auto device = AddDrawer();
  P page;
  const struct {
    const char* name;
    std::vector<std::uint8_t> script;
    bool refuse;
    int reads;
    std::uint8_t statusWhenSent;
  } cases[] = {
      {"ready at once", {1}, false, 1, 1},
      {"charging, then ready", {2, 3, 3, 1}, false, 4, 1},
      {"charging, then closed ready", {3, 0}, false, 2, 0},
      {"read fails", {}, true, 1, 0},
  };
  for (const auto& c : cases) {
    model->SetStatus(0);
    model->RefuseInput(c.refuse);
    model->ScriptStatus(c.script);
    const int readsBefore = model->InputReads();
    const std::size_t commandsBefore = model->Commands().size();
    page.OnBnClickedDrawer1Open();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model->InputReads() - readsBefore, c.reads);
    const auto commands = model->Commands();
    ASSERT_EQ(commands.size(), commandsBefore + 1);
    EXPECT_EQ(commands.back(), (sim::DrawerModel::Command{0x01, 0x01, c.statusWhenSent}));
  }
  // Charging that never ends does not hang the page: the open report goes out after the bound.
  P::GetTimings().maxChargeReads = 25;
  // With 25 as the bound, the page makes 25 reads with 24 pauses of 5 ms between them and none
  // after the last. The pauses are reset first so that only this click's pauses are counted.
  model->RefuseInput(false);
  model->ScriptStatus({});
  model->SetStatus(2);
  const int readsBefore = model->InputReads();
  pauses.Reset();
  page.OnBnClickedDrawer2Open();
  EXPECT_EQ(model->InputReads() - readsBefore, 25);
  EXPECT_EQ(model->Commands().back().function, 0x02);
  EXPECT_EQ(pauses.Paused(), 24 * 5ms);  // 5 ms between reads
}

}  // namespace
}  // namespace tolvanetest
