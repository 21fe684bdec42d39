// The main window's connection roads against simulated readers: USB connect and disconnect, the port search,
// opening a port with reader detection, the mode radios, plug events and the update-running state.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include "demo/connection.h"
#include "demo/desktop_seams.h"
#include "demo/device_chooser.h"
#include "demo/hotplug.h"
#include "demo/main_window.h"
#include "demo/page_helpers.h"
#include "demo/pages/firmware_page.h"
#include "demo/pages/ibutton_page.h"
#include "demo/pages/reader_param_page.h"
#include "demo/pages/serial_reader_page.h"
#include "demo/port_lister.h"
#include "demo/simulate.h"
#include "readerlink/device_ids.h"
#include "readerlink/hid_transport.h"
#include "readerlink/serial_port.h"
#include "sim/bootloader_model.h"
#include "sim/hid_sim.h"
#include "sim/msr_model.h"
#include "sim/pty_peer.h"
#include "sim/rs_model.h"
#include "tests/demo/demo_test_support.h"

namespace {

using demotest::AnsweringReader;
using demotest::ProcessFor;
using demotest::ProcessUntil;
using namespace std::chrono_literals;

const readerlink::ReaderId& Ids(const char* name) {
  return *readerlink::FindReaderId(name);
}

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetConnectionTimings();
    auto& t = GetConnectionTimings();
    t.plugDelay = 20ms;
    t.plugRetryInterval = 20ms;
    t.plugRetries = 10;
    t.chooserVersionTimeoutMs = 300;
    t.chooserIdTimeoutMs = 300;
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

  // The window keeps the page's own waits: an answering reader ends them at once, however late a busy machine
  // lets its answer through, and the few silent readers cost a second or two.
  std::unique_ptr<COstrelDemoDlg> MakeWindow() { return std::make_unique<COstrelDemoDlg>(); }

  // A reader of the id list entry 'name' at 'path'; outputLength 2 makes it a keyboard interface.
  std::shared_ptr<sim::SimHidDevice> AddReader(const char* name, const std::string& path,
                                               std::shared_ptr<sim::ReaderModel> model,
                                               int outputLength = 65) {
    sim::SimHidDeviceConfig cfg;
    cfg.path = path;
    cfg.vendorId = Ids(name).vendorId;
    cfg.productId = Ids(name).productId;
    cfg.outputLength = outputLength;
    return hid_.platform().AddDevice(cfg, std::move(model));
  }

  QAbstractButton* Button(COstrelDemoDlg& dlg, int id) {
    return static_cast<QAbstractButton*>(dlg.Control(id));
  }

  std::vector<QString> BoxTexts() const {
    std::vector<QString> out;
    for (const auto& b : ui_.boxes) out.push_back(b.text);
    return out;
  }

  demotest::ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  ScopedUiSeams scopedUi_{ui_};
  FixedPortLister ports_;
  ScopedPortLister scopedPorts_{ports_};
  SimHotplugSource* hotplug_ = nullptr;
  ConnectionTimings saved_;
};

TEST_F(ConnectionTest, IdListHoldsBothReaderKindsInOrder) {
  auto dlg = MakeWindow();
  ASSERT_EQ(dlg->m_deviceIdList.size(), 2u);
  EXPECT_EQ(dlg->m_deviceIdList[0].name, "hid1");
  EXPECT_EQ(dlg->m_deviceIdList[0].vendorId, Ids("hid1").vendorId);
  EXPECT_EQ(dlg->m_deviceIdList[1].name, "hid2");
  EXPECT_EQ(dlg->m_deviceIdList[1].productId, Ids("hid2").productId);
}

TEST_F(ConnectionTest, ConnectWithNoReaderReportsEveryEntry) {
  auto dlg = MakeWindow();
  Button(*dlg, COstrelDemoDlg::kIdConnect)->click();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
  const QString& text = ui_.boxes[0].text;
  const auto line = [](const char* name, const readerlink::ReaderId& id) {
    return QStringLiteral("device's name %1, productId=0x%2 venderId=0x%3 connected device failed\n\n")
        .arg(QString::fromLatin1(name))
        .arg(id.productId, 4, 16, QLatin1Char('0'))
        .arg(id.vendorId, 4, 16, QLatin1Char('0'));
  };
  EXPECT_EQ(text, line("hid1", Ids("hid1")) + line("hid2", Ids("hid2")) + COstrelDemoDlg::NoDeviceText());
  EXPECT_FALSE(dlg->DeviceOpen());
  EXPECT_EQ(dlg->m_nConnType, readerlink::ConnNone);
}

