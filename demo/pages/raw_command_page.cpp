#include "demo/pages/raw_command_page.h"

CDebugDlg::CDebugDlg(COstrelDemoDlg* mainDlg, QWidget* parent) : DemoPage(mainDlg, parent) {}
