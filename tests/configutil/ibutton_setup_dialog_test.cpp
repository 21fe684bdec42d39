// The iButton reader setup dialog against the simulated reader: the probe over serial ports and HID, reading
// the configuration, the setting sequence byte for byte, refusals, silence and broken replies, the control
// rules, the factory setting and the serial test read.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "configutil/ibutton_setup_dialog.h"
#include "sim/mcr_ibutton_model.h"
#include "tests/configutil/tolvane_test_support.h"

namespace tolvanetest {
namespace {

using D = CDallasSetupDlg;
using sim::Bytes;
using sim::McrIButtonModel;

Bytes Req(std::uint8_t command, std::uint8_t arg) {
  return {0x10, 0x05, 0x02, command, arg};
}
Bytes Txt(std::uint8_t command, std::string_view text) {
  Bytes r = {0x10, 0x05, 0x02, command, static_cast<std::uint8_t>(text.size())};
  r.insert(r.end(), text.begin(), text.end());
  return r;
}
Bytes B(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Faults set by a small function (designated initialisers would leave the rest unnamed).
template <class F>
sim::McrIButtonFaults Faults(F set) {
  sim::McrIButtonFaults f;
  set(f);
  return f;
}

// Counts the times a dialog is shown.
struct ShowCounter : QObject {
  explicit ShowCounter(QWidget& w) { w.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) ++count;
    return false;
  }
  int count = 0;
};

sim::McrIButtonState SampleState() {
  sim::McrIButtonState s;
  s.enabled = true;
  s.prefixOn = true;
  s.prefix = B("[K");
  s.suffixOn = false;
  s.removalOn = true;
  s.removalUser = true;
  s.removal = B("9999");
  s.cr = false;
  s.ascii = true;
  return s;
}

// Base of the iButton dialog tests: dallas waits generous where an answer comes, short where silence is
// expected.
class IButtonTest : public TolvaneTest {
 protected:
  IButtonTest() {
    saved_ = dallas::GetTimings();
    GenerousWindows();
    dallas::GetTimings().testReadInterval = 10ms;
  }
  // Answers end a window as soon as they are complete, so generous windows cost nothing.
  static void GenerousWindows() {
    dallas::Timings& t = dallas::GetTimings();
    t.probeAckWindow = t.versionWindow = t.replyWindow = t.ackWindow = 3000ms;
  }
  ~IButtonTest() override { dallas::GetTimings() = saved_; }
  static void ShortDallasWindows() {
    dallas::Timings& t = dallas::GetTimings();
    t.probeAckWindow = t.versionWindow = t.replyWindow = t.ackWindow = 40ms;
  }
  // Where one window is both answered and waited out: long enough for an answer on a busy machine, short
  // enough that each silence costs a second.
  static void AnsweredAndSilentWindows() {
    dallas::Timings& t = dallas::GetTimings();
    t.probeAckWindow = t.versionWindow = t.replyWindow = t.ackWindow = 1s;
  }

  static bool Enabled(QWidget& d, int id) {
    return d.findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled();
  }
  template <class W>
  static W* Get(QWidget& d, int id) {
    return d.findChild<W*>(QStringLiteral("ctl%1").arg(id));
  }

 private:
  dallas::Timings saved_;
};

class IButtonSetup : public IButtonTest {
 protected:
  std::shared_ptr<McrIButtonModel> model = std::make_shared<McrIButtonModel>();
  sim::PtyPeer peer{model};

