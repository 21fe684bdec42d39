/*
 * Builds the reader-parameter page, a set of lists, check boxes and edits for the reader settings
 * with one button per setting, and handles reading and writing the whole parameter record. Every
 * button handler fills a PageCommand: its check lambda reads and validates the controls into
 * locals, its run lambda sends the readerlink command with those locals, and its onSuccess lambda
 * updates the main window, all handed to RunPageCommand. Reading goes the other way: ShowRecord
 * decodes the reply and shows only the fields it holds whole, so a later write does not send back
 * zeros. Controls are looked up by number through Register and Control, so BuildControls must run
 * before OnInitDialog or any handler. The sentinel and filter-slot edits change their length
 * limits with the chosen mode without ever cutting a text already shown.
 */
#include "demo/pages/reader_param_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/page_helpers.h"
#include "demo/pages/reader_param_values.h"
#include "demo/pages/swipe_test_page.h"
#include "readerlink/msr_commands.h"

namespace {

using namespace reader_param;
using readerlink::ConnType;
using readerlink::DevHandle;
using readerlink::ReaderParamBlock;
using readerlink::ReaderResult;

// Tab index the page switches to after a successful interface apply in HID keyboard mode.
constexpr int kSwipeTestTab = 3;
// Indices in the filter mode list: 0 no filtering, 1 card number only, 2 character range, 3
// location range; only the last two use the six slots.
constexpr int kFilterCharRange = 2, kFilterLocationRange = 3;
// Highest speed: OnInitDialog fills the speed list with 0 to 10, so a list index is the speed byte
// itself.
constexpr int kMaxSpeed = 10;
// The frequency list runs from kMinFrequency to 255, so item index plus kMinFrequency is the
// frequency byte (index 0 is kMinFrequency).
constexpr int kMinFrequency = readerlink::kMsrMinBuzzerFrequency, kMaxFrequency = 255;
// The sentinel mode and its groups follow the first 25 bytes; shorter records come from older readers.
constexpr int kRecordWithoutSentinelGroups = 24;
// Buffer size for the record read when the main window loads the parameters; the read button
// passes its own smaller buffer.
constexpr int kLoadBufferSize = 256;
constexpr int kReadButtonBufferSize = 128;

// A length limit never cuts what an edit already holds: a read may have put a longer value there (a filter
// position above 99), and a cut text would go back to the reader as another value.
void SetLimitKeepingText(QLineEdit* edit, int maxLength) {
  // Example: a limit of 1 on an edit holding "120" becomes 3, so the text stays whole; on an empty
  // edit it stays 1.
  edit->setMaxLength(std::max(maxLength, static_cast<int>(edit->text().size())));
}

// The typed length of a filter slot in character range and in location range.
int FilterSlotLimit(int mode) {
  // Character range takes one typed character, location range up to two decimal digits (positions
  // 0 to 99).
  return mode == kFilterCharRange ? 1 : 2;
}

// Default texts per sentinel edit in kSentinelEditIds order (track 1 SS, track 1 ES, track 2 SS,
// ...); multi-character mode repeats each sentinel four times.
const char* const kMultiCharTexts[6] = {"%%%%", "????", ";;;;", "????", "++++", "????"};
// The same sentinels as single characters, shown at start and in single-character mode.
const char* const kSingleCharTexts[6] = {"%", "?", ";", "?", "+", "?"};

// Marked with QT_TRANSLATE_NOOP in the "CComDlg" context so that tr(item) in BuildControls finds
// the translation; the position in this array is the list index later passed to
// KeyboardCodeOfIndex.
const char* const kKeyboardItems[8] = {
    QT_TRANSLATE_NOOP("CComDlg", "English (US)"),
    QT_TRANSLATE_NOOP("CComDlg", "English(England)"),
    QT_TRANSLATE_NOOP("CComDlg", "French (France)"),
    QT_TRANSLATE_NOOP("CComDlg", " French (Canada)"),
    QT_TRANSLATE_NOOP("CComDlg", " Czech"),
    QT_TRANSLATE_NOOP("CComDlg", "Spanish (International Standards)"),
    QT_TRANSLATE_NOOP("CComDlg", " Spanish (Argentina)"),
    QT_TRANSLATE_NOOP("CComDlg", " Hebrew"),
};

}  // namespace

// BuildControls creates and registers every control; OnInitDialog then sets defaults by control
// number, which needs all of them registered first.
CComDlg::CComDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {
  BuildControls();
  OnInitDialog();
}

// Unchecked cast: the number must name a control that BuildControls created as a QLineEdit, or the
// result is not usable.
QLineEdit* CComDlg::Edit(int id) const {
  return static_cast<QLineEdit*>(Control(id));
}

// Unchecked cast as in Edit: the number must belong to a QCheckBox.
QCheckBox* CComDlg::Check(int id) const {
  return static_cast<QCheckBox*>(Control(id));
}

// The button caption doubles as the command caption shown in status texts and message boxes.
QString CComDlg::Caption(int buttonId) const {
  return static_cast<QPushButton*>(Control(buttonId))->text();
}

