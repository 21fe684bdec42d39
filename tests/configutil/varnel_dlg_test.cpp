// The settings dialog against simulated MCR readers: reading over HID feature reports and over the serial
// query port, the control rules, the setting command sequence and the factory setting.
#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tests/configutil/tolvane_test_support.h"

namespace tolvanetest {
namespace {

using D = CVarnelDlg;
using sim::McrModel;

QLabel* Problem(CVarnelDlg& d) {
  return d.findChild<QLabel*>("readProblem");
}

sim::McrState SampleState() {
  sim::McrState s;
  s.trackMode = 2;
  s.track[0] = false;
  s.track[1] = s.track[2] = true;
  s.startCode = true;
  s.endCode = false;
  s.cr[0] = false;
  s.cr[1] = s.cr[2] = true;
  s.globalCr = false;
  s.startChar[0] = '%';
  s.startChar[1] = '#';
  s.startChar[2] = '+';
  s.endChar[0] = '?';
  s.endChar[1] = '!';
  s.endChar[2] = '=';
  s.errorReport = true;
  s.errorCode = "ERR";
  return s;
}

class VarnelRead : public TolvaneTest {};

TEST_F(VarnelRead, Zv520ReaderOverHid) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520);
  model->SetState(SampleState());
  AddReader(model, "ZV-520U", 0x0906);
  auto d = Open();
  EXPECT_EQ(d->m_strModel, "ZV-520U");
  EXPECT_EQ(d->m_nFirmwareVersion, 906);
  EXPECT_EQ(qobject_cast<QLabel*>(d->Control(D::IDC_VERSION))->text(), "VER 0.906");
  EXPECT_EQ(qobject_cast<QLabel*>(d->Control(D::IDC_SERIAL_NO))->text(), "SN0012345");
  EXPECT_EQ(d->m_nTrackMode, 2);
  EXPECT_TRUE(qobject_cast<QRadioButton*>(d->Control(D::IDC_ISO23))->isChecked());
  EXPECT_EQ(std::tuple(d->m_bTrack1, d->m_bTrack2, d->m_bTrack3), std::tuple(0, 1, 1));
  EXPECT_EQ(d->m_bStartCode, 1);
  EXPECT_EQ(d->m_bEndCode, 0);
  EXPECT_FALSE(Enabled(*d, D::IDC_START_CHAR1));
  EXPECT_TRUE(Enabled(*d, D::IDC_START_CHAR2));
  EXPECT_TRUE(Enabled(*d, D::IDC_START_CHAR3));
  for (int id : {D::IDC_END_CHAR1, D::IDC_END_CHAR2, D::IDC_END_CHAR3}) EXPECT_FALSE(Enabled(*d, id)) << id;
  EXPECT_EQ(d->m_bGlobalCr, 0);
  EXPECT_FALSE(Enabled(*d, D::IDC_CR1));
  EXPECT_TRUE(Enabled(*d, D::IDC_CR2));
  EXPECT_TRUE(Enabled(*d, D::IDC_CR3));
  EXPECT_EQ(qobject_cast<QLineEdit*>(d->Control(D::IDC_START_CHAR2))->text(), "#");
  EXPECT_EQ(d->m_strEndChar3, "=");
  EXPECT_EQ(d->m_strErrorCode, "ERR");
  EXPECT_TRUE(Enabled(*d, D::IDC_FIRMWARE_UPDATE));
  EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));
  EXPECT_FALSE(Enabled(*d, D::IDC_NORMAL_MODE));
  EXPECT_FALSE(Enabled(*d, D::IDC_START_POSITION));
  EXPECT_TRUE(recorded.boxes.empty());
}

TEST_F(VarnelRead, GlobalCrDependsOnModelAndFirmware) {
  const struct {
    McrModel::Layout layout;
    const char* product;
    std::uint16_t release;
    bool globalCrEnabled, globalCrOn;
  } cases[] = {
      {McrModel::Layout::Zv520, "ZV-520U", 0x0905, false, false},
      {McrModel::Layout::Zv520, "ZV-520U", 0x0906, true, true},
      {McrModel::Layout::Zv520, "ZV-520U(W.CROFT)", 0x0906, true, true},
      {McrModel::Layout::Zv510, "ZV-510U", 0x1270, false, false},
      {McrModel::Layout::Zv510, "ZV-510U", 0x1271, true, true},
      {McrModel::Layout::Zv510, "PLV-QN40", 0x1002, false, false},
      {McrModel::Layout::Zv510, "TKA-310", 0x1500, false, false},
  };
  for (const auto& c : cases) {
    sim::ScopedSimHid scoped;
    auto model = std::make_shared<McrModel>(c.layout);
    sim::McrState s = SampleState();
    s.globalCr = true;
    model->SetState(s);
    sim::SimHidDeviceConfig config;
    config.path = "/dev/hidraw-case";
    config.vendorId = McrVendor();
    config.productId = McrProduct(1);
    config.featureLength = 32;
    config.product = c.product;
    config.releaseNumber = c.release;
    scoped.platform().AddDevice(config, model);
    auto d = Open();
    SCOPED_TRACE(std::string(c.product) + " " + std::to_string(c.release));
    EXPECT_EQ(Enabled(*d, D::IDC_GLOBAL_CR), c.globalCrEnabled);
    EXPECT_EQ(d->m_bGlobalCr, c.globalCrOn ? 1 : 0);
    EXPECT_EQ(Enabled(*d, D::IDC_CR2), !c.globalCrOn);
  }
}

TEST_F(VarnelRead, Zv510WithFirmware1310ReadsDataFormat) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv510);
  sim::McrState s = SampleState();
  s.startPosition = 5;
  s.charCount = 0xFF;
  model->SetState(s);
  AddReader(model, "ZV-510U", 0x1310);
  auto d = Open();
  EXPECT_EQ(d->GetModelCode(), 1);
  EXPECT_EQ(d->m_nFirmwareVersion, 1310);
  EXPECT_EQ(d->m_nStartPosition, 5);
  EXPECT_EQ(d->m_nCharCount, 40);
  EXPECT_TRUE(Enabled(*d, D::IDC_START_POSITION));
  EXPECT_FALSE(Enabled(*d, D::IDC_FIRMWARE_UPDATE));  // only the ZV-520U family updates
  EXPECT_EQ(d->m_nTrackMode, 2);                      // from the track flags
  EXPECT_EQ(d->m_strStartChar3, "+");
}

