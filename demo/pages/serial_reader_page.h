// The serial reader page (tab 4): settings of the reader on a serial link. The controls are the only copy of
// the settings: a read fills them from the reader's RsParameterBlock and a write builds the block from them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "demo/pages/demo_page.h"
#include "readerlink/rs_codec.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CRsDlg : public DemoPage {
  Q_OBJECT
 public:
  // Control numbers; each control's objectName is "ctl" followed by its number.
  enum ControlId {
    kIdEnableAll = 1306,
    kIdTrack1Ss = 1307,
    kIdTrack1Es = 1308,
    kIdTrack2Ss = 1309,
    kIdTrack2Es = 1310,
    kIdTrack3Ss = 1311,
    kIdTrack3Es = 1312,
    kIdTrack1Output = 1313,
    kIdTrack2Output = 1314,
    kIdTrack3Output = 1315,
    kIdTrack1Cr = 1316,
    kIdTrack2Cr = 1317,
    kIdTrack3Cr = 1318,
    kIdPacketCr = 1319,
    kIdBuzzerEnable = 1320,
    kIdReadOkBeep = 1321,
    kIdReadFailBeep = 1322,
    kIdDts = 1323,
    kIdDtr = 1324,
    kIdBaudRate = 1326,
    kIdSetBaudRate = 1327,
    kIdPrefixCheck = 1328,
    kIdSuffixCheck = 1329,
    kIdPrefix = 1330,
    kIdSuffix = 1331,
    kIdNormalPower = 1332,
    kIdLinePower = 1333,
    kIdGetVersion = 1334,
    kIdGetParameter = 1335,
    kIdApplyOptions = 1336,
    kIdRestoreDefault = 1337,
  };
  // Start and end sentinel edits of tracks 1, 2 and 3, in block order (bytes 1 to 6).
  static constexpr std::array<int, 6> kSentinelIds = {kIdTrack1Ss, kIdTrack1Es, kIdTrack2Ss,
                                                      kIdTrack2Es, kIdTrack3Ss, kIdTrack3Es};
  // What the swipe test page splits cards with when the reader's own sentinels are not known.
  static constexpr std::array<std::uint8_t, 6> kDefaultSentinels = {'%', '?', ';', '?', '+', '?'};
  static constexpr std::array<int, 5> kBaudRates = {4800, 9600, 19200, 38400, 115200};

  // Command time-outs; tests shorten them.
  struct Timeouts {
    std::uint32_t command = 2000;
    std::uint32_t baudRate = 2500;
    std::uint32_t detect = 1000;
  };

  explicit CRsDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

  void SetTimeouts(const Timeouts& t) { timeouts_ = t; }

  // Asks the reader on the open serial port for its version; true when the serial-protocol reader answered.
  bool DetectReader();

  // Shows a block read from the reader; the block built from the controls as "apply" sends it.
  void ShowParameterBlock(const readerlink::RsParameterBlock& block);
  readerlink::RsParameterBlock BlockFromControls() const;

  void OnBnClickedGetVersion();
  void OnBnClickedGetParameter();
  void OnBnClickedApplyOptions();
  void OnBnClickedRestoreDefault();
  void OnBnClickedSetBaudrate();
  void OnBnClickedEnableAll();
  void OnBnClickedBuzzerEnable();
  void OnBnClickedPrefixCheck();
  void OnBnClickedSuffixCheck();

 private:
  QCheckBox* Check(int id) const;
  QLineEdit* Edit(int id) const;
  QString Caption(int id) const;
  void SetSentinels(const std::array<std::uint8_t, 6>& s);

  QComboBox* m_cbBaudRate = nullptr;
  Timeouts timeouts_;
};
