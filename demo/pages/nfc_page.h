// The NFC/RFID page (tab 5): interface, read-card options and sector key of the NFC reader, and the cards the
// reader reports in HID custom mode.
#pragma once

#include <QColor>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "demo/pages/demo_page.h"
#include "demo/receive_thread.h"
#include "readerlink/nfc_codec.h"
#include "readerlink/types.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CNfcDlg : public DemoPage {
  Q_OBJECT
 public:
  // Control numbers; each control's objectName is "ctl" followed by its number.
  enum ControlId {
    kIdKeyboardRadio = 1347,
    kIdHidCustomRadio = 1348,
    kIdSetInterface = 1349,
    kIdAutoRead = 1350,
    kIdReverse = 1351,
    kIdIdHex = 1352,
    kIdIdDecimal = 1353,
    kIdBlockHex = 1354,
    kIdBlockString = 1355,
    kIdReadIdRadio = 1356,
    kIdReadBlockRadio = 1357,
    kIdSector = 1358,
    kIdBlockStart = 1359,
    kIdBlockEnd = 1360,
    kIdBuzzer = 1361,
    kIdEndOfPacket = 1362,
    kIdPrefix = 1338,
    kIdSuffix = 1337,
    kIdSetParameter = 1363,
    kIdReadParameter = 1364,
    kIdDefaultParameter = 1365,
    kIdKeySector = 1366,
    kIdKey = 1367,
    kIdLoadKey = 1368,
    kIdHidData = 1369,
    kIdKeyboardData = 1370,
    kIdClearHidData = 1371,
    kIdClearKeyboardData = 1372,
  };
  // Time-out of every command of the page (tests shorten it).
  static constexpr int kCommandTimeoutMs = 3000;

  explicit CNfcDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

  void SetCommandTimeout(int ms) { m_nTimeoutMs = ms; }

  // Text colours of the two data edits, cycled by the frame count.
  const std::array<QColor, 3> m_crCycle{QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)};
  // NFC frames handed to the page; changed on the UI thread only.
  int m_nFrameCount = 0;
  QColor CurrentTextColor() const;

  QComboBox* m_cbSector = nullptr;
  QComboBox* m_cbBlockStart = nullptr;
  QComboBox* m_cbBlockEnd = nullptr;
  QComboBox* m_cbEndOfPacket = nullptr;
  QComboBox* m_cbKeySector = nullptr;

  // Command buttons.
  void OnBnClickedSetInterface();
  void OnBnClickedSetParameter();
  void OnBnClickedDefaultParameter();
  void OnBnClickedReadParameter();
  void OnBnClickedLoadSectorPassword();
  // Control logic.
  void OnCbnSelchangeBlock();
  void OnBnClickedInterfaceRadio();
  void OnBnClickedReadIdRadio();
  void OnBnClickedReadBlockRadio();
  void OnBnClickedClearHidData();
  void OnBnClickedClearKeyboardData();

  // The settings the controls describe, as the set-parameter command sends them.
  readerlink::NfcParamBlock ParamsFromControls() const;
  // Shows settings read from the reader; enabled states stay as they are.
  void ShowParams(const readerlink::NfcParamBlock& block);
  // Hex text to bytes, two digits a byte from the start (a last single digit is a byte of its own).
  static std::vector<std::uint8_t> HexTextToBytes(const QString& text);

 public slots:
  // A frame the receive thread classified as NFC (the main window has selected this page).
  void OnNfcFrame(const ReceivedFrame& frame);

 private:
  void BuildControls();
  QRadioButton* Radio(int id) const;
  bool Checked(int id) const;
  void SetEnabled(std::initializer_list<int> ids, bool enabled);
  void UpdateOutputOptions();
  void ApplyTextColor();
  // Runs one command of the page: the page command pattern, then both traces into the log.
  void RunNfcCommand(int buttonId, bool infoBox,
                     const std::function<readerlink::ReaderResult(readerlink::DevHandle, int, std::string&,
                                                                  std::string&, int)>& command,
                     const std::function<void()>& onSuccess = {});

  int m_nTimeoutMs = kCommandTimeoutMs;
};
