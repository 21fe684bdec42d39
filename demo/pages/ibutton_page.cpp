/*
 * The iButton reader's settings page: it builds grouped controls for interface and data format,
 * the three enable bits, the packet end character, the data filter, the remove list and the prefix
 * and suffix, plus device buttons and a display of the last key. Each button handler turns the
 * controls into bytes, validates them in a check step where needed, and hands a PageCommand to
 * RunPageCommand, which runs it on the main window's device. Reading the parameter block or device
 * ID fills the controls and status line back through ShowBlock and ShowDeviceId. Key frames from
 * the reader arrive in OnIButtonFrame, which shows them in the hex label and the Ascii field.
 */
#include "demo/pages/ibutton_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "demo/controls/label.h"
#include "demo/desktop_seams.h"
#include "demo/ibutton_frames.h"
#include "demo/main_window.h"
#include "demo/page_helpers.h"
#include "readerlink/ibutton_commands.h"
#include "readerlink/log.h"

using readerlink::ConnType;
using readerlink::DevHandle;
using readerlink::IButtonParamBlock;
using readerlink::ReaderResult;

namespace {

// One byte as two hex digits, the length every hex edit must reach before it is accepted.
constexpr int kHexEditLimit = 2;
// The most characters a remove, prefix or suffix edit holds, equal to the reader's field size.
constexpr int kFieldEditLimit = static_cast<int>(readerlink::kIbtnFieldSize);

// Text the reader stores, one byte a character (the edits take no character beyond that).
readerlink::IbtnField FieldFromText(const QString& text) {
  // Text past the field size is cut off, then each character becomes one byte; the byte count is
  // taken separately by FieldCount.
  const QByteArray bytes = text.left(kFieldEditLimit).toLatin1();
  return readerlink::IbtnFieldFrom(
      readerlink::ConstByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()));
}

// The count sent with a field: the text length, capped at the field size, so an empty edit gives 0
// and a longer one gives kFieldEditLimit.
std::uint8_t FieldCount(const QString& text) {
  return static_cast<std::uint8_t>(std::min<qsizetype>(text.size(), kFieldEditLimit));
}

// A field as text, up to its first zero byte.
QString TextFromField(const readerlink::IbtnField& field) {
  // With no zero byte, end is field.end() and the whole field becomes text.
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return QString::fromLatin1(reinterpret_cast<const char*>(field.data()), end - field.begin());
}

QString Hex2(std::uint8_t b) {
  // Two lowercase, zero-padded hex digits, for example 10 gives "0a" and 255 gives "ff".
  return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
}

}  // namespace

CIBtnDlg::CIBtnDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {
  BuildControls();

  // Index 1 is the "enable" item of each of these three combos, so all three bits start set.
  m_cbBuzzer->setCurrentIndex(1);
  m_cbIButtonCode->setCurrentIndex(1);
  m_cbCrc->setCurrentIndex(1);
  // Index 0 is "keyBoard" and "hex mode", which IfaceFmtFromControls turns into 0.
  m_cbInterface->setCurrentIndex(0);
  m_cbDataFormat->setCurrentIndex(0);
  m_edEndCharHex->setMaxLength(kHexEditLimit);
  m_edFilterStart->setMaxLength(kHexEditLimit);
  m_edFilterEnd->setMaxLength(kHexEditLimit);
  m_edPrefix->setMaxLength(kFieldEditLimit);
  m_edSuffix->setMaxLength(kFieldEditLimit);
  m_edRemove->setMaxLength(kFieldEditLimit);
  // These three edits turn each character into one byte when sent, so their input is limited to
  // byte characters.
  for (QLineEdit* e : {m_edRemove, m_edPrefix, m_edSuffix}) InstallByteTextFilter(e);
  m_cbEndChar->setCurrentIndex(kEndEnter);
  // currentIndexChanged fires only on a change, so the handler is also called directly to set the
  // visibility of the hex edit and its label.
  OnCbnSelchangeEndChar(kEndEnter);
  m_edFilterStart->setText(QStringLiteral("00"));
  m_edFilterEnd->setText(QStringLiteral("FF"));
  // The label starts in the colour a removed key gets, the same as OnIButtonFrame uses for detach
  // frames.
  m_lblCardHex->SetFontSize(18).SetFontBold(true).SetTextColor(kKeyRemovedColor);
  // Applies the stored colour to the Ascii edit's palette so it matches before any key arrives.
  SetCardTextColor(m_crCardText);
}

