// The reader parameter page (tab 0): settings of the magnetic stripe reader on USB.
#pragma once

#include "demo/pages/demo_page.h"

class CComDlg : public DemoPage {
  Q_OBJECT
 public:
  explicit CComDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

  // Reads the reader's version into the version label; true when the reader answered. (Connect calls it.)
  bool GetReaderVersion();
  // Reads the whole settings record into the page; true on success.
  bool LoadReaderParams();
};
