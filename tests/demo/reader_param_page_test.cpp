#include "demo/pages/reader_param_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <vector>

#include "demo/app.h"
#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/pages/swipe_test_page.h"
#include "readerlink/hid_transport.h"
#include "readerlink/serial_port.h"
#include "sim/hid_sim.h"
#include "sim/msr_model.h"
#include "sim/pty_peer.h"
#include "tests/demo/demo_test_support.h"

namespace {

using readerlink::Bytes;
using readerlink::ReaderParamBlock;
using Id = CComDlg::ControlId;

// Short enough that a silent reader costs little, long enough for a loaded machine to answer.
constexpr CComDlg::Timeouts kTestTimeouts{1500, 1500, 1500};
constexpr CComDlg::Timeouts kSilenceTimeouts{150, 150, 150};

QString Ok(const char* caption) {
  return QString::fromLatin1(caption) + QStringLiteral(" command executed successfully");
}
QString Failed(const char* caption) {
  return QString::fromLatin1(caption) + QStringLiteral(" command executed failed");
}
QString NoItemText(const char* setting) {
  return QStringLiteral(
             "No item is chosen for \"%1\": the value read from the reader has no item in the list. "
             "Choose one, then try again.")
      .arg(QLatin1String(setting));
}

// A record as the simulated reader keeps it, with its sentinel groups matching its single sentinels.
ReaderParamBlock SingleCharBlock() {
  ReaderParamBlock b = sim::MsrModel::DefaultBlock();
  b.sentinelCharMode = 1;
  const std::array<std::uint8_t, 6> singles = readerlink::SingleSentinels(b);
  for (int i = 0; i < 6; ++i) b.sentinelGroups[i] = {1, singles[i], 0, 0, 0};
  return b;
}

constexpr std::array<std::uint8_t, 6> kSinglesAtoF = {'A', 'B', 'C', 'D', 'E', 'F'};

// The fields of the record as the page shows them: offset and size. The sentinel edits carry both the single
// sentinels and the groups; which of the two an edit shows depends on the mode, so a group the record does
// not hold may go out as the edit now reads.
struct RecordField {
  std::size_t offset, size;
  bool group;
};
std::vector<RecordField> RecordFields() {
  std::vector<RecordField> f;
  for (std::size_t at = 0; at < 26; ++at) {
    if (at == 20) continue;                        // the device id's low byte, with its high byte
    f.push_back({at, at == 19 ? 2u : 1u, false});  // bytes 22 and 23 are reserved and written as 0
  }
  for (std::size_t k = 0; k < 6; ++k) f.push_back({26 + 5 * k, readerlink::kSentinelGroupSize, true});
  return f;
}

// A record in multi-character mode; its single sentinels are the first characters of its groups, as the
// page writes them.
ReaderParamBlock MultiCharBlock() {
  ReaderParamBlock b = sim::MsrModel::DefaultBlock();
  b.interfaceByte = 0x19;  // HID custom, binary, command mode
  b.ss3 = '+';
  b.trackOutput = 0x06;
  b.endFlag = 0x0D;
  b.beeps = 0x03;
  b.speed = 4;
  b.decodeModes = 0x1F;
  b.deviceId = 0xABCD;
  b.buzzerFrequency = 150;
  b.keyboardLayout = 0x40;
  b.sentinelCharMode = 0;
  b.sentinelGroups = {{{4, '%', '%', '%', '%'},
                       {2, '?', '!', 0, 0},
                       {1, ';', 0, 0, 0},
                       {3, '?', 'a', 'b', 0},
                       {4, '+', '1', '2', '3'},
                       {1, '?', 0, 0, 0}}};
  return b;
}

// A page that a multi-character record left with 'groups' in its sentinel edits; its single sentinels are the
// groups' first characters, as the page writes them.
ReaderParamBlock MultiCharPage(ReaderParamBlock b, const readerlink::SentinelGroups& groups) {
  b.sentinelCharMode = 0;
  b.sentinelGroups = groups;
  std::array<std::uint8_t, 6> firsts{};
  for (std::size_t k = 0; k < 6; ++k) firsts[k] = groups[k][0] == 0 ? 0 : groups[k][1];
  readerlink::SetSingleSentinels(b, firsts);
  return b;
}

// Sentinel groups whose characters are none of the sentinels of the records read over them.
constexpr readerlink::SentinelGroups kOtherGroups = {{{3, 'K', 'k', 'k', 0},
                                                      {1, 'L', 0, 0, 0},
                                                      {4, 'M', 'm', 'm', 'm'},
                                                      {2, 'N', 'n', 0, 0},
                                                      {1, 'O', 0, 0, 0},
                                                      {3, 'P', 'p', 'p', 0}}};

class ReaderParamPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg_ = std::make_unique<COstrelDemoDlg>();
    page().SetTimeouts(kTestTimeouts);
  }
  void TearDown() override { dlg_.reset(); }

  // Opens the simulated reader over HID and starts the receive thread, as a connect does.
  void OpenHid() {
    sim::SimHidDeviceConfig cfg;
    cfg.path = "sim://msr";
    cfg.vendorId = 0x1234;
    cfg.productId = 0x5678;
    dev_ = hid_.platform().AddDevice(cfg, model_);
    const auto h = readerlink::OpenHidDevice(cfg.path.c_str());
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg_->AdoptDevice(h, readerlink::ConnHid);
    ASSERT_TRUE(dlg_->StartReadThread());
  }
  void OpenSerial() {
    peer_ = std::make_unique<sim::PtyPeer>(model_);
    const auto h = readerlink::OpenComPort(peer_->SlavePath().c_str(), 9600);
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg_->AdoptDevice(h, readerlink::ConnSerial);
    ASSERT_TRUE(dlg_->StartReadThread());
  }

  // A new window on a new reader with its default record.
  void Reopen() {
    dlg_.reset();
    if (dev_) hid_.platform().RemoveDevice(dev_->Config().path);
    model_ = std::make_shared<sim::MsrModel>();
    ui_.boxes.clear();
    SetUp();
    OpenHid();
  }

  CComDlg& page() { return *dlg_->m_pageCom; }
  QComboBox* Combo(int id) { return static_cast<QComboBox*>(page().Control(id)); }
  QLineEdit* Edit(int id) { return static_cast<QLineEdit*>(page().Control(id)); }
  QCheckBox* Check(int id) { return static_cast<QCheckBox*>(page().Control(id)); }
  void Click(int id) { static_cast<QAbstractButton*>(page().Control(id))->click(); }
  // The user's choice of a list item (a choice made by code runs no handler).
  void Choose(int id, int index) {
    Combo(id)->setCurrentIndex(index);
    emit Combo(id)->activated(index);
  }
  // Checks or unchecks a box the way a click does.
  void SetChecked(int id, bool on) {
    if (Check(id)->isChecked() != on) Check(id)->click();
  }
  std::array<std::uint8_t, 6> SwipeSentinels() { return dlg_->m_pageHidTest->m_sentinels; }
  QString Status() { return dlg_->m_lblStatus->text(); }
  void ReadRecord(const ReaderParamBlock& b) {
    model_->SetBlock(b);
    Click(Id::kIdReadParams);
    ASSERT_EQ(Status(), Ok("read parameter"));
  }

  // The record the last write sent, as the reader got it.
  Bytes SentRecord() {
    const Bytes frame = model_->Requests().back();
    EXPECT_EQ(frame[2], readerlink::kMsrCmdWriteParams);
    return Bytes(frame.begin() + 3, frame.end());
  }
  Bytes ReadAndWrite(const ReaderParamBlock& b) {
    ReadRecord(b);
    Click(Id::kIdApplyAllParams);
    EXPECT_EQ(Status(), Ok("applicate option"));
    return SentRecord();
  }
  // Reads 'record' cut at every length from 0 to 80 bytes into a page that shows 'before', presses
  // "applicate option" at once, and compares the record sent field by field: a field the cut record holds
  // whole goes out as a read and write of the whole record sends it, any other as the page showed it before.
  // One exception: an edit holds a single sentinel or a group, not both. When the cut record holds the mode
  // byte, it and the page say multi-character mode and the record lacks an edit's group, the edit keeps the
  // group the page showed, and its first character goes out as the single sentinel.
  void SweepRecordLengths(const ReaderParamBlock& record, const ReaderParamBlock& before) {
    const Bytes whole = ReadAndWrite(record);
    const Bytes earlier = ReadAndWrite(before);
    for (std::size_t length = 0; length <= 80; ++length) {
      SCOPED_TRACE(testing::Message() << "record of " << length << " bytes");
      ReadRecord(before);
      model_->SetBlock(record);
      model_->SetKnobs({.readParamsBytes = static_cast<int>(length)});
      ui_.boxes.clear();
      Click(Id::kIdReadParams);
      EXPECT_EQ(Status(),
                length == 0 ? QStringLiteral("read parameter no data received") : Ok("read parameter"));
      EXPECT_EQ(ui_.boxes.size(), length == 0 ? 1u : 0u);
      model_->SetKnobs({});
      Click(Id::kIdApplyAllParams);
      ASSERT_EQ(Status(), Ok("applicate option"));
      const Bytes sent = SentRecord();
      ASSERT_EQ(sent.size(), readerlink::kReaderParamBlockSize);
      namespace at = readerlink::msr_block;
      const bool keepsGroups = length > at::kSentinelCharMode && whole[at::kSentinelCharMode] == 0 &&
                               earlier[at::kSentinelCharMode] == 0;
      for (const RecordField& f : RecordFields()) {
        const bool held = length >= f.offset + f.size;
        if (!held && f.group) continue;
        const bool single = f.offset >= at::kSentinels && f.offset < at::kSentinels + 6;
        const bool groupHeld =
            length >= at::kSentinelGroups + (f.offset - at::kSentinels + 1) * readerlink::kSentinelGroupSize;
        const Bytes& want = held && !(single && keepsGroups && !groupHeld) ? whole : earlier;
        const auto at = static_cast<std::ptrdiff_t>(f.offset),
                   end = static_cast<std::ptrdiff_t>(f.offset + f.size);
        EXPECT_EQ(Bytes(sent.begin() + at, sent.begin() + end), Bytes(want.begin() + at, want.begin() + end))
            << "field at byte " << f.offset << (held ? ", held" : ", not held");
      }
    }
  }

  demotest::ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  ScopedUiSeams scopedUi_{ui_};
  std::shared_ptr<sim::MsrModel> model_ = std::make_shared<sim::MsrModel>();
  std::shared_ptr<sim::SimHidDevice> dev_;
  std::unique_ptr<sim::PtyPeer> peer_;
  std::unique_ptr<COstrelDemoDlg> dlg_;  // last: goes first, while its device still exists
};

