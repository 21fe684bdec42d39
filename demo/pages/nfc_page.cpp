/*
 * Builds the NFC page's controls and connects them to the reader's NFC commands. The constructor
 * first has BuildControls create every widget and register it under its control number, so the
 * rest of the page reaches widgets through Control(id); it then sets the initial choices. The
 * radio and block-list handlers keep enabled states and output formats consistent with each other,
 * while ParamsFromControls and ShowParams convert between the controls and an NfcParamBlock. Each
 * command button goes through RunNfcCommand, which wraps one reader call in a PageCommand and logs
 * both traces. OnNfcFrame counts frames, cycles the data text colour and shows card text in the
 * HID data edit.
 */
#include "demo/pages/nfc_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "demo/main_window.h"
#include "demo/nfc_frames.h"
#include "demo/page_helpers.h"
#include "readerlink/clock.h"
#include "readerlink/log.h"
#include "readerlink/nfc_commands.h"

using readerlink::NfcParamBlock;
using readerlink::ReaderResult;

namespace {

// Terminator bytes for end-of-packet indexes 0 and 1; ParamsFromControls writes kTerminatorNone
// for any other index, and ShowParams maps any byte that is neither of the first two back to index
// 2.
constexpr std::uint8_t kTerminatorEnter = 0x58;
constexpr std::uint8_t kTerminatorTab = 0x2B;
constexpr std::uint8_t kTerminatorNone = 0x00;
// Both sector lists get 17 zero-padded items, so item index equals the sector number: index 0
// reads "00", index 16 reads "16".
constexpr int kSectorCount = 17;  // "00" to "16"
// The card family's published factory default key.
constexpr char kDefaultKeyText[] = "FFFFFFFFFFFF";

// The 9 affix bytes up to the first zero byte, as Latin-1 text.
QString AffixText(const std::array<std::uint8_t, readerlink::kNfcAffixMax>& bytes) {
  // Each byte becomes the QChar with the same code, and the loop stops at the first zero. For
  // example, {0x41, 0x42, 0, ...} gives "AB", and an array with no zero yields all of its bytes.
  QString s;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    s += QChar(b);
  }
  return s;
}

// An edit's characters as the reader takes them (one byte each, at most 9); the edit takes no other.
readerlink::Bytes AffixBytes(const QLineEdit* edit) {
  // left() caps the text at the affix size before conversion, whatever the edit's max length is,
  // so a longer text still gives at most kNfcAffixMax bytes.
  const QByteArray latin1 = edit->text().left(static_cast<int>(readerlink::kNfcAffixMax)).toLatin1();
  return readerlink::Bytes(latin1.begin(), latin1.end());
}

}  // namespace

CNfcDlg::CNfcDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {
  // BuildControls must run first, because every Control(id), Radio(id) and combo pointer used
  // below exists only after it has registered the widgets.
  BuildControls();

  // Initial state: keyboard interface, card-id mode, ids in hex, blocks as strings, automatic reading.
  for (QComboBox* cb : {m_cbSector, m_cbKeySector})
    for (int i = 0; i < kSectorCount; ++i) cb->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
  // The sector lists were filled just above and the block and end lists inside BuildControls; the
  // count check skips any list left without items, since index 0 would not exist there.
  for (QComboBox* cb : {m_cbSector, m_cbKeySector, m_cbBlockEnd, m_cbBlockStart, m_cbEndOfPacket})
    if (cb->count() > 0) cb->setCurrentIndex(0);
  for (int id : {kIdPrefix, kIdSuffix}) {
    auto* e = static_cast<QLineEdit*>(Control(id));
    // The max length equals the byte limit that AffixBytes also applies when the settings are
    // sent.
    e->setMaxLength(static_cast<int>(readerlink::kNfcAffixMax));
    e->clear();
    InstallByteTextFilter(e);
  }
  Radio(kIdKeyboardRadio)->setChecked(true);
  Radio(kIdReadIdRadio)->setChecked(true);
  // Same enabled states as the read-ID branch of OnBnClickedReadIdRadio, matching the read-ID
  // radio checked just above.
  SetEnabled({kIdSector, kIdBlockStart, kIdBlockEnd, kIdBlockHex, kIdBlockString}, false);
  SetEnabled({kIdReverse, kIdIdHex, kIdIdDecimal}, true);
  Radio(kIdIdHex)->setChecked(true);
  Radio(kIdBlockString)->setChecked(true);
  auto* key = static_cast<QLineEdit*>(Control(kIdKey));
  // The default key has 12 hex digits, which HexTextToBytes turns into 6 bytes of 0xFF for the
  // load-key command.
  key->setMaxLength(16);
  key->setText(QString::fromLatin1(kDefaultKeyText));
  static_cast<QCheckBox*>(Control(kIdAutoRead))->setChecked(true);
  // With the frame count still 0, both data edits start in the first colour of m_crCycle (red).
  ApplyTextColor();
}

