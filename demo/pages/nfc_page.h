// The NFC/RFID page (tab 5): NFC settings and the cards the reader reports.
#pragma once

#include "demo/pages/demo_page.h"
#include "demo/receive_thread.h"

class CNfcDlg : public DemoPage {
  Q_OBJECT
 public:
  explicit CNfcDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

 public slots:
  void OnNfcFrame(const ReceivedFrame& frame);
};