// The id must name a control registered as a QPushButton; the cast is not checked.
QPushButton* CIBtnDlg::Button(int id) const {
  return static_cast<QPushButton*>(Control(id));
}

void CIBtnDlg::BuildControls() {
  // Each helper creates a widget, registers it under its control id so Control(id) can find it,
  // and returns it for the layout.
  const auto combo = [this](int id, QWidget* parent, std::initializer_list<const char*> items) {
    auto* c = new QComboBox(parent);
    // The list items read the same in both languages.
    for (const char* item : items) c->addItem(QString::fromLatin1(item));
    Register(id, c);
    return c;
  };
  const auto edit = [this](int id, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    Register(id, e);
    return e;
  };
  const auto label = [this](int id, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    Register(id, l);
    return l;
  };
  // The button is also connected to its handler, so every button below is live once built.
  const auto button = [this](int id, const QString& text, QWidget* parent, void (CIBtnDlg::*handler)()) {
    auto* b = new QPushButton(text, parent);
    Register(id, b);
    connect(b, &QPushButton::clicked, this, handler);
    return b;
  };

  // Interface and data format.
  auto* ifaceGroup = new QGroupBox(tr("interface and data format（Mode）"), this);
  Register(kIdInterfaceGroup, ifaceGroup);
  auto* ifaceLayout = new QGridLayout(ifaceGroup);
  // The interface index becomes bit 0 and the data format index bit 1 in IfaceFmtFromControls, so
  // the item order must stay as listed.
  m_cbInterface = combo(kIdInterface, ifaceGroup, {"keyBoard", "hidCustom"});
  m_cbDataFormat = combo(kIdDataFormat, ifaceGroup, {"hex mode", "dec mode"});
  ifaceLayout->addWidget(m_cbInterface, 0, 0);
  ifaceLayout->addWidget(m_cbDataFormat, 0, 1);
  ifaceLayout->addWidget(button(kIdSetInterface, tr("set interface and data format"), ifaceGroup,
                                &CIBtnDlg::OnBnClickedSetInterface),
                         1, 0, 1, 2);

  // The three enables, each with the bit it sets.
  auto* enableGroup = new QGroupBox(tr("Enable Parameter"), this);
  Register(kIdEnableGroup, enableGroup);
  auto* enableLayout = new QGridLayout(enableGroup);
  m_cbBuzzer = combo(kIdBuzzer, enableGroup, {"disable buzzer", "enable buzzer"});
  m_cbIButtonCode = combo(kIdIButtonCode, enableGroup, {"disable ibutton code", "enable ibutton code"});
  m_cbCrc = combo(kIdCrc, enableGroup, {"disable ibutton crc", "enable ibutton crc"});
  int row = 0;
  for (QComboBox* c : {m_cbBuzzer, m_cbIButtonCode, m_cbCrc}) {
    // Row numbers double as bit numbers: bit0 buzzer, bit1 iButton code, bit2 CRC, matching the
    // weights 1, 2 and 4 in EnablesFromControls.
    enableLayout->addWidget(new QLabel(QStringLiteral("bit%1").arg(row), enableGroup), row, 0);
    enableLayout->addWidget(c, row, 1);
    ++row;
  }
  enableLayout->addWidget(button(kIdApplyEnables, tr("Applicate Enable parameter"), enableGroup,
                                 &CIBtnDlg::OnBnClickedApplyEnables),
                          row, 0, 1, 2);

  // Packet end character.
  auto* endGroup = new QGroupBox(tr("set data (EndChar)"), this);
  Register(kIdEndCharGroup, endGroup);
  auto* endLayout = new QGridLayout(endGroup);
  // The item order must match kEndEnter, kEndTab, kEndSelfDefined and kEndNull as used by
  // EndCharFromControls and ShowBlock.
  m_cbEndChar = combo(kIdEndChar, endGroup, {"Enter", "Tab", "Sel-define", "null"});
  m_edEndCharHex = edit(kIdEndCharHex, endGroup);
  endLayout->addWidget(label(kIdEndCharLabel, tr("packet end char"), endGroup), 0, 0);
  endLayout->addWidget(m_cbEndChar, 0, 1);
  endLayout->addWidget(label(kIdEndCharHexLabel, tr("end char(HEX)"), endGroup), 1, 0);
  endLayout->addWidget(m_edEndCharHex, 1, 1);
  endLayout->addWidget(
      button(kIdSetEndChar, tr("set data end char"), endGroup, &CIBtnDlg::OnBnClickedSetEndChar), 2, 0, 1, 3);
  // Connected after the combo is filled, so adding its items does not call the handler.
  connect(m_cbEndChar, &QComboBox::currentIndexChanged, this, &CIBtnDlg::OnCbnSelchangeEndChar);

  // Data filter.
  auto* filterGroup = new QGroupBox(tr("data filter"), this);
  Register(kIdFilterGroup, filterGroup);
  auto* filterLayout = new QGridLayout(filterGroup);
  m_edFilterStart = edit(kIdFilterStart, filterGroup);
  m_edFilterEnd = edit(kIdFilterEnd, filterGroup);
  filterLayout->addWidget(label(kIdFilterStartLabel, tr("start char(hex)"), filterGroup), 0, 0);
  filterLayout->addWidget(m_edFilterStart, 0, 1);
  filterLayout->addWidget(label(kIdFilterEndLabel, tr("end char(hex)"), filterGroup), 1, 0);
  filterLayout->addWidget(m_edFilterEnd, 1, 1);
  filterLayout->addWidget(
      button(kIdApplyFilter, tr("applicate data filter"), filterGroup, &CIBtnDlg::OnBnClickedApplyFilter), 2,
      0, 1, 3);

  // Remove list.
  auto* removeGroup = new QGroupBox(tr("Remove option"), this);
  Register(kIdRemoveGroup, removeGroup);
  auto* removeLayout = new QGridLayout(removeGroup);
  m_edRemove = edit(kIdRemove, removeGroup);
  removeLayout->addWidget(new QLabel(tr("Remove"), removeGroup), 0, 0);
  removeLayout->addWidget(m_edRemove, 0, 1);
  removeLayout->addWidget(
      button(kIdApplyRemove, tr("applicate Remove"), removeGroup, &CIBtnDlg::OnBnClickedApplyRemove), 1, 0, 1,
      2);

  // Prefix and suffix.
  auto* fixGroup = new QGroupBox(tr("data prefix suffix"), this);
  Register(kIdPrefixSuffixGroup, fixGroup);
  auto* fixLayout = new QGridLayout(fixGroup);
  m_edPrefix = edit(kIdPrefix, fixGroup);
  m_edSuffix = edit(kIdSuffix, fixGroup);
  fixLayout->addWidget(label(kIdPrefixLabel, tr("prefix"), fixGroup), 0, 0);
  fixLayout->addWidget(m_edPrefix, 0, 1);
  fixLayout->addWidget(label(kIdSuffixLabel, tr("suffix"), fixGroup), 1, 0);
  fixLayout->addWidget(m_edSuffix, 1, 1);
  fixLayout->addWidget(button(kIdSetPrefixSuffix, tr("set data prefix and suffix"), fixGroup,
                              &CIBtnDlg::OnBnClickedSetPrefixSuffix),
                       2, 0, 1, 2);

  // Whole-record and device buttons.
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(button(kIdDetectDevice, tr("detect device"), this, &CIBtnDlg::OnBnClickedDetectDevice));
  buttons->addWidget(
      button(kIdApplyAll, tr("applicate current option"), this, &CIBtnDlg::OnBnClickedApplyAll));
  buttons->addWidget(
      button(kIdRestoreDefault, tr("restore default params"), this, &CIBtnDlg::OnBnClickedRestoreDefault));
  buttons->addWidget(
      button(kIdReadParams, tr("get device parameter"), this, &CIBtnDlg::OnBnClickedReadParams));
  buttons->addWidget(button(kIdGetDeviceId, tr("get device ID"), this, &CIBtnDlg::OnBnClickedGetDeviceId));

  // The last key.
  auto* card = new QGridLayout;
  // CLabel is needed rather than QLabel for the font, colour and elide setters used here and in
  // the constructor.
  m_lblCardHex = new CLabel(this);
  Register(kIdCardHex, m_lblCardHex);
  m_lblCardHex->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_lblCardHex->setMinimumHeight(30);
  // A key of up to 255 bytes must not widen the window: the label shows what fits, its tooltip the whole
  // key, and the Ascii field below scrolls.
  m_lblCardHex->SetElideRight(true);
  m_edCardText = edit(kIdCardText, this);
  card->addWidget(label(kIdCardHexLabel, tr("card no(Hex):"), this), 0, 0);
  card->addWidget(m_lblCardHex, 0, 1);
  card->addWidget(label(kIdCardTextLabel, tr("card no(Ascii):"), this), 1, 0);
  card->addWidget(m_edCardText, 1, 1);
  card->setColumnStretch(1, 1);

  // The filter limits these edits to hex input; setMaxLength in the constructor caps them at two
  // digits.
  for (QLineEdit* e : {m_edEndCharHex, m_edFilterStart, m_edFilterEnd}) {
    InstallHexEditFilter(e);
    // Two digits: a narrow edit says so.
    e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("WWWW")));
  }
  // Column 2 is empty apart from the button spanning it, so it takes the spare width and keeps the
  // labels and edits at their natural size.
  for (QGridLayout* g : {endLayout, filterLayout}) g->setColumnStretch(2, 1);

  auto* groups = new QGridLayout;
  groups->addWidget(ifaceGroup, 0, 0);
  groups->addWidget(enableGroup, 1, 0);
  groups->addWidget(endGroup, 2, 0);
  groups->addWidget(filterGroup, 0, 1);
  groups->addWidget(removeGroup, 1, 1);
  groups->addWidget(fixGroup, 2, 1);
  groups->setColumnStretch(0, 1);
  groups->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addLayout(buttons);
  layout->addLayout(card);
  layout->addStretch();
}

