#include "demo/pages/firmware_page.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QVBoxLayout>

#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/page_helpers.h"
#include "readerlink/clock.h"
#include "readerlink/log.h"

CBurnDlg::CBurnDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {
  qRegisterMetaType<FirmwareWorker::Outcome>();
  qRegisterMetaType<FirmwareWorker::State>();
  qRegisterMetaType<readerlink::DevHandle>("readerlink::DevHandle");
  BuildControls();
  // The worker's thread only emits; everything it reports is carried out here on the UI thread.
  connect(&worker_, &FirmwareWorker::LogLine, this, &CBurnDlg::AppendLog, Qt::QueuedConnection);
  connect(&worker_, &FirmwareWorker::ProgressChanged, m_progress, &QProgressBar::setValue,
          Qt::QueuedConnection);
  connect(&worker_, &FirmwareWorker::StateChanged, this, &CBurnDlg::OnWorkerState, Qt::QueuedConnection);
  connect(&worker_, &FirmwareWorker::Finished, this, &CBurnDlg::OnWorkerFinished, Qt::QueuedConnection);
}

CBurnDlg::~CBurnDlg() {
  // The main window is already going away: only the worker is wound up here; its destructor closes the
  // device it still holds.
  worker_.Abandon();
  worker_.Join();
}

void CBurnDlg::BuildControls() {
  auto* openFile = new QPushButton(tr("Open bin file......"), this);
  Register(kIdOpenFile, openFile);
  path_ = new QLineEdit(this);
  Register(kIdPath, path_);
  path_->setReadOnly(true);
  auto* start = new QPushButton(tr("start update"), this);
  Register(kIdStartUpdate, start);
  auto* stop = new QPushButton(tr("terminate update"), this);
  Register(kIdStopUpdate, stop);
  m_progress = new QProgressBar(this);
  Register(kIdProgress, m_progress);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);

  auto* top = new QGridLayout;
  top->addWidget(openFile, 0, 0);
  top->addWidget(new QLabel(tr("bin file location"), this), 0, 1);
  top->addWidget(path_, 0, 2, 1, 2);
  top->addWidget(start, 1, 0);
  top->addWidget(stop, 1, 1);
  top->addWidget(m_progress, 1, 2, 1, 2);
  top->setColumnStretch(2, 1);

  auto* group = new QGroupBox(tr("log information"), this);
  group->setObjectName(QStringLiteral("logGroup"));
  log_ = new QPlainTextEdit(group);
  Register(kIdLog, log_);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* clear = new QPushButton(tr("clear log info"), group);
  Register(kIdClearLog, clear);
  auto* save = new QPushButton(tr("save log"), group);
  Register(kIdSaveLog, save);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(clear);
  buttons->addWidget(save);
  auto* g = new QVBoxLayout(group);
  g->addWidget(log_, 1);
  g->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(group, 1);

  connect(openFile, &QPushButton::clicked, this, &CBurnDlg::OnOpenFile);
  connect(start, &QPushButton::clicked, this, &CBurnDlg::OnStartUpdate);
  connect(stop, &QPushButton::clicked, this, &CBurnDlg::OnStopUpdate);
  connect(clear, &QPushButton::clicked, this, &CBurnDlg::OnClearLog);
  connect(save, &QPushButton::clicked, this, &CBurnDlg::OnSaveLog);
}

void CBurnDlg::OnOpenFile() {
  // Whatever the filter, the file is later sent byte for byte.
  const QString file =
      GetUiSeams().OpenFileName(this, tr("Open bin file"), QString(),
                                QStringLiteral("bin Files (*.bin);;hex Files (*.hex);;All Files (*)"));
  if (!file.isEmpty()) path_->setText(QDir::toNativeSeparators(file));
}

