#include "demo/main_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "demo/about_dialog.h"
#include "demo/app.h"
#include "demo/desktop_seams.h"
#include "demo/pages/firmware_page.h"
#include "demo/pages/ibutton_page.h"
#include "demo/pages/nfc_page.h"
#include "demo/pages/raw_command_page.h"
#include "demo/pages/reader_param_page.h"
#include "demo/pages/serial_reader_page.h"
#include "demo/pages/swipe_test_page.h"
#include "demo/port_lister.h"
#include "demo/simulate.h"
#include "readerlink/links.h"
#include "readerlink/log.h"
#include "readerlink/reader_ids_conf.h"

QString AppTitle() {
  return QStringLiteral("Tesmar Demo");
}

void StatusLabel::paintEvent(QPaintEvent*) {
  // The colour is chosen here and not through the palette: a palette change would ask for another paint.
  painted_ = m_bStatusColorFlip ? kFirstColor : kSecondColor;
  m_bStatusColorFlip = !m_bStatusColorFlip;
  QPainter p(this);
  drawFrame(&p);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, painted_);
  // One line, cut to the width the window gives it: a long refusal must not widen the window (the box that
  // goes with it holds the whole text).
  const QRect area = contentsRect();
  style()->drawItemText(&p, area, QStyle::visualAlignment(layoutDirection(), alignment()), pal, isEnabled(),
                        ShownLine(area.width()), QPalette::WindowText);
}

COstrelDemoDlg::COstrelDemoDlg(QWidget* parent) : QDialog(parent) {
  BuildControls();
  // A dialog makes its first button the default one, and Enter in any page's edit would press it ("connect
  // device"): no button here is a default button.
  for (QPushButton* b : findChildren<QPushButton*>()) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  // The language combo shows what the language file says, not the language in use.
  const std::uint16_t fileLang = StartupLangId(QString::fromLatin1(kLanguageFileName));
  m_nLanguage = fileLang == kLangIdChinese ? 0 : 1;
  m_cbLanguage->setCurrentIndex(m_nLanguage);
  connect(m_cbLanguage, &QComboBox::activated, this, &COstrelDemoDlg::OnCbnSelchangeLanguage);

  setWindowTitle(QString::fromLatin1(VersionText));
  LoadDeviceIdList();

  const auto button = [this](int id) { return static_cast<QAbstractButton*>(Control(id)); };
  connect(button(kIdConnect), &QAbstractButton::clicked, this, &COstrelDemoDlg::OnBnClickedConnect);
  connect(button(kIdDisconnect), &QAbstractButton::clicked, this, &COstrelDemoDlg::OnBnClickedDisconnect);
  connect(button(kIdOpenPort), &QAbstractButton::clicked, this, &COstrelDemoDlg::OnBnClickedOpenPort);
  connect(button(kIdSearchPort), &QAbstractButton::clicked, this, &COstrelDemoDlg::SearchComPorts);
  connect(button(kIdComRadio), &QAbstractButton::clicked, this, &COstrelDemoDlg::OnBnClickedComRadio);
  connect(button(kIdUsbRadio), &QAbstractButton::clicked, this, &COstrelDemoDlg::OnBnClickedUsbRadio);
  OnBnClickedUsbRadio();

  hotplug_ = MakeHotplugSource();
  connect(hotplug_.get(), &HotplugSource::DeviceEvent, this, &COstrelDemoDlg::OnDeviceChange);

  connect(&receiver_, &ReceiveThread::FrameReceived, this, &COstrelDemoDlg::OnFrame);
  connect(this, &COstrelDemoDlg::TrackFrameReceived, m_pageHidTest, &CHidTestDlg::OnTrackFrame);
  connect(this, &COstrelDemoDlg::PlainTextReceived, m_pageHidTest, &CHidTestDlg::ShowSwipeData);
  connect(this, &COstrelDemoDlg::IButtonFrameReceived, m_pageIBtn, &CIBtnDlg::OnIButtonFrame);
  connect(this, &COstrelDemoDlg::NfcFrameReceived, m_pageNfc, &CNfcDlg::OnNfcFrame);

  readerlink::SetLogEnabled(true);
  readerlink::SetLogFile("tool.log");
}

COstrelDemoDlg::~COstrelDemoDlg() {
  OnDestroy();
}

void COstrelDemoDlg::Register(int id, QWidget* w) {
  w->setObjectName(QStringLiteral("ctl%1").arg(id));
  controls_.insert(id, w);
}

