// The firmware update: the serial transfer against the simulated boot loader, and the whole flow of the
// dialog from the "FW" report to the end of the program.
#include "configutil/firmware_update.h"

#include <QAbstractButton>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <atomic>

#include "tests/configutil/tolvane_test_support.h"

namespace tolvanetest {
namespace {

sim::Bytes Image(std::size_t n) {
  sim::Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
  if (n > 5) b[5] = 0x10;  // a DLE inside the data goes unescaped
  return b;
}

class FirmwareTransfer : public TolvaneTest {
 protected:
  std::shared_ptr<sim::McrBootLoader> loader = std::make_shared<sim::McrBootLoader>();
  sim::PtyPeer peer{loader};
  CPorts port;
};

TEST_F(FirmwareTransfer, SendsEveryFrameAndTheLoaderGetsTheImage) {
  const struct {
    std::size_t size;
    int frames;
  } cases[] = {{1, 1}, {1024, 1}, {1025, 2}, {2048, 2}, {5000, 5}};
  for (const auto& c : cases) {
    auto local = std::make_shared<sim::McrBootLoader>();
    sim::PtyPeer line(local);
    ASSERT_TRUE(port.Open(line.SlavePath(), 115200));
    const sim::Bytes image = Image(c.size);
    std::vector<std::size_t> progress;
    EXPECT_EQ(firmware::SendFirmwareImage(port, image, [&](std::size_t sent) { progress.push_back(sent); }),
              0);
    EXPECT_EQ(local->Image(), image) << c.size;
    EXPECT_EQ(local->Frames(), c.frames) << c.size;
    EXPECT_TRUE(local->Complete()) << c.size;
    ASSERT_EQ(progress.size(), static_cast<std::size_t>(c.frames));
    EXPECT_EQ(progress.back(), c.size);
    port.Close();
  }
}

TEST_F(FirmwareTransfer, UnansweredFrameIsWrittenAgain) {
  // The swallowed writes cost their windows; the answered ones must not miss theirs on a busy machine.
  Timings().frameAckWindow = 1s;
  loader->IgnoreFrames(2);
  ASSERT_TRUE(port.Open(peer.SlavePath(), 115200));
  const sim::Bytes image = Image(1500);
  EXPECT_EQ(firmware::SendFirmwareImage(port, image, nullptr), 0);
  EXPECT_EQ(loader->Image(), image);
  EXPECT_EQ(pauses.Paused(), 2 * Timings().frameRetryPause);
}

TEST_F(FirmwareTransfer, RefusalsAndEmptyImagesFail) {
  ShortWindows();
  loader->RefuseFrames(true);
  ASSERT_TRUE(port.Open(peer.SlavePath(), 115200));
  EXPECT_EQ(firmware::SendFirmwareImage(port, Image(10), nullptr), -1);
  EXPECT_EQ(loader->Frames(), 0);
  const std::size_t frameLength = 13 + 10;
  EXPECT_EQ(peer.Received().size(), 5 * frameLength);  // five writes, then it gives up
  EXPECT_EQ(firmware::SendFirmwareImage(port, {}, nullptr), -1);
  CPorts closed;
  EXPECT_EQ(firmware::SendFirmwareImage(closed, Image(10), nullptr), -1);
}

// A frame counts as taken only by an ACK that came after it was written: a repeated ACK of frame 1, or a
// stray ACK already on the line, is not the final frame's answer, and a refused final frame fails the
// transfer.
//
// The windows of frames the loader answers stay generous (a busy machine may answer late); only the refused
// final frame's windows, which must run out, are short.
TEST_F(FirmwareTransfer, OnlyAnAckAfterTheFrameTakesIt) {
  const struct {
    const char* what;
    int repeatAckOf;
    bool staleAck;
    bool refuseFinal;
    int result;
    std::size_t finalWrites;
  } cases[] = {
      {"repeated ACK, final refused", 1, false, true, -1, 5},
      {"stray ACK before the first frame, final refused", 0, true, true, -1, 5},
      {"repeated ACK, final taken", 1, false, false, 0, 1},
  };
  const sim::Bytes image = Image(1500);  // a 'C' frame of 1024 bytes and the final 'F' frame of 476
  const std::size_t firstLength = 13 + 1024, finalLength = 13 + 476;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto local = std::make_shared<sim::McrBootLoader>();
    local->RepeatAckOfFrame(c.repeatAckOf);
    local->RefuseFinalFrame(c.refuseFinal);
    sim::PtyPeer line(local);
    ASSERT_TRUE(port.Open(line.SlavePath(), 115200));
    if (c.staleAck) {
      line.WriteToHost({0x06});
      ASSERT_TRUE(ProcessUntil([&] { return !port.Queue().IsEmpty(); }));
    }
    Timings().frameAckWindow = 3000ms;
    const auto shortenRefusedWindows = [&](std::size_t) {
      if (c.refuseFinal) Timings().frameAckWindow = 150ms;
    };
    EXPECT_EQ(firmware::SendFirmwareImage(port, image, shortenRefusedWindows), c.result);
    EXPECT_EQ(local->Complete(), c.result == 0);
    EXPECT_EQ(local->Frames(), c.result == 0 ? 2 : 1);
    EXPECT_EQ(line.Received().size(), firstLength + c.finalWrites * finalLength);
    port.Close();
  }
}

TEST_F(FirmwareTransfer, FindsTheLoaderAmongThePorts) {
  // The silent port costs one window; the loader's answer must not miss its window on a busy machine.
  Timings().handshakeAckWindow = 1s;
  sim::PtyPeer silent(nullptr);
  std::vector<std::string> tried;
  const std::vector<std::string> paths = {"/nonexistent/ttyS9", silent.SlavePath(), peer.SlavePath()};
  EXPECT_EQ(firmware::FindUpdatePort(port, paths, [&](const std::string& p) { tried.push_back(p); }), 1);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.PortName(), peer.SlavePath());
  EXPECT_EQ(tried, (std::vector<std::string>{silent.SlavePath(), peer.SlavePath()}));
  EXPECT_EQ(loader->Handshakes(), 1);
  EXPECT_EQ(silent.Received(), (sim::Bytes{0x10, 0x05}));
}