TEST_F(ReaderParamPageTest, StartsWithItsDefaults) {
  const struct {
    int id;
    int index;
    int count;
  } lists[] = {
      {Id::kIdInterface, 0, 2}, {Id::kIdFormat, 0, 2},     {Id::kIdEndFlag, 0, 4},
      {Id::kIdSpeed, 0, 11},    {Id::kIdFilterMode, 0, 4}, {Id::kIdFrequency, 0, 156},
      {Id::kIdReadMode, 0, 2},  {Id::kIdKeyboard, 0, 8},   {Id::kIdSentinelMode, 1, 2},
  };
  for (const auto& l : lists) {
    EXPECT_EQ(Combo(l.id)->currentIndex(), l.index) << l.id;
    EXPECT_EQ(Combo(l.id)->count(), l.count) << l.id;
  }
  EXPECT_EQ(Combo(Id::kIdFrequency)->itemText(155), QStringLiteral("255"));
  EXPECT_EQ(Combo(Id::kIdSpeed)->itemText(10), QStringLiteral("10"));
  EXPECT_EQ(Combo(Id::kIdKeyboard)->itemText(7), QStringLiteral(" Hebrew"));

  const struct {
    int id;
    const char* text;
    int maxLength;
  } edits[] = {
      {Id::kIdSs1, "%", 1},
      {Id::kIdEs1, "?", 1},
      {Id::kIdSs2, ";", 1},
      {Id::kIdEs2, "?", 1},
      {Id::kIdSs3, "+", 1},
      {Id::kIdEs3, "?", 1},
      {Id::kIdCustomKeyboardCode, "00", 2},
      {Id::kIdEndFlagHex, "", 2},
      {Id::kIdDeviceId, "", 4},
  };
  for (const auto& e : edits) {
    EXPECT_EQ(Edit(e.id)->text(), QString::fromLatin1(e.text)) << e.id;
    EXPECT_EQ(Edit(e.id)->maxLength(), e.maxLength) << e.id;
  }
  for (int id : {Id::kIdOutputTrack1, Id::kIdOutputTrack2, Id::kIdOutputTrack3, Id::kIdOkBeep,
                 Id::kIdFailBeep, Id::kIdDecodeIso, Id::kIdDecodeAamva, Id::kIdDecodeJis2})
    EXPECT_TRUE(Check(id)->isChecked()) << id;
  for (int id : {Id::kIdDecodeCadmv, Id::kIdDecodeRawData, Id::kIdCustomKeyboard})
    EXPECT_FALSE(Check(id)->isChecked()) << id;
  EXPECT_FALSE(Edit(Id::kIdCustomKeyboardCode)->isEnabled());
  EXPECT_TRUE(page().Control(Id::kIdEndFlagHex)->isHidden());
  EXPECT_TRUE(page().Control(Id::kIdEndFlagHexLabel)->isHidden());
  EXPECT_TRUE(page().Control(Id::kIdFrequency)->isHidden());
  for (const auto& s : CComDlg::kFilterSlots) {
    EXPECT_FALSE(page().Control(s.group)->isEnabled()) << s.group;
    EXPECT_FALSE(Check(s.check)->isEnabled()) << s.check;
    EXPECT_FALSE(Edit(s.edit)->isEnabled()) << s.edit;
    EXPECT_TRUE(Edit(s.edit)->text().isEmpty()) << s.edit;
  }
  EXPECT_EQ(page().Control(Id::kIdApplyAllParams)->objectName(), QStringLiteral("ctl1143"));
}

TEST_F(ReaderParamPageTest, ChoicesEnableAndFillTheirControls) {
  OpenHid();
  // Sentinel character mode.
  Choose(Id::kIdSentinelMode, 0);
  const char* multi[6] = {"%%%%", "????", ";;;;", "????", "++++", "????"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Edit(CComDlg::kSentinelEditIds[i])->text(), QString::fromLatin1(multi[i]));
    EXPECT_EQ(Edit(CComDlg::kSentinelEditIds[i])->maxLength(), 4);
  }
  Choose(Id::kIdSentinelMode, 1);
  EXPECT_EQ(Edit(Id::kIdSs3)->text(), QStringLiteral("+"));
  EXPECT_EQ(Edit(Id::kIdSs3)->maxLength(), 1);

  // Filter slots: a mode with slots enables the boxes; a slot's check box enables its edit.
  const auto& slot = CComDlg::kFilterSlots[2];
  Choose(Id::kIdFilterMode, 3);
  EXPECT_TRUE(page().Control(Id::kIdFilterTrack2Group)->isEnabled());
  EXPECT_TRUE(Check(slot.check)->isEnabled());
  EXPECT_FALSE(Edit(slot.edit)->isEnabled());
  EXPECT_EQ(Edit(slot.edit)->maxLength(), 2);
  Check(slot.check)->click();
  EXPECT_TRUE(Edit(slot.edit)->isEnabled());
  EXPECT_TRUE(page().Control(slot.label)->isEnabled());
  Edit(slot.edit)->setText(QStringLiteral("12"));
  Choose(Id::kIdFilterMode, 2);
  // The limit of the new mode never cuts what the edit holds.
  EXPECT_EQ(Edit(slot.edit)->text(), QStringLiteral("12"));
  EXPECT_EQ(Edit(slot.edit)->maxLength(), 2);
  EXPECT_TRUE(Check(slot.check)->isChecked());
  Check(slot.check)->click();
  EXPECT_FALSE(Edit(slot.edit)->isEnabled());
  EXPECT_TRUE(Edit(slot.edit)->text().isEmpty());
  Check(slot.check)->click();
  Edit(slot.edit)->setText(QStringLiteral("Q"));
  Choose(Id::kIdFilterMode, 1);
  EXPECT_FALSE(Check(slot.check)->isChecked());
  EXPECT_FALSE(Check(slot.check)->isEnabled());
  EXPECT_TRUE(Edit(slot.edit)->text().isEmpty());

  // The custom layout code's edit follows its box and keeps its text.
  Edit(Id::kIdCustomKeyboardCode)->setText(QStringLiteral("3A"));
  Check(Id::kIdCustomKeyboard)->click();
  EXPECT_TRUE(Edit(Id::kIdCustomKeyboardCode)->isEnabled());
  Check(Id::kIdCustomKeyboard)->click();
  EXPECT_FALSE(Edit(Id::kIdCustomKeyboardCode)->isEnabled());
  EXPECT_EQ(Edit(Id::kIdCustomKeyboardCode)->text(), QStringLiteral("3A"));

  // "Sel-define" shows the typed end flag over HID; another choice hides it and keeps its text.
  Choose(Id::kIdEndFlag, 2);
  EXPECT_FALSE(page().Control(Id::kIdEndFlagHex)->isHidden());
  EXPECT_FALSE(page().Control(Id::kIdEndFlagHexLabel)->isHidden());
  Edit(Id::kIdEndFlagHex)->setText(QStringLiteral("0D"));
  Choose(Id::kIdEndFlag, 1);
  EXPECT_TRUE(page().Control(Id::kIdEndFlagHex)->isHidden());
  EXPECT_EQ(Edit(Id::kIdEndFlagHex)->text(), QStringLiteral("0D"));
  // Nothing was sent for any of it.
  EXPECT_TRUE(model_->Requests().empty());
}

