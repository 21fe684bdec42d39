// Tesmar Demo's main window: the connection state every page uses, the receive thread, the seven tab pages,
// the status, device-id and version labels, and the language switch.
#pragma once

#include <QColor>
#include <QDialog>
#include <QHash>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "demo/connection.h"
#include "demo/controls/label.h"
#include "demo/hotplug.h"
#include "demo/receive_thread.h"
#include "readerlink/types.h"

class QComboBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QTabWidget;
class CComDlg;
class CIBtnDlg;
class CDebugDlg;
class CHidTestDlg;
class CRsDlg;
class CNfcDlg;
class CBurnDlg;

// The status line: its text colour changes between red and blue at every paint, whatever colour a page set,
// so a new text or colour always shows as a visible change.
class StatusLabel : public CLabel {
  Q_OBJECT
 public:
  using CLabel::CLabel;
  static constexpr QColor kFirstColor{200, 10, 0};
  static constexpr QColor kSecondColor{10, 10, 200};
  // The colour of the latest paint (invalid before the first).
  QColor PaintedColor() const { return painted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_bStatusColorFlip = true;
  QColor painted_;
};

class COstrelDemoDlg : public QDialog {
  Q_OBJECT
 public:
  // Control numbers; each control's objectName is "ctl" followed by its number.
  enum ControlId {
    kIdDeviceGroup = 1025,
    kIdConnect = 1002,
    kIdDisconnect = 1003,
    kIdOpenPort = 1296,
    kIdSearchPort = 1295,
    kIdComRadio = 1291,
    kIdUsbRadio = 1292,
    kIdComPortLabel = 1297,
    kIdComPort = 1293,
    kIdBaudLabel = 1298,
    kIdBaudRate = 1294,
    kIdDeviceIdLabel = 1203,
    kIdDeviceId = 1204,
    kIdLanguage = 1248,
    kIdTab = 1053,
    kIdStatusLabel = 1049,
    kIdStatus = 1050,
    kIdVersion = 1052,
    kIdAbout = 0x10,  // the About item ("about MSR...")
  };
  static constexpr int kPageCount = 7;

  explicit COstrelDemoDlg(QWidget* parent = nullptr);
  ~COstrelDemoDlg() override;

  // The control with that number, or null.
  QWidget* Control(int id) const { return controls_.value(id, nullptr); }

  // --- connection state (changed only while the receive thread is stopped) ---
  readerlink::DevHandle m_hDevice = readerlink::kInvalidHandle;
  readerlink::ConnType m_nConnType = readerlink::ConnNone;
  std::uint32_t m_nVendorId = 0;
  std::uint32_t m_nProductId = 0;
  std::string m_szComPort;  // device path of the open serial port
  int m_nBaudRate = 0;
  int m_nLanguage = 1;  // 0 Simplified Chinese, 1 English

  bool DeviceOpen() const { return !readerlink::IsNoDevice(m_hDevice); }
  // Takes over an opened device (connect, port open, chooser). The receive thread must be stopped. A device
  // still open under another handle is closed first, so no handle is ever lost.
  void AdoptDevice(readerlink::DevHandle h, readerlink::ConnType type);
  // Closes the open device, if any; the receive thread must be stopped first. False when the close failed
  // (the device then stays as it was).
  bool CloseDevice();
  // Frames still queued from a closed connection carry an older number and are dropped.
  quint64 ConnectionGeneration() const { return generation_; }

  // --- receive thread ---
  // False with no device open or while a thread runs.
  bool StartReadThread();
  // True when no receive thread runs afterwards (a normal stop takes one short read).
  bool StopReadThread();
  // How long a stop waits for the thread before it reports failure (tests shorten it).
  void SetStopBound(std::chrono::milliseconds bound) { stopBound_ = bound; }
  bool IsReading() const { return receiver_.IsRunning(); }

  // --- firmware update ---
  // While an update runs, the reader belongs to the update: connect, disconnect, port open, page commands and
  // the language switch refuse, a close asks first, and plug events wait for the update's end (the reader
  // resets during the update).
  void SetUpdateRunning(bool running) { updateRunning_ = running; }
  bool IsUpdateRunning() const { return updateRunning_; }
  // The update ended and its device is back in m_hDevice (or none). linkGone: that device was unplugged: it
  // is closed. When it was unplugged or none came back, the window shows no device. Then a supported reader
  // that arrived during the update is connected, and a close that waited for the update goes on.
  void UpdateEnded(bool linkGone);