TEST_F(FirmwareTransfer, NoLoaderAfterFivePasses) {
  ShortWindows();
  sim::PtyPeer silent(nullptr);
  EXPECT_EQ(firmware::FindUpdatePort(port, {silent.SlavePath()}, nullptr), -1);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(silent.Received().size(), 5u * 2);
}

// ---- The whole update from the dialog ----

class FirmwareDialog : public TolvaneTest {
 protected:
  FirmwareDialog() {
    AddReader(reader, "ZV-520U", 0x0906);
    recorded.ports = {peer.SlavePath()};
  }
  void Start(CVarnelDlg& d) {
    ASSERT_TRUE(d.Control(CVarnelDlg::IDC_FIRMWARE_UPDATE)->isEnabled());
    qobject_cast<QAbstractButton*>(d.Control(CVarnelDlg::IDC_FIRMWARE_UPDATE))->click();
  }
  QString WriteFile(const sim::Bytes& b) {
    const QString path = dir.filePath("fw.bin");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
    return path;
  }
  bool WaitEnded(CVarnelDlg& d) {
    bool ended = false;
    QObject::connect(&d, &CVarnelDlg::firmwareUpdateEnded, [&] { ended = true; });
    return ProcessUntil([&] { return ended; });
  }

  std::shared_ptr<sim::McrModel> reader = std::make_shared<sim::McrModel>(sim::McrModel::Layout::Zv520);
  std::shared_ptr<sim::McrBootLoader> loader = std::make_shared<sim::McrBootLoader>(reader);
  sim::PtyPeer peer{loader};
  QTemporaryDir dir;
};

