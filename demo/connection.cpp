// The main window's connection roads: USB and COM mode, the port search, opening and closing a port with
// reader detection, USB connect and disconnect, and plug events.
#include "demo/connection.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "demo/desktop_seams.h"
#include "demo/device_chooser.h"
#include "demo/main_window.h"
#include "demo/pages/ibutton_page.h"
#include "demo/pages/reader_param_page.h"
#include "demo/pages/serial_reader_page.h"
#include "demo/port_lister.h"
#include "readerlink/device_ids.h"
#include "readerlink/hid_transport.h"
#include "readerlink/links.h"
#include "readerlink/log.h"
#include "readerlink/reader_interfaces.h"
#include "readerlink/serial_port.h"

ConnectionTimings& GetConnectionTimings() {
  static ConnectionTimings t;
  return t;
}

namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("COstrelDemoDlg", text);
}

}  // namespace

QString RefusedNodesText(const std::vector<readerlink::HidNodeRefusal>& refused) {
  QString text;
  for (const readerlink::HidNodeRefusal& r : refused)
    text += Tr("%1 is present but cannot be opened: %2\n")
                .arg(QString::fromStdString(r.path), QString::fromStdString(r.reason));
  return text;
}

QString UdevRulesHintText() {
  return Tr(
      "This user may not open the reader. Install the udev rules for the readers: the program prints them "
      "with --udev-rules, and the README shows how to install them. Then plug the reader in again.");
}

QString DialoutHintText() {
  return Tr(
      "This user may not open the serial port. Add the user to the dialout group (sudo usermod -aG dialout "
      "$USER), then log in again.");
}

QString SerialOpenFailureText(const QString& port, const readerlink::ComOpenError& error,
                              const QString& base) {
  if (port.isEmpty()) return base;
  QString text = base + QStringLiteral("\n\n") +
                 Tr("%1 cannot be opened: %2").arg(port, QString::fromStdString(error.text));
  if (error.error == EACCES || error.error == EPERM) text += QStringLiteral("\n") + DialoutHintText();
  return text;
}

namespace {

// Page controls the mode radios refill.
constexpr int kIdParamInterface = 1006;
constexpr int kIdParamEndFlag = 1018;
constexpr int kIdKeyboardLayout = 1246;
constexpr int kIdSetKeyboardType = 1247;
constexpr int kIdIButtonInterface = 1175;

QString CtlName(int id) {
  return QStringLiteral("ctl%1").arg(id);
}

void FillCombo(QWidget* page, int id, const QStringList& items) {
  auto* combo = page->findChild<QComboBox*>(CtlName(id));
  if (!combo) return;
  // The other mode's items may be longer than the ones the list was first sized for: the list takes the
  // width of its longest item, and the layout may not squeeze it below that.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  combo->setMinimumWidth(0);
  combo->clear();
  combo->addItems(items);
  combo->setCurrentIndex(0);
  combo->setMinimumWidth(combo->sizeHint().width());
}

void EnableChild(QWidget* page, int id, bool enabled) {
  if (auto* w = page->findChild<QWidget*>(CtlName(id))) w->setEnabled(enabled);
}

}  // namespace

void COstrelDemoDlg::LoadDeviceIdList() {
  m_deviceIdList.clear();
  for (const char* name : {"hid1", "hid2"}) {
    if (const readerlink::ReaderId* id = readerlink::FindReaderId(name))
      m_deviceIdList.push_back({name, id->productId, id->vendorId});
  }
}

void COstrelDemoDlg::SetModeRadiosEnabled(bool enabled) {
  Control(kIdComRadio)->setEnabled(enabled);
  Control(kIdUsbRadio)->setEnabled(enabled);
}

void COstrelDemoDlg::SetPageInterfaceItems(bool usb) {
  const QStringList hid = {QStringLiteral("HID Keyboard"), QStringLiteral("HID Custom")};
  const QStringList serial = {tr("transparent mode"), tr("protocol mode")};
  FillCombo(m_pageCom, kIdParamInterface, usb ? hid : serial);
  FillCombo(m_pageCom, kIdParamEndFlag,
            usb ? QStringList{QStringLiteral("Enter"), QStringLiteral("Tab"), QStringLiteral("Sel-define"),
                              QStringLiteral("null")}
                : QStringList{QStringLiteral("null"), QStringLiteral("Enter")});
  FillCombo(m_pageIBtn, kIdIButtonInterface, usb ? hid : serial);
  EnableChild(m_pageCom, kIdKeyboardLayout, usb);
  EnableChild(m_pageCom, kIdSetKeyboardType, usb);
}

