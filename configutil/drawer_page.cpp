/*
 * Drives a USB cash-drawer controller over HID with 3-byte reports. An output report is a 0 byte,
 * a function and an argument; an input report is a 0 byte, a status and a supply byte. The
 * constructor builds the controls, then OnInitDialog finds and opens the controller and starts a
 * timer whose polls copy the input report into the status and supply labels. The buttons write
 * output reports, and the drawer buttons first wait while the status shows charging. Without an
 * open device every read and write returns false, so the page does nothing.
 */
#include "configutil/drawer_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

#include "readerlink/clock.h"
#include "readerlink/device_ids.h"
#include "readerlink/reader_interfaces.h"

namespace {

constexpr std::uint8_t kFunctionSupply = 0x01, kFunctionDrawer1 = 0x01, kFunctionDrawer2 = 0x02;
constexpr std::uint8_t kArg12V = 0x12, kArg24V = 0x24, kArgOpen = 0x01;
// Bit 1 of the status byte, so statuses 2 and 3 are both taken as charging.
constexpr std::uint8_t kChargingBit = 0x02;
constexpr std::size_t kReportLength = 3;

QString ObjectName(int id) {
  return QStringLiteral("ctl%1").arg(id);
}

}  // namespace

// Bit 0 reads as open and bit 1 as charging: 1 is OPEN-Ready and 3 is OPEN-Charging. A status of
// 0, or any value above 3, falls to CLOSED-Ready.
QString DrawerStatusText(std::uint8_t status) {
  switch (status) {
    case 1:
      return QStringLiteral("OPEN-Ready");
    case 2:
      return QStringLiteral("CLOSED-Charging");
    case 3:
      return QStringLiteral("OPEN-Charging");
    default:
      return QStringLiteral("CLOSED-Ready");
  }
}

// Only 1 shows as 12V; 0, 2 or any other byte shows 24V.
QString DrawerSupplyText(std::uint8_t supply) {
  return supply == 1 ? QStringLiteral("12V") : QStringLiteral("24V");
}

// One set of timings, made on first use, serves every page; tests change it through the returned
// reference.
CDrawerSetupDlg::Timings& CDrawerSetupDlg::GetTimings() {
  static Timings timings;
  return timings;
}

// BuildControls must run first, because OnInitDialog looks the controls up by object name and
// starts timer_.
CDrawerSetupDlg::CDrawerSetupDlg(QWidget* parent) : QWidget(parent) {
  setObjectName(ObjectName(IDD));
  setWindowTitle(Title());
  BuildControls();
  OnInitDialog();
}

CDrawerSetupDlg::~CDrawerSetupDlg() = default;

// findChild searches every descendant for "ctl<id>" and gives null when no control has that id.
QWidget* CDrawerSetupDlg::Control(int id) const {
  return findChild<QWidget*>(ObjectName(id));
}

QLabel* CDrawerSetupDlg::Label(int id) const {
  return qobject_cast<QLabel*>(Control(id));
}

void CDrawerSetupDlg::BuildControls() {
  auto button = [this](int id, const QString& text, void (CDrawerSetupDlg::*handler)()) {
    auto* b = new QPushButton(text);
    b->setObjectName(ObjectName(id));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return b;
  };
  auto value = [](int id) {
    auto* l = new QLabel;
    l->setObjectName(ObjectName(id));
    l->setTextFormat(Qt::PlainText);  // device data
    l->setMinimumWidth(120);
    return l;
  };

  auto* info = new QGroupBox(tr("Device Information"));
  auto* grid = new QGridLayout(info);
  grid->addWidget(new QLabel(tr("F/W Version :")), 0, 0);
  grid->addWidget(value(IDC_VERSION), 0, 1);
  grid->addWidget(new QLabel(tr("Supply voltage :")), 1, 0);
  grid->addWidget(value(IDC_SUPPLY), 1, 1);
  grid->addWidget(new QLabel(tr("Drawer status :")), 2, 0);
  grid->addWidget(value(IDC_STATUS), 2, 1);
  grid->setColumnStretch(1, 1);

  auto* supply = new QHBoxLayout;
  supply->addWidget(button(IDC_SET_12V, tr("SET 12V"), &CDrawerSetupDlg::OnBnClickedSet12V));
  supply->addWidget(button(IDC_SET_24V, tr("SET 24V"), &CDrawerSetupDlg::OnBnClickedSet24V));
  auto* drawers = new QHBoxLayout;
  drawers->addWidget(button(IDC_DRAWER1_OPEN, tr("Drawer1 Open"), &CDrawerSetupDlg::OnBnClickedDrawer1Open));
  drawers->addWidget(button(IDC_DRAWER2_OPEN, tr("Drawer2 Open"), &CDrawerSetupDlg::OnBnClickedDrawer2Open));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info);
  layout->addLayout(supply);
  layout->addLayout(drawers);
  layout->addWidget(button(IDC_READ_START, tr("Read Start"), &CDrawerSetupDlg::OnBnClickedReadStart));
  layout->addStretch();

  // The timer belongs to the page, and each of its timeouts is one poll.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &CDrawerSetupDlg::OnTimer);
}

