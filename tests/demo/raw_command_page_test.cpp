#include "demo/pages/raw_command_page.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "demo/app.h"
#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "readerlink/hid_transport.h"
#include "readerlink/log.h"
#include "readerlink/serial_port.h"
#include "sim/echo_model.h"
#include "sim/hid_sim.h"
#include "sim/pty_peer.h"
#include "tests/demo/demo_test_support.h"

namespace {

using readerlink::Bytes;
using namespace std::chrono_literals;

const QString kInputHint = QStringLiteral("please input hex data, such as (0A 0B）");
const QString kOk = QStringLiteral("command executed successfully");
const QString kFail = QStringLiteral("command executed failed");
const QString kRecvOk = QStringLiteral("receive data successfully");
constexpr QColor kRed{200, 0, 0};
constexpr QColor kBlue{0, 0, 200};

// "TX: "/"RX: " and the bytes as the trace shows them.
QString Line(const char* prefix, const Bytes& b) {
  QString s = QString::fromLatin1(prefix);
  for (auto x : b) s += QStringLiteral("%1 ").arg(x, 2, 16, QLatin1Char('0')).toUpper();
  return s + QStringLiteral("\r\n");
}

class RawPageTest : public ::testing::Test {
 protected:
  CDebugDlg& page() { return *dlg_.m_pageDebug; }
  QLineEdit* input() { return static_cast<QLineEdit*>(page().Control(CDebugDlg::kIdHexInput)); }
  void Click(int id) { static_cast<QPushButton*>(page().Control(id))->click(); }
  void Send(const QString& hex) {
    input()->setText(hex);
    Click(CDebugDlg::kIdSend);
  }

  // A simulated HID reader with output and input reports of r bytes, opened and handed to the window.
  std::shared_ptr<sim::SimHidDevice> OpenHid(int r, std::shared_ptr<sim::ReaderModel> model) {
    sim::SimHidDeviceConfig cfg;
    cfg.path = "sim://raw";
    cfg.outputLength = r;
    cfg.inputLength = r;
    auto dev = hid_.platform().AddDevice(cfg, std::move(model));
    const auto h = readerlink::OpenHidDevice(cfg.path.c_str());
    EXPECT_FALSE(readerlink::IsNoDevice(h));
    dlg_.AdoptDevice(h, readerlink::ConnHid);
    return dev;
  }

  void OpenSerial(sim::PtyPeer& peer) {
    const auto h = readerlink::OpenComPort(peer.SlavePath().c_str(), 9600);
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg_.AdoptDevice(h, readerlink::ConnSerial);
    // The serial read takes its whole time; a short one keeps the tests quick.
    page().SetReplyTimeout(300ms);
  }