TEST_F(VarnelRead, SecureModeOfPlvReaders) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv510);
  sim::McrState s = SampleState();
  s.secure = true;
  model->SetState(s);
  AddReader(model, "PLV-QN40", 0x1002);
  auto d = Open();
  EXPECT_TRUE(Enabled(*d, D::IDC_NORMAL_MODE));
  EXPECT_EQ(d->m_nSecureMode, 1);
  EXPECT_TRUE(qobject_cast<QRadioButton*>(d->Control(D::IDC_SAFE_MODE))->isChecked());
}

// A report with the given bytes at the code-2 offsets of the characters and the error code.
sim::Bytes Zv520Report(std::uint8_t startChar1, std::uint8_t errorLength) {
  sim::Bytes r = McrModel::SettingsReport(SampleState(), McrModel::Layout::Zv520, 32);
  r[11] = startChar1;
  r[18] = errorLength;
  for (std::size_t i = 0; i < 12; ++i) r[19 + i] = static_cast<std::uint8_t>('A' + i);
  return r;
}

TEST_F(VarnelRead, HostileReportBytesAreBounded) {
  const struct {
    sim::Bytes report;
    int featureLength;
    QString startChar1, errorCode;
  } cases[] = {
      {Zv520Report(0x7F, 11), 32, "%", "ABCDEFGHI"},   // length above 10 is taken as 9
      {Zv520Report(0x1F, 10), 32, "%", "ABCDEFGHIJ"},  // 10 is taken whole
      {Zv520Report('X', 0), 32, "X", ""},
      {Zv520Report('X', 200), 24, "X", "ABCDE"},  // the code runs past a short report: cut at its end
      {sim::Bytes{0x01, 3}, 2, "%", ""},          // a report of two bytes
  };
  for (const auto& c : cases) {
    sim::ScopedSimHid scoped;
    auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520, c.featureLength);
    sim::Bytes raw = c.report;
    raw.resize(static_cast<std::size_t>(c.featureLength), 0);
    model->SetRawSettingsReport(raw);
    sim::SimHidDeviceConfig config;
    config.path = "/dev/hidraw-hostile";
    config.vendorId = McrVendor();
    config.productId = McrProduct(0);
    config.featureLength = c.featureLength;
    config.product = "ZV-520U";
    config.releaseNumber = 0x0906;
    scoped.platform().AddDevice(config, model);
    auto d = Open();
    EXPECT_EQ(d->m_strStartChar1, c.startChar1);
    EXPECT_EQ(d->m_strErrorCode, c.errorCode);
    EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));
  }
}

TEST_F(VarnelRead, FirstAcceptedReaderWinsAndOtherDevicesAreIgnored) {
  sim::SimHidDeviceConfig other;
  other.path = "/dev/hidraw-keyboard";
  other.vendorId = 0x046D;
  other.productId = 0xC31C;
  other.product = "ZV-510U keyboard";  // not a reader: its name must not decide the model
  other.featureLength = 32;
  hid_.platform().AddDevice(other, nullptr);
  auto first = std::make_shared<McrModel>(McrModel::Layout::Zv520);
  auto second = std::make_shared<McrModel>(McrModel::Layout::Zv520);
  sim::McrState s = SampleState();
  s.errorCode = "TWO";
  second->SetState(s);
  AddReader(first, "ZV-520U", 0x0906, 32, "/dev/hidraw-a", 0);
  AddReader(second, "ZV-520U", 0x0906, 32, "/dev/hidraw-b", 2);
  auto d = Open();
  EXPECT_EQ(d->m_strDevicePath, "/dev/hidraw-a");
  EXPECT_EQ(d->m_strModel, "ZV-520U");
  EXPECT_EQ(d->m_strErrorCode, "E");  // the first reader's, not "TWO"
}

TEST_F(VarnelRead, ReaderThatCannotBeReadLeavesOnlyExit) {
  for (bool failOpen : {true, false}) {
    sim::ScopedSimHid scoped;
    auto model = std::make_shared<McrModel>();
    sim::SimHidDeviceConfig config;
    config.path = "/dev/hidraw-bad";
    config.vendorId = McrVendor();
    config.productId = McrProduct(0);
    config.featureLength = 32;
    config.product = "ZV-520U";
    auto dev = scoped.platform().AddDevice(config, model);
    // Without report lengths the settings report cannot be read.
    dev->SetFaults({.failOpen = failOpen, .failLengths = !failOpen});
    auto d = Open();
    for (int id : {D::IDC_SETTING, D::IDC_FACTORY_SETTING, D::IDC_START_CODE, D::IDC_ISO2, D::IDC_CLEAR_TEST,
                   D::IDC_FIRMWARE_UPDATE, D::IDC_START_POSITION})
      EXPECT_FALSE(Enabled(*d, id)) << id;
    EXPECT_TRUE(Enabled(*d, D::IDC_EXIT));
    EXPECT_EQ(qobject_cast<QLabel*>(d->Control(D::IDC_SERIAL_NO))->text(), "unknown");
  }
}

TEST_F(VarnelRead, SerialNumberRefusedKeepsUnknown) {
  auto model = std::make_shared<McrModel>();
  model->SetSerialNumber("");
  AddReader(model, "ZV-520U", 0x0906);
  auto d = Open();
  EXPECT_EQ(qobject_cast<QLabel*>(d->Control(D::IDC_SERIAL_NO))->text(), "unknown");
  EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));
}

// ---- Serial reader ----

class VarnelSerial : public TolvaneTest {
 protected:
  std::shared_ptr<McrModel> model = std::make_shared<McrModel>();
  sim::PtyPeer peer{model};
};

TEST_F(VarnelSerial, ReadsVersionErrorCodeAndSettings) {
  sim::McrState s = SampleState();
  s.globalCr = false;
  s.startChar[2] = 0x7F;  // not printable: an empty edit over the serial port
  model->SetState(s);
  auto d = Open(QString::fromStdString(peer.SlavePath()));
  EXPECT_EQ(qobject_cast<QLabel*>(d->Control(D::IDC_VERSION))->text(), " MCR V1.05");
  EXPECT_EQ(d->m_nFirmwareVersion, 1005);
  EXPECT_EQ(d->m_strErrorCode, "ERR");
  EXPECT_EQ(d->m_nTrackMode, 2);
  EXPECT_EQ(d->m_bStartCode, 1);
  EXPECT_EQ(d->m_bEndCode, 0);
  EXPECT_FALSE(Enabled(*d, D::IDC_END_CHAR2));
  EXPECT_EQ(std::tuple(d->m_bCr1, d->m_bCr2, d->m_bCr3), std::tuple(0, 1, 1));
  EXPECT_TRUE(Enabled(*d, D::IDC_CR3));
  EXPECT_EQ(d->m_strStartChar2, "#");
  EXPECT_EQ(d->m_strStartChar3, "");
  EXPECT_EQ(model->SerialRequests(), 3);
  EXPECT_TRUE(recorded.boxes.empty());
  EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));
}