// Each button's command as it crosses the link, and what the reader keeps of it.
TEST_F(ReaderParamPageTest, SingleSettingButtonsSendTheirFrames) {
  const struct {
    const char* name;
    int button;
    const char* caption;
    std::function<void()> setup;
    Bytes frame;
  } cases[] = {
      {"interface custom binary command",
       Id::kIdApplyInterface,
       "applicate Interface and format",
       [&] {
         Choose(Id::kIdInterface, 1);
         Choose(Id::kIdFormat, 1);
         Choose(Id::kIdReadMode, 1);
       },
       {0x00, 0x02, 0x31, 0x19}},
      {"speed 7", Id::kIdSetSpeed, "set speed", [&] { Choose(Id::kIdSpeed, 7); }, {0x00, 0x02, 0x36, 0x07}},
      {"buzzer ok beep only at 100",
       Id::kIdBuzzerControl,
       "Buzzer Cotnrol",
       [&] { SetChecked(Id::kIdFailBeep, false); },
       {0x00, 0x03, 0x34, 0x01, 100}},
      {"decode ISO and raw data",
       Id::kIdSetDecodeMode,
       "set decode mode",
       [&] {
         SetChecked(Id::kIdDecodeAamva, false);
         SetChecked(Id::kIdDecodeJis2, false);
         SetChecked(Id::kIdDecodeRawData, true);
       },
       {0x00, 0x02, 0x38, 0x09}},
      {"device id of two digits",
       Id::kIdSetDeviceId,
       "set device ID",
       [&] { Edit(Id::kIdDeviceId)->setText(QStringLiteral("12")); },
       {0x00, 0x03, 0x39, 0x00, 0x12}},
      {"device id of four digits",
       Id::kIdSetDeviceId,
       "set device ID",
       [&] { Edit(Id::kIdDeviceId)->setText(QStringLiteral("ABCD")); },
       {0x00, 0x03, 0x39, 0xAB, 0xCD}},
      {"keyboard Hebrew",
       Id::kIdSetKeyboardType,
       "Set Keyboard Type",
       [&] { Choose(Id::kIdKeyboard, 7); },
       {0x00, 0x02, 0x20, 0x40}},
      {"keyboard French (Canada)",
       Id::kIdSetKeyboardType,
       "Set Keyboard Type",
       [&] { Choose(Id::kIdKeyboard, 3); },
       {0x00, 0x02, 0x20, 0x11}},
      {"custom keyboard code",
       Id::kIdSetKeyboardType,
       "Set Keyboard Type",
       [&] {
         SetChecked(Id::kIdCustomKeyboard, true);
         Edit(Id::kIdCustomKeyboardCode)->setText(QStringLiteral("3A"));
       },
       {0x00, 0x02, 0x20, 0x3A}},
      {"custom keyboard code left empty",
       Id::kIdSetKeyboardType,
       "Set Keyboard Type",
       [&] {
         SetChecked(Id::kIdCustomKeyboard, true);
         Edit(Id::kIdCustomKeyboardCode)->clear();
       },
       {0x00, 0x02, 0x20, 0x00}},
      {"filter off",
       Id::kIdSetDataFilter,
       "set data filter",
       [&] { Choose(Id::kIdFilterMode, 0); },
       {0x00, 0x08, 0x37, 0, 0, 0, 0, 0, 0, 0}},
      {"filter location 7, a non-number and an unchecked slot",
       Id::kIdSetDataFilter,
       "set data filter",
       [&] {
         Choose(Id::kIdFilterMode, 3);
         Check(CComDlg::kFilterSlots[0].check)->click();
         Edit(CComDlg::kFilterSlots[0].edit)->setText(QStringLiteral("7"));
         Check(CComDlg::kFilterSlots[1].check)->click();
         Edit(CComDlg::kFilterSlots[1].edit)->setText(QStringLiteral("x"));
         Edit(CComDlg::kFilterSlots[4].edit)->setText(QStringLiteral("-5"));
       },
       {0x00, 0x08, 0x37, 3, 7, 0, 0, 0, 0xFB, 0}},
      {"filter character range marks the checked slot",
       Id::kIdSetDataFilter,
       "set data filter",
       [&] {
         Choose(Id::kIdFilterMode, 2);
         Check(CComDlg::kFilterSlots[5].check)->click();
         Edit(CComDlg::kFilterSlots[5].edit)->setText(QStringLiteral("Z"));
       },
       {0x00, 0x08, 0x37, 2, 0, 0, 0, 0, 0, 0x80 | 'Z'}},
      {"clear cache", Id::kIdClearCache, "clear cache", nullptr, {0x00, 0x02, 0x3E, 0x00}},
      {"detect device", Id::kIdDetectDevice, "detect device", nullptr, {0x00, 0x01, 0x30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    if (c.setup) c.setup();
    Click(c.button);
    const auto requests = model_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], c.frame);
    EXPECT_EQ(Status(), Ok(c.caption));
    EXPECT_TRUE(ui_.boxes.empty() || c.button == Id::kIdApplyInterface);
    EXPECT_TRUE(dlg_->IsReading());  // the receive thread runs again after the command
  }
  EXPECT_EQ(model_->CacheClears(), 0);  // the last case was the version query
  EXPECT_EQ(dlg_->m_lblVersion->text(), QStringLiteral("MSR-SIM V2.10"));
}

TEST_F(ReaderParamPageTest, TrackOutputSendsSentinelsInEitherCharacterMode) {
  OpenHid();
  Choose(Id::kIdSentinelMode, 0);
  Edit(Id::kIdEs1)->setText(QStringLiteral("?A"));
  Edit(Id::kIdSs3)->clear();
  SetChecked(Id::kIdOutputTrack2, false);
  Choose(Id::kIdEndFlag, 1);
  Click(Id::kIdApplyTrackOutput);
  ASSERT_EQ(Status(), Ok("applicate output track and endFlag"));
  ReaderParamBlock b = model_->Block();
  EXPECT_EQ(b.ss1, '%');
  EXPECT_EQ(b.es1, '?');
  EXPECT_EQ(b.ss3, 0);
  EXPECT_EQ(b.sentinelCharMode, 0);
  EXPECT_EQ(b.sentinelGroups[0], (readerlink::SentinelGroup{4, '%', '%', '%', '%'}));
  EXPECT_EQ(b.sentinelGroups[1], (readerlink::SentinelGroup{2, '?', 'A', 0, 0}));
  EXPECT_EQ(b.sentinelGroups[4], (readerlink::SentinelGroup{0, 0, 0, 0, 0}));
  EXPECT_EQ(b.trackOutput, 0x05);
  EXPECT_EQ(b.endFlag, 0x2B);
  EXPECT_EQ(SwipeSentinels(), (std::array<std::uint8_t, 6>{'%', '?', ';', '?', 0, '?'}));

  Choose(Id::kIdSentinelMode, 1);
  Edit(Id::kIdEs3)->clear();
  Choose(Id::kIdEndFlag, 2);
  Edit(Id::kIdEndFlagHex)->setText(QStringLiteral("0d"));
  Click(Id::kIdApplyTrackOutput);
  b = model_->Block();
  EXPECT_EQ(b.sentinelCharMode, 1);
  EXPECT_EQ(b.sentinelGroups[0], (readerlink::SentinelGroup{1, '%', 0, 0, 0}));
  EXPECT_EQ(b.sentinelGroups[5], (readerlink::SentinelGroup{0, 0, 0, 0, 0}));
  EXPECT_EQ(b.endFlag, 0x0D);
  EXPECT_EQ(SwipeSentinels(), (std::array<std::uint8_t, 6>{'%', '?', ';', '?', '+', 0}));
  EXPECT_TRUE(ui_.boxes.empty());
}