void COstrelDemoDlg::OnBnClickedUsbRadio() {
  ShowModeControls(true);
  SetPageInterfaceItems(true);
  EnableModePages(true);
}

void COstrelDemoDlg::OnBnClickedComRadio() {
  ShowModeControls(false);
  SearchComPorts();
  if (m_cbBaudRate->count() > 1) m_cbBaudRate->setCurrentIndex(1);
  SetPageInterfaceItems(false);
  EnableModePages(false);
}

void COstrelDemoDlg::EnableModePages(bool usb) {
  m_pageCom->setEnabled(usb);
  m_pageRs->setEnabled(!usb);
}

void COstrelDemoDlg::SearchComPorts() {
  m_cbComPort->clear();
  QString denied;
  for (const SerialPortEntry& port : GetPortLister().List()) {
    // A port that is gone or held by another program is of no use.
    int error = 0;
    if (!PortIsFree(port.path, &error)) {
      // One this user may not open is there all the same: the box names it.
      if (error == EACCES || error == EPERM)
        denied += Tr("%1 cannot be opened: %2").arg(port.path, QString::fromLocal8Bit(std::strerror(error))) +
                  QStringLiteral("\n");
      continue;
    }
    m_cbComPort->addItem(PortItemText(port), port.path);
  }
  if (m_cbComPort->count() > 0) {
    m_cbComPort->setCurrentIndex(0);
  } else {
    GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"),
                            denied.isEmpty()
                                ? PortOpenFailedText()
                                : PortOpenFailedText() + QStringLiteral("\n\n") + denied + DialoutHintText());
  }
}

QString COstrelDemoDlg::PortOpenFailedText() {
  return tr(
      "Failed to open serial port \n[1] Please confirm whether the serial port is correct \n[2] Please "
      "confirm whether the serial port has been occupied.");
}

QString COstrelDemoDlg::NoDeviceText() {
  return tr(
      "No device\n[1] was detected. Please confirm that the corresponding device is connected, and call\n"
      "[2] to confirm that the corresponding PID and VID are correct.");
}

bool COstrelDemoDlg::RefuseWhileUpdating() {
  if (!updateRunning_) return false;
  GetUiSeams().MessageBox(this, BoxIcon::Information, QStringLiteral("info"),
                          tr("A firmware update is running. Please wait until it has finished."));
  return true;
}

void COstrelDemoDlg::ResetPortControls() {
  Control(kIdOpenPort)->setProperty("text", tr("open port"));
  Control(kIdSearchPort)->setEnabled(true);
  SetModeRadiosEnabled(true);
}

void COstrelDemoDlg::OnBnClickedOpenPort() {
  if (RefuseWhileUpdating()) return;
  if (DeviceOpen()) {
    ClosePort();
    return;
  }
  const int sel = m_cbComPort->currentIndex();
  QString path = sel >= 0 ? m_cbComPort->itemData(sel).toString() : QString();
  if (path.isEmpty())
    path = PortPathFromText(sel >= 0 ? m_cbComPort->itemText(sel) : m_cbComPort->currentText());
  if (m_cbBaudRate->currentIndex() < 0) return;
  const int baud = m_cbBaudRate->currentText().toInt();

  const QByteArray native = QFile::encodeName(path);
  const readerlink::DevHandle h = readerlink::OpenComPort(native.constData(), static_cast<unsigned>(baud));
  if (readerlink::IsNoDevice(h)) {
    GetUiSeams().MessageBox(
        this, BoxIcon::Error, QStringLiteral("Error"),
        SerialOpenFailureText(path, readerlink::ComLastOpenError(), PortOpenFailedText()));
    return;
  }
  Control(kIdOpenPort)->setProperty("text", tr("close port"));
  Control(kIdSearchPort)->setEnabled(false);
  SetModeRadiosEnabled(false);
  AdoptDevice(h, readerlink::ConnSerial);
  m_szComPort = path.toStdString();
  m_nBaudRate = baud;
  // Resolved now: a by-id link is gone by the time its adapter's removal is reported.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  openPortNode_ = canonical.isEmpty() ? path : canonical;

  if (m_pageCom->GetReaderVersion()) {
    m_pageCom->LoadReaderParams();
    m_pageIBtn->LoadIButtonParams();
    m_pageIBtn->ReadIButtonDeviceId();
    SetStatusText(tr("MSR connected device successfully"));
    StartReadThread();
  } else if (m_pageRs->DetectReader()) {
    SetStatusText(tr("MSR connected device successfully"));
    StartReadThread();
  } else {
    GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"), tr("connected device failed"));
    if (CloseDevice()) ResetPortControls();
  }
}

