/*
 * Shows a fixed picture in a frameless dialog sized to it, and lets the left button drag the
 * window. A press first asks the window system to move it; only when that is refused does the
 * dialog keep an offset, which the move handler follows and the release clears.
 */
#include "setup/splash_dlg.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

CSplashDlg::CSplashDlg(const QPixmap& picture, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_picture(picture) {
  // The size is in logical pixels: a 400x200 picture at ratio 2 gives a 200x100 window.
  if (!m_picture.isNull()) setFixedSize(m_picture.size() / m_picture.devicePixelRatio());
}

void CSplashDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, m_picture);
}

void CSplashDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The window system moves the window when it can; otherwise the window follows the mouse itself.
    QWindow* window = windowHandle();
    // Subtracting this offset from each later global position keeps the grabbed point under the
    // cursor.
    if (!window || !window->startSystemMove()) m_dragOffset = event->globalPosition().toPoint() - pos();
  }
  QDialog::mousePressEvent(event);
}

void CSplashDlg::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragOffset && (event->buttons() & Qt::LeftButton))
    move(event->globalPosition().toPoint() - *m_dragOffset);
  QDialog::mouseMoveEvent(event);
}

void CSplashDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_dragOffset.reset();
  QDialog::mouseReleaseEvent(event);
}