void COstrelDemoDlg::BuildControls() {
  auto* top = new QHBoxLayout;

  auto* group = new QGroupBox(tr("device operation"), this);
  Register(kIdDeviceGroup, group);
  auto* g = new QGridLayout(group);
  auto* com = new QRadioButton(tr("COM"), group);
  auto* usb = new QRadioButton(tr("USB"), group);
  Register(kIdComRadio, com);
  Register(kIdUsbRadio, usb);
  usb->setChecked(true);
  g->addWidget(com, 0, 0);
  g->addWidget(usb, 0, 1);
  // Connect/disconnect and open/search port share their places; the mode decides which pair shows.
  auto* connectBtn = new QPushButton(tr("connect device"), group);
  auto* disconnectBtn = new QPushButton(tr("disconnect device"), group);
  auto* openPort = new QPushButton(tr("open port"), group);
  auto* searchPort = new QPushButton(tr("search port"), group);
  Register(kIdConnect, connectBtn);
  Register(kIdDisconnect, disconnectBtn);
  Register(kIdOpenPort, openPort);
  Register(kIdSearchPort, searchPort);
  g->addWidget(connectBtn, 1, 0);
  g->addWidget(openPort, 1, 0);
  g->addWidget(disconnectBtn, 1, 1);
  g->addWidget(searchPort, 1, 1);

  auto* comLabel = new QLabel(tr("comPort"), group);
  Register(kIdComPortLabel, comLabel);
  m_cbComPort = new QComboBox(group);
  Register(kIdComPort, m_cbComPort);
  // Until a port search, the list holds the ports the system knows (a search also leaves out busy ones).
  for (const SerialPortEntry& port : GetPortLister().List())
    m_cbComPort->addItem(PortItemText(port), port.path);
  auto* baudLabel = new QLabel(tr("baudrate"), group);
  Register(kIdBaudLabel, baudLabel);
  m_cbBaudRate = new QComboBox(group);
  Register(kIdBaudRate, m_cbBaudRate);
  for (const char* rate : {"4800", "9600", "19200", "38400", "115200", "128000", "230400", "256000", "460800",
                           "500000", "512000", "600000", "750000", "921600"})
    m_cbBaudRate->addItem(QString::fromLatin1(rate));
  // Neither list has a selection until COM mode or a port search makes one: opening a port without a chosen
  // baud rate does nothing.
  m_cbComPort->setCurrentIndex(-1);
  m_cbBaudRate->setCurrentIndex(-1);
  g->addWidget(comLabel, 0, 2);
  g->addWidget(m_cbComPort, 0, 3);
  g->addWidget(baudLabel, 1, 2);
  g->addWidget(m_cbBaudRate, 1, 3);
  top->addWidget(group, 1);

  auto* side = new QGridLayout;
  auto* idLabel = new QLabel(tr("Hardware id"), this);
  Register(kIdDeviceIdLabel, idLabel);
  m_lblDeviceId = new CLabel(this);
  Register(kIdDeviceId, m_lblDeviceId);
  m_lblDeviceId->SetFontSize(16).SetFontBold(true).SetTextColor(QColor(0, 0, 0));
  m_lblDeviceId->setMinimumWidth(160);
  side->addWidget(idLabel, 0, 0);
  side->addWidget(m_lblDeviceId, 0, 1);
  side->addWidget(new QLabel(tr("language"), this), 1, 0);
  m_cbLanguage = new QComboBox(this);
  Register(kIdLanguage, m_cbLanguage);
  // The language names read the same in both languages: each names itself for its own readers.
  m_cbLanguage->addItem(QStringLiteral("Simplified Chinese"));
  m_cbLanguage->addItem(QStringLiteral("English"));
  side->addWidget(m_cbLanguage, 1, 1);
  // Desktops give a program no place in the window menu, so About has a button of its own.
  auto* about = new QPushButton(tr("about MSR..."), this);
  Register(kIdAbout, about);
  connect(about, &QPushButton::clicked, this, &COstrelDemoDlg::OnAbout);
  side->addWidget(about, 2, 1);
  top->addLayout(side);

  m_tabMain = new QTabWidget(this);
  Register(kIdTab, m_tabMain);
  m_pageCom = new CComDlg(this);
  m_pageIBtn = new CIBtnDlg(this);
  m_pageDebug = new CDebugDlg(this);
  m_pageHidTest = new CHidTestDlg(this);
  m_pageRs = new CRsDlg(this);
  m_pageNfc = new CNfcDlg(this);
  m_pageBurn = new CBurnDlg(this);
  pages_ = {m_pageCom, m_pageIBtn, m_pageDebug, m_pageHidTest, m_pageRs, m_pageNfc, m_pageBurn};
  const QString captions[kPageCount] = {tr("MSR-USB parameters"), tr("IButton parameter"), tr("USB command"),
                                        tr("MSR swipe test"),     tr("MSR-COM parameter"), tr("NFC/RFID"),
                                        tr("update firmware")};
  for (int i = 0; i < kPageCount; ++i) m_tabMain->addTab(pages_[i], captions[i]);
  m_tabMain->setCurrentIndex(0);

  auto* bottom = new QGridLayout;
  auto* statusCaption = new QLabel(tr("status"), this);
  Register(kIdStatusLabel, statusCaption);
  m_lblStatus = new StatusLabel(tr("no device connected!!"), this);
  Register(kIdStatus, m_lblStatus);
  m_lblStatus->SetFontSize(14).SetFontBold(true).SetElideRight(true);
  m_lblVersion = new CLabel(tr("display version information"), this);
  Register(kIdVersion, m_lblVersion);
  m_lblVersion->SetFontSize(12).SetFontBold(true).SetTextColor(QColor(0, 0, 200));
  bottom->addWidget(statusCaption, 0, 0);
  bottom->addWidget(m_lblStatus, 0, 1);
  bottom->addWidget(new QLabel(tr("version information"), this), 1, 0);
  bottom->addWidget(m_lblVersion, 1, 1);
  bottom->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_tabMain, 1);
  layout->addLayout(bottom);
  resize(900, 640);
}