// What the reader's record shows in the controls, by field.
TEST_F(ReaderParamPageTest, ReadShowsTheRecord) {
  OpenHid();
  const auto& fs = CComDlg::kFilterSlots;
  const struct {
    const char* name;
    std::function<void(ReaderParamBlock&)> change;
    std::function<void()> expect;
  } cases[] = {
      {"interface, format and mode bits", [](ReaderParamBlock& b) { b.interfaceByte = 0x19; },
       [&] {
         EXPECT_EQ(Combo(Id::kIdInterface)->currentIndex(), 1);
         EXPECT_EQ(Combo(Id::kIdFormat)->currentIndex(), 1);
         EXPECT_EQ(Combo(Id::kIdReadMode)->currentIndex(), 1);
       }},
      {"interface code 2 leaves no selection", [](ReaderParamBlock& b) { b.interfaceByte = 0x02; },
       [&] { EXPECT_EQ(Combo(Id::kIdInterface)->currentIndex(), -1); }},
      {"speed, frequency and beeps",
       [](ReaderParamBlock& b) {
         b.speed = 10;
         b.buzzerFrequency = 255;
         b.beeps = readerlink::kBeepOnFailedRead;
       },
       [&] {
         EXPECT_EQ(Combo(Id::kIdSpeed)->currentIndex(), 10);
         EXPECT_EQ(Combo(Id::kIdFrequency)->currentIndex(), 155);
         EXPECT_FALSE(Check(Id::kIdOkBeep)->isChecked());
         EXPECT_TRUE(Check(Id::kIdFailBeep)->isChecked());
       }},
      {"speed above 10 and frequency below 100 leave no selection",
       [](ReaderParamBlock& b) {
         b.speed = 11;
         b.buzzerFrequency = 99;  // kept for the write: see UnlistedValuesGoBackUnchanged
       },
       [&] {
         EXPECT_EQ(Combo(Id::kIdSpeed)->currentIndex(), -1);
         EXPECT_EQ(Combo(Id::kIdFrequency)->currentIndex(), -1);
       }},
      {"keyboard Hebrew", [](ReaderParamBlock& b) { b.keyboardLayout = 0x40; },
       [&] { EXPECT_EQ(Combo(Id::kIdKeyboard)->currentText(), QStringLiteral(" Hebrew")); }},
      {"keyboard England", [](ReaderParamBlock& b) { b.keyboardLayout = 0x01; },
       [&] { EXPECT_EQ(Combo(Id::kIdKeyboard)->currentText(), QStringLiteral("English(England)")); }},
      {"unknown keyboard code shows as the custom code", [](ReaderParamBlock& b) { b.keyboardLayout = 0x55; },
       [&] {
         EXPECT_TRUE(Check(Id::kIdCustomKeyboard)->isChecked());
         EXPECT_TRUE(Edit(Id::kIdCustomKeyboardCode)->isEnabled());
         EXPECT_EQ(Edit(Id::kIdCustomKeyboardCode)->text(), QStringLiteral("55"));
       }},
      {"a listed keyboard code takes the list again",  // after the custom code of the case before
       [](ReaderParamBlock& b) { b.keyboardLayout = 0x11; },
       [&] {
         EXPECT_EQ(Combo(Id::kIdKeyboard)->currentText(), QStringLiteral(" French (Canada)"));
         EXPECT_FALSE(Check(Id::kIdCustomKeyboard)->isChecked());
         EXPECT_FALSE(Edit(Id::kIdCustomKeyboardCode)->isEnabled());
       }},
      {"decode bits, track output and device id",
       [](ReaderParamBlock& b) {
         b.decodeModes = readerlink::kDecodeCadmv | readerlink::kDecodeJis2;
         b.trackOutput = 0x02;
         b.deviceId = 0x0012;
       },
       [&] {
         EXPECT_FALSE(Check(Id::kIdDecodeIso)->isChecked());
         EXPECT_TRUE(Check(Id::kIdDecodeCadmv)->isChecked());
         EXPECT_TRUE(Check(Id::kIdDecodeJis2)->isChecked());
         EXPECT_FALSE(Check(Id::kIdOutputTrack1)->isChecked());
         EXPECT_TRUE(Check(Id::kIdOutputTrack2)->isChecked());
         EXPECT_EQ(Edit(Id::kIdDeviceId)->text(), QStringLiteral("0012"));
       }},
      {"typed end flag over HID", [](ReaderParamBlock& b) { b.endFlag = 0x0D; },
       [&] {
         EXPECT_EQ(Combo(Id::kIdEndFlag)->currentText(), QStringLiteral("Sel-define"));
         EXPECT_FALSE(page().Control(Id::kIdEndFlagHex)->isHidden());
         EXPECT_EQ(Edit(Id::kIdEndFlagHex)->text(), QStringLiteral("0D"));
       }},
      {"Tab hides the typed end flag", [](ReaderParamBlock& b) { b.endFlag = 0x2B; },
       [&] {
         EXPECT_EQ(Combo(Id::kIdEndFlag)->currentIndex(), 1);
         EXPECT_TRUE(page().Control(Id::kIdEndFlagHex)->isHidden());
         EXPECT_TRUE(Edit(Id::kIdEndFlagHex)->text().isEmpty());
       }},
      {"character range: only marked slots with a character",
       [](ReaderParamBlock& b) {
         b.filterMode = 2;
         b.filterSlots = {0x80, 0, 0, 0, 0, 0x80 | 'Z'};
       },
       [&] {
         EXPECT_EQ(Combo(Id::kIdFilterMode)->currentIndex(), 2);
         EXPECT_TRUE(Check(fs[5].check)->isChecked());
         EXPECT_TRUE(Edit(fs[5].edit)->isEnabled());
         EXPECT_EQ(Edit(fs[5].edit)->text(), QStringLiteral("Z"));
         EXPECT_FALSE(Check(fs[0].check)->isChecked());
         EXPECT_TRUE(Check(fs[0].check)->isEnabled());
         EXPECT_FALSE(Edit(fs[0].edit)->isEnabled());
         EXPECT_TRUE(Edit(fs[0].edit)->text().isEmpty());
       }},
      {"location range: zero slots are off",
       [](ReaderParamBlock& b) {
         b.filterMode = 3;
         b.filterSlots = {5, 0, 0, 0, 0, 9};
       },
       [&] {
         EXPECT_EQ(Edit(fs[0].edit)->text(), QStringLiteral("5"));
         EXPECT_EQ(Edit(fs[5].edit)->text(), QStringLiteral("9"));
         for (int s : {0, 5}) EXPECT_TRUE(Check(fs[s].check)->isChecked()) << s;
         for (int s : {1, 2, 3, 4}) {
           EXPECT_FALSE(Check(fs[s].check)->isChecked()) << s;
           EXPECT_FALSE(Check(fs[s].check)->isEnabled()) << s;
         }
       }},
      {"location above 99 is shown whole",
       [](ReaderParamBlock& b) {
         b.filterMode = 3;
         b.filterSlots = {200, 0, 0, 0, 0, 0};
       },
       [&] { EXPECT_EQ(Edit(fs[0].edit)->text(), QStringLiteral("200")); }},
      {"filter mode above 3 disables the filter",
       [](ReaderParamBlock& b) {
         b.filterMode = 7;
         b.filterSlots = {5, 5, 5, 5, 5, 5};
       },
       [&] {
         EXPECT_EQ(Combo(Id::kIdFilterMode)->currentIndex(), -1);
         EXPECT_FALSE(page().Control(Id::kIdFilterTrack1Group)->isEnabled());
         EXPECT_FALSE(Check(fs[0].check)->isEnabled());
       }},
      {"multi-character groups",
       [](ReaderParamBlock& b) {
         b.sentinelCharMode = 0;
         b.sentinelGroups[0] = {2, '%', 'A', 0, 0};
         b.sentinelGroups[2] = {0, 0, 0, 0, 0};  // an empty group shows an empty edit
         b.sentinelGroups[5] = {4, 'E', 'N', 'D', '!'};
       },
       [&] {
         EXPECT_EQ(Combo(Id::kIdSentinelMode)->currentIndex(), 0);
         EXPECT_EQ(Edit(Id::kIdSs1)->text(), QStringLiteral("%A"));
         EXPECT_EQ(Edit(Id::kIdEs3)->text(), QStringLiteral("END!"));
         EXPECT_TRUE(Edit(Id::kIdSs2)->text().isEmpty());
         EXPECT_EQ(Edit(Id::kIdSs1)->maxLength(), 4);
       }},
      {"single-character mode shows bytes 1 to 6",
       [](ReaderParamBlock& b) {
         b = SingleCharBlock();
         b.ss3 = '!';
       },
       [&] {
         EXPECT_EQ(Combo(Id::kIdSentinelMode)->currentIndex(), 1);
         EXPECT_EQ(Edit(Id::kIdSs3)->text(), QStringLiteral("!"));
         // The limit stays what the previous multi-character record set.
         EXPECT_EQ(Edit(Id::kIdSs3)->maxLength(), 4);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderParamBlock b = sim::MsrModel::DefaultBlock();
    c.change(b);
    ReadRecord(b);
    c.expect();
    EXPECT_EQ(SwipeSentinels(), (std::array<std::uint8_t, 6>{b.ss1, b.es1, b.ss2, b.es2, b.ss3, b.es3}));
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_TRUE(dlg_->IsReading());
    // Back to a plain record, so one case does not lean on another.
    ReadRecord(sim::MsrModel::DefaultBlock());
  }
}

// A record read and written straight back reaches the reader unchanged.
TEST_F(ReaderParamPageTest, ReadThenWriteGivesTheSameRecord) {
  OpenHid();
  ReaderParamBlock custom = SingleCharBlock();
  custom.interfaceByte = 0x19;  // HID custom, binary, command mode
  custom.endFlag = 0x0D;
  custom.beeps = 0x03;
  custom.speed = 4;
  custom.decodeModes = 0x1F;
  custom.filterMode = 3;
  custom.filterSlots = {5, 0, 0, 0, 200, 9};
  custom.deviceId = 0x0012;
  custom.buzzerFrequency = 150;
  custom.keyboardLayout = 0x10;

  ReaderParamBlock multi = sim::MsrModel::DefaultBlock();
  multi.sentinelCharMode = 0;
  multi.ss1 = '%';
  multi.sentinelGroups = {{{2, '%', 'A', 0, 0},
                           {1, '?', 0, 0, 0},
                           {1, ';', 0, 0, 0},
                           {1, '?', 0, 0, 0},
                           {4, ';', ';', ';', ';'},
                           {1, '?', 0, 0, 0}}};
  multi.filterMode = 2;
  multi.filterSlots = {0x80 | 'B', 0, 0, 0, 0, 0x80 | 'Z'};
  multi.deviceId = 0xABCD;
  multi.keyboardLayout = 0x40;
  multi.trackOutput = 0x06;

  for (const ReaderParamBlock& want : {custom, multi}) {
    ReadRecord(want);
    model_->SetBlock(sim::MsrModel::DefaultBlock());
    Click(Id::kIdApplyAllParams);
    EXPECT_EQ(Status(), Ok("applicate option"));
    EXPECT_EQ(model_->Block(), want);
    EXPECT_EQ(model_->Requests().back()[2], readerlink::kMsrCmdWriteParams);
    EXPECT_TRUE(ui_.boxes.empty());
  }
}

TEST_F(ReaderParamPageTest, WriteTakesTheControlsAsTheyStand) {
  OpenHid();
  Choose(Id::kIdInterface, 1);
  Choose(Id::kIdSentinelMode, 0);
  Edit(Id::kIdSs1)->setText(QStringLiteral("AB"));
  SetChecked(Id::kIdOkBeep, false);
  SetChecked(Id::kIdCustomKeyboard, true);
  Edit(Id::kIdCustomKeyboardCode)->setText(QStringLiteral("7F"));
  Edit(Id::kIdDeviceId)->setText(QStringLiteral("ABC"));
  Choose(Id::kIdFilterMode, 3);
  Edit(CComDlg::kFilterSlots[3].edit)->setText(QStringLiteral("x"));
  Click(Id::kIdApplyAllParams);
  ASSERT_EQ(Status(), Ok("applicate option"));
  const ReaderParamBlock b = model_->Block();
  EXPECT_EQ(b.interfaceByte, 0x01);
  EXPECT_EQ(b.ss1, 'A');
  EXPECT_EQ(b.sentinelGroups[0], (readerlink::SentinelGroup{2, 'A', 'B', 0, 0}));
  EXPECT_EQ(b.sentinelGroups[1], (readerlink::SentinelGroup{4, '?', '?', '?', '?'}));
  EXPECT_EQ(b.beeps, readerlink::kBeepOnFailedRead);
  EXPECT_EQ(b.keyboardLayout, 0x7F);
  EXPECT_EQ(b.deviceId, 0x0ABC);
  EXPECT_EQ(b.filterMode, 3);
  EXPECT_EQ(b.filterSlots, (std::array<std::uint8_t, 6>{}));
  EXPECT_EQ(b.buzzerFrequency, 100);
  EXPECT_EQ(b.reserved, (std::array<std::uint8_t, 2>{}));
  EXPECT_EQ(SwipeSentinels(), (std::array<std::uint8_t, 6>{'A', '?', ';', '?', '+', '?'}));
}

// A check that fails sends nothing and says why: in red in the status line, which no longer shows the last
// success while the box is open, then in its box. The receive thread runs again.
TEST_F(ReaderParamPageTest, RejectedInputSendsNothing) {
  OpenHid();
  const QString text122 = QStringLiteral("if you chose self-define end-char, you must input it(HEX)");
  const QString text123 = QString::fromUtf8("please input hex data, such as (0A 0B）");
  const QString text124 = QStringLiteral("must choose one decode mode");
  const auto noDecodeMode = [&] {
    for (int id : {Id::kIdDecodeIso, Id::kIdDecodeAamva, Id::kIdDecodeJis2}) SetChecked(id, false);
  };
  const auto typedEndFlagMissing = [&] {
    Choose(Id::kIdEndFlag, 2);
    Edit(Id::kIdEndFlagHex)->setText(QStringLiteral("D"));
  };
  const auto frequency99 = [&] {
    ReaderParamBlock b = sim::MsrModel::DefaultBlock();
    b.buzzerFrequency = 99;
    ReadRecord(b);
  };
  const struct {
    const char* name;
    int button;
    std::function<void()> setup;
    const char* caption;
    BoxIcon icon;
    QString text;
    int focus;  // the edit that gets the focus, 0: none
  } cases[] = {
      {"track output without the typed end flag", Id::kIdApplyTrackOutput, typedEndFlagMissing, "Error",
       BoxIcon::Error, text122, Id::kIdEndFlagHex},
      {"write without the typed end flag", Id::kIdApplyAllParams, typedEndFlagMissing, "Error",
       BoxIcon::Error, text123, 0},
      {"no decode mode", Id::kIdSetDecodeMode, noDecodeMode, "Error", BoxIcon::Error, text124, 0},
      {"write without a decode mode", Id::kIdApplyAllParams, noDecodeMode, "Error", BoxIcon::Error, text124,
       0},
      {"device id of three digits", Id::kIdSetDeviceId,
       [&] { Edit(Id::kIdDeviceId)->setText(QStringLiteral("123")); }, "Eorror", BoxIcon::Information,
       text123, 0},
      {"checked filter slot left empty", Id::kIdSetDataFilter,
       [&] {
         Choose(Id::kIdFilterMode, 2);
         Check(CComDlg::kFilterSlots[3].check)->click();
       },
       "error", BoxIcon::Error, QStringLiteral("Please input start char or start position "),
       CComDlg::kFilterSlots[3].edit},
      {"buzzer frequency below 100", Id::kIdBuzzerControl, frequency99, "Error", BoxIcon::Error,
       QStringLiteral("The reader's buzzer frequency 99 is below 100, which this command cannot send. "
                      "\"applicate option\" writes the beeps with the frequency unchanged."),
       0},
  };
  QString statusAtBox;
  QColor colourAtBox;
  ui_.onBox = [&] {
    statusAtBox = Status();
    colourAtBox = dlg_->m_lblStatus->TextColor();
  };
  dlg_->show();  // focus needs a shown window
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadRecord(sim::MsrModel::DefaultBlock());
    ui_.boxes.clear();
    c.setup();
    const auto sent = model_->Requests().size();
    dlg_->SetStatusText(Ok("read parameter"), QColor(0, 0, 200));
    statusAtBox.clear();
    colourAtBox = QColor();
    Click(c.button);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].caption, QString::fromLatin1(c.caption));
    EXPECT_EQ(ui_.boxes[0].icon, c.icon);
    EXPECT_EQ(ui_.boxes[0].text, c.text);
    EXPECT_EQ(statusAtBox, c.text);
    EXPECT_EQ(colourAtBox, QColor(200, 0, 0));
    EXPECT_EQ(Status(), c.text);
    EXPECT_EQ(model_->Requests().size(), sent);
    EXPECT_TRUE(dlg_->IsReading());
    if (c.focus != 0) {
      EXPECT_EQ(dlg_->focusWidget(), page().Control(c.focus));
    }
  }
}

