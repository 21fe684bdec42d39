// JW640's one dialog: finds the JW reader, sets its output format (sentinels, tracks, CRs), restores the
// default format and reads the firmware version. Every command is one output report and one input report,
// run on the UI thread with bounded waits; there is no background work.
#pragma once

#include <QDialog>
#include <cstdint>

#include "readerlink/types.h"
#include "setup/jw_report.h"
#include "setup/jw_texts.h"

class CLabel;
class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CJwSetupDlg : public QDialog {
  Q_OBJECT
 public:
  // Resource numbers of the controls; each control's objectName is "ctl<number>".
  enum : int {
    IDD = 102,
    IDC_DEVICE_GROUP = 1000,
    IDC_FIND_DEVICE = 1001,
    IDC_CHINESE = 1002,
    IDC_ENGLISH = 1003,
    IDC_SENTINEL_GROUP = 1004,
    IDC_SS1 = 1005,
    IDC_ES1 = 1006,
    IDC_ES2 = 1007,
    IDC_ES3 = 1008,
    IDC_SS3 = 1009,
    IDC_SS2 = 1010,
    IDC_TRACK1 = 1011,
    IDC_TRACK2 = 1012,
    IDC_TRACK3 = 1013,
    IDC_TRACK1_CR = 1014,
    IDC_TRACK2_CR = 1015,
    IDC_TRACK3_CR = 1016,
    IDC_PACKET_CR = 1017,
    IDC_TRACK_GROUP = 1018,
    IDC_CR_GROUP = 1019,
    IDC_SET_DEVICE = 1020,
    IDC_SET_DEFAULT = 1021,
    IDC_STATUS_CAPTION = 1022,
    IDC_STATUS = 1023,
    IDC_DISCONNECT = 1024,
    IDC_GET_VERSION = 1025,
    IDC_HINT_GROUP = 1026,
    IDC_HINT1 = 1027,
    IDC_HINT2 = 1028,
    IDC_HINT3 = 1029,
    IDC_ACTIVE_UPLOAD = 1030,
    IDC_PASSIVE_UPLOAD = 1031,
  };
  // System command that opens the About box (0x10-0x1F do).
  static constexpr int IDM_ABOUTBOX = 0x10;
  // Wait for each report to go out and for the reply to come in.
  static constexpr int kDefaultWaitMs = 1000;
  // Pause after a search.
  static constexpr int kSearchPauseMs = 200;

  explicit CJwSetupDlg(QWidget* parent = nullptr);
  ~CJwSetupDlg() override;

  // Handlers, public so that the program and tests drive the same code the buttons do.
  void OnSysCommand(int id);
  void OnBnClickedFindDevice();
  void OnBnClickedDisconnect();
  void OnBnClickedChinese();
  void OnBnClickedEnglish();
  void OnBnClickedPacketCr();
  void OnBnClickedTrack1Cr() { OnTrackCrClicked(0); }
  void OnBnClickedTrack2Cr() { OnTrackCrClicked(1); }
  void OnBnClickedTrack3Cr() { OnTrackCrClicked(2); }
  void OnBnClickedSetDevice();
  void OnBnClickedSetDefault();
  void OnBnClickedGetVersion();
  void OnBnClickedActiveUpload();
  void OnBnClickedPassiveUpload();

  // The open reader, or -1.
  readerlink::DevHandle m_hDevice = readerlink::kInvalidHandle;

  // The format the controls describe.
  jw::Format CurrentFormat() const;
  QString StatusText() const;
  // Tests shorten the reply wait.
  void SetWaitMs(int ms) { m_waitMs = ms; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnInitDialog();
  void BuildControls();
  void ApplyCaptions();
  void OnTrackCrClicked(int index);
  void SetStatus(const QString& text);
  void Box(bool error, const char* caption, const QString& text);
  // The common command exchange; params are those of set format (empty for the others).
  void RunCommand(std::uint8_t command);
  void CloseReader();

  CLabel* m_status = nullptr;
  CLabel* m_hintGroup = nullptr;
  CLabel* m_hints[3] = {};
  QLineEdit* m_sentinels[6] = {};  // SS1, ES1, SS2, ES2, SS3, ES3
  QCheckBox* m_tracks[3] = {};
  QCheckBox* m_trackCr[3] = {};
  QCheckBox* m_packetCr = nullptr;
  QRadioButton* m_chinese = nullptr;
  QRadioButton* m_english = nullptr;
  int m_waitMs = kDefaultWaitMs;
};
