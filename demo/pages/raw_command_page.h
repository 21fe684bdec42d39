// The raw command page (tab 2): command bytes typed as hex, sent as they stand.
#pragma once

#include "demo/pages/demo_page.h"

class CDebugDlg : public DemoPage {
  Q_OBJECT
 public:
  explicit CDebugDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);
};