TEST_F(VarnelSerial, GlobalCrWhenNoCarriageReturnBitIsSet) {
  sim::McrState s = SampleState();
  s.globalCr = true;
  model->SetState(s);
  auto d = Open(QString::fromStdString(peer.SlavePath()));
  EXPECT_EQ(d->m_bGlobalCr, 1);
  for (int id : {D::IDC_CR1, D::IDC_CR2, D::IDC_CR3}) EXPECT_FALSE(Enabled(*d, id));
}

TEST_F(VarnelSerial, JunkBeforeTheAckIsBounded) {
  // 20 bytes before the ACK pass for every query; 21 fail the version query, on every attempt.
  model->SetSerialFaults({.junkBeforeAck = 20});
  auto d = Open(QString::fromStdString(peer.SlavePath()));
  EXPECT_EQ(d->m_nFirmwareVersion, 1005);
  EXPECT_TRUE(recorded.boxes.empty());

  ShortWindows();
  model->SetSerialFaults({.junkBeforeAck = 21});
  const int before = model->SerialRequests();
  auto failed = Open(QString::fromStdString(peer.SlavePath()));
  // The simulated reader counts a request when its thread has read it, which on a loaded machine may come
  // after the dialog gave up on the last one.
  ProcessUntil([&] { return model->SerialRequests() - before >= 11; }, 5s);
  EXPECT_EQ(model->SerialRequests() - before, 11);  // one attempt and ten repeats
  ASSERT_EQ(recorded.boxes.size(), 1u);
  EXPECT_EQ(recorded.boxes[0], "ERROR(3) : Can't find any devices on your system");
  EXPECT_EQ(failed->m_strModel, "not found");
  EXPECT_FALSE(Enabled(*failed, D::IDC_SETTING));
}

TEST_F(VarnelSerial, BadRepliesFailWithoutTrust) {
  ShortWindows();
  const sim::McrSerialFaults faults[] = {{.badSum = true}, {.letter = 'X'}, {.padData = 400}};
  for (const auto& f : faults) {
    recorded.boxes.clear();
    model->SetSerialFaults(f);
    auto d = Open(QString::fromStdString(peer.SlavePath()));
    EXPECT_EQ(d->m_nFirmwareVersion, 0);
    EXPECT_EQ(recorded.boxes.size(), 1u);
    EXPECT_FALSE(Enabled(*d, D::IDC_SETTING));
  }
}

TEST_F(VarnelSerial, LateFirstAnswersAreRetried) {
  // Unanswered attempts cost their whole window: a second each, long enough for an answer on a busy machine.
  Timings().versionReplyWindow = 1s;
  model->SetSerialFaults({.ignoreRequests = 3});
  auto d = Open(QString::fromStdString(peer.SlavePath()));
  EXPECT_EQ(d->m_nFirmwareVersion, 1005);
  EXPECT_EQ(model->SerialRequests(), 6);
  EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));
}

TEST_F(VarnelRead, NoReaderAnywhere) {
  auto d = Open("/nonexistent/tty-mcr");
  EXPECT_EQ(qobject_cast<QLabel*>(d->Control(D::IDC_VERSION))->text(), "Unknown");
  EXPECT_FALSE(Enabled(*d, D::IDC_SETTING));
  EXPECT_FALSE(Enabled(*d, D::IDC_START_CODE));
  EXPECT_TRUE(Enabled(*d, D::IDC_EXIT));
  EXPECT_TRUE(recorded.boxes.empty());
}

// A reader that shows a keyboard interface first under the same ids is read through its own interface.
TEST_F(VarnelRead, TwoInterfaceReaderIsReadThroughItsOwnInterface) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520);
  model->SetState(SampleState());
  sim::SimHidDeviceConfig config;
  config.path = "/dev/hidraw-mcr";
  config.vendorId = McrVendor();
  config.productId = McrProduct(0);
  config.featureLength = 32;
  config.product = "ZV-520U";
  config.releaseNumber = 0x0906;
  const auto added = hid_.platform().AddTwoInterfaceReader(config, model);
  auto d = Open();
  EXPECT_EQ(d->m_strDevicePath, "/dev/hidraw-mcr");
  EXPECT_EQ(d->m_strErrorCode, "ERR");
  EXPECT_EQ(d->m_nTrackMode, 2);
  EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));
  EXPECT_EQ(qobject_cast<QLabel*>(d->Control(D::IDC_SERIAL_NO))->text(), "SN0012345");
  EXPECT_EQ(added.keyboard->OpenCount(), 0);
  EXPECT_TRUE(d->m_strTestText.isEmpty());
}

