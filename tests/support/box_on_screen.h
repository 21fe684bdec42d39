// Watches the box a call shows on the real desktop seams: where it stands on the screen and whether its OK
// button can be reached, then presses OK.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

namespace boxtest {

struct ShownBox {
  bool seen = false;
  QRect frame;               // the box on the screen
  QRect available;           // the screen's available area
  bool okReachable = false;  // visible, and wholly on the screen
  QString text;              // all the text it holds
};

// The OK button of a message box or of a dialog with a button box.
inline QAbstractButton* OkOf(QWidget* box) {
  if (auto* message = qobject_cast<QMessageBox*>(box)) return message->button(QMessageBox::Ok);
  auto* buttons = box->findChild<QDialogButtonBox*>();
  return buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
}

template <class Show>
ShownBox WatchBox(Show show) {
  ShownBox shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || !box->isVisible() || shown.seen) return;
    shown.seen = true;
    shown.frame = box->frameGeometry();
    shown.available = box->screen()->availableGeometry();
    if (auto* message = qobject_cast<QMessageBox*>(box)) shown.text = message->text();
    if (auto* edit = box->findChild<QPlainTextEdit*>()) shown.text = edit->toPlainText();
    QAbstractButton* ok = OkOf(box);
    shown.okReachable =
        ok && ok->isVisible() && shown.available.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()));
    if (ok) ok->click();
  });
  poll.start(5);
  show();
  return shown;
}

// Error lines as a reader id file with many faults gives them.
inline std::vector<std::string> ManyErrorLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i)
    lines.push_back("/etc/xdg/card-readers/reader-ids.conf:" + std::to_string(i) +
                    ": expected [entry] or key = value, found 'line " + std::to_string(i) + "'");
  return lines;
}

// The program's error box on the real desktop: 42 error lines make a box that stays on the screen, scrolls,
// and keeps its OK button in reach; a few lines make the plain box.
template <class ShowErrors>
void ExpectErrorBoxesFitTheScreen(ShowErrors showErrors) {
  for (int count : {42, 2}) {
    SCOPED_TRACE(count);
    const std::vector<std::string> lines = ManyErrorLines(count);
    const ShownBox shown = WatchBox([&] { showErrors(lines); });
    ASSERT_TRUE(shown.seen);
    EXPECT_LE(shown.frame.height(), shown.available.height());
    EXPECT_TRUE(shown.available.contains(shown.frame)) << shown.frame.y() << "+" << shown.frame.height();
    EXPECT_TRUE(shown.okReachable);
    EXPECT_TRUE(shown.text.endsWith(QString::fromStdString(lines.back())));
  }
}

}  // namespace boxtest