void CBurnDlg::OnStartUpdate() {
  // A running update holds the device: a second start does nothing.
  if (m_bUpdateRunning || worker_.Active()) return;
  COstrelDemoDlg& dlg = *m_pMainDlg;
  if (!dlg.DeviceOpen()) {
    ShowRefusal(dlg, this, BoxIcon::Error, QStringLiteral("Error"),
                tr("No device\n[1] was detected. Please confirm that the corresponding device is connected, "
                   "and call\n[2] to confirm that the corresponding PID and VID are correct."));
    return;
  }
  ReceivePause pause(dlg);
  if (!pause.Stopped()) {
    // The receive thread would take the reader's replies: nothing is sent.
    pause.KeepStopped();
    const QString text = MakeResultText(tr("start update"), false);
    dlg.SetStatusText(text);
    GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"), text);
    return;
  }
  const QString path = path_->text();
  if (path.isEmpty()) {
    pause.KeepStopped();
    ShowRefusal(dlg, this, BoxIcon::Error, QStringLiteral("error"),
                QString::fromUtf8("请先选择要打开的文件"));
    return;
  }
  // The image is read and checked before the reader is asked anything. On a refusal nothing was sent, so the
  // receive thread runs again.
  auto image = std::make_shared<CFirmwareImage>(path);
  QString problem;
  if (!image->Loaded() && image->m_nSize > CFirmwareImage::kMaxImageSize)
    problem = tr("The file %1 is too large for a firmware update: %2 bytes, at most %3.")
                  .arg(path)
                  .arg(image->m_nSize)
                  .arg(CFirmwareImage::kMaxImageSize);
  else if (!image->Loaded())
    problem = tr("The file %1 cannot be read: %2").arg(path, image->Error());
  else if (image->m_nSize == 0)
    problem = tr("The file %1 is empty: there is nothing to send.").arg(path);
  if (problem.isEmpty() && !image->FitsPacketFormat())
    problem = tr("The file %1 is too large for a firmware update.").arg(path);
  if (!problem.isEmpty()) {
    ShowRefusal(dlg, this, BoxIcon::Error, QStringLiteral("Error"), problem);
    return;
  }
  const QString question = tr("Write the firmware %1 (%2 bytes, %3 packets) to the reader?\n"
                              "Do not unplug the reader or close the program until the update has ended.")
                               .arg(path)
                               .arg(image->m_nSize)
                               .arg(image->m_nPacketCount);
  if (!GetUiSeams().Question(this, tr("update firmware"), question)) return;
  image_ = std::move(image);
  pause.KeepStopped();  // the update owns the device; nothing here starts the receive thread again
  StartUpdateThread();
}

bool CBurnDlg::StartUpdateThread() {
  COstrelDemoDlg& dlg = *m_pMainDlg;
  if (!dlg.DeviceOpen()) return false;
  if (m_bUpdateRunning || worker_.Active()) return false;
  FirmwareWorker::Job job;
  job.path = path_->text();
  job.image = std::move(image_);
  job.link.handle = dlg.m_hDevice;
  job.link.connType = dlg.m_nConnType;
  job.link.vendorId = dlg.m_nVendorId;
  job.link.productId = dlg.m_nProductId;
  job.link.comPort = dlg.m_szComPort;
  job.link.baudRate = dlg.m_nBaudRate;
  job.language = dlg.m_nLanguage;
  job.timeouts = timeouts_;
  handedType_ = dlg.m_nConnType;
  if (!worker_.Start(std::move(job))) return false;
  // The device now belongs to the worker: the main window holds no handle until it comes back, and the
  // update-running state keeps connect, disconnect and page commands off the reader.
  dlg.m_hDevice = readerlink::kInvalidHandle;  // handed over, not closed
  dlg.SetUpdateRunning(true);
  m_bUpdateRunning = true;
  ++runs_;
  return true;
}

void CBurnDlg::StopUpdateThread() {
  if (!m_bUpdateRunning) return;
  worker_.RequestStop();
}

bool CBurnDlg::AbandonUpdate() {
  // A worker that has just ended by itself still reports its end: that end is waited for all the same.
  if (!m_bUpdateRunning) return false;
  worker_.Abandon();
  return true;
}

void CBurnDlg::OnWorkerState(FirmwareWorker::State s) {
  if (s == FirmwareWorker::State::Ended) return;  // the outcome's text follows with Finished
  m_pMainDlg->SetStatusText(StateText(s));
}