TEST_F(FirmwareDialog, UpdatesAndEndsTheProgram) {
  auto d = Open();
  const sim::Bytes image = Image(3000);
  recorded.fileAnswer = WriteFile(image);
  Start(*d);
  EXPECT_TRUE(reader->InBootLoader());
  EXPECT_EQ(reader->SetReports().back(),
            sim::Bytes({0x01, 0x10, 0x05, 0x02, 'F', 'W', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0,    0,    0,    0,    0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(d->Control(CVarnelDlg::IDC_SETTING)->isEnabled());
  ASSERT_TRUE(WaitEnded(*d));
  EXPECT_EQ(loader->Image(), image);
  EXPECT_EQ(recorded.exitCode, std::optional<int>(0));
  ASSERT_EQ(recorded.boxes.size(), 3u);
  EXPECT_EQ(recorded.boxes[0], "Please select the firmware binary file.\r\n");
  EXPECT_EQ(recorded.boxes[1], "WARNING : Do not TURN OFF your system or Tolvane application.\r\n");
  EXPECT_EQ(recorded.boxes[2], "Firmware update complete successfully.\nPlease restart application.");
  const QString log = d->findChild<QPlainTextEdit*>("ctl1012")->toPlainText();
  EXPECT_TRUE(log.startsWith("Wait device reconnection : Try to handshake port ")) << log.toStdString();
  EXPECT_TRUE(log.contains("Device is ready!\nWARNING")) << log.toStdString();
  EXPECT_TRUE(log.endsWith("Update done successfully.\n")) << log.toStdString();
  auto* bar = qobject_cast<QProgressBar*>(d->Control(CVarnelDlg::IDC_PROGRESS));
  EXPECT_EQ(bar->maximum(), 3000);
  EXPECT_EQ(bar->value(), 3000);
  EXPECT_TRUE(d->Control(CVarnelDlg::IDC_EXIT)->isEnabled());
}

TEST_F(FirmwareDialog, CancelledFileChoiceCancelsTheLoader) {
  auto d = Open();
  recorded.fileAnswer.clear();
  Start(*d);
  ASSERT_TRUE(WaitEnded(*d));
  EXPECT_TRUE(loader->Cancelled());
  EXPECT_EQ(loader->Frames(), 0);
  EXPECT_EQ(recorded.boxes.back(), "Firmware update canceled by user.\r\nPlease restart application");
  EXPECT_EQ(recorded.exitCode, std::optional<int>(0));
}

TEST_F(FirmwareDialog, UnusableFileIsRefusedBeforeAnyFrame) {
  const QString files[] = {WriteFile({}), dir.filePath("missing.bin")};
  for (const QString& file : files) {
    sim::McrBootLoader* l = loader.get();
    auto d = Open();
    recorded.boxes.clear();
    recorded.exitCode.reset();
    recorded.fileAnswer = file;
    Start(*d);
    ASSERT_TRUE(WaitEnded(*d));
    EXPECT_EQ(l->Frames(), 0);
    EXPECT_TRUE(l->Cancelled());
    ASSERT_GE(recorded.boxes.size(), 3u);
    EXPECT_TRUE(recorded.boxes[1].startsWith("The firmware file")) << recorded.boxes[1].toStdString();
    EXPECT_EQ(recorded.exitCode, std::optional<int>(0));
  }
}

// The reader re-enumerates as its boot loader's serial port some time after "FW": a port that is not there at
// the first look is still found on a later pass.
TEST_F(FirmwareDialog, LoaderPortThatAppearsLateIsFound) {
  class LatePorts : public RecordingConfigSeams {
   public:
    std::vector<std::string> SerialPorts() override {
      return looks.fetch_add(1) == 0 ? std::vector<std::string>{} : ports;
    }
    std::atomic<int> looks{0};
  } late;
  late.ports = recorded.ports;
  late.fileAnswer = WriteFile(Image(1500));
  ScopedConfigSeams seams(late);
  auto d = Open();
  Start(*d);
  ASSERT_TRUE(WaitEnded(*d));
  EXPECT_GE(late.looks.load(), 2);
  EXPECT_EQ(loader->Handshakes(), 1);
  EXPECT_TRUE(loader->Complete());
  ASSERT_FALSE(late.boxes.empty());
  EXPECT_EQ(late.boxes.back(), "Firmware update complete successfully.\nPlease restart application.");
  EXPECT_EQ(late.exitCode, std::optional<int>(0));
}

TEST_F(FirmwareDialog, NoLoaderAndDeclinedQuestion) {
  ShortWindows();
  recorded.ports = {};
  auto d = Open();
  recorded.answerYes = false;
  Start(*d);
  EXPECT_FALSE(reader->InBootLoader());
  EXPECT_TRUE(d->Control(CVarnelDlg::IDC_SETTING)->isEnabled());

  recorded.answerYes = true;
  Start(*d);
  ASSERT_TRUE(WaitEnded(*d));
  EXPECT_EQ(recorded.boxes.back(), "Can't find update device!");
  EXPECT_FALSE(recorded.exitCode);
  EXPECT_FALSE(d->Control(CVarnelDlg::IDC_SETTING)->isEnabled());
  EXPECT_TRUE(d->Control(CVarnelDlg::IDC_EXIT)->isEnabled());
}

TEST_F(FirmwareDialog, FailedTransferIsSaid) {
  Timings().frameAckWindow = 150ms;  // every frame is refused: its windows run out
  loader->RefuseFrames(true);
  auto d = Open();
  recorded.fileAnswer = WriteFile(Image(100));
  Start(*d);
  ASSERT_TRUE(WaitEnded(*d));
  EXPECT_EQ(recorded.boxes.back(), "Firmware update failed.\nPlease restart the reader and the application.");
  EXPECT_FALSE(recorded.exitCode);
}

// The boot loader ACKs frame 1 twice and refuses the final frame: the stale ACK does not pass for the final
// frame's, and the user is told that the update failed.
TEST_F(FirmwareDialog, RefusedFinalFrameFailsTheUpdate) {
  // The refused final frame costs its windows; frame 1's answer must not miss its window on a busy machine.
  Timings().frameAckWindow = 1s;
  loader->RepeatAckOfFrame(1);
  loader->RefuseFinalFrame(true);
  auto d = Open();
  recorded.fileAnswer = WriteFile(Image(1500));
  Start(*d);
  ASSERT_TRUE(WaitEnded(*d));
  EXPECT_FALSE(loader->Complete());
  EXPECT_EQ(recorded.boxes.back(), "Firmware update failed.\nPlease restart the reader and the application.");
  EXPECT_FALSE(recorded.exitCode);
  const QString log = d->findChild<QPlainTextEdit*>("ctl1012")->toPlainText();
  EXPECT_FALSE(log.contains("Update done successfully")) << log.toStdString();
}

// The ways a user closes the window.
enum class Road { Exit, Escape, CloseButton };

void CloseBy(CVarnelDlg& d, Road road) {
  switch (road) {
    case Road::Exit:
      qobject_cast<QAbstractButton*>(d.Control(CVarnelDlg::IDC_EXIT))->click();
      break;
    case Road::Escape: {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(&d, &press);
      break;
    }
    case Road::CloseButton:
      d.close();
      break;
  }
}

const char* const kStopQuestion =
    "A firmware update is running. Stopping it now can leave the reader unusable until it is updated again. "
    "Stop the update and close?";

// During the transfer every road out asks first. No: the window stays and the update goes on. Yes: the boot
// loader gets its cancel message, then the window closes and the program ends, with no word of failure.
TEST_F(FirmwareDialog, ClosingDuringTheTransferAsksFirst) {
  sim::PtyFaults slow;
  slow.replyDelay = 150ms;  // the transfer lasts long enough to be interrupted
  for (Road road : {Road::Exit, Road::Escape, Road::CloseButton}) {
    SCOPED_TRACE(static_cast<int>(road));
    auto l = std::make_shared<sim::McrBootLoader>(reader);
    sim::PtyPeer line(l);
    line.SetFaults(slow);
    recorded.ports = {line.SlavePath()};
    recorded.boxes.clear();
    recorded.defaultNoQuestions.clear();
    recorded.exitCode.reset();
    recorded.fileAnswer = WriteFile(Image(8 * 1024));
    auto d = Open();
    d->show();
    Start(*d);
    ASSERT_TRUE(ProcessUntil([&] { return l->Frames() >= 1; }));

    recorded.answerDefaultNoYes = false;
    CloseBy(*d, road);
    ASSERT_EQ(recorded.defaultNoQuestions.size(), 1u);
    EXPECT_EQ(recorded.defaultNoQuestions[0], kStopQuestion);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->UpdateRunning());
    const int framesAtNo = l->Frames();
    ASSERT_TRUE(ProcessUntil([&] { return l->Frames() > framesAtNo; }));  // it goes on
    EXPECT_FALSE(l->Cancelled());

    recorded.answerDefaultNoYes = true;
    CloseBy(*d, road);
    EXPECT_EQ(recorded.defaultNoQuestions.size(), 2u);
    ASSERT_TRUE(ProcessUntil([&] { return recorded.exitCode.has_value(); }));
    EXPECT_EQ(recorded.exitCode, std::optional<int>(0));
    EXPECT_TRUE(l->Cancelled());
    EXPECT_FALSE(l->Complete());
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(d->UpdateRunning());
    // The cancel message is the last thing on the line, after the last frame.
    const sim::Bytes got = line.Received();
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(sim::Bytes(got.end() - 7, got.end()), (sim::Bytes{0x1B, 'C', 'A', 'N', 'C', 'E', 'L'}));
    // Only the boxes of the start: no failure and no success is reported.
    EXPECT_EQ(recorded.boxes.size(), 2u);
    CloseBy(*d, road);  // nothing asks again once it is closing
    EXPECT_EQ(recorded.defaultNoQuestions.size(), 2u);
  }
}

// While the boot loader's port is still being looked for, a close asks too; Yes stops the search at once and
// ends the program without the "not found" box.
TEST_F(FirmwareDialog, ClosingDuringTheSearchAsksFirst) {
  Timings().handshakeAckWindow = 10s;
  sim::PtyPeer silent(nullptr);
  recorded.ports = {silent.SlavePath()};
  auto d = Open();
  d->show();
  Start(*d);
  ASSERT_TRUE(silent.WaitReceived(2, 5s));
  recorded.answerDefaultNoYes = false;
  d->close();
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->UpdateRunning());
  recorded.answerDefaultNoYes = true;
  const auto start = std::chrono::steady_clock::now();
  d->close();
  ASSERT_TRUE(ProcessUntil([&] { return recorded.exitCode.has_value(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // well inside the 10 s window
  EXPECT_EQ(recorded.defaultNoQuestions.size(), 2u);
  EXPECT_FALSE(d->isVisible());
  for (const QString& box : recorded.boxes) EXPECT_NE(box, "Can't find update device!");
}

// The wait for the reader's restart, before any port is tried, is cut short by a close as well: Yes does not
// hold the window for the rest of that wait.
TEST_F(FirmwareDialog, ClosingDuringTheRestartWaitEndsAtOnce) {
  Timings().reconnectPause = 20s;
  auto d = Open();
  d->show();
  readerlink::Clock real;  // this wait really passes
  readerlink::ScopedClock clock(real);
  Start(*d);
  recorded.answerDefaultNoYes = true;
  const auto start = std::chrono::steady_clock::now();
  d->close();
  ASSERT_TRUE(ProcessUntil([&] { return recorded.exitCode.has_value(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // well inside the 20 s wait
  EXPECT_EQ(recorded.defaultNoQuestions.size(), 1u);
  EXPECT_FALSE(d->isVisible());
  EXPECT_TRUE(peer.Received().empty());  // no port was tried
}

// Without an update running (here: after one failed), every road closes at once, without a question; and the
// dialog can be destroyed in the middle of a search without waiting it out.
TEST_F(FirmwareDialog, ClosingWithoutAnUpdateDoesNotAsk) {
  Timings().frameAckWindow = 150ms;  // every frame is refused: its windows run out
  loader->RefuseFrames(true);
  recorded.fileAnswer = WriteFile(Image(100));
  for (Road road : {Road::Exit, Road::Escape, Road::CloseButton}) {
    auto d = Open();
    d->show();
    CloseBy(*d, road);
    EXPECT_FALSE(d->isVisible());
  }
  auto d = Open();
  d->show();
  Start(*d);
  ASSERT_TRUE(WaitEnded(*d));
  CloseBy(*d, Road::Escape);
  EXPECT_FALSE(d->isVisible());
  EXPECT_TRUE(recorded.defaultNoQuestions.empty());

  Timings().handshakeAckWindow = 10s;
  sim::PtyPeer silent(nullptr);
  recorded.ports = {silent.SlavePath()};
  auto searching = Open();
  Start(*searching);
  ASSERT_TRUE(silent.WaitReceived(2, 5s));
  const auto start = std::chrono::steady_clock::now();
  searching.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace tolvanetest
