#include "demo/controls/label.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <algorithm>

CLabel::CLabel(QWidget* parent) : QLabel(parent) {
  Init();
}

CLabel::CLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  Init();
  setText(text);
}

void CLabel::Init() {
  setTextFormat(Qt::PlainText);
  // Links inside a label's text are never followed: the text may come from a device.
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::NoTextInteraction);
}

CLabel& CLabel::SetTextColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  setPalette(pal);
  update();
  return *this;
}

QColor CLabel::TextColor() const {
  return palette().color(QPalette::WindowText);
}

CLabel& CLabel::SetFontBold(bool bold) {
  QFont f = font();
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  setFont(f);
  update();
  return *this;
}

CLabel& CLabel::SetFontSize(int px) {
  if (px > 0) {
    QFont f = font();
    f.setPixelSize(px);
    setFont(f);
    update();
  }
  return *this;
}

CLabel& CLabel::SetFontName(const QString& face) {
  QFont f = font();
  if (!face.isEmpty() && QFontDatabase::hasFamily(face)) {
    f.setFamily(face);
  } else {
    // Faces of the other platform's font set are not installed here; keep the size and weight but use the
    // desktop's sans-serif face instead of letting the font matcher pick anything.
    f.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    f.setStyleHint(QFont::SansSerif);
  }
  setFont(f);
  update();
  return *this;
}

CLabel& CLabel::SetElideRight(bool on) {
  elideRight_ = on;
  updateGeometry();
  update();
  return *this;
}

int CLabel::Inset() const {
  return frameWidth() + margin();
}

QSize CLabel::sizeHint() const {
  if (!elideRight_) return QLabel::sizeHint();
  // Room for a short text; anything longer shares the width the layout has.
  const int width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16 + 2 * Inset();
  return {std::min(width, QLabel::sizeHint().width()), OneLineHeight()};
}

QSize CLabel::minimumSizeHint() const {
  if (!elideRight_) return QLabel::minimumSizeHint();
  const QString ellipsis(QChar(0x2026));
  return {fontMetrics().horizontalAdvance(ellipsis) + 2 * Inset(), OneLineHeight()};
}

int CLabel::OneLineHeight() const {
  return fontMetrics().height() + 2 * Inset();
}

QString CLabel::ShownLine(int width) const {
  // A line break would ask for a second line: it shows as a space.
  QString line = text();
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return fontMetrics().elidedText(line, Qt::ElideRight, width);
}

void CLabel::paintEvent(QPaintEvent* event) {
  if (!elideRight_) {
    QLabel::paintEvent(event);
    return;
  }
  QFrame::paintEvent(event);
  QPainter painter(this);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                        ShownLine(area.width()), foregroundRole());
}