  demotest::ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  ScopedUiSeams scopedUi_{ui_};
  COstrelDemoDlg dlg_;
};

TEST(RawCommandParse, HexBytes) {
  const struct {
    const char* text;
    Bytes want;
  } cases[] = {
      {"00 01 30", {0x00, 0x01, 0x30}},
      {"00    01  30", {0x00, 0x01, 0x30}},  // runs of blanks are one cut
      {"0A0B", {0x00}},                      // a piece longer than two digits
      {"a 7f FF", {0x0A, 0x7F, 0xFF}},
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CDebugDlg::ParseHexBytes(QString::fromLatin1(c.text)), c.want) << c.text;
}

TEST(RawCommandParse, TraceLine) {
  const Bytes b = {0x00, 0x01, 0x30, 0xAB};
  EXPECT_EQ(CDebugDlg::TraceLine(true, b), QStringLiteral("TX: 00 01 30 AB \r\n"));
  EXPECT_EQ(CDebugDlg::TraceLine(false, b), QStringLiteral("RX: 00 01 30 AB \r\n"));
  EXPECT_EQ(CDebugDlg::TraceLine(true, {}), QString());
  // A long line is whole: no fixed line buffer cuts it.
  const Bytes many(500, 0x5A);
  EXPECT_EQ(CDebugDlg::TraceLine(false, many).size(), 4 + 3 * 500 + 2);
}

TEST(RawCommandParse, DefaultRecordPathUsesTheProgramDirectoryAndLocalTime) {
  const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
  const QString dir = QString::fromStdString(readerlink::ProgramFilesDir());
  EXPECT_EQ(CDebugDlg::DefaultRecordPath(when),
            QDir(dir).filePath(QStringLiteral("record_20240305_070809.txt")));
}

// The bytes go out as typed over either report length, the reply comes back as one input report, and the
// receive thread stays stopped afterwards.
TEST_F(RawPageTest, HidExchangeTracesBothWays) {
  for (int r : {9, 65}) {
    SCOPED_TRACE(r);
    auto model = std::make_shared<sim::EchoModel>();
    auto dev = OpenHid(r, model);
    ASSERT_TRUE(dlg_.StartReadThread());
    page().OnBnClickedClearData();

    Send(QStringLiteral("00 01 30"));

    ASSERT_EQ(model->Requests().size(), 1u);
    EXPECT_EQ(model->Requests()[0], (Bytes{0x00, 0x01, 0x30}));
    const auto written = dev->WrittenReports();
    ASSERT_EQ(written.size(), 1u);
    Bytes wantReport(static_cast<std::size_t>(r), 0);
    wantReport[3] = 0x30;
    wantReport[2] = 0x01;
    EXPECT_EQ(written[0], wantReport);  // report id 0, the bytes, zero padding: no frame added

    Bytes reply(static_cast<std::size_t>(r - 1), 0);  // the whole input report without its id
    reply[1] = 0x02;
    reply[2] = 0x30;
    reply[3] = 0x59;
    EXPECT_EQ(page().TraceText(), Line("TX: ", {0x00, 0x01, 0x30}) + Line("RX: ", reply));
    EXPECT_EQ(dlg_.m_lblStatus->text(), kRecvOk);
    EXPECT_EQ(dlg_.m_lblStatus->TextColor(), kBlue);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_FALSE(dlg_.IsReading());

    dlg_.CloseDevice();
    hid_.platform().RemoveDevice("sim://raw");
  }
}

TEST_F(RawPageTest, SerialExchangeTracesBothWays) {
  auto model = std::make_shared<sim::EchoModel>();
  sim::PtyPeer peer(model);
  OpenSerial(peer);
  ASSERT_TRUE(dlg_.StartReadThread());

  Send(QStringLiteral("00 02 31 32"));

  EXPECT_EQ(peer.Received(), (Bytes{0x00, 0x02, 0x31, 0x32}));
  EXPECT_EQ(page().TraceText(),
            Line("TX: ", {0x00, 0x02, 0x31, 0x32}) + Line("RX: ", {0x00, 0x02, 0x31, 0x59}));
  EXPECT_EQ(dlg_.m_lblStatus->text(), kRecvOk);
  EXPECT_FALSE(dlg_.IsReading());

  // A second exchange adds its lines under the first.
  Send(QStringLiteral("00 01 33"));
  EXPECT_EQ(page().TraceText(),
            Line("TX: ", {0x00, 0x02, 0x31, 0x32}) + Line("RX: ", {0x00, 0x02, 0x31, 0x59}) +
                Line("TX: ", {0x00, 0x01, 0x33}) + Line("RX: ", {0x00, 0x02, 0x33, 0x59}));
}

// A reader that says nothing is a failure, not a successful read of no bytes: no "RX" line, the failure box
// and the status line in the failure colour, on either link and in either language.
TEST_F(RawPageTest, SilentReaderIsAFailure) {
  const QString noData = QStringLiteral("no data received");
  const auto expectNoData = [&](const QString& text, const Bytes& sent) {
    EXPECT_EQ(page().TraceText(), Line("TX: ", sent));
    EXPECT_EQ(dlg_.m_lblStatus->text(), text);
    EXPECT_EQ(dlg_.m_lblStatus->TextColor(), kRed);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, text);
    EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
    EXPECT_FALSE(dlg_.IsReading());
    ui_.boxes.clear();
  };
  auto dev = OpenHid(65, std::make_shared<sim::EchoModel>());
  sim::HidFaults silent;
  silent.silent = true;
  dev->SetFaults(silent);
  page().SetReplyTimeout(300ms);
  Send(QStringLiteral("00 01 30"));
  expectNoData(noData, {0x00, 0x01, 0x30});

