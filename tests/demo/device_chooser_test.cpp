// The device chooser against simulated readers: its id inputs, the list, and the open, version and id flow
// that hands the chosen reader to the main window.
#include "demo/device_chooser.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>

#include "demo/app.h"
#include "demo/connection.h"
#include "demo/desktop_seams.h"
#include "demo/hotplug.h"
#include "demo/main_window.h"
#include "demo/port_lister.h"
#include "readerlink/device_ids.h"
#include "sim/hid_sim.h"
#include "sim/ibutton_model.h"
#include "tests/demo/demo_test_support.h"

namespace {

using namespace std::chrono_literals;

// Each test gets a fresh main window, a simulated HID platform, recorded message boxes and a fixed
// port list. Members are built in declaration order, so each scoped seam comes after the recorder
// or lister it is given.
class DeviceChooserTest : public ::testing::Test {
 protected:
  // The chooser's version and id timeouts drop to 300 ms, so tests with a silent reader or a
  // failing id query finish quickly. The saved timings are put back in TearDown.
  void SetUp() override {
    // This copy is taken before either timeout changes, so TearDown restores the real values.
    saved_ = GetConnectionTimings();
    GetConnectionTimings().chooserVersionTimeoutMs = 300;
    GetConnectionTimings().chooserIdTimeoutMs = 300;
    // The hotplug factory is replaced before the main window is built, so the window is never
    // created with the default factory in place.
    SetHotplugFactory([] { return std::make_unique<SimHotplugSource>(); });
    dlg_ = std::make_unique<COstrelDemoDlg>();
  }
  // TearDown undoes SetUp in reverse order: the window goes first, while the shortened timings and
  // the simulated hotplug factory still hold.
  void TearDown() override {
    dlg_.reset();
    GetConnectionTimings() = saved_;
    SetHotplugFactory(nullptr);
  }

  // Adds a simulated reader that carries the vendor and product ids of the named kind. The lookup
  // result is dereferenced without a check, so kind must be a known id. The default "hid2" matches
  // the chooser's starting ids, so these readers are listed.
  std::shared_ptr<sim::SimHidDevice> AddReader(const std::string& path,
                                               std::shared_ptr<sim::ReaderModel> model,
                                               const char* kind = "hid2") {
    const readerlink::ReaderId* id = readerlink::FindReaderId(kind);
    sim::SimHidDeviceConfig cfg;
    cfg.path = path;
    cfg.vendorId = id->vendorId;
    cfg.productId = id->productId;
    return hid_.platform().AddDevice(cfg, std::move(model));
  }

  // Returns the texts of the chooser's list rows in row order, which are the device paths.
  QStringList Listed(const CHidListDlg& chooser) const {
    QStringList out;
    for (int i = 0; i < chooser.m_lbDevices->count(); ++i) out << chooser.m_lbDevices->item(i)->text();
    return out;
  }