void COstrelDemoDlg::ShowModeControls(bool usb) {
  Control(kIdConnect)->setVisible(usb);
  Control(kIdDisconnect)->setVisible(usb);
  Control(kIdOpenPort)->setVisible(!usb);
  Control(kIdSearchPort)->setVisible(!usb);
  m_cbComPort->setEnabled(!usb);
  m_cbBaudRate->setEnabled(!usb);
}

void COstrelDemoDlg::AdoptDevice(readerlink::DevHandle h, readerlink::ConnType type) {
  if (DeviceOpen() && m_hDevice != h) CloseDevice();
  m_hDevice = h;
  m_nConnType = type;
  ++generation_;
}

bool COstrelDemoDlg::CloseDevice() {
  if (!DeviceOpen()) return true;
  const readerlink::ReaderResult r = readerlink::CloseLink(m_hDevice);
  // A handle the library no longer knows (its device was closed under it) is gone all the same.
  if (r == readerlink::ResultFailed) return false;
  m_hDevice = readerlink::kInvalidHandle;
  m_nConnType = readerlink::ConnNone;
  ++generation_;
  openPortNode_.clear();
  emit DeviceClosed();
  return true;
}

bool COstrelDemoDlg::StartReadThread() {
  if (!DeviceOpen()) return false;
  return receiver_.Start(m_hDevice, m_nConnType, generation_);
}

bool COstrelDemoDlg::StopReadThread() {
  return receiver_.Stop(stopBound_);
}

void COstrelDemoDlg::OnFrame(const ReceivedFrame& frame) {
  // Frames of a connection closed since they were read are stale; frames queued across a mere stop are real
  // card data and still shown.
  if (frame.generation != generation_) return;
  const int tab = TabForFrame(frame.kind);
  if (tab >= 0) SelectTab(tab);
  switch (frame.kind) {
    case FrameKind::Tracks:
    case FrameKind::Track1:
    case FrameKind::Track2:
    case FrameKind::Track3:
      emit TrackFrameReceived(frame);
      break;
    case FrameKind::IButtonRead:
    case FrameKind::IButtonRemoved:
      emit IButtonFrameReceived(frame);
      break;
    case FrameKind::Nfc:
      emit NfcFrameReceived(frame);
      break;
    case FrameKind::PlainText:
      emit PlainTextReceived(frame);
      break;
    case FrameKind::Ignored:
      break;
  }
}

int COstrelDemoDlg::CurrentTab() const {
  return m_tabMain->currentIndex();
}

void COstrelDemoDlg::SelectTab(int idx) {
  if (idx < 0 || idx >= kPageCount || idx == m_tabMain->currentIndex()) return;
  m_tabMain->setCurrentIndex(idx);
}

