// A borderless picture window that the user drags with the mouse.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <optional>

class CSplashDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CSplashDlg(const QPixmap& picture, QWidget* parent = nullptr);

  const QPixmap& Picture() const { return m_picture; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPixmap m_picture;
  // Where in the window the drag took hold, while the window moves itself.
  std::optional<QPoint> m_dragOffset;
};
