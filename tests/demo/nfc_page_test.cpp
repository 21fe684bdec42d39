/*
 * Tests the NFC page of the demo window against a simulated reader. It covers the control
 * defaults, how the radios switch other controls, and the set, read, default, interface and
 * load-key commands over a simulated HID device and a pseudo-terminal serial link. It also covers
 * failure reporting, the log traces and the display of card frames the reader pushes. Each test
 * builds a fresh main window, sends the log to nfc.log in a scoped current directory, and records
 * message boxes in ui_ instead of showing them. Commands need OpenHid first, and frame tests also
 * start the receive thread and wait on the page's frame counter. The last tests call the
 * frame-text helpers without a page.
 */
#include "demo/pages/nfc_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <ctime>
#include <memory>
#include <string>

#include "demo/app.h"
#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/nfc_frames.h"
#include "readerlink/hex_trace.h"
#include "readerlink/hid_transport.h"
#include "readerlink/log.h"
#include "readerlink/serial_port.h"
#include "sim/hid_sim.h"
#include "sim/nfc_model.h"
#include "sim/pty_peer.h"
#include "tests/demo/demo_test_support.h"

namespace {

using demotest::ProcessUntil;
using readerlink::Bytes;
using readerlink::NfcParamBlock;
using Id = CNfcDlg::ControlId;

// Used only as the page's command timeout in the failure table, so each silent-reader case ends
// after 200 ms.
constexpr int kSilenceTimeoutMs = 200;
// Controls whose enabled state the radios change, in this order.
constexpr int kSwitchedIds[] = {Id::kIdReverse,     Id::kIdIdHex,  Id::kIdIdDecimal,  Id::kIdBlockHex,
                                Id::kIdBlockString, Id::kIdSector, Id::kIdBlockStart, Id::kIdBlockEnd};
// FormatChecks reads these in this order. For example "1010" means id hex and block hex are
// checked, and the defaults give "1001" (id hex and block string).
constexpr int kFormatIds[] = {Id::kIdIdHex, Id::kIdIdDecimal, Id::kIdBlockHex, Id::kIdBlockString};

// An unopenable file gives an empty string, so a missing log makes the later find() checks fail
// instead of throwing.
std::string ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// Builds an expected parameter block. The settings fill the fields in the listed order, so {0,
// 0x58, ...} sets iface 0 and terminator 0x58. Every call in this file passes all eleven values.
NfcParamBlock Block(std::string prefix, std::string suffix, std::initializer_list<std::uint8_t> settings) {
  NfcParamBlock b;
  b.SetPrefix(Bytes(prefix.begin(), prefix.end()));
  b.SetSuffix(Bytes(suffix.begin(), suffix.end()));
  // Argument order of the set command.
  std::uint8_t* fields[] = {&b.iface,    &b.terminator, &b.buzzer, &b.readMode,   &b.idFormat, &b.blockFormat,
                            &b.autoRead, &b.reverse,    &b.sector, &b.blockStart, &b.blockEnd};
  std::size_t i = 0;
  for (std::uint8_t v : settings) *fields[i++] = v;
  return b;
}

class NfcPageTest : public ::testing::Test {
 protected:
  // The log goes to nfc.log in the scoped current directory, so Log() sees only what this test
  // wrote. SetLogFile must answer 1 or the test stops here.
  void SetUp() override {
    NewWindow();
    ASSERT_NE(page_, nullptr);
    logPath_ = cwd_.file(QStringLiteral("nfc.log"));
    ASSERT_EQ(readerlink::SetLogFile(logPath_.toLocal8Bit().constData()), 1);
  }
  // The window is destroyed while the log still points at this test's file. After that the log
  // name is set back to tool.log.
  void TearDown() override {
    dlg_.reset();
    readerlink::SetLogFile("tool.log");
  }

  // A window in its start state (the old one closes its device).
  void NewWindow() {
    // Resetting before constructing means the old and new windows never exist at once.
    dlg_.reset();
    dlg_ = std::make_unique<COstrelDemoDlg>();
    page_ = dlg_->m_pageNfc;
  }
  void OpenHid() {
    sim::SimHidDeviceConfig cfg;
    cfg.path = "sim://nfc";
    // The simulated device is added once per fixture and shares model_. Later calls, one per
    // NewWindow in the table tests, only reopen the same path.
    if (!dev_) dev_ = hid_.platform().AddDevice(cfg, model_);
    const auto h = readerlink::OpenHidDevice(cfg.path.c_str());
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    // The window takes the handle and its connection kind, and the page's commands run over it.
    dlg_->AdoptDevice(h, readerlink::ConnHid);
  }

  // The cases of the table tests drive the page through these.
 public:
  // qobject_cast gives null when the control with that id is not of the asked type.
  QAbstractButton* Button(int id) const { return qobject_cast<QAbstractButton*>(page_->Control(id)); }
  QComboBox* Combo(int id) const { return qobject_cast<QComboBox*>(page_->Control(id)); }
  QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(page_->Control(id)); }
  QPlainTextEdit* Text(int id) const { return qobject_cast<QPlainTextEdit*>(page_->Control(id)); }
  bool Checked(int id) const { return Button(id)->isChecked(); }
  void Click(int id) { Button(id)->click(); }
  void Choose(int id, int index) {
    Combo(id)->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user picks. It is
    // emitted by hand so that the page's choice handlers run as if the user had chosen.
    emit Combo(id)->activated(index);
  }
  // "E"/"D" for every switched control, "1"/"0" for every output radio.
  std::string EnabledStates() const {
    std::string s;
    // Example: the start state "EEEDDDDD" has reverse and both id format radios enabled, and block
    // format, sector and block range disabled.
    for (int id : kSwitchedIds) s += page_->Control(id)->isEnabled() ? 'E' : 'D';
    return s;
  }
  std::string FormatChecks() const {
    std::string s;
    for (int id : kFormatIds) s += Checked(id) ? '1' : '0';
    return s;
  }