void COstrelDemoDlg::SetTrackSentinels(std::uint8_t ss1, std::uint8_t es1, std::uint8_t ss2, std::uint8_t es2,
                                       std::uint8_t ss3, std::uint8_t es3) {
  m_pageHidTest->m_sentinels = {ss1, es1, ss2, es2, ss3, es3};
  for (std::size_t i = 0; i < CHidTestDlg::kSentinelLabelIds.size(); ++i) {
    // One character, as the reader stores it (a byte above 0x7F shows as its Latin-1 character).
    const std::uint8_t b = m_pageHidTest->m_sentinels[i];
    m_pageHidTest->SentinelLabel(CHidTestDlg::kSentinelLabelIds[i])
        ->setText(b == 0 ? QString() : QString(QChar(b)));
  }
}

void COstrelDemoDlg::SetStatusText(const QString& text) {
  m_lblStatus->setText(text);
}

void COstrelDemoDlg::SetStatusText(const QString& text, const QColor& color) {
  m_lblStatus->SetTextColor(color);
  m_lblStatus->setText(text);
}

void COstrelDemoDlg::OnCbnSelchangeLanguage(int index) {
  if (index < 0) return;
  if (RefuseWhileUpdating()) {
    m_cbLanguage->setCurrentIndex(m_nLanguage);
    return;
  }
  const std::uint16_t langId = index == 0 ? kLangIdChinese : kLangIdEnglish;
  m_nLanguage = index == 0 ? 0 : 1;
  QString error;
  if (!WriteLanguageFile(QString::fromLatin1(kLanguageFileName), langId, &error)) {
    GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"),
                            tr("Cannot write %1: %2").arg(QString::fromLatin1(kLanguageFileName), error));
    return;
  }
  const QString notice = tr("After the language is set up, please run the software again.");
  if (!StopReadThread()) readerlink::WriteLog("language switch: the receive thread did not stop");
  CloseDevice();
  GetUiSeams().MessageBox(this, BoxIcon::None, AppTitle(), notice);
  QMetaObject::invokeMethod(this, &QDialog::close, Qt::QueuedConnection);
  // The new instance reads the new language file; it starts directly, never through a shell.
  QStringList args;
  if (Simulation::Active()) args << QString::fromLatin1(kSimulateOption);
  // The new instance must find the same readers.
  if (!readerlink::ReaderIdFileOption().empty())
    args << QStringLiteral("--reader-ids") << QFile::decodeName(readerlink::ReaderIdFileOption().c_str());
  if (!GetUiSeams().StartDetached(QCoreApplication::applicationFilePath(), args, QDir::currentPath()))
    readerlink::WriteLog("language switch: the program could not be started again");
}

void COstrelDemoDlg::OnDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // A handle is a number in the library's table, so closing it under a thread that failed to stop is
  // harmless: that thread's next read is refused.
  if (!StopReadThread()) readerlink::WriteLog("closing: the receive thread did not stop");
  CloseDevice();
}

void COstrelDemoDlg::done(int r) {
  if (updateRunning_) {
    // Every road to closing comes here (the close box, the desktop's close, a reject); asked once.
    if (closeAfterUpdate_) return;
    if (!GetUiSeams().Question(
            this, AppTitle(),
            tr("A firmware update is running. Stopping it now can leave the reader unusable "
               "until it is updated again. Stop the update and close?")))
      return;
    closeAfterUpdate_ = true;
    closeResult_ = r;
    // The worker logs where it stopped; its end (UpdateEnded) closes the window.
    if (m_pageBurn->AbandonUpdate()) {
      SetStatusText(tr("Stopping the firmware update, then closing..."));
      return;
    }
    updateRunning_ = false;
  }
  OnDestroy();
  QDialog::done(r);
}

void COstrelDemoDlg::keyPressEvent(QKeyEvent* event) {
  // A stray Escape (in the update's log, say) must not throw an update away.
  if (updateRunning_ && event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void COstrelDemoDlg::UpdateEnded(bool linkGone) {
  updateRunning_ = false;
  if (linkGone || !DeviceOpen()) {
    // No reader came out of the update: it was unplugged (the handle it gave back is dead) or it did not
    // come back after its restart. The window shows no device, as after any unplug; the update's own reason
    // stays in the status line.
    const bool wasSerial = m_nConnType == readerlink::ConnSerial;
    if (CloseDevice()) {
      m_nConnType = readerlink::ConnNone;
      openPortNode_.clear();
      ShowNoDevice(wasSerial);
    }
    if (linkGone) SetStatusText(tr("Firmware update failed: the reader was disconnected; connect it again"));
  }
  if (closeAfterUpdate_) {
    done(closeResult_);
    return;
  }
  // The reader's reset during the update brings arrivals too; only one that finds no device open connects.
  if (std::exchange(arrivalDuringUpdate_, false) && !DeviceOpen()) SchedulePlugConnect();
}

void COstrelDemoDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}
