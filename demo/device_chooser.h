// The device chooser: lists the readers of one vendor and product id when more than one is present, opens
// the chosen one as the main window's device, reads its version and device id and starts the receive thread.
#pragma once

#include <QDialog>

class COstrelDemoDlg;
class QCheckBox;
class QLineEdit;
class QListWidget;

class CHidListDlg : public QDialog {
  Q_OBJECT
 public:
  enum ControlId {
    kIdProductId = 1197,
    kIdVendorId = 1198,
    kIdAllowModification = 1202,
    kIdDevices = 1199,
    kIdDetect = 1200,
    kIdOpenSelected = 1201,
  };

  explicit CHidListDlg(COstrelDemoDlg* mainDlg);

  // "allow modification": the id edits are enabled only while it is checked.
  void OnBnClickedAllowModification();
  // Lists the reader interfaces with the ids of the two edits (after checking them).
  void DetectDevices();
  // Opens the selected entry as the main window's device.
  void OpenSelectedDevice();

  QLineEdit* m_edProductId = nullptr;
  QLineEdit* m_edVendorId = nullptr;
  QCheckBox* m_chkAllowModification = nullptr;
  QListWidget* m_lbDevices = nullptr;

 private:
  COstrelDemoDlg* m_pMainDlg;
  // The nodes of the last detection that were present but did not open, as the user is told about them.
  QString refusedText_;
};