 protected:
  // The main window's status label, where the page reports each command's result.
  QString Status() const { return dlg_->m_lblStatus->text(); }
  std::string Log() const { return ReadFile(logPath_); }

  // Scoped to the test, and the log file is created in it.
  demotest::ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  // Built from ui_, so it must stay declared after it. While it lives, message boxes land in
  // ui_.boxes instead of being shown.
  ScopedUiSeams scopedUi_{ui_};
  // Holds the block the simulated reader stores and every request it received. It outlives each
  // window, so requests accumulate over NewWindow calls.
  std::shared_ptr<sim::NfcModel> model_ = std::make_shared<sim::NfcModel>();
  std::shared_ptr<sim::SimHidDevice> dev_;
  std::unique_ptr<COstrelDemoDlg> dlg_;
  // Points into dlg_ and is refreshed by every NewWindow.
  CNfcDlg* page_ = nullptr;
  QString logPath_;
};

// ---- controls ---------------------------------------------------------------------------------------------

TEST_F(NfcPageTest, StartsWithTheDocumentedDefaults) {
  QStringList sectors;
  // Sector items are "00" to "16", seventeen entries padded to two digits.
  for (int i = 0; i <= 16; ++i) sectors << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
  const auto items = [&](int id) {
    QStringList l;
    for (int i = 0; i < Combo(id)->count(); ++i) l << Combo(id)->itemText(i);
    return l;
  };
  EXPECT_EQ(items(Id::kIdSector), sectors);
  EXPECT_EQ(items(Id::kIdKeySector), sectors);
  EXPECT_EQ(items(Id::kIdBlockStart), QStringList({"0", "1", "2"}));
  EXPECT_EQ(items(Id::kIdBlockEnd), QStringList({"0", "1", "2"}));
  EXPECT_EQ(items(Id::kIdEndOfPacket), QStringList({"enter", "tab", "df"}));
  for (int id : {Id::kIdSector, Id::kIdKeySector, Id::kIdBlockStart, Id::kIdBlockEnd, Id::kIdEndOfPacket})
    EXPECT_EQ(Combo(id)->currentIndex(), 0) << id;
  EXPECT_EQ(page_->m_cbSector, Combo(Id::kIdSector));
  EXPECT_EQ(page_->m_cbKeySector, Combo(Id::kIdKeySector));

  for (int id : {Id::kIdKeyboardRadio, Id::kIdReadIdRadio, Id::kIdIdHex, Id::kIdBlockString, Id::kIdAutoRead})
    EXPECT_TRUE(Checked(id)) << id;
  for (int id : {Id::kIdHidCustomRadio, Id::kIdReadBlockRadio, Id::kIdIdDecimal, Id::kIdBlockHex,
                 Id::kIdReverse, Id::kIdBuzzer})
    EXPECT_FALSE(Checked(id)) << id;
  EXPECT_EQ(EnabledStates(), "EEEDDDDD");
  EXPECT_EQ(Edit(Id::kIdKey)->text(), QStringLiteral("FFFFFFFFFFFF"));
  EXPECT_EQ(Edit(Id::kIdKey)->maxLength(), 16);
  // Nine characters each, matching the nine affix bytes the reader stores.
  EXPECT_EQ(Edit(Id::kIdPrefix)->maxLength(), 9);
  EXPECT_EQ(Edit(Id::kIdSuffix)->maxLength(), 9);
  EXPECT_TRUE(Edit(Id::kIdPrefix)->text().isEmpty());
  EXPECT_EQ(page_->m_nFrameCount, 0);
  // Both data boxes start red, the first colour of the cycle that every received frame moves on.
  EXPECT_EQ(Text(Id::kIdHidData)->palette().color(QPalette::Text), QColor(200, 0, 0));
  EXPECT_EQ(Text(Id::kIdKeyboardData)->palette().color(QPalette::Text), QColor(200, 0, 0));
  EXPECT_EQ(page_->objectName().isEmpty(), true);
  EXPECT_EQ(Button(Id::kIdLoadKey)->objectName(), QStringLiteral("ctl1368"));
}

