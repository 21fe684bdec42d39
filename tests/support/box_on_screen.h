// Watches the box a call shows on the real desktop seams: where it stands on the screen and whether its OK
// button can be reached, then presses OK.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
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

// Error lines as reader id files with many faults give them: paths of folders deep down, 60 to 120
// characters a line.
inline std::vector<std::string> ManyErrorLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    const std::string tail = ":" + std::to_string(i) + ": expected [entry] or key = value";
    const std::size_t length = 60 + static_cast<std::size_t>(i * 37 % 61);
    std::string path = "/home/technician/workshop-readers/";
    while (path.size() + tail.size() + 17 < length) path += "site-" + std::to_string(path.size() % 10) + "/";
    path += "reader-ids.conf";
    lines.push_back((path + tail).substr(0, std::max(length, tail.size())));
  }
  return lines;
}

// The screen sizes technicians use; the tests see each one as the whole screen.
inline const std::vector<QSize>& TechnicianScreens() {
  static const std::vector<QSize> sizes = {{1920, 1080}, {1280, 1024}, {1366, 768}, {1024, 768}, {800, 600}};
  return sizes;
}

// Set when this run was started by RunOnEachScreen: the screen size it was started with ("1366x768").
inline constexpr char kScreenVariable[] = "BOX_TEST_SCREEN";

// The program's error box on the real desktop: 42 error lines make a box that stays on the screen, scrolls,
// and keeps its OK button in reach; a few lines make the plain box.
template <class ShowErrors>
void ExpectErrorBoxesFitTheScreen(ShowErrors showErrors) {
  if (qEnvironmentVariableIsSet(kScreenVariable)) {
    const QSize size = QApplication::primaryScreen()->geometry().size();
    ASSERT_EQ(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
              qEnvironmentVariable(kScreenVariable));
  }
  for (int count : {42, 28, 2}) {
    SCOPED_TRACE(count);
    const std::vector<std::string> lines = ManyErrorLines(count);
    const ShownBox shown = WatchBox([&] { showErrors(lines); });
    ASSERT_TRUE(shown.seen);
    EXPECT_LE(shown.frame.height(), shown.available.height());
    EXPECT_TRUE(shown.available.contains(shown.frame)) << shown.frame.x() << "," << shown.frame.y() << " "
                                                       << shown.frame.width() << "x" << shown.frame.height();
    EXPECT_TRUE(shown.okReachable);
    EXPECT_TRUE(shown.text.endsWith(QString::fromStdString(lines.back())));
  }
}

// Runs `test` of this test program again, once for each of the technicians' screen sizes: the offscreen
// platform takes its screen from a file, which is read when the application object is made.
inline void RunOnEachScreen(const QString& test) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const QSize& size : TechnicianScreens()) {
    const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    SCOPED_TRACE(name.toStdString());
    const QString config = dir.filePath(name + QStringLiteral(".json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": %1, "
                              "\"height\": %2, \"logicalDpi\": 96, \"dpr\": 1}]}")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QString::fromLatin1(kScreenVariable), name);
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(run.waitForFinished(90000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
  }
}

}  // namespace boxtest