void CComDlg::BuildControls() {
  // A label given number 0 is not registered and so cannot be found later through Control.
  const auto label = [this](int id, const QString& text) {
    auto* l = new QLabel(text, this);
    if (id != 0) Register(id, l);
    return l;
  };
  const auto combo = [this](int id) {
    auto* c = new QComboBox(this);
    Register(id, c);
    return c;
  };
  const auto edit = [this](int id) {
    auto* e = new QLineEdit(this);
    Register(id, e);
    return e;
  };
  const auto check = [this](int id, const QString& text) {
    auto* c = new QCheckBox(text, this);
    Register(id, c);
    return c;
  };
  // Each button is connected to its handler when created; the handlers take no arguments, so the
  // clicked signal's checked flag is dropped.
  const auto button = [this](int id, const QString& text, void (CComDlg::*handler)()) {
    auto* b = new QPushButton(text, this);
    Register(id, b);
    connect(b, &QPushButton::clicked, this, handler);
    return b;
  };
  const auto group = [this](int id, const QString& text) {
    auto* g = new QGroupBox(text, this);
    if (id != 0) Register(id, g);
    return g;
  };

  // Interface, data format and read mode.
  auto* ifGroup = group(kIdInterfaceGroup, tr("Interface and data format"));
  auto* ifGrid = new QGridLayout(ifGroup);
  m_cbInterface = combo(kIdInterface);
  m_cbInterface->addItems({QStringLiteral("HID Keyboard"), QStringLiteral("HID Custom")});
  m_cbFormat = combo(kIdFormat);
  m_cbFormat->addItems({QStringLiteral("Ascii"), QStringLiteral("Binary")});
  m_cbMode = combo(kIdReadMode);
  m_cbMode->addItems({tr("auto mode"), tr("command mode")});
  ifGrid->addWidget(label(kIdInterfaceLabel, tr("interface")), 0, 0);
  ifGrid->addWidget(m_cbInterface, 0, 1);
  ifGrid->addWidget(label(kIdFormatLabel, tr("data format")), 1, 0);
  ifGrid->addWidget(m_cbFormat, 1, 1);
  ifGrid->addWidget(label(kIdModeLabel, tr("mode")), 2, 0);
  ifGrid->addWidget(m_cbMode, 2, 1);
  ifGrid->addWidget(
      button(kIdApplyInterface, tr("applicate Interface and format"), &CComDlg::OnApplyInterface), 3, 0, 1,
      2);
  // A stretch below the last row keeps the controls at the top when the group is taller than they
  // need.
  ifGrid->setRowStretch(4, 1);

  // Sentinels, track output and packet end flag.
  auto* trGroup = group(kIdTrackGroup, tr("track and packet endflag"));
  auto* trGrid = new QGridLayout(trGroup);
  trGrid->addWidget(label(kIdSsLabel, QStringLiteral("SS")), 0, 1);
  trGrid->addWidget(label(kIdEsLabel, QStringLiteral("ES")), 0, 2);
  const int trackLabels[3] = {kIdTrack1Label, kIdTrack2Label, kIdTrack3Label};
  const int outputs[3] = {kIdOutputTrack1, kIdOutputTrack2, kIdOutputTrack3};
  for (int t = 0; t < 3; ++t) {
    trGrid->addWidget(label(trackLabels[t], tr("track%1").arg(t + 1)), t + 1, 0);
    for (int k = 0; k < 2; ++k) {
      // Slot index t*2+k puts track 1's SS and ES at 0 and 1, track 2's at 2 and 3, track 3's at 4
      // and 5; this order must match kMultiCharTexts, kSingleCharTexts and the six singles the
      // track command sends.
      QLineEdit* e = edit(kSentinelEditIds[static_cast<std::size_t>(t * 2 + k)]);
      InstallByteTextFilter(e);
      e->setMaximumWidth(60);
      trGrid->addWidget(e, t + 1, k + 1);
    }
    trGrid->addWidget(check(outputs[t], tr("output track%1").arg(t + 1)), t + 1, 3);
  }
  auto* modeRow = new QHBoxLayout;
  modeRow->addWidget(label(0, tr("mode")));
  m_cbSentinelMode = combo(kIdSentinelMode);
  m_cbSentinelMode->addItems({tr("multi char"), tr("single char")});
  modeRow->addWidget(m_cbSentinelMode, 1);
  trGrid->addLayout(modeRow, 4, 0, 1, 4);
  trGrid->addWidget(label(kIdEndFlagLabel, tr("packet endflag")), 5, 0);
  m_cbEndFlag = combo(kIdEndFlag);
  // The end flag items are added untranslated because the selection is mapped back by its text
  // (EndFlagIndexOfItem, findText), so each item must keep the exact text of kEndFlagItems.
  for (const char* item : kEndFlagItems) m_cbEndFlag->addItem(QString::fromLatin1(item));
  trGrid->addWidget(m_cbEndFlag, 5, 1, 1, 2);
  trGrid->addWidget(label(kIdEndFlagHexLabel, tr("end flag(Hex)")), 6, 0);
  QLineEdit* endFlagHex = edit(kIdEndFlagHex);
  endFlagHex->setMaximumWidth(60);
  trGrid->addWidget(endFlagHex, 6, 1);
  trGrid->addWidget(
      button(kIdApplyTrackOutput, tr("applicate output track and endFlag"), &CComDlg::OnApplyTrackOutput), 7,
      0, 1, 4);

  // Buzzer; its frequency list stays hidden, the record and the command still carry it.
  auto* bzGroup = group(kIdBuzzerGroup, tr("buzzer control"));
  auto* bzBox = new QVBoxLayout(bzGroup);
  bzBox->addWidget(check(kIdOkBeep, tr("read ok beep 1 time")));
  bzBox->addWidget(check(kIdFailBeep, tr("read failed beep 3 time")));
  auto* freqRow = new QHBoxLayout;
  QLabel* freqLabel = label(kIdFrequencyLabel, tr("frequncecy"));
  m_cbFrequency = combo(kIdFrequency);
  freqRow->addWidget(freqLabel);
  freqRow->addWidget(m_cbFrequency);
  // Hidden only: OnInitDialog still fills the list and BuzzerFrequency still reads it for the
  // buzzer and whole-record commands.
  freqLabel->hide();
  m_cbFrequency->hide();
  bzBox->addLayout(freqRow);
  bzBox->addWidget(button(kIdBuzzerControl, tr("Buzzer Cotnrol"), &CComDlg::OnBuzzerControl));

  // Transmit speed.
  auto* spGroup = group(kIdSpeedGroup, tr("data trans speed"));
  auto* spGrid = new QGridLayout(spGroup);
  m_cbSpeed = combo(kIdSpeed);
  spGrid->addWidget(label(kIdSpeedLabel, tr("speed")), 0, 0);
  spGrid->addWidget(m_cbSpeed, 0, 1);
  spGrid->addWidget(button(kIdSetSpeed, tr("set speed"), &CComDlg::OnSetSpeed), 1, 0, 1, 2);

  // Decode modes.
  auto* dcGroup = group(kIdDecodeGroup, tr("set decode mode"));
  auto* dcGrid = new QGridLayout(dcGroup);
  dcGrid->addWidget(check(kIdDecodeIso, tr("ISO ")), 0, 0);
  dcGrid->addWidget(check(kIdDecodeAamva, tr("AAMVA")), 0, 1);
  dcGrid->addWidget(check(kIdDecodeCadmv, tr("CadMV")), 1, 0);
  dcGrid->addWidget(check(kIdDecodeRawData, tr("RawData")), 1, 1);
  dcGrid->addWidget(check(kIdDecodeJis2, tr("JIS-II")), 2, 0);
  dcGrid->addWidget(button(kIdSetDecodeMode, tr("set decode mode"), &CComDlg::OnSetDecodeMode), 3, 0, 1, 2);

  // Data filter: a mode and six slots, two per track.
  auto* ftGroup = group(kIdFilterGroup, tr("Data Filter"));
  auto* ftBox = new QVBoxLayout(ftGroup);
  auto* ftModeRow = new QHBoxLayout;
  m_cbFilterMode = combo(kIdFilterMode);
  m_cbFilterMode->addItems(
      {tr("No filtering"), tr(" Only output card number"), tr(" Character range"), tr(" Location range")});
  ftModeRow->addWidget(label(kIdFilterModeLabel, tr("Filter mode")));
  ftModeRow->addWidget(m_cbFilterMode, 1);
  ftModeRow->addWidget(button(kIdSetDataFilter, tr("set data filter"), &CComDlg::OnSetDataFilter));
  ftBox->addLayout(ftModeRow);
  auto* ftTracks = new QHBoxLayout;
  const int trackGroups[3] = {kIdFilterTrack1Group, kIdFilterTrack2Group, kIdFilterTrack3Group};
  for (int t = 0; t < 3; ++t) {
    QGroupBox* tg = group(trackGroups[t], tr("track%1").arg(t + 1));
    auto* tgBox = new QVBoxLayout(tg);
    tgBox->setContentsMargins(4, 2, 4, 2);
    tgBox->setSpacing(2);
    for (int k = 0; k < 2; ++k) {
      // Slot 2t is track t's start slot and 2t+1 its end slot, the same order as kFilterSlots and
      // the FilterSlots sent to the reader.
      const int slot = t * 2 + k;
      const FilterSlotIds& ids = kFilterSlots[static_cast<std::size_t>(slot)];
      const bool start = k == 0;
      QGroupBox* sg =
          group(ids.group, start ? tr("start char on start position") : tr("end char or end position"));
      auto* sgGrid = new QGridLayout(sg);
      sgGrid->setContentsMargins(6, 2, 6, 2);
      sgGrid->setVerticalSpacing(2);
      QCheckBox* cb = check(ids.check, start ? tr("start char") : tr("end char"));
      // The slot number is captured by value, so each check box reports its own slot.
      connect(cb, &QCheckBox::clicked, this, [this, slot] { OnFilterSlotCheck(slot); });
      sgGrid->addWidget(cb, 0, 0, 1, 2);
      sgGrid->addWidget(label(ids.label, start ? tr("ASCII or start position") : tr("ASCII or end position")),
                        1, 0);
      QLineEdit* e = edit(ids.edit);
      // A filter character has seven bits: bit 7 of its record byte marks the slot as on.
      InstallByteTextFilter(e, 0x7F);
      // Refitting on every change lowers a limit that was raised for a long value read from the
      // reader as soon as the user shortens the text, but never below the current text.
      connect(e, &QLineEdit::textChanged, this, [this, e] { FitFilterSlotLimit(e); });
      e->setMaximumWidth(50);
      sgGrid->addWidget(e, 1, 1);
      tgBox->addWidget(sg);
    }
    ftTracks->addWidget(tg);
  }
  ftBox->addLayout(ftTracks);

  // Device id.
  auto* idGroup = group(kIdDeviceIdGroup, tr("device id set"));
  auto* idGrid = new QGridLayout(idGroup);
  QLineEdit* deviceId = edit(kIdDeviceId);
  deviceId->setMaximumWidth(80);
  idGrid->addWidget(label(kIdDeviceIdLabel, tr("device ID(HEX)")), 0, 0);
  idGrid->addWidget(deviceId, 0, 1);
  idGrid->addWidget(button(kIdSetDeviceId, tr("set device ID"), &CComDlg::OnSetDeviceId), 1, 0, 1, 2);

  // Keyboard layout.
  auto* kbGroup = group(0, tr("Setting Keyboard Type"));
  auto* kbGrid = new QGridLayout(kbGroup);
  m_cbKeyboard = combo(kIdKeyboard);
  // The longest layout name would make the whole column wide.
  m_cbKeyboard->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Fourteen characters is the width the list keeps whatever its longest item.
  m_cbKeyboard->setMinimumContentsLength(14);
  for (const char* item : kKeyboardItems) m_cbKeyboard->addItem(tr(item));
  kbGrid->addWidget(label(0, tr("Type")), 0, 0);
  kbGrid->addWidget(m_cbKeyboard, 0, 1);
  QCheckBox* custom = check(kIdCustomKeyboard, tr("custom"));
  QLineEdit* customCode = edit(kIdCustomKeyboardCode);
  customCode->setMaximumWidth(50);
  kbGrid->addWidget(custom, 1, 0);
  kbGrid->addWidget(customCode, 1, 1, Qt::AlignLeft);
  kbGrid->addWidget(button(kIdSetKeyboardType, tr("Set Keyboard Type"), &CComDlg::OnSetKeyboardType), 2, 0, 1,
                    2);

  // Whole-record and reader buttons.
  auto* actions = new QHBoxLayout;
  actions->addWidget(button(kIdDetectDevice, tr("detect device"), &CComDlg::OnDetectDevice));
  actions->addWidget(button(kIdClearCache, tr("clear cache"), &CComDlg::OnClearCache));
  actions->addWidget(button(kIdReadParams, tr("read parameter"), &CComDlg::OnReadParams));
  actions->addWidget(button(kIdApplyAllParams, tr("applicate option"), &CComDlg::OnApplyAllParams));
  actions->addWidget(button(kIdRestoreDefault, tr("restore default"), &CComDlg::OnRestoreDefault));

  // The command frame is a four-column grid: the groups on top, the filter and device id/keyboard
  // row below, the record buttons across the bottom.
  auto* frame = group(kIdCommandGroup, tr("Command"));
  auto* grid = new QGridLayout(frame);
  auto* sideA = new QVBoxLayout;
  sideA->addWidget(bzGroup);
  sideA->addWidget(spGroup);
  sideA->addStretch(1);
  auto* sideB = new QVBoxLayout;
  sideB->addWidget(idGroup);
  sideB->addWidget(kbGroup);
  sideB->addStretch(1);
  grid->addWidget(ifGroup, 0, 0);
  grid->addWidget(trGroup, 0, 1);
  grid->addLayout(sideA, 0, 2);
  grid->addWidget(dcGroup, 0, 3);
  grid->addWidget(ftGroup, 1, 0, 1, 3);
  grid->addLayout(sideB, 1, 3);
  grid->addLayout(actions, 2, 0, 1, 4);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->addWidget(frame);

  // QComboBox::activated and QCheckBox::clicked fire only on user action, not on setCurrentIndex
  // or setChecked, so ShowRecord and OnInitDialog must update dependent controls themselves (as
  // ShowFilterMode does with UpdateFilterControls).
  connect(m_cbEndFlag, &QComboBox::activated, this, &CComDlg::OnEndFlagChange);
  connect(m_cbFilterMode, &QComboBox::activated, this, &CComDlg::OnFilterModeChange);
  connect(m_cbSentinelMode, &QComboBox::activated, this, &CComDlg::OnSentinelModeChange);
  connect(custom, &QCheckBox::clicked, this, &CComDlg::OnCustomKeyboardCheck);
  // The three hex edits get the hex input filter after they exist.
  InstallHexEditFilter(endFlagHex);
  InstallHexEditFilter(deviceId);
  InstallHexEditFilter(customCode);
}