// A reader this user may not open (EACCES) is named in the window with the reason and the way out; it is not
// taken for "no reader", so no serial query follows.
TEST_F(VarnelRead, ReaderThatMayNotBeOpenedIsNamedInTheWindow) {
  auto dev = AddReader(std::make_shared<McrModel>(McrModel::Layout::Zv520), "ZV-520U", 0x0906);
  dev->SetFaults({.failOpen = true});
  auto d = Open();
  const QString text = Problem(*d)->text();
  EXPECT_TRUE(text.startsWith("Can't open the reader /dev/hidraw-mcr: Permission denied.\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("--udev-rules"));
  EXPECT_FALSE(text.contains("query port"));
  EXPECT_FALSE(Problem(*d)->isHidden());
  EXPECT_TRUE(d->m_strTestText.isEmpty());  // the swipe test area stays the card's
  EXPECT_FALSE(Enabled(*d, D::IDC_SETTING));
  EXPECT_TRUE(Enabled(*d, D::IDC_EXIT));
}

// The query port that does not open: the window says which port and why; it names --port only when the port
// was not given with it, and missing rights name the dialout group and the new login it needs.
TEST_F(VarnelRead, QueryPortThatDoesNotOpenIsNamed) {
  // Tests run as root, which opens any file whatever its mode bits; this kernel file refuses a writer even
  // so.
  const int fd = ::open("/proc/sys/kernel/osrelease", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const bool refusesRoot = fd < 0 && errno == EACCES;
  if (fd >= 0) ::close(fd);
  const struct {
    QString port;
    QString reason;
    bool dialout;
  } cases[] = {
      {"/nonexistent/tty-mcr", "No such file or directory", false},
      {"/dev/null", "not a serial port", false},
      {"/proc/sys/kernel/osrelease", "Permission denied", true},
  };
  for (const auto& c : cases) {
    if (c.dialout && !refusesRoot) continue;
    for (bool portGiven : {false, true}) {
      SCOPED_TRACE(c.port.toStdString() + (portGiven ? " given" : " default"));
      auto d = std::make_unique<CVarnelDlg>(c.port, portGiven);
      ASSERT_TRUE(ProcessUntil([&] { return !d->Reading(); }));
      const QString text = Problem(*d)->text();
      EXPECT_TRUE(
          text.startsWith(QStringLiteral("Can't open the query port %1: %2.\n").arg(c.port, c.reason)))
          << text.toStdString();
      EXPECT_EQ(text.contains("--port"), !portGiven) << text.toStdString();
      EXPECT_EQ(text.contains("dialout"), c.dialout) << text.toStdString();
      EXPECT_EQ(text.contains("then log in again"), c.dialout) << text.toStdString();
      EXPECT_EQ(qobject_cast<QLabel*>(d->Control(D::IDC_VERSION))->text(), "Unknown");
      EXPECT_TRUE(d->m_strTestText.isEmpty());
      EXPECT_TRUE(recorded.boxes.empty());
    }
  }
}

TEST(VarnelPortOption, GivenOnlyWhenTheArgumentsCarryIt) {
  const struct {
    QStringList args;
    bool given;
  } cases[] = {
      {{"tolvane"}, false},
      {{"tolvane", "--port", "/dev/ttyS1"}, true},
      {{"tolvane", "--port=/dev/ttyS1"}, true},
      {{"tolvane", "--", "--port"}, false},
      {{"--port"}, false},  // the program's own name
  };
  for (const auto& c : cases)
    EXPECT_EQ(CVarnelDlg::PortOptionGiven(c.args), c.given) << c.args.join(' ').toStdString();
}

// Relative luminance contrast of two colours (1 to 21).
double Contrast(QColor a, QColor b) {
  auto luminance = [](QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The highest contrast any pixel of the widget's picture has to its background (the corner pixel): what the
// text is drawn with.
double DrawnContrast(QWidget& w) {
  const QImage image = w.grab().toImage();
  const QColor background = image.pixelColor(0, 0);
  double best = 1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      best = std::max(best, Contrast(image.pixelColor(x, y), background));
  return best;
}

// The text that says why the reader could not be read stays readable once the read has disabled the controls.
TEST_F(VarnelRead, ProblemTextIsReadable) {
  auto d = Open("/nonexistent/tty-mcr");
  d->show();
  QLabel* problem = Problem(*d);
  ASSERT_TRUE(problem->isVisible());
  EXPECT_TRUE(problem->isEnabled());
  EXPECT_GE(
      Contrast(problem->palette().color(QPalette::WindowText), problem->palette().color(QPalette::Window)),
      4.5);
  EXPECT_GE(DrawnContrast(*problem), 4.5);
  if (const char* dir = std::getenv("TOLVANE_SCREENSHOT_DIR"))
    d->grab().save(QStringLiteral("%1/tolvane-read-problem.png").arg(dir));
}

// ---- The window while the reader is read ----

// A clock whose pauses wait until the test opens its gate: the read stops at a known step.
class GateClock : public readerlink::Clock {
 public:
  void Pause(std::chrono::milliseconds) override {
    std::unique_lock lock(mu_);
    ++paused_;
    cv_.wait(lock, [this] { return open_; });
  }
  int Paused() const {
    std::lock_guard lock(mu_);
    return paused_;
  }
  void OpenGate() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int paused_ = 0;
  bool open_ = false;
};

// Counts the paint events of a window.
struct PaintCounter : QObject {
  explicit PaintCounter(QWidget& w) { w.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// A query port on which nothing answers; the read is held at its first pause between attempts.
class VarnelStartup : public TolvaneTest {
 protected:
  VarnelStartup() { ShortWindows(); }
  ~VarnelStartup() override { gate.OpenGate(); }  // a failed check must not leave the read waiting

  void OpenHeld() {
    d = std::make_unique<CVarnelDlg>(QString::fromStdString(silent.SlavePath()));
    d->show();
    EXPECT_TRUE(ProcessUntil([&] { return gate.Paused() > 0; }));
  }
  int Requests() const { return static_cast<int>(silent.Received().size() / 5); }
  static QLabel* Status(CVarnelDlg& d) { return d.findChild<QLabel*>("readStatus"); }

  GateClock gate;
  readerlink::ScopedClock gateClock{gate};
  sim::PtyPeer silent{nullptr};
  std::unique_ptr<CVarnelDlg> d;  // goes before the gate is gone
};

TEST_F(VarnelStartup, WindowPaintsWithItsStatusWhileTheReaderIsRead) {
  // Windows long enough for the line to pass every request on before the port closes, even under load.
  Timings().versionReplyWindow = 200ms;
  OpenHeld();
  PaintCounter counter(*d);
  d->update();
  EXPECT_TRUE(ProcessUntil([&] { return counter.paints > 0; }));
  EXPECT_TRUE(d->Reading());
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(Status(*d)->isVisible());
  EXPECT_FALSE(Status(*d)->text().isEmpty());
  EXPECT_EQ(d->cursor().shape(), Qt::BusyCursor);
  for (int id : {D::IDC_SETTING, D::IDC_FACTORY_SETTING, D::IDC_START_CODE, D::IDC_ISO2, D::IDC_CLEAR_TEST})
    EXPECT_FALSE(Enabled(*d, id)) << id;
  EXPECT_TRUE(Enabled(*d, D::IDC_EXIT));
  EXPECT_TRUE(recorded.boxes.empty());

  // The outcome is the one of a silent reader: eleven attempts, then the message.
  gate.OpenGate();
  EXPECT_TRUE(ProcessUntil([&] { return !d->Reading(); }));
  EXPECT_EQ(Requests(), 11);
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"ERROR(3) : Can't find any devices on your system"});
  EXPECT_EQ(d->m_strModel, "not found");
  EXPECT_FALSE(Enabled(*d, D::IDC_SETTING));
  EXPECT_FALSE(Enabled(*d, D::IDC_START_CODE));
  EXPECT_TRUE(Enabled(*d, D::IDC_EXIT));
  EXPECT_FALSE(Status(*d)->isVisible());
  EXPECT_EQ(d->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(VarnelStartup, ClosingDuringTheReadEndsIt) {
  OpenHeld();
  bool ended = false;
  QObject::connect(d.get(), &CVarnelDlg::readingEnded, [&] { ended = true; });
  const int before = Requests();
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_EXIT))->click();
  EXPECT_FALSE(d->isVisible());
  gate.OpenGate();
  EXPECT_TRUE(ProcessUntil([&] { return ended; }));
  EXPECT_FALSE(d->Reading());
  EXPECT_EQ(Requests(), before);  // no attempt after the close
  EXPECT_TRUE(recorded.boxes.empty());
}

// A close clicked as the read ends reaches the window behind the read's own end: it still closes, and the
// read's message box does not come first (a modal box would hold the click back and keep the window open).
TEST_F(VarnelStartup, CloseQueuedAsTheReadEndsWins) {
  gate.OpenGate();
  d = std::make_unique<CVarnelDlg>(QString::fromStdString(silent.SlavePath()));
  d->show();
  bool ended = false;
  QObject::connect(d.get(), &CVarnelDlg::readingEnded, [&] { ended = true; });
  // No event is processed meanwhile: the read's end is queued once its last window and close are over.
  ASSERT_TRUE(silent.WaitReceived(11 * 5, 20s));
  std::this_thread::sleep_for(1s);
  QMetaObject::invokeMethod(d->Control(D::IDC_EXIT), "click", Qt::QueuedConnection);
  EXPECT_TRUE(ProcessUntil([&] { return ended; }));
  EXPECT_FALSE(d->isVisible());
  EXPECT_TRUE(recorded.boxes.empty());
  EXPECT_EQ(Requests(), 11);
}

// The window may also go away while its read runs: the read ends with it, and nothing reaches the window.
TEST_F(VarnelStartup, DestroyedDuringTheReadEndsIt) {
  gate.OpenGate();
  Timings().versionReplyWindow = 20s;  // the read is sure to be inside its first window when the dialog goes
  d = std::make_unique<CVarnelDlg>(QString::fromStdString(silent.SlavePath()));
  ASSERT_TRUE(silent.WaitReceived(5, 20s));
  d.reset();
  const int requests = Requests();
  QCoreApplication::processEvents();
  EXPECT_TRUE(recorded.boxes.empty());
  EXPECT_EQ(requests, 1);
}

// ---- Control rules ----

class VarnelRules : public TolvaneTest {
 protected:
  std::unique_ptr<CVarnelDlg> OpenWith(bool startCode, bool endCode, bool globalCr) {
    auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520);
    sim::McrState s = SampleState();
    s.startCode = startCode;
    s.endCode = endCode;
    s.globalCr = globalCr;
    model->SetState(s);
    model_ = model;
    AddReader(model, "ZV-520U", 0x0906);
    return Open();
  }
  std::shared_ptr<McrModel> model_;
};

TEST_F(VarnelRules, TrackModeEnablesByPattern) {
  const struct {
    int radio;
    bool iso[3];
  } modes[] = {{D::IDC_ISO2, {false, true, false}},
               {D::IDC_ISO12, {true, true, false}},
               {D::IDC_ISO23, {false, true, true}},
               {D::IDC_ISO123, {true, true, true}}};
  const int starts[] = {D::IDC_START_CHAR1, D::IDC_START_CHAR2, D::IDC_START_CHAR3};
  const int ends[] = {D::IDC_END_CHAR1, D::IDC_END_CHAR2, D::IDC_END_CHAR3};
  const int crs[] = {D::IDC_CR1, D::IDC_CR2, D::IDC_CR3};
  const int tracks[] = {D::IDC_TRACK1, D::IDC_TRACK2, D::IDC_TRACK3};
  for (bool globalCr : {false, true}) {
    auto d = OpenWith(true, false, globalCr);
    for (const auto& m : modes) {
      qobject_cast<QRadioButton*>(d->Control(m.radio))->click();
      const int got[3] = {d->m_bTrack1, d->m_bTrack2, d->m_bTrack3};
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "radio " << m.radio << " track " << i << " globalCr " << globalCr);
        EXPECT_EQ(Enabled(*d, starts[i]), m.iso[i]);
        EXPECT_FALSE(Enabled(*d, ends[i]));
        EXPECT_EQ(Enabled(*d, crs[i]), m.iso[i] && !globalCr);
        EXPECT_EQ(Enabled(*d, tracks[i]), m.iso[i]);
        EXPECT_EQ(got[i], m.iso[i] ? 1 : 0);
      }
    }
    hid_.platform().RemoveDevice("/dev/hidraw-mcr");
  }
}

TEST_F(VarnelRules, CheckBoxesFollowTheMode) {
  auto d = OpenWith(true, false, false);  // mode ISO 2&3
  auto* start = qobject_cast<QCheckBox*>(d->Control(D::IDC_START_CODE));
  start->click();  // off
  for (int id : {D::IDC_START_CHAR1, D::IDC_START_CHAR2, D::IDC_START_CHAR3}) EXPECT_FALSE(Enabled(*d, id));
  start->click();  // on again: as before
  EXPECT_FALSE(Enabled(*d, D::IDC_START_CHAR1));
  EXPECT_TRUE(Enabled(*d, D::IDC_START_CHAR2));
  EXPECT_TRUE(Enabled(*d, D::IDC_START_CHAR3));

  qobject_cast<QCheckBox*>(d->Control(D::IDC_END_CODE))->click();
  EXPECT_FALSE(Enabled(*d, D::IDC_END_CHAR1));
  EXPECT_TRUE(Enabled(*d, D::IDC_END_CHAR3));

  qobject_cast<QCheckBox*>(d->Control(D::IDC_GLOBAL_CR))->click();
  for (int id : {D::IDC_CR1, D::IDC_CR2, D::IDC_CR3}) EXPECT_FALSE(Enabled(*d, id));
  qobject_cast<QCheckBox*>(d->Control(D::IDC_GLOBAL_CR))->click();
  EXPECT_TRUE(Enabled(*d, D::IDC_CR2));
  EXPECT_FALSE(Enabled(*d, D::IDC_CR1));
  EXPECT_TRUE(recorded.boxes.empty());  // the data format is not this reader's: no range message
}

TEST_F(VarnelRules, RadioRestoresTheStoredCharacters) {
  auto d = OpenWith(true, false, false);
  auto* edit = qobject_cast<QLineEdit*>(d->Control(D::IDC_START_CHAR2));
  edit->setText("Z");
  qobject_cast<QRadioButton*>(d->Control(D::IDC_ISO123))->click();
  EXPECT_EQ(edit->text(), "#");
}

TEST_F(VarnelRules, DataFormatOutOfRangeIsSaidAndStopsTheExchange) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv510);
  AddReader(model, "ZV-510U", 0x1310);
  auto d = Open();
  qobject_cast<QLineEdit*>(d->Control(D::IDC_START_POSITION))->setText("0");
  qobject_cast<QLineEdit*>(d->Control(D::IDC_CHAR_COUNT))->setText("12");
  qobject_cast<QCheckBox*>(d->Control(D::IDC_START_CODE))->click();
  ASSERT_EQ(recorded.boxes.size(), 1u);
  EXPECT_EQ(recorded.boxes[0], "Please enter an integer between 1 and 39.");
  EXPECT_EQ(d->m_nCharCount, 40);  // after the bad control: not read
  EXPECT_EQ(d->m_bStartCode, 1);   // before it: read, and the rule applied
}

