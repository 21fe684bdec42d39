#include "demo/pages/reader_param_page.h"

CComDlg::CComDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {}
