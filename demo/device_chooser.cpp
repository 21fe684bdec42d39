/*
 * Builds a modal dialog that lists the reader interfaces matching a hex product and vendor id,
 * then opens the chosen one as the main window's device. The constructor lays out the widgets,
 * fills the id edits with defaults and calls DetectDevices once, so the list is already filled
 * when the dialog shows. DetectDevices turns the two four-digit edits into ids, refills the list
 * and keeps the text of nodes that were present but refused. OpenSelectedDevice shows that text
 * when the list is empty. On a successful open the main window adopts the handle, its version and
 * device id are queried, its read thread starts and the dialog accepts.
 */
#include "demo/device_chooser.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "demo/connection.h"
#include "demo/desktop_seams.h"
#include "demo/main_window.h"
#include "demo/page_helpers.h"
#include "readerlink/device_ids.h"
#include "readerlink/hid_transport.h"
#include "readerlink/ibutton_commands.h"
#include "readerlink/reader_interfaces.h"

namespace {

// Colours handed to the main window's SetStatusText: this one for failures, kOkColor for
// successes.
constexpr QColor kFailColor{200, 0, 0};
constexpr QColor kOkColor{0, 0, 200};

// Texts shown on the main window are looked up in its translation context, while the class's own
// tr() uses the dialog's context.
QString Tr(const char* text) {
  return QCoreApplication::translate("COstrelDemoDlg", text);
}

}  // namespace

CHidListDlg::CHidListDlg(COstrelDemoDlg* mainDlg) : QDialog(mainDlg), m_pMainDlg(mainDlg) {
  setWindowTitle(tr("device detect"));
  setModal(true);
  auto* grid = new QGridLayout(this);
  // Each control gets a fixed object name built from its ControlId, e.g. kIdProductId 1197 gives
  // "ctl1197".
  const auto name = [](QWidget* w, int id) { w->setObjectName(QStringLiteral("ctl%1").arg(id)); };

  m_edProductId = new QLineEdit(this);
  m_edVendorId = new QLineEdit(this);
  name(m_edProductId, kIdProductId);
  name(m_edVendorId, kIdVendorId);
  // The defaults are the ids of the second reader kind.
  std::uint16_t pid = 0, vid = 0;
  // When the lookup returns null, both ids stay 0 and the edits show "0000".
  if (const readerlink::ReaderId* id = readerlink::FindReaderId("hid2")) {
    pid = id->productId;
    vid = id->vendorId;
  }
  for (auto [edit, value] : {std::pair{m_edProductId, pid}, std::pair{m_edVendorId, vid}}) {
    edit->setMaxLength(4);
    // Four upper-case hex digits, zero-padded, e.g. 0x0a1b becomes "0A1B". The max length of 4
    // matches the length check in DetectDevices.
    edit->setText(QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper());
    edit->setEnabled(false);
    InstallHexEditFilter(edit);
  }
  m_chkAllowModification = new QCheckBox(tr("allow modification"), this);
  name(m_chkAllowModification, kIdAllowModification);
  connect(m_chkAllowModification, &QCheckBox::toggled, this, &CHidListDlg::OnBnClickedAllowModification);

  m_lbDevices = new QListWidget(this);
  name(m_lbDevices, kIdDevices);
  m_lbDevices->setMinimumWidth(420);
  auto* detect = new QPushButton(tr("detect device"), this);
  name(detect, kIdDetect);
  connect(detect, &QPushButton::clicked, this, &CHidListDlg::DetectDevices);
  auto* open = new QPushButton(tr("open selected device"), this);
  name(open, kIdOpenSelected);
  connect(open, &QPushButton::clicked, this, &CHidListDlg::OpenSelectedDevice);
  // Neither button may take Enter for itself: Enter and Escape close the dialog as its own OK and cancel.
  detect->setAutoDefault(false);
  open->setAutoDefault(false);

  grid->addWidget(new QLabel(tr("ProductId(HEX)"), this), 0, 0);
  grid->addWidget(m_edProductId, 0, 1);
  grid->addWidget(new QLabel(tr("VendorId(HEX)"), this), 0, 2);
  grid->addWidget(m_edVendorId, 0, 3);
  grid->addWidget(m_chkAllowModification, 0, 4);
  grid->addWidget(m_lbDevices, 1, 0, 1, 5);
  grid->addWidget(detect, 2, 3);
  grid->addWidget(open, 2, 4);

  // Runs a first search with the default ids.
  DetectDevices();
}

void CHidListDlg::OnBnClickedAllowModification() {
  const bool on = m_chkAllowModification->isChecked();
  m_edVendorId->setEnabled(on);
  m_edProductId->setEnabled(on);
}