TEST_F(VarnelRules, ClearTestEmptiesTheTestArea) {
  auto d = OpenWith(false, false, false);
  auto* text = d->findChild<QWidget*>("ctl1012");
  d->m_strTestText = "card data";
  d->UpdateData(false);
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_CLEAR_TEST))->click();
  EXPECT_TRUE(d->m_strTestText.isEmpty());
  EXPECT_NE(text, nullptr);
}

// ---- Setting sequence and factory setting ----

class VarnelSetting : public TolvaneTest {
 protected:
  // Mode ISO 1&2&3 with start and end code on: all six character edits are enabled and their commands sent.
  std::unique_ptr<CVarnelDlg> OpenWithAllCharacters(const std::shared_ptr<McrModel>& model) {
    sim::McrState s = SampleState();
    s.trackMode = 3;
    s.track[0] = s.track[1] = s.track[2] = true;
    s.endCode = true;
    model->SetState(s);
    AddReader(model, "ZV-520U", 0x0906);
    return Open();
  }
};

sim::Bytes Report(std::initializer_list<std::uint8_t> command) {
  sim::Bytes r(32, 0);
  r[0] = 0x01;
  r[1] = 0x10;
  r[2] = 0x05;
  r[3] = 0x02;
  std::copy(command.begin(), command.end(), r.begin() + 4);
  return r;
}