  void OnlyThisPort() { recorded.ports = {peer.SlavePath()}; }
  std::shared_ptr<sim::SimHidDevice> AddHidReader(std::uint16_t release = 0x0201) {
    sim::SimHidDeviceConfig c;
    c.path = "/dev/hidraw-ibutton";
    const auto ids = readerlink::ReaderIdsOf(readerlink::ReaderFamily::McrIbtn);
    c.vendorId = ids.at(0).vendorId;
    c.productId = ids.at(0).productId;
    c.featureLength = 32;
    c.releaseNumber = release;
    return hid_.platform().AddDevice(c, model);
  }
};

TEST_F(IButtonSetup, SerialReaderFoundByProbeAndReadIntoTheControls) {
  model->SetState(SampleState());
  sim::PtyPeer silent(nullptr);
  recorded.ports = {"/nonexistent/ttyS7", silent.SlavePath(), peer.SlavePath()};
  // The silent port costs one window; the reader's answer must not miss its window on a busy machine.
  dallas::GetTimings().probeAckWindow = 1s;
  D d;
  EXPECT_EQ(d.windowTitle(), "Dallas configuration utility : VER 1.00");
  EXPECT_FALSE(d.HidReader());
  EXPECT_EQ(Get<QLabel>(d, D::IDC_VERSION)->text(),
            QString("TKA-310 (Serial)\nVER TKA-310 STD 2.00\n") + QString::fromStdString(peer.SlavePath()));
  EXPECT_TRUE(Get<QRadioButton>(d, D::IDC_ENABLE)->isChecked());
  EXPECT_TRUE(Get<QCheckBox>(d, D::IDC_PREFIX)->isChecked());
  EXPECT_EQ(Get<QLineEdit>(d, D::IDC_PREFIX_TEXT)->text(), "[K");
  EXPECT_TRUE(Enabled(d, D::IDC_PREFIX_TEXT));
  EXPECT_FALSE(Get<QCheckBox>(d, D::IDC_SUFFIX)->isChecked());
  EXPECT_EQ(Get<QLineEdit>(d, D::IDC_SUFFIX_TEXT)->text(), ";");
  EXPECT_FALSE(Enabled(d, D::IDC_SUFFIX_TEXT));
  EXPECT_FALSE(Get<QCheckBox>(d, D::IDC_CR)->isChecked());
  EXPECT_TRUE(Get<QRadioButton>(d, D::IDC_ASCII)->isChecked());
  EXPECT_TRUE(Get<QCheckBox>(d, D::IDC_REMOVAL_ENABLE)->isChecked());
  EXPECT_TRUE(Get<QRadioButton>(d, D::IDC_REMOVAL_USER)->isChecked());
  EXPECT_EQ(Get<QLineEdit>(d, D::IDC_REMOVAL_TEXT)->text(), "9999");
  EXPECT_TRUE(Enabled(d, D::IDC_REMOVAL_TEXT));
  EXPECT_TRUE(Enabled(d, D::IDC_TEST));
  EXPECT_TRUE(Enabled(d, D::IDC_ASCII));
  EXPECT_FALSE(d.Port().IsOpen());
  EXPECT_TRUE(recorded.boxes.empty());
  // Probe, version, configuration, then only the texts that are on.
  EXPECT_EQ(model->Requests(), (std::vector<Bytes>{Req(0xAA, 0xFF), Req(0x65, 0xFF), Req(0x67, 0xFF),
                                                   Req(0x68, 0xFF), Req(0x6A, 0xFF)}));
}

TEST_F(IButtonSetup, FirmwareBelow200IsRefused) {
  const struct {
    const char* version;
    bool refused;
  } cases[] = {{"TKA-310 STD 1.99", true}, {"TKA-310 STD 2.00", false}, {"TKA-310 STD 2.10", false}};
  for (const auto& c : cases) {
    recorded.boxes.clear();
    model->SetVersionText(c.version);
    OnlyThisPort();
    D d;
    SCOPED_TRACE(c.version);
    EXPECT_EQ(d.Refused(), c.refused);
    // Run as a caller would; the first event turn closes the dialog if it did show, so nothing hangs.
    ShowCounter shows(d);
    QTimer::singleShot(0, &d, [&d] { qobject_cast<QPushButton*>(d.Control(D::IDC_EXIT))->click(); });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    d.show();
    EXPECT_EQ(d.isVisible(), !c.refused);
    if (c.refused) {
      EXPECT_EQ(shows.count, 0);
      EXPECT_EQ(d.result(), QDialog::Rejected);
      ASSERT_EQ(recorded.boxes.size(), 1u);
      EXPECT_EQ(recorded.boxes[0],
                QString("Firmware Version ERROR(%1 ).\nThis utility need the firmware version "
                        "STD 2.00 or higher.\nPlease update your device firmware.")
                    .arg(c.version));
    } else {
      EXPECT_EQ(shows.count, 2);
      EXPECT_TRUE(recorded.boxes.empty());
      EXPECT_TRUE(Enabled(d, D::IDC_SETTING));
    }
    QCoreApplication::processEvents();  // the pending close of a refused dialog
  }
}

TEST_F(IButtonSetup, SettingSendsTheSequenceAndTheReaderTakesIt) {
  model->SetState(SampleState());
  OnlyThisPort();
  D d;
  model->ClearRequests();
  Get<QLineEdit>(d, D::IDC_PREFIX_TEXT)->setText("ABCDE");  // exactly five
  Get<QCheckBox>(d, D::IDC_SUFFIX)->click();
  Get<QLineEdit>(d, D::IDC_SUFFIX_TEXT)->setText("");
  Get<QCheckBox>(d, D::IDC_CR)->click();
  Get<QRadioButton>(d, D::IDC_HEX)->click();
  Get<QLineEdit>(d, D::IDC_REMOVAL_TEXT)->setText("0123456789");
  Get<QPushButton>(d, D::IDC_SETTING)->click();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Setup complete!"});
  EXPECT_EQ(model->Requests(), (std::vector<Bytes>{Req(0xC6, 0x01), Req(0xC8, 0x01), Txt(0xC9, "ABCDE"),
                                                   Req(0xCA, 0xEE), Req(0xCB, 0x01), Txt(0xCC, "0123456789"),
                                                   Req(0xCD, 0x01), Req(0xCE, 0xFF), Req(0xC7, 0x01)}));
  const auto s = model->State();
  EXPECT_EQ(s.prefix, B("ABCDE"));
  EXPECT_TRUE(s.suffixOn);
  EXPECT_TRUE(s.suffix.empty());
  EXPECT_TRUE(s.cr);
  EXPECT_FALSE(s.ascii);
  EXPECT_EQ(s.removal, B("0123456789"));
  EXPECT_FALSE(model->InSetting());
  EXPECT_FALSE(d.Port().IsOpen());
  EXPECT_EQ(Get<QProgressBar>(d, D::IDC_PROGRESS)->value(), 0);
}

TEST_F(IButtonSetup, RefusedOrUnansweredCommandEndsWithErrorAfterFourWrites) {
  for (bool silent : {false, true}) {
    recorded.boxes.clear();
    OnlyThisPort();
    D d;
    // Silent only for the second command: the first is answered in the same window.
    if (silent)
      AnsweredAndSilentWindows();
    else
      ShortDallasWindows();
    model->ClearRequests();
    sim::McrIButtonFaults f;
    if (silent)
      f.silentFor = {0xC8};
    else
      f.refuseSettings = true;
    model->SetFaults(f);
    d.OnBnClickedSetting();
    SCOPED_TRACE(silent ? "silent" : "refused");
    EXPECT_EQ(recorded.boxes, std::vector<QString>{"Error communication"});
    const auto requests = model->Requests();
    const Bytes failing = silent ? Req(0xC8, 0x01) : Req(0xC6, 0x01);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), failing), 4);
    EXPECT_EQ(requests.back(), failing);
    EXPECT_FALSE(d.Port().IsOpen());
    model->SetFaults({});
    GenerousWindows();
  }
}

