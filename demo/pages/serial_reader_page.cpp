/*
 * Builds the serial reader page and moves the reader's settings between its controls and the
 * reader. Each control gets an objectName of "ctl" plus its number, and Check, Edit and Caption
 * find it again by that name; the baud rate list is the only control the page keeps a pointer to.
 * The version, read, apply, restore and baud rate handlers each fill a PageCommand and pass it to
 * RunPageCommand; the command's lambdas capture locals by reference. ShowParameterBlock maps the
 * block's bytes onto the controls, and BlockFromControls maps them back. Every change to the
 * reader's sentinels is handed to the main window through SetSentinels.
 */
#include "demo/pages/serial_reader_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/page_helpers.h"
#include "readerlink/rs_commands.h"

using readerlink::RsParameterBlock;

namespace {

// The most version characters shown; a longer version text is cut to this length.
constexpr std::size_t kVersionBuffer = 200;
// Size of the buffer a parameter read fills; a read only counts when it returns at least
// kRsParameterBlockSize bytes.
constexpr std::size_t kParamBuffer = 100;

// Gives a control the name that Check, Edit and Caption look it up by; a control created without
// it cannot be found by its number.
template <typename W>
W* Named(W* w, int id) {
  w->setObjectName(QStringLiteral("ctl%1").arg(id));
  return w;
}

// One character per byte, as the reader stores them (the edits take no character beyond that).
readerlink::Bytes Latin1Bytes(const QString& text, std::size_t max) {
  // The text is cut to max characters before it is converted, so with max 1 a sentinel edit gives
  // at most its first character.
  const QByteArray l1 = text.left(static_cast<qsizetype>(max)).toLatin1();
  return readerlink::Bytes(l1.begin(), l1.end());
}

// A prefix or suffix as the reader sent it: its clamped count, and no further than a zero byte.
QString AffixText(readerlink::ConstByteSpan bytes) {
  // Stops at the first zero byte, or at the span's end when there is none.
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), end - bytes.begin());
}

}  // namespace

