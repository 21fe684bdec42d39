// What every tab page of the main window shares: the way to the main window, which holds the open device, and
// the controls by their resource numbers.
#pragma once

#include <QHash>
#include <QWidget>

class COstrelDemoDlg;

class DemoPage : public QWidget {
  Q_OBJECT
 public:
  DemoPage(COstrelDemoDlg* mainDlg, QWidget* parent = nullptr) : QWidget(parent), m_pMainDlg(mainDlg) {}

  // The control with that number (its objectName is "ctl" and the number), or null.
  QWidget* Control(int id) const;

 protected:
  // Gives a control its number: its objectName, and the page's lookup by number.
  void Register(int id, QWidget* w);

  COstrelDemoDlg* m_pMainDlg;

 private:
  QHash<int, QWidget*> controls_;
};