// The probe is answered, so its window stays generous, and so does the version window of a reply refused by
// its bytes (that ends it at once). Only the replies that leave the window waiting (nothing, or less than
// their length announces) are given a short one.
TEST_F(IButtonSetup, BrokenVersionRepliesGiveCommunicationError) {
  dallas::GetTimings().attempts = 3;
  const struct {
    const char* name;
    sim::McrIButtonFaults faults;
    int truncate;
    bool runsOut;  // the version window runs out
  } cases[] = {
      {"silence", Faults([](auto& f) { f.silentFor = {0x65}; }), -1, true},
      {"bad sum", Faults([](auto& f) { f.badSum = true; }), -1, false},
      {"wrong letter", Faults([](auto& f) { f.letter = 'X'; }), -1, false},
      {"eleven stray bytes", Faults([](auto& f) { f.junkBeforeAck = 11; }), -1, false},
      {"length beyond the data", Faults([](auto& f) { f.lengthDelta = 3; }), -1, true},
      {"length short of the data", Faults([](auto& f) { f.lengthDelta = -2; }), -1, false},
      {"short reply", {}, 9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorded.boxes.clear();
    dallas::GetTimings().versionWindow = c.runsOut ? 40ms : 3000ms;
    auto m = std::make_shared<McrIButtonModel>();
    m->SetFaults(c.faults);
    sim::PtyPeer line(m);
    sim::PtyFaults pf;
    pf.truncateReplyTo = c.truncate;
    line.SetFaults(pf);
    recorded.ports = {line.SlavePath()};
    D d;
    EXPECT_EQ(recorded.boxes, std::vector<QString>{"Communication ERROR!\nPlease check your device."});
    EXPECT_EQ(Get<QLabel>(d, D::IDC_VERSION)->text(), "Unknown Version");
    for (int id : {D::IDC_SETTING, D::IDC_FACTORY_SETTING, D::IDC_TEST, D::IDC_ENABLE, D::IDC_PREFIX})
      EXPECT_FALSE(Enabled(d, id)) << id;
    // Every failed attempt probes again before it asks for the version.
    const auto requests = m->Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), Req(0x65, 0xFF)), 3);
  }
  // Ten stray bytes before the ACK are still taken.
  recorded.boxes.clear();
  GenerousWindows();
  model->SetFaults(Faults([](auto& f) { f.junkBeforeAck = 10; }));
  OnlyThisPort();
  D d;
  EXPECT_TRUE(recorded.boxes.empty());
  EXPECT_TRUE(Enabled(d, D::IDC_SETTING));
}

