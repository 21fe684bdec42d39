// Tolvane's one window: the settings dialog of the MCR readers. It finds the reader (HID first, else the
// serial query port) on a thread of its own while the window is already on screen, reads its settings into
// the controls, keeps the controls' enabled states in step with the user's choices, writes the settings back
// as a sequence of command reports, and updates the firmware over the reader's serial boot loader.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "configutil/mcr_protocol.h"
#include "configutil/ports.h"
#include "readerlink/platform/hid_platform.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class CVarnelDlg : public QDialog {
  Q_OBJECT

 public:
  // Control resource numbers; each control's objectName is "ctl<number>".
  enum ControlId : int {
    IDC_SETTING = 1,
    IDC_START_CODE = 1000,
    IDC_END_CODE = 1001,
    IDC_GLOBAL_CR = 1002,
    IDC_TRACK1 = 1003,
    IDC_TRACK2 = 1004,
    IDC_TRACK3 = 1005,
    IDC_ERROR_REPORT = 1006,
    IDC_START_CHAR1 = 1007,
    IDC_START_CHAR2 = 1008,
    IDC_START_CHAR3 = 1009,
    IDC_END_CHAR1 = 1010,
    IDC_CLEAR_TEST = 1011,
    IDC_TEST_TEXT = 1012,
    IDC_VERSION = 1013,
    IDC_PROGRESS = 1014,
    IDC_ISO2 = 1016,
    IDC_ISO12 = 1017,
    IDC_CR1 = 1018,
    IDC_CR2 = 1019,
    IDC_CR3 = 1020,
    IDC_END_CHAR2 = 1021,
    IDC_END_CHAR3 = 1022,
    IDC_ERROR_CODE = 1023,
    IDC_ISO23 = 1024,
    IDC_ISO123 = 1025,
    IDC_EXIT = 1026,
    IDC_FACTORY_SETTING = 1051,
    IDC_MODEL = 1052,
    IDC_FIRMWARE_UPDATE = 1053,
    IDC_NORMAL_MODE = 1064,
    IDC_SAFE_MODE = 1065,
    IDC_SERIAL_NO = 1066,
    IDC_START_POSITION = 1067,
    IDC_CHAR_COUNT = 1068,
  };

  // queryPort: the serial port of a reader that is not on USB HID. The reader is read from construction on;
  // until that ends the window shows a status text and the busy cursor, and only EXIT works. portGiven: the
  // user named the port (--port), so a port that fails is not answered with advice to name one.
  CVarnelDlg(const QString& queryPort, bool portGiven, QWidget* parent = nullptr);
  // portGiven as the program's command line says.
  explicit CVarnelDlg(const QString& queryPort = DefaultQueryPort(), QWidget* parent = nullptr);
  ~CVarnelDlg() override;

  // The query port of the settings (key "serial/queryPort"), /dev/ttyUSB0 unless set.
  static QString DefaultQueryPort();
  // True when the arguments carry --port.
  static bool PortOptionGiven(const QStringList& arguments);

  QWidget* Control(int id) const;

  // True while the reader is being read.
  bool Reading() const { return reading_; }

  int GetModelCode() const;
  void DisableAllControls();
  void EnableActionButtons();
  void DisableActionButtons();

  // Dialog data exchange: false writes the members into the controls; true reads them back in the control
  // order and stops at the first value outside its limits (after saying so). True when all were read.
  bool UpdateData(bool saveAndValidate);

  // Button handlers.
  void OnBnClickedSetting();
  void OnBnClickedFactorySetting();
  void OnBnClickedFirmwareUpdate();
  void OnBnClickedIso2() { OnTrackMode(0); }
  void OnBnClickedIso12() { OnTrackMode(1); }
  void OnBnClickedIso23() { OnTrackMode(2); }
  void OnBnClickedIso123() { OnTrackMode(3); }
  void OnBnClickedStartCode();
  void OnBnClickedEndCode();
  void OnBnClickedGlobalCr();
  void OnBnClickedErrorReport();
  void OnBnClickedClearTest();
  void OnBnClickedExit();

  // Every road out of the window (EXIT, Escape, the close button) comes here. While a firmware update runs
  // it asks first; Yes sends the boot loader its cancel message and then ends the program.
  void reject() override;

  // True while a firmware update step runs on its worker thread.
  bool UpdateRunning() const { return updateRunning_.load(); }

  // Members, as the controls show them after an exchange.
  int m_bStartCode = 0, m_bEndCode = 0, m_bGlobalCr = 0;
  int m_bTrack1 = 0, m_bTrack2 = 0, m_bTrack3 = 0;
  int m_bErrorReport = 0;
  QString m_strStartChar1, m_strStartChar2, m_strStartChar3;
  QString m_strEndChar1, m_strEndChar2, m_strEndChar3;
  QString m_strTestText;
  int m_nTrackMode = 0;
  int m_bCr1 = 0, m_bCr2 = 0, m_bCr3 = 0;
  QString m_strErrorCode;
  QString m_strDevicePath;
  QString m_strModel;
  int m_nFirmwareVersion = 0;
  int m_nSecureMode = 0;
  int m_nStartPosition = 0;
  int m_nCharCount = 0;

 signals:
  // The firmware update has reached its end (success, failure, cancel or no boot loader).
  void firmwareUpdateEnded();
  // The reading of the reader is over and its outcome is shown (also when the window was closed first).
  void readingEnded();

 protected:
  // Closing the window during the read gives the read up.
  void done(int result) override;

 private:
  enum class QueryOutcome { Ok, OpenFailed, Failed, Cancelled };
  struct ReaderAnswers;

  // Reading thread: asks the reader and keeps its answers; touches no widget and no member the window shows.
  void ReadReader(ReaderAnswers& a);
  int FindHidReader(readerlink::HidDeviceInfo& found) const;
  void FetchSettingsHid(ReaderAnswers& a) const;
  void QuerySerialReader(ReaderAnswers& a);
  int OpenQueryPort();
  // Window: shows what the reading thread got.
  void StartReading();
  void OnReadingDone(ReaderAnswers& a);
  void TakeHidReader(const readerlink::HidDeviceInfo& info);
  int ReadSettingsHid(ReaderAnswers& a);
  int ReadSettingsSerial(const ReaderAnswers& a);
  // Why the reader could not be read and what to do, below the test area.
  void ShowReadProblem(const QString& text);

  void BuildControls();
  void ConnectHandlers();
  void OnTrackMode(int mode);
  void EnableByPattern(const int (&ids)[3], bool on);
  void Enable(int id, bool on);
  QueryOutcome SerialQuery(std::uint8_t command, std::uint8_t letter, int junkLimit,
                           std::chrono::milliseconds window, mcr::Bytes& data);
  // Setting: false (after saying so) when the error code read from the reader is longer than the reader
  // takes. Only "Setting" asks: the check boxes read the controls too, and the code's edit is hidden.
  bool ErrorCodeFits();
  // Setting: false (after saying which) when a character edit holds a character the reader does not take.
  bool CharactersSendable();
  bool SendReport(const mcr::Bytes& report);
  mcr::McrSettings CurrentSettings() const;
  void SetSettings(const mcr::McrSettings& s);
  void AppendLog(const QString& text);
  void SetLog(const QString& text);
  void RunWorker(std::function<void()> work);
  void OnUpdatePortFound(int result);
  void CancelAndEnd(const QString& reason);
  void StopUpdateAndClose();
  void OnTransferDone(int result, std::size_t size);
  void ReportQueueFull();

  std::unique_ptr<readerlink::HidPlatformDevice> m_hHidDevice;
  QString m_queryPortPath;
  bool portGiven_ = false;
  CPorts m_portQuery;
  CPorts m_portUpdate;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::thread readThread_;
  std::atomic<bool> readCancel_{false};
  bool reading_ = false;
  std::vector<QWidget*> waiting_;  // the controls disabled while the reader is read
  QLabel* status_ = nullptr;
  QLabel* problem_ = nullptr;  // why the reader could not be read and the way out; stays readable
  std::atomic<bool> updateRunning_{false};
  bool closing_ = false;  // the boot loader is being cancelled and the program ends after it
  QString logBase_;
  bool queueFullShown_ = false;

  QButtonGroup* trackGroup_ = nullptr;
  QButtonGroup* modeGroup_ = nullptr;
  QPlainTextEdit* testEdit_ = nullptr;
  QProgressBar* progress_ = nullptr;
};