TEST_F(ConnectionTest, ConnectOpensTheOneAnsweringReader) {
  auto msr = std::make_shared<sim::MsrModel>();
  msr->SetVersion("MSR-TEST V9");
  auto dev = AddReader("hid2", "sim://hid2", msr);
  // The reader's keyboard interface is no second reader.
  AddReader("hid2", "sim://hid2-kbd", nullptr, 2);
  auto dlg = MakeWindow();
  Button(*dlg, COstrelDemoDlg::kIdConnect)->click();

  EXPECT_TRUE(ui_.boxes.empty()) << (ui_.boxes.empty() ? "" : ui_.boxes[0].text.toStdString());
  ASSERT_TRUE(dlg->DeviceOpen());
  EXPECT_EQ(dlg->m_nConnType, readerlink::ConnHid);
  EXPECT_EQ(dlg->OpenDeviceNode(), QStringLiteral("sim://hid2"));
  EXPECT_EQ(dlg->m_nVendorId, Ids("hid2").vendorId);
  EXPECT_EQ(dlg->m_nProductId, Ids("hid2").productId);
  EXPECT_EQ(dlg->m_lblStatus->text(), QStringLiteral("MSR connected device successfully"));
  EXPECT_EQ(dlg->m_lblVersion->text(), QStringLiteral("MSR-TEST V9"));
  EXPECT_TRUE(dlg->IsReading());
  EXPECT_FALSE(dlg->Control(COstrelDemoDlg::kIdComRadio)->isEnabled());
  EXPECT_FALSE(dlg->Control(COstrelDemoDlg::kIdUsbRadio)->isEnabled());

  // A second connect while the reader is open only tells the user.
  Button(*dlg, COstrelDemoDlg::kIdConnect)->click();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("info"));
  EXPECT_EQ(ui_.boxes[0].text,
            QStringLiteral("Hid device has been opened. Please close the device before opening "
                           "the corresponding new device."));
  EXPECT_EQ(dev->OpenCount(), 1);

  Button(*dlg, COstrelDemoDlg::kIdDisconnect)->click();
  EXPECT_FALSE(dlg->DeviceOpen());
  EXPECT_EQ(dlg->m_nConnType, readerlink::ConnNone);
  EXPECT_FALSE(dlg->IsReading());
  EXPECT_EQ(dev->OpenCount(), 0);
  EXPECT_EQ(dlg->m_lblStatus->text(), QStringLiteral("connected device failed"));
  EXPECT_TRUE(dlg->m_lblVersion->text().isEmpty());
  EXPECT_TRUE(dlg->m_lblDeviceId->text().isEmpty());
  EXPECT_TRUE(dlg->Control(COstrelDemoDlg::kIdComRadio)->isEnabled());
  EXPECT_TRUE(dlg->Control(COstrelDemoDlg::kIdUsbRadio)->isEnabled());
  // Nothing open: disconnect does nothing.
  Button(*dlg, COstrelDemoDlg::kIdDisconnect)->click();
  EXPECT_EQ(ui_.boxes.size(), 1u);
}

// The first entry's reader does not answer the version query: the next entry's reader takes its place and
// the first one is closed, not left open behind it.
TEST_F(ConnectionTest, ReaderThatDoesNotAnswerGivesWayToTheNextEntry) {
  auto refusing = std::make_shared<AnsweringReader>();
  refusing->SetMode(AnsweringReader::Mode::No);
  auto first = AddReader("hid1", "sim://hid1", refusing);
  auto second = AddReader("hid2", "sim://hid2", std::make_shared<sim::MsrModel>());
  auto dlg = MakeWindow();
  dlg->OnBnClickedConnect();
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(refusing->Requests(), 1);
  EXPECT_EQ(first->OpenCount(), 0);
  EXPECT_EQ(second->OpenCount(), 1);
  EXPECT_EQ(dlg->OpenDeviceNode(), QStringLiteral("sim://hid2"));
  EXPECT_EQ(dlg->m_nProductId, Ids("hid2").productId);
  EXPECT_TRUE(dlg->IsReading());
}

// When no entry's reader answers, the last one stays open for the pages (without a receive thread).
TEST_F(ConnectionTest, ReaderThatNeverAnswersStaysOpenWithoutReceiveThread) {
  auto dev = AddReader("hid2", "sim://hid2", nullptr);
  auto dlg = MakeWindow();
  dlg->OnBnClickedConnect();
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_TRUE(dlg->DeviceOpen());
  EXPECT_EQ(dev->OpenCount(), 1);
  EXPECT_FALSE(dlg->IsReading());
  EXPECT_TRUE(dlg->Control(COstrelDemoDlg::kIdUsbRadio)->isEnabled());
}

TEST_F(ConnectionTest, SeveralReadersOfOneEntryOpenTheChooser) {
  AddReader("hid2", "sim://hid2-a", std::make_shared<MsrIButtonReader>());
  AddReader("hid2", "sim://hid2-b", std::make_shared<MsrIButtonReader>());
  auto dlg = MakeWindow();
  QStringList listed;
  bool sawChooser = false;
  QTimer::singleShot(0, [&] {
    auto* chooser = qobject_cast<CHidListDlg*>(QApplication::activeModalWidget());
    sawChooser = chooser != nullptr;
    if (!chooser) return;
    for (int i = 0; i < chooser->m_lbDevices->count(); ++i) listed << chooser->m_lbDevices->item(i)->text();
    chooser->m_lbDevices->setCurrentRow(1);
    chooser->OpenSelectedDevice();
  });
  dlg->OnBnClickedConnect();
  ASSERT_TRUE(sawChooser);
  EXPECT_EQ(listed, (QStringList{QStringLiteral("sim://hid2-a"), QStringLiteral("sim://hid2-b")}));
  EXPECT_EQ(dlg->m_nProductId, Ids("hid2").productId);
  EXPECT_EQ(dlg->OpenDeviceNode(), QStringLiteral("sim://hid2-b"));
  EXPECT_TRUE(dlg->IsReading());
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("MSR connected device successfully"));
}