// Builds every group first, then sets the defaults and connects the buttons; the defaults go
// through Edit and Check, which only find controls that already have their names.
CRsDlg::CRsDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {
  // Sentinels.
  auto* ssGroup = new QGroupBox(tr("SS ES option"), this);
  auto* ssGrid = new QGridLayout(ssGroup);
  auto* enableAll = Named(new QCheckBox(tr("Enable all"), ssGroup), kIdEnableAll);
  ssGrid->addWidget(enableAll, 0, 0, 1, 4);
  const QString ssCaptions[6] = {tr("track 1 SS"), tr("track 1 ES"), tr("track 2 SS"),
                                 tr("track 2 ES"), tr("track 3 SS"), tr("track 3 ES")};
  // Three rows of two sentinels: row 1 + i / 2, with the caption at column (i % 2) * 2 and the
  // edit beside it, so i = 3 (track 2 ES) sits at row 2, columns 2 and 3.
  for (int i = 0; i < 6; ++i) {
    auto* edit = Named(new QLineEdit(ssGroup), kSentinelIds[i]);
    // One character per sentinel, since the block holds one byte for each.
    edit->setMaxLength(1);
    InstallByteTextFilter(edit);
    edit->setMaximumWidth(40);
    const int row = 1 + i / 2;
    const int col = (i % 2) * 2;
    ssGrid->addWidget(new QLabel(ssCaptions[i], ssGroup), row, col);
    ssGrid->addWidget(edit, row, col + 1);
  }

  auto* outGroup = new QGroupBox(tr("Output track option"), this);
  auto* outBox = new QVBoxLayout(outGroup);
  outBox->addWidget(Named(new QCheckBox(tr("track 1 output"), outGroup), kIdTrack1Output));
  outBox->addWidget(Named(new QCheckBox(tr("track 2 output"), outGroup), kIdTrack2Output));
  outBox->addWidget(Named(new QCheckBox(tr("track 3 output"), outGroup), kIdTrack3Output));

  auto* crGroup = new QGroupBox(tr("CR option"), this);
  auto* crBox = new QVBoxLayout(crGroup);
  crBox->addWidget(Named(new QCheckBox(tr("track 1 CR"), crGroup), kIdTrack1Cr));
  crBox->addWidget(Named(new QCheckBox(tr("track 2 CR"), crGroup), kIdTrack2Cr));
  crBox->addWidget(Named(new QCheckBox(tr("track 3 CR"), crGroup), kIdTrack3Cr));
  crBox->addWidget(Named(new QCheckBox(tr("packet CR"), crGroup), kIdPacketCr));

  auto* buzzerGroup = new QGroupBox(tr("Buzzer option"), this);
  auto* buzzerBox = new QVBoxLayout(buzzerGroup);
  buzzerBox->addWidget(Named(new QCheckBox(tr("buzzer enable"), buzzerGroup), kIdBuzzerEnable));
  buzzerBox->addWidget(Named(new QCheckBox(tr("read ok beep"), buzzerGroup), kIdReadOkBeep));
  buzzerBox->addWidget(Named(new QCheckBox(tr("read fail beep"), buzzerGroup), kIdReadFailBeep));

  auto* portGroup = new QGroupBox(tr("RS232 port option"), this);
  auto* portGrid = new QGridLayout(portGroup);
  portGrid->addWidget(Named(new QCheckBox(tr("DTS"), portGroup), kIdDts), 0, 0);
  portGrid->addWidget(Named(new QCheckBox(tr("DTR"), portGroup), kIdDtr), 0, 1);
  portGrid->addWidget(new QLabel(tr("baudrate"), portGroup), 1, 0);
  m_cbBaudRate = Named(new QComboBox(portGroup), kIdBaudRate);
  for (int rate : kBaudRates) m_cbBaudRate->addItem(QString::number(rate));
  portGrid->addWidget(m_cbBaudRate, 1, 1);
  auto* setBaud = Named(new QPushButton(tr("set baudrate"), portGroup), kIdSetBaudRate);
  portGrid->addWidget(setBaud, 2, 0, 1, 2);

  auto* affixGroup = new QGroupBox(tr("Prefix and suffix option"), this);
  auto* affixGrid = new QGridLayout(affixGroup);
  auto* prefixCheck = Named(new QCheckBox(tr("Prefixx string(max: 30)"), affixGroup), kIdPrefixCheck);
  auto* suffixCheck = Named(new QCheckBox(tr("suffix string(max: 30)"), affixGroup), kIdSuffixCheck);
  auto* prefix = Named(new QLineEdit(affixGroup), kIdPrefix);
  auto* suffix = Named(new QLineEdit(affixGroup), kIdSuffix);
  // Both affix edits are capped at the block's affix size and stay disabled until their check box
  // is clicked.
  for (QLineEdit* e : {prefix, suffix}) {
    e->setMaxLength(static_cast<int>(readerlink::kRsAffixMax));
    InstallByteTextFilter(e);
    e->setEnabled(false);
  }
  affixGrid->addWidget(prefixCheck, 0, 0);
  affixGrid->addWidget(prefix, 1, 0);
  affixGrid->addWidget(suffixCheck, 2, 0);
  affixGrid->addWidget(suffix, 3, 0);

  auto* powerGroup = new QGroupBox(tr("power option"), this);
  auto* powerBox = new QVBoxLayout(powerGroup);
  auto* normalPower =
      Named(new QRadioButton(tr("normal power supply(Current >= 200ma)"), powerGroup), kIdNormalPower);
  auto* linePower =
      Named(new QRadioButton(tr("steal power from RS232(current <=10ma)"), powerGroup), kIdLinePower);
  // They only show what the reader reports.
  normalPower->setEnabled(false);
  linePower->setEnabled(false);
  powerBox->addWidget(normalPower);
  powerBox->addWidget(linePower);

  auto* getVersion = Named(new QPushButton(tr("get version"), this), kIdGetVersion);
  auto* getParameter = Named(new QPushButton(tr("get parameter"), this), kIdGetParameter);
  auto* apply = Named(new QPushButton(tr("applcate current option"), this), kIdApplyOptions);
  auto* restore = Named(new QPushButton(tr("restore default"), this), kIdRestoreDefault);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {getVersion, getParameter, apply, restore}) buttons->addWidget(b);
  buttons->addStretch(1);

  auto* grid = new QGridLayout(this);
  grid->addWidget(ssGroup, 0, 0);
  grid->addWidget(outGroup, 0, 1);
  grid->addWidget(crGroup, 0, 2);
  grid->addWidget(buzzerGroup, 1, 0);
  grid->addWidget(portGroup, 1, 1);
  grid->addWidget(affixGroup, 1, 2);
  grid->addWidget(powerGroup, 2, 0, 1, 2);
  // The command buttons fill column 3 across all three rows.
  grid->addLayout(buttons, 0, 3, 3, 1);
  grid->setRowStretch(3, 1);

  // Defaults until the reader is read.
  enableAll->setChecked(true);
  const char* sentinels[6] = {"%", "?", ";", "?", "+", "?"};
  // These six texts match kDefaultSentinels.
  for (int i = 0; i < 6; ++i) Edit(kSentinelIds[i])->setText(QString::fromLatin1(sentinels[i]));
  for (int id : {kIdTrack1Output, kIdTrack2Output, kIdTrack3Output, kIdBuzzerEnable, kIdReadOkBeep,
                 kIdReadFailBeep, kIdPacketCr, kIdDtr, kIdDts})
    Check(id)->setChecked(true);
  // DTR and DTS stay checked and cannot be changed; BlockFromControls does not read them.
  Check(kIdDtr)->setEnabled(false);
  Check(kIdDts)->setEnabled(false);
  // Index 1 of kBaudRates is 9600.
  if (m_cbBaudRate->count() >= 2) m_cbBaudRate->setCurrentIndex(1);
  normalPower->setChecked(true);

  // Only clicks are connected, so the setChecked calls in ShowParameterBlock do not run these
  // handlers; that method sets the matching enabled states itself.
  connect(prefixCheck, &QCheckBox::clicked, this, &CRsDlg::OnBnClickedPrefixCheck);
  connect(suffixCheck, &QCheckBox::clicked, this, &CRsDlg::OnBnClickedSuffixCheck);
  connect(enableAll, &QCheckBox::clicked, this, &CRsDlg::OnBnClickedEnableAll);
  connect(Check(kIdBuzzerEnable), &QCheckBox::clicked, this, &CRsDlg::OnBnClickedBuzzerEnable);
  connect(getVersion, &QPushButton::clicked, this, &CRsDlg::OnBnClickedGetVersion);
  connect(getParameter, &QPushButton::clicked, this, &CRsDlg::OnBnClickedGetParameter);
  connect(apply, &QPushButton::clicked, this, &CRsDlg::OnBnClickedApplyOptions);
  connect(restore, &QPushButton::clicked, this, &CRsDlg::OnBnClickedRestoreDefault);
  connect(setBaud, &QPushButton::clicked, this, &CRsDlg::OnBnClickedSetBaudrate);
}