TEST_F(IButtonSetup, FailedQueriesAfterTheVersion) {
  AnsweredAndSilentWindows();
  dallas::GetTimings().attempts = 3;
  model->SetState(SampleState());
  {
    model->SetFaults(Faults([](auto& f) { f.silentFor = {0x68}; }));
    OnlyThisPort();
    D d;
    EXPECT_EQ(recorded.boxes,
              std::vector<QString>{"Communication Error occur during request the dallas prefix"});
    EXPECT_EQ(Get<QLineEdit>(d, D::IDC_REMOVAL_TEXT)->text(), "9999");  // the next query still ran
  }
  recorded.boxes.clear();
  model->SetFaults(Faults([](auto& f) { f.silentFor = {0x67}; }));
  D d;
  EXPECT_TRUE(recorded.boxes.empty());
  EXPECT_FALSE(Enabled(d, D::IDC_SETTING));
  EXPECT_EQ(Get<QLabel>(d, D::IDC_VERSION)->text(), "Unknown Version");
}

TEST_F(IButtonSetup, NoReaderAnywhereDisablesEverything) {
  recorded.ports = {};
  D d;
  EXPECT_TRUE(recorded.boxes.empty());
  EXPECT_EQ(Get<QLabel>(d, D::IDC_VERSION)->text(), "Unknown Version");
  EXPECT_FALSE(Enabled(d, D::IDC_SETTING));
  EXPECT_TRUE(Enabled(d, D::IDC_EXIT));
}

