#pragma once
// The About box: icon, version text, a configurable second line and a configurable web link.
//
// The second line and the address are build settings (compile definitions); both are empty unless the build
// sets them, and an empty one is not shown.
#include <QDialog>
#include <QString>

#ifndef DEMO_ABOUT_URL
#define DEMO_ABOUT_URL ""
#endif
#ifndef DEMO_ABOUT_LINE2
#define DEMO_ABOUT_LINE2 ""
#endif

class CHyperLinker;
class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 100;
  static constexpr int kLinkId = 1305;
  static constexpr int kOkId = 1;
  static constexpr char kVersionText[] = "MSR-V3.03(20210817)";

  // The defaults are the build settings; tests pass their own.
  explicit CAboutDlg(QWidget* parent = nullptr, const QString& url = QString::fromUtf8(DEMO_ABOUT_URL),
                     const QString& secondLine = QString::fromUtf8(DEMO_ABOUT_LINE2));

  CHyperLinker* Link() const { return m_link; }
  QLabel* SecondLine() const { return m_secondLine; }
  QPushButton* OkButton() const { return m_ok; }

 private:
  CHyperLinker* m_link = nullptr;
  QLabel* m_secondLine = nullptr;
  QPushButton* m_ok = nullptr;
};