TEST_F(VarnelSetting, SendsTheSequenceByteForByteAndTheReaderKeepsIt) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520);
  model->SetState(SampleState());
  AddReader(model, "ZV-520U", 0x0906);
  auto d = Open();
  qobject_cast<QCheckBox*>(d->Control(D::IDC_END_CODE))->click();
  qobject_cast<QLineEdit*>(d->Control(D::IDC_END_CHAR2))->setText("&");
  qobject_cast<QCheckBox*>(d->Control(D::IDC_CR2))->setChecked(false);
  model->ClearSetReports();
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();

  const std::vector<sim::Bytes> expected = {
      Report({'S', 'I'}),   Report({0x07, 2}),   Report({0x01, 1}),   Report({0x02, 6}),
      Report({0x03, 4}),    Report({0x04, 1}),   Report({0x05, 1}),   Report({0x0C, '#'}),
      Report({0x0D, '+'}),  Report({0x09, '&'}), Report({0x0A, '='}), Report({0x0E, 3, 'E', 'R', 'R'}),
      Report({0x0F, 0xFF}), Report({'S', 'O'}),
  };
  EXPECT_EQ(model->SetReports(), expected);
  ASSERT_EQ(recorded.boxes.size(), 1u);
  EXPECT_EQ(recorded.boxes[0], "Success!");
  EXPECT_EQ(qobject_cast<QProgressBar*>(d->Control(D::IDC_PROGRESS))->value(), 0);
  EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));

  // Read back by a new dialog: what was written is what the reader keeps.
  d.reset();
  auto again = Open();
  EXPECT_EQ(again->m_bEndCode, 1);
  EXPECT_EQ(again->m_strEndChar2, "&");
  EXPECT_EQ(again->m_bCr2, 0);
  EXPECT_EQ(again->m_bCr3, 1);
}

// The six character edits with their names in the messages.
const struct {
  int id;
  const char* name;
} kCharEdits[] = {
    {D::IDC_START_CHAR1, "ISO 1 start character"}, {D::IDC_START_CHAR2, "ISO 2 start character"},
    {D::IDC_START_CHAR3, "ISO 3 start character"}, {D::IDC_END_CHAR1, "ISO 1 end character"},
    {D::IDC_END_CHAR2, "ISO 2 end character"},     {D::IDC_END_CHAR3, "ISO 3 end character"}};

// Characters the reader does not take: beyond ASCII, beyond Latin-1, delete and control characters.
const QString kRefused[] = {QString(QChar(0xE9)), QString(QChar(0x20AC)), QString(QChar(0x4E2D)),
                            QString(QChar(0x7F)), QString(QChar(0x01)),   QStringLiteral("\t")};

// A character command goes out for a character in 0x20..0x7E. Any other, put there by code past the edit's
// check, stops Setting with a message that names the edit: nothing is sent and the reader keeps what it had.
TEST_F(VarnelSetting, CharacterOutsideThePrintableRangeStopsTheSequence) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520);
  auto d = OpenWithAllCharacters(model);
  for (const auto& e : kCharEdits) {
    auto* edit = qobject_cast<QLineEdit*>(d->Control(e.id));
    const QString old = edit->text();
    for (const QString& bad : kRefused) {
      SCOPED_TRACE(testing::Message() << e.name << " U+" << std::hex << static_cast<int>(bad[0].unicode()));
      recorded.boxes.clear();
      model->ClearSetReports();
      d->Control(D::IDC_EXIT)->setFocus();
      edit->setText(bad);
      qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
      ASSERT_EQ(recorded.boxes.size(), 1u);
      EXPECT_TRUE(recorded.boxes[0].startsWith(QStringLiteral("The %1 can only be").arg(e.name)))
          << recorded.boxes[0].toStdString();
      EXPECT_TRUE(model->SetReports().empty());
      EXPECT_EQ(d->focusWidget(), edit);
      EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));
    }
    edit->setText(old);
  }
  EXPECT_EQ(model->State().startChar[1], '#');

  // The ends of the range go out.
  for (const QString& good : {QStringLiteral("~"), QStringLiteral(" ")}) {
    qobject_cast<QLineEdit*>(d->Control(D::IDC_START_CHAR2))->setText(good);
    recorded.boxes.clear();
    model->ClearSetReports();
    qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
    const auto reports = model->SetReports();
    EXPECT_NE(std::find(reports.begin(), reports.end(),
                        Report({0x0C, static_cast<std::uint8_t>(good[0].unicode())})),
              reports.end());
    EXPECT_EQ(recorded.boxes, std::vector<QString>{"Success!"});
  }
}