TEST_F(NfcPageTest, RadiosSwitchTheOutputOptions) {
  const struct {
    const char* name;
    std::vector<int> clicks;
    const char* enabled;  // kSwitchedIds
    const char* checks;   // kFormatIds
  } cases[] = {
      {"hid custom in id mode disables all four outputs", {Id::kIdHidCustomRadio}, "EDDDDDDD", "1010"},
      {"then read block enables the block controls",
       {Id::kIdHidCustomRadio, Id::kIdReadBlockRadio},
       "DDDEEEEE",
       "1010"},
      {"keyboard and read block", {Id::kIdReadBlockRadio}, "DDDEEEEE", "1010"},
      {"back to read id", {Id::kIdReadBlockRadio, Id::kIdReadIdRadio}, "EEEDDDDD", "1010"},
      {"decimal, then keyboard again resets to hex",
       {Id::kIdIdDecimal, Id::kIdKeyboardRadio},
       "EEEDDDDD",
       "1010"},
      {"decimal alone stays", {Id::kIdIdDecimal}, "EEEDDDDD", "0101"},
      {"hid custom, then keyboard in id mode",
       {Id::kIdHidCustomRadio, Id::kIdKeyboardRadio},
       "EEEDDDDD",
       "1010"},
  };
  // Each case starts from a new window, so no clicks carry over. A mode radio click resets the
  // format radios to id hex and block hex ("1010"), while a decimal click alone keeps the default
  // block string ("0101").
  for (const auto& c : cases) {
    NewWindow();
    for (int id : c.clicks) Click(id);
    EXPECT_EQ(EnabledStates(), c.enabled) << c.name;
    EXPECT_EQ(FormatChecks(), c.checks) << c.name;
  }
}

TEST_F(NfcPageTest, BlockEndNeverBelowBlockStart) {
  Choose(Id::kIdBlockStart, 2);
  EXPECT_EQ(Combo(Id::kIdBlockEnd)->currentIndex(), 2);
  // An end below the start is refused: the end stays at 2 and the status line gives the reason.
  Choose(Id::kIdBlockEnd, 0);
  EXPECT_EQ(Combo(Id::kIdBlockEnd)->currentIndex(), 2);
  EXPECT_EQ(Status(), QStringLiteral("end block address must greater than or equal to start block address"));
  // Lowering the start does not lower the end, so the end is still 2 and may now be set to 1.
  Choose(Id::kIdBlockStart, 1);
  EXPECT_EQ(Combo(Id::kIdBlockEnd)->currentIndex(), 2);
  Choose(Id::kIdBlockEnd, 1);
  EXPECT_EQ(Combo(Id::kIdBlockEnd)->currentIndex(), 1);
}

TEST_F(NfcPageTest, ClearButtonsEmptyTheirBoxOnly) {
  Text(Id::kIdHidData)->setPlainText(QStringLiteral("card"));
  Text(Id::kIdKeyboardData)->setPlainText(QStringLiteral("typed"));
  // Set directly, to show that neither clear button resets the frame count.
  page_->m_nFrameCount = 4;
  Click(Id::kIdClearHidData);
  EXPECT_TRUE(Text(Id::kIdHidData)->toPlainText().isEmpty());
  EXPECT_EQ(Text(Id::kIdKeyboardData)->toPlainText(), QStringLiteral("typed"));
  Click(Id::kIdClearKeyboardData);
  EXPECT_TRUE(Text(Id::kIdKeyboardData)->toPlainText().isEmpty());
  EXPECT_EQ(page_->m_nFrameCount, 4);
}

TEST_F(NfcPageTest, ChineseTexts) {
  COstrelDemoApp app;
  ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
  NewWindow();
  QStringList items;
  for (int i = 0; i < Combo(Id::kIdEndOfPacket)->count(); ++i)
    items << Combo(Id::kIdEndOfPacket)->itemText(i);
  // Only the TAB entry keeps its English spelling.
  EXPECT_EQ(items, QStringList({QString::fromUtf8("回车"), QStringLiteral("TAB"), QString::fromUtf8("无")}));
  EXPECT_EQ(Button(Id::kIdLoadKey)->text(), QString::fromUtf8("加载扇区密码"));
  EXPECT_EQ(Button(Id::kIdIdHex)->text(), QString::fromUtf8("十六进制输出"));
  // The status line names the Chinese caption.
  OpenHid();
  Click(Id::kIdDefaultParameter);
  EXPECT_EQ(Status(), QString::fromUtf8("默认参数 命令执行成功"));
  NewWindow();  // before the translation goes
}

// ---- commands ---------------------------------------------------------------------------------------------