// Sets the first-shown values; the lists are already filled by BuildControls except speed and
// frequency, which are filled here before their index is set.
void CComDlg::OnInitDialog() {
  m_cbInterface->setCurrentIndex(0);
  m_cbFormat->setCurrentIndex(0);
  // The list holds the items in kEndFlagItems order at this point, so the kEndFlagEnter index
  // picks that item.
  m_cbEndFlag->setCurrentIndex(kEndFlagEnter);
  for (int s = 0; s <= kMaxSpeed; ++s) m_cbSpeed->addItem(QString::number(s));
  m_cbSpeed->setCurrentIndex(0);
  QLineEdit* customCode = Edit(kIdCustomKeyboardCode);
  // Two hex digits, read back with HexStrToByte when the custom box is checked.
  customCode->setMaxLength(2);
  customCode->setText(QStringLiteral("00"));
  customCode->setEnabled(false);
  // The limit of 1 is set before the single-character texts are put in.
  SetSentinelEditLimits(1);
  for (std::size_t i = 0; i < kSentinelEditIds.size(); ++i)
    Edit(kSentinelEditIds[i])->setText(QString::fromLatin1(kSingleCharTexts[i]));
  // The hex end flag stays hidden until the user-defined entry is chosen on an HID link.
  Control(kIdEndFlagHexLabel)->hide();
  Edit(kIdEndFlagHex)->hide();
  for (int id : {kIdOutputTrack1, kIdOutputTrack2, kIdOutputTrack3}) Check(id)->setChecked(true);
  Edit(kIdEndFlagHex)->setMaxLength(2);
  Check(kIdFailBeep)->setChecked(true);
  Check(kIdOkBeep)->setChecked(true);
  // Track 1's slots start at one character and the others at two; UpdateFilterControls sets them
  // all by mode once a slot mode is chosen.
  Edit(kFilterSlots[0].edit)->setMaxLength(1);
  Edit(kFilterSlots[1].edit)->setMaxLength(1);
  for (std::size_t s = 2; s < kFilterSlots.size(); ++s) Edit(kFilterSlots[s].edit)->setMaxLength(2);
  // An int loop reaches 255 inclusive without wrapping.
  for (int f = kMinFrequency; f <= kMaxFrequency; ++f) m_cbFrequency->addItem(QString::number(f));
  if (m_cbFrequency->count() > 0) m_cbFrequency->setCurrentIndex(0);
  for (int id : {kIdDecodeIso, kIdDecodeAamva, kIdDecodeJis2}) Check(id)->setChecked(true);
  Edit(kIdDeviceId)->setMaxLength(4);
  if (m_cbMode->count() > 0) m_cbMode->setCurrentIndex(0);
  m_cbKeyboard->setCurrentIndex(0);
  if (m_cbFilterMode->count() > 0) {
    m_cbFilterMode->setCurrentIndex(0);
    // Mode 0 disables, unchecks and empties every slot; setting the index does not trigger
    // OnFilterModeChange, hence the direct call.
    UpdateFilterControls(0);
  }
  // Single-character mode matches the single-character texts set above; OnSentinelModeChange is
  // not triggered by this.
  if (m_cbSentinelMode->count() > 1) m_cbSentinelMode->setCurrentIndex(kSentinelSingleChar);
}