// The cast is unchecked, so the id must name a registered QRadioButton.
QRadioButton* CNfcDlg::Radio(int id) const {
  return static_cast<QRadioButton*>(Control(id));
}

// Works for any registered button, whether a radio or a check box.
bool CNfcDlg::Checked(int id) const {
  return static_cast<QAbstractButton*>(Control(id))->isChecked();
}

void CNfcDlg::SetEnabled(std::initializer_list<int> ids, bool enabled) {
  for (int id : ids) Control(id)->setEnabled(enabled);
}

void CNfcDlg::BuildControls() {
  // Each helper parents its widget to the page and registers it under its id; later layout calls
  // reparent it into its group box.
  const auto radio = [this](int id, const QString& text) {
    auto* r = new QRadioButton(text, this);
    Register(id, r);
    return r;
  };
  const auto check = [this](int id, const QString& text) {
    auto* c = new QCheckBox(text, this);
    Register(id, c);
    return c;
  };
  const auto button = [this](int id, const QString& text) {
    auto* b = new QPushButton(text, this);
    Register(id, b);
    return b;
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
  // Each pair of radios is a group of its own.
  const auto pair = [this](int a, int b) {
    auto* g = new QButtonGroup(this);
    g->addButton(Radio(a));
    g->addButton(Radio(b));
  };

  // --- interface ---
  auto* ifaceBox = new QGroupBox(tr("Interface Option"), this);
  auto* ifaceLayout = new QHBoxLayout(ifaceBox);
  ifaceLayout->addWidget(radio(kIdKeyboardRadio, tr("USB Keyboard")));
  ifaceLayout->addWidget(radio(kIdHidCustomRadio, tr("USB Hid Custom")));
  ifaceLayout->addStretch();
  ifaceLayout->addWidget(button(kIdSetInterface, tr("set Interface")));
  pair(kIdKeyboardRadio, kIdHidCustomRadio);

  // --- read-card options ---
  auto* paramBox = new QGroupBox(tr("Parameter"), this);
  auto* paramLayout = new QVBoxLayout(paramBox);
  auto* checks = new QHBoxLayout;
  checks->addWidget(check(kIdAutoRead, tr("Auto Read Card")));
  checks->addWidget(check(kIdReverse, tr("ID Reverse output")));
  checks->addWidget(check(kIdBuzzer, tr("Use buzzer")));
  checks->addStretch();
  paramLayout->addLayout(checks);

  auto* formats = new QHBoxLayout;
  auto* idBox = new QGroupBox(tr("ID Mode"), paramBox);
  auto* idLayout = new QHBoxLayout(idBox);
  idLayout->addWidget(radio(kIdIdHex, tr("Hex output")));
  idLayout->addWidget(radio(kIdIdDecimal, tr("decimal output")));
  pair(kIdIdHex, kIdIdDecimal);
  auto* blockBox = new QGroupBox(tr("Block Mode"), paramBox);
  auto* blockLayout = new QHBoxLayout(blockBox);
  blockLayout->addWidget(radio(kIdBlockHex, tr("Hex output")));
  blockLayout->addWidget(radio(kIdBlockString, tr("string output")));
  pair(kIdBlockHex, kIdBlockString);
  formats->addWidget(idBox);
  formats->addWidget(blockBox);
  paramLayout->addLayout(formats);

  auto* readBox = new QGroupBox(tr("Read Card Option"), paramBox);
  auto* readLayout = new QHBoxLayout(readBox);
  readLayout->addWidget(radio(kIdReadIdRadio, tr("Read ID")));
  readLayout->addWidget(radio(kIdReadBlockRadio, tr("Read block")));
  pair(kIdReadIdRadio, kIdReadBlockRadio);
  readLayout->addSpacing(12);
  readLayout->addWidget(new QLabel(tr("Sector"), readBox));
  m_cbSector = combo(kIdSector);
  readLayout->addWidget(m_cbSector);
  readLayout->addWidget(new QLabel(tr("Block Start"), readBox));
  m_cbBlockStart = combo(kIdBlockStart);
  readLayout->addWidget(m_cbBlockStart);
  readLayout->addWidget(new QLabel(tr("Block end"), readBox));
  m_cbBlockEnd = combo(kIdBlockEnd);
  readLayout->addWidget(m_cbBlockEnd);
  readLayout->addStretch();
  // Three block items, "0" to "2"; the item index is the block number ParamsFromControls sends.
  for (QComboBox* cb : {m_cbBlockStart, m_cbBlockEnd})
    cb->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
  paramLayout->addWidget(readBox);

  auto* packet = new QHBoxLayout;
  packet->addWidget(new QLabel(tr("end of pakcet"), paramBox));
  m_cbEndOfPacket = combo(kIdEndOfPacket);
  // The item order is the index order ParamsFromControls and ShowParams map to terminator bytes,
  // so reordering the items changes the bytes sent.
  m_cbEndOfPacket->addItems({tr("enter"), tr("tab"), tr("df")});
  packet->addWidget(m_cbEndOfPacket);
  packet->addSpacing(12);
  packet->addWidget(new QLabel(tr("Prefix"), paramBox));
  packet->addWidget(edit(kIdPrefix));
  packet->addWidget(new QLabel(tr("Suffix"), paramBox));
  packet->addWidget(edit(kIdSuffix));
  paramLayout->addLayout(packet);

  auto* paramButtons = new QHBoxLayout;
  paramButtons->addStretch();
  paramButtons->addWidget(button(kIdSetParameter, tr("set parameter")));
  paramButtons->addWidget(button(kIdReadParameter, tr("read parameter")));
  paramButtons->addWidget(button(kIdDefaultParameter, tr("default parameter")));
  paramLayout->addLayout(paramButtons);

  // --- sector key ---
  auto* keyBox = new QGroupBox(tr("Password Option"), this);
  auto* keyLayout = new QHBoxLayout(keyBox);
  keyLayout->addWidget(new QLabel(tr("Sector"), keyBox));
  m_cbKeySector = combo(kIdKeySector);
  keyLayout->addWidget(m_cbKeySector);
  keyLayout->addWidget(new QLabel(tr("Password"), keyBox));
  keyLayout->addWidget(edit(kIdKey), 1);
  keyLayout->addWidget(button(kIdLoadKey, tr("Load sector PSW")));

  // --- card data ---
  const auto dataBox = [&](const QString& title, int editId, int clearId) {
    auto* box = new QGroupBox(title, this);
    auto* l = new QVBoxLayout(box);
    auto* e = new QPlainTextEdit(box);
    // Registered so that the clear handlers, ApplyTextColor and OnNfcFrame can find the edit by
    // its id.
    Register(editId, e);
    l->addWidget(e);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button(clearId, tr("clear")));
    l->addLayout(row);
    return box;
  };
  auto* hidData = dataBox(tr("Hid Custom data"), kIdHidData, kIdClearHidData);
  auto* keyboardData = dataBox(tr("Keyboard mode data"), kIdKeyboardData, kIdClearKeyboardData);
  // The reader's frames are shown as they stand; the user does not edit them.
  static_cast<QPlainTextEdit*>(Control(kIdHidData))->setReadOnly(true);

  auto* left = new QVBoxLayout;
  left->addWidget(ifaceBox);
  left->addWidget(paramBox);
  left->addWidget(keyBox);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(hidData, 1);
  right->addWidget(keyboardData, 1);
  // The layout is installed on the page itself; the left column gets 3 parts and the right column
  // 2 of the spare width.
  auto* top = new QHBoxLayout(this);
  top->addLayout(left, 3);
  top->addLayout(right, 2);

  const auto onClick = [this](int id, void (CNfcDlg::*handler)()) {
    // Connects to clicked, which fires only on user clicks; the handlers ignore its checked
    // argument.
    connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this, handler);
  };
  onClick(kIdSetInterface, &CNfcDlg::OnBnClickedSetInterface);
  onClick(kIdSetParameter, &CNfcDlg::OnBnClickedSetParameter);
  onClick(kIdDefaultParameter, &CNfcDlg::OnBnClickedDefaultParameter);
  onClick(kIdReadParameter, &CNfcDlg::OnBnClickedReadParameter);
  onClick(kIdLoadKey, &CNfcDlg::OnBnClickedLoadSectorPassword);
  // Both interface radios share one handler, because a change of either one needs the same
  // recalculation.
  onClick(kIdKeyboardRadio, &CNfcDlg::OnBnClickedInterfaceRadio);
  onClick(kIdHidCustomRadio, &CNfcDlg::OnBnClickedInterfaceRadio);
  onClick(kIdReadIdRadio, &CNfcDlg::OnBnClickedReadIdRadio);
  onClick(kIdReadBlockRadio, &CNfcDlg::OnBnClickedReadBlockRadio);
  onClick(kIdClearHidData, &CNfcDlg::OnBnClickedClearHidData);
  onClick(kIdClearKeyboardData, &CNfcDlg::OnBnClickedClearKeyboardData);
  // A choice the user makes (not one the page sets).
  connect(m_cbBlockStart, &QComboBox::activated, this, &CNfcDlg::OnCbnSelchangeBlock);
  // Both block lists share one check, so the rule holds whichever end the user changes.
  connect(m_cbBlockEnd, &QComboBox::activated, this, &CNfcDlg::OnCbnSelchangeBlock);
}

