// The firmware update page (tab 6): choose an image file, start and stop the update worker, follow its log
// and progress, clear and save the log. While an update runs the worker owns the device; the page hands it
// over at the start and gives it back to the main window when the worker ends.
#pragma once

#include <memory>

#include "demo/firmware_worker.h"
#include "demo/pages/demo_page.h"

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

class CBurnDlg : public DemoPage {
  Q_OBJECT
 public:
  // Control numbers; each control's objectName is "ctl" followed by its number.
  enum ControlId {
    kIdOpenFile = 1340,
    kIdPath = 1337,
    kIdStartUpdate = 1341,
    kIdStopUpdate = 1344,
    kIdProgress = 1342,
    kIdLog = 1345,
    kIdClearLog = 1346,
    kIdSaveLog = 1072,
  };

  explicit CBurnDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);
  // A running update is abandoned at its next step and the device it holds is closed.
  ~CBurnDlg() override;

  // --- the buttons ---
  void OnOpenFile();
  void OnStartUpdate();
  void OnStopUpdate() { StopUpdateThread(); }
  void OnClearLog();
  void OnSaveLog();

  // Hands the main window's device to a new worker; false with no device open or while a worker runs.
  bool StartUpdateThread();
  // Asks the worker to stop; it does so while it asks the reader to update or sends the start packet, and
  // ends. The page stays busy until then, so no second worker can start on the same device.
  void StopUpdateThread();
  // The program is closing: the worker stops at its next step, whatever it is doing, and logs where. False
  // when no update runs (no end will be reported).
  bool AbandonUpdate();

  // Adds one line to the log; later lines follow after a line break.
  void AppendLog(const QString& line);
  // The log as it is saved: lines separated by CR LF.
  QString LogText() const;

  // Default name of the saved log, in dir.
  static QString DefaultLogName(const QString& dir);
  // The texts of the main window's status line for the worker's states and outcomes.
  static QString StateText(FirmwareWorker::State s);
  static QString OutcomeText(FirmwareWorker::Outcome o);

  // Tests shorten the waits of the update.
  void SetTimeouts(const FirmwareWorker::Timeouts& t) { timeouts_ = t; }

  bool m_bUpdateRunning = false;  // a worker runs (until its end reaches the page)
  QProgressBar* m_progress = nullptr;
  FirmwareWorker::Outcome LastOutcome() const { return lastOutcome_; }
  int Runs() const { return runs_; }

 signals:
  void UpdateFinished(FirmwareWorker::Outcome outcome);

 private:
  void BuildControls();
  void OnWorkerFinished(FirmwareWorker::Outcome outcome, readerlink::DevHandle handle, bool linkGone);
  void OnWorkerState(FirmwareWorker::State s);

  QLineEdit* path_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  FirmwareWorker worker_;
  FirmwareWorker::Timeouts timeouts_;
  std::shared_ptr<CFirmwareImage> image_;  // checked by OnStartUpdate for the next start
  readerlink::ConnType handedType_ = readerlink::ConnNone;
  FirmwareWorker::Outcome lastOutcome_ = FirmwareWorker::Outcome::NoImage;
  int runs_ = 0;
};
