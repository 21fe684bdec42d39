// The iButton page (tab 1): iButton settings and the keys the reader reports.
#pragma once

#include "demo/pages/demo_page.h"
#include "demo/receive_thread.h"

class CIBtnDlg : public DemoPage {
  Q_OBJECT
 public:
  explicit CIBtnDlg(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr);

  // Reads the iButton settings record into the page; true on success.
  bool LoadIButtonParams();
  // Reads the reader's device id into the main window's device-id label; true on success.
  bool ReadIButtonDeviceId();

 public slots:
  // A key put on ('a') or taken off ('b'), as the reader sent it.
  void OnIButtonFrame(const ReceivedFrame& frame);
};