// ---- control logic ----------------------------------------------------------------------------------------

void CNfcDlg::UpdateOutputOptions() {
  // The pairs are exclusive, so at most one of the four cases below applies; if a pair has neither
  // radio checked, nothing changes.
  const bool keyboard = Checked(kIdKeyboardRadio);
  const bool hid = Checked(kIdHidCustomRadio);
  const bool readId = Checked(kIdReadIdRadio);
  const bool readBlock = Checked(kIdReadBlockRadio);
  const auto apply = [this](bool idEnabled, bool blockEnabled) {
    SetEnabled({kIdIdHex, kIdIdDecimal}, idEnabled);
    SetEnabled({kIdBlockHex, kIdBlockString}, blockEnabled);
    // Every change of interface or mode starts both output formats at hex.
    Radio(kIdIdHex)->setChecked(true);
    Radio(kIdBlockHex)->setChecked(true);
  };
  // For example, HID custom with read ID disables both format pairs, and either interface with
  // read block enables only the block formats; every case also resets both pairs to hex.
  if (keyboard && readId) apply(true, false);
  if (keyboard && readBlock) apply(false, true);
  if (hid && readId) apply(false, false);
  if (hid && readBlock) apply(false, true);
}

// An interface change only reruns the format logic; the sector and block controls keep their
// enabled states.
void CNfcDlg::OnBnClickedInterfaceRadio() {
  UpdateOutputOptions();
}