// A reader on USB that this user may not open is named, with the system's reason and the way out; once it
// may be opened the same dialog reads it.
TEST_F(IButtonSetup, HidReaderThatMayNotBeOpenedIsNamedWithTheWayOut) {
  model->SetState(SampleState());
  recorded.ports = {};
  auto device = AddHidReader(0x0201);
  device->SetFaults({.failOpen = true});
  {
    D d;
    EXPECT_FALSE(d.HidReader());
    EXPECT_EQ(Get<QLabel>(d, D::IDC_VERSION)->text(), "Unknown Version");
    EXPECT_FALSE(Enabled(d, D::IDC_SETTING));
    ASSERT_EQ(recorded.boxes.size(), 1u);
    const QString& text = recorded.boxes[0];
    EXPECT_TRUE(text.startsWith(
        QString::fromStdString("Can't open the reader " + device->Config().path + ": Permission denied.\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("--udev-rules"));
  }
  recorded.boxes.clear();
  device->SetFaults({});
  D d;
  EXPECT_TRUE(d.HidReader());
  EXPECT_TRUE(recorded.boxes.empty());
  EXPECT_EQ(Get<QLineEdit>(d, D::IDC_PREFIX_TEXT)->text(), "[K");
}

TEST_F(IButtonSetup, HidReaderUsesFeatureReportsWithoutWaitingForAcks) {
  model->SetState(SampleState());
  recorded.ports = {};
  auto device = AddHidReader(0x0201);
  D d;
  EXPECT_TRUE(d.HidReader());
  EXPECT_EQ(Get<QLabel>(d, D::IDC_VERSION)->text(), "TKA-310 (USB)\nVER 02.01");
  EXPECT_FALSE(Enabled(d, D::IDC_ASCII));
  EXPECT_FALSE(Enabled(d, D::IDC_HEX));
  EXPECT_TRUE(Get<QRadioButton>(d, D::IDC_ASCII)->isChecked());
  EXPECT_EQ(Get<QLineEdit>(d, D::IDC_PREFIX_TEXT)->text(), "[K");
  EXPECT_EQ(Get<QLineEdit>(d, D::IDC_REMOVAL_TEXT)->text(), "9999");
  EXPECT_FALSE(Enabled(d, D::IDC_TEST));
  EXPECT_TRUE(model->Requests().empty());  // no query over HID: the report holds everything

  Get<QCheckBox>(d, D::IDC_PREFIX)->click();  // prefix off
  EXPECT_EQ(Get<QLineEdit>(d, D::IDC_PREFIX_TEXT)->text(), "@");
  d.OnBnClickedSetting();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Setup complete!"});
  EXPECT_EQ(model->Requests(), (std::vector<Bytes>{Req(0xC6, 0x01), Req(0xC8, 0x01), Req(0xC9, 0xFF),
                                                   Req(0xCA, 0xFF), Req(0xCB, 0x01), Txt(0xCC, "9999"),
                                                   Req(0xCD, 0xFF), Req(0xCE, 0x01), Req(0xC7, 0x01)}));
  EXPECT_FALSE(model->State().prefixOn);

  // A refused feature report fails the command after four tries.
  recorded.boxes.clear();
  model->ClearRequests();
  model->SetFaults(Faults([](auto& f) { f.refuseSettings = true; }));
  d.OnBnClickedSetting();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Error communication"});
  EXPECT_EQ(model->Requests().size(), 4u);
}

// A keyboard interface under the same ids is passed over: the settings go through the reader's own interface.
TEST_F(IButtonSetup, TwoInterfaceReaderIsSetThroughItsOwnInterface) {
  model->SetState(SampleState());
  recorded.ports = {};
  sim::SimHidDeviceConfig c;
  c.path = "/dev/hidraw-ibutton";
  const auto ids = readerlink::ReaderIdsOf(readerlink::ReaderFamily::McrIbtn);
  c.vendorId = ids.at(0).vendorId;
  c.productId = ids.at(0).productId;
  c.featureLength = 32;
  c.releaseNumber = 0x0201;
  const auto added = hid_.platform().AddTwoInterfaceReader(c, model);
  D d;
  ASSERT_TRUE(d.HidReader());
  EXPECT_EQ(Get<QLineEdit>(d, D::IDC_PREFIX_TEXT)->text(), "[K");
  d.OnBnClickedSetting();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Setup complete!"});
  EXPECT_EQ(model->Requests().size(), 9u);
  EXPECT_EQ(added.keyboard->OpenCount(), 0);
}

TEST_F(IButtonSetup, ControlRules) {
  model->SetState(SampleState());
  OnlyThisPort();
  D d;
  Get<QCheckBox>(d, D::IDC_PREFIX)->click();  // off
  EXPECT_FALSE(Enabled(d, D::IDC_PREFIX_TEXT));
  EXPECT_EQ(Get<QLineEdit>(d, D::IDC_PREFIX_TEXT)->text(), "@");
  Get<QCheckBox>(d, D::IDC_PREFIX)->click();  // on again: the edit opens with "@" to overwrite
  EXPECT_TRUE(Enabled(d, D::IDC_PREFIX_TEXT));

  Get<QRadioButton>(d, D::IDC_REMOVAL_DEFAULT)->click();
  EXPECT_FALSE(Enabled(d, D::IDC_REMOVAL_TEXT));
  Get<QRadioButton>(d, D::IDC_REMOVAL_USER)->click();
  EXPECT_TRUE(Enabled(d, D::IDC_REMOVAL_TEXT));
  Get<QCheckBox>(d, D::IDC_REMOVAL_ENABLE)->click();  // off
  for (int id : {D::IDC_REMOVAL_DEFAULT, D::IDC_REMOVAL_USER, D::IDC_REMOVAL_TEXT})
    EXPECT_FALSE(Enabled(d, id));

  Get<QRadioButton>(d, D::IDC_DISABLE)->click();
  for (int id : {D::IDC_PREFIX, D::IDC_SUFFIX, D::IDC_CR, D::IDC_REMOVAL_ENABLE, D::IDC_ASCII, D::IDC_HEX})
    EXPECT_FALSE(Enabled(d, id)) << id;
  Get<QRadioButton>(d, D::IDC_ENABLE)->click();
  for (int id :
       {D::IDC_PREFIX, D::IDC_SUFFIX, D::IDC_CR, D::IDC_REMOVAL_ENABLE, D::IDC_ASCII, D::IDC_PREFIX_TEXT})
    EXPECT_TRUE(Enabled(d, id)) << id;
  for (int id : {D::IDC_SUFFIX_TEXT, D::IDC_REMOVAL_DEFAULT, D::IDC_REMOVAL_TEXT})
    EXPECT_FALSE(Enabled(d, id)) << id;

  // Return does not close the dialog; EXIT does, as a cancel.
  d.show();
  d.accept();
  EXPECT_TRUE(d.isVisible());
  Get<QPushButton>(d, D::IDC_EXIT)->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(IButtonSetup, FactorySettingAsksAndWritesTheFactoryValues) {
  model->SetState(SampleState());
  OnlyThisPort();
  D d;
  model->ClearRequests();
  recorded.answerYes = false;
  d.OnBnClickedFactorySetting();
  EXPECT_EQ(recorded.questions,
            std::vector<QString>{"All of the setting value will reset to factory option\nContinue?"});
  EXPECT_TRUE(model->Requests().empty());

  recorded.answerYes = true;
  d.OnBnClickedFactorySetting();
  EXPECT_EQ(model->Requests(), (std::vector<Bytes>{Req(0xC6, 0x01), Req(0xC8, 0x01), Req(0xC9, 0xFF),
                                                   Req(0xCA, 0xFF), Req(0xCB, 0xFF), Req(0xCC, 0xFF),
                                                   Req(0xCD, 0x01), Req(0xCE, 0x01), Req(0xC7, 0x01)}));
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Setup complete!"});
  for (int id : {D::IDC_PREFIX_TEXT, D::IDC_SUFFIX_TEXT, D::IDC_REMOVAL_DEFAULT, D::IDC_REMOVAL_TEXT})
    EXPECT_FALSE(Enabled(d, id)) << id;
  EXPECT_EQ(Get<QLineEdit>(d, D::IDC_SUFFIX_TEXT)->text(), ";");
}

TEST_F(IButtonSetup, TestReadShowsWhatTheReaderSends) {
  OnlyThisPort();
  D d;
  auto* test = Get<QPushButton>(d, D::IDC_TEST);
  ASSERT_TRUE(test->isEnabled());
  test->click();
  ASSERT_TRUE(d.TestRunning());
  EXPECT_TRUE(d.Port().IsOpen());
  EXPECT_EQ(test->text(), "STOP TEST");
  for (int id : {D::IDC_SETTING, D::IDC_ENABLE, D::IDC_PREFIX, D::IDC_REMOVAL_ENABLE, D::IDC_ASCII})
    EXPECT_FALSE(Enabled(d, id)) << id;
  peer.WriteToHost(B("@01A2B3C4D5E6F70;\n"));
  ASSERT_TRUE(ProcessUntil([&] { return d.m_strTestText.endsWith("\r\n"); }, 10s));
  EXPECT_EQ(d.m_strTestText, "@01A2B3C4D5E6F70;\r\n");
  EXPECT_EQ(Get<QPlainTextEdit>(d, D::IDC_TEST_OUTPUT)->toPlainText(), "@01A2B3C4D5E6F70;\n");

  test->click();
  EXPECT_FALSE(d.TestRunning());
  EXPECT_FALSE(d.Port().IsOpen());
  EXPECT_EQ(test->text(), "TEST(SERIAL)");
  for (int id : {D::IDC_SETTING, D::IDC_ENABLE, D::IDC_PREFIX, D::IDC_REMOVAL_ENABLE, D::IDC_ASCII})
    EXPECT_TRUE(Enabled(d, id)) << id;
  Get<QPushButton>(d, D::IDC_CLEAR)->click();
  EXPECT_TRUE(Get<QPlainTextEdit>(d, D::IDC_TEST_OUTPUT)->toPlainText().isEmpty());
}

}  // namespace
}  // namespace tolvanetest
