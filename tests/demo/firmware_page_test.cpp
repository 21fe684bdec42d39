// The firmware update page and its worker against the simulated boot loader, over HID and a pseudo-terminal.
#include "demo/pages/firmware_page.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <span>
#include <tuple>
#include <vector>

#include "demo/connection.h"
#include "demo/desktop_seams.h"
#include "demo/hotplug.h"
#include "demo/main_window.h"
#include "demo/pages/reader_param_page.h"
#include "readerlink/clock.h"
#include "readerlink/device_ids.h"
#include "readerlink/hid_transport.h"
#include "readerlink/links.h"
#include "readerlink/log.h"
#include "readerlink/ota_codec.h"
#include "readerlink/serial_port.h"
#include "sim/bootloader_model.h"
#include "sim/hid_sim.h"
#include "sim/pty_peer.h"
#include "tests/demo/demo_test_support.h"

namespace {

using readerlink::Bytes;
using Outcome = FirmwareWorker::Outcome;
using demotest::ProcessFor;
using demotest::ProcessUntil;
using Mode = sim::BootloaderModel::Mode;

constexpr std::uint16_t kVid = 0x1A2B, kPid = 0x3C4D;

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return b;
}

// A reader's own part in front of its boot loader: hands the loader what the host sends, as the test wants
// it.
class LoaderFront : public sim::ReaderModel {
 public:
  std::shared_ptr<sim::BootloaderModel> loader;
};

// The request at the head of what the host sent: an update request, a start packet or an end packet, and
// whether it is there whole. 'more': too little has come to tell (a serial line may bring a request in
// pieces).
enum class RequestKind { Other, Update, Start, End };
struct HeadRequest {
  RequestKind kind = RequestKind::Other;
  bool whole = false;
  bool more = false;
};
HeadRequest RequestAtHead(std::span<const std::uint8_t> pending) {
  if (pending.size() < 3 && !pending.empty() &&
      (pending[0] == 0x00 || pending[0] == readerlink::kOtaPacketHead))
    return {RequestKind::Other, false, true};
  const bool packet = pending.size() >= 2 && pending[0] == readerlink::kOtaPacketHead;
  HeadRequest head;
  if (pending.size() >= 3 && pending[0] == 0x00 && pending[2] == 'U')
    head.kind = RequestKind::Update;
  else if (packet && pending[1] == readerlink::kOtaKindStart)
    head.kind = RequestKind::Start;
  else if (packet && pending[1] == readerlink::kOtaKindEnd)
    head.kind = RequestKind::End;
  const std::size_t size = head.kind == RequestKind::Update  ? readerlink::OtaUpdateRequest().size()
                           : head.kind == RequestKind::Start ? readerlink::kOtaStartPacketSize
                                                             : readerlink::kOtaEndPacketSize;
  head.whole = head.kind != RequestKind::Other && pending.size() >= size;
  head.more = head.kind != RequestKind::Other && !head.whole;
  return head;
}

// The reader in front of a boot loader, for unplug tests: every request goes to the loader until the first
// one of the chosen kind. That one is taken and answered only with 'answer' (none by default), and Reached()
// turns true; from then on nothing is answered, as a reader on its way out. It never leaves by itself: the
// test unplugs it once it has seen Reached(). Counts the update requests, start packets and end packets that
// reached it whole, also those after the chosen one.
class UnplugAt : public LoaderFront {
 public:
  using Request = RequestKind;
  explicit UnplugAt(Request at, Bytes answer = {}) : at_(at), answer_(std::move(answer)) {}

  bool Reached() const { return reached_; }
  int Requests() const { return requests_; }

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) override {
    const HeadRequest head = RequestAtHead(pending);
    if (head.more) return 0;
    if (head.whole) ++requests_;
    if (reached_) return pending.size();
    if (head.kind == at_) {
      if (!answer_.empty()) host.Send(answer_);
      reached_ = true;
      return pending.size();
    }
    return loader->OnHostBytes(pending, host);
  }

 private:
  const Request at_;
  const Bytes answer_;
  std::atomic<bool> reached_{false};
  std::atomic<int> requests_{0};
};

// A reader in its firmware for the table of unplug moments: it answers every update request as its kind
// does (a refusal, nothing, or a reply cut short after three bytes) and never answers a start packet. From
// its request number quietFrom on (update requests and start packets counted together) it answers nothing:
// the test unplugs it there, in a step of its own, once it has seen what it waits for.
class ScriptedReader : public LoaderFront {
 public:
  enum class Kind { Refusing, Silent, Cut };
  ScriptedReader(Kind kind, int quietFrom) : kind_(kind), quietFrom_(quietFrom) {}

  int Requests() const { return requests_; }
  int Answers() const { return answers_; }
  bool StartSeen() const { return startSeen_; }

  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) override {
    const HeadRequest head = RequestAtHead(pending);
    if (head.more) return 0;
    if (!head.whole) return pending.size();  // padding, or what this reader ignores
    const int n = ++requests_;
    if (head.kind == RequestKind::Start) startSeen_ = true;
    if (head.kind == RequestKind::Update && n < quietFrom_ && kind_ != Kind::Silent) {
      const Bytes refusal = readerlink::OtaUpdateReply(readerlink::kStatusNo);
      host.Send(kind_ == Kind::Refusing ? refusal : Bytes(refusal.begin(), refusal.begin() + 3));
      ++answers_;
    }
    return pending.size();
  }

 private:
  const Kind kind_;
  const int quietFrom_;
  std::atomic<int> requests_{0};
  std::atomic<int> answers_{0};
  std::atomic<bool> startSeen_{false};
};

// Refuses the first 'refusals' update requests itself; everything else goes to the boot loader behind it.
class RefusesFirst : public LoaderFront {
 public:
  explicit RefusesFirst(int refusals) : refusals_(refusals) {}
  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) override {
    const HeadRequest head = RequestAtHead(pending);
    if (head.more) return 0;
    if (head.kind == RequestKind::Update && head.whole && refused_ < refusals_) {
      ++refused_;
      host.Send(readerlink::OtaUpdateReply(readerlink::kStatusNo));
      return pending.size();
    }
    return loader->OnHostBytes(pending, host);
  }

 private:
  const int refusals_;
  std::atomic<int> refused_{0};
};

// Holds the host's write of the first update request until the test lets it go: the test acts while the
// worker surely waits on that request.
class HoldsTheFirstRequest : public LoaderFront {
 public:
  ~HoldsTheFirstRequest() override { Release(); }
  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) override {
    const HeadRequest head = RequestAtHead(pending);
    if (head.more) return 0;
    if (head.kind == RequestKind::Update && head.whole && !holding_.exchange(true)) {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
    }
    return loader->OnHostBytes(pending, host);
  }
  bool Holding() const { return holding_; }
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::atomic<bool> holding_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

// Holds the host's write of the update request until the boot loader that answered it has restarted: the
// host reads the 'Y' only after the reader has left and come back.
class RestartsBeforeTheReplyIsRead : public LoaderFront {
 public:
  std::size_t OnHostBytes(std::span<const std::uint8_t> pending, sim::Host& host) override {
    const int resets = loader->Resets();
    const std::size_t used = loader->OnHostBytes(pending, host);
    if (loader->CurrentMode() == Mode::Resetting)
      held_ = loader->WaitForReset(resets, std::chrono::seconds(10));
    return used;
  }
  bool Held() const { return held_; }

 private:
  std::atomic<bool> held_{false};
};

// The links of the table cases: HID with reports of 9 or 65 bytes, or a serial line.
enum class Wire { Hid9, Hid65, Serial };
const char* Name(Wire w) {
  static const char* const names[] = {"Hid9", "Hid65", "Serial"};
  return names[static_cast<int>(w)];
}
const char* Name(ScriptedReader::Kind k) {
  static const char* const names[] = {"Refusing", "Silent", "Cut"};
  return names[static_cast<int>(k)];
}
void PrintTo(Wire w, std::ostream* os) {
  *os << Name(w);
}
void PrintTo(ScriptedReader::Kind k, std::ostream* os) {
  *os << Name(k);
}

class FirmwarePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portLink_.clear();
    savedTimings_ = GetConnectionTimings();
    GetConnectionTimings().plugDelay = std::chrono::milliseconds(20);
    GetConnectionTimings().plugRetryInterval = std::chrono::milliseconds(20);
    SetHotplugFactory([this] {
      auto s = std::make_unique<SimHotplugSource>();
      hotplug_ = s.get();
      return s;
    });
    dlg_ = std::make_unique<COstrelDemoDlg>();
    page_ = dlg_->m_pageBurn;
    page_->SetTimeouts(FastTimeouts());
    CComDlg::Timeouts pt;
    pt.connectMs = 300;
    dlg_->m_pageCom->SetTimeouts(pt);
    readerlink::SetLogEnabled(true);
    // Each run of a table of cases starts with an empty log file.
    QFile::remove(cwd_.file(QStringLiteral("fw.log")));
    readerlink::SetLogFile(cwd_.file(QStringLiteral("fw.log")).toUtf8().constData());
  }
  void TearDown() override {
    if (model_) model_->CancelPendingReset();
    dlg_.reset();
    SetHotplugFactory(nullptr);
    GetConnectionTimings() = savedTimings_;
  }

  static FirmwareWorker::Timeouts FastTimeouts() {
    FirmwareWorker::Timeouts t;
    t.update = 400;
    t.start = 400;
    t.data = 300;
    t.lastData = 300;
    t.end = 300;
    t.reopenDelay = std::chrono::milliseconds(300);
    t.refusedPause = std::chrono::milliseconds(10);
    return t;
  }

  // A boot-loader reader on HID with output and input reports of r bytes, open in the main window. In
  // Mode::Update it was left in its boot loader by an earlier update.
  void ConnectHid(int r, sim::BootloaderTiming timing = {}, Mode mode = Mode::Normal) {
    model_ = std::make_shared<sim::BootloaderModel>(timing, mode);
    sim::SimHidDeviceConfig cfg;
    cfg.path = "sim://loader";
    cfg.vendorId = vid_;
    cfg.productId = pid_;
    cfg.outputLength = r;
    cfg.inputLength = r;
    dev_ = hid_.platform().AddDevice(cfg, Carried());
    const auto h = readerlink::OpenHidDevice(cfg.path.c_str());
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg_->AdoptDevice(h, readerlink::ConnHid);
    dlg_->m_nVendorId = vid_;
    dlg_->m_nProductId = pid_;
    ASSERT_TRUE(dlg_->StartReadThread());
  }

  // The same on a serial line; the main window names the port portPath (the slave path unless given).
  void ConnectSerial(std::string portPath = {}, Mode mode = Mode::Normal) {
    model_ = std::make_shared<sim::BootloaderModel>(sim::BootloaderTiming{}, mode);
    pty_ = std::make_unique<sim::PtyPeer>(Carried());
    const auto h = readerlink::OpenComPort(pty_->SlavePath().c_str(), 115200);
    ASSERT_FALSE(readerlink::IsNoDevice(h));
    dlg_->AdoptDevice(h, readerlink::ConnSerial);
    dlg_->m_szComPort = portPath.empty() ? pty_->SlavePath() : portPath;
    dlg_->m_nBaudRate = 115200;
    ASSERT_TRUE(dlg_->StartReadThread());
  }

  // The model the simulated link carries: the boot loader, behind front_ when a test set one.
  std::shared_ptr<sim::ReaderModel> Carried() {
    if (!front_) return model_;
    front_->loader = model_;
    return front_;
  }

  // Unplugs the HID reader or hangs up the serial line, with the removal event; a HID reader may come back
  // at once, in its boot loader, under the same path and ids. Returns the model of the one that came back.
  std::shared_ptr<sim::BootloaderModel> Unplug(bool replug) {
    if (pty_) {
      pty_.reset();
      if (!portLink_.empty()) std::filesystem::remove(portLink_);
      return nullptr;
    }
    const sim::SimHidDeviceConfig cfg = dev_->Config();
    hid_.platform().RemoveDevice(cfg.path);
    hotplug_->Remove(QString::fromStdString(cfg.path));
    if (!replug) return nullptr;
    auto back = std::make_shared<sim::BootloaderModel>(sim::BootloaderTiming{}, Mode::Update);
    backDev_ = hid_.platform().AddDevice(cfg, back);
    hotplug_->Arrive(QString::fromStdString(cfg.path), vid_, pid_);
    return back;
  }

  // A fresh window holding a reader with the ids of a known HID reader, over 'wire', with 'front' in front of
  // its boot loader, and the update's waits t. A serial port is named by a link that goes with the line: the
  // pty's own number may come back at once for another program.
  void ConnectBehind(std::shared_ptr<LoaderFront> front, Wire wire, Mode mode,
                     const FirmwareWorker::Timeouts& t) {
    TearDown();
    pty_.reset();
    SetUp();
    page_->SetTimeouts(t);
    const readerlink::ReaderId& ids = *readerlink::FindReaderId("hid1");
    vid_ = static_cast<std::uint16_t>(ids.vendorId);
    pid_ = static_cast<std::uint16_t>(ids.productId);
    front_ = std::move(front);
    if (wire == Wire::Serial) {
      portLink_ = cwd_.file(QStringLiteral("ttyUnplugged")).toStdString();
      ConnectSerial(portLink_, mode);
      std::filesystem::remove(portLink_);
      std::filesystem::create_symlink(pty_->SlavePath(), portLink_);
      dlg_->Control(COstrelDemoDlg::kIdOpenPort)->setProperty("text", QStringLiteral("close port"));
    } else {
      ConnectHid(wire == Wire::Hid9 ? 9 : 65, {}, mode);
    }
    // As a connect leaves them.
    dlg_->Control(COstrelDemoDlg::kIdUsbRadio)->setEnabled(false);
    dlg_->m_lblVersion->setText(QStringLiteral("V1"));
  }

  // The same behind an UnplugAt that answers the first request of kind 'at' with 'answer' only. Replies come
  // at once and an unplug ends a wait at once, so the waits are long: a busy machine cannot make a reply
  // late. Only a boot loader, which ignores the update request, is waited out on each. A reader gone before a
  // restart is looked for briefly; one that restarts is given the usual time to come back.
  void ConnectForUnplug(bool serial, Mode mode, UnplugAt::Request at, const Bytes& answer) {
    FirmwareWorker::Timeouts t = FastTimeouts();
    t.update = mode == Mode::Update ? 200 : 5000;
    t.start = t.data = t.lastData = t.end = 5000;
    if (mode == Mode::Update || at == UnplugAt::Request::Update)
      t.reopenDelay = std::chrono::milliseconds(50);
    auto front = std::make_shared<UnplugAt>(at, answer);
    ConnectBehind(front, serial ? Wire::Serial : Wire::Hid65, mode, t);
    unplugAt_ = std::move(front);
  }

  // The status lines of an update that ended with no reader.
  static QString DisconnectedText() {
    return QStringLiteral("Firmware update failed: the reader was disconnected; connect it again");
  }
  static QString NotBackText() {
    return QStringLiteral(
        "Firmware update failed: the reader was disconnected or did not come back; connect it again");
  }
  // Set once the window has taken the update's end and shows no device with the status text 'status' (checked
  // then: a reader plugged in again is connected right after).
  void WatchForNoDeviceAfterTheEnd(bool& shown, const QString& status = DisconnectedText()) {
    shown = false;
    QObject::connect(page_, &CBurnDlg::UpdateFinished, dlg_.get(), [this, &shown, status] {
      QTimer::singleShot(0, dlg_.get(), [this, &shown, status] {
        shown = !dlg_->DeviceOpen() && dlg_->m_nConnType == readerlink::ConnNone &&
                dlg_->m_lblStatus->text() == status;
      });
    });
  }
  // The controls of the "no device" state, as an unplug leaves them.
  void ExpectNoDeviceControls(bool serial) {
    EXPECT_TRUE(dlg_->Control(COstrelDemoDlg::kIdUsbRadio)->isEnabled());
    EXPECT_TRUE(dlg_->m_lblVersion->text().isEmpty());
    if (serial) {
      EXPECT_EQ(dlg_->Control(COstrelDemoDlg::kIdOpenPort)->property("text").toString(),
                QStringLiteral("open port"));
    }
  }

  // After an update that ended on an unplug: with no reader plugged in again, no device is opened and no box
  // shows; the reader plugged in again is connected (its boot loader does not answer the version query, so it
  // stays open without the receive thread), with no "already opened" box.
  void ExpectWhatFollowsTheUnplug(bool replugged) {
    if (!replugged) {
      ProcessFor(std::chrono::milliseconds(200));
      EXPECT_FALSE(dlg_->DeviceOpen());
      EXPECT_TRUE(ui_.boxes.empty());
      return;
    }
    ASSERT_TRUE(ProcessUntil([&] { return dlg_->DeviceOpen() && !dlg_->PlugActionPending(); }));
    EXPECT_EQ(backDev_->OpenCount(), 1);
    EXPECT_TRUE(ui_.boxes.empty());
  }

  QString WriteImage(const Bytes& bytes, const QString& name = QStringLiteral("fw.bin")) {
    const QString path = cwd_.file(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }

  void ChooseFile(const QString& path) {
    ui_.fileAnswer = path;
    Button(CBurnDlg::kIdOpenFile)->click();
  }
  QPushButton* Button(int id) { return qobject_cast<QPushButton*>(page_->Control(id)); }

  // Starts the update with the chosen file and waits for its end.
  bool StartAndWait(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    Button(CBurnDlg::kIdStartUpdate)->click();
    if (!page_->m_bUpdateRunning) return false;
    return WaitForEnd(bound);
  }
  bool WaitForEnd(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    return ProcessUntil([&] { return !page_->m_bUpdateRunning; }, bound);
  }
  bool LogHas(const QString& text) const { return page_->LogText().contains(text); }
  bool WaitForLog(const QString& text) {
    return ProcessUntil([&] { return LogHas(text); });
  }
  QString FileLog() const {
    QFile f(cwd_.file(QStringLiteral("fw.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // The line the worker leaves when the program closes during the update, or an empty string.
  static QString ClosingLine(const QString& log) {
    static const QRegularExpression re(QStringLiteral("Program closing: update stopped [^\r\n=]*"));
    const auto m = re.match(log);
    return m.hasMatch() ? m.captured(0) : QString();
  }

  demotest::ScopedCurrentDir cwd_;
  sim::ScopedSimHid hid_;
  RecordingUiSeams ui_;
  ScopedUiSeams scopedUi_{ui_};
  ConnectionTimings savedTimings_;
  SimHotplugSource* hotplug_ = nullptr;
  std::uint16_t vid_ = kVid, pid_ = kPid;
  std::shared_ptr<sim::BootloaderModel> model_;
  std::shared_ptr<sim::SimHidDevice> dev_;
  std::shared_ptr<LoaderFront> front_;
  std::shared_ptr<UnplugAt> unplugAt_;          // when set, also front_
  std::shared_ptr<sim::SimHidDevice> backDev_;  // the reader plugged in again by Unplug()
  std::unique_ptr<sim::PtyPeer> pty_;
  std::string portLink_;  // the name the window has for the port, when it is not the pty's own
  std::unique_ptr<COstrelDemoDlg> dlg_;
  CBurnDlg* page_ = nullptr;
};

// A whole update: request, reset, re-find, start, every data packet, end; the device comes back to the main
// window, reopened, with the receive thread left stopped.
TEST_F(FirmwarePageTest, UpdatesTheReaderOverEveryLink) {
  enum Link { Hid65, Hid9, Serial };
  for (Link link : {Hid65, Hid9, Serial}) {
    SCOPED_TRACE(link);
    TearDown();
    pty_.reset();
    SetUp();
    if (link == Serial)
      ConnectSerial();
    else
      ConnectHid(link == Hid65 ? 65 : 9);
    const auto before = dlg_->m_hDevice;
    const Bytes image = Pattern(150);  // three packets: 58, 58, 34
    ChooseFile(WriteImage(image));
    EXPECT_EQ(page_->Control(CBurnDlg::kIdPath)->property("text").toString(),
              cwd_.file(QStringLiteral("fw.bin")));
    std::vector<int> progress;
    QObject::connect(page_->m_progress, &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });

    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(page_->LastOutcome(), Outcome::Completed);
    ASSERT_EQ(ui_.questions.size(), 1u);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(model_->Resets(), 1);
    EXPECT_TRUE(model_->Completed());
    EXPECT_EQ(model_->ReceivedImage(), image);
    EXPECT_EQ(progress, (std::vector<int>{33, 66, 100}));
    // The device is given back, opened again after the reset, and usable; the update state is over.
    EXPECT_FALSE(readerlink::IsNoDevice(dlg_->m_hDevice));
    EXPECT_NE(dlg_->m_hDevice, before);
    EXPECT_TRUE(readerlink::LinkKindOf(dlg_->m_hDevice).has_value());
    EXPECT_EQ(readerlink::LinkKindOf(before), std::nullopt);  // the old handle was closed
    EXPECT_EQ(dlg_->m_nConnType, link == Serial ? readerlink::ConnSerial : readerlink::ConnHid);
    EXPECT_FALSE(dlg_->IsUpdateRunning());
    EXPECT_FALSE(dlg_->IsReading());
    EXPECT_EQ(dlg_->m_lblStatus->text(), QStringLiteral("Firmware update completed"));

    const QString log = page_->LogText();
    for (const char* line :
         {"===========Buring process start===========", "Packet size: 58, bytes， Send Count: 3",
          "CmdOtaUpdate return=0 ",
          "==========update command ok, shutdown device============", "wait for re connect device......",
          "Ready to send CmdOtaStart command......", "CmdOtaStart return=0: \r\nTX: BA C0 03 00 96 00 00",
          "ready to send packet.......", "==========update firmware  successfully=========="})
      EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
    EXPECT_TRUE(log.contains(link == Serial
                                 ? QStringLiteral("update ok, reconnect device: com=%1, baudRate=115200, "
                                                  "successfully")
                                       .arg(QString::fromStdString(pty_->SlavePath()))
                                 : QStringLiteral("update ok, reconnect device: vid=1a2b, pid=3c4d, "
                                                  "successfully")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("File: %1, size: 150 bytes").arg(cwd_.file(QStringLiteral("fw.bin")))));
    // The ordinary road: the start packet only after the reset, and nothing of a reader already updating.
    EXPECT_GT(log.indexOf(QStringLiteral("CmdOtaStart")),
              log.indexOf(QStringLiteral("==========update command ok, shutdown device============")));
    EXPECT_FALSE(log.contains(QStringLiteral("already in update mode")));
    // The packet lines go to the log file only.
    EXPECT_FALSE(log.contains(QStringLiteral("CmdOtaData")));
    const QString file = FileLog();
    EXPECT_TRUE(file.contains(QStringLiteral("ready to send  CmdOtaData   No 3  packet  data.......")));
    EXPECT_TRUE(file.contains(QStringLiteral("CmdOtaData paketId=3 return=0 ")));
    EXPECT_TRUE(file.contains(QStringLiteral(" Drelon_CmdOtaEnd return=0:  send count=1 ")));
    EXPECT_TRUE(file.contains(QStringLiteral("TX: BA C2 04 00")));
    EXPECT_TRUE(file.contains(QStringLiteral("==========update firmware  successfully==========")));
    ui_.questions.clear();
  }
}

TEST(FirmwareProgressTest, PercentOfAcknowledgedPackets) {
  const struct {
    int id, count, percent;
  } cases[] = {{1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {1, 2, 50}, {2, 2, 100}, {1, 1, 100}, {1, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(FirmwareWorker::ProgressOf(c.id, c.count), c.percent) << c.id << "/" << c.count;
}

// The rules for a reader whose link was found gone during the request phase, over sequences of exchanges:
// its last answer decides; with none, whether a request reached it whole; a failed write tells nothing.
TEST(UnplugOrRestartTest, TheReadersLastAnswerDecides) {
  using readerlink::OtaExchangeSeen;
  using Verdict = UnplugOrRestart::Verdict;
  const OtaExchangeSeen notWritten{false, {}};
  const OtaExchangeSeen unanswered{true, {}};
  const OtaExchangeSeen refused{true, readerlink::OtaUpdateReply(readerlink::kStatusNo)};
  const OtaExchangeSeen cut{true, {0x00, 0x02, 0x55}};
  const OtaExchangeSeen garbled{true, {0x00, 0x02, 0x55, 0x3F}};
  const struct {
    const char* name;
    std::vector<OtaExchangeSeen> seen;
    Verdict verdict;
  } cases[] = {
      {"nothing asked", {}, Verdict::Unplugged},
      {"the first write failed", {notWritten}, Verdict::Unplugged},
      {"no answer to a whole request", {unanswered}, Verdict::MayBeRestarting},
      {"no answer, then a failed write", {unanswered, notWritten}, Verdict::MayBeRestarting},
      {"refused", {refused}, Verdict::Unplugged},
      {"refused, then no answer", {refused, unanswered}, Verdict::Unplugged},
      {"refused, then a failed write", {refused, notWritten}, Verdict::Unplugged},
      {"cut", {cut}, Verdict::MayBeRestarting},
      {"refused twice, then cut", {refused, refused, cut}, Verdict::MayBeRestarting},
      {"refused twice, cut, then no answer", {refused, refused, cut, unanswered}, Verdict::MayBeRestarting},
      {"cut, then refused", {cut, refused}, Verdict::Unplugged},
      {"garbled, then a failed write", {garbled, notWritten}, Verdict::MayBeRestarting},
  };
  for (const auto& c : cases) {
    UnplugOrRestart evidence;
    for (const OtaExchangeSeen& e : c.seen) evidence.Saw(e);
    EXPECT_EQ(evidence.WhenLinkGone(), c.verdict) << c.name;
  }
}

// Each refusal of the boot loader: retried as the protocol allows, and when it persists the update fails and
// the reopened device is still given back.
TEST_F(FirmwarePageTest, RefusalsAreRetriedThenFail) {
  const struct {
    const char* name;
    sim::BootFaultPlan plan;
    Outcome outcome;
    const char* inPageLog;
  } cases[] = {
      {"data packet refused six times",
       {sim::BootFault::WrongIdLow, sim::BootStep::Data, -1},
       Outcome::DataRefused,
       "====send packet paketId=1  return=3 faile count=6  burning process exit======"},
      {"data packet refused five times",
       {sim::BootFault::WrongIdHigh, sim::BootStep::Data, 5},
       Outcome::Completed,
       "==========update firmware  successfully=========="},
      {"end packet refused six times",
       {sim::BootFault::MissingU, sim::BootStep::End, -1},
       Outcome::EndRefused,
       "========Send CmdOtaEnd failed  failedCount: 6,  burning process failed========"},
      {"end packet refused five times",
       {sim::BootFault::WrongKind, sim::BootStep::End, 5},
       Outcome::Completed,
       "-----Send CmdOtaEnd failed failedCount=5-----"},
      {"update request refused twice",
       {sim::BootFault::AnswerNo, sim::BootStep::Update, 2},
       Outcome::Completed,
       "update command return failed"},
      {"start reply short twice",
       {sim::BootFault::ShortReply, sim::BootStep::Start, 2},
       Outcome::Completed,
       "CmdOtaStart return=3"},
      {"data reply over-long",
       {sim::BootFault::OverLong, sim::BootStep::Data, 1},
       Outcome::Completed,
       "==========update firmware  successfully=========="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ConnectHid(65);
    model_->SetFault(c.plan);
    ChooseFile(WriteImage(Pattern(100)));
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(page_->LastOutcome(), c.outcome);
    EXPECT_TRUE(LogHas(QString::fromUtf8(c.inPageLog))) << page_->LogText().toStdString();
    // (A refused end reply may still follow an image the loader took: only success is checked on its side.)
    if (c.outcome == Outcome::Completed) {
      EXPECT_TRUE(model_->Completed());
    }
    EXPECT_FALSE(readerlink::IsNoDevice(dlg_->m_hDevice));
    EXPECT_TRUE(readerlink::LinkKindOf(dlg_->m_hDevice).has_value());
    EXPECT_FALSE(dlg_->IsUpdateRunning());
    EXPECT_EQ(dlg_->m_lblStatus->text(), c.outcome == Outcome::Completed
                                             ? QStringLiteral("Firmware update completed")
                                             : QStringLiteral("Firmware update failed: see the log"));
  }
}

// A data packet refused on every send: six sends, each logged to the file, and the update stops there.
TEST_F(FirmwarePageTest, DataPacketIsSentSixTimesAtMost) {
  ConnectHid(65);
  model_->SetFault({sim::BootFault::WrongIdLow, sim::BootStep::Data, -1});
  ChooseFile(WriteImage(Pattern(200)));
  ASSERT_TRUE(StartAndWait());
  EXPECT_EQ(page_->LastOutcome(), Outcome::DataRefused);
  const QString file = FileLog();
  EXPECT_EQ(file.count(QStringLiteral("CmdOtaData paketId=1 return=3 ")), 6);
  EXPECT_EQ(file.count(QStringLiteral("paketId=2")), 0);
  EXPECT_TRUE(file.contains(QStringLiteral("Send packet paketId=1  return=3  failed count =6")));
  EXPECT_TRUE(file.contains(QStringLiteral("faile count=6  burning process exit")));
  EXPECT_EQ(page_->m_progress->value(), 0);
}

// The user's stop ends the update while the reader has not accepted the request; the original device stays
// open and is given back. Text 5 goes to the page only.
TEST_F(FirmwarePageTest, StopWhileTheReaderKeepsRefusingEndsTheUpdate) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    TearDown();
    SetUp();
    ConnectHid(65);
    model_->SetFault({silent ? sim::BootFault::Silent : sim::BootFault::AnswerNo, sim::BootStep::Update, -1});
    const auto before = dlg_->m_hDevice;
    ChooseFile(WriteImage(Pattern(100)));
    Button(CBurnDlg::kIdStartUpdate)->click();
    ASSERT_TRUE(page_->m_bUpdateRunning);
    EXPECT_TRUE(dlg_->IsUpdateRunning());
    // Past the third refusal the start packet is tried too (this reader is not in its boot loader and does
    // not take it); the stop still works after that.
    ASSERT_TRUE(
        ProcessUntil([&] { return page_->LogText().count(QStringLiteral("CmdOtaUpdate return=3")) >= 4; }));
    EXPECT_TRUE(LogHas(QStringLiteral("CmdOtaStart return=3")));
    EXPECT_EQ(dlg_->m_lblStatus->text(),
              QStringLiteral("Firmware update: asking the reader to enter update mode"));
    Button(CBurnDlg::kIdStopUpdate)->click();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(page_->LastOutcome(), Outcome::StoppedRequest);
    EXPECT_FALSE(LogHas(QStringLiteral("already in update mode")));
    EXPECT_TRUE(LogHas(QStringLiteral("===========User termiate burning process===========")));
    EXPECT_FALSE(FileLog().contains(QStringLiteral("User termiate")));
    EXPECT_EQ(dlg_->m_hDevice, before);
    EXPECT_EQ(model_->Resets(), 0);
    EXPECT_FALSE(dlg_->IsReading());
    EXPECT_FALSE(dlg_->IsUpdateRunning());
  }
}

// A start packet refused on every send is asked again until the user stops; the reopened device comes back.
TEST_F(FirmwarePageTest, StopWhileTheStartPacketIsRefused) {
  ConnectHid(65);
  model_->SetFault({sim::BootFault::WrongKind, sim::BootStep::Start, -1});
  ChooseFile(WriteImage(Pattern(100)));
  Button(CBurnDlg::kIdStartUpdate)->click();
  ASSERT_TRUE(
      ProcessUntil([&] { return page_->LogText().count(QStringLiteral("CmdOtaStart return=3")) >= 3; }));
  page_->OnStopUpdate();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(page_->LastOutcome(), Outcome::StoppedStart);
  EXPECT_TRUE(LogHas(QStringLiteral("===========User terminate buring process===========")));
  EXPECT_TRUE(FileLog().contains(QStringLiteral("===========User terminate buring process===========")));
  EXPECT_FALSE(readerlink::IsNoDevice(dlg_->m_hDevice));
  EXPECT_EQ(model_->CurrentMode(), sim::BootloaderModel::Mode::Update);
}

// Once the reader took the start packet the transfer runs to its end whatever the user presses.
TEST_F(FirmwarePageTest, StopDuringTheDataPacketsHasNoEffect) {
  ConnectHid(65);
  dev_->SetFaults({.replyDelay = std::chrono::milliseconds(3)});
  const Bytes image = Pattern(58 * 60);
  ChooseFile(WriteImage(image));
  Button(CBurnDlg::kIdStartUpdate)->click();
  ASSERT_TRUE(ProcessUntil([&] { return page_->m_progress->value() > 0; }));
  page_->OnStopUpdate();
  // A second start while it runs does nothing visible.
  Button(CBurnDlg::kIdStartUpdate)->click();
  EXPECT_EQ(page_->Runs(), 1);
  EXPECT_EQ(ui_.questions.size(), 1u);
  EXPECT_TRUE(ui_.boxes.empty());
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(page_->LastOutcome(), Outcome::Completed);
  EXPECT_EQ(model_->ReceivedImage(), image);
  EXPECT_EQ(page_->m_progress->value(), 100);
}

// The reader comes back only on the third attempt: two failure lines with counts 1 and 2, then success.
TEST_F(FirmwarePageTest, ReopenSucceedsOnTheThirdAttempt) {
  for (bool serial : {false, true}) {
    SCOPED_TRACE(serial);
    TearDown();
    pty_.reset();
    SetUp();
    const std::string link = cwd_.file(QStringLiteral("ttyLoader")).toStdString();
    if (serial) {
      // The port the main window names is a link that appears only after two attempts.
      ConnectSerial(link);
    } else {
      ConnectHid(65);
      dev_->SetFaults({.failOpen = true});  // the open handle stays; opening again fails
    }
    ChooseFile(WriteImage(Pattern(60)));
    Button(CBurnDlg::kIdStartUpdate)->click();
    const QString second = serial ? QStringLiteral("failed  failedCount= 2============")
                                  : QStringLiteral("failed  failedCount= 2 ");
    ASSERT_TRUE(WaitForLog(second));
    if (serial)
      std::filesystem::create_symlink(pty_->SlavePath(), link);
    else
      dev_->SetFaults({});
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(page_->LastOutcome(), Outcome::Completed);
    const QString log = page_->LogText();
    EXPECT_EQ(log.count(QStringLiteral("failedCount=")), 2);
    EXPECT_TRUE(log.contains(
        serial ? QStringLiteral("failed  failedCount= 1============")
               : QStringLiteral("==========update ok, reconnect device vid=1a2b, pid=3c4d, failed  "
                                "failedCount= 1 ")));
    EXPECT_TRUE(log.contains(QStringLiteral("successfully\r\n")));
  }
}

// The device never comes back, or two readers with its ids are present, or the serial port the window names
// does not come back: six attempts, then the update ends with no device open, and the window shows no device
// as after an unplug, with the reason in the status line. A reader that is back but may not be opened (its
// new node lacks the rights) is named once, with the system's reason and the way out.
TEST_F(FirmwarePageTest, ReopenGivesUpAfterSixAttempts) {
  enum Case { CannotOpen, Twins, PortGone };
  for (Case c : {CannotOpen, Twins, PortGone}) {
    SCOPED_TRACE(c);
    TearDown();
    pty_.reset();
    SetUp();
    auto t = FastTimeouts();
    t.reopenDelay = std::chrono::milliseconds(100);
    page_->SetTimeouts(t);
    if (c == PortGone) {
      // The window names the port by a link that is not there when the worker looks again.
      ConnectSerial(cwd_.file(QStringLiteral("ttyNotBack")).toStdString());
      dlg_->Control(COstrelDemoDlg::kIdOpenPort)->setProperty("text", QStringLiteral("close port"));
    } else {
      ConnectHid(65);
    }
    // As a connect leaves them.
    dlg_->Control(COstrelDemoDlg::kIdUsbRadio)->setEnabled(false);
    dlg_->m_lblVersion->setText(QStringLiteral("V1"));
    if (c == Twins) {
      // Two more readers with the same ids: whether or not the restarting reader is back yet when the worker
      // looks, it never sees just one.
      for (const char* path : {"sim://twin1", "sim://twin2"}) {
        sim::SimHidDeviceConfig cfg = dev_->Config();
        cfg.path = path;
        hid_.platform().AddDevice(cfg, nullptr);
      }
    } else if (c == CannotOpen) {
      dev_->SetFaults({.failOpen = true});
    }
    ChooseFile(WriteImage(Pattern(60)));
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(page_->LastOutcome(), Outcome::ReopenFailed);
    EXPECT_EQ(page_->LogText().count(QStringLiteral("failedCount=")), 6);
    EXPECT_TRUE(LogHas(QStringLiteral(
        "===========Buring process abnoraml reopen device  fail count =6,  process exit===========")));
    if (c != PortGone) {
      const QString refusal = QString::fromStdString(dev_->Config().path) +
                              QStringLiteral(" is present but cannot be opened: Permission denied");
      EXPECT_EQ(page_->LogText().count(refusal), c == CannotOpen ? 1 : 0) << page_->LogText().toStdString();
      EXPECT_EQ(page_->LogText().count(UdevRulesHintText()), c == CannotOpen ? 1 : 0);
      EXPECT_EQ(dev_->OpenCount(), 0);
    }
    EXPECT_EQ(dlg_->m_hDevice, readerlink::kInvalidHandle);
    EXPECT_EQ(dlg_->m_nConnType, readerlink::ConnNone);
    ExpectNoDeviceControls(c == PortGone);
    EXPECT_FALSE(dlg_->IsUpdateRunning());
    EXPECT_EQ(
        dlg_->m_lblStatus->text(),
        QStringLiteral(
            "Firmware update failed: the reader did not come back after its restart; connect it again"));
  }
}

// What "start update" checks before anything is sent. Each refusal goes into the status line, on one line,
// before its box shows.
TEST_F(FirmwarePageTest, NoDeviceShowsTheNoDeviceBox) {
  QString statusAtBox;
  ui_.onBox = [&] { statusAtBox = dlg_->m_lblStatus->text(); };
  page_->OnStartUpdate();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
  EXPECT_TRUE(ui_.boxes[0].text.startsWith(QStringLiteral("No device")));
  EXPECT_EQ(statusAtBox, QString(ui_.boxes[0].text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  EXPECT_FALSE(page_->m_bUpdateRunning);
}

TEST_F(FirmwarePageTest, EmptyPathLeavesTheReceiveThreadStopped) {
  ConnectHid(65);
  QString statusAtBox;
  ui_.onBox = [&] { statusAtBox = dlg_->m_lblStatus->text(); };
  page_->OnStartUpdate();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, QStringLiteral("error"));
  EXPECT_EQ(ui_.boxes[0].text, QString::fromUtf8("请先选择要打开的文件"));
  EXPECT_EQ(statusAtBox, ui_.boxes[0].text);
  EXPECT_FALSE(dlg_->IsReading());
  EXPECT_FALSE(page_->m_bUpdateRunning);
  EXPECT_TRUE(dev_->WrittenReports().empty());
}

// Files that cannot be sent, and a declined confirmation: nothing reaches the reader and the receive thread
// runs again.
TEST_F(FirmwarePageTest, ImagesThatCannotBeSentAreRefusedBeforeAnyByte) {
  ConnectHid(65);
  const struct {
    const char* name;
    QString path;
    bool answer;
    const char* boxStart;  // null: no box
  } cases[] = {
      {"missing", cwd_.file(QStringLiteral("absent.bin")), true, "The file "},
      {"empty", WriteImage({}, QStringLiteral("empty.bin")), true, "The file "},
      {"too large", WriteImage(Bytes(CFirmwareImage::kMaxImageSize + 1), QStringLiteral("big.bin")), true,
       "The file "},
      {"declined", WriteImage(Pattern(10), QStringLiteral("ok.bin")), false, nullptr},
  };
  QString statusAtBox;
  ui_.onBox = [&] { statusAtBox = dlg_->m_lblStatus->text(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.boxes.clear();
    ui_.questions.clear();
    ui_.questionAnswer = c.answer;
    ChooseFile(c.path);
    page_->OnStartUpdate();
    if (c.boxStart) {
      ASSERT_EQ(ui_.boxes.size(), 1u);
      EXPECT_TRUE(ui_.boxes[0].text.startsWith(QString::fromUtf8(c.boxStart)))
          << ui_.boxes[0].text.toStdString();
      EXPECT_EQ(statusAtBox, ui_.boxes[0].text);
      EXPECT_TRUE(ui_.questions.empty());
    } else {
      EXPECT_TRUE(ui_.boxes.empty());
      EXPECT_EQ(ui_.questions.size(), 1u);
    }
    EXPECT_FALSE(page_->m_bUpdateRunning);
    EXPECT_TRUE(dlg_->IsReading());
    EXPECT_TRUE(dev_->WrittenReports().empty());
    EXPECT_FALSE(readerlink::IsNoDevice(dlg_->m_hDevice));
  }
}

// Closing the window during an update asks first. No: the update goes on. Yes: the worker stops at its next
// step, logs where (packet n of m) to the page and the file, and then the window closes with the device.
TEST_F(FirmwarePageTest, ClosingTheWindowDuringAnUpdateAsksFirst) {
  for (bool sending : {false, true}) {
    for (bool yes : {false, true}) {
      SCOPED_TRACE(testing::Message() << "sending " << sending << ", yes " << yes);
      TearDown();
      SetUp();
      ui_.questionAnswer = true;  // the page's own question before the update
      dlg_->show();
      ConnectHid(65);
      if (sending)
        dev_->SetFaults({.replyDelay = std::chrono::milliseconds(3)});
      else
        model_->SetFault({sim::BootFault::Silent, sim::BootStep::Update, -1});
      const Bytes image = Pattern(58 * 200);
      ChooseFile(WriteImage(image));
      Button(CBurnDlg::kIdStartUpdate)->click();
      if (sending)
        ASSERT_TRUE(ProcessUntil([&] { return page_->m_progress->value() > 0; }));
      else
        ASSERT_TRUE(WaitForLog(QStringLiteral("CmdOtaUpdate return=3")));
      ui_.questions.clear();
      ui_.questionAnswer = yes;

      dlg_->close();
      ASSERT_EQ(ui_.questions.size(), 1u);
      EXPECT_EQ(ui_.questions[0].caption, AppTitle());
      EXPECT_EQ(
          ui_.questions[0].text,
          QStringLiteral("A firmware update is running. Stopping it now can leave the reader unusable until "
                         "it is updated again. Stop the update and close?"));
      if (!yes) {
        EXPECT_TRUE(dlg_->isVisible());
        EXPECT_TRUE(dlg_->IsUpdateRunning());
        if (sending) {
          ASSERT_TRUE(WaitForEnd());
          EXPECT_EQ(page_->LastOutcome(), Outcome::Completed);
          EXPECT_EQ(model_->ReceivedImage(), image);
        } else {
          page_->OnStopUpdate();
          ASSERT_TRUE(WaitForEnd());
          EXPECT_EQ(page_->LastOutcome(), Outcome::StoppedRequest);
        }
        EXPECT_TRUE(dlg_->isVisible());
        EXPECT_TRUE(ClosingLine(page_->LogText()).isEmpty());
        continue;
      }
      // A second close while the update stops asks nothing more.
      dlg_->close();
      EXPECT_EQ(ui_.questions.size(), 1u);
      ASSERT_TRUE(ProcessUntil([&] { return !dlg_->isVisible(); }));
      EXPECT_FALSE(dlg_->IsUpdateRunning());
      EXPECT_EQ(page_->LastOutcome(), Outcome::Abandoned);
      EXPECT_EQ(dev_->OpenCount(), 0);
      EXPECT_FALSE(model_->Completed());
      const QString line = ClosingLine(page_->LogText());
      if (sending) {
        const auto m =
            QRegularExpression(QStringLiteral("^Program closing: update stopped at packet (\\d+) of 200$"))
                .match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_GE(m.captured(1).toInt(), 2);
        EXPECT_LE(m.captured(1).toInt(), 200);
      } else {
        EXPECT_EQ(line, QStringLiteral(
                            "Program closing: update stopped before the data packets (packet 0 of 200)"));
      }
      EXPECT_EQ(page_->LogText().count(QStringLiteral("Program closing")), 1);
      EXPECT_EQ(FileLog().count(line), 1);
    }
  }
}

// Escape (here pressed in the update's log) never closes the window while an update runs, and asks nothing;
// once the update has ended it closes the window as before.
TEST_F(FirmwarePageTest, EscapeDoesNotCloseTheWindowDuringAnUpdate) {
  dlg_->show();
  ConnectHid(65);
  model_->SetFault({sim::BootFault::AnswerNo, sim::BootStep::Update, -1});
  ChooseFile(WriteImage(Pattern(100)));
  Button(CBurnDlg::kIdStartUpdate)->click();
  ASSERT_TRUE(WaitForLog(QStringLiteral("update command return failed")));
  ui_.questions.clear();
  const auto escape = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(page_->Control(CBurnDlg::kIdLog), &press);
  };
  escape();
  ProcessFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_TRUE(page_->m_bUpdateRunning);

  page_->OnStopUpdate();
  ASSERT_TRUE(WaitForEnd());
  escape();
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_TRUE(ui_.questions.empty());
}

// A reader left in its boot loader ignores the update request. After three refusals the start packet is
// tried; the reader takes it and the update goes on from there without a reset, with the usual texts from
// "ready to send packet" on and one line saying why.
TEST_F(FirmwarePageTest, ReaderAlreadyInItsBootLoaderIsUpdatedFromTheStartPacket) {
  for (bool serial : {false, true}) {
    SCOPED_TRACE(serial);
    TearDown();
    pty_.reset();
    SetUp();
    // The loader never answers an update request: each is waited out. It answers every packet at once, so
    // a long wait costs nothing, and a busy machine cannot make the start packet look refused.
    FirmwareWorker::Timeouts t = FastTimeouts();
    t.update = 150;
    t.start = t.data = t.lastData = t.end = 5000;
    page_->SetTimeouts(t);
    if (serial)
      ConnectSerial({}, Mode::Update);
    else
      ConnectHid(65, {}, Mode::Update);
    const auto before = dlg_->m_hDevice;
    const Bytes image = Pattern(150);
    ChooseFile(WriteImage(image));
    std::vector<int> progress;
    QObject::connect(page_->m_progress, &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(page_->LastOutcome(), Outcome::Completed);
    EXPECT_TRUE(model_->Completed());
    EXPECT_EQ(model_->ReceivedImage(), image);
    EXPECT_EQ(model_->Resets(), 0);
    EXPECT_EQ(progress, (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(dlg_->m_hDevice, before);  // never closed: the reader did not reset
    EXPECT_EQ(dlg_->m_lblStatus->text(), QStringLiteral("Firmware update completed"));

    const QString log = page_->LogText();
    EXPECT_EQ(log.count(QStringLiteral("update command return failed")),
              FirmwareWorker::kRequestsBeforeStart);
    EXPECT_FALSE(log.contains(QStringLiteral("shutdown device")));
    EXPECT_FALSE(log.contains(QStringLiteral("reconnect device")));
    const QString tail = QStringLiteral(
        "update command return failed\r\n"
        "Ready to send CmdOtaStart command......\r\n\r\nCmdOtaStart return=0: \r\nTX: BA C0 03 00 96 00 00");
    EXPECT_TRUE(log.contains(tail)) << log.toStdString();
    const QString ours =
        QStringLiteral("The reader is already in update mode: the update goes on from the start packet");
    const int at = log.indexOf(ours);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(log.mid(at).startsWith(ours + QStringLiteral("\r\nready to send packet.......\r\n")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("==========update firmware  successfully==========")));
    EXPECT_TRUE(FileLog().contains(ours));
  }
}

// A reader in its normal firmware that refuses the update request three times does not take the start packet
// either: the worker goes back to the update request, and when the reader accepts it the ordinary road
// follows.
TEST_F(FirmwarePageTest, RefusedStartPacketGoesBackToTheUpdateRequest) {
  ConnectHid(65);
  model_->SetFault({sim::BootFault::AnswerNo, sim::BootStep::Update, 3});
  const Bytes image = Pattern(100);
  ChooseFile(WriteImage(image));
  ASSERT_TRUE(StartAndWait());
  EXPECT_EQ(page_->LastOutcome(), Outcome::Completed);
  EXPECT_EQ(model_->ReceivedImage(), image);
  EXPECT_EQ(model_->Resets(), 1);
  const QString log = page_->LogText();
  EXPECT_EQ(log.count(QStringLiteral("update command return failed")), 3);
  const int refusedStart = log.indexOf(QStringLiteral("CmdOtaStart return=3"));
  const int accepted = log.indexOf(QStringLiteral("CmdOtaUpdate return=0 "));
  ASSERT_GE(refusedStart, 0);
  EXPECT_LT(refusedStart, accepted);
  EXPECT_LT(accepted,
            log.indexOf(QStringLiteral("==========update command ok, shutdown device============")));
  EXPECT_FALSE(log.contains(QStringLiteral("already in update mode")));
}

// "terminate update" while a reader in its boot loader is still being asked to update: nothing of the image
// is sent. The reader holds the first request until the stop was asked, so the stop is seen before the start
// packet could be tried.
TEST_F(FirmwarePageTest, StopBeforeTheStartPacketIsTriedOnAReaderInItsBootLoader) {
  auto holder = std::make_shared<HoldsTheFirstRequest>();
  front_ = holder;
  ConnectHid(65, {}, Mode::Update);
  ChooseFile(WriteImage(Pattern(100)));
  Button(CBurnDlg::kIdStartUpdate)->click();
  ASSERT_TRUE(ProcessUntil([&] { return holder->Holding(); }));
  page_->OnStopUpdate();
  holder->Release();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(page_->LastOutcome(), Outcome::StoppedRequest);
  EXPECT_EQ(page_->LogText().count(QStringLiteral("update command return failed")), 1);
  EXPECT_FALSE(LogHas(QStringLiteral("CmdOtaStart")));
  EXPECT_EQ(model_->LastStart().count, 0);
  EXPECT_FALSE(readerlink::IsNoDevice(dlg_->m_hDevice));
}

// The reader is unplugged while the data packets go out. The worker ends on a dead link at the first packet
// that fails, without sending it again: the window closes the link and shows no device. A reader plugged in
// again during the update is connected when the update has ended, as on arrival (here it came back in its
// boot loader), and can be updated again.
TEST_F(FirmwarePageTest, UnplugDuringTheDataPacketsLeavesNoDevice) {
  const readerlink::ReaderId& ids = *readerlink::FindReaderId("hid1");
  enum Case { HidUnplug, HidReplug, SerialUnplug };
  for (Case c : {HidUnplug, HidReplug, SerialUnplug}) {
    SCOPED_TRACE(c);
    TearDown();
    pty_.reset();
    SetUp();
    const bool replug = c == HidReplug;
    vid_ = static_cast<std::uint16_t>(ids.vendorId);
    pid_ = static_cast<std::uint16_t>(ids.productId);
    if (c == SerialUnplug) {
      ConnectSerial();
      sim::PtyFaults slow;
      slow.replyDelay = std::chrono::milliseconds(3);
      pty_->SetFaults(slow);
    } else {
      ConnectHid(65);
      dev_->SetFaults({.replyDelay = std::chrono::milliseconds(3)});
    }
    dlg_->Control(COstrelDemoDlg::kIdUsbRadio)->setEnabled(false);  // as a connect leaves them
    dlg_->m_lblVersion->setText(QStringLiteral("V1"));
    const Bytes image = Pattern(58 * 100);
    ChooseFile(WriteImage(image));
    Button(CBurnDlg::kIdStartUpdate)->click();
    ASSERT_TRUE(ProcessUntil([&] { return page_->m_progress->value() > 0; }));

    // Everything below happens before the update's end can reach the window.
    const std::shared_ptr<sim::BootloaderModel> back = Unplug(replug);
    EXPECT_TRUE(dlg_->IsUpdateRunning());
    EXPECT_FALSE(dlg_->PlugActionPending());

    bool noDeviceShown = false;
    WatchForNoDeviceAfterTheEnd(noDeviceShown);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(page_->LastOutcome(), Outcome::Disconnected);
    if (c != SerialUnplug) {
      EXPECT_EQ(dev_->OpenCount(), 0);  // the dead handle was closed
    }
    ASSERT_TRUE(ProcessUntil([&] { return noDeviceShown; }, std::chrono::seconds(2)));
    if (c == SerialUnplug) {
      EXPECT_EQ(dlg_->Control(COstrelDemoDlg::kIdOpenPort)->property("text").toString(),
                QStringLiteral("open port"));
    }
    EXPECT_TRUE(dlg_->Control(COstrelDemoDlg::kIdUsbRadio)->isEnabled());
    EXPECT_TRUE(dlg_->m_lblVersion->text().isEmpty());
    EXPECT_FALSE(model_->Completed());
    // One failed send of the packet that met the dead link, and a line that says where the update stopped.
    static const QRegularExpression stoppedAt(
        QStringLiteral("Reader disconnected: update stopped at packet (\\d+) of 100=*$"));
    const auto m = stoppedAt.match(page_->LogText());
    ASSERT_TRUE(m.hasMatch()) << page_->LogText().toStdString();
    EXPECT_EQ(FileLog().count(QStringLiteral("CmdOtaData paketId=%1 return=").arg(m.captured(1))), 1);
    EXPECT_FALSE(LogHas(QStringLiteral("burning process exit")));

    ExpectWhatFollowsTheUnplug(replug);
    if (!replug || HasFatalFailure()) continue;
    // The reader that came back can be updated.
    page_->OnClearLog();
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(page_->LastOutcome(), Outcome::Completed);
    EXPECT_EQ(back->ReceivedImage(), image);
    EXPECT_TRUE(LogHas(QStringLiteral("already in update mode")));
  }
}

// The reader is unplugged after it refused the update request, while a start packet waits for its reply after
// the reset, or while the end packet does. The worker does not ask the dead link again: the update ends at
// once as in the data phase, the window shows no device with the reason, and a reader plugged in again is
// connected.
TEST_F(FirmwarePageTest, UnplugWhileARequestWaitsForItsReplyEndsTheUpdate) {
  using Request = UnplugAt::Request;
  const Bytes refusal = readerlink::OtaUpdateReply(readerlink::kStatusNo);
  const struct {
    const char* name;
    bool serial;
    Request at;
    bool replug;
    Bytes answer;  // the answer to the request of kind 'at'; empty: none
  } cases[] = {
      {"HID, update request refused", false, Request::Update, false, refusal},
      {"HID, update request refused, plugged in again", false, Request::Update, true, refusal},
      {"HID, start packet after the reset", false, Request::Start, true, {}},
      {"serial, start packet after the reset", true, Request::Start, false, {}},
      {"HID, end packet", false, Request::End, false, {}},
      {"serial, end packet", true, Request::End, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ConnectForUnplug(c.serial, Mode::Normal, c.at, c.answer));
    ChooseFile(WriteImage(Pattern(100)));
    bool noDeviceShown = false;
    WatchForNoDeviceAfterTheEnd(noDeviceShown);
    Button(CBurnDlg::kIdStartUpdate)->click();
    // The reader answered (the HID report stays readable after the unplug) and is pulled out in a step of
    // its own.
    ASSERT_TRUE(ProcessUntil([&] { return unplugAt_->Reached(); }));
    const std::shared_ptr<sim::BootloaderModel> back = Unplug(c.replug);

    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(page_->LastOutcome(), Outcome::Disconnected);
    ASSERT_TRUE(ProcessUntil([&] { return noDeviceShown; }, std::chrono::seconds(5)));
    if (!c.serial) {
      EXPECT_EQ(dev_->OpenCount(), 0);  // the dead handle was closed
    }
    ExpectNoDeviceControls(c.serial);
    // Nothing went to the dead link but at most the one request that found it gone: asking it again would
    // cost a reply wait each time, six times over.
    const QString log = page_->LogText();
    const int asked = static_cast<int>(log.count(QStringLiteral("CmdOtaUpdate return=")) +
                                       log.count(QStringLiteral("CmdOtaStart return=")) +
                                       log.count(QStringLiteral("CmdOtaEnd return=")));
    EXPECT_GE(asked, unplugAt_->Requests()) << log.toStdString();
    EXPECT_LE(asked, unplugAt_->Requests() + 1) << log.toStdString();
    const QString line =
        QStringLiteral("===========Reader disconnected: update stopped %1===========")
            .arg(c.at == Request::End ? QStringLiteral("at packet 2 of 2")
                                      : QStringLiteral("before the data packets (packet 0 of 2)"));
    EXPECT_TRUE(log.endsWith(line)) << log.toStdString();
    EXPECT_EQ(FileLog().count(line), 1);
    EXPECT_EQ(log.contains(QStringLiteral("ready to send packet")), c.at == Request::End);
    EXPECT_EQ(model_->Resets(), c.at != Request::Update ? 1 : 0);
    // A refusal is no reader on its way to its boot loader: it is not waited for.
    if (c.at == Request::Update) {
      EXPECT_FALSE(log.contains(QStringLiteral("reconnect device")));
    }
    ExpectWhatFollowsTheUnplug(c.replug);
  }
}

// The reader goes away with no good reply to what it was asked (none, cut, or garbled), here the update
// request or the start packet tried on a boot loader that ignores update requests: it may have taken the
// request and restarted before its reply was read. The worker waits for it as after an accepted request. A
// reader that comes back in its boot loader is updated; when none comes back within the reconnect wait, the
// update ends saying the reader was disconnected or did not come back, and the window shows no device.
TEST_F(FirmwarePageTest, AReaderGoneWithTheUpdateRequestUnansweredIsWaitedFor) {
  using Request = UnplugAt::Request;
  const struct {
    const char* name;
    bool serial;
    Mode mode;
    Request at;
    bool replug;
    Bytes answer;  // the answer to the request of kind 'at'; empty: none
  } cases[] = {
      {"HID, no reply, never back", false, Mode::Normal, Request::Update, false, {}},
      {"HID, no reply, back in its boot loader", false, Mode::Normal, Request::Update, true, {}},
      {"HID, cut reply, never back", false, Mode::Normal, Request::Update, false, {0x00, 0x02, 0x55}},
      {"HID, garbled reply, back in its boot loader",
       false,
       Mode::Normal,
       Request::Update,
       true,
       {0x00, 0x02, 0x55, 0x3F}},
      {"serial, no reply, never back", true, Mode::Normal, Request::Update, false, {}},
      {"HID, boot loader pulled at the start-packet try", false, Mode::Update, Request::Start, false, {}},
      {"serial, boot loader pulled at the start-packet try", true, Mode::Update, Request::Start, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ConnectForUnplug(c.serial, c.mode, c.at, c.answer));
    const Bytes image = Pattern(100);
    ChooseFile(WriteImage(image));
    bool noDeviceShown = false;
    WatchForNoDeviceAfterTheEnd(noDeviceShown, NotBackText());
    Button(CBurnDlg::kIdStartUpdate)->click();
    ASSERT_TRUE(ProcessUntil([&] { return unplugAt_->Reached(); }));
    const std::shared_ptr<sim::BootloaderModel> back = Unplug(c.replug);
    ASSERT_TRUE(WaitForEnd());

    const QString log = page_->LogText();
    const int updates = static_cast<int>(log.count(QStringLiteral("CmdOtaUpdate return=")));
    const int starts = static_cast<int>(log.count(QStringLiteral("CmdOtaStart return=")));
    if (c.at == Request::Start) {
      EXPECT_GE(updates, FirmwareWorker::kRequestsBeforeStart) << log.toStdString();
      EXPECT_GE(starts, 1) << log.toStdString();
    } else {
      EXPECT_GE(updates, 1) << log.toStdString();
    }
    const QString restarting = QStringLiteral(
        "==========no good reply to the update command and the device is gone: the reader may be restarting, "
        "shutdown device============\r\nwait for re connect device......");
    const int restartAt = log.indexOf(restarting);
    EXPECT_GE(restartAt, 0) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Reader disconnected:")));
    // Nothing but at most the one request that found the link gone went to it after the reader left.
    EXPECT_LE(static_cast<int>(log.left(restartAt).count(QStringLiteral("CmdOtaUpdate return=")) +
                               log.left(restartAt).count(QStringLiteral("CmdOtaStart return="))),
              unplugAt_->Requests() + 1);
    if (c.replug) {
      EXPECT_EQ(page_->LastOutcome(), Outcome::Completed) << log.toStdString();
      EXPECT_EQ(back->ReceivedImage(), image);
      EXPECT_TRUE(log.contains(QStringLiteral("update ok, reconnect device: vid=%1, pid=%2, successfully")
                                   .arg(vid_, 4, 16, QLatin1Char('0'))
                                   .arg(pid_, 4, 16, QLatin1Char('0'))));
      EXPECT_TRUE(dlg_->DeviceOpen());
      EXPECT_EQ(dlg_->m_lblStatus->text(), QStringLiteral("Firmware update completed"));
      continue;
    }
    EXPECT_EQ(page_->LastOutcome(), Outcome::GoneAfterRequest);
    // Every attempt of the reconnect wait was made, and nothing more went to the reader.
    EXPECT_EQ(log.count(QStringLiteral("failedCount=")), FirmwareWorker::kRetryLimit);
    EXPECT_EQ(log.mid(restartAt).count(QStringLiteral("CmdOtaStart")), 0);
    const QString line = QStringLiteral(
        "===========Reader disconnected or did not come back: update stopped before the data packets (packet "
        "0 "
        "of 2), connect it again===========");
    EXPECT_TRUE(log.endsWith(line)) << log.toStdString();
    EXPECT_EQ(FileLog().count(line), 1);
    // The window shows no device, as after an unplug, and keeps the reason.
    ASSERT_TRUE(ProcessUntil([&] { return noDeviceShown; }, std::chrono::seconds(5)));
    ExpectNoDeviceControls(c.serial);
    EXPECT_EQ(dlg_->m_hDevice, readerlink::kInvalidHandle);
    if (!c.serial) {
      EXPECT_EQ(dev_->OpenCount(), 0);
    }
    ExpectWhatFollowsTheUnplug(false);
  }
}

// A reader in its firmware that answers every update request alike is unplugged at each moment of the
// request phase, over every link: right after an answer went out, in the pause after an answer, while the
// next request waits for its reply, and while the start packet tried after three requests does. The reader
// never leaves in the step of its answer: the test unplugs it once it has seen what the moment waits for.
// Its last answer decides. After a refusal it was unplugged: the update ends at once as Disconnected, with
// at most one request after the unplug and no reconnect wait. After silence or a cut reply it may be
// restarting: it is waited for as after an accepted request (here it does not come back). Either way the
// window shows no device.
class FirmwareUnplugMomentTest
    : public FirmwarePageTest,
      public ::testing::WithParamInterface<std::tuple<Wire, ScriptedReader::Kind>> {};

TEST_P(FirmwareUnplugMomentTest, TheReadersLastAnswerDecidesUnpluggedOrRestarting) {
  using Kind = ScriptedReader::Kind;
  const auto [wire, kind] = GetParam();
  const bool serial = wire == Wire::Serial;
  enum class Moment { WithTheAnswer, InThePause, DuringTheNextRequest, DuringTheStartPacketTry };
  for (Moment moment : {Moment::WithTheAnswer, Moment::InThePause, Moment::DuringTheNextRequest,
                        Moment::DuringTheStartPacketTry}) {
    static const char* const moments[] = {"with the answer", "in the pause", "during the next request",
                                          "during the start-packet try"};
    SCOPED_TRACE(moments[static_cast<int>(moment)]);
    // The request the reader answers no more, and the unplug comes in.
    const int quietFrom = moment == Moment::WithTheAnswer ? 3
                          : moment == Moment::DuringTheStartPacketTry
                              ? FirmwareWorker::kRequestsBeforeStart + 1
                              : 2;
    auto reader = std::make_shared<ScriptedReader>(kind, quietFrom);
    FirmwareWorker::Timeouts t = FastTimeouts();
    // A refusal comes at once and is never waited out, so a busy machine cannot make it late; silence is
    // always waited out, and the serial host waits out a cut reply for its missing byte.
    t.update = kind == Kind::Refusing ? 5000 : kind == Kind::Cut ? 300 : 150;
    t.start = 5000;
    t.reopenDelay = std::chrono::milliseconds(30);
    if (moment == Moment::InThePause) t.refusedPause = std::chrono::milliseconds(300);
    ASSERT_NO_FATAL_FAILURE(ConnectBehind(reader, wire, Mode::Normal, t));
    ChooseFile(WriteImage(Pattern(100)));
    const bool unplugged = kind == Kind::Refusing;
    bool noDeviceShown = false;
    WatchForNoDeviceAfterTheEnd(noDeviceShown, unplugged ? DisconnectedText() : NotBackText());
    Button(CBurnDlg::kIdStartUpdate)->click();
    switch (moment) {
      case Moment::WithTheAnswer:
        ASSERT_TRUE(ProcessUntil(
            [&] { return kind == Kind::Silent ? reader->Requests() >= 2 : reader->Answers() >= 2; }));
        break;
      case Moment::InThePause:
        ASSERT_TRUE(WaitForLog(QStringLiteral("update command return failed")));
        break;
      case Moment::DuringTheNextRequest:
        ASSERT_TRUE(ProcessUntil([&] { return reader->Requests() >= 2; }));
        break;
      case Moment::DuringTheStartPacketTry:
        ASSERT_TRUE(ProcessUntil([&] { return reader->StartSeen(); }));
        break;
    }
    Unplug(false);
    ASSERT_TRUE(WaitForEnd());

    const QString log = page_->LogText();
    const int restartAt = log.indexOf(QStringLiteral("the reader may be restarting"));
    const QString asked = restartAt < 0 ? log : log.left(restartAt);
    // At most the one request that found the link gone went to it after the unplug.
    EXPECT_LE(static_cast<int>(asked.count(QStringLiteral("CmdOtaUpdate return=")) +
                               asked.count(QStringLiteral("CmdOtaStart return="))),
              reader->Requests() + 1)
        << log.toStdString();
    if (unplugged) {
      EXPECT_EQ(page_->LastOutcome(), Outcome::Disconnected) << log.toStdString();
      EXPECT_EQ(restartAt, -1);
      EXPECT_FALSE(log.contains(QStringLiteral("reconnect device")));
      EXPECT_TRUE(
          log.endsWith(QStringLiteral("===========Reader disconnected: update stopped before the data "
                                      "packets (packet 0 of 2)===========")))
          << log.toStdString();
    } else {
      EXPECT_EQ(page_->LastOutcome(), Outcome::GoneAfterRequest) << log.toStdString();
      EXPECT_GE(restartAt, 0);
      EXPECT_EQ(log.count(QStringLiteral("failedCount=")), FirmwareWorker::kRetryLimit);
      EXPECT_TRUE(log.endsWith(QStringLiteral("connect it again===========")));
    }
    ASSERT_TRUE(ProcessUntil([&] { return noDeviceShown; }, std::chrono::seconds(5)));
    ExpectNoDeviceControls(serial);
    EXPECT_TRUE(ui_.boxes.empty());
  }
}

std::string WireAndReaderName(const ::testing::TestParamInfo<std::tuple<Wire, ScriptedReader::Kind>>& info) {
  return std::string(Name(std::get<0>(info.param))) + Name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(WiresAndReaders, FirmwareUnplugMomentTest,
                         ::testing::Combine(::testing::Values(Wire::Hid9, Wire::Hid65, Wire::Serial),
                                            ::testing::Values(ScriptedReader::Kind::Refusing,
                                                              ScriptedReader::Kind::Silent,
                                                              ScriptedReader::Kind::Cut)),
                         WireAndReaderName);

// After two refusals the reader takes the third update request, answers it cut short and restarts into its
// boot loader. The start packet tried next meets its dead link (HID) or its boot loader (serial): the reader
// may be restarting, and it is updated.
TEST_F(FirmwarePageTest, AReaderThatRestartsWithACutReplyAfterRefusalsIsUpdated) {
  for (Wire wire : {Wire::Hid9, Wire::Hid65, Wire::Serial}) {
    SCOPED_TRACE(Name(wire));
    FirmwareWorker::Timeouts t = FastTimeouts();
    // Every answer comes at once; only the serial host waits out the cut reply for its missing byte.
    t.update = 1500;
    t.start = t.data = t.lastData = t.end = 5000;
    ASSERT_NO_FATAL_FAILURE(ConnectBehind(std::make_shared<RefusesFirst>(2), wire, Mode::Normal, t));
    model_->SetFault({sim::BootFault::ShortReply, sim::BootStep::Update, 1});
    const Bytes image = Pattern(150);
    ChooseFile(WriteImage(image));
    ASSERT_TRUE(StartAndWait());
    const QString log = page_->LogText();
    EXPECT_EQ(page_->LastOutcome(), Outcome::Completed) << log.toStdString();
    EXPECT_EQ(model_->Resets(), 1);
    EXPECT_EQ(model_->ReceivedImage(), image);
    EXPECT_FALSE(log.contains(QStringLiteral("Reader disconnected")));
    if (wire != Wire::Serial) {
      EXPECT_TRUE(log.contains(QStringLiteral("the reader may be restarting"))) << log.toStdString();
    }
    EXPECT_TRUE(dlg_->DeviceOpen());
    EXPECT_EQ(dlg_->m_lblStatus->text(), QStringLiteral("Firmware update completed"));
  }
}

// The boot loader restarts before the host has read its 'Y' (here the host's write returns only after the
// restart): the reply is still read from the handle, as from hidraw's buffer, and the update takes the
// ordinary road.
TEST_F(FirmwarePageTest, AnAcceptReadAfterTheRestartStillCounts) {
  auto holder = std::make_shared<RestartsBeforeTheReplyIsRead>();
  front_ = holder;
  ConnectHid(65);
  const Bytes image = Pattern(150);
  ChooseFile(WriteImage(image));
  ASSERT_TRUE(StartAndWait());
  EXPECT_TRUE(holder->Held());
  EXPECT_EQ(page_->LastOutcome(), Outcome::Completed) << page_->LogText().toStdString();
  EXPECT_EQ(model_->Resets(), 1);
  EXPECT_EQ(model_->ReceivedImage(), image);
  const QString log = page_->LogText();
  EXPECT_TRUE(
      log.contains(QStringLiteral("CmdOtaUpdate return=0 \r\n"
                                  "==========update command ok, shutdown device============")))
      << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("CmdOtaUpdate return=")), 1);
}

// The worker writes in the main window's language; a path with '%' is shown as it is.
TEST_F(FirmwarePageTest, ChineseTextsAndAPathWithPercentSigns) {
  ConnectHid(65);
  dlg_->m_nLanguage = 0;
  model_->SetFault({sim::BootFault::AnswerNo, sim::BootStep::Update, -1});
  const QString path = WriteImage(Pattern(100), QStringLiteral("fw%d%s%n.bin"));
  ChooseFile(path);
  Button(CBurnDlg::kIdStartUpdate)->click();
  ASSERT_TRUE(WaitForLog(QString::fromUtf8("update 返回失败")));
  page_->OnStopUpdate();
  ASSERT_TRUE(WaitForEnd());
  const QString log = page_->LogText();
  EXPECT_TRUE(
      log.startsWith(QString::fromUtf8("===========烧录程序开始===========\r\n文件: ") + path +
                     QString::fromUtf8(", 大小: 100 字节\r\n数据包大小: 58, 字节， 发送次数: 2 次\r\n")))
      << log.toStdString();
  EXPECT_TRUE(log.endsWith(QString::fromUtf8("===========用户终止烧录异常退出===========")));
  EXPECT_TRUE(FileLog().contains(QString::fromUtf8("文件: ") + path + QString::fromUtf8(", 大小: 100 字节")));
}

class FixedWallClock : public readerlink::Clock {
 public:
  explicit FixedWallClock(std::chrono::system_clock::time_point t) : t_(t) {}
  std::chrono::system_clock::time_point WallNow() const override { return t_; }

 private:
  std::chrono::system_clock::time_point t_;
};

// The log edit: the first line has no line break before it; the saved file is the log with CR LF between
// lines, UTF-8, no byte-order mark, under the proposed time-stamped name.
TEST_F(FirmwarePageTest, SavesTheLogAsUtf8WithCrLf) {
  const QDateTime local(QDate(2024, 3, 5), QTime(14, 15, 2));
  FixedWallClock clock(
      std::chrono::system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch())));
  readerlink::ScopedClock scoped(clock);

  page_->AppendLog(QStringLiteral("first"));
  page_->AppendLog(QString::fromUtf8("第二 line\r\n"));
  page_->AppendLog(QStringLiteral("third 100%"));
  EXPECT_EQ(page_->LogText(), QString::fromUtf8("first\r\n第二 line\r\n\r\nthird 100%"));

  const QString target = cwd_.file(QStringLiteral("saved"));
  ui_.fileAnswer = target;
  Button(CBurnDlg::kIdSaveLog)->click();
  EXPECT_EQ(ui_.saveDirAsked, QDir(QString::fromStdString(readerlink::ProgramFilesDir()))
                                  .filePath(QStringLiteral("bin_upload_20240305_141502.txt")));
  QFile f(target + QStringLiteral(".txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("first\r\n\xE7\xAC\xAC\xE4\xBA\x8C line\r\n\r\nthird 100%"));
  EXPECT_TRUE(ui_.boxes.empty());

  // A file that cannot be written is reported, not silently skipped.
  ui_.fileAnswer = cwd_.file(QStringLiteral("no/such/dir/log.txt"));
  page_->OnSaveLog();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);

  // Cancel writes nothing; clear empties the log.
  ui_.fileAnswer.clear();
  page_->OnSaveLog();
  EXPECT_EQ(ui_.boxes.size(), 1u);
  Button(CBurnDlg::kIdClearLog)->click();
  EXPECT_EQ(page_->LogText(), QString());
  page_->AppendLog(QStringLiteral("again"));
  EXPECT_EQ(page_->LogText(), QStringLiteral("again"));
}

TEST_F(FirmwarePageTest, ControlsCarryTheirNumbersAndTexts) {
  const struct {
    int id;
    const char* text;
  } buttons[] = {{CBurnDlg::kIdOpenFile, "Open bin file......"},
                 {CBurnDlg::kIdStartUpdate, "start update"},
                 {CBurnDlg::kIdStopUpdate, "terminate update"},
                 {CBurnDlg::kIdClearLog, "clear log info"},
                 {CBurnDlg::kIdSaveLog, "save log"}};
  for (const auto& b : buttons) {
    QWidget* w = page_->Control(b.id);
    ASSERT_NE(w, nullptr) << b.id;
    EXPECT_EQ(w->objectName(), QStringLiteral("ctl%1").arg(b.id));
    EXPECT_EQ(w->property("text").toString(), QString::fromUtf8(b.text));
  }
  auto* path = qobject_cast<QLineEdit*>(page_->Control(CBurnDlg::kIdPath));
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(path->isReadOnly());
  auto* log = qobject_cast<QPlainTextEdit*>(page_->Control(CBurnDlg::kIdLog));
  ASSERT_NE(log, nullptr);
  EXPECT_FALSE(log->isReadOnly());
  EXPECT_EQ(page_->m_progress->minimum(), 0);
  EXPECT_EQ(page_->m_progress->maximum(), 100);
  // Cancelling the open dialog leaves the path as it was.
  ChooseFile(QStringLiteral("/tmp/a.bin"));
  ChooseFile(QString());
  EXPECT_EQ(path->text(), QStringLiteral("/tmp/a.bin"));
}

}  // namespace