void CHidListDlg::DetectDevices() {
  const QString pidText = m_edProductId->text();
  const QString vidText = m_edVendorId->text();
  // Exactly four characters are required so that each two-character half below holds one byte. On
  // a wrong length the search is skipped, and the list and the refusal text keep their previous
  // contents.
  if (pidText.size() != 4) {
    GetUiSeams().MessageBox(this, BoxIcon::None, AppTitle(),
                            tr("product id must be 2 byte，such as(A1B2 or 0203)"));
    m_edProductId->setFocus();
    return;
  }
  if (vidText.size() != 4) {
    GetUiSeams().MessageBox(this, BoxIcon::None, AppTitle(),
                            tr("vendor id must be 2 bytes，such as (A1B2 or 0203)"));
    m_edVendorId->setFocus();
    return;
  }
  // The first half is weighted by 256, e.g. "A1B2" gives 0xA1 * 256 + 0xB2 = 41394.
  const std::uint32_t pid = HexStrToByte(pidText.left(2)) * 256u + HexStrToByte(pidText.mid(2, 2));
  const std::uint32_t vid = HexStrToByte(vidText.left(2)) * 256u + HexStrToByte(vidText.mid(2, 2));
  // Cleared before the search, so a search that finds nothing leaves the list empty, and
  // OpenSelectedDevice then shows its error box.
  m_lbDevices->clear();
  const readerlink::ReaderInterfaces found = readerlink::FindReaderInterfaces(
      static_cast<std::uint16_t>(vid), static_cast<std::uint16_t>(pid), readerlink::ReaderProtocol::Frames);
  // Replaced on every search, so it describes only the latest one.
  refusedText_ = RefusedNodesText(found.refused);
  // Paths are kept whole: a cut path would name another node or none.
  for (const std::string& path : found.Paths()) m_lbDevices->addItem(QString::fromStdString(path));
  // The first entry is preselected so the open button works without a click.
  if (m_lbDevices->count() > 0) m_lbDevices->setCurrentRow(0);
}

void CHidListDlg::OpenSelectedDevice() {
  if (m_lbDevices->count() == 0) {
    // A reader this user may not open is present: the box says so instead of "No device".
    GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"),
                            refusedText_.isEmpty()
                                ? COstrelDemoDlg::NoDeviceText()
                                : refusedText_ + QStringLiteral("\n") + UdevRulesHintText());
    return;
  }
  QListWidgetItem* item = m_lbDevices->currentItem();
  // An item can be current yet deselected; both cases ask the user to choose.
  if (!item || !item->isSelected()) {
    GetUiSeams().MessageBox(this, BoxIcon::None, AppTitle(), tr("please choose one at first"));
    return;
  }
  COstrelDemoDlg& dlg = *m_pMainDlg;
  // A device opened by an earlier try (its reader did not answer) is closed before the next one is opened.
  if (dlg.DeviceOpen()) {
    dlg.StopReadThread();
    dlg.CloseDevice();
  }
  const std::string path = item->text().toStdString();
  const readerlink::DevHandle h = readerlink::OpenHidDevice(path.c_str());
  // Any device held before was closed above, so after this failure the main window holds none.
  if (readerlink::IsNoDevice(h)) {
    const QString text = Tr("Failed to find card reader");
    dlg.SetStatusText(text, kFailColor);
    GetUiSeams().MessageBox(this, BoxIcon::Error, QStringLiteral("Error"), text);
    return;
  }
  // From here the commands use the handle and connection type the main window has just adopted.
  dlg.AdoptDevice(h, readerlink::ConnHid);
  dlg.setWindowTitle(Tr("MSR connected device successfully"));
  dlg.SetStatusText(Tr("MSR connected device successfully"), kOkColor);

  const ConnectionTimings& t = GetConnectionTimings();
  std::string version;
  if (readerlink::CmdIbtnGetVersion(dlg.m_hDevice, dlg.m_nConnType, version, t.chooserVersionTimeoutMs) !=
      readerlink::ResultOk) {
    // The device stays open (the pages may still use it); the user may choose another one.
    dlg.SetStatusText(Tr("detect fireware version failed"), kFailColor);
    return;
  }
  // One character per version byte.
  dlg.SetStatusText(QString::fromLatin1(version.data(), static_cast<qsizetype>(version.size())), kOkColor);
  std::uint8_t hi = 0, lo = 0;
  if (readerlink::CmdGetDeviceId(dlg.m_hDevice, dlg.m_nConnType, hi, lo, t.chooserIdTimeoutMs) ==
      readerlink::ResultOk) {
    // Four upper-case hex digits, e.g. hi 0x0A and lo 0x03 give "0A03". A failed id read only sets
    // the status; the flow goes on.
    dlg.m_lblDeviceId->setText(
        QStringLiteral("%1%2").arg(hi, 2, 16, QLatin1Char('0')).arg(lo, 2, 16, QLatin1Char('0')).toUpper());
  } else {
    dlg.SetStatusText(Tr("get device's id failed"), kFailColor);
  }
  dlg.Control(COstrelDemoDlg::kIdComRadio)->setEnabled(false);
  dlg.Control(COstrelDemoDlg::kIdUsbRadio)->setEnabled(false);
  // Reached only after the version was read; on a version failure the device stays open without
  // the thread.
  dlg.StartReadThread();
  accept();
}
