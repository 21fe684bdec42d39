#pragma once
#include <QLabel>
class CLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CLabel(QWidget* parent = nullptr) : QLabel(parent) {}
};
