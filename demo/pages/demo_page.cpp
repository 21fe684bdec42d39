/*
 * Looks up a page's controls by number: registered ones in the hash, others through their "ctl"
 * objectName.
 */
#include "demo/pages/demo_page.h"

QWidget* DemoPage::Control(int id) const {
  if (QWidget* w = controls_.value(id, nullptr)) return w;
  // Controls named directly rather than registered.
  return findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
}

void DemoPage::Register(int id, QWidget* w) {
  w->setObjectName(QStringLiteral("ctl%1").arg(id));
  controls_.insert(id, w);
}