  dlg_.CloseDevice();
  sim::PtyPeer peer(nullptr);
  OpenSerial(peer);
  page().OnBnClickedClearData();
  Send(QStringLiteral("AA"));
  expectNoData(noData, {0xAA});
}

TEST(RawCommandChinese, SilenceIsReportedInChinese) {
  demotest::ScopedCurrentDir cwd;
  COstrelDemoApp app;
  ASSERT_EQ(demotest::StartInChinese(cwd, app), kLangIdChinese);
  RecordingUiSeams ui;
  ScopedUiSeams scopedUi(ui);
  COstrelDemoDlg dlg;
  sim::PtyPeer peer(nullptr);
  const auto h = readerlink::OpenComPort(peer.SlavePath().c_str(), 9600);
  ASSERT_FALSE(readerlink::IsNoDevice(h));
  dlg.AdoptDevice(h, readerlink::ConnSerial);
  CDebugDlg& page = *dlg.m_pageDebug;
  page.SetReplyTimeout(300ms);
  static_cast<QLineEdit*>(page.Control(CDebugDlg::kIdHexInput))->setText(QStringLiteral("AA"));
  static_cast<QPushButton*>(page.Control(CDebugDlg::kIdSend))->click();
  EXPECT_EQ(dlg.m_lblStatus->text(), QString::fromUtf8("未收到数据"));
  EXPECT_EQ(dlg.m_lblStatus->TextColor(), kRed);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, QString::fromUtf8("未收到数据"));
}

// Input without a byte, or more than the send buffer holds, is refused before anything reaches the link or
// the receive thread. The refusal goes red into the status line before its box shows.
TEST_F(RawPageTest, InvalidInputSendsNothing) {
  auto dev = OpenHid(65, std::make_shared<sim::EchoModel>());
  ASSERT_TRUE(dlg_.StartReadThread());
  const QString tooMany = QStringLiteral("01 ").repeated(CDebugDlg::kMaxSendBytes + 1);
  const struct {
    QString text;
    QString box;
  } cases[] = {
      {QString(), kInputHint},
      {QStringLiteral("    "), kInputHint},
      {tooMany, QStringLiteral("at most 2048 bytes can be sent at once")},
  };
  QString statusAtBox;
  ui_.onBox = [&] { statusAtBox = dlg_.m_lblStatus->text(); };
  for (const auto& c : cases) {
    ui_.boxes.clear();
    dlg_.SetStatusText(kRecvOk, kBlue);
    Send(c.text);
    ASSERT_EQ(ui_.boxes.size(), 1u) << c.text.left(20).toStdString();
    EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(ui_.boxes[0].text, c.box);
    EXPECT_EQ(statusAtBox, c.box);
    EXPECT_EQ(dlg_.m_lblStatus->text(), c.box);
    EXPECT_EQ(dlg_.m_lblStatus->TextColor(), kRed);
    EXPECT_TRUE(dev->WrittenReports().empty());
    EXPECT_TRUE(dlg_.IsReading());
  }
  EXPECT_TRUE(page().TraceText().isEmpty());
}

TEST_F(RawPageTest, TypedInputIsFilteredAndUpperCased) {
  input()->setFocus();
  for (const char* key : {"0", "a", "g", " ", "1", "z"}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
    QCoreApplication::sendEvent(input(), &press);
  }
  EXPECT_EQ(input()->text(), QStringLiteral("0A 1"));
}

// The whole send buffer goes out over the serial link in one piece.
TEST_F(RawPageTest, LargestInputIsSentWhole) {
  sim::PtyPeer peer(nullptr);
  OpenSerial(peer);
  Send(QStringLiteral("5A ").repeated(CDebugDlg::kMaxSendBytes));
  ASSERT_TRUE(peer.WaitReceived(CDebugDlg::kMaxSendBytes, 5s));
  EXPECT_EQ(peer.Received(), Bytes(CDebugDlg::kMaxSendBytes, 0x5A));
  // The send went through; the only box says that the silent peer gave no reply.
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, QStringLiteral("no data received"));
}