QCheckBox* CRsDlg::Check(int id) const {
  return findChild<QCheckBox*>(QStringLiteral("ctl%1").arg(id));
}

QLineEdit* CRsDlg::Edit(int id) const {
  return findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
}

// The text of the push button with that number, used as the command caption; empty when no such
// button exists.
QString CRsDlg::Caption(int id) const {
  auto* b = findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
  return b ? b->text() : QString();
}

// Passes the six bytes in block order: track 1 start and end, then track 2, then track 3.
void CRsDlg::SetSentinels(const std::array<std::uint8_t, 6>& s) {
  m_pMainDlg->SetTrackSentinels(s[0], s[1], s[2], s[3], s[4], s[5]);
}

// On failure the status bar shows the failure text and false is returned; on success the version
// goes to the main window's version label. It uses the shorter detect time-out.
bool CRsDlg::DetectReader() {
  // Runs inside the main window's port handler, which holds the receive thread stopped.
  std::string version, tx, rx;
  const int r = readerlink::CmdComGetVersion(m_pMainDlg->m_hDevice, version, timeouts_.detect, tx, rx);
  if (r != 0) {
    m_pMainDlg->SetStatusText(MakeResultText(QString(), false));
    return false;
  }
  m_pMainDlg->SetStatusText(tr("Check the success of the card reader version"));
  m_pMainDlg->m_lblVersion->setText(
      QString::fromLatin1(version.data(), static_cast<qsizetype>(version.size())));
  return true;
}

