// The serial reader page (tab 4): settings of the reader on a serial link.
#pragma once

#include "demo/pages/demo_page.h"

class CRsDlg : public DemoPage {
  Q_OBJECT
 public:
  explicit CRsDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

  // Asks the reader on the open serial port for its version; true when the serial-protocol reader answered.
  bool DetectReader();
};
