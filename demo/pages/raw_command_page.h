// The raw command page (tab 2): command bytes typed as hex, sent as they stand (no frame added) on the open
// HID or serial link, the reply read once, both traced as "TX: "/"RX: " lines that can be saved as a record
// file.
#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstddef>
#include <vector>

#include "demo/pages/demo_page.h"
#include "readerlink/types.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CDebugDlg : public DemoPage {
  Q_OBJECT
 public:
  // Control numbers; each control's objectName is "ctl" followed by its number.
  enum ControlId {
    kIdSendGroup = 1074,
    kIdHexInput = 1069,
    kIdSend = 1070,
    kIdRecvGroup = 1075,
    kIdTrace = 1071,
    kIdSave = 1072,
    kIdClear = 1073,
  };
  static constexpr std::size_t kMaxSendBytes = 2048;
  static constexpr std::size_t kMaxReplyBytes = 1024;
  static constexpr unsigned kSendTimeoutMs = 3000;
  static constexpr std::chrono::milliseconds kReplyTimeout{1000};

  explicit CDebugDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

  // Cuts the text at blanks; each non-empty piece gives one byte (HexStrToByte: a piece longer than two
  // digits gives 0).
  static std::vector<std::uint8_t> ParseHexBytes(const QString& text);
  // "TX: " or "RX: ", "%02X " per byte, CR LF; empty for no bytes.
  static QString TraceLine(bool transmit, readerlink::ConstByteSpan bytes);
  // The record file offered by "save data": record_YYYYMMDD_hhmmss.txt in the program's file directory.
  static QString DefaultRecordPath(const QDateTime& now);

  // The trace as it is saved: lines ending in CR LF.
  QString TraceText() const;

  // How long the reply is waited for (the serial read takes all of it); tests shorten it.
  void SetReplyTimeout(std::chrono::milliseconds t) { replyTimeout_ = t; }

  void SendRawCommand();
  void SaveRecordFile();
  void OnBnClickedClearData();

 private:
  void AppendTraceLine(bool transmit, readerlink::ConstByteSpan bytes);
  void ShowError(const QString& text);

  QString m_strOk;
  QString m_strFail;
  QString m_strMsg;

  QLineEdit* m_editHex = nullptr;
  QPlainTextEdit* m_editTrace = nullptr;
  std::chrono::milliseconds replyTimeout_ = kReplyTimeout;
};