// A positive timeoutCap_ shortens every wait: with a cap of 100, Timeout(3000) gives 100; with a
// cap of 0 or less the wait is unchanged.
int CIBtnDlg::Timeout(int ms) const {
  return timeoutCap_ > 0 ? std::min(ms, timeoutCap_) : ms;
}

// The text is kept in m_strPrompt and shown in the status line; focus moves only when an edit is
// given.
void CIBtnDlg::Prompt(const QString& text, QWidget* focus) {
  m_strPrompt = text;
  m_pMainDlg->SetStatusText(text, kPromptColor);
  if (focus) focus->setFocus();
}

// The three preset items map to fixed bytes; only the self-defined item reads the hex edit, and it
// must hold exactly two digits, so "A" is refused with a prompt while "0A" passes.
std::optional<std::uint8_t> CIBtnDlg::EndCharFromControls() {
  switch (m_cbEndChar->currentIndex()) {
    case kEndEnter:
      return kEndCharEnter;
    case kEndTab:
      return kEndCharTab;
    case kEndNull:
      return kEndCharNull;
    default:
      break;
  }
  const QString text = m_edEndCharHex->text();
  if (text.size() != kHexEditLimit) {
    Prompt(tr("if you chose self-define end-char, you must input it(HEX)"), m_edEndCharHex);
    return std::nullopt;
  }
  return HexStrToByte(text);
}