TEST_F(NfcPageTest, SetParameterSendsWhatTheControlsSay) {
  const struct {
    const char* name;
    std::function<void(NfcPageTest&)> set;
    NfcParamBlock want;
  } cases[] = {
      {"defaults", [](NfcPageTest&) {}, Block("", "", {0, 0x58, 0, 0, 0, 1, 0, 0, 0, 0, 0})},
      {"everything changed",
       [](NfcPageTest& t) {
         t.Click(Id::kIdHidCustomRadio);
         // Read block resets block output to hex, so the next click on block string makes
         // blockFormat 1.
         t.Click(Id::kIdReadBlockRadio);
         t.Click(Id::kIdBlockString);
         t.Click(Id::kIdAutoRead);  // unchecked: the reader's flag is 1
         // Reverse is disabled in read-block mode and click() does nothing on a disabled button,
         // so it is checked directly.
         t.Button(Id::kIdReverse)->setChecked(true);
         t.Click(Id::kIdBuzzer);
         // End-of-packet index 1 gives terminator 0x2B, and sector 16 with blocks 1 to 2 go out as
         // they stand.
         t.Choose(Id::kIdEndOfPacket, 1);
         t.Choose(Id::kIdSector, 16);
         t.Choose(Id::kIdBlockStart, 1);
         t.Choose(Id::kIdBlockEnd, 2);
         t.Edit(Id::kIdPrefix)->setText(QStringLiteral("AB"));
         // Nine characters, the most the edit takes.
         t.Edit(Id::kIdSuffix)->setText(QStringLiteral("123456789"));
       },
       Block("AB", "123456789", {1, 0x2B, 1, 1, 0, 1, 1, 1, 16, 1, 2})},
      {"decimal ids, block hex, no end character, Latin-1 prefix",
       [](NfcPageTest& t) {
         t.Click(Id::kIdIdDecimal);
         // Block format is disabled in read-id mode, so it is checked directly rather than
         // clicked.
         t.Button(Id::kIdBlockHex)->setChecked(true);
         t.Choose(Id::kIdEndOfPacket, 2);
         // The character U+00E9 reaches the block as the single byte 0xE9.
         t.Edit(Id::kIdPrefix)->setText(QString(QChar(0xE9)));
       },
       Block("\xE9", "", {0, 0x00, 0, 0, 1, 0, 0, 0, 0, 0, 0})},
      {"no end character chosen", [](NfcPageTest& t) { t.Combo(Id::kIdEndOfPacket)->setCurrentIndex(-1); },
       Block("", "", {0, 0x00, 0, 0, 0, 1, 0, 0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    NewWindow();
    OpenHid();
    c.set(*this);
    // Cleared before the click, so the block shows only what this set command wrote.
    model_->SetBlock(NfcParamBlock{});
    Click(Id::kIdSetParameter);
    EXPECT_EQ(model_->Block(), c.want) << c.name;
    EXPECT_EQ(Status(), QStringLiteral("set parameter command executed successfully")) << c.name;
  }
  EXPECT_TRUE(ui_.boxes.empty());
  // The wire carries the block in its own order: counts and affixes, then interface, terminator, buzzer,
  // id format, read mode, auto read, reverse, sector, block start, block end, block format.
  const Bytes wire{0x02, 'A', 'B', 0,   0,    0,    0,    0,    0,    0,    0x09, '1',  '2',  '3',  '4', '5',
                   '6',  '7', '8', '9', 0x01, 0x2B, 0x01, 0x00, 0x01, 0x01, 0x01, 0x10, 0x01, 0x02, 0x01};
  bool sent = false;
  // The check skips the first six bytes of each request and compares the rest. Requests gather
  // over all four cases, and only the "everything changed" one matches.
  for (const Bytes& r : model_->Requests())
    sent = sent || (r.size() == 6 + wire.size() && Bytes(r.begin() + 6, r.end()) == wire);
  EXPECT_TRUE(sent);
}

// The prefix and suffix go to the reader one byte a character: what one byte cannot hold cannot be typed or
// pasted, and what is kept reaches the reader as its own byte (never as '?').
TEST_F(NfcPageTest, AffixEditsTakeOnlyWhatTheReaderStores) {
  OpenHid();
  for (int id : {Id::kIdPrefix, Id::kIdSuffix}) {
    Edit(id)->clear();
    // Typing keeps only the characters that fit in one byte.
    demotest::TypeInto(Edit(id), demotest::kMixedText);
    EXPECT_EQ(Edit(id)->text(), demotest::kMixedTextKept) << id;
    Edit(id)->insert(demotest::kMixedText);  // a paste of it all is refused whole
    EXPECT_EQ(Edit(id)->text(), demotest::kMixedTextKept) << id;
  }
  model_->SetBlock(NfcParamBlock{});
  Click(Id::kIdSetParameter);
  EXPECT_EQ(Status(), QStringLiteral("set parameter command executed successfully"));
  const NfcParamBlock b = model_->Block();
  // The kept character reaches the reader as 0xE9 between '<' and '>'.
  EXPECT_EQ(Bytes(b.PrefixBytes().begin(), b.PrefixBytes().end()), (Bytes{'<', 0xE9, '>'}));
  EXPECT_EQ(Bytes(b.SuffixBytes().begin(), b.SuffixBytes().end()), (Bytes{'<', 0xE9, '>'}));
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(NfcPageTest, ReadParameterShowsTheReadersSettings) {
  struct Want {
    QString prefix, suffix;
    int checkedOn[6];  // the radio of each pair and the checks that must be on; 0 ends the list
    int checkedOff[6];
    int endOfPacket, sector, blockStart, blockEnd;
  };
  // Traces to hid custom (iface 1), read block (readMode 1), id decimal (idFormat 1) and block hex
  // (blockFormat 0). autoRead 1 leaves auto read unchecked, and reverse, buzzer and sector 5 are
  // set.
  NfcParamBlock full = Block("<P>", "S", {1, 0x2B, 1, 1, 1, 0, 1, 1, 5, 1, 2});
  NfcParamBlock odd = Block("", "", {2, 0x0D, 0, 9, 7, 3, 0, 0, 20, 3, 1});
  // The counts are not used: the nine bytes up to the first zero are the text.
  odd.prefix = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The suffix text stops at its zero byte, so it shows as "x".
  odd.suffix = {'x', 0, 'y'};
  const struct {
    const char* name;
    NfcParamBlock block;
    Want want;
  } cases[] = {
      {"every field set",
       full,
       {"<P>",
        "S",
        {Id::kIdHidCustomRadio, Id::kIdIdDecimal, Id::kIdReadBlockRadio, Id::kIdBlockHex, Id::kIdReverse,
         Id::kIdBuzzer},
        {Id::kIdKeyboardRadio, Id::kIdIdHex, Id::kIdReadIdRadio, Id::kIdBlockString, Id::kIdAutoRead, 0},
        1,
        5,
        1,
        2}},
      // Unknown values leave their pair as the last case left it; sector 20 and block start 3 do not fit.
      {"unknown values",
       odd,
       {"123456789",
        "x",
        {Id::kIdHidCustomRadio, Id::kIdIdDecimal, Id::kIdReadBlockRadio, Id::kIdBlockHex, Id::kIdAutoRead, 0},
        {Id::kIdReverse, Id::kIdBuzzer, 0, 0, 0, 0},
        2,
        5,
        1,
        1}},
  };
  OpenHid();
  const std::string enabledBefore = EnabledStates();
  // Both cases run on one window, so the "unknown values" case sees the state the full block left.
  // Terminator 0x0D selects the third end-of-packet item, and block end 1 is applied.
  for (const auto& c : cases) {
    model_->SetBlock(c.block);
    Click(Id::kIdReadParameter);
    EXPECT_EQ(Status(), QStringLiteral("read parameter command executed successfully")) << c.name;
    EXPECT_EQ(Edit(Id::kIdPrefix)->text(), c.want.prefix) << c.name;
    EXPECT_EQ(Edit(Id::kIdSuffix)->text(), c.want.suffix) << c.name;
    for (int id : c.want.checkedOn) {
      if (id != 0) {
        EXPECT_TRUE(Checked(id)) << c.name << " " << id;
      }
    }
    for (int id : c.want.checkedOff) {
      if (id != 0) {
        EXPECT_FALSE(Checked(id)) << c.name << " " << id;
      }
    }
    EXPECT_EQ(Combo(Id::kIdEndOfPacket)->currentIndex(), c.want.endOfPacket) << c.name;
    EXPECT_EQ(Combo(Id::kIdSector)->currentIndex(), c.want.sector) << c.name;
    EXPECT_EQ(Combo(Id::kIdBlockStart)->currentIndex(), c.want.blockStart) << c.name;
    EXPECT_EQ(Combo(Id::kIdBlockEnd)->currentIndex(), c.want.blockEnd) << c.name;
    // Reading changes no enabled state.
    EXPECT_EQ(EnabledStates(), enabledBefore) << c.name;
  }
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(NfcPageTest, SetInterfaceAndDefaultParameter) {
  OpenHid();
  // An all-zero block first, so the interface byte the set command writes is visible.
  model_->SetBlock(Block("", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  Click(Id::kIdHidCustomRadio);
  Click(Id::kIdSetInterface);
  EXPECT_EQ(model_->Block().iface, 1);
  EXPECT_EQ(Status(), QStringLiteral("set Interface command executed successfully"));
  Click(Id::kIdKeyboardRadio);
  Click(Id::kIdSetInterface);
  EXPECT_EQ(model_->Block().iface, 0);

  Edit(Id::kIdPrefix)->setText(QStringLiteral("keep"));
  Click(Id::kIdDefaultParameter);
  // The default command leaves exactly the model's default block.
  EXPECT_EQ(model_->Block(), sim::NfcModel::DefaultBlock());
  EXPECT_EQ(Status(), QStringLiteral("default parameter command executed successfully"));
  // The controls are not read back.
  EXPECT_EQ(Edit(Id::kIdPrefix)->text(), QStringLiteral("keep"));
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(NfcPageTest, FailedCommandsReportAndChangeNothing) {
  OpenHid();
  page_->SetCommandTimeout(kSilenceTimeoutMs);
  const struct {
    int button;
    const char* caption;
    const char* boxCaption;
    BoxIcon icon;
  } commands[] = {
      {Id::kIdSetInterface, "set Interface", "infomation", BoxIcon::Information},
      {Id::kIdSetParameter, "set parameter", "error", BoxIcon::Error},
      {Id::kIdReadParameter, "read parameter", "error", BoxIcon::Error},
      {Id::kIdDefaultParameter, "default parameter", "error", BoxIcon::Error},
      {Id::kIdLoadKey, "Load sector PSW", "error", BoxIcon::Error},
  };
  const struct {
    const char* name;
    sim::NfcModelKnobs knobs;
    sim::HidFaults faults;
  } faults[] = {
      {"status N", {.answerNo = true}, {}},
      {"status of another family", {.statusAtByte3 = true}, {}},
      {"silence", {}, {.silent = true}},
      {"short reply", {}, {.truncateReplyTo = 5}},
      {"over-long reply", {.overLongBy = 1100}, {}},
  };
  // Set before every command, so that a failed read which leaked into the controls would show
  // prefix "Z", sector 3 or hid custom, and the checks below would catch it.
  const NfcParamBlock zBlock = Block("Z", "", {1, 0x58, 0, 0, 0, 0, 0, 0, 3, 0, 0});
  // Each fault is applied in turn to all five commands. The knobs and device faults are replaced
  // on each pass.
  for (const auto& f : faults) {
    model_->SetKnobs(f.knobs);
    dev_->SetFaults(f.faults);
    for (const auto& c : commands) {
      // Cleared per command, so exactly one box is expected for each.
      ui_.boxes.clear();
      model_->SetBlock(zBlock);
      // Each failed command must still send exactly one request.
      const std::size_t requests = model_->Requests().size();
      Click(c.button);
      const QString what =
          QStringLiteral("%1 / %2").arg(QString::fromLatin1(f.name), QString::fromLatin1(c.caption));
      EXPECT_EQ(Status(), QString::fromLatin1(c.caption) + QStringLiteral(" command executed failed"))
          << what.toStdString();
      ASSERT_EQ(ui_.boxes.size(), 1u) << what.toStdString();
      EXPECT_EQ(ui_.boxes[0].caption, QString::fromLatin1(c.boxCaption)) << what.toStdString();
      EXPECT_EQ(ui_.boxes[0].icon, c.icon) << what.toStdString();
      EXPECT_EQ(model_->Requests().size(), requests + 1) << what.toStdString();
      // Nothing of a failed read reaches the controls.
      EXPECT_TRUE(Edit(Id::kIdPrefix)->text().isEmpty()) << what.toStdString();
      EXPECT_EQ(Combo(Id::kIdSector)->currentIndex(), 0) << what.toStdString();
      EXPECT_TRUE(Checked(Id::kIdKeyboardRadio)) << what.toStdString();
    }
    // The receive thread runs again after every failure.
    EXPECT_TRUE(dlg_->IsReading()) << f.name;
  }
  // Each failed exchange still left its transmit trace in the log.
  EXPECT_NE(Log().find(readerlink::HexTraceNoEol("TX: ", readerlink::BuildNfcReadParams())),
            std::string::npos);
}

TEST_F(NfcPageTest, LoadSectorKeySendsSixBytesAndNeverLogsThem) {
  OpenHid();
  using Key = std::array<std::uint8_t, 6>;
  const struct {
    const char* text;
    Key want;
  } cases[] = {
      {"FFFFFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"A1B2C3D4E5F6", {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}},
      {"12345", {0x12, 0x34, 0x05, 0, 0, 0}},
      {"0102030405060708", {1, 2, 3, 4, 5, 6}},
      {"a1g2", {0xA1, 0x02, 0, 0, 0, 0}},  // lower case counts, a non-digit as 0
      {"", {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Edit(Id::kIdKey)->setText(QString::fromLatin1(c.text));
    // The same key sector, 7, is chosen for every case.
    Choose(Id::kIdKeySector, 7);
    Click(Id::kIdLoadKey);
    ASSERT_TRUE(model_->LoadedKey().has_value()) << c.text;
    EXPECT_EQ(*model_->LoadedKey(), c.want) << c.text;
    EXPECT_EQ(Status(), QStringLiteral("Load sector PSW command executed successfully")) << c.text;
  }
  EXPECT_TRUE(ui_.boxes.empty());
  const std::string log = Log();
  // The command's traces are there, with the key masked ...
  EXPECT_NE(log.find("TX: 00 0A 70 F1 36 00 ** ** ** ** ** ** "), std::string::npos) << log;
  EXPECT_NE(log.find("RX: "), std::string::npos);
  // ... and the key appears nowhere, in no spelling.
  for (const char* secret : {"A1 B2 C3 D4 E5 F6", "A1B2C3D4E5F6", "a1b2c3d4e5f6", "B2 C3 D4", "12 34 05"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(NfcPageTest, BothTracesGoToTheLogInOrder) {
  OpenHid();
  Click(Id::kIdHidCustomRadio);
  Click(Id::kIdSetInterface);
  const std::string log = Log();
  // The expected traces are built with the same helpers the page uses, with a 'Y' reply to the
  // interface set.
  const std::string tx = readerlink::HexTraceNoEol("TX: ", readerlink::BuildNfcSetInterface(1));
  const std::string rx = readerlink::HexTraceNoEol(
      "RX: ", readerlink::BuildNfcReply(readerlink::kNfcSet, readerlink::kNfcSubInterface, 'Y'));
  const auto txAt = log.find(tx);
  const auto rxAt = log.find(rx);
  ASSERT_NE(txAt, std::string::npos) << log;
  ASSERT_NE(rxAt, std::string::npos) << log;
  // The transmit trace must come before the reply's trace.
  EXPECT_LT(txAt, rxAt);
}

TEST_F(NfcPageTest, CommandsWorkOverASerialLink) {
  sim::PtyPeer peer(model_);
  const auto h = readerlink::OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_FALSE(readerlink::IsNoDevice(h));
  dlg_->AdoptDevice(h, readerlink::ConnSerial);
  // buzzer 1 in the reader's block, so one click on the buzzer box after reading sends 0.
  model_->SetBlock(Block("<", ">", {1, 0x2B, 1, 0, 0, 0, 0, 0, 4, 0, 0}));
  Click(Id::kIdReadParameter);
  EXPECT_EQ(Status(), QStringLiteral("read parameter command executed successfully"));
  EXPECT_EQ(Edit(Id::kIdPrefix)->text(), QStringLiteral("<"));
  EXPECT_TRUE(Checked(Id::kIdHidCustomRadio));
  EXPECT_EQ(Combo(Id::kIdSector)->currentIndex(), 4);
  Click(Id::kIdBuzzer);
  Click(Id::kIdSetParameter);
  EXPECT_EQ(model_->Block().buzzer, 0);
  EXPECT_TRUE(ui_.boxes.empty());
  dlg_.reset();  // closes the port before the peer goes
}

// ---- card frames ------------------------------------------------------------------------------------------

class NfcFrameTest : public NfcPageTest {
 protected:
  // Every frame test runs with a device open and the receive thread running.
  void SetUp() override {
    NfcPageTest::SetUp();
    OpenHid();
    ASSERT_TRUE(dlg_->StartReadThread());
  }
  // Sends a frame as the reader would and waits until the page has counted it.
  void Present(const Bytes& frame) {
    // The count before injection is the baseline, and the test fails if it never rises.
    const int before = page_->m_nFrameCount;
    dev_->Inject(frame);
    ASSERT_TRUE(ProcessUntil([&] { return page_->m_nFrameCount > before; }));
  }
  QStringList Lines() const {
    QString t = Text(Id::kIdHidData)->toPlainText();
    // One trailing newline is dropped so that "a\nb\n" splits into two lines, not three.
    if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
    return t.split(QLatin1Char('\n'));
  }
};

TEST_F(NfcFrameTest, CardIdFrameReachesThePage) {
  // Tab 0 first, so the later check shows that a card frame switches to tab 5.
  dlg_->SelectTab(0);
  NfcParamBlock b = model_->Block();
  b.readMode = 0;
  b.SetPrefix({});
  b.SetSuffix({});
  // With id mode and empty affixes in the model's block, the frame lines show zero-length affixes
  // and an Id line.
  model_->SetBlock(b);
  Present(model_->CardFrame(0x0400, {0x12, 0x34, 0xAB, 0xCD}));
  EXPECT_EQ(dlg_->CurrentTab(), 5);
  const QStringList lines = Lines();
  ASSERT_EQ(lines.size(), 5) << Text(Id::kIdHidData)->toPlainText().toStdString();
  // The day may have one digit, because FormatNow does not pad it.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Swipe Time: \\d{4}-\\d{2}-\\d{1,2} \\d{2}:\\d{2}:\\d{2}$"))
                  .match(lines[0])
                  .hasMatch())
      << lines[0].toStdString();
  EXPECT_EQ(lines[1], QString::fromUtf8("cardType：0400  Mifare One(S50)"));
  EXPECT_EQ(lines[2], QStringLiteral("PreFixLen=0, PreFix="));
  // Hex output leaves a blank after every byte, the last one included.
  EXPECT_EQ(lines[3], QStringLiteral("IdLen=4, Id=12 34 AB CD "));
  EXPECT_EQ(lines[4], QStringLiteral("SuffixLen=0, Suffix="));
  EXPECT_NE(Log().find("主动上传卡号 read Nfc ok"), std::string::npos);

  // Decimal output chosen: the id bytes come as characters.
  Click(Id::kIdIdDecimal);
  Present(model_->CardFrame(0x1234, {'4', '2'}));
  // Unknown types get one space before their text, and known types get two.
  EXPECT_EQ(Lines().value(1), QString::fromUtf8("cardType：1234 unknow type"));
  EXPECT_EQ(Lines().value(3), QStringLiteral("IdLen=2, Id=42"));
}

TEST_F(NfcFrameTest, BlockFrameReachesThePage) {
  NfcParamBlock b = model_->Block();
  b.readMode = 1;
  b.SetPrefix(Bytes{'<', 'b', '>'});
  b.SetSuffix(Bytes{'#'});
  model_->SetBlock(b);
  Click(Id::kIdReadBlockRadio);  // block output back to hex
  // The bytes include a zero, the markup characters '<' and '&', and 0xE9, to test both outputs.
  const Bytes block{'A', 'b', 0x00, '<', '&', 0xE9};
  Present(model_->CardFrame(0x4403, block));
  QStringList lines = Lines();
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[1], QString::fromUtf8("cardType：4403  Mifare DESFire"));
  EXPECT_EQ(lines[2], QStringLiteral("PreFixLen=3, PreFix=<b>"));
  EXPECT_EQ(lines[3], QStringLiteral("BlockLen=6, Block=41 62 00 3C 26 E9 "));
  EXPECT_EQ(lines[4], QStringLiteral("SuffixLen=1, Suffix=#"));
  // String output: device bytes as Latin-1 characters in plain text; a zero byte adds nothing.
  Click(Id::kIdBlockString);
  Present(model_->CardFrame(0x4403, block));
  EXPECT_EQ(Lines().value(3), QStringLiteral("BlockLen=6, Block=Ab<&") + QChar(0xE9));
}

TEST_F(NfcFrameTest, EveryFrameMovesTheTextColourOn) {
  const QColor red(200, 0, 0), green(0, 200, 0), blue(0, 0, 200);
  const Bytes card = model_->CardFrame(0x0400, {1, 2, 3, 4});
  const Bytes notCard = demotest::ReaderFrame('p', 0, {0xF0, 0x31, 'Y'});  // counted, not shown
  for (const auto& [frame, want] :
       std::vector<std::pair<Bytes, QColor>>{{card, green}, {notCard, blue}, {card, red}, {card, green}}) {
    Present(frame);
    EXPECT_EQ(Text(Id::kIdHidData)->palette().color(QPalette::Text), want);
    EXPECT_EQ(Text(Id::kIdKeyboardData)->palette().color(QPalette::Text), want);
  }
  EXPECT_EQ(page_->m_nFrameCount, 4);
  // Clearing does not reset the count.
  Click(Id::kIdClearHidData);
  EXPECT_EQ(page_->m_nFrameCount, 4);
}

TEST_F(NfcFrameTest, HostileFramesAreCountedAndDropped) {
  // A good card first, so there is shown text that every hostile frame must leave unchanged.
  Present(model_->CardFrame(0x0400, {9, 9}));
  const QString shown = Text(Id::kIdHidData)->toPlainText();
  // A card frame head with length fields that run past its end, as the receive thread hands it on.
  const std::vector<Bytes> hostile = {
      {0x00, 0x0B, 0x70, 0xF2, '0', 0x00, 'Y', 0x00, 0x00, 0x04, 0x00, 0x05, 0x01},  // prefix of 5 in 1 byte
      {0x00, 0x0B, 0x70, 0xF2, '1', 0x00, 'Y', 0x00, 0x00, 0x04, 0x00, 0x00, 0xFF},  // data of 255 in 0
      {0x00, 0x09, 0x70, 0xF2, '0', 0x00, 'Y', 0x00, 0x00, 0x04, 0x00},              // no length field at all
      {0x00, 0x05, 0x70, 0xF0, 0x31, 0x00, 'Y'},                                     // a reply, no card
      {0x00, 0x05, 0x70, 0xF2, '7', 0x00, 'Y'},                                      // unknown kind
  };
  int count = page_->m_nFrameCount;
  for (const Bytes& f : hostile) {
    Present(f);
    // Each hostile frame still adds one to the count.
    EXPECT_EQ(page_->m_nFrameCount, ++count);
    EXPECT_EQ(Text(Id::kIdHidData)->toPlainText(), shown);
  }
  EXPECT_NE(Log().find("NFC card frame dropped"), std::string::npos);
}

// ---- the frame text without the page --------------------------------------------------------------------

TEST(NfcFrameText, CardTypeLines) {
  const struct {
    std::uint16_t type;
    const char* line;
  } cases[] = {
      {0x4400, "cardType：4400  Mifare UltraLight\n"}, {0x0400, "cardType：0400  Mifare One(S50)\n"},
      {0x0200, "cardType：0200  Mifare One(S70)\n"},   {0x0800, "cardType：0800  Mifare Pro\n"},
      {0x0403, "cardType：0403  Mifare ProX\n"},       {0x4403, "cardType：4403  Mifare DESFire\n"},
      {0x1234, "cardType：1234 unknow type\n"},        {0x0000, "cardType：0000 unknow type\n"},
      {0xFFFF, "cardType：FFFF unknow type\n"},
  };
  // The colon in each line is the full-width character, as the expected text holds it.
  for (const auto& c : cases) EXPECT_EQ(NfcCardTypeLine(c.type), c.line) << c.type;
}

TEST(NfcFrameText, FormatNowHasNoLeadingZeroInTheDay) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 1;
  // mktime works out daylight saving itself, so the local time converts back unchanged. tm_mon 2
  // is March.
  tm.tm_isdst = -1;
  const auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(FormatNow(t), "2024-03-7 09:05:01");
  tm.tm_mday = 17;
  EXPECT_EQ(FormatNow(std::chrono::system_clock::from_time_t(std::mktime(&tm))), "2024-03-17 09:05:01");
}

// Whatever the length fields say, the text never reads outside the frame: a field longer than what follows it
// is refused, and a frame is shown only when its fields add up to its length.
TEST(NfcFrameText, LengthFieldsAreCheckedAgainstTheFrame) {
  const Bytes good = readerlink::BuildNfcCardFrame({true, 0x0800, {'P'}, {1, 2, 3}, {'S', 'T'}});
  ASSERT_EQ(FormatNfcCardFrame(good, true, true, "now").outcome, NfcCardText::Outcome::Card);
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    // Every strict prefix of the good frame, down to zero bytes, must fail to be a card.
    EXPECT_NE(FormatNfcCardFrame(cut, true, true, "now").outcome, NfcCardText::Outcome::Card) << n;
  }
  // The offsets trace from the good frame: a one-byte prefix at 12 puts Ld at 13, three data bytes
  // put Ls at 17, and two suffix bytes make 20 bytes in all.
  const std::size_t lengthAt[] = {11, 13, 17};  // Lp, Ld, Ls
  for (std::size_t at : lengthAt) {
    for (int v = 0; v < 256; ++v) {
      Bytes f = good;
      f[at] = static_cast<std::uint8_t>(v);
      const auto t = FormatNfcCardFrame(f, false, false, "now");
      // The frame is malformed once a length is at least the bytes from its own field to the end.
      // At 11 the limit is 9, so the values 0 to 8 must never read as a non-card.
      if (static_cast<std::size_t>(v) >= f.size() - at) {
        EXPECT_EQ(t.outcome, NfcCardText::Outcome::Malformed) << at << " " << v;
      } else {
        EXPECT_NE(t.outcome, NfcCardText::Outcome::NotCard) << at << " " << v;
      }
      if (f == good) {
        EXPECT_EQ(t.outcome, NfcCardText::Outcome::Card);
      }
    }
  }
}

}  // namespace