// A list left without a selection (by a record it cannot show) ends the handlers that read it with a box
// that names the setting; nothing is sent, and the status line no longer shows the last success.
TEST_F(ReaderParamPageTest, ListWithoutSelectionSaysWhichSettingItLacks) {
  OpenHid();
  const auto readWith = [&](std::function<void(ReaderParamBlock&)> change) {
    return [this, change] {
      ReaderParamBlock b = sim::MsrModel::DefaultBlock();
      change(b);
      ReadRecord(b);
    };
  };
  const auto interface3 = readWith([](ReaderParamBlock& b) { b.interfaceByte = 0x03; });
  const auto speed11 = readWith([](ReaderParamBlock& b) { b.speed = 11; });
  const auto filterMode9 = readWith([](ReaderParamBlock& b) { b.filterMode = 9; });
  // Only code can empty these two lists: no read leaves them so.
  const auto noKeyboard = [&] { Combo(Id::kIdKeyboard)->setCurrentIndex(-1); };
  const auto noFrequency = [&] { Combo(Id::kIdFrequency)->setCurrentIndex(-1); };
  const struct {
    std::function<void()> setup;
    int button;
    const char* setting;
  } cases[] = {
      {interface3, Id::kIdApplyInterface, "interface"},
      {interface3, Id::kIdApplyAllParams, "interface"},
      {speed11, Id::kIdSetSpeed, "speed"},
      {speed11, Id::kIdApplyAllParams, "speed"},
      {filterMode9, Id::kIdSetDataFilter, "Filter mode"},
      {filterMode9, Id::kIdApplyAllParams, "Filter mode"},
      {noKeyboard, Id::kIdSetKeyboardType, "keyboard type"},
      {noFrequency, Id::kIdBuzzerControl, "frequncecy"},
      {noFrequency, Id::kIdApplyAllParams, "frequncecy"},
  };
  QString statusAtBox;
  ui_.onBox = [&] { statusAtBox = Status(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting << " " << c.button);
    ReadRecord(sim::MsrModel::DefaultBlock());
    c.setup();
    ui_.boxes.clear();
    const auto sent = model_->Requests().size();
    Click(c.button);
    const QString text = NoItemText(c.setting);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(statusAtBox, text);
    EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(ui_.boxes[0].text, text);
    EXPECT_EQ(Status(), text);
    EXPECT_EQ(model_->Requests().size(), sent);
    EXPECT_TRUE(dlg_->IsReading());
  }
  // Once the user picks an item the handler runs again.
  speed11();
  Choose(Id::kIdSpeed, 2);
  ui_.boxes.clear();
  Click(Id::kIdSetSpeed);
  EXPECT_EQ(model_->Block().speed, 2);
  EXPECT_TRUE(ui_.boxes.empty());
}

// A reader that refuses: each button's failure box with its own caption; nothing on the page changes.
TEST_F(ReaderParamPageTest, RefusedCommandsShowTheirFailure) {
  OpenHid();
  model_->SetKnobs({.answerNo = true});
  const struct {
    int button;
    const char* caption;
    const char* boxCaption;
  } cases[] = {
      {Id::kIdDetectDevice, "detect device", "Error"},
      {Id::kIdApplyInterface, "applicate Interface and format", "error"},
      {Id::kIdApplyTrackOutput, "applicate output track and endFlag", "Error"},
      {Id::kIdBuzzerControl, "Buzzer Cotnrol", "Error"},
      {Id::kIdSetSpeed, "set speed", "Error"},
      {Id::kIdClearCache, "clear cache", "ERROR"},
      {Id::kIdRestoreDefault, "restore default", "Error"},
      {Id::kIdSetDataFilter, "set data filter", "Error"},
      {Id::kIdApplyAllParams, "applicate option", "Error"},
      {Id::kIdSetDecodeMode, "set decode mode", "Error"},
      {Id::kIdSetDeviceId, "set device ID", "Error"},
      {Id::kIdSetKeyboardType, "Set Keyboard Type", "Error"},
      {Id::kIdReadParams, "read parameter", "Error"},  // last: it resets the swipe sentinels
  };
  Edit(Id::kIdDeviceId)->setText(QStringLiteral("0012"));
  Choose(Id::kIdSentinelMode, 0);
  Edit(Id::kIdSs1)->setText(QStringLiteral("X"));
  dlg_->SetTrackSentinels('a', 'b', 'c', 'd', 'e', 'f');
  const QString version = dlg_->m_lblVersion->text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    ui_.boxes.clear();
    Click(c.button);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].caption, QString::fromLatin1(c.boxCaption));
    EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(ui_.boxes[0].text, Failed(c.caption));
    EXPECT_EQ(Status(), Failed(c.caption));
    EXPECT_TRUE(dlg_->IsReading());
    if (c.button != Id::kIdReadParams) {
      EXPECT_EQ(SwipeSentinels(), (std::array<std::uint8_t, 6>{'a', 'b', 'c', 'd', 'e', 'f'}));
    }
  }
  EXPECT_EQ(model_->Requests().size(), std::size(cases));
  EXPECT_EQ(dlg_->m_lblVersion->text(), version);
  // A failed read leaves the controls but gives the swipe page the default sentinels.
  EXPECT_EQ(Edit(Id::kIdSs1)->text(), QStringLiteral("X"));
  EXPECT_EQ(Edit(Id::kIdDeviceId)->text(), QStringLiteral("0012"));
  EXPECT_EQ(Combo(Id::kIdSentinelMode)->currentIndex(), 0);
  EXPECT_EQ(SwipeSentinels(), (std::array<std::uint8_t, 6>{'%', '?', ';', '?', '+', '?'}));
}

TEST_F(ReaderParamPageTest, ClearCacheShowsItsFailureBeforeTheStatus) {
  OpenHid();
  model_->SetKnobs({.answerNo = true});
  dlg_->SetStatusText(QStringLiteral("before"));
  QString statusWhileBoxOpen;
  ui_.onBox = [&] { statusWhileBoxOpen = Status(); };
  Click(Id::kIdClearCache);
  EXPECT_EQ(statusWhileBoxOpen, QStringLiteral("before"));
  EXPECT_EQ(Status(), Failed("clear cache"));
}

