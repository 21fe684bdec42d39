/*
 * Checks the JW setup dialog's language switch. The radios ctl1002 (Chinese) and ctl1003 (English)
 * set g_bEnglish and recaption every control listed in JwCaptions, where each control is found by
 * the object name "ctl<id>". Status texts, recorded boxes and OK buttons take the language in
 * force when they are made, and text already on show keeps its language. The JwDialogTest fixture
 * supplies the recorder, simulated readers and Connected().
 */
#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <set>

#include "jw_test_support.h"
#include "setup/jw_about_dlg.h"

namespace {

using jwtest::En;
using jwtest::JwDialogTest;
using jwtest::Zh;

// Reads the caption according to the widget's type: a group box's title, a button's text or a
// label's text. Any other result, including a missing control, fails the test and gives an empty
// string.
QString CaptionOf(CJwSetupDlg& dlg, int id) {
  QWidget* w = dlg.findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  ADD_FAILURE() << "no control " << id;
  return {};
}

void ExpectCaptions(CJwSetupDlg& dlg, bool english) {
  for (const JwCaption& c : JwCaptions()) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CaptionOf(dlg, c.id), english ? En(c.text) : Zh(c.text));
  }
  // The window title switches with the captions.
  EXPECT_EQ(dlg.windowTitle(), english ? QStringLiteral("JW series demo") : QStringLiteral("JW系列设置程序"));
}

TEST_F(JwDialogTest, StartsInChineseAndTheRadiosSwitchEveryCaption) {
  // Set to 1 before the dialog is built, so the check below shows that the constructor resets it
  // to 0.
  g_bEnglish = 1;  // whatever an earlier dialog left: a new one starts in Chinese
  CJwSetupDlg dlg;
  EXPECT_EQ(g_bEnglish, 0);
  auto* chinese = dlg.findChild<QRadioButton*>("ctl1002");
  auto* english = dlg.findChild<QRadioButton*>("ctl1003");
  ASSERT_TRUE(chinese && english);
  EXPECT_TRUE(chinese->isChecked());
  ExpectCaptions(dlg, false);

  english->click();
  EXPECT_EQ(g_bEnglish, 1);
  ExpectCaptions(dlg, true);
  // Texts that are never switched.
  EXPECT_EQ(chinese->text(), QStringLiteral("中文(Chinese)"));
  EXPECT_EQ(english->text(), QStringLiteral("English(英文)"));

  chinese->click();
  EXPECT_EQ(g_bEnglish, 0);
  ExpectCaptions(dlg, false);
}

TEST_F(JwDialogTest, StatusTextsFollowTheLanguageOfTheMoment) {
  CJwSetupDlg dlg;
  auto* chinese = dlg.findChild<QRadioButton*>("ctl1002");
  auto* english = dlg.findChild<QRadioButton*>("ctl1003");
  // No reader has been added, so Find Device reports that the device is not connected.
  dlg.OnBnClickedFindDevice();
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("设备未连接!"));

  // The text on show keeps its language until the next one.
  english->click();
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("设备未连接!"));
  dlg.OnBnClickedFindDevice();
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("Device disconnected!"));
  dlg.OnBnClickedDisconnect();
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("No device connected!"));
  dlg.OnBnClickedSetDevice();
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("No device connected!"));

  chinese->click();
  // Switching the language does not redraw the status text; only the next command does.
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("No device connected!"));
  dlg.OnBnClickedFindDevice();
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("设备未连接!"));
}

TEST_F(JwDialogTest, BoxesOfACommandAreInTheLanguageOfTheMoment) {
  auto model = std::make_shared<sim::JwModel>();
  AddReader(model);
  auto dlg = Connected();
  EXPECT_EQ(dlg->StatusText(), QStringLiteral("设备已连接,ver120"));
  dlg->findChild<QRadioButton*>("ctl1003")->click();
  dlg->OnBnClickedSetDevice();
  EXPECT_EQ(dlg->StatusText(), QStringLiteral("Set format OK!"));
  model->SetKnobs({.refuseAll = true});
  dlg->OnBnClickedSetDevice();
  // The failure caused by refuseAll is the second recorded box, and both its text and its caption
  // are in English.
  ASSERT_EQ(recorded.boxes.size(), 2u);
  EXPECT_EQ(recorded.boxes[1].text, QStringLiteral("Set format failed!"));
  EXPECT_EQ(recorded.boxes[1].caption, QStringLiteral("ERROR"));
  dlg->OnBnClickedFindDevice();
  EXPECT_EQ(dlg->StatusText(), QStringLiteral("Detect Device OK!"));
}

// Opens a real message box, reads its OK button and closes it.
QString OkButtonOfARealBox() {
  // The box is modal and blocks inside MessageBox, so a 5 ms timer polls the top-level widgets
  // from within its loop, reads the OK text and accepts the box to close it. The real QtJwSeams is
  // used in place of the recorder so that an actual box appears.
  QString seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box && box->isVisible()) {
        seen = box->button(QMessageBox::Ok)->text();
        box->accept();
      }
    }
  });
  poll.start(5);
  QtJwSeams().MessageBox(nullptr, JwBoxIcon::Information, QStringLiteral("Information"), QStringLiteral("x"));
  return seen;
}

TEST_F(JwDialogTest, OkButtonsSpeakTheLanguageOfTheMoment) {
  CJwSetupDlg dlg;
  // Chinese, English, then Chinese again, so switching is checked in both directions.
  for (bool english : {false, true, false}) {
    SCOPED_TRACE(english);
    dlg.findChild<QRadioButton*>(english ? "ctl1003" : "ctl1002")->click();
    const QString ok = english ? QStringLiteral("OK") : QStringLiteral("确定");
    EXPECT_EQ(OkButtonOfARealBox(), ok);
    CJwAboutDlg about(&dlg);
    auto* buttons = about.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), ok);
  }
}

// Every id is unique, each entry's Chinese and English texts differ, and the set is exactly these
// 21 ids; 1002 and 1003 are absent because the radios' texts never switch.
TEST(JwTexts, CaptionTableCoversEverySwitchedControlOnce) {
  std::set<int> seen;
  for (const JwCaption& c : JwCaptions()) {
    EXPECT_TRUE(seen.insert(c.id).second) << c.id;
    EXPECT_STRNE(c.text.zh, c.text.en) << c.id;
  }
  const std::set<int> expected = {1000, 1001, 1004, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018,
                                  1019, 1020, 1021, 1022, 1024, 1025, 1026, 1027, 1028, 1029};
  EXPECT_EQ(seen, expected);
}

}  // namespace
