/*
 * Runs the reader configuration dialog: it builds its controls by id, reads the reader's settings
 * on a background thread at start-up, and sends changed settings or a firmware image back. The
 * thread first looks for a HID reader by its feature-report interface; failing that it asks a
 * serial port for version, error code and settings, and OnReadingDone then fills the m_ members
 * that UpdateData moves into the controls. Settings go out as HID feature reports built by the mcr
 * functions from CurrentSettings. Firmware updates run on worker_ and post progress and results
 * back to the dialog's thread, sharing cancel_ and closing_ with it.
 */
#include "configutil/varnel_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>

#include "configutil/config_seams.h"
#include "configutil/firmware_update.h"
#include "configutil/reader_ids_box.h"
#include "configutil/settings.h"
#include "configutil/timings.h"
#include "readerlink/clock.h"
#include "readerlink/device_ids.h"
#include "readerlink/reader_interfaces.h"
#include "readerlink/serial_port.h"

namespace {

// Control ids per ISO track, index 0 being track 1; EnableByPattern and the loops below index
// these arrays in step with the track pattern.
constexpr int kStartChars[3] = {CVarnelDlg::IDC_START_CHAR1, CVarnelDlg::IDC_START_CHAR2,
                                CVarnelDlg::IDC_START_CHAR3};
constexpr int kEndChars[3] = {CVarnelDlg::IDC_END_CHAR1, CVarnelDlg::IDC_END_CHAR2,
                              CVarnelDlg::IDC_END_CHAR3};
constexpr int kCrBoxes[3] = {CVarnelDlg::IDC_CR1, CVarnelDlg::IDC_CR2, CVarnelDlg::IDC_CR3};
constexpr int kTrackBoxes[3] = {CVarnelDlg::IDC_TRACK1, CVarnelDlg::IDC_TRACK2, CVarnelDlg::IDC_TRACK3};
// Indexed by track mode 0..3; the index is also each radio's id in trackGroup_, so checkedId()
// gives m_nTrackMode directly.
constexpr int kModeRadios[4] = {CVarnelDlg::IDC_ISO2, CVarnelDlg::IDC_ISO12, CVarnelDlg::IDC_ISO23,
                                CVarnelDlg::IDC_ISO123};
// Shown as VER 2.27 in the title; the minor number is padded to two digits, so a minor of 5 would
// show as 05.
constexpr int kVersionMajor = 2, kVersionMinor = 27;
// Report id and buffer length for the serial number request in FetchSettingsHid; byte 0 of the
// buffer is the report id, so at most nine characters follow it.
constexpr std::uint8_t kSerialNumberReport = 0x0A;
constexpr int kSerialNumberLength = 10;
// Each setting report is sent up to this many times before the setting sequence gives up.
constexpr int kCommandTries = 4;
// Longest error report code that Setting accepts; also the error code edit's default maximum
// length.
constexpr int kErrorCodeMax = 9;

// Every control's object name is ctl plus its id, so Control(id) finds it with findChild; each id
// must belong to one control for that lookup to find the intended widget.
QString ObjectName(int id) {
  return QStringLiteral("ctl%1").arg(id);
}

// A character byte of the reader as a one-character text; `fallback` for anything not printable.
QString CharText(std::uint8_t b, const char* fallback) {
  // Example: 0x25 gives "%"; 0x00 or 0x7F give the fallback text.
  return b >= 0x20 && b <= 0x7E ? QString(QChar(b)) : QString::fromLatin1(fallback);
}

// Characters with no Latin-1 code become '?' here, unlike CharByte, which leaves them out.
std::string Latin1(const QString& s) {
  return s.toLatin1().toStdString();
}

// The one character of a character edit as the reader's byte. A character with no 8-bit code stays out:
// the Latin-1 conversion would turn it into a '?' that the reader would then be sent.
std::string CharByte(const QString& s) {
  // An empty edit gives an empty byte string; only the first character is used.
  if (s.isEmpty() || s[0].unicode() > 0xFF) return {};
  return std::string(1, static_cast<char>(s[0].unicode()));
}

// Byte for byte: each byte 0x00..0xFF becomes the code point of the same value, embedded zeros
// included.
QString FromLatin1(const mcr::Bytes& b) {
  return QString::fromLatin1(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

}  // namespace

// Delegates with whether --port was on the command line, which decides the wording of a failed
// query-port message in ReadSettingsSerial.
CVarnelDlg::CVarnelDlg(const QString& queryPort, QWidget* parent)
    : CVarnelDlg(queryPort, PortOptionGiven(QCoreApplication::arguments()), parent) {}

// Order matters: the controls must exist before ConnectHandlers looks them up by id, and the
// onQueueFull callbacks must be set before the reading thread can open m_portQuery.
CVarnelDlg::CVarnelDlg(const QString& queryPort, bool portGiven, QWidget* parent)
    : QDialog(parent), m_queryPortPath(queryPort), portGiven_(portGiven) {
  setWindowTitle(
      tr("MCR configuration utility : VER %1.%2").arg(kVersionMajor).arg(kVersionMinor, 2, 10, QChar('0')));
  BuildControls();
  ConnectHandlers();
  m_portQuery.onQueueFull = [this] { ReportQueueFull(); };
  m_portUpdate.onQueueFull = [this] { ReportQueueFull(); };

  // Firmware update stays off until ReadSettingsHid finds a reader whose model code is 2.
  Enable(IDC_FIRMWARE_UPDATE, false);
  StartReading();
}

// Both flags are set before the joins, so the worker's waits and the serial query loops end early
// instead of running their full windows.
CVarnelDlg::~CVarnelDlg() {
  cancel_ = true;
  readCancel_ = true;
  if (worker_.joinable()) worker_.join();
  if (readThread_.joinable()) readThread_.join();
}

// A close while reading only marks the read cancelled: OnReadingDone still runs, joins the thread
// and shows none of what was read.
void CVarnelDlg::done(int result) {
  if (reading_) readCancel_ = true;
  QDialog::done(result);
}

// Taken from serial/queryPort in the settings files, with /dev/ttyUSB0 when the key is unset.
QString CVarnelDlg::DefaultQueryPort() {
  return SettingValue(QStringLiteral("serial/queryPort"), QStringLiteral("/dev/ttyUSB0"));
}

// arguments[0] is the program and is skipped; anything after a bare -- is an operand, so --port
// there does not count. Example: {prog, --port=/dev/ttyS1} gives true, {prog, --, --port} gives
// false.
bool CVarnelDlg::PortOptionGiven(const QStringList& arguments) {
  for (const QString& a : arguments.mid(1)) {
    if (a == QLatin1String("--")) break;
    if (a == QLatin1String("--port") || a.startsWith(QLatin1String("--port="))) return true;
  }
  return false;
}

// Returns null when no child has that id's object name; Enable checks for that.
QWidget* CVarnelDlg::Control(int id) const {
  return findChild<QWidget*>(ObjectName(id));
}

// Builds every control, gives each its ctl<id> object name and lays them out; no signal is
// connected here.
void CVarnelDlg::BuildControls() {
  // Tags a widget with its id's object name so Control can find it later.
  auto named = [](QWidget* w, int id) {
    w->setObjectName(ObjectName(id));
    return w;
  };
  auto check = [&](int id, const QString& text) {
    return static_cast<QCheckBox*>(named(new QCheckBox(text), id));
  };
  // The reader takes a character byte in 0x20..0x7E only: the edits refuse any other, typed or pasted.
  const QRegularExpression printable(QStringLiteral("[\\x{20}-\\x{7E}]?"));
  auto charEdit = [&](int id) {
    auto* e = static_cast<QLineEdit*>(named(new QLineEdit, id));
    e->setMaxLength(1);
    // The ? in the pattern lets the edit be empty, so a character can be cleared; the validator is
    // owned by the edit.
    e->setValidator(new QRegularExpressionValidator(printable, e));
    e->setAlignment(Qt::AlignCenter);
    e->setFixedWidth(60);
    return e;
  };
  auto button = [&](int id, const QString& text) {
    auto* b = static_cast<QPushButton*>(named(new QPushButton(text), id));
    // Not auto-default, so Enter in an edit does not press this button; EXIT is made the default
    // instead.
    b->setAutoDefault(false);
    return b;
  };

  // Left column: the setting groups.
  auto* setting = new QGroupBox(tr("Setting"));
  auto* settingLayout = new QVBoxLayout(setting);

  auto* modeBox = new QGroupBox(tr("Mode setting"));
  auto* modeLayout = new QHBoxLayout(modeBox);
  // Radio ids 0 and 1 are the m_nSecureMode values: normal 0, safe 1.
  modeGroup_ = new QButtonGroup(this);
  auto* normal = static_cast<QRadioButton*>(named(new QRadioButton(tr("Normal mode")), IDC_NORMAL_MODE));
  auto* safe =
      static_cast<QRadioButton*>(named(new QRadioButton(tr("Safe(Encryption) mode")), IDC_SAFE_MODE));
  modeGroup_->addButton(normal, 0);
  modeGroup_->addButton(safe, 1);
  modeLayout->addWidget(normal);
  modeLayout->addWidget(safe);
  settingLayout->addWidget(modeBox);

  auto* moduleBox = new QGroupBox(tr("Module setting"));
  auto* moduleLayout = new QHBoxLayout(moduleBox);
  trackGroup_ = new QButtonGroup(this);
  // && shows as a single & in button text, since a lone & marks a shortcut.
  const QString modeTexts[4] = {tr("ISO 2"), tr("ISO 1&&2"), tr("ISO 2&&3"), tr("ISO 1&&2&&3")};
  for (int m = 0; m < 4; ++m) {
    auto* r = static_cast<QRadioButton*>(named(new QRadioButton(modeTexts[m]), kModeRadios[m]));
    trackGroup_->addButton(r, m);
    moduleLayout->addWidget(r);
  }
  settingLayout->addWidget(moduleBox);

  auto* trackBox = new QGroupBox(tr("Track setting"));
  auto* grid = new QGridLayout(trackBox);
  // Grid row 0 holds the column switches; rows 1..3 hold one ISO track each: start character, DATA
  // label, end character, CR box.
  grid->addWidget(check(IDC_START_CODE, tr("Start code")), 0, 1);
  grid->addWidget(check(IDC_END_CODE, tr("End code")), 0, 3);
  grid->addWidget(check(IDC_GLOBAL_CR, tr("Global CR")), 0, 4);
  const QString isoTexts[3] = {tr("ISO 1"), tr("ISO 2"), tr("ISO 3")};
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(new QLabel(isoTexts[i]), i + 1, 0);
    grid->addWidget(charEdit(kStartChars[i]), i + 1, 1);
    grid->addWidget(new QLabel(tr("DATA")), i + 1, 2);
    grid->addWidget(charEdit(kEndChars[i]), i + 1, 3);
    // The CR boxes carry no text; the row's ISO label names them.
    grid->addWidget(check(kCrBoxes[i], QString()), i + 1, 4);
  }
  settingLayout->addWidget(trackBox);

  auto* formatBox = new QGroupBox(tr("ISO 2 - Data Format"));
  auto* formatLayout = new QHBoxLayout(formatBox);
  auto numberEdit = [&](int id) {
    auto* e = static_cast<QLineEdit*>(named(new QLineEdit, id));
    e->setAlignment(Qt::AlignCenter);
    // 0..99 only limits typing to at most two digits; UpdateData checks the real ranges 1..39 and
    // 0..40.
    e->setValidator(new QIntValidator(0, 99, e));  // digits only, as the edit's style asks
    e->setFixedWidth(60);
    return e;
  };
  formatLayout->addWidget(new QLabel(tr("Start Position")));
  formatLayout->addWidget(numberEdit(IDC_START_POSITION));
  formatLayout->addStretch();
  formatLayout->addWidget(new QLabel(tr("Number of characters")));
  formatLayout->addWidget(numberEdit(IDC_CHAR_COUNT));
  settingLayout->addWidget(formatBox);

  // Right column: version, serial number, buttons.
  auto* right = new QVBoxLayout;
  auto* versionBox = new QGroupBox(tr("F/W VER"));
  auto* versionLayout = new QVBoxLayout(versionBox);
  auto plainLabel = [&](int id, const QString& text) {
    auto* l = static_cast<QLabel*>(named(new QLabel(text), id));
    l->setTextFormat(Qt::PlainText);  // device data
    return l;
  };
  // This initial text is replaced when UpdateData(false) writes m_strModel into the label.
  versionLayout->addWidget(plainLabel(IDC_MODEL, QStringLiteral("ZV-510U")));
  versionLayout->addWidget(plainLabel(IDC_VERSION, QString()));
  right->addWidget(versionBox);
  auto* serialBox = new QGroupBox(tr("Serial No."));
  auto* serialLayout = new QVBoxLayout(serialBox);
  serialLayout->addWidget(plainLabel(IDC_SERIAL_NO, tr("unknown")));
  right->addWidget(serialBox);
  auto* settingButtons = new QGroupBox(tr("SETTING"));
  auto* settingButtonsLayout = new QVBoxLayout(settingButtons);
  settingButtonsLayout->addWidget(button(IDC_FACTORY_SETTING, tr("Factory setting")));
  settingButtonsLayout->addWidget(button(IDC_SETTING, tr("Setting")));
  right->addWidget(settingButtons);
  auto* option = new QGroupBox(tr("OPTION"));
  auto* optionLayout = new QVBoxLayout(option);
  optionLayout->addWidget(button(IDC_FIRMWARE_UPDATE, tr("Firmware Update")));
  right->addWidget(option);
  // The hidden controls: the tracks follow the mode, the error report code is set by the reader only.
  for (int i = 0; i < 3; ++i) {
    auto* c = check(kTrackBoxes[i], tr("Track %1").arg(i + 1));
    c->setVisible(false);
    right->addWidget(c);
  }
  // Hidden, but still read and written by UpdateData and enabled or disabled like the visible
  // controls.
  auto* errorReport = check(IDC_ERROR_REPORT, tr("Use Error Report Code"));
  errorReport->setVisible(false);
  right->addWidget(errorReport);
  auto* errorCode = static_cast<QLineEdit*>(named(new QLineEdit, IDC_ERROR_CODE));
  errorCode->setMaxLength(kErrorCodeMax);
  errorCode->setVisible(false);
  right->addWidget(errorCode);
  right->addStretch();

  auto* top = new QHBoxLayout;
  top->addWidget(setting, 1);
  top->addLayout(right);

  auto* bottom = new QHBoxLayout;
  // UpdateData fills this area from m_strTestText; the firmware update log also reaches it through
  // SetLog.
  testEdit_ = static_cast<QPlainTextEdit*>(named(new QPlainTextEdit, IDC_TEST_TEXT));
  testEdit_->setFixedHeight(80);
  bottom->addWidget(testEdit_, 1);
  auto* bottomButtons = new QVBoxLayout;
  bottomButtons->addWidget(button(IDC_CLEAR_TEST, tr("Clear test")));
  auto* exit = button(IDC_EXIT, tr("EXIT"));
  exit->setDefault(true);
  bottomButtons->addWidget(exit);
  bottom->addLayout(bottomButtons);

  // Shown only while the reading thread runs.
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("readStatus"));
  status_->setVisible(false);

