/*
 * Implements the UiSeams interface twice. QtUiSeams turns each request into a Qt message box, file
 * dialog or detached process. RecordingUiSeams stores each request in its public vectors and
 * returns whatever answers the test put in its fields. GetUiSeams hands out the installed seams,
 * or a function-local QtUiSeams when none is installed. SetUiSeams only swaps a raw pointer, so
 * the installed object must outlive every call made while it is installed; ScopedUiSeams clears
 * the pointer again when it goes out of scope.
 */
#include "demo/desktop_seams.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>

#include "demo/controls/fitted_box.h"

void QtUiSeams::MessageBox(QWidget* parent, BoxIcon icon, const QString& caption, const QString& text) {
  QMessageBox::Icon qicon = QMessageBox::NoIcon;
  switch (icon) {
    case BoxIcon::None:
      break;
    case BoxIcon::Information:
      qicon = QMessageBox::Information;
      break;
    case BoxIcon::Warning:
      qicon = QMessageBox::Warning;
      break;
    case BoxIcon::Error:
      qicon = QMessageBox::Critical;
      break;
  }
  QMessageBox box(qicon, caption, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // texts may carry what a device sent
  // ExecFitted makes a text too tall for the screen scroll inside the box. Its result is dropped
  // because the box has only OK.
  ExecFitted(box);
}

bool QtUiSeams::Question(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  // Qt's own button texts would stay English in a Chinese program: the answers speak its language.
  box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("QtUiSeams", "&Yes"));
  box.button(QMessageBox::No)->setText(QCoreApplication::translate("QtUiSeams", "&No"));
  // Enter answers No unless the user picks Yes.
  box.setDefaultButton(QMessageBox::No);
  // Plain exec: ExecFitted would show this box unchanged anyway, since it has no OK button.
  return box.exec() == QMessageBox::Yes;
}

QString QtUiSeams::OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtUiSeams::SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

bool QtUiSeams::StartDetached(const QString& program, const QStringList& args, const QString& workDir) {
  return QProcess::startDetached(program, args, workDir);
}

void RecordingUiSeams::MessageBox(QWidget*, BoxIcon icon, const QString& caption, const QString& text) {
  boxes.push_back({icon, caption, text});
  // The box is recorded before onBox runs, so the callback can already find it in boxes.
  if (onBox) onBox();
}

bool RecordingUiSeams::Question(QWidget*, const QString& caption, const QString& text) {
  // Questions go to their own vector, not boxes, and are always recorded with icon None.
  questions.push_back({BoxIcon::None, caption, text});
  if (onBox) onBox();
  return questionAnswer;
}

QString RecordingUiSeams::OpenFileName(QWidget*, const QString&, const QString&, const QString&) {
  return fileAnswer;
}

// Only the save dialog records its proposed directory; the open dialog records nothing.
QString RecordingUiSeams::SaveFileName(QWidget*, const QString&, const QString& dir, const QString&) {
  saveDirAsked = dir;
  return fileAnswer;
}

bool RecordingUiSeams::StartDetached(const QString& program, const QStringList& args,
                                     const QString& workDir) {
  starts.push_back({program, args, workDir});
  return startSucceeds;
}

namespace {
UiSeams* g_seams = nullptr;
}

UiSeams& GetUiSeams() {
  // Built on the first call even when a test has installed other seams.
  static QtUiSeams real;
  return g_seams ? *g_seams : real;
}

void SetUiSeams(UiSeams* s) {
  // The previous seams are neither deleted nor returned.
  g_seams = s;
}
