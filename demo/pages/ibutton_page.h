// The iButton page (tab 1): iButton settings and the keys the reader reports.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>

#include "demo/pages/demo_page.h"
#include "demo/receive_thread.h"
#include "readerlink/ibutton_codec.h"

class CLabel;
class QComboBox;
class QLineEdit;
class QPushButton;

class CIBtnDlg : public DemoPage {
  Q_OBJECT
 public:
  // Control numbers; each control's objectName is "ctl" followed by its number.
  enum ControlId {
    kIdInterfaceGroup = 1182,
    kIdInterface = 1175,
    kIdDataFormat = 1176,
    kIdSetInterface = 1158,
    kIdEnableGroup = 1183,
    kIdBuzzer = 1179,
    kIdIButtonCode = 1177,
    kIdCrc = 1178,
    kIdApplyEnables = 1166,
    kIdEndCharGroup = 1184,
    kIdEndCharLabel = 1185,
    kIdEndChar = 1180,
    kIdEndCharHexLabel = 1181,
    kIdEndCharHex = 1163,
    kIdSetEndChar = 1165,
    kIdFilterGroup = 1186,
    kIdFilterStartLabel = 1189,
    kIdFilterStart = 1168,
    kIdFilterEndLabel = 1190,
    kIdFilterEnd = 1169,
    kIdApplyFilter = 1170,
    kIdRemoveGroup = 1188,
    kIdRemove = 1164,
    kIdApplyRemove = 1167,
    kIdPrefixSuffixGroup = 1187,
    kIdPrefixLabel = 1191,
    kIdPrefix = 1160,
    kIdSuffixLabel = 1192,
    kIdSuffix = 1161,
    kIdSetPrefixSuffix = 1162,
    kIdDetectDevice = 1157,
    kIdApplyAll = 1171,
    kIdRestoreDefault = 1172,
    kIdReadParams = 1173,
    kIdGetDeviceId = 1174,
    kIdCardHexLabel = 1195,
    kIdCardHex = 1196,
    kIdCardTextLabel = 1197,
    kIdCardText = 1205,
  };

  // Indexes of the end-character list.
  enum EndCharIndex { kEndEnter = 0, kEndTab = 1, kEndSelfDefined = 2, kEndNull = 3 };
  static constexpr std::uint8_t kEndCharEnter = 0x58, kEndCharTab = 0x2B, kEndCharNull = 0x00;

  // Command time-outs (ms).
  static constexpr int kLoadTimeoutMs = 1000;  // the two reads of the connection roads
  static constexpr int kCommandTimeoutMs = 5000;
  static constexpr int kShortCommandTimeoutMs = 3000;  // prefix/suffix, write all, read all

  static constexpr QColor kKeyReadColor{0, 0, 200};
  static constexpr QColor kKeyRemovedColor{200, 0, 0};
  static constexpr QColor kPromptColor{200, 0, 0};
  static constexpr QColor kDeviceIdColor{0, 0, 200};

  explicit CIBtnDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

  // Reads the iButton settings record into the page; true on success. The caller holds the receive thread
  // stopped; no box is shown.
  bool LoadIButtonParams();
  // Reads the reader's device id into the main window's device-id label; true on success. As above.
  bool ReadIButtonDeviceId();

  // Caps every command time-out of the page (tests of a silent reader shorten the waits); 0 lifts the cap.
  void SetTimeoutCap(int ms) { timeoutCap_ = ms; }

  // --- button handlers ---
  void OnBnClickedDetectDevice();
  void OnBnClickedSetInterface();
  void OnBnClickedApplyEnables();
  void OnBnClickedSetEndChar();
  void OnBnClickedApplyFilter();
  void OnBnClickedApplyRemove();
  void OnBnClickedSetPrefixSuffix();
  void OnBnClickedApplyAll();
  void OnBnClickedRestoreDefault();
  void OnBnClickedReadParams();
  void OnBnClickedGetDeviceId();
  void OnCbnSelchangeEndChar(int index);

  // The validation text last shown in the status line.
  QString m_strPrompt;
  // The text colour of the key's character text (1205): blue while a key lies on, red once it is taken off.
  QColor m_crCardText = kKeyRemovedColor;

  QComboBox* m_cbInterface = nullptr;
  QComboBox* m_cbDataFormat = nullptr;
  QComboBox* m_cbBuzzer = nullptr;
  QComboBox* m_cbIButtonCode = nullptr;
  QComboBox* m_cbCrc = nullptr;
  QLineEdit* m_edEndCharHex = nullptr;
  QLineEdit* m_edFilterStart = nullptr;
  QLineEdit* m_edFilterEnd = nullptr;
  QLineEdit* m_edPrefix = nullptr;
  QLineEdit* m_edSuffix = nullptr;
  QComboBox* m_cbEndChar = nullptr;
  QLineEdit* m_edRemove = nullptr;
  CLabel* m_lblCardHex = nullptr;
  QLineEdit* m_edCardText = nullptr;

 public slots:
  // A key put on ('a') or taken off ('b'), as the reader sent it.
  void OnIButtonFrame(const ReceivedFrame& frame);

 private:
  void BuildControls();
  QPushButton* Button(int id) const;
  int Timeout(int ms) const;
  // Shows a validation text in red in the status line and puts the focus on 'focus' (when given).
  void Prompt(const QString& text, QWidget* focus);
  // The end character the controls choose; nullopt (after the prompt) when "Sel-define" lacks its 2 digits.
  std::optional<std::uint8_t> EndCharFromControls();
  // The filter bytes of the two edits; nullopt (after the prompt) when they are not valid.
  std::optional<std::pair<std::uint8_t, std::uint8_t>> FilterFromControls();
  std::uint8_t IfaceFmtFromControls() const;
  std::uint8_t EnablesFromControls() const;
  void ShowBlock(const readerlink::IButtonParamBlock& block);
  void ShowDeviceId(std::uint8_t high, std::uint8_t low);
  void SetCardTextColor(const QColor& color);

  int timeoutCap_ = 0;
  bool shortFrameBoxOpen_ = false;
};
