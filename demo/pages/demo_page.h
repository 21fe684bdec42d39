// What every tab page of the main window shares: the way to the main window, which holds the open device.
#pragma once

#include <QWidget>

class COstrelDemoDlg;

class DemoPage : public QWidget {
  Q_OBJECT
 public:
  DemoPage(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr) : QWidget(parent), m_pMainDlg(mainDlg) {}

 protected:
  COstrelDemoDlg* m_pMainDlg;
};
