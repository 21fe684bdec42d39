#include "demo/pages/firmware_page.h"

CBurnDlg::CBurnDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {}
