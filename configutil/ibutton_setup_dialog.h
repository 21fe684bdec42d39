// Setup dialog of the iButton (Dallas key) reader: finds the reader on a serial port (probe at 9600 baud) or
// on HID, reads its configuration (whether it reports keys, prefix, suffix, carriage return, removal code,
// output format), writes it back as a sequence of DLE-framed commands, and shows what the reader sends in a
// serial test read. Nothing in Tolvane opens it yet.
#pragma once

#include <QDialog>
#include <QString>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "configutil/dallas_protocol.h"
#include "configutil/my_queue.h"
#include "configutil/ports.h"

class QButtonGroup;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class CDallasSetupDlg : public QDialog {
  Q_OBJECT

 public:
  // Template and control resource numbers; each control's objectName is "ctl<number>".
  enum ControlId : int {
    IDD = 106,
    IDC_PROGRESS = 1014,
    IDC_SETTING = 1031,
    IDC_REMOVAL_DEFAULT = 1032,
    IDC_REMOVAL_USER = 1033,
    IDC_REMOVAL_ENABLE = 1034,
    IDC_PREFIX_TEXT = 1035,
    IDC_SUFFIX_TEXT = 1036,
    IDC_REMOVAL_TEXT = 1037,
    IDC_CR = 1038,
    IDC_HIDDEN_EDIT = 1039,
    IDC_TEST = 1041,
    IDC_VERSION = 1042,
    IDC_FACTORY_SETTING = 1051,
    IDC_PREFIX = 1055,
    IDC_SUFFIX = 1056,
    IDC_ASCII = 1057,
    IDC_HEX = 1058,
    IDC_ENABLE = 1059,
    IDC_DISABLE = 1060,
    IDC_TEST_OUTPUT = 1061,
    IDC_CLEAR = 1062,
    IDC_EXIT = 1063,
  };

  explicit CDallasSetupDlg(QWidget* parent = nullptr);
  ~CDallasSetupDlg() override;

  QWidget* Control(int id) const;

  // Finds and reads the reader (run by the constructor); false when the configuration could not be read.
  bool OnInitDialog();
  // 1 when a reader answered on a serial port (port left open) or was found on HID (port in HID mode), -1
  // otherwise (with hidRefusal_ set when a reader on HID is there but may not be opened).
  int ProbeReader();
  // Waits up to `window` for the reply with letter `letter`; the number of data bytes (stored in out, cut at
  // a 0 byte), or -1.
  int ReadReply(std::uint8_t letter, std::string& out, std::chrono::milliseconds window);

  // Dialog data exchange: false writes the members into the controls, true reads them back.
  void UpdateData(bool saveAndValidate);

  void OnBnClickedSetting();
  void OnBnClickedFactorySetting();
  void OnBnClickedEnable();
  void OnBnClickedDisable();
  void OnBnClickedPrefix();
  void OnBnClickedSuffix();
  void OnBnClickedRemovalEnable();
  void OnBnClickedRemovalDefault();
  void OnBnClickedRemovalUser();
  void OnBnClickedTest();
  void OnBnClickedClear();
  void OnBnClickedExit();
  // One round of the test read (the timer's handler).
  void OnTimer();

  // The Return key does not close the dialog.
  void accept() override {}
  // A reader refused by its firmware version has had its message: the dialog is never shown, and exec()
  // gives Rejected at once.
  int exec() override;
  void setVisible(bool visible) override;

  bool HidReader() const { return m_port.HidMode(); }
  bool TestRunning() const;
  bool Refused() const { return refused_; }
  CPorts& Port() { return m_port; }

  dallas::Settings m_settings;
  QString m_strTestText;
  // The test output keeps at most this many characters (the oldest go first).
  static constexpr int kMaxTestText = 65536;

 private:
  void BuildControls();
  void Enable(int id, bool on);
  void EnableAll(std::initializer_list<int> ids, bool on);
  void DisableEverything();
  // The enabled states that follow from the settings (the "TEST(SERIAL)" button aside).
  void EnableBySettings();
  bool OpenPort();
  bool Send(const dallas::Bytes& request);
  // The data bytes of one reply (raw), within the window.
  bool ReadFrame(std::uint8_t letter, std::chrono::milliseconds window, dallas::Bytes& data);
  bool QueryText(std::uint8_t command, std::uint8_t letter, std::string& out);
  void EndSetting(const QString& message);
  void StopTest();
  void SetVersionText(const QString& text);

  CPorts m_port;
  MyQueue m_testQueue;
  std::string portName_;
  // The HID reader that the probe found but could not open: node, reason and the way out.
  QString hidRefusal_;
  bool refused_ = false;
  QButtonGroup* enableGroup_ = nullptr;
  QButtonGroup* formatGroup_ = nullptr;
  QButtonGroup* removalGroup_ = nullptr;
  QPlainTextEdit* testOutput_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTimer* testTimer_ = nullptr;
};
