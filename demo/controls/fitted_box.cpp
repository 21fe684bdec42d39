#include "demo/controls/fitted_box.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace {

// What a box takes beside its text: the title bar, margins and the button row.
constexpr int kBoxFrameHeight = 160;
// The part of the screen a box may take.
constexpr double kScreenShare = 0.8;

QScreen* ScreenOf(const QMessageBox& box) {
  if (box.parentWidget() && box.parentWidget()->screen()) return box.parentWidget()->screen();
  return QGuiApplication::primaryScreen();
}

}  // namespace

int ExecFitted(QMessageBox& box) {
  QScreen* screen = ScreenOf(box);
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  const QFontMetrics metrics(box.font());
  const int wrapWidth = static_cast<int>(available.width() * kScreenShare);
  const QRect textRect = metrics.boundingRect(QRect(0, 0, wrapWidth, 1 << 20),
                                              Qt::TextWordWrap | Qt::TextExpandTabs, box.text());
  const int boxHeight = static_cast<int>(available.height() * kScreenShare);
  if (textRect.height() + kBoxFrameHeight <= boxHeight || !box.button(QMessageBox::Ok)) return box.exec();

  QDialog dialog(box.parentWidget());
  dialog.setWindowTitle(box.windowTitle());
  auto* grid = new QGridLayout(&dialog);
  if (!box.iconPixmap().isNull()) {
    auto* icon = new QLabel(&dialog);
    icon->setPixmap(box.iconPixmap());
    grid->addWidget(icon, 0, 0, Qt::AlignTop);
  }
  // Plain text, never rich: the lines may carry what a file or a device said. It can be selected and copied.
  auto* text = new QPlainTextEdit(&dialog);
  text->setObjectName(QStringLiteral("fittedBoxText"));
  text->setReadOnly(true);
  text->setPlainText(box.text());
  grid->addWidget(text, 0, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(box.button(QMessageBox::Ok)->text());
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  grid->addWidget(buttons, 1, 0, 1, 2);

  const int textWidth = std::min(textRect.width() + 4 * metrics.averageCharWidth(), wrapWidth);
  dialog.resize(
      std::max(textWidth + grid->sizeHint().width() - text->sizeHint().width(), dialog.sizeHint().width()),
      boxHeight);
  dialog.setMaximumHeight(available.height());
  ok->setFocus();
  return dialog.exec() == QDialog::Accepted ? QMessageBox::Ok : QMessageBox::NoButton;
}