// Replies that are missing, too long or short.
TEST_F(ReaderParamPageTest, BadRepliesToTheRecordRead) {
  OpenHid();
  page().SetTimeouts(kSilenceTimeouts);
  Edit(Id::kIdDeviceId)->setText(QStringLiteral("BEEF"));

  dev_->SetFaults({.silent = true});
  Click(Id::kIdReadParams);
  EXPECT_EQ(Status(), Failed("read parameter"));
  dev_->SetFaults({});
  demotest::ProcessFor(std::chrono::milliseconds(50));

  // Longer than the 128 bytes the button reads into.
  model_->SetKnobs({.overLongBy = 100});
  Click(Id::kIdReadParams);
  EXPECT_EQ(Status(), Failed("read parameter"));
  EXPECT_EQ(Edit(Id::kIdDeviceId)->text(), QStringLiteral("BEEF"));
  ASSERT_EQ(ui_.boxes.size(), 2u);

  // A record of 24 bytes: the rest reads as 0. The sentinel mode stays as it was; the record holds no group,
  // so its single sentinels take the edits although the list shows multi-character mode.
  page().SetTimeouts(kTestTimeouts);
  Choose(Id::kIdSentinelMode, 0);
  ReaderParamBlock b = sim::MsrModel::DefaultBlock();
  b.keyboardLayout = 0x40;
  b.ss1 = 'Q';
  model_->SetBlock(b);
  model_->SetKnobs({.readParamsBytes = 24});
  Click(Id::kIdReadParams);
  EXPECT_EQ(Status(), Ok("read parameter"));
  EXPECT_EQ(Combo(Id::kIdKeyboard)->currentIndex(), 0);  // byte 24 was not sent
  EXPECT_EQ(Edit(Id::kIdSs1)->text(), QStringLiteral("Q"));
  EXPECT_EQ(Edit(Id::kIdEs1)->text(), QStringLiteral("?"));
  EXPECT_EQ(Combo(Id::kIdSentinelMode)->currentIndex(), 0);
  EXPECT_EQ(Edit(Id::kIdDeviceId)->text(), QStringLiteral("0001"));
  EXPECT_EQ(SwipeSentinels()[0], 'Q');

  // A reply without a single record byte is no success: the controls stay, the swipe page gets the default
  // sentinels, as after any failed read.
  dlg_->SetTrackSentinels('a', 'b', 'c', 'd', 'e', 'f');
  ui_.boxes.clear();
  model_->SetKnobs({.readParamsBytes = 0});
  Click(Id::kIdReadParams);
  const QString noData = QStringLiteral("read parameter no data received");
  EXPECT_EQ(Status(), noData);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
  EXPECT_EQ(ui_.boxes[0].text, noData);
  EXPECT_EQ(Edit(Id::kIdDeviceId)->text(), QStringLiteral("0001"));
  EXPECT_EQ(Edit(Id::kIdSs1)->text(), QStringLiteral("Q"));
  EXPECT_EQ(SwipeSentinels(), (std::array<std::uint8_t, 6>{'%', '?', ';', '?', '+', '?'}));
  EXPECT_TRUE(dlg_->IsReading());
}

// Values the page's lists have no item for go back to the reader as they were read, and the edits' limits
// never cut a value that a record put there.
TEST_F(ReaderParamPageTest, UnlistedValuesGoBackUnchanged) {
  OpenHid();
  const auto& fs = CComDlg::kFilterSlots;
  ReaderParamBlock want = SingleCharBlock();
  want.buzzerFrequency = 99;
  want.keyboardLayout = 0x55;
  want.filterMode = 3;
  want.filterSlots = {120, 0, 0, 0, 0, 255};
  ReadRecord(want);
  EXPECT_EQ(Combo(Id::kIdFrequency)->currentIndex(), -1);
  // Choosing the filter mode again keeps the long positions whole.
  Choose(Id::kIdFilterMode, 3);
  EXPECT_EQ(Edit(fs[0].edit)->text(), QStringLiteral("120"));
  EXPECT_EQ(Edit(fs[5].edit)->text(), QStringLiteral("255"));
  model_->SetBlock(sim::MsrModel::DefaultBlock());
  Click(Id::kIdApplyAllParams);
  EXPECT_EQ(Status(), Ok("applicate option"));
  EXPECT_EQ(model_->Block(), want);

  // The single commands send the same values.
  Click(Id::kIdSetDataFilter);
  EXPECT_EQ(model_->Requests().back(), (Bytes{0x00, 0x08, 0x37, 3, 120, 0, 0, 0, 0, 255}));
  Click(Id::kIdSetKeyboardType);
  EXPECT_EQ(model_->Requests().back(), (Bytes{0x00, 0x02, 0x20, 0x55}));
  EXPECT_TRUE(ui_.boxes.empty());

  // The buzzer command cannot carry a frequency below 100: it says so and sends nothing, where it used to
  // end without a word.
  const auto sent = model_->Requests().size();
  Click(Id::kIdBuzzerControl);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
  EXPECT_TRUE(ui_.boxes[0].text.contains(QStringLiteral("99"))) << ui_.boxes[0].text.toStdString();
  EXPECT_EQ(model_->Requests().size(), sent);
  EXPECT_TRUE(dlg_->IsReading());

  // Another read with listed values takes the lists again; nothing of the old values stays behind.
  ReaderParamBlock listed = SingleCharBlock();
  listed.buzzerFrequency = 150;
  listed.keyboardLayout = 0x40;
  ReadRecord(listed);
  model_->SetBlock(sim::MsrModel::DefaultBlock());
  Click(Id::kIdApplyAllParams);
  EXPECT_EQ(model_->Block(), listed);
  Click(Id::kIdBuzzerControl);
  EXPECT_EQ(model_->Requests().back(), (Bytes{0x00, 0x03, 0x34, listed.beeps, 150}));

  // A frequency of 0 (a reader without the setting) is kept the same way.
  listed.buzzerFrequency = 0;
  ReadRecord(listed);
  model_->SetBlock(sim::MsrModel::DefaultBlock());
  Click(Id::kIdApplyAllParams);
  EXPECT_EQ(model_->Block(), listed);
}

// A marked character slot without a character (0x80) filters nothing: it shows as off, so the filter can be
// set again without typing into it.
TEST_F(ReaderParamPageTest, MarkedCharacterSlotWithoutCharacterIsOff) {
  OpenHid();
  const auto& fs = CComDlg::kFilterSlots;
  ReaderParamBlock b = SingleCharBlock();
  b.filterMode = 2;
  b.filterSlots = {0x80, 0x80 | 'A', 0, 0, 0x80, 0x80 | 'Z'};
  ReadRecord(b);
  for (int s : {0, 4}) {
    EXPECT_FALSE(Check(fs[s].check)->isChecked()) << s;
    EXPECT_TRUE(Check(fs[s].check)->isEnabled()) << s;  // the user may switch it on
    EXPECT_FALSE(Edit(fs[s].edit)->isEnabled()) << s;
    EXPECT_TRUE(Edit(fs[s].edit)->text().isEmpty()) << s;
  }
  Click(Id::kIdSetDataFilter);
  EXPECT_EQ(Status(), Ok("set data filter"));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(model_->Requests().back(), (Bytes{0x00, 0x08, 0x37, 2, 0, 0x80 | 'A', 0, 0, 0, 0x80 | 'Z'}));
  Click(Id::kIdApplyAllParams);
  EXPECT_EQ(model_->Block().filterSlots, (std::array<std::uint8_t, 6>{0, 0x80 | 'A', 0, 0, 0, 0x80 | 'Z'}));
}