class ComPortTest : public ConnectionTest {
 protected:
  // COM mode with the peer's port listed and chosen.
  void UsePort(COstrelDemoDlg& dlg, const sim::PtyPeer& peer) {
    ports_.ports = {{QString::fromStdString(peer.SlavePath()), QStringLiteral("Test adapter")}};
    Button(dlg, COstrelDemoDlg::kIdComRadio)->click();
  }
};

TEST_F(ComPortTest, ModeRadiosSwitchButtonsListsAndPages) {
  sim::PtyPeer peer(nullptr);
  auto dlg = MakeWindow();
  dlg->show();
  const auto visible = [&](int id) { return dlg->Control(id)->isVisible(); };
  EXPECT_TRUE(visible(COstrelDemoDlg::kIdConnect));
  EXPECT_FALSE(visible(COstrelDemoDlg::kIdOpenPort));
  EXPECT_FALSE(dlg->m_cbComPort->isEnabled());
  EXPECT_TRUE(dlg->m_pageCom->isEnabled());
  EXPECT_FALSE(dlg->m_pageRs->isEnabled());

  UsePort(*dlg, peer);
  EXPECT_FALSE(visible(COstrelDemoDlg::kIdConnect));
  EXPECT_FALSE(visible(COstrelDemoDlg::kIdDisconnect));
  EXPECT_TRUE(visible(COstrelDemoDlg::kIdOpenPort));
  EXPECT_TRUE(visible(COstrelDemoDlg::kIdSearchPort));
  EXPECT_TRUE(dlg->m_cbComPort->isEnabled());
  EXPECT_TRUE(dlg->m_cbBaudRate->isEnabled());
  EXPECT_EQ(dlg->m_cbBaudRate->currentText(), QStringLiteral("9600"));
  EXPECT_FALSE(dlg->m_pageCom->isEnabled());
  EXPECT_TRUE(dlg->m_pageRs->isEnabled());
  const auto items = [](QWidget* page, int id) {
    QStringList out;
    if (auto* c = page->findChild<QComboBox*>(QStringLiteral("ctl%1").arg(id)))
      for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
  };
  if (!items(dlg->m_pageCom, 1006).isEmpty()) {
    EXPECT_EQ(items(dlg->m_pageCom, 1006),
              (QStringList{QStringLiteral("transparent mode"), QStringLiteral("protocol mode")}));
    EXPECT_EQ(items(dlg->m_pageCom, 1018), (QStringList{QStringLiteral("null"), QStringLiteral("Enter")}));
  }

  Button(*dlg, COstrelDemoDlg::kIdUsbRadio)->click();
  EXPECT_TRUE(visible(COstrelDemoDlg::kIdConnect));
  EXPECT_FALSE(visible(COstrelDemoDlg::kIdSearchPort));
  EXPECT_FALSE(dlg->m_cbComPort->isEnabled());
  EXPECT_TRUE(dlg->m_pageCom->isEnabled());
  EXPECT_FALSE(dlg->m_pageRs->isEnabled());
  if (!items(dlg->m_pageCom, 1006).isEmpty()) {
    EXPECT_EQ(items(dlg->m_pageCom, 1006),
              (QStringList{QStringLiteral("HID Keyboard"), QStringLiteral("HID Custom")}));
  }
}

// The lists the mode radios refill were sized for their first items; the other mode's items must still show
// whole.
TEST_F(ComPortTest, RefilledPageListsShowTheirLongestItemWhole) {
  sim::PtyPeer peer(nullptr);
  auto dlg = MakeWindow();
  dlg->show();
  const auto wideEnough = [&](QWidget* page, int id) {
    auto* c = page->findChild<QComboBox*>(QStringLiteral("ctl%1").arg(id));
    if (!c) return ::testing::AssertionFailure() << "no list " << id;
    int text = 0;
    for (int i = 0; i < c->count(); ++i)
      text = std::max(text, c->fontMetrics().boundingRect(c->itemText(i)).width());
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    const int needed =
        c->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(text, c->fontMetrics().height()), c)
            .width();
    if (c->width() >= needed) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "list " << id << " is " << c->width() << " wide, needs " << needed;
  };
  for (int round = 0; round < 2; ++round) {
    UsePort(*dlg, peer);
    ProcessFor(50ms);
    for (int id : {1006, 1018}) EXPECT_TRUE(wideEnough(dlg->m_pageCom, id));
    EXPECT_TRUE(wideEnough(dlg->m_pageIBtn, 1175));
    Button(*dlg, COstrelDemoDlg::kIdUsbRadio)->click();
    ProcessFor(50ms);
    for (int id : {1006, 1018}) EXPECT_TRUE(wideEnough(dlg->m_pageCom, id));
    EXPECT_TRUE(wideEnough(dlg->m_pageIBtn, 1175));
  }
}