void CNfcDlg::OnBnClickedReadIdRadio() {
  // Enabling happens only if the radio ends up checked. UpdateOutputOptions runs afterwards and
  // can override the format pairs: with HID custom chosen, the ID formats enabled here are
  // disabled again.
  if (Checked(kIdReadIdRadio)) {
    SetEnabled({kIdSector, kIdBlockStart, kIdBlockEnd, kIdBlockHex, kIdBlockString}, false);
    SetEnabled({kIdReverse, kIdIdHex, kIdIdDecimal}, true);
  }
  UpdateOutputOptions();
}

void CNfcDlg::OnBnClickedReadBlockRadio() {
  if (Checked(kIdReadBlockRadio)) {
    SetEnabled({kIdSector, kIdBlockStart, kIdBlockEnd, kIdBlockHex, kIdBlockString}, true);
    SetEnabled({kIdReverse, kIdIdHex, kIdIdDecimal}, false);
  }
  UpdateOutputOptions();
}

void CNfcDlg::OnCbnSelchangeBlock() {
  // Only the end moves. For example, start 2 and end 0 puts the end at 2, while the start is never
  // corrected. ShowParams's setCurrentIndex does not emit activated, so values read from the
  // reader are not checked here.
  if (m_cbBlockEnd->currentIndex() < m_cbBlockStart->currentIndex()) {
    m_cbBlockEnd->setCurrentIndex(m_cbBlockStart->currentIndex());
    // Say why the end block moved.
    m_pMainDlg->SetStatusText(tr("end block address must greater than or equal to start block address"));
  }
}

