#include "demo/pages/reader_param_page.h"

CComDlg::CComDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {}

bool CComDlg::GetReaderVersion() {
  return false;
}

bool CComDlg::LoadReaderParams() {
  return false;
}