// Both edits must hold two digits before either is converted, and the first short one gets the
// focus.
std::optional<std::pair<std::uint8_t, std::uint8_t>> CIBtnDlg::FilterFromControls() {
  for (QLineEdit* e : {m_edFilterStart, m_edFilterEnd}) {
    if (e->text().size() != kHexEditLimit) {
      Prompt(tr("please input hex data, such as (0A 0B）"), e);
      return std::nullopt;
    }
  }
  const std::uint8_t start = HexStrToByte(m_edFilterStart->text());
  const std::uint8_t end = HexStrToByte(m_edFilterEnd->text());
  // The range must be strictly rising: "00" to "FF" passes, "10" to "10" and "20" to "10" are
  // refused.
  if (start >= end) {
    Prompt(tr("end-char must greater than start-char"), nullptr);
    return std::nullopt;
  }
  return std::make_pair(start, end);
}

// For example hidCustom (1) with dec mode (1) gives 1 + 2 * 1 = 3; keyBoard with hex mode gives 0.
std::uint8_t CIBtnDlg::IfaceFmtFromControls() const {
  return static_cast<std::uint8_t>(m_cbInterface->currentIndex() + 2 * m_cbDataFormat->currentIndex());
}

// For example buzzer on, code off and CRC on give 1 + 0 + 4 = 5.
std::uint8_t CIBtnDlg::EnablesFromControls() const {
  return static_cast<std::uint8_t>(m_cbBuzzer->currentIndex() + 2 * m_cbIButtonCode->currentIndex() +
                                   4 * m_cbCrc->currentIndex());
}