void CNfcDlg::OnBnClickedClearHidData() {
  static_cast<QPlainTextEdit*>(Control(kIdHidData))->clear();
}

void CNfcDlg::OnBnClickedClearKeyboardData() {
  static_cast<QPlainTextEdit*>(Control(kIdKeyboardData))->clear();
}

// ---- controls and the reader's settings -------------------------------------------------------------------

NfcParamBlock CNfcDlg::ParamsFromControls() const {
  NfcParamBlock b;
  b.SetPrefix(AffixBytes(static_cast<QLineEdit*>(Control(kIdPrefix))));
  b.SetSuffix(AffixBytes(static_cast<QLineEdit*>(Control(kIdSuffix))));
  // The interface is 1 for HID custom and 0 otherwise, the same value OnBnClickedSetInterface
  // sends.
  b.iface = Checked(kIdHidCustomRadio) ? 1 : 0;
  switch (m_cbEndOfPacket->currentIndex()) {
    case 0:
      b.terminator = kTerminatorEnter;
      break;
    case 1:
      b.terminator = kTerminatorTab;
      break;
    default:
      b.terminator = kTerminatorNone;
      break;
  }
  b.buzzer = Checked(kIdBuzzer) ? 1 : 0;
  b.readMode = Checked(kIdReadBlockRadio) ? 1 : 0;
  // Hex gives 0 and decimal gives 1; if neither is checked, it falls back to 0.
  b.idFormat = Checked(kIdIdHex) ? 0 : (Checked(kIdIdDecimal) ? 1 : 0);
  b.blockFormat = Checked(kIdBlockString) ? 1 : 0;
  b.autoRead = Checked(kIdAutoRead) ? 0 : 1;  // the reader's flag is inverted
  b.reverse = Checked(kIdReverse) ? 1 : 0;
  // Clamps the -1 of an empty list to 0 before narrowing to a byte.
  const auto index = [](const QComboBox* cb) {
    return static_cast<std::uint8_t>(std::max(cb->currentIndex(), 0));
  };
  b.sector = index(m_cbSector);
  b.blockStart = index(m_cbBlockStart);
  b.blockEnd = index(m_cbBlockEnd);
  return b;
}

void CNfcDlg::ShowParams(const NfcParamBlock& b) {
  static_cast<QLineEdit*>(Control(kIdPrefix))->setText(AffixText(b.prefix));
  static_cast<QLineEdit*>(Control(kIdSuffix))->setText(AffixText(b.suffix));
  // A pair is set only by the values it knows; others leave it as it was.
  const auto setPair = [this](std::uint8_t v, int id0, int id1) {
    // For example, iface 1 checks the HID radio and its group unchecks the keyboard radio, while
    // iface 2 changes nothing. setChecked emits no clicked, so UpdateOutputOptions does not run
    // and the format radios are not reset to hex.
    if (v == 0 || v == 1) Radio(v == 0 ? id0 : id1)->setChecked(true);
  };
  setPair(b.iface, kIdKeyboardRadio, kIdHidCustomRadio);
  // Reverse of the mapping in ParamsFromControls, except that any byte besides Enter and Tab shows
  // as the third item.
  m_cbEndOfPacket->setCurrentIndex(b.terminator == kTerminatorEnter ? 0
                                   : b.terminator == kTerminatorTab ? 1
                                                                    : 2);
  static_cast<QCheckBox*>(Control(kIdBuzzer))->setChecked(b.buzzer != 0);
  setPair(b.idFormat, kIdIdHex, kIdIdDecimal);
  setPair(b.readMode, kIdReadIdRadio, kIdReadBlockRadio);
  setPair(b.blockFormat, kIdBlockHex, kIdBlockString);
  // Undoes the inversion applied in ParamsFromControls: a reader value of 0 means automatic
  // reading is on.
  static_cast<QCheckBox*>(Control(kIdAutoRead))->setChecked(b.autoRead == 0);
  static_cast<QCheckBox*>(Control(kIdReverse))->setChecked(b.reverse != 0);
  const auto select = [](QComboBox* cb, std::uint8_t v) {
    // An out-of-range value keeps the current selection; for example, a sector of 17 against the
    // 17 items "00" to "16".
    if (v < cb->count()) cb->setCurrentIndex(v);
  };
  select(m_cbSector, b.sector);
  select(m_cbBlockStart, b.blockStart);
  select(m_cbBlockEnd, b.blockEnd);
}

