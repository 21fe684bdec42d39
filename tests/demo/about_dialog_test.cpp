/*
 * Tests the about dialog built with a parent, an address and a second line. Empty strings hide the
 * link and the second line but leave the version label showing. A configured address becomes an
 * underlined blue link whose text and target are that address. The OK button accepts and hides the
 * dialog.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "demo/about_dialog.h"
#include "demo/controls/hyperlink_label.h"

TEST(CAboutDlg, EmptyAddressAndSecondLineAreNotShown) {
  CAboutDlg dlg(nullptr, QString(), QString());
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Tesmar Demo"));
  EXPECT_FALSE(dlg.Link()->isVisibleTo(&dlg));
  EXPECT_FALSE(dlg.SecondLine()->isVisibleTo(&dlg));
  auto* version = dlg.findChild<QLabel*>(QStringLiteral("about_version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QStringLiteral("MSR-V3.03(20210817)"));
  EXPECT_TRUE(version->isVisibleTo(&dlg));
}

TEST(CAboutDlg, ConfiguredAddressIsAnUnderlinedBlueLink) {
  const QString url = QStringLiteral("https://example.com/reader");
  CAboutDlg dlg(nullptr, url, QStringLiteral("<i>second</i> line"));
  // The link is found by object name and must be the very object the Link() accessor returns.
  CHyperLinker* link = dlg.findChild<CHyperLinker*>(QStringLiteral("ctl1305"));
  ASSERT_EQ(link, dlg.Link());
  EXPECT_TRUE(link->isVisibleTo(&dlg));
  EXPECT_EQ(link->text(), url);
  EXPECT_EQ(link->Url(), url);
  EXPECT_TRUE(link->font().underline());
  EXPECT_EQ(link->CurrentColor(), QColor(0, 0, 255));
  // The configured line is shown as it stands.
  EXPECT_TRUE(dlg.SecondLine()->isVisibleTo(&dlg));
  // PlainText means the configured "<i>" tags appear literally instead of rendering as italics.
  EXPECT_EQ(dlg.SecondLine()->textFormat(), Qt::PlainText);
}

TEST(CAboutDlg, OkCloses) {
  CAboutDlg dlg(nullptr, QString(), QString());
  dlg.show();
  auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("ctl1"));
  ASSERT_NE(ok, nullptr);
  // The dialog is shown first, so the check on the next lines can see the click both accept it and
  // hide it.
  ok->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg.isVisible());
}
