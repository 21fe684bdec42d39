/*
 * A modal dialog that finds a Dallas key reader, reads its firmware version and settings, lets the
 * user edit them, writes them back and runs a timed serial test read. The reader is looked for
 * first on every configured serial port at 9600 baud, then as a HID interface that carries its
 * settings in feature reports. The constructor builds the controls and then runs OnInitDialog, so
 * an unreachable or refused reader is dealt with before the dialog can be shown. m_settings is the
 * shared model: UpdateData(true) copies the controls into it, UpdateData(false) copies it back,
 * and the enable rules read it after each copy. OpenPort reopens the port by its stored name on
 * demand, and each exchange, setting or test closes it again when done.
 */
#include "configutil/ibutton_setup_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "configutil/config_seams.h"
#include "configutil/dallas_setting.h"
#include "configutil/firmware_update.h"
#include "configutil/reader_ids_box.h"
#include "readerlink/clock.h"
#include "readerlink/device_ids.h"
#include "readerlink/reader_interfaces.h"

namespace {

using D = CDallasSetupDlg;
// Shown in the window title with the minor number padded to two digits, so this reads "VER 1.00".
constexpr int kVersionMajor = 1, kVersionMinor = 0;
// Used both for probing each serial port and for every later reopen by OpenPort.
constexpr unsigned kBaud = 9600;
// The same value sets the progress bar range and is handed to SendDallasSetting, so its steps fill
// the bar exactly.
constexpr int kSettingProgressMax = 10;
// The feature report is read into a zeroed buffer of this size; the settings are applied only when
// the returned count reaches dallas::kHidConfigLength.
constexpr std::size_t kFeatureBuffer = 128;

// Control ids switched on or off together by the enable rules; kFormatGroup is handled apart
// because it stays off in HID mode.
constexpr std::initializer_list<int> kAffixGroup = {D::IDC_PREFIX, D::IDC_SUFFIX, D::IDC_PREFIX_TEXT,
                                                    D::IDC_SUFFIX_TEXT, D::IDC_CR};
constexpr std::initializer_list<int> kRemovalGroup = {D::IDC_REMOVAL_ENABLE, D::IDC_REMOVAL_DEFAULT,
                                                      D::IDC_REMOVAL_USER, D::IDC_REMOVAL_TEXT};
constexpr std::initializer_list<int> kFormatGroup = {D::IDC_ASCII, D::IDC_HEX};

// Every control is tagged this way so Control can find it by id alone; for example, id 7 becomes
// "ctl7".
QString ObjectName(int id) {
  return QStringLiteral("ctl%1").arg(id);
}

// QString::toLatin1 turns characters outside Latin-1 into '?', so such typed text reaches the
// settings as '?'.
std::string Latin1(const QString& s) {
  return s.toLatin1().toStdString();
}

// The explicit length keeps any zero bytes inside the string instead of stopping at the first one.
QString FromLatin1(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// Controls must exist before OnInitDialog, which looks every one of them up by object name.
CDallasSetupDlg::CDallasSetupDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(ObjectName(IDD));
  BuildControls();
  OnInitDialog();
}

CDallasSetupDlg::~CDallasSetupDlg() = default;

// refused_ is set only when the firmware is too old; the dialog then returns Rejected without ever
// appearing.
int CDallasSetupDlg::exec() {
  if (refused_) return QDialog::Rejected;
  return QDialog::exec();
}

// Blocks show() the same way exec() is blocked; hiding is still passed through.
void CDallasSetupDlg::setVisible(bool visible) {
  if (visible && refused_) return;
  QDialog::setVisible(visible);
}

// Returns null when no child has that id; Enable and EnableAll tolerate that, the casting callers
// do not.
QWidget* CDallasSetupDlg::Control(int id) const {
  return findChild<QWidget*>(ObjectName(id));
}

void CDallasSetupDlg::BuildControls() {
  // Gives a widget its "ctl<id>" name and hands the same pointer back, so construction can be
  // chained.
  auto named = [](auto* w, int id) {
    w->setObjectName(ObjectName(id));
    return w;
  };
  auto button = [&](int id, const QString& text, void (CDallasSetupDlg::*handler)()) {
    auto* b = named(new QPushButton(text), id);
    // Keeps Enter typed in a line edit from pressing one of these buttons.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return b;
  };
  auto clicked = [&](QAbstractButton* b, void (CDallasSetupDlg::*handler)()) {
    connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    return b;
  };
  // The length limit caps how many characters the user can type into the text.
  auto edit = [&](int id, int max) {
    auto* e = named(new QLineEdit, id);
    e->setMaxLength(max);
    return e;
  };

  auto* enableBox = new QGroupBox(tr("Dallas Enable"));
  auto* enableLayout = new QHBoxLayout(enableBox);
  // Button ids 0 and 1 are what UpdateData compares checkedId() against, so Enable must stay id 1.
  enableGroup_ = new QButtonGroup(this);
  auto* disable = named(new QRadioButton(tr("Disable")), IDC_DISABLE);
  auto* enable = named(new QRadioButton(tr("Enable")), IDC_ENABLE);
  enableGroup_->addButton(disable, 0);
  enableGroup_->addButton(enable, 1);
  clicked(disable, &CDallasSetupDlg::OnBnClickedDisable);
  clicked(enable, &CDallasSetupDlg::OnBnClickedEnable);
  enableLayout->addWidget(disable);
  enableLayout->addWidget(enable);

  auto* formatBox = new QGroupBox(tr("Data Format Setting"));
  auto* formatGrid = new QGridLayout(formatBox);
  formatGrid->addWidget(
      clicked(named(new QCheckBox(tr("Prefix")), IDC_PREFIX), &CDallasSetupDlg::OnBnClickedPrefix), 0, 0);
  formatGrid->addWidget(edit(IDC_PREFIX_TEXT, static_cast<int>(dallas::kMaxAffix)), 0, 1);
  formatGrid->addWidget(
      clicked(named(new QCheckBox(tr("Suffix")), IDC_SUFFIX), &CDallasSetupDlg::OnBnClickedSuffix), 1, 0);
  formatGrid->addWidget(edit(IDC_SUFFIX_TEXT, static_cast<int>(dallas::kMaxAffix)), 1, 1);
  formatGrid->addWidget(named(new QCheckBox(tr("CR")), IDC_CR), 2, 0);

  auto* removalBox = new QGroupBox(tr("Removal Code"));
  auto* removalGrid = new QGridLayout(removalBox);
  removalGroup_ = new QButtonGroup(this);
  auto* removalDefault = named(new QRadioButton(tr("Default ( 0000000000 )")), IDC_REMOVAL_DEFAULT);
  auto* removalUser = named(new QRadioButton(tr("User define")), IDC_REMOVAL_USER);
  removalGroup_->addButton(removalDefault, 0);
  removalGroup_->addButton(removalUser, 1);
  clicked(removalDefault, &CDallasSetupDlg::OnBnClickedRemovalDefault);
  clicked(removalUser, &CDallasSetupDlg::OnBnClickedRemovalUser);
  removalGrid->addWidget(clicked(named(new QCheckBox(tr("Enable")), IDC_REMOVAL_ENABLE),
                                 &CDallasSetupDlg::OnBnClickedRemovalEnable),
                         0, 0);
  removalGrid->addWidget(removalDefault, 1, 0, 1, 2);
  removalGrid->addWidget(removalUser, 2, 0);
  removalGrid->addWidget(edit(IDC_REMOVAL_TEXT, static_cast<int>(dallas::kMaxRemoval)), 2, 1);

  auto* serialFormatBox = new QGroupBox(tr("Serial Data Format"));
  auto* serialFormatLayout = new QHBoxLayout(serialFormatBox);
  // This group has no click handlers; its choice is only read by UpdateData, with ASCII as id 1.
  formatGroup_ = new QButtonGroup(this);
  auto* hex = named(new QRadioButton(tr("HEX")), IDC_HEX);
  auto* ascii = named(new QRadioButton(tr("ASCII")), IDC_ASCII);
  formatGroup_->addButton(hex, 0);
  formatGroup_->addButton(ascii, 1);
  serialFormatLayout->addWidget(hex);
  serialFormatLayout->addWidget(ascii);

  auto* settingBox = new QGroupBox(tr("Setting"));
  auto* settingLayout = new QGridLayout(settingBox);
  settingLayout->addWidget(enableBox, 0, 0);
  settingLayout->addWidget(serialFormatBox, 0, 1);
  settingLayout->addWidget(formatBox, 1, 0);
  settingLayout->addWidget(removalBox, 1, 1);

  auto* right = new QVBoxLayout;
  auto* versionBox = new QGroupBox(tr("F/W VER"));
  auto* versionLayout = new QVBoxLayout(versionBox);
  auto* version = named(new QLabel(tr("Static")), IDC_VERSION);
  // Plain text keeps text from the device from being read as rich-text markup.
  version->setTextFormat(Qt::PlainText);  // device data
  version->setMinimumWidth(150);
  versionLayout->addWidget(version);
  right->addWidget(versionBox);
  auto* buttonsBox = new QGroupBox(tr("Setting"));
  auto* buttonsLayout = new QVBoxLayout(buttonsBox);
  buttonsLayout->addWidget(
      button(IDC_FACTORY_SETTING, tr("Factory Setting"), &CDallasSetupDlg::OnBnClickedFactorySetting));
  buttonsLayout->addWidget(button(IDC_SETTING, tr("Setting"), &CDallasSetupDlg::OnBnClickedSetting));
  right->addWidget(buttonsBox);
  // Never shown; it is only enabled when a test starts and disabled by DisableEverything.
  auto* hidden = named(new QLineEdit, IDC_HIDDEN_EDIT);
  hidden->setVisible(false);
  right->addWidget(hidden);
  right->addStretch();

  auto* top = new QHBoxLayout;
  top->addWidget(settingBox, 1);
  top->addLayout(right);

  auto* bottom = new QHBoxLayout;
  testOutput_ = named(new QPlainTextEdit, IDC_TEST_OUTPUT);
  testOutput_->setReadOnly(true);
  testOutput_->setFixedHeight(90);
  bottom->addWidget(testOutput_, 1);
  auto* bottomButtons = new QVBoxLayout;
  auto* test = button(IDC_TEST, tr("TEST(SERIAL)"), &CDallasSetupDlg::OnBnClickedTest);
  // Starts disabled and is enabled only at the end of a successful serial setup.
  test->setEnabled(false);
  bottomButtons->addWidget(test);
  bottomButtons->addWidget(button(IDC_CLEAR, tr("CLEAR"), &CDallasSetupDlg::OnBnClickedClear));
  bottomButtons->addWidget(button(IDC_EXIT, tr("EXIT"), &CDallasSetupDlg::OnBnClickedExit));
  bottom->addLayout(bottomButtons);

  progress_ = named(new QProgressBar, IDC_PROGRESS);
  progress_->setTextVisible(false);
  // The bar stays at 0 except while SendDallasSetting is writing settings; EndSetting resets it.
  progress_->setRange(0, kSettingProgressMax);
  progress_->setValue(0);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(bottom);
  layout->addWidget(progress_);

  // Parented to the dialog; while running, each timeout lets OnTimer drain the port into the test
  // output.
  testTimer_ = new QTimer(this);
  connect(testTimer_, &QTimer::timeout, this, &CDallasSetupDlg::OnTimer);
}

void CDallasSetupDlg::Enable(int id, bool on) {
  if (QWidget* w = Control(id)) w->setEnabled(on);
}

void CDallasSetupDlg::EnableAll(std::initializer_list<int> ids, bool on) {
  for (int id : ids) Enable(id, on);
}

void CDallasSetupDlg::SetVersionText(const QString& text) {
  // The reader's texts end their lines with CR LF; a label breaks at LF alone.
  qobject_cast<QLabel*>(Control(IDC_VERSION))->setText(QString(text).remove('\r'));
}

// ---- Data exchange ----

void CDallasSetupDlg::UpdateData(bool save) {
  // Both lambdas cast the found widget and are dereferenced directly, so every id used here must
  // exist with that type.
  auto box = [this](int id) { return qobject_cast<QCheckBox*>(Control(id)); };
  auto edit = [this](int id) { return qobject_cast<QLineEdit*>(Control(id)); };
  dallas::Settings& s = m_settings;
  if (save) {
    // checkedId() is -1 when no button is checked, which reads here as disabled; the same holds
    // for the format and removal groups.
    s.enabled = enableGroup_->checkedId() == 1;
    s.prefixOn = box(IDC_PREFIX)->isChecked();
    s.prefix = Latin1(edit(IDC_PREFIX_TEXT)->text());
    s.suffixOn = box(IDC_SUFFIX)->isChecked();
    s.suffix = Latin1(edit(IDC_SUFFIX_TEXT)->text());
    s.cr = box(IDC_CR)->isChecked();
    s.ascii = formatGroup_->checkedId() == 1;
    s.removalOn = box(IDC_REMOVAL_ENABLE)->isChecked();
    s.removalUser = removalGroup_->checkedId() == 1;
    s.removal = Latin1(edit(IDC_REMOVAL_TEXT)->text());
    return;
  }
  // Load direction: controls take their state from m_settings, and the text edits get the stored
  // bytes as Latin-1.
  enableGroup_->button(s.enabled ? 1 : 0)->setChecked(true);
  box(IDC_PREFIX)->setChecked(s.prefixOn);
  edit(IDC_PREFIX_TEXT)->setText(FromLatin1(s.prefix));
  box(IDC_SUFFIX)->setChecked(s.suffixOn);
  edit(IDC_SUFFIX_TEXT)->setText(FromLatin1(s.suffix));
  box(IDC_CR)->setChecked(s.cr);
  formatGroup_->button(s.ascii ? 1 : 0)->setChecked(true);
  box(IDC_REMOVAL_ENABLE)->setChecked(s.removalOn);
  removalGroup_->button(s.removalUser ? 1 : 0)->setChecked(true);
  edit(IDC_REMOVAL_TEXT)->setText(FromLatin1(s.removal));
  // The display drops CR so CR LF shows as one line break; it is rewritten and scrolled to the end
  // only when the text changed.
  const QString shown = QString(m_strTestText).remove('\r');
  if (testOutput_->toPlainText() != shown) {
    testOutput_->setPlainText(shown);
    testOutput_->verticalScrollBar()->setValue(testOutput_->verticalScrollBar()->maximum());
  }
}

// ---- Finding and reading the reader ----

int CDallasSetupDlg::ProbeReader() {
  // Returns 1 with portName_ set when a reader answers, else -1, with hidRefusal_ filled only if a
  // HID node was found but not opened.
  hidRefusal_.clear();
  const dallas::Timings& t = dallas::GetTimings();
  const dallas::Bytes probe = dallas::Request(dallas::kProbe, dallas::kQueryArg);
  const std::vector<std::string> ports = GetConfigSeams().SerialPorts();
  m_port.SetHidMode(false);
  // Every port is tried in each of t.probePasses passes; a port that fails to open or answer is
  // closed and followed by a pause.
  for (int pass = 0; pass < t.probePasses; ++pass) {
    for (const std::string& path : ports) {
      if (m_port.Open(path, kBaud)) {
        readerlink::GetClock().Pause(t.probeOpenPause);
        // Bytes from before the probe are no answer to it.
        while (m_port.Queue().TryGet()) {
        }
        // Only a fully written probe counts, and a zero result from WaitAck is taken as the
        // acknowledgement.
        if (m_port.Write(probe) == static_cast<int>(probe.size()) &&
            firmware::WaitAck(m_port, t.probeAckWindow) == 0) {
          // The port is left open and its path kept so OpenPort can reopen it later by name.
          portName_ = path;
          return 1;
        }
      }
      m_port.Close();
      readerlink::GetClock().Pause(t.probeClosedPause);
    }
  }
  // HID is searched only after every serial pass has failed.
  const auto ids = readerlink::ReaderIdsOf(readerlink::ReaderFamily::McrIbtn);
  // Only the reader's own interface (settings in feature reports), never a keyboard interface beside it.
  const readerlink::ReaderInterfaces readers =
      readerlink::FindReaderInterfaces(ids, readerlink::ReaderProtocol::Feature);
  // The first found interface is taken; the loop returns on it.
  for (const readerlink::HidDeviceInfo& info : readers.found) {
    portName_ = info.path;
    // The release number's high and low bytes become two hex digits each; for example, 0x0102
    // shows as "VER 01.02".
    SetVersionText(tr("TKA-310 (USB)\r\nVER %1.%2")
                       .arg(info.releaseNumber >> 8, 2, 16, QChar('0'))
                       .arg(info.releaseNumber & 0xFF, 2, 16, QChar('0'))
                       .toUpper());
    // In HID mode ReadFrame refuses to read, so only the feature-report path below is used.
    m_port.SetHidMode(true);
    return 1;
  }
  // Present but not permitted is not "no reader": the user is told which node, why, and what to do.
  if (!readers.refused.empty()) {
    // Only the first refused node is reported, even when several were refused.
    const readerlink::HidNodeRefusal& r = readers.refused.front();
    hidRefusal_ = ReaderNotOpenedText(QString::fromStdString(r.path), QString::fromStdString(r.reason));
  }
  return -1;
}

// Does nothing if the port is already open; otherwise reopens the path found by ProbeReader.
bool CDallasSetupDlg::OpenPort() {
  return m_port.IsOpen() || m_port.Open(portName_, kBaud);
}

// Empties data, then feeds queued bytes to a ReplyReader until it stops reading or the deadline
// passes; false on closed port, HID mode or an invalid frame.
bool CDallasSetupDlg::ReadFrame(std::uint8_t letter, std::chrono::milliseconds window, dallas::Bytes& data) {
  data.clear();
  if (!m_port.IsOpen() || m_port.HidMode()) return false;
  dallas::ReplyReader reader(letter, dallas::ReplyReader::Length::CountsCheck);
  // The deadline is fixed once, so the whole wait is bounded by window however slowly bytes
  // arrive.
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (reader.state() == dallas::ReplyReader::State::Reading) {
    if (auto b = m_port.Queue().TryGet())
      reader.Feed(*b);
    else if (!m_port.Queue().WaitNotEmpty(deadline))
      break;
  }
  // The closing DLE ETX and anything after it belong to no one.
  while (m_port.Queue().TryGet()) {
  }
  if (!reader.Valid()) return false;
  data = reader.Data();
  return true;
}

// Returns -1 on a failed frame, else the length of the text cut at the first zero byte; for
// example, data 'A','B',0,'C' gives "AB" and 2.
int CDallasSetupDlg::ReadReply(std::uint8_t letter, std::string& out, std::chrono::milliseconds window) {
  out.clear();
  dallas::Bytes data;
  if (!ReadFrame(letter, window, data)) return -1;
  for (std::uint8_t b : data) {
    if (b == 0) break;
    out.push_back(static_cast<char>(b));
  }
  return static_cast<int>(out.size());
}

// True only when every byte of the request was written.
bool CDallasSetupDlg::Send(const dallas::Bytes& request) {
  return m_port.Write(request) == static_cast<int>(request.size());
}

// Also puts back the placeholder version text, so a failed setup shows no stale version.
void CDallasSetupDlg::DisableEverything() {
  SetVersionText(tr("Unknown Version"));
  EnableAll({IDC_ENABLE, IDC_DISABLE}, false);
  EnableAll(kAffixGroup, false);
  EnableAll(kRemovalGroup, false);
  EnableAll(kFormatGroup, false);
  EnableAll({IDC_SETTING, IDC_HIDDEN_EDIT, IDC_TEST, IDC_FACTORY_SETTING}, false);
}

// Derives which controls are usable from m_settings, and sets a switched-off prefix or suffix back
// to "@" or ";" in the model only.
void CDallasSetupDlg::EnableBySettings() {
  const dallas::Settings& s = m_settings;
  EnableAll(kAffixGroup, s.enabled);
  EnableAll(kRemovalGroup, s.enabled);
  // The data format choice cannot be changed over HID, so it stays off there.
  EnableAll(kFormatGroup, s.enabled && !m_port.HidMode());
  // With the reader disabled only the groups are switched off; the finer rules below are skipped.
  if (!s.enabled) return;
  Enable(IDC_PREFIX_TEXT, s.prefixOn);
  if (!s.prefixOn) m_settings.prefix = "@";
  Enable(IDC_SUFFIX_TEXT, s.suffixOn);
  if (!s.suffixOn) m_settings.suffix = ";";
  EnableAll({IDC_REMOVAL_DEFAULT, IDC_REMOVAL_USER}, s.removalOn);
  Enable(IDC_REMOVAL_TEXT, s.removalOn && s.removalUser);
}

// Leaves the port open on success; OnInitDialog closes it after the last query.
bool CDallasSetupDlg::QueryText(std::uint8_t command, std::uint8_t letter, std::string& out) {
  const dallas::Timings& t = dallas::GetTimings();
  if (!OpenPort() || !Send(dallas::Request(command, dallas::kQueryArg))) return false;
  return ReadReply(letter, out, t.replyWindow) >= 0;
}

// Returns true only when a reader was found and its settings read; every failure leaves the
// controls disabled.
bool CDallasSetupDlg::OnInitDialog() {
  const dallas::Timings& t = dallas::GetTimings();
  setWindowTitle(tr("Dallas configuration utility : VER %1.%2")
                     .arg(kVersionMajor)
                     .arg(kVersionMinor, 2, 10, QChar('0')));

  // failures counts only failed version queries; each retry probes all ports again.
  for (int failures = 0;;) {
    // A reader that cannot be found ends setup at once, with a message only when a HID node was
    // refused.
    if (ProbeReader() != 1 || !OpenPort()) {
      DisableEverything();
      if (!hidRefusal_.isEmpty()) GetConfigSeams().MessageBox(this, hidRefusal_);
      return false;
    }
    // HID readers get no version query; ProbeReader already set the label from the release number.
    if (m_port.HidMode()) break;
    std::string version;
    const bool ok = Send(dallas::Request(dallas::kVersion, dallas::kQueryArg)) &&
                    ReadReply('V', version, t.versionWindow) >= 0;
    // Closed after the version query; the config read reopens it by name.
    m_port.Close();
    if (!ok) {
      // After t.attempts failed version queries the user is told and setup stops.
      if (++failures >= t.attempts) {
        GetConfigSeams().MessageBox(this, tr("Communication ERROR!\nPlease check your device."));
        DisableEverything();
        return false;
      }
      readerlink::GetClock().Pause(t.retryPause);
      continue;
    }
    if (dallas::VersionNumber(version) < dallas::kMinVersion) {
      GetConfigSeams().MessageBox(
          this, tr("Firmware Version ERROR(%1 ).\nThis utility need the firmware version STD 2.00 or "
                   "higher.\nPlease update your device firmware.")
                    .arg(FromLatin1(version)));
      // Its message is all the user gets: exec() and show() leave a refused dialog unseen.
      refused_ = true;
      DisableEverything();
      // The result is set here since exec() returns Rejected before the dialog runs.
      setResult(QDialog::Rejected);
      return false;
    }
    // The label shows the firmware version and, on its last line, the port path.
    SetVersionText(tr("TKA-310 (Serial)\r\nVER %1\r\n").arg(FromLatin1(version)) +
                   QString::fromStdString(portName_));
    break;
  }
  // A pause before the settings are read.
  readerlink::GetClock().Pause(t.settlePause);

  // HID path: no text queries and no test; IDC_TEST stays disabled as built.
  if (m_port.HidMode()) {
    EnableAll(kFormatGroup, false);
    std::vector<std::uint8_t> report(kFeatureBuffer, 0);
    // If the port cannot be opened or the report is short, m_settings keeps its previous values.
    if (OpenPort() && m_port.GetFeatureReport(report) >= static_cast<int>(dallas::kHidConfigLength))
      dallas::ApplyHidConfig(m_settings, report);
    EnableBySettings();
    UpdateData(false);
    return true;
  }

  // Up to t.attempts tries with a pause between them; the port is closed after each failed try and
  // the loop ends if it cannot be reopened.
  bool configured = false;
  for (int attempt = 0; attempt < t.attempts && !configured; ++attempt) {
    if (attempt > 0) readerlink::GetClock().Pause(t.retryPause);
    if (!OpenPort()) break;
    dallas::Bytes data;
    configured = Send(dallas::Request(dallas::kConfig, dallas::kQueryArg)) &&
                 ReadFrame('D', t.replyWindow, data) && dallas::ApplyConfigAnswer(m_settings, data);
    if (!configured) m_port.Close();
  }
  if (!configured) {
    m_port.Close();
    DisableEverything();
    return false;
  }
  // Shows the flags before the texts are queried; they are shown again once the texts arrive.
  UpdateData(false);

  std::string text;
  // A text is fetched only when its flag is on; a failed query shows a message and keeps the value
  // already held.
  if (m_settings.prefixOn) {
    if (QueryText(dallas::kPrefixText, 'P', text))
      m_settings.prefix = text;
    else
      GetConfigSeams().MessageBox(this, tr("Communication Error occur during request the dallas prefix"));
  }
  if (m_settings.suffixOn) {
    if (QueryText(dallas::kSuffixText, 'Q', text))
      m_settings.suffix = text;
    else
      GetConfigSeams().MessageBox(this, tr("Communication Error occur during request the dallas suffix"));
  }
  // The removal text is fetched only for a user-defined code, not merely when removal is enabled.
  if (m_settings.removalUser) {
    if (QueryText(dallas::kRemovalText, 'R', text))
      m_settings.removal = text;
    else
      GetConfigSeams().MessageBox(this,
                                  tr("Communication Error occur during request the dallas removal code"));
  }
  // One close after all text queries, which left the port open.
  m_port.Close();
  EnableBySettings();
  // The test button is enabled only on this serial path, and only while the reader is enabled.
  Enable(IDC_TEST, m_settings.enabled);
  UpdateData(false);
  return true;
}

// ---- Setting ----

void CDallasSetupDlg::EndSetting(const QString& message) {
  // Shows the result, resets the progress bar and closes the port used for writing.
  GetConfigSeams().MessageBox(this, message);
  progress_->setValue(0);
  m_port.Close();
}

void CDallasSetupDlg::OnBnClickedSetting() {
  // The screen is copied into m_settings first so the requests sent match what the user sees.
  UpdateData(true);
  // OpenPort is passed in so the setting code can open the port as needed while it drives the
  // progress bar.
  const DallasSettingResult r = SendDallasSetting(dallas::SettingRequests(m_settings),
                                                  {.affixMax = 5, .progressMax = kSettingProgressMax}, m_port,
                                                  progress_, [this] { return OpenPort(); });
  // An empty message means nothing to report, and the port is then left as it is.
  if (r.message.isEmpty()) return;
  EndSetting(r.message);
  // Controls are refreshed only when the settings were sent.
  if (r.sent) UpdateData(false);
}

void CDallasSetupDlg::OnBnClickedFactorySetting() {
  if (!GetConfigSeams().Question(this,
                                 tr("All of the setting value will reset to factory option\nContinue?")))
    return;
  // Only these fields are reset; the data format and removal text keep their current values.
  dallas::Settings& s = m_settings;
  s.enabled = true;
  s.prefixOn = false;
  s.prefix = "@";
  s.suffixOn = false;
  s.suffix = ";";
  s.cr = true;
  s.removalOn = false;
  s.removalUser = false;
  UpdateData(false);
  // Groups on but the text fields and removal choices off, matching the reset flags.
  EnableAll(kAffixGroup, true);
  EnableAll(kRemovalGroup, true);
  EnableAll({IDC_PREFIX_TEXT, IDC_SUFFIX_TEXT, IDC_REMOVAL_DEFAULT, IDC_REMOVAL_USER, IDC_REMOVAL_TEXT},
            false);
  UpdateData(false);
  // The write reads the controls back with UpdateData(true), so the factory values must already be
  // on screen.
  OnBnClickedSetting();
}

// ---- Control rules ----

void CDallasSetupDlg::OnBnClickedEnable() {
  // Re-derives every control rule from the screen; unlike EnableBySettings it leaves the prefix
  // and suffix texts alone.
  UpdateData(true);
  const dallas::Settings& s = m_settings;
  EnableAll(kAffixGroup, s.enabled);
  EnableAll(kRemovalGroup, s.enabled);
  Enable(IDC_PREFIX_TEXT, s.prefixOn);
  Enable(IDC_SUFFIX_TEXT, s.suffixOn);
  EnableAll({IDC_REMOVAL_DEFAULT, IDC_REMOVAL_USER}, s.removalOn);
  Enable(IDC_REMOVAL_TEXT, s.removalOn && s.removalUser);
  if (!m_port.HidMode()) EnableAll(kFormatGroup, s.enabled);
}

void CDallasSetupDlg::OnBnClickedDisable() {
  UpdateData(true);
  EnableAll(kAffixGroup, m_settings.enabled);
  EnableAll(kRemovalGroup, m_settings.enabled);
  // Here the format group follows the enable state even in HID mode.
  EnableAll(kFormatGroup, m_settings.enabled);
}

// Turning the prefix off puts "@" back in the model, and UpdateData(false) shows it; the suffix
// handler does the same with ";".
void CDallasSetupDlg::OnBnClickedPrefix() {
  UpdateData(true);
  Enable(IDC_PREFIX_TEXT, m_settings.prefixOn);
  if (!m_settings.prefixOn) m_settings.prefix = "@";
  UpdateData(false);
}

void CDallasSetupDlg::OnBnClickedSuffix() {
  UpdateData(true);
  Enable(IDC_SUFFIX_TEXT, m_settings.suffixOn);
  if (!m_settings.suffixOn) m_settings.suffix = ";";
  UpdateData(false);
}

void CDallasSetupDlg::OnBnClickedRemovalEnable() {
  UpdateData(true);
  const bool on = m_settings.removalOn;
  EnableAll({IDC_REMOVAL_DEFAULT, IDC_REMOVAL_USER}, on);
  Enable(IDC_REMOVAL_TEXT, on && m_settings.removalUser);
  // Focus moves to the code text only when it is usable.
  if (on && m_settings.removalUser) Control(IDC_REMOVAL_TEXT)->setFocus();
}

// These two only switch the text field; m_settings learns the choice at the next UpdateData(true).
void CDallasSetupDlg::OnBnClickedRemovalDefault() {
  Enable(IDC_REMOVAL_TEXT, false);
}

void CDallasSetupDlg::OnBnClickedRemovalUser() {
  Enable(IDC_REMOVAL_TEXT, true);
}

// Clears the kept test text; UpdateData(false) then empties the display.
void CDallasSetupDlg::OnBnClickedClear() {
  m_strTestText.clear();
  UpdateData(false);
}

// Closes the dialog with the Rejected result.
void CDallasSetupDlg::OnBnClickedExit() {
  reject();
}

// ---- Test read ----

bool CDallasSetupDlg::TestRunning() const {
  // A test counts as running exactly while its timer is active.
  return testTimer_->isActive();
}

void CDallasSetupDlg::OnBnClickedTest() {
  // The same button starts and stops the test.
  if (TestRunning()) return StopTest();
  UpdateData(true);
  m_testQueue.Clear();
  m_strTestText.clear();
  // On open failure nothing has been disabled yet, so the page stays as it was.
  if (!OpenPort()) {
    GetConfigSeams().MessageBox(this, tr("Port open fail!"));
    return;
  }
  // Everything that could change the settings is locked while the test reads.
  Enable(IDC_SETTING, false);
  EnableAll({IDC_ENABLE, IDC_DISABLE}, false);
  EnableAll(kAffixGroup, false);
  EnableAll(kRemovalGroup, false);
  EnableAll(kFormatGroup, false);
  qobject_cast<QPushButton*>(Control(IDC_TEST))->setText(tr("STOP TEST"));
  Enable(IDC_HIDDEN_EDIT, true);
  UpdateData(false);
  // OnTimer polls the port at this interval until StopTest.
  testTimer_->start(dallas::GetTimings().testReadInterval);
}

void CDallasSetupDlg::StopTest() {
  // Closing the port first keeps a late timeout from reading further bytes.
  m_port.Close();
  testTimer_->stop();
  EnableAll({IDC_ENABLE, IDC_DISABLE, IDC_SETTING}, true);
  qobject_cast<QPushButton*>(Control(IDC_TEST))->setText(tr("TEST(SERIAL)"));
  // Restores the groups from m_settings rather than turning all of them on.
  EnableBySettings();
  UpdateData(false);
}

void CDallasSetupDlg::OnTimer() {
  // Copies bytes while one slot in m_testQueue is still free; bytes left in the port queue wait
  // for the next tick.
  while (m_testQueue.GetCount() < static_cast<int>(MyQueue::kSize) - 1) {
    auto b = m_port.Queue().TryGet();
    if (!b) break;
    m_testQueue.Put(*b);
  }
  QString text;
  while (auto b = m_testQueue.TryGet()) {
    // LF becomes CR LF, any other byte becomes the character with that code; for example, bytes
    // 'A',0x0A give "A\r\n".
    if (*b == 0x0A)
      text += QStringLiteral("\r\n");
    else
      text += QChar(*b);
  }
  // Nothing new arrived, so the display is not touched.
  if (text.isEmpty()) return;
  m_strTestText += text;
  // Drops the oldest characters; for example, a 65540-character text loses its first 4.
  if (m_strTestText.size() > kMaxTestText) m_strTestText.remove(0, m_strTestText.size() - kMaxTestText);
  UpdateData(false);
  // Repaints at once so each tick's bytes show without waiting for the event loop.
  testOutput_->repaint();
}