void COstrelDemoDlg::ClosePort() {
  if (!StopReadThread()) readerlink::WriteLog("closing the port: the receive thread did not stop");
  if (!CloseDevice()) return;
  ShowNoDevice(true);
  SetStatusText(tr("connected device failed"));
}

void COstrelDemoDlg::OnBnClickedConnect() {
  ConnectUsb(true);
}

COstrelDemoDlg::UsbConnect COstrelDemoDlg::ConnectUsb(bool reportFailures) {
  if (RefuseWhileUpdating()) return UsbConnect::Refused;
  // A connect already under way (its chooser or a box is open) is not started again from a plug event.
  if (connecting_) return UsbConnect::Refused;
  if (DeviceOpen()) {
    GetUiSeams().MessageBox(this, BoxIcon::Information, QStringLiteral("info"),
                            tr("Hid device has been opened. Please close the device before opening the "
                               "corresponding new device."));
    return UsbConnect::AlreadyOpen;
  }
  QScopedValueRollback<bool> busy(connecting_, true);
  int notFound = 0;
  bool refused = false;
  QString report;
  for (const DeviceIdEntry& entry : m_deviceIdList) {
    const readerlink::ReaderInterfaces found = readerlink::FindReaderInterfaces(
        static_cast<std::uint16_t>(entry.vendorId), static_cast<std::uint16_t>(entry.productId),
        readerlink::ReaderProtocol::Frames);
    const std::vector<std::string> paths = found.Paths();
    if (paths.empty()) {
      ++notFound;
      report += QStringLiteral("%1 %2, productId=0x%3 venderId=0x%4 %5\n")
                    .arg(tr("device's name"), QString::fromStdString(entry.name))
                    .arg(entry.productId, 4, 16, QLatin1Char('0'))
                    .arg(entry.vendorId, 4, 16, QLatin1Char('0'))
                    .arg(tr("connected device failed"));
      // A reader this user may not open is present, not absent: say which node and why.
      report += RefusedNodesText(found.refused) + QStringLiteral("\n");
      refused = refused || !found.refused.empty();
      continue;
    }
    if (paths.size() > 1) {
      m_nProductId = entry.productId;
      m_nVendorId = entry.vendorId;
      CHidListDlg chooser(this);
      chooser.exec();
      return UsbConnect::Chooser;
    }
    const readerlink::DevHandle h = readerlink::OpenHidDevice(paths.front().c_str());
    if (readerlink::IsNoDevice(h)) {
      if (reportFailures) SetStatusText(tr("connected device failed"));
      return UsbConnect::OpenFailed;
    }
    // A reader of an earlier entry that did not answer gives way to this one (and is closed).
    AdoptDevice(h, readerlink::ConnHid);
    m_nProductId = entry.productId;
    m_nVendorId = entry.vendorId;
    if (m_pageCom->GetReaderVersion()) {
      SetModeRadiosEnabled(false);
      SetStatusText(tr("MSR connected device successfully"));
      StartReadThread();
      return UsbConnect::Connected;
    }
  }
  if (notFound == static_cast<int>(m_deviceIdList.size())) {
    if (reportFailures)
      GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"),
                              report + (refused ? UdevRulesHintText() : NoDeviceText()));
    return UsbConnect::NotFound;
  }
  // The last reader that did not answer stays open: the pages may still talk to it.
  return UsbConnect::NoAnswer;
}