bool CDrawerSetupDlg::OnInitDialog() {
  // When no controller is found, all five buttons are disabled. The timer still starts, but with
  // no device its polls read nothing.
  if (FindDrawer() == -1) {
    for (int id : {IDC_DRAWER1_OPEN, IDC_SET_12V, IDC_DRAWER2_OPEN, IDC_SET_24V, IDC_READ_START})
      Control(id)->setEnabled(false);
  } else {
    std::string error;
    m_hDevice = readerlink::GetHidPlatform().Open(m_strDevicePath.toStdString(), error);
  }
  // Read Start is hidden in both cases, and its handler does nothing.
  Control(IDC_READ_START)->setVisible(false);
  // The first poll comes after the long interval, the next ones after the short one.
  timer_->start(GetTimings().firstPoll);
  return true;
}

int CDrawerSetupDlg::FindDrawer() {
  // Only the first id of the family is looked up.
  const auto ids = readerlink::ReaderIdsOf(readerlink::ReaderFamily::Mcr);
  if (!ids.empty()) {
    // Only the controller's own interface carries its 3-byte reports.
    const readerlink::ReaderInterfaces found = readerlink::FindReaderInterfaces(
        ids.front().vendorId, ids.front().productId, readerlink::ReaderProtocol::Drawer);
    // The first interface found wins: its path is kept and the loop returns on its first pass.
    for (const readerlink::HidDeviceInfo& info : found.found) {
      m_strDevicePath = QString::fromStdString(info.path);
      // The top 4 bits become one hex digit and the low 12 bits three zero-padded hex digits, so a
      // release of 0x1234 shows as "USB 1.234".
      const unsigned release = info.releaseNumber;
      Label(IDC_VERSION)
          ->setText(QStringLiteral("USB %1.%2")
                        .arg(release >> 12, 1, 16)
                        .arg(release & 0xFFF, 3, 16, QChar('0'))
                        .toUpper());
      return 0;
    }
  }
  Label(IDC_VERSION)->setText(QStringLiteral("Unkonwn"));
  return -1;
}

bool CDrawerSetupDlg::SendOutput(std::uint8_t function, std::uint8_t argument) {
  if (!m_hDevice) return false;
  // For example, SET 24V writes 00 01 24.
  const std::array<std::uint8_t, kReportLength> report = {0x00, function, argument};
  // Any write count that is not negative counts as sent.
  return m_hDevice->Write(report) >= 0;
}

bool CDrawerSetupDlg::ReadInput(std::uint8_t& status, std::uint8_t& supply) {
  if (!m_hDevice) return false;
  std::array<std::uint8_t, kReportLength> report = {0x00, 0x00, 0x00};
  // A report too short to hold both bytes is no reading.
  if (m_hDevice->GetInputReport(report) < static_cast<int>(kReportLength)) return false;
  // The status and supply bytes follow the leading byte.
  status = report[1];
  supply = report[2];
  return true;
}

void CDrawerSetupDlg::OnTimer() {
  // The first timeout comes after firstPoll and restarts the timer with poll. Later ticks find the
  // interval already equal and leave the timer alone.
  if (timer_->interval() != GetTimings().poll.count()) timer_->start(GetTimings().poll);
  std::uint8_t status = 0, supply = 0;
  // A failed read leaves both labels as they were.
  if (!ReadInput(status, supply)) return;
  Label(IDC_STATUS)->setText(DrawerStatusText(status));
  Label(IDC_SUPPLY)->setText(DrawerSupplyText(supply));
}

void CDrawerSetupDlg::OnBnClickedSet12V() {
  SendOutput(kFunctionSupply, kArg12V);
}

void CDrawerSetupDlg::OnBnClickedSet24V() {
  SendOutput(kFunctionSupply, kArg24V);
}

void CDrawerSetupDlg::OnBnClickedDrawer1Open() {
  OpenDrawer(kFunctionDrawer1);
}

void CDrawerSetupDlg::OnBnClickedDrawer2Open() {
  OpenDrawer(kFunctionDrawer2);
}

// The solenoid fires only when charged: wait while the controller says it charges (or its report fails).
void CDrawerSetupDlg::OpenDrawer(std::uint8_t function) {
  const Timings& t = GetTimings();
  std::uint8_t status = 0, supply = 0;
  // A read that fails ends the wait at once. With the defaults, a controller that keeps reporting
  // charging gets 2000 reads and 1999 pauses of 5 ms, about 10 s.
  for (int reads = 1; ReadInput(status, supply) && (status & kChargingBit) != 0 && reads < t.maxChargeReads;
       ++reads)
    readerlink::GetClock().Pause(t.chargePause);
  // The open command goes out whether or not the charging has ended.
  SendOutput(function, kArgOpen);
}