  // Shown in the window's own colours, not in a control that a failed read disables.
  problem_ = new QLabel;
  problem_->setObjectName(QStringLiteral("readProblem"));
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the commands in it can be copied
  problem_->setVisible(false);

  // 0..100 until a setting sequence or firmware transfer sets its own range.
  progress_ = static_cast<QProgressBar*>(named(new QProgressBar, IDC_PROGRESS));
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(bottom);
  layout->addWidget(status_);
  layout->addWidget(problem_);
  layout->addWidget(progress_);

  // Disabled in the template; the reading enables them where the reader takes them.
  Enable(IDC_START_CHAR3, false);
  Enable(IDC_END_CHAR3, false);
  Enable(IDC_CR3, false);
}

void CVarnelDlg::ConnectHandlers() {
  // Maps a button's clicked signal to a member handler through a pointer to member.
  auto onClick = [this](int id, void (CVarnelDlg::*handler)()) {
    auto* b = qobject_cast<QAbstractButton*>(Control(id));
    connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  onClick(IDC_SETTING, &CVarnelDlg::OnBnClickedSetting);
  onClick(IDC_FACTORY_SETTING, &CVarnelDlg::OnBnClickedFactorySetting);
  onClick(IDC_FIRMWARE_UPDATE, &CVarnelDlg::OnBnClickedFirmwareUpdate);
  onClick(IDC_ISO2, &CVarnelDlg::OnBnClickedIso2);
  onClick(IDC_ISO12, &CVarnelDlg::OnBnClickedIso12);
  onClick(IDC_ISO23, &CVarnelDlg::OnBnClickedIso23);
  onClick(IDC_ISO123, &CVarnelDlg::OnBnClickedIso123);
  onClick(IDC_START_CODE, &CVarnelDlg::OnBnClickedStartCode);
  onClick(IDC_END_CODE, &CVarnelDlg::OnBnClickedEndCode);
  onClick(IDC_GLOBAL_CR, &CVarnelDlg::OnBnClickedGlobalCr);
  onClick(IDC_ERROR_REPORT, &CVarnelDlg::OnBnClickedErrorReport);
  onClick(IDC_CLEAR_TEST, &CVarnelDlg::OnBnClickedClearTest);
  onClick(IDC_EXIT, &CVarnelDlg::OnBnClickedExit);
}

// Ids with no control are ignored, so id ranges may contain gaps.
void CVarnelDlg::Enable(int id, bool on) {
  if (QWidget* w = Control(id)) w->setEnabled(on);
}

// A control is enabled only when on is set and its track is in the current mode's pattern.
// Example: with a pattern of {false, true, false} and on true only ids[1] is enabled; on false
// disables all three.
void CVarnelDlg::EnableByPattern(const int (&ids)[3], bool on) {
  const mcr::TrackPattern p = mcr::PatternOf(m_nTrackMode);
  for (int i = 0; i < 3; ++i) Enable(ids[i], on && p.iso[i]);
}

// ---- Data exchange ----

bool CVarnelDlg::UpdateData(bool save) {
  auto box = [this](int id) { return qobject_cast<QCheckBox*>(Control(id)); };
  auto edit = [this](int id) { return qobject_cast<QLineEdit*>(Control(id)); };
  // checks[i] pairs with control id IDC_START_CODE + i, so these seven ids must be consecutive and
  // in this order.
  int* const checks[] = {&m_bStartCode, &m_bEndCode, &m_bGlobalCr,   &m_bTrack1,
                         &m_bTrack2,    &m_bTrack3,  &m_bErrorReport};
  QString* const startChars[] = {&m_strStartChar1, &m_strStartChar2, &m_strStartChar3};
  QString* const endChars[] = {&m_strEndChar1, &m_strEndChar2, &m_strEndChar3};
  int* const crs[] = {&m_bCr1, &m_bCr2, &m_bCr3};
  auto* model = qobject_cast<QLabel*>(Control(IDC_MODEL));

  if (!save) {
    for (int i = 0; i < 7; ++i) box(IDC_START_CODE + i)->setChecked(*checks[i] != 0);
    for (int i = 0; i < 3; ++i) {
      edit(kStartChars[i])->setText(*startChars[i]);
      edit(kEndChars[i])->setText(*endChars[i]);
      box(kCrBoxes[i])->setChecked(*crs[i] != 0);
    }
    // The edit holds no \r, so the texts are compared without it; rewriting only on change keeps
    // the user's cursor, and a rewrite scrolls to the end so new log lines show.
    if (testEdit_->toPlainText() != QString(m_strTestText).remove('\r')) {
      testEdit_->setPlainText(QString(m_strTestText).remove('\r'));
      testEdit_->verticalScrollBar()->setValue(testEdit_->verticalScrollBar()->maximum());
    }
    // An id with no radio, such as -1, leaves the radios as they are; the same holds for the mode
    // radios below.
    if (auto* r = trackGroup_->button(m_nTrackMode)) r->setChecked(true);
    // A longer code from the reader is shown whole, so that reading the controls says it is too long
    // instead of cutting it.
    edit(IDC_ERROR_CODE)->setMaxLength(std::max(kErrorCodeMax, static_cast<int>(m_strErrorCode.size())));
    edit(IDC_ERROR_CODE)->setText(m_strErrorCode);
    model->setText(m_strModel);
    if (auto* r = modeGroup_->button(m_nSecureMode)) r->setChecked(true);
    edit(IDC_START_POSITION)->setText(QString::number(m_nStartPosition));
    edit(IDC_CHAR_COUNT)->setText(QString::number(m_nCharCount));
    return true;
  }

  for (int i = 0; i < 7; ++i) *checks[i] = box(IDC_START_CODE + i)->isChecked() ? 1 : 0;
  // Only the first character is kept; an empty edit gives an empty string.
  for (int i = 0; i < 3; ++i) *startChars[i] = edit(kStartChars[i])->text().left(1);
  m_strTestText = testEdit_->toPlainText();
  // checkedId() is -1 when no track radio is checked.
  m_nTrackMode = trackGroup_->checkedId();
  for (int i = 0; i < 3; ++i) *crs[i] = box(kCrBoxes[i])->isChecked() ? 1 : 0;
  // Kept whole: "Setting" refuses a code longer than the reader takes (ErrorCodeFits).
  m_strErrorCode = edit(IDC_ERROR_CODE)->text();
  for (int i = 0; i < 3; ++i) *endChars[i] = edit(kEndChars[i])->text().left(1);
  m_strModel = model->text();
  m_nSecureMode = modeGroup_->checkedId();
  // The two numbers are checked only where the reader takes them (their edits are enabled): elsewhere a value
  // the user never saw would stop every exchange with a message.
  auto number = [&](int id, int low, int high, int& member) {
    QLineEdit* e = edit(id);
    if (!e->isEnabled()) return true;
    bool ok = false;
    // Spaces around the number are ignored; anything else that is not a whole number fails.
    // Example: " 12 " gives 12, while 40 as start position fails for being above 39.
    const int v = e->text().trimmed().toInt(&ok);
    if (!ok || v < low || v > high) {
      GetConfigSeams().MessageBox(this, tr("Please enter an integer between %1 and %2.").arg(low).arg(high));
      e->setFocus();
      return false;
    }
    member = v;
    return true;
  };
  // && stops at the first failure, so only one message shows and the character count is not
  // checked after a bad start position.
  return number(IDC_START_POSITION, 1, 39, m_nStartPosition) && number(IDC_CHAR_COUNT, 0, 40, m_nCharCount);
}

// Flat copy of the members into the struct the mcr functions take; characters become one byte or
// nothing through CharByte, the error code goes through Latin1.
mcr::McrSettings CVarnelDlg::CurrentSettings() const {
  mcr::McrSettings s;
  s.trackMode = m_nTrackMode;
  s.startCode = m_bStartCode;
  s.endCode = m_bEndCode;
  s.globalCr = m_bGlobalCr;
  s.track[0] = m_bTrack1;
  s.track[1] = m_bTrack2;
  s.track[2] = m_bTrack3;
  s.errorReport = m_bErrorReport;
  s.cr[0] = m_bCr1;
  s.cr[1] = m_bCr2;
  s.cr[2] = m_bCr3;
  s.startChar[0] = CharByte(m_strStartChar1);
  s.startChar[1] = CharByte(m_strStartChar2);
  s.startChar[2] = CharByte(m_strStartChar3);
  s.endChar[0] = CharByte(m_strEndChar1);
  s.endChar[1] = CharByte(m_strEndChar2);
  s.endChar[2] = CharByte(m_strEndChar3);
  s.errorCode = Latin1(m_strErrorCode);
  s.secureMode = m_nSecureMode;
  s.startPosition = m_nStartPosition;
  s.charCount = m_nCharCount;
  return s;
}

// Inverse of CurrentSettings; it changes members only, so UpdateData(false) must follow to show
// them.
void CVarnelDlg::SetSettings(const mcr::McrSettings& s) {
  m_nTrackMode = s.trackMode;
  m_bStartCode = s.startCode;
  m_bEndCode = s.endCode;
  m_bGlobalCr = s.globalCr;
  m_bTrack1 = s.track[0];
  m_bTrack2 = s.track[1];
  m_bTrack3 = s.track[2];
  m_bErrorReport = s.errorReport;
  m_bCr1 = s.cr[0];
  m_bCr2 = s.cr[1];
  m_bCr3 = s.cr[2];
  m_strStartChar1 = QString::fromLatin1(s.startChar[0]);
  m_strStartChar2 = QString::fromLatin1(s.startChar[1]);
  m_strStartChar3 = QString::fromLatin1(s.startChar[2]);
  m_strEndChar1 = QString::fromLatin1(s.endChar[0]);
  m_strEndChar2 = QString::fromLatin1(s.endChar[1]);
  m_strEndChar3 = QString::fromLatin1(s.endChar[2]);
  m_strErrorCode = QString::fromLatin1(s.errorCode);
  m_nSecureMode = s.secureMode;
  m_nStartPosition = s.startPosition;
  m_nCharCount = s.charCount;
}

// ---- Finding and reading the reader ----

// What the reading thread got from the reader, in the order it asked.
struct CVarnelDlg::ReaderAnswers {
  // The HID fields are filled when a HID reader is found, the serial ones otherwise; settingsGot
  // and serialGot stay -1 when their request was never made.
  bool hidFound = false;
  readerlink::HidDeviceInfo hid;
  std::unique_ptr<readerlink::HidPlatformDevice> device;  // handed to the window with the answers
  std::string openError;
  mcr::Bytes settingsReport, serialReport;
  int settingsGot = -1, serialGot = -1;
  QueryOutcome version = QueryOutcome::Failed, errorCode = QueryOutcome::Failed,
               settings = QueryOutcome::Failed;
  mcr::Bytes versionData, errorCodeData, settingsData;
  readerlink::ComOpenError queryPortError;  // why the query port did not open
};

// Disables every enabled direct child except EXIT and the two message labels and remembers them in
// waiting_, so OnReadingDone re-enables exactly those; controls already disabled stay so.
void CVarnelDlg::StartReading() {
  reading_ = true;
  // Until the reader is known only EXIT is of use; the controls get back the states they had.
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w == Control(IDC_EXIT) || w == status_ || w == problem_ || !w->isEnabled()) continue;
    w->setEnabled(false);
    waiting_.push_back(w);
  }
  status_->setText(tr("Reading the reader's settings..."));
  status_->setVisible(true);
  setCursor(Qt::BusyCursor);
  // Shared so the answers outlive the thread and both queued lambdas, whichever ends last.
  auto answers = std::make_shared<ReaderAnswers>();
  readThread_ = std::thread([this, answers] {
    ReadReader(*answers);
    // Queued onto the dialog's thread: ReadReader itself touches no widget.
    QMetaObject::invokeMethod(
        this,
        [this, answers] {
          // A close the user clicked as the read ended can reach the window just behind this call. Were the
          // outcome shown now, its modal message box would hold that click back and the window would stay:
          // it is shown on the next pass, after the input that is already there.
          QMetaObject::invokeMethod(
              this, [this, answers] { OnReadingDone(*answers); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  });
}

// Runs on the reading thread: a HID reader, even one this user may not open, is preferred; the
// serial port is only queried when none is found.
void CVarnelDlg::ReadReader(ReaderAnswers& a) {
  a.hidFound = FindHidReader(a.hid) == 0;
  if (a.hidFound)
    FetchSettingsHid(a);
  else
    QuerySerialReader(a);
}

// Joins first; by the time this runs the thread has only to return. ReadSettingsHid or
// ReadSettingsSerial set members and widgets, and -1 from them disables every control.
void CVarnelDlg::OnReadingDone(ReaderAnswers& a) {
  if (readThread_.joinable()) readThread_.join();
  for (QWidget* w : waiting_) w->setEnabled(true);
  waiting_.clear();
  status_->setVisible(false);
  status_->clear();
  unsetCursor();
  if (readCancel_) {
    // Closed during the read: nothing of it is shown.
    DisableAllControls();
  } else {
    int read = -1;
    if (a.hidFound) {
      TakeHidReader(a.hid);
      read = ReadSettingsHid(a);
    } else {
      read = ReadSettingsSerial(a);
    }
    if (read == -1) DisableAllControls();
    // Called after a failure too, so the controls show whatever members the read did set.
    UpdateData(false);
  }
  reading_ = false;
  // readingEnded is emitted on every path, cancelled or not.
  emit readingEnded();
}

// Returns 0 with found filled, or -1 when no MCR interface with feature reports exists; an
// openable reader wins over a refused one, and among several the first listed is taken.
int CVarnelDlg::FindHidReader(readerlink::HidDeviceInfo& found) const {
  // The reader's own interface carries the settings in feature reports; its keyboard interface does not.
  const readerlink::ReaderInterfaces readers = readerlink::FindReaderInterfaces(
      readerlink::ReaderIdsOf(readerlink::ReaderFamily::Mcr), readerlink::ReaderProtocol::Feature);
  if (!readers.found.empty()) {
    found = readers.found.front();
    return 0;
  }
  // A reader that this user may not open is still the reader: reading it fails and says why.
  if (readers.refused.empty()) return -1;
  found = readers.refused.front().info;
  return 0;
}

void CVarnelDlg::TakeHidReader(const readerlink::HidDeviceInfo& info) {
  // Only the accepted reader's name is taken: another device's name would decide the model.
  m_strDevicePath = QString::fromStdString(info.path);
  m_strModel = QString::fromStdString(info.product);
  const std::string version = mcr::VersionText(info.releaseNumber);
  // The firmware number from the release number drives the version thresholds in ReadSettingsHid
  // and the setting commands.
  m_nFirmwareVersion = mcr::FirmwareNumberOfVersionText(version);
  qobject_cast<QLabel*>(Control(IDC_VERSION))->setText(QString::fromStdString(version));
}

// Model code from the product name; ReadSettingsHid branches on codes 1, 2 and 4.
int CVarnelDlg::GetModelCode() const {
  return mcr::ModelCode(m_strModel.toStdString());
}

// Runs on the reading thread and stops at the first failure, leaving later Got fields at -1. The
// settings buffer has the device's full feature length with report id 0x01 in byte 0; the serial
// number is asked for only after the settings came back.
void CVarnelDlg::FetchSettingsHid(ReaderAnswers& a) const {
  a.device = readerlink::GetHidPlatform().Open(a.hid.path, a.openError);
  if (!a.device) return;
  std::string error;
  readerlink::HidReportLengths lengths;
  // A length below 1 leaves no room even for the report id.
  if (!a.device->ReportLengths(lengths, error) || lengths.feature < 1) return;
  a.settingsReport.assign(static_cast<std::size_t>(lengths.feature), 0);
  a.settingsReport[0] = 0x01;
  a.settingsGot = a.device->GetFeature(a.settingsReport);
  if (a.settingsGot <= 0) return;
  a.serialReport.assign(kSerialNumberLength, 0);
  a.serialReport[0] = kSerialNumberReport;
  a.serialGot = a.device->GetFeature(a.serialReport);
}

// Returns -1 when the device did not open or its settings report failed, 0 otherwise. The device
// moves into m_hHidDevice here even when the report failed, so later SendReport calls still use
// it.
int CVarnelDlg::ReadSettingsHid(ReaderAnswers& a) {
  // GetModelCode reads m_strModel, which TakeHidReader set just before this call.
  const int code = GetModelCode();
  m_hHidDevice = std::move(a.device);
  if (!m_hHidDevice) {
    ShowReadProblem(ReaderNotOpenedText(m_strDevicePath, QString::fromStdString(a.openError)));
    return -1;
  }
  const mcr::Bytes& report = a.settingsReport;
  const int got = a.settingsGot;
  if (got <= 0) return -1;
  // Bytes the report does not reach count as 0.
  const std::size_t have = std::min(report.size(), static_cast<std::size_t>(got));
  auto at = [&](std::size_t i) -> std::uint8_t { return i < have ? report[i] : 0; };

  m_bTrack1 = at(2) != 0;
  m_bTrack2 = at(3) != 0;
  m_bTrack3 = at(4) != 0;
  // Code 2 readers report the track mode in byte 1, with values outside 1..3 falling back to 0;
  // other codes derive it from the three track bytes. Example: tracks 0,1,1 give mode 2; 1,1,0
  // give 1; 1,0,1 give 0.
  if (code == 2) {
    Enable(IDC_FIRMWARE_UPDATE, true);
    const int mode = at(1);
    m_nTrackMode = mode >= 1 && mode <= 3 ? mode : 0;
  } else {
    m_nTrackMode = m_bTrack1 && m_bTrack2 && m_bTrack3 ? 3
                   : m_bTrack2 && m_bTrack3            ? 2
                   : m_bTrack1 && m_bTrack2            ? 1
                                                       : 0;
  }
  // Every enable pass below follows the mode just set, so m_nTrackMode must be set before them.
  EnableByPattern(kTrackBoxes, true);
  m_bStartCode = at(5) != 0;
  EnableByPattern(kStartChars, m_bStartCode);
  m_bEndCode = at(6) != 0;
  EnableByPattern(kEndChars, m_bEndCode);
  m_bCr1 = at(7) != 0;
  m_bCr2 = at(8) != 0;
  m_bCr3 = at(9) != 0;
  EnableByPattern(kCrBoxes, true);

  if (code == 1 || code == 2 || code == 4) {
    // The layout shifts by one for code 2: start characters at 11..13, end characters at 14..16,
    // error flag at 17, its length at 18 and the code from 19; other codes start at 10.
    const std::size_t startAt = code == 2 ? 11 : 10, endAt = startAt + 3, errorAt = startAt + 6;
    // Unprintable start bytes fall back to these per-track defaults, end bytes to "?".
    const char* startDefaults[3] = {"%", ";", ";"};
    QString* const startChars[] = {&m_strStartChar1, &m_strStartChar2, &m_strStartChar3};
    QString* const endChars[] = {&m_strEndChar1, &m_strEndChar2, &m_strEndChar3};
    for (std::size_t i = 0; i < 3; ++i) {
      *startChars[i] = CharText(at(startAt + i), startDefaults[i]);
      *endChars[i] = CharText(at(endAt + i), "?");
    }
    m_bErrorReport = at(errorAt) != 0;
    if (!m_bErrorReport) Enable(IDC_ERROR_CODE, false);
    std::size_t length = at(errorAt + 1);
    if (length > 10) length = 9;
    m_strErrorCode.clear();
    // The loop also stops where the received bytes end, so a length byte larger than the report
    // gives a shorter code.
    for (std::size_t i = 0; i < length && errorAt + 2 + i < have; ++i)
      m_strErrorCode += QChar(at(errorAt + 2 + i));
  }

  // Only firmware above these numbers carries a global CR byte: code 1 reads byte 28, where 0
  // turns global CR on; code 2 reads byte 10, where 1 turns it on.
  const bool globalCrByte =
      (code == 1 && m_nFirmwareVersion > 1270) || (code == 2 && m_nFirmwareVersion > 905);
  if (globalCrByte) {
    m_bGlobalCr = code == 1 ? at(28) == 0 : at(10) == 1;
    // With global CR on, the per-track CR boxes are disabled.
    EnableByPattern(kCrBoxes, !m_bGlobalCr);
  } else if (code == 4) {
    Enable(IDC_GLOBAL_CR, false);
    m_bGlobalCr = 0;
    EnableByPattern(kCrBoxes, true);
  } else {
    m_bGlobalCr = 0;
    Enable(IDC_GLOBAL_CR, false);
  }

  // Only code 4 above firmware 1001 offers the mode radios; 0xFF in byte 29 selects safe mode, any
  // other value normal.
  const bool secure = code == 4 && m_nFirmwareVersion > 1001;
  Enable(IDC_NORMAL_MODE, secure);
  Enable(IDC_SAFE_MODE, secure);
  if (secure) m_nSecureMode = at(29) == 0xFF ? 1 : 0;

  // Code 1 from firmware 1310 on takes the data format; 0xFF in byte 29 or 30 gives the default 1
  // or 40. Example: bytes 5 and 12 give start position 5 and 12 characters.
  const bool format = code == 1 && m_nFirmwareVersion >= 1310;
  Enable(IDC_START_POSITION, format);
  Enable(IDC_CHAR_COUNT, format);
  if (format) {
    m_nStartPosition = at(29) == 0xFF ? 1 : at(29);
    m_nCharCount = at(30) == 0xFF ? 40 : at(30);
  }
  UpdateData(false);

  const mcr::Bytes& serial = a.serialReport;
  const int n = a.serialGot;
  if (n > 0) {
    QString text;
    // Byte 0 is the report id; the characters run from byte 1 to the first zero or the received
    // length, at most nine. Example: n 6 with A, B, C, 0 after the id shows ABC.
    for (int i = 1; i < std::min(n, kSerialNumberLength) && serial[static_cast<std::size_t>(i)] != 0; ++i)
      text += QChar(serial[static_cast<std::size_t>(i)]);
    qobject_cast<QLabel*>(Control(IDC_SERIAL_NO))->setText(text);
  }
  return 0;
}

void CVarnelDlg::ShowReadProblem(const QString& text) {
  // Shown as plain, selectable text.
  problem_->setText(text);
  problem_->setVisible(true);
}

int CVarnelDlg::OpenQueryPort() {
  // 9600 baud, 8 data bits, one stop bit, no parity, no flow control; 0 on success, -1 otherwise.
  return m_portQuery.Open(m_queryPortPath.toStdString(), 9600, 8, 0, 0, 0) ? 0 : -1;
}

// Sends one query and waits for its reply, reopening the port on each of up to queryAttempts tries
// (11 by default). The port is closed after every try, so a failed open on any try ends the query
// as OpenFailed, and Cancelled is returned as soon as readCancel_ is seen.
CVarnelDlg::QueryOutcome CVarnelDlg::SerialQuery(std::uint8_t command, std::uint8_t letter, int junkLimit,
                                                 std::chrono::milliseconds window, mcr::Bytes& data) {
  using namespace std::chrono_literals;
  const TolvaneTimings& t = Timings();
  const mcr::Bytes request = mcr::SerialRequest(command);
  for (int attempt = 0; attempt < t.queryAttempts; ++attempt) {
    // No pause before the first try, so eleven tries wait through ten pauses.
    if (attempt > 0) readerlink::GetClock().Pause(t.queryRetryPause);
    if (readCancel_) return QueryOutcome::Cancelled;
    if (OpenQueryPort() != 0) return QueryOutcome::OpenFailed;
    mcr::SerialReplyReader reader(letter, junkLimit);
    if (m_portQuery.Write(request) == static_cast<int>(request.size())) {
      // The reply is taken as it comes, up to the end of its window; a closed window ends the wait early.
      const auto deadline = std::chrono::steady_clock::now() + window;
      while (reader.state() == mcr::SerialReplyReader::State::Reading && !readCancel_) {
        if (auto b = m_portQuery.Queue().TryGet()) {
          reader.Feed(*b);
          continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // Waits at most 50 ms at a time so readCancel_ is checked often while no byte arrives.
        // Example: with a 500 ms window a silent reader costs about ten such waits.
        m_portQuery.Queue().WaitNotEmpty(std::min(deadline, now + 50ms));
      }
    }
    m_portQuery.Close();
    if (readCancel_) return QueryOutcome::Cancelled;
    // An invalid reply counts as a failed try and the loop tries again.
    if (reader.Valid()) {
      data = reader.Data();
      return QueryOutcome::Ok;
    }
  }
  return QueryOutcome::Failed;
}

// The three queries run in order and each needs the one before: a failed version query skips the
// error-code and settings queries. The version query uses versionReplyWindow (500 ms by default),
// the others queryReplyWindow (100 ms).
void CVarnelDlg::QuerySerialReader(ReaderAnswers& a) {
  const TolvaneTimings& t = Timings();
  a.version = SerialQuery(mcr::kQueryVersion, 'V', 20, t.versionReplyWindow, a.versionData);
  // The reason is this thread's: it is taken here, before another open.
  if (a.version == QueryOutcome::OpenFailed) a.queryPortError = readerlink::ComLastOpenError();
  if (a.version != QueryOutcome::Ok) return;
  readerlink::GetClock().Pause(t.betweenQueriesPause);
  a.errorCode = SerialQuery(mcr::kQueryErrorCode, 'E', 20, t.queryReplyWindow, a.errorCodeData);
  if (a.errorCode == QueryOutcome::OpenFailed) a.queryPortError = readerlink::ComLastOpenError();
  if (a.errorCode != QueryOutcome::Ok) return;
  readerlink::GetClock().Pause(t.betweenQueriesPause);
  a.settings = SerialQuery(mcr::kQuerySettings, 'S', 23, t.queryReplyWindow, a.settingsData);
  if (a.settings == QueryOutcome::OpenFailed) a.queryPortError = readerlink::ComLastOpenError();
}

// Returns -1 when the version or error code was not read or the settings did not parse, 0
// otherwise; a settings query whose port would not open also returns 0 and leaves the settings as
// they were.
int CVarnelDlg::ReadSettingsSerial(const ReaderAnswers& a) {
  auto* version = qobject_cast<QLabel*>(Control(IDC_VERSION));
  m_nFirmwareVersion = 0;
  // A query port that would not open leaves "Setting" disabled, whichever query found it so.
  bool portFailed = false;
  for (QueryOutcome o : {a.version, a.errorCode, a.settings})
    if (o == QueryOutcome::OpenFailed) portFailed = true;
  if (portFailed) {
    Enable(IDC_SETTING, false);
    // Without a word the window would only show "Unknown": say which port, why, and the way out. A port
    // the user named is not answered with advice to name one.
    const readerlink::ComOpenError& e = a.queryPortError;
    QString text = tr("Can't open the query port %1: %2.")
                       .arg(m_queryPortPath, e.text.empty() ? tr("the port refused its line settings")
                                                            : QString::fromStdString(e.text));
    text += QLatin1Char('\n') + (portGiven_ ? tr("No reader on USB either.")
                                            : tr("No reader on USB either: give a serial reader's port with "
                                                 "--port PATH."));
    if (e.error == EACCES || e.error == EPERM)
      text += QLatin1Char('\n') + tr("This user may not open the port. Add the user to the dialout group "
                                     "(sudo usermod -aG dialout $USER), then log in again.");
    ShowReadProblem(text);
  }
  // OpenFailed shows Unknown; Failed means the port opened but no valid reply came on any try, so
  // the model becomes not found and a box says so.
  switch (a.version) {
    case QueryOutcome::OpenFailed:
      version->setText(tr("Unknown"));
      return -1;
    case QueryOutcome::Cancelled:
      return -1;
    case QueryOutcome::Failed:
      m_strModel = tr("not found");
      version->clear();
      GetConfigSeams().MessageBox(this, tr("ERROR(3) : Can't find any devices on your system"));
      return -1;
    case QueryOutcome::Ok: {
      // The leading space stays in the label and goes to FirmwareNumberOfSerialVersion too.
      const QString text = QStringLiteral(" ") + FromLatin1(a.versionData);
      version->setText(text);
      m_nFirmwareVersion = mcr::FirmwareNumberOfSerialVersion(text.toStdString());
      break;
    }
  }

  switch (a.errorCode) {
    case QueryOutcome::OpenFailed:
      DisableAllControls();
      return -1;
    case QueryOutcome::Failed:
    case QueryOutcome::Cancelled:
      return -1;
    case QueryOutcome::Ok: {
      mcr::Bytes data = a.errorCodeData;
      // The error code ends at the first zero byte and the rest is dropped. Example: E, 1, 0, x
      // gives E1.
      data.erase(std::find(data.begin(), data.end(), 0), data.end());
      m_strErrorCode = FromLatin1(data);
      break;
    }
  }

  switch (a.settings) {
    case QueryOutcome::OpenFailed:
      return 0;
    case QueryOutcome::Failed:
    case QueryOutcome::Cancelled:
      return -1;
    case QueryOutcome::Ok:
      break;
  }
  // A reply that does not parse ends with -1 and the members keep their earlier values.
  const auto s = mcr::ParseSerialSettings(a.settingsData);
  if (!s) return -1;
  m_nTrackMode = s->trackMode;
  EnableByPattern(kTrackBoxes, true);
  m_bStartCode = s->startCode;
  // This path only disables the character edits; it never enables them.
  if (!m_bStartCode) EnableByPattern(kStartChars, false);
  m_bEndCode = s->endCode;
  if (!m_bEndCode) EnableByPattern(kEndChars, false);
  m_bTrack1 = s->track[0];
  m_bTrack2 = s->track[1];
  m_bTrack3 = s->track[2];
  m_bErrorReport = s->errorReport;
  if (!m_bErrorReport) Enable(IDC_ERROR_CODE, false);
  // Any of the low three bits set means per-track CR: bit 0 is track 1, bit 1 track 2, bit 2 track
  // 3; all three clear turns global CR on and disables the boxes. Example: crBits 5 gives CR on
  // tracks 1 and 3.
  if (s->crBits & 7) {
    m_bGlobalCr = 0;
    EnableByPattern(kCrBoxes, true);
    m_bCr1 = (s->crBits & 1) != 0;
    m_bCr2 = (s->crBits & 2) != 0;
    m_bCr3 = (s->crBits & 4) != 0;
  } else {
    m_bGlobalCr = 1;
    EnableByPattern(kCrBoxes, false);
  }
  QString* const startChars[] = {&m_strStartChar1, &m_strStartChar2, &m_strStartChar3};
  QString* const endChars[] = {&m_strEndChar1, &m_strEndChar2, &m_strEndChar3};
  for (int i = 0; i < 3; ++i) {
    *startChars[i] = CharText(s->startChar[i], "");
    *endChars[i] = CharText(s->endChar[i], "");
  }
  // The serial readers take no data format.
  Enable(IDC_START_POSITION, false);
  Enable(IDC_CHAR_COUNT, false);
  UpdateData(false);
  return 0;
}

void CVarnelDlg::DisableAllControls() {
  // Relies on the ids from IDC_START_CODE to IDC_PROGRESS forming a range, with Enable skipping
  // ids that have no control; the list then names further ids, whether or not they lie in that
  // range.
  for (int id = IDC_START_CODE; id <= IDC_PROGRESS; ++id) Enable(id, false);
  for (int id : {IDC_ISO2, IDC_ISO12, IDC_ISO23, IDC_ISO123, IDC_SETTING, IDC_FACTORY_SETTING, IDC_CR1,
                 IDC_CR2, IDC_CR3, IDC_END_CHAR1, IDC_END_CHAR2, IDC_END_CHAR3, IDC_ERROR_CODE,
                 IDC_FIRMWARE_UPDATE, IDC_NORMAL_MODE, IDC_SAFE_MODE, IDC_START_POSITION, IDC_CHAR_COUNT})
    Enable(id, false);
}

// Disabled at the start of the setting sequence and enabled again at each of its ends, success or
// failure.
void CVarnelDlg::EnableActionButtons() {
  for (int id : {IDC_CLEAR_TEST, IDC_SETTING, IDC_FACTORY_SETTING}) Enable(id, true);
}

void CVarnelDlg::DisableActionButtons() {
  for (int id : {IDC_CLEAR_TEST, IDC_SETTING, IDC_FACTORY_SETTING}) Enable(id, false);
}

// ---- Control rules ----

void CVarnelDlg::OnTrackMode(int mode) {
  // Sets the track flags from the mode's pattern, reapplies every pattern-dependent enable with
  // the current switch states, then shows the result.
  m_nTrackMode = mode;
  const mcr::TrackPattern p = mcr::PatternOf(mode);
  EnableByPattern(kTrackBoxes, true);
  m_bTrack1 = p.iso[0];
  m_bTrack2 = p.iso[1];
  m_bTrack3 = p.iso[2];
  EnableByPattern(kStartChars, m_bStartCode);
  EnableByPattern(kEndChars, m_bEndCode);
  EnableByPattern(kCrBoxes, !m_bGlobalCr);
  UpdateData(false);
}

// Saves every control first so m_bStartCode holds the new check state before the edits follow it.
void CVarnelDlg::OnBnClickedStartCode() {
  UpdateData(true);
  EnableByPattern(kStartChars, m_bStartCode);
}

void CVarnelDlg::OnBnClickedEndCode() {
  UpdateData(true);
  EnableByPattern(kEndChars, m_bEndCode);
}

void CVarnelDlg::OnBnClickedGlobalCr() {
  UpdateData(true);
  EnableByPattern(kCrBoxes, !m_bGlobalCr);
}

// Only the error code edit follows this box; the track pattern plays no part.
void CVarnelDlg::OnBnClickedErrorReport() {
  UpdateData(true);
  Enable(IDC_ERROR_CODE, m_bErrorReport);
}

void CVarnelDlg::OnBnClickedClearTest() {
  // Clears the member, then pushes it so the edit empties too.
  m_strTestText.clear();
  UpdateData(false);
  testEdit_->setFocus();
}

void CVarnelDlg::OnBnClickedExit() {
  // Goes through reject, so a running firmware update asks before the window closes.
  reject();
}

// ---- Setting sequence ----

bool CVarnelDlg::ErrorCodeFits() {
  // Counts UTF-16 units, so the limit is nine characters for Latin-1 text.
  if (m_strErrorCode.size() <= kErrorCodeMax) return true;
  GetConfigSeams().MessageBox(this, tr("Please enter no more than %1 characters.").arg(kErrorCodeMax));
  Control(IDC_ERROR_CODE)->setFocus();
  return false;
}

bool CVarnelDlg::CharactersSendable() {
  // The edits refuse other characters, but code may still put one there; skipping its command would leave
  // the reader's old character behind a "Success!".
  const struct {
    int id;
    const QString* text;
    QString name;
  } edits[] = {{IDC_START_CHAR1, &m_strStartChar1, tr("ISO 1 start character")},
               {IDC_START_CHAR2, &m_strStartChar2, tr("ISO 2 start character")},
               {IDC_START_CHAR3, &m_strStartChar3, tr("ISO 3 start character")},
               {IDC_END_CHAR1, &m_strEndChar1, tr("ISO 1 end character")},
               {IDC_END_CHAR2, &m_strEndChar2, tr("ISO 2 end character")},
               {IDC_END_CHAR3, &m_strEndChar3, tr("ISO 3 end character")}};
  for (const auto& e : edits) {
    // Only the first character is checked, since the edits hold one; an empty edit passes.
    if (e.text->isEmpty() || (e.text->front() >= QChar(0x20) && e.text->front() <= QChar(0x7E))) continue;
    GetConfigSeams().MessageBox(
        this, tr("The %1 can only be a letter, digit, space or ASCII sign (0x20 to 0x7E). Nothing was sent.")
                  .arg(e.name));
    Control(e.id)->setFocus();
    return false;
  }
  return true;
}

bool CVarnelDlg::SendReport(const mcr::Bytes& report) {
  // False with no open HID device; a negative SetFeature result counts as refused, zero or more as
  // taken.
  return m_hHidDevice && m_hHidDevice->SetFeature(report) >= 0;
}

// Order: members from the controls, then the checks, then the start report, each setting command
// with retries, and the end report; any refused report ends the sequence at once with Error
// communication.
void CVarnelDlg::OnBnClickedSetting() {
  // A value out of its range has been said and has the focus: sending the old value instead would report
  // a success for a setting the reader never got.
  if (!UpdateData(true)) return;
  if (!ErrorCodeFits() || !CharactersSendable()) return;
  // With no track on, the user must agree to turn the function off; a No sends nothing and points
  // the focus at the hidden Track 1 box.
  if (!m_bTrack1 && !m_bTrack2 && !m_bTrack3 &&
      !GetConfigSeams().Question(this,
                                 tr("Not selected track number.\r\nDo you want disable MCR function?"))) {
    if (QWidget* w = Control(IDC_TRACK1)) w->setFocus();
    return;
  }
  DisableActionButtons();
  // The commands carry their own progress points; a negative one leaves the bar as it is.
  progress_->setRange(0, mcr::kSettingProgressMax);
  // A refused report leaves the reader's settings half written: say so and let the user try again.
  auto fail = [this] {
    GetConfigSeams().MessageBox(this, tr("Error communication"));
    EnableActionButtons();
  };
  if (!SendReport(mcr::StartSettingReport())) return fail();
  for (const mcr::SettingCommand& c :
       mcr::SettingCommands(CurrentSettings(), m_strModel.toStdString(), m_nFirmwareVersion)) {
    if (c.progressBefore >= 0) progress_->setValue(c.progressBefore);
    bool sent = false;
    // Up to kCommandTries sends; the first one taken ends the retries.
    for (int i = 0; i < kCommandTries && !sent; ++i) sent = SendReport(c.report);
    if (!sent) return fail();
    if (c.progressAfter >= 0) progress_->setValue(c.progressAfter);
  }
  progress_->setValue(mcr::kSettingProgressMax);
  if (!SendReport(mcr::EndSettingReport())) return fail();
  GetConfigSeams().MessageBox(this, tr("Success!"));
  // After success the bar and test text are reset and the controls are redrawn from the members.
  progress_->setValue(0);
  m_strTestText.clear();
  testEdit_->setFocus();
  UpdateData(false);
  EnableActionButtons();
}

// Overwrites the members with this model's factory values, sets which controls they leave usable,
// then runs the normal setting sequence so the reader receives them; No to the question changes
// nothing.
void CVarnelDlg::OnBnClickedFactorySetting() {
  if (!GetConfigSeams().Question(this, tr("All setting will change to factory setting.\nAre you agree?")))
    return;
  mcr::McrSettings s = CurrentSettings();
  const std::string model = m_strModel.toStdString();
  mcr::ApplyFactoryValues(s, model);
  SetSettings(s);
  // Model prefixes decide the enables below; the customer edition check comes first and wins.
  const bool zv510 = model.rfind("ZV-510", 0) == 0, plv = model.rfind("PLV-QN40", 0) == 0;
  if (mcr::IsCustomerEdition(model)) {
    Enable(IDC_START_CHAR1, false);
    Enable(IDC_START_CHAR2, true);
    Enable(IDC_START_CHAR3, false);
    Enable(IDC_END_CHAR1, false);
    Enable(IDC_END_CHAR2, true);
    Enable(IDC_END_CHAR3, false);
    Enable(IDC_NORMAL_MODE, false);
    Enable(IDC_SAFE_MODE, false);
    Enable(IDC_START_POSITION, false);
    Enable(IDC_CHAR_COUNT, false);
  } else {
    for (int id : kStartChars) Enable(id, false);
    for (int id : kEndChars) Enable(id, false);
    if (plv) {
      Enable(IDC_NORMAL_MODE, true);
      Enable(IDC_SAFE_MODE, true);
    }
    // Same firmware threshold as the data format check in ReadSettingsHid.
    const bool format = zv510 && m_nFirmwareVersion >= 1310;
    Enable(IDC_START_POSITION, format);
    Enable(IDC_CHAR_COUNT, format);
  }
  // On every model only the track 2 CR box stays usable.
  Enable(IDC_CR1, false);
  Enable(IDC_CR2, true);
  Enable(IDC_CR3, false);
  UpdateData(false);
  // If the user refuses the empty-track question there, the factory values stay shown but are not
  // sent.
  OnBnClickedSetting();
}

// ---- Firmware update ----

void CVarnelDlg::SetLog(const QString& text) {
  // Replaces the whole test text and redraws every control from the members, so it must run on the
  // dialog's thread.
  m_strTestText = text;
  UpdateData(false);
}

void CVarnelDlg::AppendLog(const QString& text) {
  // Appends with no separator; callers add their own line breaks.
  SetLog(m_strTestText + text);
}

void CVarnelDlg::ReportQueueFull() {
  // Runs on a receive thread: the box is shown on the dialog's thread, once.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // queueFullShown_ limits it to one box for the dialog's life, whichever of the two ports
        // filled up.
        if (queueFullShown_) return;
        queueFullShown_ = true;
        GetConfigSeams().MessageBox(this, tr("Receive Queue FULL!"));
      },
      Qt::QueuedConnection);
}

void CVarnelDlg::RunWorker(std::function<void()> work) {
  // Joins any earlier worker first, so one worker runs at a time and the join blocks the dialog's
  // thread until it ends; updateRunning_ is cleared by whichever handler ends the update.
  if (worker_.joinable()) worker_.join();
  updateRunning_ = true;
  worker_ = std::thread([this, work = std::move(work)] { work(); });
}

// Sends the firmware update report to the HID reader first and stops when the reader refuses it.
// Then the controls go off and a worker waits for the reader to reappear on a serial port, handing
// the result to OnUpdatePortFound.
void CVarnelDlg::OnBnClickedFirmwareUpdate() {
  if (!GetConfigSeams().Question(this,
                                 tr("This operation will update your device firmware.\nAre you agree?")))
    return;
  if (!SendReport(mcr::FirmwareUpdateReport())) return;
  DisableAllControls();
  AppendLog(tr("Wait device reconnection"));
  // logBase_ is the log up to here, so each handshake line replaces the one before instead of
  // piling up.
  logBase_ = m_strTestText;
  AppendLog(QStringLiteral(".."));
  RunWorker([this] {
    const TolvaneTimings& t = Timings();
    // A close during this wait must not hold the window for its whole length.
    firmware::Pause(t.reconnectPause, &cancel_);
    // The loader's port is new (the reader re-enumerates): the list is taken afresh on every pass.
    const int r = firmware::FindUpdatePort(
        m_portUpdate, [] { return GetConfigSeams().SerialPorts(); },
        [this](const std::string& path) {
          const QString line = logBase_ + tr(" : Try to handshake port %1").arg(QString::fromStdString(path));
          QMetaObject::invokeMethod(
              this, [this, line] { SetLog(line); }, Qt::QueuedConnection);
        },
        &cancel_);
    QMetaObject::invokeMethod(
        this, [this, r] { OnUpdatePortFound(r); }, Qt::QueuedConnection);
  });
}

// Runs on the dialog's thread; result 1 means a port was found, anything else ends the update with
// a box. On success the user picks the image, which is checked whole, and a second worker sends
// it.
void CVarnelDlg::OnUpdatePortFound(int result) {
  if (closing_) return;  // the window was closed meanwhile: the update is being cancelled
  if (worker_.joinable()) worker_.join();
  if (result != 1) {
    updateRunning_ = false;
    GetConfigSeams().MessageBox(this, tr("Can't find update device!"));
    emit firmwareUpdateEnded();
    return;
  }
  AppendLog(QStringLiteral("\r\n") + tr("Device is ready!") + QStringLiteral("\r\n"));
  GetConfigSeams().MessageBox(this, tr("Please select the firmware binary file.\r\n"));
  const QString path = GetConfigSeams().OpenFileName(this, tr("BINARY (*.bin);;ALL FILE (*)"));
  // Cancelling the file choice also ends the program, after the boot loader is told to give up.
  if (path.isEmpty())
    return CancelAndEnd(tr("Firmware update canceled by user.\r\nPlease restart application"));

  // The whole image is read and checked before the first frame goes out.
  QFile file(path);
  QByteArray image;
  QString problem;
  // Checked in order: opens, not above kMaxImageSize, read whole, not empty; the first failure
  // sets problem. The size check comes before the read, so a too large file is never loaded.
  if (!file.open(QIODevice::ReadOnly))
    problem = tr("The firmware file can't be opened: %1").arg(file.errorString());
  else if (file.size() > static_cast<qint64>(firmware::kMaxImageSize))
    problem = tr("The firmware file is too large.");
  else if ((image = file.readAll()).size() != file.size())
    problem = tr("The firmware file can't be read: %1").arg(file.errorString());
  else if (image.isEmpty())
    problem = tr("The firmware file is empty.");
  if (!problem.isEmpty()) {
    GetConfigSeams().MessageBox(this, problem);
    return CancelAndEnd(tr("Firmware update canceled.\r\nPlease restart application"));
  }

  const QString warning = tr("WARNING : Do not TURN OFF your system or Tolvane application.\r\n");
  GetConfigSeams().MessageBox(this, warning);
  AppendLog(warning + tr("Updating now......\r\n"));
  // The bar counts bytes, so the progress callback can set the sent count directly.
  progress_->setRange(0, static_cast<int>(image.size()));
  progress_->setValue(0);
  const std::size_t size = static_cast<std::size_t>(image.size());
  // image is captured by value, so its bytes stay alive while the worker sends them.
  RunWorker([this, image, size] {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.constData());
    const int r = firmware::SendFirmwareImage(
        m_portUpdate, std::span<const std::uint8_t>(bytes, size),
        [this](std::size_t sent) {
          QMetaObject::invokeMethod(
              this, [this, sent] { progress_->setValue(static_cast<int>(sent)); }, Qt::QueuedConnection);
        },
        &cancel_);
    QMetaObject::invokeMethod(
        this, [this, r, size] { OnTransferDone(r, size); }, Qt::QueuedConnection);
  });
}

// Tells the boot loader to give up, then ends the program: with a box saying why, or (no reason: the user
// closed the window) by closing it.
void CVarnelDlg::CancelAndEnd(const QString& reason) {
  // closing_ is set before the worker starts, so OnUpdatePortFound, OnTransferDone and reject stop
  // acting from here on.
  closing_ = true;
  RunWorker([this, reason] {
    firmware::CancelFirmwareUpdate(m_portUpdate, &cancel_);
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
          // The posting worker has nothing left after its call, so the join only waits for it to
          // return.
          if (worker_.joinable()) worker_.join();
          updateRunning_ = false;
          if (reason.isEmpty())
            QDialog::reject();
          else
            GetConfigSeams().MessageBox(this, reason);
          GetConfigSeams().EndProgram(0);
          emit firmwareUpdateEnded();
        },
        Qt::QueuedConnection);
  });
}

