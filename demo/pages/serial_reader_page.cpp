#include "demo/pages/serial_reader_page.h"

CRsDlg::CRsDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {}

bool CRsDlg::DetectReader() {
  return false;
}