void CIBtnDlg::OnCbnSelchangeEndChar(int index) {
  // The hex edit and its label are shown only for the self-defined item; the other items need no
  // typed byte.
  const bool selfDefined = index == kEndSelfDefined;
  Control(kIdEndCharHexLabel)->setVisible(selfDefined);
  m_edEndCharHex->setVisible(selfDefined);
}

// The reverse of the *FromControls functions: each bit of the block picks item 1 or 0 of its
// combo.
void CIBtnDlg::ShowBlock(const IButtonParamBlock& b) {
  m_cbInterface->setCurrentIndex(b.ifaceFmt & readerlink::kIbtnHidCustom ? 1 : 0);
  m_cbDataFormat->setCurrentIndex(b.ifaceFmt & readerlink::kIbtnDecimal ? 1 : 0);
  m_cbBuzzer->setCurrentIndex(b.enables & readerlink::kIbtnBuzzer ? 1 : 0);
  m_cbIButtonCode->setCurrentIndex(b.enables & readerlink::kIbtnCode ? 1 : 0);
  m_cbCrc->setCurrentIndex(b.enables & readerlink::kIbtnCrc ? 1 : 0);
  // Any end byte other than the three presets counts as self-defined, and its value goes into the
  // hex edit.
  int endIndex = kEndSelfDefined;
  if (b.endChar == kEndCharEnter) endIndex = kEndEnter;
  if (b.endChar == kEndCharTab) endIndex = kEndTab;
  if (b.endChar == kEndCharNull) endIndex = kEndNull;
  m_cbEndChar->setCurrentIndex(endIndex);
  OnCbnSelchangeEndChar(endIndex);
  // Hex2 writes lowercase digits, while the filter edits start as "00" and "FF"; the edits take
  // either.
  if (endIndex == kEndSelfDefined) m_edEndCharHex->setText(Hex2(b.endChar));
  m_edFilterStart->setText(Hex2(b.filterStart));
  m_edFilterEnd->setText(Hex2(b.filterEnd));
  // The counts are not shown: a field's text ends at its first zero byte.
  m_edRemove->setText(TextFromField(b.remove));
  m_edPrefix->setText(TextFromField(b.prefix));
  m_edSuffix->setText(TextFromField(b.suffix));
}