// The run lambda fills version and onSuccess shows it; both capture the local by reference, so
// they are only valid while RunPageCommand runs.
void CRsDlg::OnBnClickedGetVersion() {
  std::string version;
  PageCommand cmd;
  cmd.caption = Caption(kIdGetVersion);
  cmd.run = [&](readerlink::DevHandle h, readerlink::ConnType) {
    std::string tx, rx;
    return readerlink::CmdComGetVersion(h, version, timeouts_.command, tx, rx) == 0
               ? readerlink::ResultOk
               : readerlink::ResultFailed;
  };
  cmd.onSuccess = [&] {
    m_pMainDlg->m_lblVersion->setText(QString::fromLatin1(
        version.data(), static_cast<qsizetype>(std::min(version.size(), kVersionBuffer))));
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CRsDlg::OnBnClickedGetParameter() {
  // Zeroed, so bytes the reader did not send read as zero.
  std::array<std::uint8_t, kParamBuffer> buf{};
  int len = 0;
  PageCommand cmd;
  cmd.caption = Caption(kIdGetParameter);
  cmd.run = [&](readerlink::DevHandle h, readerlink::ConnType) {
    std::string tx, rx;
    if (readerlink::CmdComGetParams(h, buf, &len, timeouts_.command, tx, rx) != 0)
      return readerlink::ResultFailed;
    // A block cut short would show zeros as settings; it counts as a failed read.
    if (len < static_cast<int>(readerlink::kRsParameterBlockSize)) return readerlink::ResultFailed;
    return readerlink::ResultOk;
  };
  // Only the first kRsParameterBlockSize bytes are decoded; any further bytes in buf are ignored.
  cmd.onSuccess = [&] {
    ShowParameterBlock(
        RsParameterBlock::Decode(readerlink::ConstByteSpan(buf).first(readerlink::kRsParameterBlockSize)));
  };
  // On any result other than ResultOk the main window goes back to the default sentinels, because
  // the reader's own are not known.
  if (RunPageCommand(*m_pMainDlg, this, cmd) != readerlink::ResultOk) SetSentinels(kDefaultSentinels);
}

// The block is built and encoded once before the command, so the bytes sent and the sentinels
// passed on afterwards always agree.
void CRsDlg::OnBnClickedApplyOptions() {
  const RsParameterBlock block = BlockFromControls();
  const auto wire = block.Encode();
  PageCommand cmd;
  cmd.caption = Caption(kIdApplyOptions);
  cmd.run = [&](readerlink::DevHandle h, readerlink::ConnType) {
    std::string tx, rx;
    return readerlink::CmdComSetParams(h, wire, timeouts_.command, tx, rx) == 0 ? readerlink::ResultOk
                                                                                : readerlink::ResultFailed;
  };
  cmd.onSuccess = [&] {
    GetUiSeams().MessageBox(this, BoxIcon::Information, QStringLiteral("Information"),
                            MakeResultText(cmd.caption, true));
    // With "Enable all" off the block carries no sentinels, and the main window keeps the ones it
    // had.
    if (Check(kIdEnableAll)->isChecked())
      SetSentinels({block.ss1, block.es1, block.ss2, block.es2, block.ss3, block.es3});
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CRsDlg::OnBnClickedRestoreDefault() {
  PageCommand cmd;
  cmd.caption = Caption(kIdRestoreDefault);
  cmd.run = [&](readerlink::DevHandle h, readerlink::ConnType) {
    std::string tx, rx;
    return readerlink::CmdComRestoreDefault(h, timeouts_.command, tx, rx) == 0 ? readerlink::ResultOk
                                                                               : readerlink::ResultFailed;
  };
  // The reader's sentinels are the factory ones now; the controls keep what they showed.
  cmd.onSuccess = [&] { SetSentinels(kDefaultSentinels); };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

void CRsDlg::OnBnClickedSetBaudrate() {
  int rate = 0;
  PageCommand cmd;
  cmd.caption = Caption(kIdSetBaudRate);
  // Runs before the command. No selection stops it; an index past the table falls back to 9600.
  // For example, index 4 sends 115200.
  cmd.check = [&] {
    const int idx = m_cbBaudRate->currentIndex();
    if (idx < 0) return false;
    rate = idx < static_cast<int>(kBaudRates.size()) ? kBaudRates[static_cast<std::size_t>(idx)] : 9600;
    return true;
  };
  // Only the reader changes its rate: the open port keeps its own, so the user reopens it at the new one.
  cmd.run = [&](readerlink::DevHandle h, readerlink::ConnType) {
    std::string tx, rx;
    return readerlink::CmdComSetBaudRate(h, rate, timeouts_.baudRate, tx, rx) == 0 ? readerlink::ResultOk
                                                                                   : readerlink::ResultFailed;
  };
  RunPageCommand(*m_pMainDlg, this, cmd);
}

// Only enables or disables the edits. Their text stays, and BlockFromControls ignores it while the
// box is off.
void CRsDlg::OnBnClickedEnableAll() {
  const bool on = Check(kIdEnableAll)->isChecked();
  for (int id : kSentinelIds) Edit(id)->setEnabled(on);
}

// Turning the buzzer off also clears both beep boxes; turning it on only enables them, still
// unchecked.
void CRsDlg::OnBnClickedBuzzerEnable() {
  const bool on = Check(kIdBuzzerEnable)->isChecked();
  for (int id : {kIdReadOkBeep, kIdReadFailBeep}) {
    Check(id)->setEnabled(on);
    if (!on) Check(id)->setChecked(false);
  }
}

void CRsDlg::OnBnClickedPrefixCheck() {
  Edit(kIdPrefix)->setEnabled(Check(kIdPrefixCheck)->isChecked());
}

void CRsDlg::OnBnClickedSuffixCheck() {
  Edit(kIdSuffix)->setEnabled(Check(kIdSuffixCheck)->isChecked());
}

void CRsDlg::ShowParameterBlock(const RsParameterBlock& b) {
  // 0x00 selects normal power and kRsPowerFromLine selects line power; any other byte leaves the
  // radio buttons as they were.
  if (b.power == 0x00)
    findChild<QRadioButton*>(QStringLiteral("ctl%1").arg(kIdNormalPower))->setChecked(true);
  else if (b.power == readerlink::kRsPowerFromLine)
    findChild<QRadioButton*>(QStringLiteral("ctl%1").arg(kIdLinePower))->setChecked(true);

  // When all six sentinels are kRsNoSentinel, the edits are disabled but keep their old text, and
  // the main window's sentinels are left alone. Otherwise each edit shows its byte (empty for
  // kRsNoSentinel or 0), and all six go to the main window.
  const std::array<std::uint8_t, 6> sentinels = readerlink::SingleSentinels(b);
  const bool noneSent = std::all_of(sentinels.begin(), sentinels.end(),
                                    [](std::uint8_t s) { return s == readerlink::kRsNoSentinel; });
  Check(kIdEnableAll)->setChecked(!noneSent);
  for (std::size_t i = 0; i < sentinels.size(); ++i) {
    QLineEdit* e = Edit(kSentinelIds[i]);
    e->setEnabled(!noneSent);
    if (noneSent) continue;
    const std::uint8_t s = sentinels[i];
    e->setText(s == readerlink::kRsNoSentinel || s == 0 ? QString() : QString(QChar(s)));
  }
  if (!noneSent) SetSentinels(sentinels);

  // Bits 0 to 2 of trackOutput are tracks 1 to 3. In crBits the order is reversed: track 1 is 0x08
  // and the packet CR is 0x01.
  Check(kIdTrack1Output)->setChecked(b.trackOutput & 0x01);
  Check(kIdTrack2Output)->setChecked(b.trackOutput & 0x02);
  Check(kIdTrack3Output)->setChecked(b.trackOutput & 0x04);
  Check(kIdTrack1Cr)->setChecked(b.crBits & 0x08);
  Check(kIdTrack2Cr)->setChecked(b.crBits & 0x04);
  Check(kIdTrack3Cr)->setChecked(b.crBits & 0x02);
  Check(kIdPacketCr)->setChecked(b.crBits & 0x01);

  // The baud code is a digit, so '2' selects index 2 (19200). A byte below '0' clears the
  // selection, and a digit beyond the list leaves the current selection.
  if (b.baudCode < '0')
    m_cbBaudRate->setCurrentIndex(-1);
  else if (b.baudCode - '0' < m_cbBaudRate->count())
    m_cbBaudRate->setCurrentIndex(b.baudCode - '0');

  // Bit 0 enables the buzzer and gates the two beep boxes; bits 1 and 2 check those boxes even
  // when bit 0 is clear.
  const bool buzzer = b.buzzer & 0x01;
  Check(kIdBuzzerEnable)->setChecked(buzzer);
  Check(kIdReadOkBeep)->setEnabled(buzzer);
  Check(kIdReadFailBeep)->setEnabled(buzzer);
  Check(kIdReadOkBeep)->setChecked(b.buzzer & 0x02);
  Check(kIdReadFailBeep)->setChecked(b.buzzer & 0x04);

  // Each affix edit shows its text whether or not that affix is turned on.
  Check(kIdPrefixCheck)->setChecked(b.prefixOn != 0);
  Edit(kIdPrefix)->setEnabled(b.prefixOn != 0);
  Edit(kIdPrefix)->setText(AffixText(b.PrefixBytes()));
  Check(kIdSuffixCheck)->setChecked(b.suffixOn != 0);
  Edit(kIdSuffix)->setEnabled(b.suffixOn != 0);
  Edit(kIdSuffix)->setText(AffixText(b.SuffixBytes()));
}

RsParameterBlock CRsDlg::BlockFromControls() const {
  RsParameterBlock b;
  const auto* linePower = findChild<QRadioButton*>(QStringLiteral("ctl%1").arg(kIdLinePower));
  b.power = linePower->isChecked() ? readerlink::kRsPowerFromLine : 0x00;

  std::array<std::uint8_t, 6> s;
  // Every sentinel starts as kRsNoSentinel. With "Enable all" off all six stay that way, and an
  // empty edit leaves its own that way.
  s.fill(readerlink::kRsNoSentinel);
  if (Check(kIdEnableAll)->isChecked()) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const readerlink::Bytes c = Latin1Bytes(Edit(kSentinelIds[i])->text(), 1);
      if (!c.empty()) s[i] = c[0];
    }
  }
  readerlink::SetSingleSentinels(b, s);

  // The track bits are added to the character '0', so tracks 1 and 3 give '0' + 5 = '5'. The low
  // three bits of '0' are zero, so ShowParameterBlock's bit tests still read the tracks.
  b.trackOutput = static_cast<std::uint8_t>('0' + (Check(kIdTrack1Output)->isChecked() ? 1 : 0) +
                                            (Check(kIdTrack2Output)->isChecked() ? 2 : 0) +
                                            (Check(kIdTrack3Output)->isChecked() ? 4 : 0));
  // For example, track 1 CR plus packet CR gives 8 + 1 = 9.
  b.crBits = static_cast<std::uint8_t>(
      (Check(kIdTrack1Cr)->isChecked() ? 8 : 0) + (Check(kIdTrack2Cr)->isChecked() ? 4 : 0) +
      (Check(kIdTrack3Cr)->isChecked() ? 2 : 0) + (Check(kIdPacketCr)->isChecked() ? 1 : 0));
  const int idx = m_cbBaudRate->currentIndex();
  // Falls back to '1' both when nothing is selected and when RsBaudCode has no code for the rate.
  b.baudCode = idx >= 0 && idx < static_cast<int>(kBaudRates.size())
                   ? readerlink::RsBaudCode(kBaudRates[static_cast<std::size_t>(idx)]).value_or('1')
                   : std::uint8_t{'1'};
  b.buzzer = static_cast<std::uint8_t>((Check(kIdBuzzerEnable)->isChecked() ? 1 : 0) +
                                       (Check(kIdReadOkBeep)->isChecked() ? 2 : 0) +
                                       (Check(kIdReadFailBeep)->isChecked() ? 4 : 0));
  // Texts and counts go out whether or not their boxes are checked.
  b.prefixOn = Check(kIdPrefixCheck)->isChecked() ? 1 : 0;
  b.SetPrefix(Latin1Bytes(Edit(kIdPrefix)->text(), readerlink::kRsAffixMax));
  b.suffixOn = Check(kIdSuffixCheck)->isChecked() ? 1 : 0;
  b.SetSuffix(Latin1Bytes(Edit(kIdSuffix)->text(), readerlink::kRsAffixMax));
  return b;
}