// A serial reply longer than the reply buffer shows what fits and says that the rest was lost.
TEST_F(RawPageTest, OverLongSerialReplyIsReportedNotHidden) {
  auto model = std::make_shared<sim::EchoModel>(Bytes(CDebugDlg::kMaxReplyBytes + 100, 0x11));
  sim::PtyPeer peer(model);
  OpenSerial(peer);
  page().SetReplyTimeout(1000ms);
  Send(QStringLiteral("00 01 30"));
  EXPECT_EQ(page().TraceText(),
            Line("TX: ", {0x00, 0x01, 0x30}) + Line("RX: ", Bytes(CDebugDlg::kMaxReplyBytes, 0x11)));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_TRUE(ui_.boxes[0].text.startsWith(QStringLiteral("receive data failed")));
  EXPECT_EQ(dlg_.m_lblStatus->text(), ui_.boxes[0].text);
  EXPECT_EQ(dlg_.m_lblStatus->TextColor(), kRed);
}

TEST_F(RawPageTest, SendFailureShowsFailureAndTracesNothing) {
  auto dev = OpenHid(65, std::make_shared<sim::EchoModel>());
  sim::HidFaults failWrite;
  failWrite.failWrite = true;
  dev->SetFaults(failWrite);
  ASSERT_TRUE(dlg_.StartReadThread());
  Send(QStringLiteral("00 01 30"));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, kFail);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(dlg_.m_lblStatus->text(), kFail);
  EXPECT_EQ(dlg_.m_lblStatus->TextColor(), kRed);
  EXPECT_TRUE(page().TraceText().isEmpty());
  EXPECT_FALSE(dlg_.IsReading());
}

TEST_F(RawPageTest, NoDeviceOrRunningUpdateSendsNothing) {
  const QString before = dlg_.m_lblStatus->text();
  Send(QStringLiteral("00 01 30"));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(dlg_.m_lblStatus->text(), before);
  EXPECT_TRUE(page().TraceText().isEmpty());

  auto dev = OpenHid(65, std::make_shared<sim::EchoModel>());
  ASSERT_TRUE(dlg_.StartReadThread());
  dlg_.SetUpdateRunning(true);
  QString statusAtBox;
  ui_.onBox = [&] { statusAtBox = dlg_.m_lblStatus->text(); };
  Send(QStringLiteral("00 01 30"));
  dlg_.SetUpdateRunning(false);
  EXPECT_TRUE(dev->WrittenReports().empty());
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, kFail);
  EXPECT_EQ(statusAtBox, kFail);
  EXPECT_TRUE(dlg_.IsReading());
}

TEST_F(RawPageTest, RecordFileHoldsTheTraceAsShown) {
  auto dev = OpenHid(9, std::make_shared<sim::EchoModel>());
  Send(QStringLiteral("00 01 30"));
  const QString want = Line("TX: ", {0x00, 0x01, 0x30}) + Line("RX: ", {0x00, 0x02, 0x30, 0x59, 0, 0, 0, 0});

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("record.txt"));
  // An existing file is replaced, not appended to.
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
  }
  ui_.fileAnswer = path;
  Click(CDebugDlg::kIdSave);
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), want.toLatin1());
  saved.close();

  // Cleared, the trace saves as an empty file.
  Click(CDebugDlg::kIdClear);
  EXPECT_TRUE(static_cast<QPlainTextEdit*>(page().Control(CDebugDlg::kIdTrace))->toPlainText().isEmpty());
  Click(CDebugDlg::kIdSave);
  EXPECT_EQ(QFileInfo(path).size(), 0);
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(RawPageTest, RecordFileCancelAndWriteFailure) {
  QTemporaryDir dir;
  ui_.fileAnswer.clear();
  Click(CDebugDlg::kIdSave);
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());

  // A record that cannot be written says so instead of looking saved.
  ui_.fileAnswer = dir.filePath(QStringLiteral("missing/record.txt"));
  Click(CDebugDlg::kIdSave);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
  EXPECT_TRUE(ui_.boxes[0].text.contains(ui_.fileAnswer));
}

}  // namespace