void CIBtnDlg::ShowDeviceId(std::uint8_t high, std::uint8_t low) {
  // High byte first, both padded and upper-cased: high 0x1a with low 0x05 gives "1A05".
  const QString id =
      QStringLiteral("%1%2").arg(high, 2, 16, QLatin1Char('0')).arg(low, 2, 16, QLatin1Char('0')).toUpper();
  m_pMainDlg->SetStatusText(QStringLiteral("Id: ") + id, kDeviceIdColor);
  m_pMainDlg->m_lblDeviceId->setText(id);
}

// Calls the reader directly with the main window's handle and type, not through RunPageCommand; on
// failure it reports false and leaves every control as it was.
bool CIBtnDlg::LoadIButtonParams() {
  IButtonParamBlock block;
  const ReaderResult r = readerlink::CmdIbtnReadParams(m_pMainDlg->m_hDevice, m_pMainDlg->m_nConnType, block,
                                                       Timeout(kLoadTimeoutMs));
  // Run inside a main-window handler: no caption of this page belongs to it.
  m_pMainDlg->SetStatusText(MakeResultText(QString(), r == readerlink::ResultOk));
  if (r != readerlink::ResultOk) return false;
  ShowBlock(block);
  return true;
}

// Same pattern as LoadIButtonParams: the status line gets the result, and the ID display changes
// only on success.
bool CIBtnDlg::ReadIButtonDeviceId() {
  std::uint8_t high = 0, low = 0;
  const ReaderResult r = readerlink::CmdGetDeviceId(m_pMainDlg->m_hDevice, m_pMainDlg->m_nConnType, high, low,
                                                    Timeout(kLoadTimeoutMs));
  m_pMainDlg->SetStatusText(MakeResultText(QString(), r == readerlink::ResultOk));
  if (r != readerlink::ResultOk) return false;
  ShowDeviceId(high, low);
  return true;
}