void CComDlg::SetSentinelEditLimits(int maxLength) {
  // Each edit keeps any longer text it already holds.
  for (int id : kSentinelEditIds) SetLimitKeepingText(Edit(id), maxLength);
}

void CComDlg::UpdateFilterControls(int mode) {
  // In any other mode every slot is unchecked, disabled and emptied, so no stale value survives
  // into a write.
  const bool on = mode == kFilterCharRange || mode == kFilterLocationRange;
  for (int id : {kIdFilterTrack1Group, kIdFilterTrack2Group, kIdFilterTrack3Group})
    Control(id)->setEnabled(on);
  for (const FilterSlotIds& ids : kFilterSlots) {
    Control(ids.group)->setEnabled(on);
    Check(ids.check)->setEnabled(on);
    if (on) {
      // Labels and edits follow their slot's check box.
      SetLimitKeepingText(Edit(ids.edit), FilterSlotLimit(mode));
    } else {
      Control(ids.label)->setEnabled(false);
      Edit(ids.edit)->setEnabled(false);
      Check(ids.check)->setChecked(false);
      Edit(ids.edit)->clear();
    }
  }
}

// Called on every text change of a slot edit; outside the two slot modes the limit is left as it
// is.
void CComDlg::FitFilterSlotLimit(QLineEdit* edit) {
  const int mode = m_cbFilterMode->currentIndex();
  if (mode == kFilterCharRange || mode == kFilterLocationRange)
    SetLimitKeepingText(edit, FilterSlotLimit(mode));
}

void CComDlg::SetFilterSlotEnabled(int slot, bool on) {
  // The slot must be 0 to 5, an index into kFilterSlots.
  const FilterSlotIds& ids = kFilterSlots[static_cast<std::size_t>(slot)];
  Control(ids.label)->setEnabled(on);
  Edit(ids.edit)->setEnabled(on);
}

void CComDlg::OnFilterSlotCheck(int slot) {
  const FilterSlotIds& ids = kFilterSlots[static_cast<std::size_t>(slot)];
  const bool on = Check(ids.check)->isChecked();
  // Unchecking also empties the edit, which matters for the whole-record write: in character range
  // it reads the edit, not the check box, and an empty edit sends 0.
  SetFilterSlotEnabled(slot, on);
  if (!on) Edit(ids.edit)->clear();
}

void CComDlg::OnFilterModeChange() {
  UpdateFilterControls(m_cbFilterMode->currentIndex());
}

int CComDlg::EndFlagChoice() const {
  // Returns -1 when nothing is selected, otherwise the kEndFlagItems index found for the selected
  // text.
  return m_cbEndFlag->currentIndex() < 0 ? -1 : EndFlagIndexOfItem(m_cbEndFlag->currentText());
}

void CComDlg::OnEndFlagChange() {
  const int idx = EndFlagChoice();
  if (idx < 0) return;
  // A serial reader takes no typed end flag.
  const bool show = idx == kEndFlagUserDefined && m_pMainDlg->m_nConnType == readerlink::ConnHid;
  // Both the label and the edit follow the same flag, so the hex field is shown only for the
  // user-defined entry on HID.
  Control(kIdEndFlagHexLabel)->setVisible(show);
  Edit(kIdEndFlagHex)->setVisible(show);
}

void CComDlg::OnCustomKeyboardCheck() {
  // The custom code edit is usable only while the custom box is checked.
  Edit(kIdCustomKeyboardCode)->setEnabled(Check(kIdCustomKeyboard)->isChecked());
}

void CComDlg::OnSentinelModeChange() {
  const int idx = m_cbSentinelMode->currentIndex();
  if (idx < 0) return;
  // Any index other than multi-character counts as single-character here.
  const bool multi = idx == kSentinelMultiChar;
  // The texts are replaced, so the old ones must not hold the new limit up.
  for (int id : kSentinelEditIds) Edit(id)->clear();
  // Four characters per edit in multi-character mode, one in single-character mode.
  SetSentinelEditLimits(multi ? 4 : 1);
  for (std::size_t i = 0; i < kSentinelEditIds.size(); ++i)
    Edit(kSentinelEditIds[i])->setText(QString::fromLatin1(multi ? kMultiCharTexts[i] : kSingleCharTexts[i]));
}

// Leaves code untouched unless it returns Ok. A fixed entry takes its code from the table; the
// user-defined entry needs exactly two hex digits, so "0D" gives 0x0D while "D" or an empty edit
// gives BadText.
CComDlg::EndFlagRead CComDlg::ReadEndFlag(std::uint8_t& code) const {
  const int idx = EndFlagChoice();
  if (idx < 0) return EndFlagRead::NoSelection;
  if (const auto fixed = FixedEndFlagCode(idx)) {
    code = *fixed;
    return EndFlagRead::Ok;
  }
  const QString text = Edit(kIdEndFlagHex)->text();
  if (text.size() != 2) return EndFlagRead::BadText;
  code = HexStrToByte(text);
  return EndFlagRead::Ok;
}

bool CComDlg::ItemChosen(const QComboBox* list, const QString& setting) {
  // A list is left without a selection when ShowRecord gets a value it does not list; refusing
  // then keeps a guessed value from going to the reader.
  if (list->currentIndex() >= 0) return true;
  ReportNoItem(setting);
  return false;
}

void CComDlg::ReportNoItem(const QString& setting) {
  const QString text =
      tr("No item is chosen for \"%1\": the value read from the reader has no item in the list. "
         "Choose one, then try again.")
          .arg(setting);
  ShowRefusal(*m_pMainDlg, this, BoxIcon::Error, QStringLiteral("Error"), text);
}

// ---------------------------------------------------------------------------------------------------------
// Single-setting commands

