#include "demo/pages/ibutton_page.h"

CIBtnDlg::CIBtnDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {}

void CIBtnDlg::OnIButtonFrame(const ReceivedFrame&) {}

bool CIBtnDlg::LoadIButtonParams() {
  return false;
}

bool CIBtnDlg::ReadIButtonDeviceId() {
  return false;
}
