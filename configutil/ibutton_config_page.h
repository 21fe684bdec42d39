// The earlier iButton (Dallas key) configuration page: talks to the reader on one fixed serial port at 9600
// baud with the earlier command set, takes escape sequences ("\x0D") in its texts, writes the settings back
// and shows a test read in hexadecimal. A property page of its own; nothing in Tolvane puts it in a sheet
// yet.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <string>

#include "configutil/dallas_protocol.h"
#include "configutil/my_queue.h"
#include "configutil/ports.h"

class QButtonGroup;
class QPlainTextEdit;
class QProgressBar;
class QTimer;

class CDallasDlg : public QWidget {
  Q_OBJECT

 public:
  // Control resource numbers; each control's objectName is "ctl<number>".
  enum ControlId : int {
    IDC_PROGRESS = 1014,
    IDC_KEYS = 1026,
    IDC_PREFIX_OFF = 1027,
    IDC_PREFIX_ON = 1028,
    IDC_SUFFIX_OFF = 1029,
    IDC_SUFFIX_ON = 1030,
    IDC_SETTING = 1031,
    IDC_REMOVAL_DEFAULT = 1032,
    IDC_REMOVAL_USER = 1033,
    IDC_REMOVAL_ENABLE = 1034,
    IDC_PREFIX_TEXT = 1035,
    IDC_SUFFIX_TEXT = 1036,
    IDC_REMOVAL_TEXT = 1037,
    IDC_CR = 1038,
    IDC_TEST_OUTPUT = 1039,
    IDC_TEST = 1041,
    IDC_VERSION = 1042,
  };
  // A text edit holds a reader text of 10 bytes written as escapes ("\xHH" each).
  static constexpr int kTextEditLength = static_cast<int>(dallas::kMaxOldText) * 4;
  // The test output keeps at most this many characters (the oldest go first).
  static constexpr int kMaxTestText = 65536;

  // portPath: the serial port the reader is on.
  explicit CDallasDlg(const QString& portPath = DefaultPort(), QWidget* parent = nullptr);
  ~CDallasDlg() override;

  // The page's port (key "serial/ibuttonPort"), /dev/ttyUSB0 unless set.
  static QString DefaultPort();
  QString Title() const { return tr("Dallas"); }
  QWidget* Control(int id) const;

  // Reads the reader (run by the constructor).
  bool OnInitDialog();
  // Waits up to `window` for a length-framed reply with letter `letter`; the number of characters stored in
  // out (bytes 0x01-0x1F escaped, cut at a 0 byte), or -1.
  int ReadReply(std::uint8_t letter, std::string& out, std::chrono::milliseconds window);
  // The sheet calls this before it leaves the page: a running test read is stopped (after saying so).
  bool OnKillActive();

  void UpdateData(bool saveAndValidate);

  void OnBnClickedKeys();
  void OnBnClickedPrefixOff();
  void OnBnClickedPrefixOn();
  void OnBnClickedSuffixOff();
  void OnBnClickedSuffixOn();
  void OnBnClickedRemovalDefault();
  void OnBnClickedRemovalUser();
  void OnBnClickedRemovalEnable();
  void OnBnClickedSetting();
  void OnBnClickedTest();
  void OnTimer();

  bool TestRunning() const;
  // The reader's firmware is too old: the page was cancelled.
  bool Cancelled() const { return cancelled_; }
  CPorts& Port() { return m_port; }

  dallas::OldSettings m_settings;
  QString m_strTestText;

 signals:
  void pageCancelled();

 private:
  void BuildControls();
  void Enable(int id, bool on);
  void EnableAll(std::initializer_list<int> ids, bool on);
  void DisableEverything();
  // The rule of the reports-keys check box, from the members.
  void EnableByKeys();
  bool OpenPort();
  bool Send(const dallas::Bytes& request);
  // One attempt of a query answered without a length byte; the data bytes.
  bool Query(std::uint8_t command, std::uint8_t letter, int junkLimit, std::chrono::milliseconds window,
             dallas::Bytes& data);
  bool QueryText(std::uint8_t command, std::uint8_t letter, std::string& out);
  void EndSetting(const QString& message);
  void StopTest();

  QString m_portPath;
  CPorts m_port;
  MyQueue m_testQueue;
  bool cancelled_ = false;
  QButtonGroup* prefixGroup_ = nullptr;
  QButtonGroup* suffixGroup_ = nullptr;
  QButtonGroup* removalGroup_ = nullptr;
  QPlainTextEdit* testOutput_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTimer* testTimer_ = nullptr;
};