// Escape, EXIT and the window's close all end here. While closing_ is set the close is ignored;
// with an update running the user must confirm, and the state is checked again afterwards because
// queued results can run while the question is open.
void CVarnelDlg::reject() {
  if (closing_) return;  // the program ends as soon as the boot loader has its cancel message
  if (UpdateRunning()) {
    // One key must not throw away an update: the reader would be left in its boot loader.
    if (!GetConfigSeams().QuestionDefaultNo(
            this,
            tr("A firmware update is running. Stopping it now can leave the reader unusable until it is "
               "updated again. Stop the update and close?")))
      return;
    if (UpdateRunning()) return StopUpdateAndClose();  // else it ended while the question was open
  }
  QDialog::reject();
}

// Cancels and joins the worker first; cancel_ is cleared again afterwards because CancelAndEnd
// hands the same flag to CancelFirmwareUpdate.
void CVarnelDlg::StopUpdateAndClose() {
  closing_ = true;
  cancel_ = true;
  if (worker_.joinable()) worker_.join();  // every wait of the worker ends within one short step
  cancel_ = false;
  AppendLog(tr("\r\nStopping the update...\r\n"));
  CancelAndEnd({});
}

void CVarnelDlg::OnTransferDone(int result, std::size_t) {
  if (closing_) return;
  if (worker_.joinable()) worker_.join();
  updateRunning_ = false;
  // Result 0 is success and ends the program; any other value keeps the program running with the
  // failure in the log and a box.
  if (result == 0) {
    AppendLog(tr("Update done successfully.\r\n"));
    GetConfigSeams().MessageBox(this,
                                tr("Firmware update complete successfully.\nPlease restart application."));
    GetConfigSeams().EndProgram(0);
  } else {
    // The reader stays in its boot loader; without a word the user would take the silence for success.
    AppendLog(tr("Update failed.\r\n"));
    GetConfigSeams().MessageBox(
        this, tr("Firmware update failed.\nPlease restart the reader and the application."));
  }
  emit firmwareUpdateEnded();
}
