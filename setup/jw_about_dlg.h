// The About box of JW640: icon, model name, one line of text and OK. No handlers of its own.
#pragma once

#include <QDialog>

class CJwAboutDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 100 };
  explicit CJwAboutDlg(QWidget* parent = nullptr);
};