  demotest::ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  ScopedUiSeams scopedUi_{ui_};
  FixedPortLister ports_;
  ScopedPortLister scopedPorts_{ports_};
  ConnectionTimings saved_;
  std::unique_ptr<COstrelDemoDlg> dlg_;
};

// The edits show the ids as four uppercase hex digits; for example, a product id of 0x2 shows as
// "0002". The "hid1" reader has other ids, so it is left out, and row 0 is current.
TEST_F(DeviceChooserTest, StartsWithTheSecondReaderKindsIdsLockedAndListed) {
  AddReader("sim://a", std::make_shared<sim::IButtonModel>());
  AddReader("sim://b", std::make_shared<sim::IButtonModel>());
  AddReader("sim://other", std::make_shared<sim::IButtonModel>(), "hid1");
  CHidListDlg chooser(dlg_.get());
  const readerlink::ReaderId* id = readerlink::FindReaderId("hid2");
  EXPECT_EQ(chooser.m_edProductId->text(),
            QStringLiteral("%1").arg(id->productId, 4, 16, QLatin1Char('0')).toUpper());
  EXPECT_EQ(chooser.m_edVendorId->text(),
            QStringLiteral("%1").arg(id->vendorId, 4, 16, QLatin1Char('0')).toUpper());
  EXPECT_EQ(chooser.windowTitle(), QStringLiteral("device detect"));
  EXPECT_EQ(Listed(chooser), (QStringList{QStringLiteral("sim://a"), QStringLiteral("sim://b")}));
  EXPECT_EQ(chooser.m_lbDevices->currentRow(), 0);

  // "allow modification" enables and disables both edits and leaves their texts.
  const QString pid = chooser.m_edProductId->text();
  // The order false, true, false checks that the edits are both enabled and disabled again, not
  // just switched once.
  for (bool on : {false, true, false}) {
    chooser.m_chkAllowModification->setChecked(on);
    EXPECT_EQ(chooser.m_edProductId->isEnabled(), on);
    EXPECT_EQ(chooser.m_edVendorId->isEnabled(), on);
    EXPECT_EQ(chooser.m_edProductId->text(), pid);
  }
  // The edits take hex digits only.
  chooser.m_edProductId->setText(QStringLiteral("12"));
  // With the cursor after "12", the "g" would be appended. The text staying "12" shows the input
  // check refused it.
  chooser.m_edProductId->setCursorPosition(2);
  chooser.m_edProductId->insert(QStringLiteral("g"));
  EXPECT_EQ(chooser.m_edProductId->text(), QStringLiteral("12"));
  // The length limit of 4 is one two-byte id written in hex.
  EXPECT_EQ(chooser.m_edProductId->maxLength(), 4);
}

TEST_F(DeviceChooserTest, IdTextsOfAWrongLengthAreRefusedAndTheListKept) {
  AddReader("sim://a", std::make_shared<sim::IButtonModel>());
  CHidListDlg chooser(dlg_.get());
  ASSERT_EQ(chooser.m_lbDevices->count(), 1);
  // A three-digit product id, an empty one and a two-digit vendor id each get their own message.
  // The message text is compared byte for byte, including its full-width comma.
  const struct {
    const char* pid;
    const char* vid;
    const char* message;
  } cases[] = {
      {"123", "1209", "product id must be 2 byte，such as(A1B2 or 0203)"},
      {"", "1209", "product id must be 2 byte，such as(A1B2 or 0203)"},
      {"0002", "12", "vendor id must be 2 bytes，such as (A1B2 or 0203)"},
  };
  for (const auto& c : cases) {
    // Boxes are cleared on each pass, so index 0 is always this case's message.
    ui_.boxes.clear();
    chooser.m_edProductId->setText(QString::fromLatin1(c.pid));
    chooser.m_edVendorId->setText(QString::fromLatin1(c.vid));
    chooser.DetectDevices();
    ASSERT_EQ(ui_.boxes.size(), 1u) << c.pid;
    EXPECT_EQ(ui_.boxes[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(ui_.boxes[0].caption, AppTitle());
    // The list still holds its one row, so DetectDevices refuses the ids before it looks for
    // devices again.
    EXPECT_EQ(chooser.m_lbDevices->count(), 1) << c.pid;
  }
}

TEST_F(DeviceChooserTest, NoMatchingDeviceEmptiesTheListAndOpenReportsIt) {
  AddReader("sim://a", std::make_shared<sim::IButtonModel>());
  CHidListDlg chooser(dlg_.get());
  // 00FF matches no simulated reader, so detection empties the list and the open shows the
  // no-device error.
  chooser.m_edProductId->setText(QStringLiteral("00FF"));
  chooser.DetectDevices();
  EXPECT_EQ(chooser.m_lbDevices->count(), 0);
  chooser.OpenSelectedDevice();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(ui_.boxes[0].text, COstrelDemoDlg::NoDeviceText());
  EXPECT_FALSE(dlg_->DeviceOpen());

  // Listed again but nothing chosen.
  chooser.m_edProductId->setText(
      QStringLiteral("%1").arg(readerlink::FindReaderId("hid2")->productId, 4, 16, QLatin1Char('0')));
  // The product id is now written in lowercase and still matches the reader, so the id text is
  // read as hex whatever its case.
  chooser.DetectDevices();
  ASSERT_EQ(chooser.m_lbDevices->count(), 1);
  // Both calls are made, so no row is selected or current. The open then asks the user to choose
  // instead of opening anything.
  chooser.m_lbDevices->clearSelection();
  chooser.m_lbDevices->setCurrentRow(-1);
  chooser.OpenSelectedDevice();
  ASSERT_EQ(ui_.boxes.size(), 2u);
  EXPECT_EQ(ui_.boxes[1].text, QStringLiteral("please choose one at first"));
  EXPECT_FALSE(dlg_->DeviceOpen());
}

TEST_F(DeviceChooserTest, OpeningTheChosenReaderHandsItToTheMainWindow) {
  const struct {
    const char* name;
    int deviceIdBytes;
    const char* status;  // empty: the version text
    const char* deviceId;
  } cases[] = {
      {"version and id", 2, "", "0A01"},
      {"id query fails", 0, "get device's id failed", ""},
  };
  // Setting deviceIdBytes to 0 makes the id query fail. The status then shows the red failure text
  // and the id label stays empty. In the other case the version shows in blue.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = std::make_shared<sim::IButtonModel>();
    model->SetVersion("IBTN V7");
    model->SetDeviceId(0x0A01);
    sim::IButtonModelKnobs knobs;
    knobs.deviceIdBytes = c.deviceIdBytes;
    model->SetKnobs(knobs);
    // A new window and both readers are made on each pass and removed at its end, so the same
    // paths can be reused.
    AddReader("sim://a", std::make_shared<sim::IButtonModel>());
    auto chosen = AddReader("sim://b", model);
    dlg_ = std::make_unique<COstrelDemoDlg>();
    {
      // The chooser lives only inside this block, so it is destroyed before the window's state is
      // checked. The handover must therefore outlast the dialog.
      CHidListDlg chooser(dlg_.get());
      chooser.m_lbDevices->setCurrentRow(1);
      chooser.OpenSelectedDevice();
      EXPECT_EQ(chooser.result(), QDialog::Accepted);
    }
    EXPECT_EQ(dlg_->m_nConnType, readerlink::ConnHid);
    EXPECT_EQ(dlg_->OpenDeviceNode(), QStringLiteral("sim://b"));
    EXPECT_EQ(chosen->OpenCount(), 1);
    EXPECT_EQ(dlg_->windowTitle(), QStringLiteral("MSR connected device successfully"));
    EXPECT_EQ(dlg_->m_lblStatus->text(),
              c.status[0] ? QString::fromLatin1(c.status) : QStringLiteral("IBTN V7"));
    EXPECT_EQ(dlg_->m_lblStatus->TextColor(), c.status[0] ? QColor(200, 0, 0) : QColor(0, 0, 200));
    EXPECT_EQ(dlg_->m_lblDeviceId->text(), QString::fromLatin1(c.deviceId));
    EXPECT_TRUE(dlg_->IsReading());
    // Both connection-type radios are disabled once reading has started.
    EXPECT_FALSE(dlg_->Control(COstrelDemoDlg::kIdComRadio)->isEnabled());
    EXPECT_FALSE(dlg_->Control(COstrelDemoDlg::kIdUsbRadio)->isEnabled());
    EXPECT_TRUE(ui_.boxes.empty());
    // The window is destroyed before its readers are removed, so the open device is closed while
    // it still exists.
    dlg_.reset();
    hid_.platform().RemoveDevice("sim://a");
    hid_.platform().RemoveDevice("sim://b");
  }
}

// A reader that does not answer the version query stays open but the dialog stays too; choosing another
// closes it before the next one is opened.
TEST_F(DeviceChooserTest, VersionFailureKeepsTheDialogAndTheNextChoiceReplacesTheDevice) {
  // A null model gives a reader that never answers. As row 0 it is current, so the first open
  // tries it.
  auto silent = AddReader("sim://silent", nullptr);
  auto good = AddReader("sim://good", std::make_shared<sim::IButtonModel>());
  CHidListDlg chooser(dlg_.get());
  ASSERT_EQ(Listed(chooser), (QStringList{QStringLiteral("sim://silent"), QStringLiteral("sim://good")}));
  chooser.OpenSelectedDevice();
  // The device stays open and the dialog stays too, but reading has not started.
  EXPECT_NE(chooser.result(), QDialog::Accepted);
  EXPECT_EQ(dlg_->m_lblStatus->text(), QStringLiteral("detect fireware version failed"));
  EXPECT_EQ(dlg_->m_lblStatus->TextColor(), QColor(200, 0, 0));
  EXPECT_TRUE(dlg_->DeviceOpen());
  EXPECT_EQ(silent->OpenCount(), 1);
  EXPECT_FALSE(dlg_->IsReading());

  // Opening the good reader first closes the silent one, whose open count drops to 0, then opens
  // the good one.
  chooser.m_lbDevices->setCurrentRow(1);
  chooser.OpenSelectedDevice();
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
  EXPECT_EQ(silent->OpenCount(), 0);
  EXPECT_EQ(good->OpenCount(), 1);
  EXPECT_TRUE(dlg_->IsReading());
}

TEST_F(DeviceChooserTest, ReaderGoneBeforeTheOpenIsReported) {
  AddReader("sim://a", std::make_shared<sim::IButtonModel>());
  CHidListDlg chooser(dlg_.get());
  ASSERT_EQ(chooser.m_lbDevices->count(), 1);
  // The reader disappears after it was listed, so the row is still there and the open itself must
  // fail.
  hid_.platform().RemoveDevice("sim://a");
  chooser.OpenSelectedDevice();
  EXPECT_NE(chooser.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg_->DeviceOpen());
  EXPECT_EQ(dlg_->m_lblStatus->text(), QStringLiteral("Failed to find card reader"));
  EXPECT_EQ(dlg_->m_lblStatus->TextColor(), QColor(200, 0, 0));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, QStringLiteral("Failed to find card reader"));
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
}

// StartInChinese writes the language file into this test's own directory before the chooser is
// built. The chooser's title and messages then come out in Chinese. Vendor id "12" triggers the
// length message.
TEST_F(DeviceChooserTest, SpeaksSimplifiedChinese) {
  COstrelDemoApp app;
  ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
  CHidListDlg chooser(dlg_.get());
  EXPECT_EQ(chooser.windowTitle(), QString::fromUtf8("设备操作"));
  chooser.m_edVendorId->setText(QStringLiteral("12"));
  chooser.DetectDevices();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, QString::fromUtf8("厂商 ID 必须为 2 字节，例如 (A1B2 或 0203)"));
  EXPECT_EQ(COstrelDemoDlg::PortOpenFailedText(),
            QString::fromUtf8("打开串口失败 \n[1] 请确认串口是否正确 \n[2] 请确认串口是否已被占用。"));
  // Each refused node gives one line made of its path and the reason.
  EXPECT_EQ(RefusedNodesText({{"/dev/hidraw3", "Permission denied"}}),
            QString::fromUtf8("/dev/hidraw3 已连接，但无法打开：Permission denied\n"));
  EXPECT_TRUE(UdevRulesHintText().startsWith(QString::fromUtf8("当前用户无权打开读卡器。")));
  EXPECT_TRUE(UdevRulesHintText().contains(QStringLiteral("--udev-rules")));
  EXPECT_TRUE(DialoutHintText().startsWith(QString::fromUtf8("当前用户无权打开串口。")));
  // The caller's text comes first, then a blank line, then the port and the system's error text.
  EXPECT_EQ(SerialOpenFailureText(QStringLiteral("/dev/ttyS0"), {ENOENT, "No such file or directory"},
                                  QStringLiteral("x")),
            QString::fromUtf8("x\n\n无法打开 /dev/ttyS0：No such file or directory"));
}

}  // namespace