void CIBtnDlg::OnBnClickedDetectDevice() {
  PageCommand cmd;
  cmd.caption = Button(kIdDetectDevice)->text();
  // The version label is set on both paths, so a failed detect leaves no stale version behind.
  cmd.run = [this](DevHandle h, ConnType type) {
    std::string version;
    const ReaderResult r = readerlink::CmdIbtnGetVersion(h, type, version, Timeout(kCommandTimeoutMs));
    // The label is cleared on failure, before the error box.
    m_pMainDlg->m_lblVersion->setText(r == readerlink::ResultOk ? QString::fromLatin1(version) : QString());
    return r;
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CIBtnDlg::OnBnClickedSetInterface() {
  // The byte is taken from the combos at the click and captured by value, so later changes to the
  // combos do not alter it.
  const std::uint8_t ifaceFmt = IfaceFmtFromControls();
  PageCommand cmd;
  cmd.caption = Button(kIdSetInterface)->text();
  cmd.run = [this, ifaceFmt](DevHandle h, ConnType type) {
    return readerlink::CmdIbtnSetInterface(h, type, ifaceFmt, Timeout(kCommandTimeoutMs));
  };
  cmd.onSuccess = [this] {
    // A keyboard reader types its keys: only the swipe test page can take them in.
    if (m_pMainDlg->m_nConnType == readerlink::ConnHid && m_cbInterface->currentIndex() == 0) {
      GetUiSeams().MessageBox(this, BoxIcon::Information, QStringLiteral("Info"),
                              QString::fromUtf8("USB键盘的模式下，需要手动定位的到第4个页面进行数据的接收"));
      m_pMainDlg->SelectTab(3);
    }
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CIBtnDlg::OnBnClickedApplyEnables() {
  const std::uint8_t enables = EnablesFromControls();
  PageCommand cmd;
  cmd.caption = Button(kIdApplyEnables)->text();
  cmd.run = [this, enables](DevHandle h, ConnType type) {
    return readerlink::CmdIbtnSetEnables(h, type, enables, Timeout(kCommandTimeoutMs));
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CIBtnDlg::OnBnClickedSetEndChar() {
  std::uint8_t endChar = 0;
  PageCommand cmd;
  cmd.caption = Button(kIdSetEndChar)->text();
  // check stores the validated byte in the local endChar, which run then sends; a failed check has
  // already prompted through EndCharFromControls.
  cmd.check = [this, &endChar] {
    const auto c = EndCharFromControls();
    if (c) endChar = *c;
    return c.has_value();
  };
  cmd.run = [this, &endChar](DevHandle h, ConnType type) {
    return readerlink::CmdIbtnSetEndChar(h, type, endChar, Timeout(kCommandTimeoutMs));
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CIBtnDlg::OnBnClickedApplyFilter() {
  std::pair<std::uint8_t, std::uint8_t> filter{};
  PageCommand cmd;
  cmd.caption = Button(kIdApplyFilter)->text();
  // Same pattern as the end character: check fills filter with the validated start and end, run
  // sends both.
  cmd.check = [this, &filter] {
    const auto f = FilterFromControls();
    if (f) filter = *f;
    return f.has_value();
  };
  cmd.run = [this, &filter](DevHandle h, ConnType type) {
    return readerlink::CmdIbtnSetFilter(h, type, filter.first, filter.second, Timeout(kCommandTimeoutMs));
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CIBtnDlg::OnBnClickedApplyRemove() {
  // The bytes and their count come from the same text read once, so they agree.
  const QString text = m_edRemove->text();
  const readerlink::IbtnField remove = FieldFromText(text);
  const std::uint8_t n = FieldCount(text);
  PageCommand cmd;
  cmd.caption = Button(kIdApplyRemove)->text();
  cmd.run = [this, remove, n](DevHandle h, ConnType type) {
    return readerlink::CmdIbtnSetRemove(h, type, readerlink::IbtnFieldBytes(remove, n),
                                        Timeout(kCommandTimeoutMs));
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CIBtnDlg::OnBnClickedSetPrefixSuffix() {
  // Each field is sent with its own count, so an empty prefix or suffix goes out as zero bytes.
  const readerlink::IbtnField prefix = FieldFromText(m_edPrefix->text());
  const readerlink::IbtnField suffix = FieldFromText(m_edSuffix->text());
  const std::uint8_t nPrefix = FieldCount(m_edPrefix->text());
  const std::uint8_t nSuffix = FieldCount(m_edSuffix->text());
  PageCommand cmd;
  cmd.caption = Button(kIdSetPrefixSuffix)->text();
  cmd.run = [this, prefix, suffix, nPrefix, nSuffix](DevHandle h, ConnType type) {
    return readerlink::CmdIbtnSetPrefixSuffix(h, type, readerlink::IbtnFieldBytes(prefix, nPrefix),
                                              readerlink::IbtnFieldBytes(suffix, nSuffix),
                                              Timeout(kShortCommandTimeoutMs));
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CIBtnDlg::OnBnClickedApplyAll() {
  IButtonParamBlock block;
  PageCommand cmd;
  cmd.caption = Button(kIdApplyAll)->text();
  // The end character is checked first, then the filter; the first failure stops the command with
  // its own prompt, and only when both pass is the whole block filled.
  cmd.check = [this, &block] {
    const auto endChar = EndCharFromControls();
    if (!endChar) return false;
    const auto filter = FilterFromControls();
    if (!filter) return false;
    block.ifaceFmt = IfaceFmtFromControls();
    block.enables = EnablesFromControls();
    block.endChar = *endChar;
    // The reserved byte is always sent as 0.
    block.reserved = 0;
    block.filterStart = filter->first;
    block.filterEnd = filter->second;
    // Each count comes from the same text as its field, capped at the field size.
    block.nRemove = FieldCount(m_edRemove->text());
    block.remove = FieldFromText(m_edRemove->text());
    block.nPrefix = FieldCount(m_edPrefix->text());
    block.prefix = FieldFromText(m_edPrefix->text());
    block.nSuffix = FieldCount(m_edSuffix->text());
    block.suffix = FieldFromText(m_edSuffix->text());
    return true;
  };
  cmd.run = [this, &block](DevHandle h, ConnType type) {
    return readerlink::CmdIbtnWriteParams(h, type, block, Timeout(kShortCommandTimeoutMs));
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CIBtnDlg::OnBnClickedRestoreDefault() {
  PageCommand cmd;
  cmd.caption = Button(kIdRestoreDefault)->text();
  cmd.run = [this](DevHandle h, ConnType type) {
    return readerlink::CmdIbtnRestoreDefault(h, type, Timeout(kCommandTimeoutMs));
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CIBtnDlg::OnBnClickedReadParams() {
  IButtonParamBlock block;
  PageCommand cmd;
  cmd.caption = Button(kIdReadParams)->text();
  cmd.run = [this, &block](DevHandle h, ConnType type) {
    // run fills the local block, and onSuccess shows it through ShowBlock, so the controls change
    // only on success.
    return readerlink::CmdIbtnReadParams(h, type, block, Timeout(kShortCommandTimeoutMs));
  };
  cmd.onSuccess = [this, &block] { ShowBlock(block); };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CIBtnDlg::OnBnClickedGetDeviceId() {
  std::uint8_t high = 0, low = 0;
  PageCommand cmd;
  cmd.caption = Button(kIdGetDeviceId)->text();
  // The two bytes are filled by run and shown only when onSuccess runs.
  cmd.run = [this, &high, &low](DevHandle h, ConnType type) {
    return readerlink::CmdGetDeviceId(h, type, high, low, Timeout(kCommandTimeoutMs));
  };
  cmd.onSuccess = [this, &high, &low] { ShowDeviceId(high, low); };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

// The colour is stored in m_crCardText as well as applied to the edit's text palette, so it can be
// applied again later.
void CIBtnDlg::SetCardTextColor(const QColor& color) {
  m_crCardText = color;
  QPalette pal = m_edCardText->palette();
  pal.setColor(QPalette::Text, color);
  m_edCardText->setPalette(pal);
  m_edCardText->update();
}

void CIBtnDlg::OnIButtonFrame(const ReceivedFrame& frame) {
  // The frame bytes are handed over as a span without copying; the parser decides whether the
  // frame is empty, truncated or a full key.
  const IButtonKeyText key = ParseIButtonKeyFrame(
      readerlink::ConstByteSpan(reinterpret_cast<const std::uint8_t*>(frame.bytes.constData()),
                                static_cast<std::size_t>(frame.bytes.size())));
  if (key.outcome == IButtonKeyText::Outcome::Empty) {
    // One box at a time: a reader that keeps sending empty frames must not stack boxes without end.
    if (shortFrameBoxOpen_) {
      readerlink::WriteLog("iButton frame without key bytes dropped while its box is open");
      return;
    }
    shortFrameBoxOpen_ = true;
    GetUiSeams().MessageBox(m_pMainDlg, BoxIcon::None, AppTitle(), QStringLiteral("dataLen - 4<=0"));
    shortFrameBoxOpen_ = false;
    return;
  }
  // A truncated key is still shown, its first 255 bytes only; the log records that the rest was
  // cut.
  if (key.outcome == IButtonKeyText::Outcome::Truncated)
    readerlink::WriteLog("iButton key longer than 255 bytes: only its first 255 bytes are shown");
  m_pMainDlg->SetStatusText(key.removed ? QStringLiteral("iButton detached!!")
                                        : QStringLiteral("iButton read card ok !!"));
  // A detach frame and a read frame differ only in status text and colour; both replace the shown
  // key.
  const QColor color = key.removed ? kKeyRemovedColor : kKeyReadColor;
  m_lblCardHex->SetTextColor(color);
  m_lblCardHex->setText(QString::fromLatin1(key.hex));
  // The label elides what does not fit, so its tooltip carries the full hex text.
  m_lblCardHex->setToolTip(m_lblCardHex->text());
  SetCardTextColor(color);
  m_edCardText->setText(QString::fromLatin1(key.chars));
  m_edCardText->setCursorPosition(0);  // a long key reads from its start, as the hex label does
}
