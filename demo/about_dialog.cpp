/*
 * Builds the About box in its constructor. It shows an icon, the plain-text version line, an
 * optional second line and a hyperlink, and an OK button that accepts the dialog. An empty url or
 * second line hides that widget, and the fixed-size layout then shrinks the window to the rows
 * that remain.
 */
#include "demo/about_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "demo/controls/hyperlink_label.h"

CAboutDlg::CAboutDlg(QWidget* parent, const QString& url, const QString& secondLine) : QDialog(parent) {
  setObjectName(QStringLiteral("about_%1").arg(kTemplateId));
  setWindowTitle(tr("About Tesmar Demo"));

  QIcon icon = QApplication::windowIcon();
  // When the application has no window icon, the style's information icon is used, so the label
  // never gets an empty pixmap.
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
  auto* iconLabel = new QLabel(this);
  iconLabel->setObjectName(QStringLiteral("about_icon"));
  // The icon is scaled to the size the style uses for message-box icons.
  const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  iconLabel->setPixmap(icon.pixmap(extent, extent));

  auto* version = new QLabel(QString::fromLatin1(kVersionText), this);
  version->setObjectName(QStringLiteral("about_version"));
  // Plain text keeps the label from reading markup in the build-set version string.
  version->setTextFormat(Qt::PlainText);

  m_secondLine = new QLabel(secondLine, this);
  m_secondLine->setObjectName(QStringLiteral("about_line2"));
  m_secondLine->setTextFormat(Qt::PlainText);
  // A hidden label takes no room in the layout, so an empty setting leaves no blank row.
  m_secondLine->setVisible(!secondLine.isEmpty());

  m_link = new CHyperLinker(this);
  m_link->setObjectName(QStringLiteral("ctl%1").arg(kLinkId));
  m_link->setText(url);
  m_link->SetLinkAttributes(url, QColor(0, 0, 255), QColor(255, 0, 0), QColor(125, 125, 0), true);
  m_link->setVisible(!url.isEmpty());

  m_ok = new QPushButton(tr("ok"), this);
  m_ok->setObjectName(QStringLiteral("ctl%1").arg(kOkId));
  // As the default button, Enter accepts the dialog.
  m_ok->setDefault(true);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(version);
  texts->addWidget(m_secondLine);
  texts->addWidget(m_link);
  auto* top = new QHBoxLayout;
  top->addWidget(iconLabel, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(top);
  outer->addLayout(buttons);
  // SetFixedSize holds the dialog at its layout's size hint, so the user cannot resize it and
  // hidden rows shrink it.
  outer->setSizeConstraint(QLayout::SetFixedSize);
}
