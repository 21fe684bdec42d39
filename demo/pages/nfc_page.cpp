#include "demo/pages/nfc_page.h"

CNfcDlg::CNfcDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {}

void CNfcDlg::OnNfcFrame(const ReceivedFrame&) {}
