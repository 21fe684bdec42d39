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

// Room a window manager's title bar and frame take beside a box.
constexpr int kWindowFrameAllowance = 48;
// The part of the screen a scrolling box takes.
constexpr double kScreenShare = 0.8;

QScreen* ScreenOf(const QMessageBox& box) {
  if (box.parentWidget() && box.parentWidget()->screen()) return box.parentWidget()->screen();
  return QGuiApplication::primaryScreen();
}

// The size the box takes when it is shown as it is. Measured on a copy that is laid out as for the screen
// but never shown: the box wraps its text at a width of its own choosing (about 500 px on a large screen),
// which no width guessed here would match.
QSize PlainBoxSize(const QMessageBox& box) {
  QMessageBox probe(box.icon(), box.windowTitle(), box.text(), box.standardButtons(), box.parentWidget());
  probe.setTextFormat(box.textFormat());
  probe.setFont(box.font());
  if (box.icon() == QMessageBox::NoIcon && !box.iconPixmap().isNull()) probe.setIconPixmap(box.iconPixmap());
  probe.setAttribute(Qt::WA_DontShowOnScreen);
  probe.show();
  const QSize size = probe.size();
  probe.hide();
  return size;
}

}  // namespace

int ExecFitted(QMessageBox& box) {
  QScreen* screen = ScreenOf(box);
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  if (!box.button(QMessageBox::Ok)) return box.exec();
  const QSize plain = PlainBoxSize(box);
  if (plain.width() + kWindowFrameAllowance <= available.width() &&
      plain.height() + kWindowFrameAllowance <= available.height())
    return box.exec();

  const QFontMetrics metrics(box.font());
  const int wrapWidth = static_cast<int>(available.width() * kScreenShare);
  const QRect textRect = metrics.boundingRect(QRect(0, 0, wrapWidth, 1 << 20),
                                              Qt::TextWordWrap | Qt::TextExpandTabs, box.text());
  const int boxHeight = static_cast<int>(available.height() * kScreenShare);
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
  const int width =
      std::max(textWidth + grid->sizeHint().width() - text->sizeHint().width(), dialog.sizeHint().width());
  dialog.setMaximumSize(available.size() - QSize(kWindowFrameAllowance, kWindowFrameAllowance));
  dialog.resize(std::min(width, dialog.maximumWidth()), boxHeight);
  ok->setFocus();
  return dialog.exec() == QDialog::Accepted ? QMessageBox::Ok : QMessageBox::NoButton;
}