TEST_F(ComPortTest, SearchListsOnlyPortsThatExistAndAreFree) {
  sim::PtyPeer freePeer(nullptr);
  sim::PtyPeer busyPeer(nullptr);
  const readerlink::DevHandle busy = readerlink::OpenComPort(busyPeer.SlavePath().c_str(), 9600);
  ASSERT_FALSE(readerlink::IsNoDevice(busy));
  ports_.ports = {{QStringLiteral("/dev/nonexistent-tty"), QString()},
                  {QString::fromStdString(busyPeer.SlavePath()), QStringLiteral("busy")},
                  {QString::fromStdString(freePeer.SlavePath()), QStringLiteral("USB serial")}};
  auto dlg = MakeWindow();
  dlg->SearchComPorts();
  EXPECT_TRUE(ui_.boxes.empty());
  ASSERT_EQ(dlg->m_cbComPort->count(), 1);
  EXPECT_EQ(dlg->m_cbComPort->itemText(0),
            QStringLiteral("USB serial (%1)").arg(freePeer.SlavePath().c_str()));
  EXPECT_EQ(dlg->m_cbComPort->currentIndex(), 0);
  readerlink::CloseComPort(busy);

  // Nothing usable: an empty list and the port box.
  ports_.ports = {{QStringLiteral("/dev/nonexistent-tty"), QString()}};
  dlg->SearchComPorts();
  EXPECT_EQ(dlg->m_cbComPort->count(), 0);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(ui_.boxes[0].text, COstrelDemoDlg::PortOpenFailedText());

  // Opening with no port found fails the same way.
  dlg->m_cbBaudRate->setCurrentIndex(1);
  dlg->OnBnClickedOpenPort();
  ASSERT_EQ(ui_.boxes.size(), 2u);
  EXPECT_EQ(ui_.boxes[1].text, COstrelDemoDlg::PortOpenFailedText());
  EXPECT_FALSE(dlg->DeviceOpen());
}