void COstrelDemoDlg::OnBnClickedDisconnect() {
  if (RefuseWhileUpdating()) return;
  if (!DeviceOpen()) return;
  DisconnectToNoDevice();
}

bool COstrelDemoDlg::DisconnectToNoDevice() {
  // Closing is safe even under a thread that would not stop: its next read is refused.
  if (!StopReadThread()) readerlink::WriteLog("disconnect: the receive thread did not stop");
  const bool wasSerial = m_nConnType == readerlink::ConnSerial;
  if (!CloseDevice()) return false;
  ShowNoDevice(wasSerial);
  SetStatusText(tr("connected device failed"));
  return true;
}

void COstrelDemoDlg::ShowNoDevice(bool wasSerial) {
  if (wasSerial) ResetPortControls();
  SetModeRadiosEnabled(true);
  m_lblVersion->clear();
  m_lblDeviceId->clear();
}

QString COstrelDemoDlg::OpenDeviceNode() const {
  if (!DeviceOpen()) return {};
  if (m_nConnType == readerlink::ConnSerial) return openPortNode_;
  if (auto link = readerlink::FindLink(m_hDevice, readerlink::LinkKind::Hid))
    return QString::fromStdString(link->path);
  return {};
}

bool COstrelDemoDlg::PlugActionPending() const {
  return plugConnectPending_ || plugDisconnectPending_;
}

void COstrelDemoDlg::OnDeviceChange(const HotplugEvent& event) {
  if (destroyed_) return;  // the window has closed its device for good
  if (event.kind == HotplugEvent::Kind::Arrival) {
    bool supported = false;
    for (const DeviceIdEntry& entry : m_deviceIdList)
      supported = supported || (event.vendorId == entry.vendorId && event.productId == entry.productId);
    if (!supported) return;
    // During a firmware update the reader resets and comes back: the update's end decides.
    if (updateRunning_)
      arrivalDuringUpdate_ = true;
    else
      SchedulePlugConnect();
    return;
  }
  // A removal during an update: the update's end finds out whether its device is gone.
  if (updateRunning_) return;
  // Only the open device's own node leaving matters; other devices come and go.
  const QString node = OpenDeviceNode();
  if (event.devNode.isEmpty() || event.devNode != node || plugDisconnectPending_) return;
  plugDisconnectPending_ = true;
  QTimer::singleShot(GetConnectionTimings().plugDelay, this, [this, node] {
    plugDisconnectPending_ = false;
    if (destroyed_ || updateRunning_ || OpenDeviceNode() != node) return;
    if (m_nConnType == readerlink::ConnSerial)
      ClosePort();
    else
      OnBnClickedDisconnect();
    SetStatusText(QString());
  });
}

void COstrelDemoDlg::SchedulePlugConnect() {
  // One reader brings several nodes (one per interface): they make one connect.
  if (plugConnectPending_) return;
  plugConnectPending_ = true;
  QTimer::singleShot(GetConnectionTimings().plugDelay, this,
                     [this] { PlugConnectAttempt(GetConnectionTimings().plugRetries); });
}

void COstrelDemoDlg::PlugConnectAttempt(int retriesLeft) {
  const ConnectionTimings& t = GetConnectionTimings();
  // A connect that came due while the window was closing would open a reader again after the close had shut
  // the device, and ask it for its version on the UI thread: the program is on its way out.
  if (destroyed_) {
    plugConnectPending_ = false;
    return;
  }
  // A later try that finds a device open (connected meanwhile) has nothing left to do; an update that began
  // meanwhile takes the arrival over.
  if (updateRunning_ || (retriesLeft < t.plugRetries && DeviceOpen())) {
    arrivalDuringUpdate_ = arrivalDuringUpdate_ || updateRunning_;
    plugConnectPending_ = false;
    return;
  }
  const UsbConnect r = ConnectUsb(retriesLeft <= 0);
  if ((r == UsbConnect::NotFound || r == UsbConnect::OpenFailed) && retriesLeft > 0) {
    QTimer::singleShot(t.plugRetryInterval, this,
                       [this, retriesLeft] { PlugConnectAttempt(retriesLeft - 1); });
    return;
  }
  plugConnectPending_ = false;
}
