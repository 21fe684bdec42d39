/*
 * Builds a small about box with the current style's drive icon on the left, two text lines beside
 * it, and a vertical OK button box on the right that accepts and closes the dialog.
 */
#include "setup/jw_about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "setup/jw_texts.h"

CJwAboutDlg::CJwAboutDlg(QWidget* parent) : QDialog(parent) {
  // The object name is "dlg" followed by the number IDD holds.
  setObjectName(QStringLiteral("dlg%1").arg(IDD));
  setWindowTitle(QString::fromUtf8(jwtext::kAboutCaption));
  auto* root = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32));
  root->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel(QStringLiteral("JW508"), this));
  texts->addWidget(new QLabel(QString::fromUtf8(jwtext::kTemplateTitle), this));
  texts->addStretch();  // the two lines stay together at the top beside the icon
  root->addLayout(texts, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Vertical, this);
  // Replaces the standard OK caption with the translated text.
  buttons->button(QDialogButtonBox::Ok)->setText(JwTr(jwtext::kOkButton));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  root->addWidget(buttons);
}
