// The swipe test page (tab 3): the tracks of every card swiped, counters, and the sentinels that split plain
// card text into tracks. Cards arrive three ways: typed into the raw edit by a reader in keyboard mode, as
// plain text from a serial reader, or as track frames; everything here runs on the UI thread.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>

#include "demo/pages/demo_page.h"
#include "demo/receive_thread.h"

class CLabel;
class QPlainTextEdit;
class QPushButton;

class CHidTestDlg : public DemoPage {
  Q_OBJECT
 public:
  // Control numbers; each control's objectName is "ctl" followed by its number.
  enum ControlId {
    kIdRawData = 1206,
    kIdTrack1Data = 1207,
    kIdTrack2Data = 1208,
    kIdTrack3Data = 1209,
    kIdRawGroup = 1210,
    kIdTrackGroup = 1211,
    kIdTrack1Caption = 1212,
    kIdTrack2Caption = 1213,
    kIdTrack3Caption = 1214,
    kIdCopyRawData = 1232,
    kIdCopyTrack1 = 1245,
    kIdCopyTrack2 = 1246,
    kIdCopyTrack3 = 1247,
    kIdClearCount = 1073,
    kIdManualRead = 1256,
    kIdCancelManualRead = 1254,
    kIdSwipeCount = 1253,
  };
  // Per track (1, 2, 3): data edit, character count, blank count and success rate.
  static constexpr std::array<int, 3> kTrackDataIds = {kIdTrack1Data, kIdTrack2Data, kIdTrack3Data};
  static constexpr std::array<int, 3> kCharCountIds = {1231, 1249, 1251};
  static constexpr std::array<int, 3> kBlankCountIds = {1218, 1223, 1228};
  static constexpr std::array<int, 3> kRateIds = {1219, 1224, 1229};
  // Per track: the counters ok, blank, S, P, E, L error and length 0.
  static constexpr std::array<std::array<int, 7>, 3> kCounterIds = {{
      {1304, 1098, 1099, 1100, 1101, 1102, 1103},
      {1305, 1104, 1105, 1106, 1107, 1108, 1109},
      {1306, 1110, 1111, 1112, 1113, 1115, 1116},
  }};
  // Decode marks ISO, AAMVA, CADMV, RAWDATA, JIS_II (payload flag bits 0-4).
  static constexpr std::array<int, 5> kDecodeMarkIds = {1154, 1156, 1158, 1160, 1162};
  // Sentinel labels: start and end of tracks 1, 2 and 3.
  static constexpr std::array<int, 6> kSentinelLabelIds = {1235, 1236, 1239, 1240, 1243, 1244};

  static constexpr int kTabIndex = 3;
  // A keyboard swipe ends after this long without a new character.
  static constexpr std::chrono::milliseconds kSwipeEndQuiet{80};
  static constexpr int kCommandTimeoutMs = 3000;
  static constexpr QColor kRed{200, 0, 0};
  static constexpr QColor kGreen{0, 200, 0};
  static constexpr QColor kBlue{0, 0, 200};

  // Counters of one track, counted from track frames.
  struct TrackStats {
    int ok = 0;
    int blank = 0;
    int sError = 0;
    int pError = 0;
    int eError = 0;
    int lError = 0;
    int zeroLength = 0;
    int total = 0;
  };

  explicit CHidTestDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

  std::array<TrackStats, 3> m_trackStats{};
  // ss1, es1, ss2, es2, ss3, es3.
  std::array<std::uint8_t, 6> m_sentinels{'%', '?', ';', '?', '+', '?'};
  std::array<bool, 3> m_inTrack{};
  std::array<int, 3> m_blankCount{};
  int m_swipeCount = 0;
  // Track texts of the keyboard swipe in progress, without sentinels.
  std::array<QString, 3> m_trackText;
  QString m_rawText;
  // Text colours of the data edits, by swipe count mod 3.
  const std::array<QColor, 3> m_swipeColors{kRed, kGreen, kBlue};

  // The control or label of that number, or null.
  CLabel* Label(int id) const;
  // The sentinel label of that number, or null.
  CLabel* SentinelLabel(int id) const;
  // The colour the data edits draw their text in now.
  QColor SwipeColor() const;

  // "1" for each set bit, bit 7 first.
  static QString ByteToBinString(std::uint8_t b);

  // Splits one complete swipe text into tracks by the sentinels and counts it.
  void ShowSwipeText(const QString& text);

  // Tests shorten the fixed waits.
  void SetSwipeEndQuiet(std::chrono::milliseconds quiet);
  void SetCommandTimeout(int ms) { commandTimeoutMs_ = ms; }

 public slots:
  // A track frame (three tracks or one) as the reader sent it.
  void OnTrackFrame(const ReceivedFrame& frame);
  // Card text from a serial reader in keyboard or transparent mode.
  void ShowSwipeData(const ReceivedFrame& frame);

  void OnBnClickedCopyTrack1();
  void OnBnClickedCopyTrack2();
  void OnBnClickedCopyTrack3();
  void OnBnClickedCopyRawData();
  void OnBnClickedClearCount();
  void OnBnClickedManualRead();
  void OnBnClickedCancelManualRead();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  CLabel* AddLabel(int id, const QColor& color, int size = 12);
  QPushButton* AddButton(int id, const QString& text);

  void OnRawDataChange();
  void OnSwipeEnd();
  void FocusRawInput();
  void SelectAllRaw();
  // Text the program puts into the raw edit is no keystroke.
  void SetRawText(const QString& text);
  void SetTrackText(int track, const QString& text);
  void ShowNumber(int id, int value);
  void ShowSwipeCount();
  void ShowBlankAndRates();
  void ShowTrackCounters(int track);
  void ShowFrameRate(int track);
  void ApplySwipeColors();
  void CopyToClipboard(QPlainTextEdit* edit);
  bool CheckManualReadLink();

  QPlainTextEdit* m_editRaw = nullptr;
  std::array<QPlainTextEdit*, 3> m_editTrack{};
  QTimer m_swipeEndTimer;
  bool m_settingRaw = false;
  bool m_noPayloadBoxOpen = false;
  int commandTimeoutMs_ = kCommandTimeoutMs;
};