  // --- connection roads ---
  // The vendor and product id pairs a USB connect tries, in order ("hid1", "hid2").
  std::vector<DeviceIdEntry> m_deviceIdList;
  void LoadDeviceIdList();
  // The mode radios: show the mode's buttons, set the pages' interface lists and enable the mode's pages.
  void OnBnClickedUsbRadio();
  void OnBnClickedComRadio();
  // Enables the reader parameter page in USB mode and the serial reader page in COM mode.
  void EnableModePages(bool usb);
  // Lists the serial ports that exist and are free; a box when there is none.
  void SearchComPorts();
  // Opens the chosen port and detects the reader on it, or closes the open port.
  void OnBnClickedOpenPort();
  // Opens the first reader of the id list that answers; the chooser when one entry matches several readers.
  void OnBnClickedConnect();
  void OnBnClickedDisconnect();
  // A device arrived or left: a supported reader arriving is connected after a short delay; the open
  // device leaving is disconnected. During a firmware update both wait for its end (UpdateEnded).
  // Once the window has closed (OnDestroy) plug events and plug actions still pending do nothing.
  void OnDeviceChange(const HotplugEvent& event);
  // The device node of the open device (its hidraw node or serial port); empty with none.
  QString OpenDeviceNode() const;
  // A connect or disconnect is waiting for its delay after a plug event.
  bool PlugActionPending() const;
  // The box texts of a port that cannot be opened and of no reader found.
  static QString PortOpenFailedText();
  static QString NoDeviceText();

  // --- what the pages use ---
  // Shows page idx and selects its tab; nothing when idx is out of range or already selected.
  void SelectTab(int idx);
  int CurrentTab() const;
  // Stores the start and end sentinels of tracks 1-3 on the swipe page and shows them.
  void SetTrackSentinels(std::uint8_t ss1, std::uint8_t es1, std::uint8_t ss2, std::uint8_t es2,
                         std::uint8_t ss3, std::uint8_t es3);
  void SetStatusText(const QString& text);
  void SetStatusText(const QString& text, const QColor& color);

  StatusLabel* m_lblStatus = nullptr;
  CLabel* m_lblDeviceId = nullptr;
  CLabel* m_lblVersion = nullptr;
  QComboBox* m_cbLanguage = nullptr;
  QComboBox* m_cbComPort = nullptr;
  QComboBox* m_cbBaudRate = nullptr;
  QTabWidget* m_tabMain = nullptr;

  CComDlg* m_pageCom = nullptr;
  CIBtnDlg* m_pageIBtn = nullptr;
  CDebugDlg* m_pageDebug = nullptr;
  CHidTestDlg* m_pageHidTest = nullptr;
  CRsDlg* m_pageRs = nullptr;
  CNfcDlg* m_pageNfc = nullptr;
  CBurnDlg* m_pageBurn = nullptr;

  // The language combo's handler: rewrites the language file, stops the thread, closes the device, tells the
  // user, closes this window and starts the program again.
  void OnCbnSelchangeLanguage(int index);
  // What the window does when it goes away: stop the receive thread, then close the device. Runs once.
  void OnDestroy();
  void OnAbout();

  // While an update runs, asks whether to stop it; on Yes the window closes once the update has stopped.
  void done(int r) override;

 signals:
  // A classified frame of the open connection, for the page that shows it.
  void TrackFrameReceived(const ReceivedFrame& frame);
  void IButtonFrameReceived(const ReceivedFrame& frame);
  void NfcFrameReceived(const ReceivedFrame& frame);
  void PlainTextReceived(const ReceivedFrame& frame);
  void DeviceClosed();

 protected:
  // Escape never closes the window while an update runs.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  void Register(int id, QWidget* w);
  void ShowModeControls(bool usb);
  void SetModeRadiosEnabled(bool enabled);
  // How a USB connect ended; a connect after a plug event tries again on NotFound and OpenFailed.
  enum class UsbConnect { Connected, Chooser, AlreadyOpen, NotFound, OpenFailed, NoAnswer, Refused };
  UsbConnect ConnectUsb(bool reportFailures);
  void PlugConnectAttempt(int retriesLeft);
  void ClosePort();
  // Closes the open device and shows the "no device" state; false when the close failed.
  bool DisconnectToNoDevice();
  // The controls of the "no device" state: the mode radios enabled, the port button back to "open port" when
  // the device was a serial port, no version or device id shown.
  void ShowNoDevice(bool wasSerial);
  // A supported reader arrived: connect it after the plug delay.
  void SchedulePlugConnect();
  // Button 1296 back to "open port", search and the mode radios enabled.
  void ResetPortControls();
  // Refuses with a box while a firmware update runs.
  bool RefuseWhileUpdating();
  // Fills the interface lists of the pages for a mode (they are the pages' own controls, found by name).
  void SetPageInterfaceItems(bool usb);
  void OnFrame(const ReceivedFrame& frame);

  QHash<int, QWidget*> controls_;
  std::array<QWidget*, kPageCount> pages_{};
  ReceiveThread receiver_;
  quint64 generation_ = 1;
  std::chrono::milliseconds stopBound_ = kStopBound;
  bool destroyed_ = false;
  bool updateRunning_ = false;
  bool arrivalDuringUpdate_ = false;  // a supported reader arrived while an update ran
  bool closeAfterUpdate_ = false;     // the user chose to stop the update and close
  int closeResult_ = 0;
  std::unique_ptr<HotplugSource> hotplug_;
  bool plugConnectPending_ = false;
  bool plugDisconnectPending_ = false;
  bool connecting_ = false;  // a USB connect (and its chooser or boxes) is under way
  QString openPortNode_;     // the open serial port's device node, resolved when it was opened
};

// The caption of the program's plain boxes.
QString AppTitle();