TEST_F(ComPortTest, PortItemTextsAndPaths) {
  const struct {
    const char* text;
    const char* path;
  } cases[] = {
      {"FT232R USB UART (/dev/ttyUSB0)", "/dev/ttyUSB0"},
      {"/dev/ttyACM1", "/dev/ttyACM1"},
      {"Adapter (rev 2) (/dev/serial/by-id/usb-x)", "/dev/serial/by-id/usb-x"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PortPathFromText(QString::fromLatin1(c.text)), QLatin1String(c.path)) << c.text;
  EXPECT_EQ(PortItemText({QStringLiteral("/dev/ttyS0"), QString()}), QStringLiteral("/dev/ttyS0"));
}

// In COM mode the end flag list holds "null" and "Enter" only; the record read at the port's open shows the
// entry of its code, not whichever entry stands at the USB list's place for it.
TEST_F(ComPortTest, RecordReadAtOpenShowsTheEndFlagByName) {
  const struct {
    std::uint8_t code;
    const char* shown;  // nullptr: no selection
  } cases[] = {{0x58, "Enter"}, {0x00, "null"}, {0x2B, nullptr}, {0x0D, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto model = std::make_shared<sim::MsrModel>();
    readerlink::ReaderParamBlock b = sim::MsrModel::DefaultBlock();
    b.endFlag = c.code;
    model->SetBlock(b);
    sim::PtyPeer peer(model);
    auto dlg = MakeWindow();
    UsePort(*dlg, peer);
    dlg->OnBnClickedOpenPort();
    ASSERT_TRUE(dlg->DeviceOpen());
    auto* list = dlg->m_pageCom->m_cbEndFlag;
    ASSERT_EQ(list->count(), 2);
    if (c.shown) {
      EXPECT_EQ(list->currentText(), QLatin1String(c.shown));
    } else {
      EXPECT_EQ(list->currentIndex(), -1);
    }
    EXPECT_TRUE(dlg->m_pageCom->Control(CComDlg::kIdEndFlagHex)->isHidden());
    dlg->OnBnClickedOpenPort();
  }
}

TEST_F(ComPortTest, OpenDetectsTheReaderOrClosesThePortAgain) {
  enum class Kind { Msr, Rs, Nothing };
  const struct {
    const char* name;
    Kind kind;
    bool connected;
  } cases[] = {
      {"magnetic stripe reader", Kind::Msr, true},
      {"serial-protocol reader", Kind::Rs, true},
      {"nothing answers", Kind::Nothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<sim::ReaderModel> model;
    if (c.kind == Kind::Msr) model = std::make_shared<sim::MsrModel>();
    if (c.kind == Kind::Rs) model = std::make_shared<sim::RsModel>();
    sim::PtyPeer peer(model);
    ui_.boxes.clear();
    auto dlg = MakeWindow();
    UsePort(*dlg, peer);
    dlg->OnBnClickedOpenPort();
    if (c.connected) {
      ASSERT_TRUE(dlg->DeviceOpen());
      EXPECT_EQ(dlg->m_nConnType, readerlink::ConnSerial);
      EXPECT_EQ(dlg->m_szComPort, peer.SlavePath());
      EXPECT_EQ(dlg->m_nBaudRate, 9600);
      EXPECT_EQ(dlg->m_lblStatus->text(), QStringLiteral("MSR connected device successfully"));
      EXPECT_TRUE(dlg->IsReading());
      EXPECT_EQ(Button(*dlg, COstrelDemoDlg::kIdOpenPort)->text(), QStringLiteral("close port"));
      EXPECT_FALSE(dlg->Control(COstrelDemoDlg::kIdSearchPort)->isEnabled());
      EXPECT_FALSE(dlg->Control(COstrelDemoDlg::kIdComRadio)->isEnabled());

      // The same button closes the port again.
      dlg->OnBnClickedOpenPort();
      EXPECT_FALSE(dlg->IsReading());
      EXPECT_EQ(dlg->m_lblStatus->text(), QStringLiteral("connected device failed"));
      EXPECT_TRUE(dlg->m_lblVersion->text().isEmpty());
    } else {
      ASSERT_FALSE(ui_.boxes.empty());
      EXPECT_EQ(ui_.boxes.back().caption, QStringLiteral("Error"));
      EXPECT_EQ(ui_.boxes.back().text, QStringLiteral("connected device failed"));
    }
    EXPECT_FALSE(dlg->DeviceOpen());
    EXPECT_EQ(dlg->m_nConnType, readerlink::ConnNone);
    EXPECT_EQ(Button(*dlg, COstrelDemoDlg::kIdOpenPort)->text(), QStringLiteral("open port"));
    EXPECT_TRUE(dlg->Control(COstrelDemoDlg::kIdSearchPort)->isEnabled());
    EXPECT_TRUE(dlg->Control(COstrelDemoDlg::kIdComRadio)->isEnabled());
    // The port was given up: it opens again.
    const readerlink::DevHandle again = readerlink::OpenComPort(peer.SlavePath().c_str(), 9600);
    EXPECT_FALSE(readerlink::IsNoDevice(again));
    readerlink::CloseComPort(again);
  }
}

TEST_F(ComPortTest, OpenNeedsABaudRateTheLinkTakes) {
  sim::PtyPeer peer(std::make_shared<sim::MsrModel>());
  auto dlg = MakeWindow();
  UsePort(*dlg, peer);
  dlg->m_cbBaudRate->setCurrentIndex(-1);
  dlg->OnBnClickedOpenPort();
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_FALSE(dlg->DeviceOpen());
  dlg->m_cbBaudRate->setCurrentText(QStringLiteral("128000"));
  dlg->OnBnClickedOpenPort();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, COstrelDemoDlg::PortOpenFailedText() +
                                   QStringLiteral("\n\n%1 cannot be opened: unsupported speed 128000")
                                       .arg(QString::fromStdString(peer.SlavePath())));
  EXPECT_FALSE(dlg->DeviceOpen());
}

TEST_F(ConnectionTest, ArrivalOfASupportedReaderConnectsAfterTheDelay) {
  auto dlg = MakeWindow();
  ASSERT_NE(hotplug_, nullptr);
  // An unknown device changes nothing.
  hotplug_->Arrive(QStringLiteral("/dev/hidraw9"), 0x046D, 0xC077);
  EXPECT_FALSE(dlg->PlugActionPending());

  AddReader("hid2", "sim://hid2", std::make_shared<sim::MsrModel>());
  // The reader's two interfaces arrive one after the other: one connect.
  hotplug_->Arrive(QStringLiteral("sim://hid2"), Ids("hid2").vendorId, Ids("hid2").productId);
  hotplug_->Arrive(QStringLiteral("sim://hid2-kbd"), Ids("hid2").vendorId, Ids("hid2").productId);
  EXPECT_FALSE(dlg->DeviceOpen());  // not before the delay
  ASSERT_TRUE(ProcessUntil([&] { return dlg->IsReading(); }, 5s));
  ProcessUntil([&] { return !dlg->PlugActionPending(); }, 2s);
  EXPECT_TRUE(ui_.boxes.empty());

  // Another reader arriving while one is open: the user is told.
  hotplug_->Arrive(QStringLiteral("sim://hid1"), Ids("hid1").vendorId, Ids("hid1").productId);
  ASSERT_TRUE(ProcessUntil([&] { return !ui_.boxes.empty(); }, 5s));
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("info"));
}

// udev reports the node before its permissions are set: the connect is tried again for a while.
TEST_F(ConnectionTest, ArrivalRetriesUntilTheReaderCanBeOpened) {
  auto dlg = MakeWindow();
  hotplug_->Arrive(QStringLiteral("sim://hid1"), Ids("hid1").vendorId, Ids("hid1").productId);
  ProcessFor(80ms);
  EXPECT_TRUE(ui_.boxes.empty());
  // The node shows up before udev has given it its permissions.
  auto dev = AddReader("hid1", "sim://hid1", std::make_shared<sim::MsrModel>());
  dev->SetFaults({.failOpen = true});
  ProcessFor(80ms);
  EXPECT_TRUE(ui_.boxes.empty());
  dev->SetFaults({});
  ASSERT_TRUE(ProcessUntil([&] { return dlg->IsReading(); }, 5s));
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(ConnectionTest, ArrivalOfAReaderThatNeverShowsUpEndsWithTheReport) {
  GetConnectionTimings().plugRetries = 2;
  auto dlg = MakeWindow();
  hotplug_->Arrive(QStringLiteral("sim://hid1"), Ids("hid1").vendorId, Ids("hid1").productId);
  ASSERT_TRUE(ProcessUntil([&] { return !dlg->PlugActionPending(); }, 5s));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_TRUE(ui_.boxes[0].text.endsWith(COstrelDemoDlg::NoDeviceText()));
}

TEST_F(ConnectionTest, RemovalOfTheOpenReaderDisconnectsIt) {
  auto dev = AddReader("hid2", "sim://hid2", std::make_shared<sim::MsrModel>());
  auto dlg = MakeWindow();
  dlg->OnBnClickedConnect();
  ASSERT_TRUE(dlg->IsReading());

  // Another device leaving changes nothing.
  hotplug_->Remove(QStringLiteral("/dev/hidraw7"));
  EXPECT_FALSE(dlg->PlugActionPending());
  ProcessFor(60ms);
  EXPECT_TRUE(dlg->DeviceOpen());

  hid_.platform().RemoveDevice("sim://hid2");
  hotplug_->Remove(QStringLiteral("sim://hid2"));
  ASSERT_TRUE(ProcessUntil([&] { return !dlg->DeviceOpen(); }, 5s));
  EXPECT_FALSE(dlg->IsReading());
  EXPECT_EQ(dev->OpenCount(), 0);
  EXPECT_TRUE(dlg->m_lblStatus->text().isEmpty());
  EXPECT_TRUE(dlg->Control(COstrelDemoDlg::kIdUsbRadio)->isEnabled());
  EXPECT_TRUE(ui_.boxes.empty());
}

// A plug connect that comes due while the window closes (the close stops the receive thread, which may take a
// moment) runs after the close has shut the device. It must not open a reader again, ask it for its version
// on the UI thread, start the receive thread or show a box: the program is on its way out.
TEST_F(ConnectionTest, PlugActionsDueAfterTheWindowClosedDoNothing) {
  auto reading = AddReader("hid2", "sim://hid2", std::make_shared<sim::MsrModel>());
  auto dlg = MakeWindow();
  dlg->show();
  dlg->OnBnClickedConnect();
  ASSERT_TRUE(dlg->IsReading());
  // A reader that does not answer arrives: its connect waits for the plug delay.
  auto silent = std::make_shared<AnsweringReader>();
  silent->SetMode(AnsweringReader::Mode::Silent);
  auto arrived = AddReader("hid1", "sim://hid1", silent);
  hotplug_->Arrive(QStringLiteral("sim://hid1"), Ids("hid1").vendorId, Ids("hid1").productId);
  ASSERT_TRUE(dlg->PlugActionPending());

  dlg->close();
  EXPECT_FALSE(dlg->isVisible());
  ProcessFor(300ms);  // past the plug delay and its retries
  EXPECT_FALSE(dlg->DeviceOpen());
  EXPECT_FALSE(dlg->IsReading());
  EXPECT_FALSE(dlg->PlugActionPending());
  EXPECT_EQ(reading->OpenCount(), 0);
  EXPECT_EQ(arrived->OpenCount(), 0);
  EXPECT_EQ(silent->Requests(), 0);
  EXPECT_TRUE(ui_.boxes.empty());

  // Plug events after the close change nothing either.
  hid_.platform().RemoveDevice("sim://hid1");
  hotplug_->Remove(QStringLiteral("sim://hid1"));
  hotplug_->Arrive(QStringLiteral("sim://hid2"), Ids("hid2").vendorId, Ids("hid2").productId);
  EXPECT_FALSE(dlg->PlugActionPending());
  ProcessFor(100ms);
  EXPECT_EQ(reading->OpenCount(), 0);
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(ComPortTest, RemovalOfTheOpenPortClosesIt) {
  sim::PtyPeer peer(std::make_shared<sim::MsrModel>());
  auto dlg = MakeWindow();
  UsePort(*dlg, peer);
  dlg->OnBnClickedOpenPort();
  ASSERT_TRUE(dlg->IsReading());
  hotplug_->Remove(QFileInfo(QString::fromStdString(peer.SlavePath())).canonicalFilePath());
  ASSERT_TRUE(ProcessUntil([&] { return !dlg->DeviceOpen(); }, 5s));
  EXPECT_EQ(Button(*dlg, COstrelDemoDlg::kIdOpenPort)->text(), QStringLiteral("open port"));
  EXPECT_TRUE(dlg->Control(COstrelDemoDlg::kIdSearchPort)->isEnabled());
}

TEST_F(ConnectionTest, UpdateRunningRefusesEveryRoadToTheReader) {
  auto reader = std::make_shared<AnsweringReader>();
  auto dev = AddReader("hid2", "sim://hid2", reader);
  auto dlg = MakeWindow();
  const readerlink::DevHandle h = readerlink::OpenHidDevice("sim://hid2");
  dlg->AdoptDevice(h, readerlink::ConnHid);
  dlg->SetUpdateRunning(true);
  const auto refused = [&] {
    const bool ok = ui_.boxes.size() == 1 && ui_.boxes[0].caption == QStringLiteral("info");
    ui_.boxes.clear();
    return ok;
  };

  dlg->OnBnClickedConnect();
  EXPECT_TRUE(refused());
  dlg->OnBnClickedDisconnect();
  EXPECT_TRUE(refused());
  EXPECT_EQ(dlg->m_hDevice, h);
  dlg->OnBnClickedOpenPort();
  EXPECT_TRUE(refused());
  EXPECT_EQ(dlg->m_hDevice, h);

  dlg->OnCbnSelchangeLanguage(0);
  EXPECT_TRUE(refused());
  EXPECT_FALSE(QFile::exists(cwd_.file(QStringLiteral("Language.ini"))));
  EXPECT_TRUE(ui_.starts.empty());
  EXPECT_EQ(dlg->m_cbLanguage->currentIndex(), dlg->m_nLanguage);

  PageCommand cmd;
  cmd.caption = QStringLiteral("read");
  cmd.run = [](readerlink::DevHandle hh, readerlink::ConnType t) {
    readerlink::Bytes req = {0x00, 0x01, 0x30}, reply(64);
    int len = 0;
    return readerlink::HidExchange(hh, req, reply, &len, 300) == readerlink::ResultOk &&
                   t == readerlink::ConnHid
               ? readerlink::ResultOk
               : readerlink::ResultFailed;
  };
  EXPECT_EQ(RunPageCommand(*dlg, dlg.get(), cmd), readerlink::ResultFailed);
  EXPECT_EQ(reader->Requests(), 0);
  EXPECT_EQ(dlg->m_lblStatus->text(), MakeResultText(QStringLiteral("read"), false));
  ui_.boxes.clear();

  // The reader resets during the update: its plug events are the update's business.
  hotplug_->Remove(QStringLiteral("sim://hid2"));
  hotplug_->Arrive(QStringLiteral("sim://hid2"), Ids("hid2").vendorId, Ids("hid2").productId);
  EXPECT_FALSE(dlg->PlugActionPending());

  dlg->SetUpdateRunning(false);
  EXPECT_EQ(RunPageCommand(*dlg, dlg.get(), cmd), readerlink::ResultOk);
  EXPECT_EQ(reader->Requests(), 1);
}

// ---- a reader with a keyboard interface, and readers this user may not open

// The reader's keyboard interface is listed first under the same ids: connect, the update's reopen after the
// reset and the chooser all take the reader's own interface, and the keyboard one is never written to.
TEST_F(ConnectionTest, TwoInterfaceReaderConnectsTakesAWholeUpdateAndIsReopened) {
  auto reader = std::make_shared<MsrIButtonReader>();
  sim::SimHidDeviceConfig cfg;
  cfg.path = "sim://two-if";
  cfg.vendorId = Ids("hid2").vendorId;
  cfg.productId = Ids("hid2").productId;
  const auto added = hid_.platform().AddTwoInterfaceReader(cfg, reader);
  auto dlg = MakeWindow();
  Button(*dlg, COstrelDemoDlg::kIdConnect)->click();
  EXPECT_TRUE(ui_.boxes.empty()) << (ui_.boxes.empty() ? "" : ui_.boxes[0].text.toStdString());
  ASSERT_TRUE(dlg->DeviceOpen());
  EXPECT_EQ(dlg->OpenDeviceNode(), QStringLiteral("sim://two-if"));

  CBurnDlg* page = dlg->m_pageBurn;
  FirmwareWorker::Timeouts t;
  t.reopenDelay = 300ms;
  page->SetTimeouts(t);
  readerlink::Bytes image(150);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
  QFile f(cwd_.file(QStringLiteral("fw.bin")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
  f.close();
  ui_.fileAnswer = f.fileName();
  qobject_cast<QPushButton*>(page->Control(CBurnDlg::kIdOpenFile))->click();
  qobject_cast<QPushButton*>(page->Control(CBurnDlg::kIdStartUpdate))->click();
  ASSERT_TRUE(page->m_bUpdateRunning);
  ASSERT_TRUE(ProcessUntil([&] { return !page->m_bUpdateRunning; }, 30s));
  EXPECT_EQ(page->LastOutcome(), FirmwareWorker::Outcome::Completed);
  EXPECT_EQ(reader->boot().Resets(), 1);
  EXPECT_EQ(reader->boot().ReceivedImage(), image);
  // Reopened on the reader's own interface after its reset.
  EXPECT_EQ(dlg->OpenDeviceNode(), QStringLiteral("sim://two-if"));
  EXPECT_EQ(dlg->m_nConnType, readerlink::ConnHid);

  // The chooser lists the reader once.
  {
    CHidListDlg chooser(dlg.get());
    ASSERT_EQ(chooser.m_lbDevices->count(), 1);
    EXPECT_EQ(chooser.m_lbDevices->item(0)->text(), QStringLiteral("sim://two-if"));
  }
  EXPECT_TRUE(added.keyboard->WrittenReports().empty());
  EXPECT_EQ(added.keyboard->BadReports(), 0);
  EXPECT_EQ(added.keyboard->OpenCount(), 0);
}

// A node with the reader's ids that this user may not open (EACCES) is named with the system's reason and the
// way out, in the connect box and in the chooser's; it is not reported as absent.
TEST_F(ConnectionTest, ReaderThatMayNotBeOpenedIsNamedWithTheWayOut) {
  auto locked = AddReader("hid2", "sim://locked", std::make_shared<sim::MsrModel>());
  locked->SetFaults({.failOpen = true});
  auto dlg = MakeWindow();
  Button(*dlg, COstrelDemoDlg::kIdConnect)->click();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  const QString& text = ui_.boxes[0].text;
  EXPECT_TRUE(text.contains(QStringLiteral("device's name hid1, productId=0x%1")
                                .arg(Ids("hid1").productId, 4, 16, QLatin1Char('0'))));
  EXPECT_TRUE(
      text.contains(QStringLiteral("sim://locked is present but cannot be opened: Permission denied\n")))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(UdevRulesHintText()));
  EXPECT_TRUE(text.contains(QStringLiteral("--udev-rules")));
  EXPECT_FALSE(text.contains(COstrelDemoDlg::NoDeviceText()));
  EXPECT_FALSE(dlg->DeviceOpen());

  ui_.boxes.clear();
  CHidListDlg chooser(dlg.get());
  EXPECT_EQ(chooser.m_lbDevices->count(), 0);
  chooser.OpenSelectedDevice();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text,
            QStringLiteral("sim://locked is present but cannot be opened: Permission denied\n\n") +
                UdevRulesHintText());

  // Once the rules are in place the same connect finds it.
  locked->SetFaults({});
  ui_.boxes.clear();
  Button(*dlg, COstrelDemoDlg::kIdConnect)->click();
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(dlg->OpenDeviceNode(), QStringLiteral("sim://locked"));
}

// A serial port that does not open says which port and why; missing rights also name the dialout group.
TEST_F(ConnectionTest, SerialPortThatDoesNotOpenSaysWhy) {
  // Tests run as root, which opens any file whatever its mode bits; this kernel file refuses a writer even
  // so.
  const QString denied = QStringLiteral("/proc/sys/kernel/osrelease");
  const int fd = ::open("/proc/sys/kernel/osrelease", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const bool refusesRoot = fd < 0 && errno == EACCES;
  if (fd >= 0) ::close(fd);
  auto dlg = MakeWindow();
  Button(*dlg, COstrelDemoDlg::kIdComRadio)->click();
  ui_.boxes.clear();
  const struct {
    QString path;
    QString reason;
    bool dialout;
  } cases[] = {
      {QStringLiteral("/nonexistent/ttyS9"), QStringLiteral("No such file or directory"), false},
      {QStringLiteral("/dev/null"), QStringLiteral("not a serial port"), false},
      {denied, QStringLiteral("Permission denied"), true},
  };
  // The search leaves the port out of the list, but its box names it.
  if (refusesRoot) {
    ports_.ports = {{denied, QString()}};
    dlg->SearchComPorts();
    EXPECT_EQ(dlg->m_cbComPort->count(), 0);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text,
              COstrelDemoDlg::PortOpenFailedText() +
                  QStringLiteral("\n\n%1 cannot be opened: Permission denied\n").arg(denied) +
                  DialoutHintText());
  }
  for (const auto& c : cases) {
    if (c.dialout && !refusesRoot) continue;
    dlg->m_cbComPort->clear();
    dlg->m_cbComPort->addItem(c.path, c.path);
    ui_.boxes.clear();
    dlg->OnBnClickedOpenPort();
    ASSERT_EQ(ui_.boxes.size(), 1u) << c.path.toStdString();
    const QString& text = ui_.boxes[0].text;
    EXPECT_TRUE(text.startsWith(COstrelDemoDlg::PortOpenFailedText()));
    EXPECT_TRUE(text.contains(QStringLiteral("%1 cannot be opened: %2").arg(c.path, c.reason)))
        << text.toStdString();
    EXPECT_EQ(text.contains(QStringLiteral("dialout")), c.dialout) << text.toStdString();
    EXPECT_FALSE(dlg->DeviceOpen());
  }
}

}  // namespace
