/*
 * Setup page for the earlier iButton readers on a 9600-baud serial port, using the earlier command
 * set. At start it reads the version and configuration, refuses readers below version 200, and
 * fills the controls from m_settings. UpdateData moves values between the controls and m_settings
 * in either direction: handlers call UpdateData(true) before acting on a setting and
 * UpdateData(false) to show one. Setting sends the earlier command sequence through
 * SendDallasSetting, and READ starts a timer that shows each received byte in hex until STOP.
 * Queries open the port when needed, and the start-up steps close it after each attempt.
 */
#include "configutil/ibutton_config_page.h"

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
#include "configutil/mcr_protocol.h"
#include "configutil/settings.h"
#include "readerlink/clock.h"

namespace {

using P = CDallasDlg;
constexpr unsigned kBaud = 9600;
// Shared with the limits given to SendDallasSetting, so both use the same end for the bar.
constexpr int kSettingProgressMax = 7;
// Bytes that may come before the ACK of the version and of the configuration answer.
constexpr int kVersionJunk = 5, kConfigJunk = 13;

// The four affix radio buttons, which are always enabled and disabled together.
constexpr std::initializer_list<int> kAffixRadios = {P::IDC_PREFIX_OFF, P::IDC_PREFIX_ON, P::IDC_SUFFIX_OFF,
                                                     P::IDC_SUFFIX_ON};

QString ObjectName(int id) {
  return QStringLiteral("ctl%1").arg(id);
}

std::string Latin1(const QString& s) {
  return s.toLatin1().toStdString();
}

QString FromLatin1(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// BuildControls must run before OnInitDialog, which finds every control by object name.
CDallasDlg::CDallasDlg(const QString& portPath, QWidget* parent) : QWidget(parent), m_portPath(portPath) {
  setWindowTitle(Title());
  BuildControls();
  OnInitDialog();
}

CDallasDlg::~CDallasDlg() = default;

QString CDallasDlg::DefaultPort() {
  return SettingValue(QStringLiteral("serial/ibuttonPort"), QStringLiteral("/dev/ttyUSB0"));
}

QWidget* CDallasDlg::Control(int id) const {
  return findChild<QWidget*>(ObjectName(id));
}

// Every control gets the object name "ctl<id>", which Control searches for. Each radio pair gets
// ids 0 for off and 1 for on, and UpdateData relies on checkedId() == 1 meaning on.
void CDallasDlg::BuildControls() {
  auto named = [](auto* w, int id) {
    w->setObjectName(ObjectName(id));
    return w;
  };
  auto clicked = [&](auto* b, void (CDallasDlg::*handler)()) {
    connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    return b;
  };
  auto edit = [&](int id) {
    auto* e = named(new QLineEdit, id);
    e->setMaxLength(kTextEditLength);
    return e;
  };
  auto radioPair = [&](QButtonGroup*& group, int offId, const QString& offText, void (CDallasDlg::*onOff)(),
                       int onId, const QString& onText, void (CDallasDlg::*onOn)()) {
    group = new QButtonGroup(this);
    auto* off = clicked(named(new QRadioButton(offText), offId), onOff);
    auto* on = clicked(named(new QRadioButton(onText), onId), onOn);
    group->addButton(off, 0);
    group->addButton(on, 1);
    return std::pair{off, on};
  };

  auto* settingBox = new QGroupBox(tr("Setting"));
  auto* grid = new QGridLayout(settingBox);
  grid->addWidget(clicked(named(new QCheckBox(tr("Dallas Enable")), IDC_KEYS), &CDallasDlg::OnBnClickedKeys),
                  0, 0, 1, 4);

  auto [prefixOff, prefixOn] =
      radioPair(prefixGroup_, IDC_PREFIX_OFF, tr("No prefix"), &CDallasDlg::OnBnClickedPrefixOff,
                IDC_PREFIX_ON, tr("Prefix"), &CDallasDlg::OnBnClickedPrefixOn);
  grid->addWidget(prefixOff, 1, 0);
  grid->addWidget(prefixOn, 1, 1);
  grid->addWidget(edit(IDC_PREFIX_TEXT), 1, 2, 1, 2);
  auto [suffixOff, suffixOn] =
      radioPair(suffixGroup_, IDC_SUFFIX_OFF, tr("No suffix"), &CDallasDlg::OnBnClickedSuffixOff,
                IDC_SUFFIX_ON, tr("Suffix"), &CDallasDlg::OnBnClickedSuffixOn);
  grid->addWidget(suffixOff, 2, 0);
  grid->addWidget(suffixOn, 2, 1);
  grid->addWidget(edit(IDC_SUFFIX_TEXT), 2, 2, 1, 2);
  grid->addWidget(named(new QCheckBox(tr("CR")), IDC_CR), 3, 0);

  auto* removalBox = new QGroupBox(tr("Removal Code"));
  auto* removalGrid = new QGridLayout(removalBox);
  removalGrid->addWidget(
      clicked(named(new QCheckBox(tr("Enable")), IDC_REMOVAL_ENABLE), &CDallasDlg::OnBnClickedRemovalEnable),
      0, 0);
  auto [removalDefault, removalUser] =
      radioPair(removalGroup_, IDC_REMOVAL_DEFAULT, tr("Default ( 0000000000 )"),
                &CDallasDlg::OnBnClickedRemovalDefault, IDC_REMOVAL_USER, tr("User define"),
                &CDallasDlg::OnBnClickedRemovalUser);
  removalGrid->addWidget(removalDefault, 1, 0, 1, 2);
  removalGrid->addWidget(removalUser, 2, 0);
  removalGrid->addWidget(edit(IDC_REMOVAL_TEXT), 2, 1);
  grid->addWidget(removalBox, 4, 0, 1, 4);

  auto* right = new QVBoxLayout;
  auto* versionBox = new QGroupBox(tr("F/W VER"));
  auto* versionLayout = new QVBoxLayout(versionBox);
  auto* version = named(new QLabel, IDC_VERSION);
  version->setTextFormat(Qt::PlainText);  // device data
  version->setMinimumWidth(150);
  versionLayout->addWidget(version);
  right->addWidget(versionBox);
  auto* setting =
      clicked(named(new QPushButton(tr("Setting")), IDC_SETTING), &CDallasDlg::OnBnClickedSetting);
  setting->setAutoDefault(false);
  right->addWidget(setting);
  auto* test = clicked(named(new QPushButton(tr("READ")), IDC_TEST), &CDallasDlg::OnBnClickedTest);
  test->setAutoDefault(false);
  right->addWidget(test);
  right->addStretch();

  auto* top = new QHBoxLayout;
  top->addWidget(settingBox, 1);
  top->addLayout(right);

  testOutput_ = named(new QPlainTextEdit, IDC_TEST_OUTPUT);
  testOutput_->setReadOnly(true);
  testOutput_->setFixedHeight(80);
  testOutput_->setEnabled(false);
  progress_ = named(new QProgressBar, IDC_PROGRESS);
  progress_->setTextVisible(false);
  progress_->setRange(0, kSettingProgressMax);
  progress_->setValue(0);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(testOutput_);
  layout->addWidget(progress_);

  testTimer_ = new QTimer(this);
  connect(testTimer_, &QTimer::timeout, this, &CDallasDlg::OnTimer);
}

void CDallasDlg::Enable(int id, bool on) {
  // An id with no control is skipped.
  if (QWidget* w = Control(id)) w->setEnabled(on);
}

void CDallasDlg::EnableAll(std::initializer_list<int> ids, bool on) {
  for (int id : ids) Enable(id, on);
}

// save true copies the controls into m_settings; false copies m_settings into the controls.
void CDallasDlg::UpdateData(bool save) {
  auto box = [this](int id) { return qobject_cast<QCheckBox*>(Control(id)); };
  auto edit = [this](int id) { return qobject_cast<QLineEdit*>(Control(id)); };
  dallas::OldSettings& s = m_settings;
  if (save) {
    s.keys = box(IDC_KEYS)->isChecked();
    s.prefixOn = prefixGroup_->checkedId() == 1;
    s.prefix = Latin1(edit(IDC_PREFIX_TEXT)->text());
    s.suffixOn = suffixGroup_->checkedId() == 1;
    s.suffix = Latin1(edit(IDC_SUFFIX_TEXT)->text());
    s.removalOn = box(IDC_REMOVAL_ENABLE)->isChecked();
    s.removalUser = removalGroup_->checkedId() == 1;
    s.removal = Latin1(edit(IDC_REMOVAL_TEXT)->text());
    s.cr = box(IDC_CR)->isChecked();
    return;
  }
  box(IDC_KEYS)->setChecked(s.keys);
  prefixGroup_->button(s.prefixOn ? 1 : 0)->setChecked(true);
  edit(IDC_PREFIX_TEXT)->setText(FromLatin1(s.prefix));
  suffixGroup_->button(s.suffixOn ? 1 : 0)->setChecked(true);
  edit(IDC_SUFFIX_TEXT)->setText(FromLatin1(s.suffix));
  box(IDC_REMOVAL_ENABLE)->setChecked(s.removalOn);
  removalGroup_->button(s.removalUser ? 1 : 0)->setChecked(true);
  edit(IDC_REMOVAL_TEXT)->setText(FromLatin1(s.removal));
  box(IDC_CR)->setChecked(s.cr);
  // The test text is only replaced when it has changed, and then scrolled to its end so the newest
  // bytes stay in view.
  if (testOutput_->toPlainText() != m_strTestText) {
    testOutput_->setPlainText(m_strTestText);
    testOutput_->verticalScrollBar()->setValue(testOutput_->verticalScrollBar()->maximum());
  }
}

// ---- Reading the reader ----

bool CDallasDlg::OpenPort() {
  // A port that is already open is reused; otherwise the stored path is opened at 9600 baud.
  return m_port.IsOpen() || m_port.Open(m_portPath.toStdString(), kBaud);
}

bool CDallasDlg::Send(const dallas::Bytes& request) {
  // Only a complete write counts as sent.
  return m_port.Write(request) == static_cast<int>(request.size());
}

// Writes the query, then feeds queued bytes to the reply reader until it completes or fails, or
// the window ends. WaitNotEmpty returning false means the deadline passed with nothing queued.
// data is changed only for a valid reply.
bool CDallasDlg::Query(std::uint8_t command, std::uint8_t letter, int junkLimit,
                       std::chrono::milliseconds window, dallas::Bytes& data) {
  if (!Send(dallas::Request(command, dallas::kQueryArg))) return false;
  mcr::SerialReplyReader reader(letter, junkLimit);
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (reader.state() == mcr::SerialReplyReader::State::Reading) {
    if (auto b = m_port.Queue().TryGet())
      reader.Feed(*b);
    else if (!m_port.Queue().WaitNotEmpty(deadline))
      break;
  }
  if (!reader.Valid()) return false;
  data = reader.Data();
  return true;
}

// The earlier readers do not count the check byte in the length, hence DataOnly. Control bytes
// come back escaped, so the result is 0 for an empty text and -1 only on failure.
int CDallasDlg::ReadReply(std::uint8_t letter, std::string& out, std::chrono::milliseconds window) {
  out.clear();
  if (!m_port.IsOpen()) return -1;
  dallas::ReplyReader reader(letter, dallas::ReplyReader::Length::DataOnly);
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (reader.state() == dallas::ReplyReader::State::Reading) {
    if (auto b = m_port.Queue().TryGet())
      reader.Feed(*b);
    else if (!m_port.Queue().WaitNotEmpty(deadline))
      break;
  }
  if (!reader.Valid()) return -1;
  out = dallas::EscapeForDisplay(reader.Data());
  return static_cast<int>(out.size());
}

bool CDallasDlg::QueryText(std::uint8_t command, std::uint8_t letter, std::string& out) {
  // The port is left open; OnInitDialog closes it after all the texts.
  if (!OpenPort() || !Send(dallas::Request(command, dallas::kQueryArg))) return false;
  return ReadReply(letter, out, dallas::GetTimings().replyWindow) >= 0;
}

// Covers every control whose id lies from IDC_REMOVAL_DEFAULT to IDC_TEST_OUTPUT.
void CDallasDlg::DisableEverything() {
  qobject_cast<QLabel*>(Control(IDC_VERSION))->setText(tr("Unknown Version"));
  EnableAll({IDC_KEYS, IDC_SETTING, IDC_TEST}, false);
  EnableAll(kAffixRadios, false);
  for (int id = IDC_REMOVAL_DEFAULT; id <= IDC_TEST_OUTPUT; ++id) Enable(id, false);
}

// Only enables as far as the flags allow. The removal text needs removal on and user define as
// well as keys.
void CDallasDlg::EnableByKeys() {
  const dallas::OldSettings& s = m_settings;
  EnableAll(kAffixRadios, s.keys);
  EnableAll({IDC_REMOVAL_DEFAULT, IDC_REMOVAL_USER, IDC_REMOVAL_ENABLE, IDC_CR}, s.keys);
  Enable(IDC_PREFIX_TEXT, s.keys && s.prefixOn);
  Enable(IDC_SUFFIX_TEXT, s.keys && s.suffixOn);
  Enable(IDC_REMOVAL_TEXT, s.keys && s.removalOn && s.removalUser);
}

bool CDallasDlg::OnInitDialog() {
  const dallas::Timings& t = dallas::GetTimings();
  dallas::Bytes data;
  bool answered = false;
  // Each attempt opens the port, queries and closes it again, with retryPause between attempts. A
  // port that will not open ends the start at once, without a message.
  for (int attempt = 0; attempt < t.attempts && !answered; ++attempt) {
    if (attempt > 0) readerlink::GetClock().Pause(t.retryPause);
    if (!OpenPort()) {
      DisableEverything();
      return true;
    }
    answered = Query(dallas::kOldVersion, 'V', kVersionJunk, t.versionWindow, data);
    m_port.Close();
  }
  if (!answered) {
    GetConfigSeams().MessageBox(this, tr("Communication ERROR!\nPlease check your device."));
    DisableEverything();
    return true;
  }
  // The answer letter stands as a blank before the version text.
  const std::string version = " " + std::string(data.begin(), data.end());
  // VersionNumber reads the last four characters with one lead digit: "2.00" gives 2*100+0 = 200,
  // which passes, while "1.90" gives 190 and is refused.
  if (dallas::VersionNumber(version, 1) < dallas::kMinVersion) {
    GetConfigSeams().MessageBox(this,
                                tr("Firmware Version ERROR(%1 ).\nThis utility need the firmware version STD "
                                   "2.00 or higher.\nPlease update your device firmware.")
                                    .arg(FromLatin1(version)));
    // The page marks itself cancelled and emits pageCancelled for its owner.
    cancelled_ = true;
    DisableEverything();
    emit pageCancelled();
    return true;
  }
  qobject_cast<QLabel*>(Control(IDC_VERSION))->setText(tr("Dallas Version : %1").arg(FromLatin1(version)));
  // A fixed pause through the clock seam between the version and the configuration query.
  readerlink::GetClock().Pause(t.settlePause);

  bool configured = false;
  for (int attempt = 0; attempt < t.attempts && !configured; ++attempt) {
    if (attempt > 0) readerlink::GetClock().Pause(t.retryPause);
    // Here a port that will not open only ends the retries; the page is then disabled as for no
    // answer.
    if (!OpenPort()) break;
    // The answer must be valid and hold the at least 6 bytes ApplyOldConfigAnswer needs.
    configured = Query(dallas::kOldConfig, 'D', kConfigJunk, t.replyWindow, data) &&
                 dallas::ApplyOldConfigAnswer(m_settings, data);
    m_port.Close();
  }
  if (!configured) {
    DisableEverything();
    return true;
  }
  // The flags are shown before the texts are fetched, so they appear even if a text query fails.
  UpdateData(false);

  std::string text;
  // Texts are fetched only for the parts that are switched on. A failed query shows a message and
  // keeps the earlier text.
  if (m_settings.prefixOn) {
    if (QueryText(dallas::kOldPrefixText, 'P', text))
      m_settings.prefix = text;
    else
      GetConfigSeams().MessageBox(this, tr("Communication Error occur during request the dallas prefix"));
  }
  if (m_settings.suffixOn) {
    if (QueryText(dallas::kOldSuffixText, 'Q', text))
      m_settings.suffix = text;
    else
      GetConfigSeams().MessageBox(this, tr("Communication Error occur during request the dallas suffix"));
  }
  // The removal text is fetched whenever user define is chosen, whether or not removal is enabled.
  if (m_settings.removalUser) {
    if (QueryText(dallas::kOldRemovalText, 'R', text))
      m_settings.removal = text;
    else
      GetConfigSeams().MessageBox(this,
                                  tr("Communication Error occur during request the dallas removal code"));
  }
  // Closes the port the text queries opened.
  m_port.Close();
  UpdateData(false);

  // With keys off, the affix and removal controls stay disabled, while Dallas Enable, Setting and
  // READ stay usable.
  if (m_settings.keys) {
    EnableByKeys();
    Enable(IDC_TEST_OUTPUT, false);
  } else {
    EnableAll(kAffixRadios, false);
    for (int id = IDC_REMOVAL_DEFAULT; id <= IDC_TEST_OUTPUT; ++id) Enable(id, false);
  }
  return true;
}

// ---- Setting ----

void CDallasDlg::EndSetting(const QString& message) {
  GetConfigSeams().MessageBox(this, message);
  // The bar goes back to 0 and the port is closed whatever the result.
  progress_->setValue(0);
  m_port.Close();
}

void CDallasDlg::OnBnClickedSetting() {
  // The sequence is built from what the controls hold now.
  UpdateData(true);
  const DallasSettingResult r = SendDallasSetting(dallas::OldSettingRequests(m_settings),
                                                  {.affixMax = 10, .progressMax = kSettingProgressMax},
                                                  m_port, progress_, [this] { return OpenPort(); });
  // An empty message means the port did not open, so there is no box and the bar is left as it is.
  if (r.message.isEmpty()) return;
  EndSetting(r.message);
  // After a successful setting, m_settings is shown again in the controls.
  if (r.sent) UpdateData(false);
}

// ---- Control rules ----

void CDallasDlg::OnBnClickedKeys() {
  // The checkbox is read into m_settings first, because EnableByKeys goes by m_settings.
  UpdateData(true);
  EnableByKeys();
}

void CDallasDlg::OnBnClickedPrefixOff() {
  Enable(IDC_PREFIX_TEXT, false);
}

void CDallasDlg::OnBnClickedPrefixOn() {
  Enable(IDC_PREFIX_TEXT, true);
  Control(IDC_PREFIX_TEXT)->setFocus();
}

void CDallasDlg::OnBnClickedSuffixOff() {
  Enable(IDC_SUFFIX_TEXT, false);
}

void CDallasDlg::OnBnClickedSuffixOn() {
  Enable(IDC_SUFFIX_TEXT, true);
  Control(IDC_SUFFIX_TEXT)->setFocus();
}

void CDallasDlg::OnBnClickedRemovalDefault() {
  Enable(IDC_REMOVAL_TEXT, false);
}

void CDallasDlg::OnBnClickedRemovalUser() {
  Enable(IDC_REMOVAL_TEXT, true);
  Control(IDC_REMOVAL_TEXT)->setFocus();
}

void CDallasDlg::OnBnClickedRemovalEnable() {
  // Reads the current controls, so the user-define choice is up to date.
  UpdateData(true);
  const bool on = m_settings.removalOn;
  EnableAll({IDC_REMOVAL_DEFAULT, IDC_REMOVAL_USER}, on);
  Enable(IDC_REMOVAL_TEXT, on && m_settings.removalUser);
  if (on && m_settings.removalUser) Control(IDC_REMOVAL_TEXT)->setFocus();
}

// ---- Test read ----

bool CDallasDlg::TestRunning() const {
  return testTimer_->isActive();
}

bool CDallasDlg::OnKillActive() {
  // The port is open during a test read, so leaving the page stops it. Returning true always lets
  // the page go.
  if (m_port.IsOpen()) {
    GetConfigSeams().MessageBox(this, tr("Dallas test read window is now working.\nIt will be closed...."));
    StopTest();
  }
  return true;
}

void CDallasDlg::OnBnClickedTest() {
  // The same button starts and stops the test.
  if (TestRunning()) return StopTest();
  UpdateData(true);
  // The old bytes and text are cleared before a new test begins.
  m_testQueue.Clear();
  m_strTestText.clear();
  if (!OpenPort()) {
    GetConfigSeams().MessageBox(this, tr("Port open fail!"));
    return;
  }
  EnableAll({IDC_SETTING, IDC_KEYS}, false);
  qobject_cast<QPushButton*>(Control(IDC_TEST))->setText(tr("STOP"));
  EnableAll(kAffixRadios, false);
  // While the test runs, the settings controls stay locked so they cannot change under it.
  for (int id = IDC_REMOVAL_DEFAULT; id <= IDC_CR; ++id) Enable(id, false);
  Enable(IDC_TEST_OUTPUT, true);
  // Shows the cleared test text.
  UpdateData(false);
  testTimer_->start(dallas::GetTimings().testReadInterval);
}

void CDallasDlg::StopTest() {
  m_port.Close();
  testTimer_->stop();
  EnableAll({IDC_SETTING, IDC_KEYS}, true);
  qobject_cast<QPushButton*>(Control(IDC_TEST))->setText(tr("READ"));
  // The text edits and radio buttons come back only when keys are on.
  if (m_settings.keys) EnableByKeys();
  Enable(IDC_TEST_OUTPUT, false);
}

void CDallasDlg::OnTimer() {
  // Moves at most kSize - 1 bytes per tick from the port queue into m_testQueue; any rest waits
  // for the next tick.
  while (m_testQueue.GetCount() < static_cast<int>(MyQueue::kSize) - 1) {
    auto b = m_port.Queue().TryGet();
    if (!b) break;
    m_testQueue.Put(*b);
  }
  QString text;
  while (auto b = m_testQueue.TryGet()) text += QStringLiteral("%1 ").arg(*b, 2, 16, QChar('0')).toUpper();
  if (text.isEmpty()) return;
  m_strTestText += text;
  // Only the newest kMaxTestText characters are kept, cut from the front.
  if (m_strTestText.size() > kMaxTestText) m_strTestText.remove(0, m_strTestText.size() - kMaxTestText);
  UpdateData(false);
}