std::vector<std::uint8_t> CNfcDlg::HexTextToBytes(const QString& text) {
  std::vector<std::uint8_t> out;
  // For example, "ABC" gives HexStrToByte("AB") then HexStrToByte("C"); an empty text gives an
  // empty vector.
  for (qsizetype i = 0; i < text.size(); i += 2) out.push_back(HexStrToByte(text.mid(i, 2)));
  return out;
}

// ---- commands ---------------------------------------------------------------------------------------------

void CNfcDlg::RunNfcCommand(
    int buttonId, bool infoBox,
    const std::function<ReaderResult(readerlink::DevHandle, int, std::string&, std::string&, int)>& command,
    const std::function<void()>& onSuccess) {
  PageCommand cmd;
  // The dialog caption is the button's own text, so each command reports under the name of the
  // button that started it.
  cmd.caption = static_cast<QAbstractButton*>(Control(buttonId))->text();
  cmd.errorCaption = infoBox ? tr("infomation") : tr("error");
  cmd.errorIcon = infoBox ? BoxIcon::Information : BoxIcon::Error;
  // The time-out is captured by value when the command is built, so a later SetCommandTimeout does
  // not affect it.
  const int timeoutMs = m_nTimeoutMs;
  cmd.run = [&command, timeoutMs](readerlink::DevHandle h, readerlink::ConnType type) {
    std::string tx;
    std::string rx;
    // The connection type is passed on as an int, the form the readerlink command functions take.
    const ReaderResult r = command(h, static_cast<int>(type), tx, rx, timeoutMs);
    // Both traces go to the log whatever the result; a key in tx is already masked.
    readerlink::WriteLog("%s", tx.c_str());
    readerlink::WriteLog("%s", rx.c_str());
    return r;
  };
  // May be empty, which is the default for commands that show nothing afterwards.
  cmd.onSuccess = onSuccess;
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CNfcDlg::OnBnClickedSetInterface() {
  const std::uint8_t iface = Checked(kIdHidCustomRadio) ? 1 : 0;
  RunNfcCommand(kIdSetInterface, true,
                [iface](readerlink::DevHandle h, int type, std::string& tx, std::string& rx, int ms) {
                  return readerlink::CmdNfcSetInterface(h, type, iface, tx, rx, ms);
                });
}

void CNfcDlg::OnBnClickedSetParameter() {
  // The whole block is taken from the controls before the command is built; the lambda uses this
  // local block.
  const NfcParamBlock b = ParamsFromControls();
  RunNfcCommand(kIdSetParameter, false,
                [&b](readerlink::DevHandle h, int type, std::string& tx, std::string& rx, int ms) {
                  return readerlink::CmdNfcSetParams(h, type, b.PrefixBytes(), b.SuffixBytes(), b.iface,
                                                     b.terminator, b.buzzer, b.readMode, b.idFormat,
                                                     b.blockFormat, b.autoRead, b.reverse, b.sector,
                                                     b.blockStart, b.blockEnd, tx, rx, ms);
                });
}

void CNfcDlg::OnBnClickedDefaultParameter() {
  RunNfcCommand(kIdDefaultParameter, false,
                [](readerlink::DevHandle h, int type, std::string& tx, std::string& rx, int ms) {
                  return readerlink::CmdNfcDefaultParams(h, type, tx, rx, ms);
                });
}

void CNfcDlg::OnBnClickedReadParameter() {
  // The read fills this local block inside run, and onSuccess shows the same block through
  // ShowParams.
  NfcParamBlock b;
  RunNfcCommand(
      kIdReadParameter, false,
      [&b](readerlink::DevHandle h, int type, std::string& tx, std::string& rx, int ms) {
        return readerlink::CmdNfcReadParams(h, type, b, tx, rx, ms);
      },
      [this, &b] { ShowParams(b); });
}

void CNfcDlg::OnBnClickedLoadSectorPassword() {
  // Clamps an empty selection (-1) to sector 0.
  const int sector = std::max(m_cbKeySector->currentIndex(), 0);
  std::array<std::uint8_t, readerlink::kNfcKeySize> key{};
  const std::vector<std::uint8_t> bytes = HexTextToBytes(static_cast<QLineEdit*>(Control(kIdKey))->text());
  // The key starts zeroed, so a short text leaves zero bytes at the end and a long text is cut to
  // kNfcKeySize bytes.
  std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
  RunNfcCommand(kIdLoadKey, false,
                [sector, &key](readerlink::DevHandle h, int type, std::string& tx, std::string& rx, int ms) {
                  return readerlink::CmdNfcLoadSectorKey(h, type, sector, key, tx, rx, ms);
                });
  // The key does not stay in memory longer than the command needs it.
  key.fill(0);
}

// ---- card frames ------------------------------------------------------------------------------------------

QColor CNfcDlg::CurrentTextColor() const {
  // The count never goes negative because it wraps to 0, so the index stays 0 to 2; for example, a
  // count of 4 gives index 1, green.
  return m_crCycle[static_cast<std::size_t>(m_nFrameCount % 3)];
}

void CNfcDlg::ApplyTextColor() {
  for (int id : {kIdHidData, kIdKeyboardData}) {
    QWidget* w = Control(id);
    QPalette pal = w->palette();
    // Sets the Text role of each edit's palette, so the current text and any new text take the
    // colour.
    pal.setColor(QPalette::Text, CurrentTextColor());
    w->setPalette(pal);
  }
}

void CNfcDlg::OnNfcFrame(const ReceivedFrame& frame) {
  // Every frame handed over counts, card or not; the count only grows (it wraps instead of overflowing).
  m_nFrameCount = m_nFrameCount == std::numeric_limits<int>::max() ? 0 : m_nFrameCount + 1;
  // The colour changes before the frame is parsed, so a frame that turns out not to be a card
  // still advances the colour cycle.
  ApplyTextColor();

  // Reads the QByteArray's chars as unsigned bytes, without copying, for the codec's byte span.
  const auto* data = reinterpret_cast<const std::uint8_t*>(frame.bytes.constData());
  const readerlink::ConstByteSpan bytes(data, static_cast<std::size_t>(frame.bytes.size()));
  // The output choices are read once for the whole frame.
  const bool hexId = Checked(kIdIdHex);
  const bool hexBlock = Checked(kIdBlockHex);
  const NfcCardText t =
      FormatNfcCardFrame(bytes, hexId, hexBlock, FormatNow(readerlink::GetClock().WallNow()));
  switch (t.outcome) {
    case NfcCardText::Outcome::NotCard:
      // A frame that is not a card is dropped silently; only a malformed one is logged, with its
      // size.
      return;
    case NfcCardText::Outcome::Malformed:
      readerlink::WriteLog("NFC card frame dropped: its length fields do not fit its %zu bytes",
                           bytes.size());
      return;
    case NfcCardText::Outcome::Card:
      break;
  }
  readerlink::WriteLog("%s", "主动上传卡号 read Nfc ok");
  // Replaces the whole HID data text with the latest card instead of appending it; the keyboard
  // data edit is left untouched.
  static_cast<QPlainTextEdit*>(Control(kIdHidData))->setPlainText(QString::fromStdString(t.text));
}