// The character edits take a printable ASCII character whether typed or pasted, and refuse any other.
TEST_F(VarnelSetting, CharacterEditsRefuseWhatTheReaderDoesNotTake) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520);
  auto d = OpenWithAllCharacters(model);
  d->show();
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (const auto& e : kCharEdits) {
    auto* edit = qobject_cast<QLineEdit*>(d->Control(e.id));
    ASSERT_TRUE(edit->isEnabled()) << e.name;
    for (const QString& bad : kRefused) {
      SCOPED_TRACE(testing::Message() << e.name << " U+" << std::hex << static_cast<int>(bad[0].unicode()));
      edit->clear();
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, bad, Qt::NoModifier);
      EXPECT_EQ(edit->text(), "");
      edit->insert(bad);
      EXPECT_EQ(edit->text(), "");
      clipboard->setText(bad);
      edit->paste();
      EXPECT_EQ(edit->text(), "");
    }
    edit->clear();
    QTest::keyClicks(edit, "A");
    EXPECT_EQ(edit->text(), "A") << e.name;
    edit->clear();
    clipboard->setText("~");
    edit->paste();
    EXPECT_EQ(edit->text(), "~") << e.name;
  }
}

TEST_F(VarnelSetting, RefusedReportsAreRetriedFourTimesThenSaid) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520);
  AddReader(model, "ZV-520U", 0x0906);
  auto d = Open();
  int refusals = 3;
  model->SetRefusal([&](const sim::Bytes& r) { return r[4] == 0x04 && refusals-- > 0; });
  model->ClearSetReports();
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
  EXPECT_EQ(recorded.boxes.back(), "Success!");

  auto count = [&](std::uint8_t command) {
    int n = 0;
    for (const auto& r : model->SetReports()) n += r[4] == command;
    return n;
  };
  EXPECT_EQ(count(0x04), 4);

  model->SetRefusal([](const sim::Bytes& r) { return r[4] == 0x04; });
  model->ClearSetReports();
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
  EXPECT_EQ(recorded.boxes.back(), "Error communication");
  EXPECT_EQ(count(0x04), 4);
  EXPECT_EQ(count(0x05), 0);
  EXPECT_EQ(count('S'), 1);                  // SI only: no SO after a failure
  EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));  // the user may try again
}

// A data format value out of its range is said, keeps the focus and stops the sequence: nothing goes out, no
// success, and the reader keeps what it had.
TEST_F(VarnelSetting, OutOfRangeDataFormatStopsBeforeAnythingIsSent) {
  const struct {
    const char* start;
    const char* count;
    int focus;
    const char* message;
  } cases[] = {{"0", "12", D::IDC_START_POSITION, "Please enter an integer between 1 and 39."},
               {"", "12", D::IDC_START_POSITION, "Please enter an integer between 1 and 39."},
               {"7", "41", D::IDC_CHAR_COUNT, "Please enter an integer between 0 and 40."}};
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv510);
  sim::McrState s = SampleState();
  s.startPosition = 5;
  s.charCount = 20;
  model->SetState(s);
  AddReader(model, "ZV-510U", 0x1310);
  auto d = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "/" + c.count);
    recorded.boxes.clear();
    model->ClearSetReports();
    d->Control(D::IDC_EXIT)->setFocus();
    qobject_cast<QLineEdit*>(d->Control(D::IDC_START_POSITION))->setText(c.start);
    qobject_cast<QLineEdit*>(d->Control(D::IDC_CHAR_COUNT))->setText(c.count);
    qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
    EXPECT_EQ(recorded.boxes, std::vector<QString>{c.message});
    EXPECT_TRUE(model->SetReports().empty());
    EXPECT_EQ(model->State().startPosition, 5);
    EXPECT_EQ(model->State().charCount, 20);
    EXPECT_EQ(d->focusWidget(), d->Control(c.focus));
    EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));  // corrected, it can be sent
  }

  qobject_cast<QLineEdit*>(d->Control(D::IDC_START_POSITION))->setText("3");
  qobject_cast<QLineEdit*>(d->Control(D::IDC_CHAR_COUNT))->setText("12");
  recorded.boxes.clear();
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Success!"});
  EXPECT_EQ(model->State().startPosition, 3);
  EXPECT_EQ(model->State().charCount, 12);
}