void CBurnDlg::OnWorkerFinished(FirmwareWorker::Outcome outcome, readerlink::DevHandle, bool linkGone) {
  COstrelDemoDlg& dlg = *m_pMainDlg;
  // The device comes back, reopened after the reset, or none when it did not come back; the link type stays
  // so that the main window still describes the old connection. The receive thread stays stopped.
  dlg.AdoptDevice(worker_.Release(), handedType_);
  m_bUpdateRunning = false;
  lastOutcome_ = outcome;
  dlg.SetStatusText(OutcomeText(outcome));
  emit UpdateFinished(outcome);
  // Last: the main window may close the unplugged reader's handle, connect a reader that came back, or
  // close itself.
  dlg.UpdateEnded(linkGone);
}

void CBurnDlg::AppendLog(const QString& line) {
  // Lines may carry CR LF of their own; the edit keeps plain line breaks and the saved file gets CR LF back.
  QString text = line;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  log_->appendPlainText(text);
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

QString CBurnDlg::LogText() const {
  QString text = log_->toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return text;
}

void CBurnDlg::OnClearLog() {
  log_->clear();
}

QString CBurnDlg::DefaultLogName(const QString& dir) {
  const auto wall = readerlink::GetClock().WallNow();
  const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  const QString name =
      QString::asprintf("bin_upload_%04d%02d%02d_%02d%02d%02d.txt", t.date().year(), t.date().month(),
                        t.date().day(), t.time().hour(), t.time().minute(), t.time().second());
  return QDir(dir).filePath(name);
}

void CBurnDlg::OnSaveLog() {
  const QString proposed = DefaultLogName(QString::fromStdString(readerlink::ProgramFilesDir()));
  QString file =
      GetUiSeams().SaveFileName(this, tr("save log"), proposed, QStringLiteral("text File(*.txt)"));
  if (file.isEmpty()) return;
  if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".txt");
  QSaveFile out(file);
  const QByteArray bytes = LogText().toUtf8();
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    // A log the user believes saved but is not would be lost: say so.
    GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"),
                            tr("The log could not be saved to %1: %2").arg(file, out.errorString()));
  }
}

QString CBurnDlg::StateText(FirmwareWorker::State s) {
  switch (s) {
    case FirmwareWorker::State::Preparing:
      return tr("Firmware update: reading the image");
    case FirmwareWorker::State::Requesting:
      return tr("Firmware update: asking the reader to enter update mode");
    case FirmwareWorker::State::Reconnecting:
      return tr("Firmware update: waiting for the reader to restart");
    case FirmwareWorker::State::Starting:
      return tr("Firmware update: sending the start packet");
    case FirmwareWorker::State::Sending:
      return tr("Firmware update: sending the data packets");
    case FirmwareWorker::State::Ending:
      return tr("Firmware update: sending the end packet");
    case FirmwareWorker::State::Ended:
      break;
  }
  return tr("Firmware update ended");
}

QString CBurnDlg::OutcomeText(FirmwareWorker::Outcome o) {
  switch (o) {
    case FirmwareWorker::Outcome::Completed:
      return tr("Firmware update completed");
    case FirmwareWorker::Outcome::StoppedRequest:
    case FirmwareWorker::Outcome::StoppedStart:
      return tr("Firmware update stopped by the user");
    case FirmwareWorker::Outcome::ReopenFailed:
      return tr("Firmware update failed: the reader did not come back after its restart; connect it again");
    case FirmwareWorker::Outcome::GoneAfterRequest:
      return tr("Firmware update failed: the reader was disconnected or did not come back; connect it again");
    case FirmwareWorker::Outcome::NoImage:
    case FirmwareWorker::Outcome::DataRefused:
    case FirmwareWorker::Outcome::EndRefused:
    case FirmwareWorker::Outcome::Abandoned:
    // The main window says why once it has closed the dead link (UpdateEnded).
    case FirmwareWorker::Outcome::Disconnected:
      break;
  }
  return tr("Firmware update failed: see the log");
}