// A record shorter than 56 bytes: every field it holds whole is shown, every other control stays as it was,
// and the next write gives back what the page showed before for the missing fields (never zeros).
TEST_F(ReaderParamPageTest, ShortRecordsLeaveMissingFieldsAsTheyWere) {
  OpenHid();
  // What the page shows before: a whole record in single-character mode.
  ReaderParamBlock before = SingleCharBlock();
  before.interfaceByte = 0x01;
  before.endFlag = 0x2B;
  before.speed = 3;
  before.filterMode = 3;
  before.filterSlots = {4, 0, 0, 0, 0, 8};
  before.deviceId = 0x0102;
  before.buzzerFrequency = 120;
  before.keyboardLayout = 0x10;
  // What the reader holds: every field other than before, in multi-character mode.
  ReaderParamBlock reader;
  reader.interfaceByte = 0x19;
  readerlink::SetSingleSentinels(reader, kSinglesAtoF);
  reader.trackOutput = 0x05;
  reader.endFlag = 0x0D;
  reader.beeps = 0x01;
  reader.speed = 7;
  reader.decodeModes = 0x0C;
  reader.filterMode = 2;
  reader.filterSlots = {0x80 | 'x', 0, 0, 0, 0, 0x80 | 'y'};
  reader.deviceId = 0xABCD;
  reader.buzzerFrequency = 200;
  reader.keyboardLayout = 0x31;
  reader.sentinelCharMode = 0;
  reader.sentinelGroups = {{{2, 'A', 'a', 0, 0},
                            {1, 'B', 0, 0, 0},
                            {3, 'C', 'c', 'c', 0},
                            {1, 'D', 0, 0, 0},
                            {4, 'E', 'e', 'e', 'e'},
                            {1, 'F', 0, 0, 0}}};
  // The fields up to byte 23 of the reader's record, with the rest of the page's.
  ReaderParamBlock first24 = reader;
  first24.keyboardLayout = before.keyboardLayout;
  first24.sentinelCharMode = 1;  // the list stays on "single char", the edits show bytes 1 to 6
  for (int i = 0; i < 6; ++i) first24.sentinelGroups[i] = {1, kSinglesAtoF[i], 0, 0, 0};
  ReaderParamBlock first25 = first24;
  first25.keyboardLayout = reader.keyboardLayout;
  // The mode byte and the first two groups; the edits of the other four hold the single sentinels.
  ReaderParamBlock first40 = first25;
  first40.sentinelCharMode = 0;
  first40.sentinelGroups[0] = reader.sentinelGroups[0];
  first40.sentinelGroups[1] = reader.sentinelGroups[1];

  const struct {
    int length;
    ReaderParamBlock written;
    int sentinelMode;
  } cases[] = {
      {24, first24, 1},
      {25, first25, 1},
      {40, first40, 0},
      {56, reader, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ReadRecord(before);
    model_->SetBlock(reader);
    model_->SetKnobs({.readParamsBytes = c.length});
    Click(Id::kIdReadParams);
    ASSERT_EQ(Status(), Ok("read parameter"));
    EXPECT_EQ(Combo(Id::kIdSentinelMode)->currentIndex(), c.sentinelMode);
    EXPECT_EQ(Edit(Id::kIdSs1)->text(), c.sentinelMode == 0 ? QStringLiteral("Aa") : QStringLiteral("A"));
    EXPECT_EQ(SwipeSentinels(), kSinglesAtoF);
    model_->SetKnobs({});
    model_->SetBlock(sim::MsrModel::DefaultBlock());
    Click(Id::kIdApplyAllParams);
    EXPECT_EQ(Status(), Ok("applicate option"));
    EXPECT_EQ(model_->Block(), c.written);
    EXPECT_EQ(SwipeSentinels(), kSinglesAtoF);
    EXPECT_TRUE(ui_.boxes.empty());
  }

  // In multi-character mode an edit holds its group: when the record says multi-character mode too, a group
  // it does not hold leaves its edit as it was, and the single sentinels do not cut it down to one character.
  // A record without the mode byte holds no group: its single sentinels take the edits, the list stays.
  ReaderParamBlock beforeMulti = before;
  beforeMulti.sentinelCharMode = 0;
  beforeMulti.sentinelGroups = {{{3, 'A', '1', '1', 0},
                                 {3, 'B', '2', '2', 0},
                                 {3, 'C', '3', '3', 0},
                                 {3, 'D', '4', '4', 0},
                                 {3, 'E', '5', '5', 0},
                                 {3, 'F', '6', '6', 0}}};
  readerlink::SentinelGroups twoOfReader = beforeMulti.sentinelGroups;
  twoOfReader[0] = reader.sentinelGroups[0];
  twoOfReader[1] = reader.sentinelGroups[1];
  readerlink::SentinelGroups singlesAsGroups{};
  for (int i = 0; i < 6; ++i) singlesAsGroups[i] = {1, kSinglesAtoF[i], 0, 0, 0};
  const struct {
    int length;
    readerlink::SentinelGroups written;
    const char* ss3;
  } multiCases[] = {{20, singlesAsGroups, "E"},
                    {25, singlesAsGroups, "E"},
                    {26, beforeMulti.sentinelGroups, "E55"},
                    {40, twoOfReader, "E55"}};
  for (const auto& c : multiCases) {
    SCOPED_TRACE(testing::Message() << "multi-character mode before, " << c.length);
    ReadRecord(beforeMulti);
    model_->SetBlock(reader);
    model_->SetKnobs({.readParamsBytes = c.length});
    Click(Id::kIdReadParams);
    ASSERT_EQ(Status(), Ok("read parameter"));
    EXPECT_EQ(Combo(Id::kIdSentinelMode)->currentIndex(), 0);
    EXPECT_EQ(Edit(Id::kIdSs3)->text(), QLatin1String(c.ss3));
    model_->SetKnobs({});
    Click(Id::kIdApplyAllParams);
    const ReaderParamBlock written = model_->Block();
    EXPECT_EQ(written.sentinelCharMode, 0);
    EXPECT_EQ(written.sentinelGroups, c.written);
    EXPECT_EQ((std::array<std::uint8_t, 6>{written.ss1, written.es1, written.ss2, written.es2, written.ss3,
                                           written.es3}),
              kSinglesAtoF);
  }

  // A single-character mode needs its byte alone.
  ReadRecord(before);
  Choose(Id::kIdSentinelMode, 0);
  ReaderParamBlock single = reader;
  single.sentinelCharMode = 1;
  model_->SetBlock(single);
  model_->SetKnobs({.readParamsBytes = 26});
  Click(Id::kIdReadParams);
  EXPECT_EQ(Combo(Id::kIdSentinelMode)->currentIndex(), 1);

  // A record of a few bytes changes only those; the swipe page keeps the sentinels the record lacks.
  ReadRecord(before);
  model_->SetBlock(reader);
  model_->SetKnobs({.readParamsBytes = 3});
  Click(Id::kIdReadParams);
  ASSERT_EQ(Status(), Ok("read parameter"));
  EXPECT_EQ(SwipeSentinels(),
            (std::array<std::uint8_t, 6>{'A', 'B', before.ss2, before.es2, before.ss3, before.es3}));
  EXPECT_EQ(Combo(Id::kIdInterface)->currentIndex(), 1);
  EXPECT_EQ(Combo(Id::kIdSpeed)->currentIndex(), 3);
  EXPECT_EQ(Edit(Id::kIdDeviceId)->text(), QStringLiteral("0102"));
  EXPECT_EQ(Edit(Id::kIdSs2)->text(), QString(QChar(before.ss2)));
}

// The sweeps below run once for each page state the record is read onto (the parameter): each reads and
// writes the record 81 times, which a busy machine takes tens of seconds over.
constexpr int kEarlierPageStates = 3;
class ReaderParamRecordOfAnyLength : public ReaderParamPageTest, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(OnEachEarlierPage, ReaderParamRecordOfAnyLength,
                         ::testing::Range(0, kEarlierPageStates));

// A multi-character record of any length goes back as it was read. The page showed it before with other
// one-byte settings, in single-character mode or in multi-character mode with other groups or none.
TEST_P(ReaderParamRecordOfAnyLength, MultiCharRecordIsWrittenBackAsRead) {
  OpenHid();
  ReaderParamBlock before = SingleCharBlock();
  before.interfaceByte = 0x00;
  readerlink::SetSingleSentinels(before, kSinglesAtoF);
  for (int i = 0; i < 6; ++i) before.sentinelGroups[i] = {1, kSinglesAtoF[i], 0, 0, 0};
  before.trackOutput = 0x01;
  before.endFlag = 0x2B;
  before.beeps = 0x01;
  before.speed = 9;
  before.decodeModes = 0x01;
  before.filterMode = 1;
  before.deviceId = 0x0102;
  before.buzzerFrequency = 120;
  before.keyboardLayout = 0x10;
  const struct {
    const char* name;
    ReaderParamBlock page;
  } pages[] = {
      {"single-character page", before},
      {"multi-character page with other groups", MultiCharPage(before, kOtherGroups)},
      {"multi-character page with empty groups", MultiCharPage(before, {})},
  };
  static_assert(std::size(pages) == kEarlierPageStates);
  const auto& p = pages[GetParam()];
  SCOPED_TRACE(p.name);
  SweepRecordLengths(MultiCharBlock(), p.page);
}

// A single-character record in location-range filter mode, of any length, goes back as it was read. The page
// showed it before in multi-character mode with other one-byte settings: with groups that start with the
// record's single sentinels, with groups of other characters, and with empty groups. A record too short for
// the mode byte holds no group, so its single sentinels take the edits whatever the groups were.
TEST_P(ReaderParamRecordOfAnyLength, FilterRecordIsWrittenBackAsRead) {
  OpenHid();
  ReaderParamBlock record = SingleCharBlock();
  record.interfaceByte = 0x01;
  record.beeps = 0x02;
  record.speed = 10;
  record.decodeModes = 0x05;
  record.filterMode = 3;
  record.filterSlots = {5, 0, 12, 99, 200, 9};
  record.deviceId = 0x0012;
  record.buzzerFrequency = 255;
  record.keyboardLayout = 0x01;
  ReaderParamBlock before = record;
  before.interfaceByte = 0x18;
  readerlink::SetSingleSentinels(before, kSinglesAtoF);
  before.trackOutput = 0x02;
  before.endFlag = 0x00;
  before.beeps = 0x00;
  before.speed = 0;
  before.decodeModes = 0x10;
  before.filterMode = 1;
  before.deviceId = 0xBEEF;
  before.buzzerFrequency = 100;
  before.keyboardLayout = 0x31;
  readerlink::SentinelGroups sameFirsts{};
  for (int i = 0; i < 6; ++i) {
    const std::uint8_t c = record.sentinelGroups[i][1];
    sameFirsts[i] = {4, c, c, c, c};
  }
  const struct {
    const char* name;
    ReaderParamBlock page;
  } pages[] = {
      {"groups that start with the record's sentinels", MultiCharPage(before, sameFirsts)},
      {"groups of other characters", MultiCharPage(before, kOtherGroups)},
      {"empty groups", MultiCharPage(before, {})},
  };
  static_assert(std::size(pages) == kEarlierPageStates);
  const auto& p = pages[GetParam()];
  SCOPED_TRACE(p.name);
  SweepRecordLengths(record, p.page);
}

// The slot edits' limit follows the filter mode (one character, two digits) and never cuts a text that is
// already there, such as a position above 99 that a record put in.
TEST_F(ReaderParamPageTest, FilterSlotLimitFollowsTheMode) {
  OpenHid();
  QLineEdit* first = Edit(CComDlg::kFilterSlots[0].edit);
  QLineEdit* last = Edit(CComDlg::kFilterSlots[5].edit);
  ReaderParamBlock positions = SingleCharBlock();
  positions.filterMode = 3;
  positions.filterSlots = {120, 0, 0, 0, 0, 255};
  ReaderParamBlock characters = SingleCharBlock();
  characters.filterMode = 2;
  characters.filterSlots = {0x80 | 'x', 0, 0, 0, 0, 0};

  ReadRecord(positions);
  EXPECT_EQ(first->text(), QStringLiteral("120"));
  EXPECT_EQ(first->maxLength(), 3);
  // A record in character range: one character again, in the slot it fills and in the slot it empties.
  ReadRecord(characters);
  EXPECT_EQ(first->text(), QStringLiteral("x"));
  EXPECT_EQ(first->maxLength(), 1);
  EXPECT_TRUE(last->text().isEmpty());
  EXPECT_EQ(last->maxLength(), 1);

  // The user's choice of the mode keeps the long text whole; once the text is shorter, the limit is the
  // mode's again.
  ReadRecord(positions);
  Choose(Id::kIdFilterMode, 2);
  EXPECT_EQ(first->text(), QStringLiteral("120"));
  Choose(Id::kIdFilterMode, 3);
  EXPECT_EQ(first->text(), QStringLiteral("120"));
  first->end(false);
  first->backspace();
  EXPECT_EQ(first->text(), QStringLiteral("12"));
  EXPECT_EQ(first->maxLength(), 2);
  demotest::TypeInto(first, QStringLiteral("3"));
  EXPECT_EQ(first->text(), QStringLiteral("12"));
  Choose(Id::kIdFilterMode, 2);
  EXPECT_EQ(first->text(), QStringLiteral("12"));
  first->clear();
  EXPECT_EQ(first->maxLength(), 1);
}

// The sentinel edits take what one byte holds; a filter character only seven bits of it.
TEST_F(ReaderParamPageTest, TextEditsTakeOnlyWhatTheReaderStores) {
  OpenHid();
  Choose(Id::kIdSentinelMode, 0);
  Edit(Id::kIdSs1)->clear();
  demotest::TypeInto(Edit(Id::kIdSs1), demotest::kMixedText);
  EXPECT_EQ(Edit(Id::kIdSs1)->text(), demotest::kMixedTextKept);
  const auto& slot = CComDlg::kFilterSlots[0];
  Choose(Id::kIdFilterMode, 2);
  Check(slot.check)->click();
  demotest::TypeInto(Edit(slot.edit), QString(QChar(0xE9)) + QChar(0x20AC) + QStringLiteral("Q"));
  EXPECT_EQ(Edit(slot.edit)->text(), QStringLiteral("Q"));
  Click(Id::kIdApplyAllParams);
  const ReaderParamBlock b = model_->Block();
  EXPECT_EQ(b.sentinelGroups[0], (readerlink::SentinelGroup{3, '<', 0xE9, '>', 0}));
  EXPECT_EQ(b.filterSlots[0], 0x80 | 'Q');
}

TEST_F(ReaderParamPageTest, KeyboardInterfaceOverHidPointsToTheSwipePage) {
  OpenHid();
  dlg_->SelectTab(0);
  Choose(Id::kIdInterface, 1);
  Click(Id::kIdApplyInterface);
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(dlg_->CurrentTab(), 0);
  Choose(Id::kIdInterface, 0);
  Click(Id::kIdApplyInterface);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Info"));
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Information);
  EXPECT_EQ(ui_.boxes[0].text, QString::fromUtf8("USB键盘的模式下，需要手动定位的到第4个页面进行数据的接收"));
  EXPECT_EQ(dlg_->CurrentTab(), 3);
  EXPECT_EQ(model_->Block().interfaceByte, 0x00);
}