// A value read from the reader that its edit cannot take is not cut or replaced on the way back: Setting says
// which limit it breaks and stops with nothing sent, as for a value typed out of range.
TEST_F(VarnelSetting, ReadValueBeyondItsEditStopsBeforeAnythingIsSent) {
  const struct {
    const char* what;
    std::string errorCode;
    std::uint8_t startPosition, charCount;
    int edit;
    const char* message;
  } cases[] = {
      {"ten-character error code", "ABCDEFGHIJ", 5, 20, D::IDC_ERROR_CODE,
       "Please enter no more than 9 characters."},
      {"start position 45", "E", 45, 20, D::IDC_START_POSITION, "Please enter an integer between 1 and 39."},
      {"start position 0", "E", 0, 20, D::IDC_START_POSITION, "Please enter an integer between 1 and 39."},
      {"41 characters", "E", 5, 41, D::IDC_CHAR_COUNT, "Please enter an integer between 0 and 40."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = std::make_shared<McrModel>(McrModel::Layout::Zv510);
    sim::McrState s = SampleState();
    s.errorCode = c.errorCode;
    s.startPosition = c.startPosition;
    s.charCount = c.charCount;
    model->SetState(s);
    AddReader(model, "ZV-510U", 0x1310);
    auto d = Open();
    recorded.boxes.clear();
    EXPECT_EQ(qobject_cast<QLineEdit*>(d->Control(D::IDC_ERROR_CODE))->text().toStdString(), c.errorCode);
    d->Control(D::IDC_EXIT)->setFocus();
    qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
    EXPECT_EQ(recorded.boxes, std::vector<QString>{c.message});
    EXPECT_TRUE(model->SetReports().empty());
    EXPECT_EQ(model->State().errorCode, c.errorCode);
    if (d->Control(c.edit)->isVisibleTo(d.get())) {  // a hidden edit takes no focus
      EXPECT_EQ(d->focusWidget(), d->Control(c.edit));
    }
    EXPECT_TRUE(Enabled(*d, D::IDC_SETTING));

    // The factory setting is the way out for a value the user cannot reach.
    recorded.boxes.clear();
    qobject_cast<QAbstractButton*>(d->Control(D::IDC_FACTORY_SETTING))->click();
    EXPECT_EQ(recorded.boxes, std::vector<QString>{"Success!"});
    EXPECT_EQ(model->State().errorCode, "E");
    hid_.platform().RemoveDevice("/dev/hidraw-mcr");
  }
}

// The check boxes read the controls too: a code too long for the reader, in an edit the user cannot see, must
// not stop them with a message on every click. "Setting" still refuses it.
TEST_F(VarnelSetting, LongErrorCodeLeavesTheCheckBoxesAlone) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv510);
  sim::McrState s = SampleState();
  s.errorCode = "ABCDEFGHIJ";
  model->SetState(s);
  AddReader(model, "ZV-510U", 0x1310);
  auto d = Open();
  recorded.boxes.clear();
  auto* startCode = qobject_cast<QAbstractButton*>(d->Control(D::IDC_START_CODE));
  const bool was = startCode->isChecked();
  startCode->click();
  EXPECT_TRUE(recorded.boxes.empty());
  EXPECT_EQ(d->m_bStartCode, was ? 0 : 1);
  EXPECT_EQ(d->m_strErrorCode, "ABCDEFGHIJ");
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Please enter no more than 9 characters."});
  EXPECT_TRUE(model->SetReports().empty());
}

// Over the serial port the error code has no length byte: a longer one is said in the same way.
TEST_F(VarnelSetting, LongErrorCodeFromTheSerialReaderIsSaid) {
  auto model = std::make_shared<McrModel>();
  sim::McrState s = SampleState();
  s.errorCode = "ABCDEFGHIJKL";
  model->SetState(s);
  sim::PtyPeer peer(model);
  auto d = Open(QString::fromStdString(peer.SlavePath()));
  EXPECT_EQ(d->m_strErrorCode, "ABCDEFGHIJKL");
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
  EXPECT_EQ(recorded.boxes, std::vector<QString>{"Please enter no more than 9 characters."});
}

TEST_F(VarnelSetting, SerialOnlyReaderCannotBeWritten) {
  auto model = std::make_shared<McrModel>();
  sim::PtyPeer peer(model);
  auto d = Open(QString::fromStdString(peer.SlavePath()));
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
  ASSERT_EQ(recorded.boxes.size(), 1u);
  EXPECT_EQ(recorded.boxes[0], "Error communication");
}

TEST_F(VarnelSetting, NoTrackAsksFirst) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520);
  sim::McrState s = SampleState();
  s.track[1] = s.track[2] = false;
  model->SetState(s);
  AddReader(model, "ZV-520U", 0x0906);
  auto d = Open();
  model->ClearSetReports();
  recorded.answerYes = false;
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
  ASSERT_EQ(recorded.questions.size(), 1u);
  EXPECT_EQ(recorded.questions[0], "Not selected track number.\r\nDo you want disable MCR function?");
  EXPECT_TRUE(model->SetReports().empty());
  recorded.answerYes = true;
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_SETTING))->click();
  ASSERT_GE(model->SetReports().size(), 4u);
  EXPECT_EQ(model->SetReports()[3], Report({0x02, 0x80}));
}

TEST_F(VarnelSetting, FactorySettingOfBothEditions) {
  const struct {
    const char* product;
    bool codes;  // start and end code on
    bool charEdit2;
  } cases[] = {{"ZV-520U(W.CROFT)", true, true}, {"ZV-520U", false, false}};
  for (const auto& c : cases) {
    sim::ScopedSimHid scoped;
    auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520);
    model->SetState(SampleState());
    sim::SimHidDeviceConfig config;
    config.path = "/dev/hidraw-factory";
    config.vendorId = McrVendor();
    config.productId = McrProduct(0);
    config.featureLength = 32;
    config.product = c.product;
    config.releaseNumber = 0x0906;
    scoped.platform().AddDevice(config, model);
    auto d = Open();
    recorded.boxes.clear();
    recorded.questions.clear();
    qobject_cast<QAbstractButton*>(d->Control(D::IDC_FACTORY_SETTING))->click();
    SCOPED_TRACE(c.product);
    EXPECT_EQ(recorded.questions.at(0), "All setting will change to factory setting.\nAre you agree?");
    EXPECT_EQ(recorded.boxes.back(), "Success!");
    const sim::McrState s = model->State();
    EXPECT_EQ(s.trackMode, 0);
    EXPECT_EQ(s.track[1], true);
    EXPECT_EQ(s.track[0] || s.track[2], false);
    EXPECT_EQ(s.startCode, c.codes);
    EXPECT_EQ(s.endCode, c.codes);
    EXPECT_EQ(d->m_strStartChar2, ";");
    EXPECT_EQ(s.startChar[1], c.codes ? ';' : '#');  // characters go only with their code
    EXPECT_EQ(s.errorCode, "E");
    EXPECT_FALSE(s.globalCr);
    EXPECT_EQ(Enabled(*d, D::IDC_START_CHAR2), c.charEdit2);
    EXPECT_FALSE(Enabled(*d, D::IDC_CR1));
    EXPECT_TRUE(Enabled(*d, D::IDC_CR2));
  }
}

TEST_F(VarnelSetting, FactorySettingDeclinedSendsNothing) {
  auto model = std::make_shared<McrModel>(McrModel::Layout::Zv520);
  model->SetState(SampleState());
  AddReader(model, "ZV-520U", 0x0906);
  auto d = Open();
  recorded.answerYes = false;
  qobject_cast<QAbstractButton*>(d->Control(D::IDC_FACTORY_SETTING))->click();
  EXPECT_TRUE(model->SetReports().empty());
  EXPECT_EQ(d->m_bStartCode, 1);
}

}  // namespace
}  // namespace tolvanetest
