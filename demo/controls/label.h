#pragma once
// Static text with its own colour and font, shared by Tesmar Demo and JW640.
//
// Labels show device data (versions, key ids, status texts), so they are plain text: a reader must never be
// able to inject rich text. The setters are GUI-thread only; a worker hands its colour over with a queued
// signal and the page applies it.
#include <QColor>
#include <QLabel>
#include <QString>

class CLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CLabel(QWidget* parent = nullptr);
  explicit CLabel(const QString& text, QWidget* parent = nullptr);

  // Each setter redraws and returns the label so calls can be chained.
  CLabel& SetTextColor(const QColor& color);
  CLabel& SetFontBold(bool bold);
  // Character height in pixels; a non-positive size is ignored (it names no font).
  CLabel& SetFontSize(int px);
  // A face that is not installed falls back to the default sans-serif face.
  CLabel& SetFontName(const QString& face);

  QColor TextColor() const;

  // One line at the width the layout gives: a text that does not fit ends in an ellipsis. The label then
  // asks for no width of its text, so a long device text (an iButton key) never widens its window; text()
  // still gives the whole text. Its height is that of one line, whatever the text.
  CLabel& SetElideRight(bool on);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The text as one line cut to `width` pixels, as an eliding label shows it.
  QString ShownLine(int width) const;

 private:
  void Init();
  // Width of the frame and margin on each side.
  int Inset() const;
  int OneLineHeight() const;

  bool elideRight_ = false;
};