TEST_F(ReaderParamPageTest, OverSerialTheTypedEndFlagStaysHidden) {
  OpenSerial();
  dlg_->SelectTab(0);
  // No keyboard-mode notice on a serial link.
  Click(Id::kIdApplyInterface);
  EXPECT_EQ(Status(), Ok("applicate Interface and format"));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(dlg_->CurrentTab(), 0);

  Choose(Id::kIdEndFlag, 2);
  EXPECT_TRUE(page().Control(Id::kIdEndFlagHex)->isHidden());
  Click(Id::kIdApplyTrackOutput);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, QStringLiteral("if you chose self-define end-char, you must input it(HEX)"));

  ReaderParamBlock b = sim::MsrModel::DefaultBlock();
  b.endFlag = 0x0D;
  b.deviceId = 0x0012;
  b.keyboardLayout = 0x10;
  ReadRecord(b);
  EXPECT_EQ(Combo(Id::kIdEndFlag)->currentIndex(), 2);
  EXPECT_TRUE(page().Control(Id::kIdEndFlagHex)->isHidden());
  EXPECT_TRUE(Edit(Id::kIdEndFlagHex)->text().isEmpty());
  // Everything else crosses the serial link as it does over HID.
  Choose(Id::kIdEndFlag, 3);
  Click(Id::kIdApplyAllParams);
  EXPECT_EQ(Status(), Ok("applicate option"));
  EXPECT_EQ(model_->Block().deviceId, 0x0012);
  EXPECT_EQ(model_->Block().keyboardLayout, 0x10);
  EXPECT_EQ(model_->Block().endFlag, 0x00);
  EXPECT_TRUE(dlg_->IsReading());
}

// The reads a connect makes run before the receive thread does and leave it alone.
TEST_F(ReaderParamPageTest, ConnectReadsLeaveTheReceiveThreadAlone) {
  OpenHid();
  ASSERT_TRUE(dlg_->StopReadThread());
  model_->SetVersion("MSR V9.99");
  ReaderParamBlock b = sim::MsrModel::DefaultBlock();
  b.deviceId = 0x4321;
  model_->SetBlock(b);

  EXPECT_TRUE(page().GetReaderVersion());
  EXPECT_EQ(Status(), QStringLiteral(" command executed successfully"));
  EXPECT_EQ(dlg_->m_lblVersion->text(), QStringLiteral("MSR V9.99"));
  EXPECT_TRUE(page().LoadReaderParams());
  EXPECT_EQ(Edit(Id::kIdDeviceId)->text(), QStringLiteral("4321"));
  EXPECT_FALSE(dlg_->IsReading());
  EXPECT_TRUE(ui_.boxes.empty());

  model_->SetKnobs({.answerNo = true});
  EXPECT_FALSE(page().GetReaderVersion());
  EXPECT_EQ(Status(), QStringLiteral(" command executed failed"));
  EXPECT_EQ(dlg_->m_lblVersion->text(), QStringLiteral("MSR V9.99"));
  EXPECT_TRUE(ui_.boxes.empty());  // no box for the version

  dlg_->SetTrackSentinels('a', 'b', 'c', 'd', 'e', 'f');
  EXPECT_FALSE(page().LoadReaderParams());
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(Edit(Id::kIdDeviceId)->text(), QStringLiteral("4321"));
  EXPECT_EQ(SwipeSentinels(), (std::array<std::uint8_t, 6>{'%', '?', ';', '?', '+', '?'}));
  EXPECT_FALSE(dlg_->IsReading());

  // A record of no bytes fails the same way.
  model_->SetKnobs({.readParamsBytes = 0});
  dlg_->SetTrackSentinels('a', 'b', 'c', 'd', 'e', 'f');
  ui_.boxes.clear();
  EXPECT_FALSE(page().LoadReaderParams());
  EXPECT_EQ(Status(), QStringLiteral(" no data received"));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, QStringLiteral(" no data received"));
  EXPECT_EQ(Edit(Id::kIdDeviceId)->text(), QStringLiteral("4321"));
  EXPECT_EQ(SwipeSentinels(), (std::array<std::uint8_t, 6>{'%', '?', ';', '?', '+', '?'}));
  EXPECT_FALSE(dlg_->IsReading());
}

TEST_F(ReaderParamPageTest, RestoreDefaultResetsTheSwipeSentinelsOnly) {
  OpenHid();
  ReaderParamBlock b = SingleCharBlock();
  b.ss1 = 'X';
  b.speed = 9;
  ReadRecord(b);
  Click(Id::kIdRestoreDefault);
  EXPECT_EQ(Status(), Ok("restore default"));
  EXPECT_EQ(model_->Block(), sim::MsrModel::DefaultBlock());
  EXPECT_EQ(SwipeSentinels(), (std::array<std::uint8_t, 6>{'%', '?', ';', '?', '+', '?'}));
  EXPECT_EQ(Edit(Id::kIdSs1)->text(), QStringLiteral("X"));
  EXPECT_EQ(Combo(Id::kIdSpeed)->currentIndex(), 9);
}

TEST_F(ReaderParamPageTest, ChineseListItems) {
  COstrelDemoApp app;
  ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
  COstrelDemoDlg dlg;
  CComDlg& p = *dlg.m_pageCom;
  const auto item = [&](int id, int i) { return static_cast<QComboBox*>(p.Control(id))->itemText(i); };
  EXPECT_EQ(item(Id::kIdKeyboard, 0), QString::fromUtf8("英语(美国)"));
  EXPECT_EQ(item(Id::kIdKeyboard, 7), QString::fromUtf8("希伯来语"));
  EXPECT_EQ(item(Id::kIdFilterMode, 1), QString::fromUtf8("只输出卡号"));
  EXPECT_EQ(item(Id::kIdFilterMode, 3), QString::fromUtf8("位置范围"));
  EXPECT_EQ(item(Id::kIdReadMode, 1), QString::fromUtf8("命令模式"));
  EXPECT_EQ(item(Id::kIdSentinelMode, 0), QString::fromUtf8("字符串"));
  EXPECT_EQ(item(Id::kIdInterface, 0), QStringLiteral("HID Keyboard"));
  EXPECT_EQ(item(Id::kIdEndFlag, 2), QStringLiteral("Sel-define"));
  EXPECT_EQ(static_cast<QPushButton*>(p.Control(Id::kIdReadParams))->text(), QString::fromUtf8("读取参数"));
}

TEST_F(ReaderParamPageTest, ChineseMessages) {
  COstrelDemoApp app;
  ASSERT_EQ(demotest::StartInChinese(cwd_, app), kLangIdChinese);
  sim::SimHidDeviceConfig cfg;
  cfg.path = "sim://msr-zh";
  hid_.platform().AddDevice(cfg, model_);
  COstrelDemoDlg dlg;
  CComDlg& p = *dlg.m_pageCom;
  p.SetTimeouts(kTestTimeouts);
  const auto h = readerlink::OpenHidDevice(cfg.path.c_str());
  ASSERT_FALSE(readerlink::IsNoDevice(h));
  dlg.AdoptDevice(h, readerlink::ConnHid);
  const auto click = [&](int id) { static_cast<QAbstractButton*>(p.Control(id))->click(); };

  static_cast<QComboBox*>(p.Control(Id::kIdSpeed))->setCurrentIndex(-1);
  click(Id::kIdSetSpeed);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(
      ui_.boxes[0].text,
      QString::fromUtf8("“速度”没有选中的项：从读卡器读到的值在列表中没有对应的项。请选择一项后再试。"));

  model_->SetKnobs({.readParamsBytes = 0});
  click(Id::kIdReadParams);
  ASSERT_EQ(ui_.boxes.size(), 2u);
  EXPECT_EQ(ui_.boxes[1].text, QString::fromUtf8("读取参数 未收到数据"));
}

}  // namespace
