// The firmware update page (tab 6).
#pragma once

#include "demo/pages/demo_page.h"

class CBurnDlg : public DemoPage {
  Q_OBJECT
 public:
  explicit CBurnDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);
};