void CComDlg::OnDetectDevice() {
  // version is filled by run and read by onSuccess, both through reference captures, so the
  // command is used up before this function returns.
  std::string version;
  PageCommand cmd;
  cmd.caption = Caption(kIdDetectDevice);
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrGetVersion(h, t, version, timeouts_.detectMs);
  };
  cmd.onSuccess = [&] { m_pMainDlg->m_lblVersion->setText(QString::fromLatin1(version)); };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CComDlg::OnApplyInterface() {
  int iface = -1, format = -1, mode = -1;
  PageCommand cmd;
  cmd.caption = Caption(kIdApplyInterface);
  cmd.errorCaption = QStringLiteral("error");
  // The three locals are set only once all three lists have a selection, otherwise the command is
  // refused.
  cmd.check = [&] {
    if (!ItemChosen(m_cbInterface, tr("interface")) || !ItemChosen(m_cbFormat, tr("data format")) ||
        !ItemChosen(m_cbMode, tr("read mode")))
      return false;
    iface = m_cbInterface->currentIndex();
    format = m_cbFormat->currentIndex();
    mode = m_cbMode->currentIndex();
    return true;
  };
  cmd.run = [&](DevHandle h, ConnType t) {
    // Format index 0 (Ascii) sends 0, any other sends 1.
    return readerlink::CmdMsrSetInterface(h, t, iface, format == 0 ? 0 : 1, mode, timeouts_.commandMs);
  };
  cmd.onSuccess = [&] {
    // The notice and tab switch happen only on an HID link with interface index 0 (HID Keyboard).
    if (m_pMainDlg->m_nConnType != readerlink::ConnHid || iface != 0) return;
    // In keyboard mode the cards arrive as typed text, which only the swipe page takes.
    GetUiSeams().MessageBox(this, BoxIcon::Information, QStringLiteral("Info"),
                            tr("USB键盘的模式下，需要手动定位的到第4个页面进行数据的接收"));
    m_pMainDlg->SelectTab(kSwipeTestTab);
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CComDlg::OnApplyTrackOutput() {
  std::array<std::uint8_t, 6> singles{};
  bool outputs[3] = {};
  std::uint8_t endFlag = 0, charMode = 0;
  readerlink::SentinelGroups groups{};
  PageCommand cmd;
  cmd.caption = Caption(kIdApplyTrackOutput);
  cmd.check = [&] {
    for (std::size_t i = 0; i < singles.size(); ++i)
      singles[i] = FirstCharByte(Edit(kSentinelEditIds[i])->text());
    outputs[0] = Check(kIdOutputTrack1)->isChecked();
    outputs[1] = Check(kIdOutputTrack2)->isChecked();
    outputs[2] = Check(kIdOutputTrack3)->isChecked();
    // ReadEndFlag sets endFlag only on Ok; each refusal explains itself and stops the command.
    switch (ReadEndFlag(endFlag)) {
      case EndFlagRead::Ok:
        break;
      case EndFlagRead::NoSelection:
        ReportNoItem(tr("packet endflag"));
        return false;
      case EndFlagRead::BadText: {
        ShowRefusal(*m_pMainDlg, this, BoxIcon::Error, QStringLiteral("Error"),
                    tr("if you chose self-define end-char, you must input it(HEX)"));
        Edit(kIdEndFlagHex)->setFocus();
        return false;
      }
    }
    // No selection goes out as a mode the command refuses.
    const int modeIdx = m_cbSentinelMode->currentIndex();
    charMode = modeIdx < 0 ? 0xFF : static_cast<std::uint8_t>(modeIdx);
    for (std::size_t i = 0; i < groups.size(); ++i)
      groups[i] = BuildSentinelGroup(Edit(kSentinelEditIds[i])->text(), modeIdx);
    return true;
  };
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrSetTrackOutput(h, t, singles[0], singles[1], singles[2], singles[3], singles[4],
                                            singles[5], outputs[0], outputs[1], outputs[2], endFlag, charMode,
                                            groups, timeouts_.commandMs);
  };
  cmd.onSuccess = [&] {
    // The swipe page takes the new sentinels only after the reader accepted them.
    m_pMainDlg->SetTrackSentinels(singles[0], singles[1], singles[2], singles[3], singles[4], singles[5]);
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CComDlg::OnBuzzerControl() {
  bool ok = false, fail = false;
  std::uint8_t frequency = 0;
  PageCommand cmd;
  cmd.caption = Caption(kIdBuzzerControl);
  cmd.check = [&] {
    ok = Check(kIdOkBeep)->isChecked();
    fail = Check(kIdFailBeep)->isChecked();
    // Gives the listed frequency, else a value read from the reader that the list lacks, else
    // nothing.
    const auto f = BuzzerFrequency();
    if (!f) {
      ReportNoItem(tr("frequncecy"));
      return false;
    }
    frequency = *f;
    if (frequency < kMinFrequency) {
      // The buzzer command cannot carry the frequency the reader has; sending another would change it.
      ShowRefusal(*m_pMainDlg, this, BoxIcon::Error, QStringLiteral("Error"),
                  tr("The reader's buzzer frequency %1 is below %2, which this command cannot send. \"%3\" "
                     "writes the beeps with the frequency unchanged.")
                      .arg(frequency)
                      .arg(kMinFrequency)
                      .arg(Caption(kIdApplyAllParams)));
      return false;
    }
    return true;
  };
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrSetBuzzer(h, t, ok, fail, frequency, timeouts_.commandMs);
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CComDlg::OnSetSpeed() {
  int speed = -1;
  PageCommand cmd;
  cmd.caption = Caption(kIdSetSpeed);
  cmd.check = [&] {
    if (!ItemChosen(m_cbSpeed, tr("speed"))) return false;
    speed = m_cbSpeed->currentIndex();
    return true;
  };
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrSetSpeed(h, t, static_cast<std::uint8_t>(speed), timeouts_.commandMs);
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CComDlg::OnClearCache() {
  // Unlike the other buttons, the failure box comes before the status text.
  const QString caption = Caption(kIdClearCache);
  // If the receive side could not be stopped the command is not sent and the result counts as
  // failed.
  ReceivePause pause(*m_pMainDlg);
  const ReaderResult r =
      pause.Stopped()
          ? readerlink::CmdMsrClearCache(m_pMainDlg->m_hDevice, m_pMainDlg->m_nConnType, timeouts_.commandMs)
          : readerlink::ResultFailed;
  // The same text goes to the box on failure and to the status line in both cases.
  const QString text = MakeResultText(caption, r == readerlink::ResultOk);
  if (r != readerlink::ResultOk) GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("ERROR"), text);
  m_pMainDlg->SetStatusText(text);
}

void CComDlg::OnRestoreDefault() {
  PageCommand cmd;
  cmd.caption = Caption(kIdRestoreDefault);
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrRestoreDefault(h, t, timeouts_.commandMs);
  };
  // After a restore the swipe page shows the default sentinels again.
  cmd.onSuccess = [&] { ShowDefaultSwipeSentinels(); };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CComDlg::OnSetDataFilter() {
  readerlink::FilterSlots values{};
  std::uint8_t mode = 0;
  PageCommand cmd;
  cmd.caption = Caption(kIdSetDataFilter);
  cmd.check = [&] {
    for (std::size_t s = 0; s < values.size(); ++s)
      values[s].enable = Check(kFilterSlots[s].check)->isChecked();
    if (!ItemChosen(m_cbFilterMode, tr("Filter mode"))) return false;
    const int idx = m_cbFilterMode->currentIndex();
    mode = static_cast<std::uint8_t>(idx);
    // Outside the two slot modes the slot values stay zero.
    if (idx != kFilterCharRange && idx != kFilterLocationRange) return true;
    for (std::size_t s = 0; s < values.size(); ++s) {
      QLineEdit* e = Edit(kFilterSlots[s].edit);
      const QString text = e->text();
      // Only a checked slot with an empty edit is refused; an unchecked one sends the value of its
      // empty text.
      if (text.isEmpty() && values[s].enable) {
        ShowRefusal(*m_pMainDlg, this, BoxIcon::Error, QStringLiteral("error"),
                    tr("Please input start char or start position "));
        e->setFocus();
        return false;
      }
      // Character range sends the character's byte; location range sends the decimal position,
      // keeping its low byte.
      values[s].value = idx == kFilterCharRange ? FirstCharByte(text)
                                                : static_cast<std::uint8_t>(DecimalTextValue(text) & 0xFF);
    }
    return true;
  };
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrSetDataFilter(h, t, mode, values, timeouts_.commandMs);
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CComDlg::OnSetDecodeMode() {
  bool flags[5] = {};
  PageCommand cmd;
  cmd.caption = Caption(kIdSetDecodeMode);
  cmd.check = [&] {
    const int ids[5] = {kIdDecodeIso, kIdDecodeAamva, kIdDecodeCadmv, kIdDecodeRawData, kIdDecodeJis2};
    bool any = false;
    // Each flag is stored first, then ORed into any, so all five are read even after one is found
    // set.
    for (int i = 0; i < 5; ++i) any |= flags[i] = Check(ids[i])->isChecked();
    if (!any)
      ShowRefusal(*m_pMainDlg, this, BoxIcon::Error, QStringLiteral("Error"),
                  tr("must choose one decode mode"));
    return any;
  };
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrSetDecodeMode(h, t, flags[0], flags[1], flags[2], flags[3], flags[4],
                                           timeouts_.commandMs);
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CComDlg::OnSetDeviceId() {
  int id = 0;
  PageCommand cmd;
  cmd.caption = Caption(kIdSetDeviceId);
  cmd.check = [&] {
    const QString text = Edit(kIdDeviceId)->text();
    // Only two or four hex digits are taken, such as "1A" or "01A2".
    if (text.size() != 2 && text.size() != 4) {
      ShowRefusal(*m_pMainDlg, this, BoxIcon::Information, QStringLiteral("Eorror"),
                  tr("please input hex data, such as (0A 0B）"));
      return false;
    }
    id = DeviceIdFromText(text);
    return true;
  };
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrSetDeviceId(h, t, id, timeouts_.commandMs);
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CComDlg::OnSetKeyboardType() {
  std::uint8_t code = 0;
  PageCommand cmd;
  cmd.caption = Caption(kIdSetKeyboardType);
  cmd.check = [&] {
    if (!ItemChosen(m_cbKeyboard, tr("keyboard type"))) return false;
    const int idx = m_cbKeyboard->currentIndex();
    // A checked custom box sends the two typed hex digits; otherwise the list index is mapped to
    // its code.
    code = Check(kIdCustomKeyboard)->isChecked() ? HexStrToByte(Edit(kIdCustomKeyboardCode)->text())
                                                 : KeyboardCodeOfIndex(idx);
    return true;
  };
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrSetKeyboardType(h, t, code, timeouts_.commandMs);
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

// ---------------------------------------------------------------------------------------------------------
// The whole record

bool CComDlg::GetReaderVersion() {
  // Uses the connect timeout rather than the page command timeout.
  std::string version;
  const ReaderResult r = readerlink::CmdMsrGetVersion(m_pMainDlg->m_hDevice, m_pMainDlg->m_nConnType, version,
                                                      timeouts_.connectMs);
  // Called from the main window's own handlers: no button caption before the result.
  m_pMainDlg->SetStatusText(MakeResultText(QString(), r == readerlink::ResultOk));
  if (r != readerlink::ResultOk) return false;
  m_pMainDlg->m_lblVersion->setText(QString::fromLatin1(version));
  return true;
}

bool CComDlg::LoadReaderParams() {
  // Zeroed, so bytes past the reported length read as zero.
  std::vector<std::uint8_t> buf(kLoadBufferSize, 0);
  int len = 0;
  const ReaderResult r = readerlink::CmdMsrReadParams(m_pMainDlg->m_hDevice, m_pMainDlg->m_nConnType, buf,
                                                      &len, timeouts_.connectMs);
  const QString text = MakeResultText(QString(), r == readerlink::ResultOk);
  m_pMainDlg->SetStatusText(text);
  if (r != readerlink::ResultOk) {
    // On failure the box repeats the status text and the swipe page falls back to the default
    // sentinels.
    GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"), text);
    ShowDefaultSwipeSentinels();
    return false;
  }
  if (len <= 0) {
    // Called from the main window's own handlers: no button caption, as with the result text.
    ReportNoRecord(QString());
    return false;
  }
  ShowRecord(buf, len);
  return true;
}

void CComDlg::OnReadParams() {
  // The read button's buffer is half the size of the one used when the main window loads the
  // record.
  std::vector<std::uint8_t> buf(kReadButtonBufferSize, 0);
  int len = 0;
  PageCommand cmd;
  cmd.caption = Caption(kIdReadParams);
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrReadParams(h, t, buf, &len, timeouts_.commandMs);
  };
  // A reply with no bytes is reported as no record, not shown as a success.
  cmd.onSuccess = [&] {
    if (len > 0)
      ShowRecord(buf, len);
    else
      ReportNoRecord(cmd.caption);
  };
  // On any failure the swipe page falls back to the default sentinels.
  if (RunPageCommand(*m_pMainDlg, this, cmd) != readerlink::ResultOk) {
    ShowDefaultSwipeSentinels();
  }
}

void CComDlg::ShowDefaultSwipeSentinels() {
  const auto& d = kDefaultSentinels;
  m_pMainDlg->SetTrackSentinels(d[0], d[1], d[2], d[3], d[4], d[5]);
}

void CComDlg::ReportNoRecord(const QString& caption) {
  // The reader answered without a record: no setting was read, which is no success.
  const QString text = caption + QLatin1Char(' ') + tr("no data received");
  // The status text, the box and the default sentinels all follow, so an empty reply leaves no
  // trace of success.
  m_pMainDlg->SetStatusText(text);
  GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"), text);
  ShowDefaultSwipeSentinels();
}

void CComDlg::ShowRecord(const std::vector<std::uint8_t>& bytes, int length) {
  // The library never reports more than the buffer holds; the clamp keeps that true here as well.
  length = std::clamp(length, 0, static_cast<int>(bytes.size()));
  const ReaderParamBlock b =
      ReaderParamBlock::Decode(readerlink::ConstByteSpan(bytes.data(), static_cast<std::size_t>(length)));
  // A field is shown only when the record holds it whole: a shorter record comes from an older reader, and
  // the zeros Decode puts in its place would go back to the reader with the next write.
  const auto held = static_cast<std::size_t>(length);
  // Example: a field at offset 20 of 2 bytes counts as held only when length is at least 22.
  const auto holds = [held](std::size_t offset, std::size_t size) { return held >= offset + size; };
  // How many of 'count' fields of 'size' bytes from 'offset' on the record holds whole.
  const auto heldCount = [held](std::size_t offset, std::size_t size, std::size_t count) {
    // Example with offset 4, size 1 and count 6: a length of 10 holds 6, a length of 7 holds 3, a
    // length of 3 holds 0.
    return held <= offset ? 0 : std::min(count, (held - offset) / size);
  };
  namespace at = readerlink::msr_block;

  const std::size_t heldSingles = heldCount(at::kSentinels, 1, 6);
  // Starts from the swipe page's current sentinels, so the ones the record lacks stay as they
  // were.
  std::array<std::uint8_t, 6> swipe = m_pMainDlg->m_pageHidTest->m_sentinels;
  const std::array<std::uint8_t, 6> singles = readerlink::SingleSentinels(b);
  std::copy_n(singles.begin(), heldSingles, swipe.begin());
  m_pMainDlg->SetTrackSentinels(swipe[0], swipe[1], swipe[2], swipe[3], swipe[4], swipe[5]);

  if (holds(at::kInterface, 1)) {
    const int iface = b.interfaceByte & readerlink::kMsrInterfaceMask;
    // An interface value beyond the list leaves it without a selection, which ItemChosen then
    // refuses at the next write.
    m_cbInterface->setCurrentIndex(iface < m_cbInterface->count() ? iface : -1);
    m_cbFormat->setCurrentIndex((b.interfaceByte & readerlink::kMsrFormatBinary) ? 1 : 0);
    m_cbMode->setCurrentIndex((b.interfaceByte & readerlink::kMsrCommandMode) ? 1 : 0);
  }
  if (holds(at::kTrackOutput, 1)) {
    // Bits 0, 1 and 2 are tracks 1, 2 and 3, the same bits OnApplyAllParams sets.
    Check(kIdOutputTrack1)->setChecked(b.trackOutput & 0x01);
    Check(kIdOutputTrack2)->setChecked(b.trackOutput & 0x02);
    Check(kIdOutputTrack3)->setChecked(b.trackOutput & 0x04);
  }
  if (holds(at::kEndFlag, 1)) ShowEndFlag(b.endFlag);
  if (holds(at::kBeeps, 1)) {
    Check(kIdOkBeep)->setChecked(b.beeps & readerlink::kBeepOnGoodRead);
    Check(kIdFailBeep)->setChecked(b.beeps & readerlink::kBeepOnFailedRead);
  }
  // A speed above 10 leaves the list without a selection.
  if (holds(at::kSpeed, 1)) m_cbSpeed->setCurrentIndex(b.speed <= kMaxSpeed ? b.speed : -1);
  if (holds(at::kDecodeModes, 1)) {
    Check(kIdDecodeIso)->setChecked(b.decodeModes & readerlink::kDecodeIso);
    Check(kIdDecodeAamva)->setChecked(b.decodeModes & readerlink::kDecodeAamva);
    Check(kIdDecodeCadmv)->setChecked(b.decodeModes & readerlink::kDecodeCadmv);
    Check(kIdDecodeRawData)->setChecked(b.decodeModes & readerlink::kDecodeRawData);
    Check(kIdDecodeJis2)->setChecked(b.decodeModes & readerlink::kDecodeJis2);
  }
  // The slots follow the mode in the record, so a record that holds a slot holds its mode too.
  if (holds(at::kFilterMode, 1)) ShowFilterMode(b.filterMode);
  // The slot count comes from how much of the record is held, so a short record leaves the
  // remaining slots as they were.
  for (std::size_t s = 0; s < heldCount(at::kFilterSlots, 1, b.filterSlots.size()); ++s)
    ShowFilterSlot(b.filterMode, s, b.filterSlots[s]);
  // Four upper-case hex digits, e.g. 0x1A2 shows as "01A2".
  if (holds(at::kDeviceId, 2)) Edit(kIdDeviceId)->setText(QString::asprintf("%04X", b.deviceId));
  if (holds(at::kBuzzerFrequency, 1)) ShowBuzzerFrequency(b.buzzerFrequency);
  if (holds(at::kKeyboardLayout, 1)) ShowKeyboardLayout(b.keyboardLayout);
  // ShowSentinels gets the held counts so it never shows a sentinel or group the reply does not
  // hold.
  ShowSentinels(b, heldSingles, holds(at::kSentinelCharMode, 1),
                heldCount(at::kSentinelGroups, readerlink::kSentinelGroupSize, b.sentinelGroups.size()));
}

void CComDlg::ShowSentinels(const ReaderParamBlock& b, std::size_t heldSingles, bool modeHeld,
                            std::size_t heldGroups) {
  const std::array<std::uint8_t, 6> singles = readerlink::SingleSentinels(b);
  const bool wasMulti = m_cbSentinelMode->currentIndex() == kSentinelMultiChar;
  // An edit holds either its single sentinel or its group. When the record says multi-character mode, the
  // page showed it too, and the record lacks a group, the edit keeps the group it showed: the single sentinel
  // would cut it down to one character. A record without the mode byte holds no group at all, so there the
  // single sentinel it holds wins whatever the page showed, and the next write sends it back as read (with
  // the group it makes of it in the mode the list still shows).
  const bool keepGroups = modeHeld && wasMulti && b.sentinelCharMode == kSentinelMultiChar;
  if (!keepGroups) {
    for (std::size_t i = 0; i < heldSingles; ++i)
      Edit(kSentinelEditIds[i])->setText(ByteCharText(singles[i]));
  }
  // Without the mode byte the mode list and the edit limits stay as they were.
  if (!modeHeld) return;
  if (b.sentinelCharMode == kSentinelMultiChar) {
    m_cbSentinelMode->setCurrentIndex(kSentinelMultiChar);
    // The limit is raised before the group texts go in, since QLineEdit::setText cuts a text to
    // the current maximum length.
    SetSentinelEditLimits(4);
    for (std::size_t i = 0; i < heldGroups; ++i)
      Edit(kSentinelEditIds[i])->setText(SentinelGroupText(b.sentinelGroups[i]));
  } else if (b.sentinelCharMode == kSentinelSingleChar) {
    m_cbSentinelMode->setCurrentIndex(kSentinelSingleChar);
  }
}

void CComDlg::ShowEndFlag(std::uint8_t code) {
  // The hex edit is hidden and emptied first, so a code typed earlier does not stay once another
  // entry is read.
  Control(kIdEndFlagHexLabel)->hide();
  Edit(kIdEndFlagHex)->hide();
  Edit(kIdEndFlagHex)->clear();
  const int endIdx = EndFlagIndexOfCode(code);
  // An entry the list of the mode does not hold leaves it without a selection.
  m_cbEndFlag->setCurrentIndex(
      m_cbEndFlag->findText(QLatin1String(kEndFlagItems[static_cast<std::size_t>(endIdx)])));
  // Only on an HID link is the read code shown in the hex edit, e.g. 0x1B as "1B".
  if (endIdx == kEndFlagUserDefined && m_pMainDlg->m_nConnType == readerlink::ConnHid) {
    Control(kIdEndFlagHexLabel)->show();
    Edit(kIdEndFlagHex)->show();
    Edit(kIdEndFlagHex)->setText(QString::asprintf("%02X", code));
  }
}

void CComDlg::ShowFilterMode(std::uint8_t mode) {
  // A mode past the list leaves no selection; UpdateFilterControls still gets the raw mode and,
  // for any mode other than 2 or 3, disables and empties the slots.
  m_cbFilterMode->setCurrentIndex(mode < m_cbFilterMode->count() ? mode : -1);
  UpdateFilterControls(mode);
}

void CComDlg::ShowFilterSlot(std::uint8_t mode, std::size_t slot, std::uint8_t value) {
  // Outside the two slot modes UpdateFilterControls has already emptied the slots.
  if (mode != kFilterCharRange && mode != kFilterLocationRange) return;
  const FilterSlotIds& ids = kFilterSlots[slot];
  // A slot the record has off is shown off and empty: a text left in it would go out with the next write.
  // In character range a marked slot without a character (0x80) is off as well: it filters nothing.
  const bool off = mode == kFilterCharRange ? (value & 0x7F) == 0 || !(value & 0x80) : value == 0;
  if (off) {
    Check(ids.check)->setChecked(false);
    // In location range an off slot's check box is also disabled.
    if (mode == kFilterLocationRange) Check(ids.check)->setEnabled(false);
    SetFilterSlotEnabled(static_cast<int>(slot), false);
    Edit(ids.edit)->clear();
    return;
  }
  // The slot's group is enabled together with its box, label and edit.
  Control(ids.group)->setEnabled(true);
  Check(ids.check)->setEnabled(true);
  Check(ids.check)->setChecked(true);
  SetFilterSlotEnabled(static_cast<int>(slot), true);
  // A position above 99 does not fit the two typed digits; the edit still takes it all.
  QLineEdit* e = Edit(ids.edit);
  // Example: character range 0xC1 gives "A"; location range 120 gives "120", and the limit is
  // raised to 3 to take it.
  const QString text = mode == kFilterCharRange ? ByteCharText(value & 0x7F) : QString::number(value);
  SetLimitKeepingText(e, static_cast<int>(text.size()));
  e->setText(text);
}

void CComDlg::ShowBuzzerFrequency(std::uint8_t frequency) {
  // A frequency below the list's first item is kept as read, so that a write gives it back unchanged.
  const bool listed = frequency >= kMinFrequency;
  // Example: frequency kMinFrequency + 5 selects index 5; a lower value leaves the list without a
  // selection and is kept aside.
  m_cbFrequency->setCurrentIndex(listed ? frequency - kMinFrequency : -1);
  if (listed)
    m_unlistedFrequency.reset();
  else
    m_unlistedFrequency = frequency;
}

std::optional<std::uint8_t> CComDlg::BuzzerFrequency() const {
  // The list wins when it has a selection; otherwise the kept unlisted value is used, and empty
  // means neither exists.
  const int idx = m_cbFrequency->currentIndex();
  if (idx >= 0) return static_cast<std::uint8_t>(idx + kMinFrequency);
  return m_unlistedFrequency;
}

void CComDlg::ShowKeyboardLayout(std::uint8_t code) {
  // A code the list does not hold is shown as the custom code, so that a write gives it back unchanged; a
  // listed code takes the list again.
  const bool listed = IsListedKeyboardCode(code);
  m_cbKeyboard->setCurrentIndex(KeyboardIndexOfCode(code));
  // The custom box and its edit follow whether the code is listed, so the next write takes the
  // code from the right control.
  Check(kIdCustomKeyboard)->setChecked(!listed);
  Edit(kIdCustomKeyboardCode)->setEnabled(!listed);
  // Two upper-case hex digits, e.g. 0x0C as "0C".
  if (!listed) Edit(kIdCustomKeyboardCode)->setText(QString::asprintf("%02X", code));
}

void CComDlg::OnApplyAllParams() {
  // Every field of the record is set from the controls before anything is sent; any refusal stops
  // the whole write.
  ReaderParamBlock b;
  std::array<std::uint8_t, 6> singles{};
  PageCommand cmd;
  cmd.caption = Caption(kIdApplyAllParams);
  cmd.check = [&] {
    if (!ItemChosen(m_cbInterface, tr("interface")) || !ItemChosen(m_cbFormat, tr("data format")))
      return false;
    const int iface = m_cbInterface->currentIndex();
    const int format = m_cbFormat->currentIndex();
    // The record carries the read mode too: leaving it out would switch a reader in command mode back to auto
    // mode behind the user's back.
    b.interfaceByte =
        readerlink::MsrInterfaceByte(iface, format == 0 ? 0 : 1, m_cbMode->currentIndex() == 1 ? 1 : 0);
    for (std::size_t i = 0; i < singles.size(); ++i)
      singles[i] = FirstCharByte(Edit(kSentinelEditIds[i])->text());
    readerlink::SetSingleSentinels(b, singles);
    // Bits 0, 1 and 2 are tracks 1, 2 and 3, the same bits ShowRecord reads.
    b.trackOutput = static_cast<std::uint8_t>((Check(kIdOutputTrack1)->isChecked() ? 0x01 : 0) |
                                              (Check(kIdOutputTrack2)->isChecked() ? 0x02 : 0) |
                                              (Check(kIdOutputTrack3)->isChecked() ? 0x04 : 0));
    // ReadEndFlag writes b.endFlag directly, only on Ok.
    switch (ReadEndFlag(b.endFlag)) {
      case EndFlagRead::Ok:
        break;
      case EndFlagRead::NoSelection:
        ReportNoItem(tr("packet endflag"));
        return false;
      case EndFlagRead::BadText:
        ShowRefusal(*m_pMainDlg, this, BoxIcon::Error, QStringLiteral("Error"),
                    tr("please input hex data, such as (0A 0B）"));
        return false;
    }
    b.beeps = readerlink::MsrBuzzerFlags(Check(kIdOkBeep)->isChecked(), Check(kIdFailBeep)->isChecked());
    // The speed list index is the speed byte itself.
    if (!ItemChosen(m_cbSpeed, tr("speed"))) return false;
    const int speed = m_cbSpeed->currentIndex();
    b.speed = static_cast<std::uint8_t>(speed);
    b.decodeModes = readerlink::MsrDecodeModeByte(
        Check(kIdDecodeIso)->isChecked(), Check(kIdDecodeAamva)->isChecked(),
        Check(kIdDecodeCadmv)->isChecked(), Check(kIdDecodeRawData)->isChecked(),
        Check(kIdDecodeJis2)->isChecked());
    // With no decode mode checked the byte is 0 and the write is refused.
    if (b.decodeModes == 0) {
      ShowRefusal(*m_pMainDlg, this, BoxIcon::Error, QStringLiteral("Error"),
                  tr("must choose one decode mode"));
      return false;
    }
    if (!ItemChosen(m_cbFilterMode, tr("Filter mode"))) return false;
    const int filterMode = m_cbFilterMode->currentIndex();
    b.filterMode = static_cast<std::uint8_t>(filterMode);
    for (std::size_t s = 0; s < kFilterSlots.size(); ++s) {
      const QString text = Edit(kFilterSlots[s].edit)->text();
      // Character range: an empty edit sends 0 (slot off), any other text its first character with
      // bit 7 set, e.g. "A" gives 0xC1, which ShowFilterSlot shows as on.
      if (filterMode == kFilterCharRange)
        b.filterSlots[s] = text.isEmpty() ? 0 : static_cast<std::uint8_t>(FirstCharByte(text) | 0x80);
      else if (filterMode == kFilterLocationRange)
        b.filterSlots[s] = static_cast<std::uint8_t>(DecimalTextValue(text) & 0xFF);
    }
    // The device id edit is converted as it stands; no length check is made here.
    b.deviceId = DeviceIdFromText(Edit(kIdDeviceId)->text());
    const auto frequency = BuzzerFrequency();
    if (!frequency) {
      ReportNoItem(tr("frequncecy"));
      return false;
    }
    b.buzzerFrequency = *frequency;
    // Custom box checked: the typed hex code; otherwise the code for the chosen list index.
    b.keyboardLayout = Check(kIdCustomKeyboard)->isChecked()
                           ? HexStrToByte(Edit(kIdCustomKeyboardCode)->text())
                           : KeyboardCodeOfIndex(m_cbKeyboard->currentIndex());
    // A mode the reader does not know would go into its record unchecked; the list always has one once shown.
    if (!ItemChosen(m_cbSentinelMode, tr("sentinel character mode"))) return false;
    const int charMode = m_cbSentinelMode->currentIndex();
    b.sentinelCharMode = static_cast<std::uint8_t>(charMode);
    // Each edit becomes its sentinel group in the chosen mode, in the same slot order as singles.
    for (std::size_t i = 0; i < b.sentinelGroups.size(); ++i)
      b.sentinelGroups[i] = BuildSentinelGroup(Edit(kSentinelEditIds[i])->text(), charMode);
    return true;
  };
  cmd.run = [&](DevHandle h, ConnType t) {
    return readerlink::CmdMsrWriteParams(h, t, b, timeouts_.commandMs);
  };
  cmd.onSuccess = [&] {
    // The swipe page takes the new sentinels only after the reader accepted the record.
    m_pMainDlg->SetTrackSentinels(singles[0], singles[1], singles[2], singles[3], singles[4], singles[5]);
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}
