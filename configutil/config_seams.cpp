/*
 * Puts the real desktop behind ConfigSeams with Qt dialogs, and gives the recording test double
 * its bodies. GetConfigSeams returns the installed object if SetConfigSeams set one, and otherwise
 * a function-static QtConfigSeams. The real boxes take the executable's base name as their
 * caption.
 */
#include "configutil/config_seams.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>

#include "configutil/ports.h"
#include "demo/controls/fitted_box.h"

namespace {

// The installed seams, not owned; while it is null, the static QtConfigSeams in GetConfigSeams
// answers.
ConfigSeams* g_installed = nullptr;

// completeBaseName drops only the last suffix, e.g. "/opt/app/tolvane.bin" gives "tolvane".
QString Caption() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace

void QtConfigSeams::MessageBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, Caption(), text, QMessageBox::Ok, parent);
  // Plain text, so a message containing markup characters is shown as written rather than taken
  // for rich text.
  box.setTextFormat(Qt::PlainText);
  ExecFitted(box);
}

bool QtConfigSeams::Question(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, Caption(), text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  return box.exec() == QMessageBox::Yes;
}

bool QtConfigSeams::QuestionDefaultNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, Caption(), text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  // Both Enter and Escape answer No, so the step that cannot be undone needs an explicit click on
  // Yes.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QString QtConfigSeams::OpenFileName(QWidget* parent, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, QString(), QString(), filter, nullptr, QFileDialog::ReadOnly);
}

std::vector<std::string> QtConfigSeams::SerialPorts() {
  return CPorts::PortPaths(false);
}

void QtConfigSeams::EndProgram(int code) {
  // Queued on the application object, the exit runs only once the event loop processes it, as the
  // interface promises.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void RecordingConfigSeams::MessageBox(QWidget*, const QString& text) {
  boxes.push_back(text);
  // The callback runs after the text is recorded, so a test reacting to it already finds it in
  // boxes.
  if (onBox) onBox(text);
}

bool RecordingConfigSeams::Question(QWidget*, const QString& text) {
  questions.push_back(text);
  // Every question gets the same preset answer.
  return answerYes;
}

bool RecordingConfigSeams::QuestionDefaultNo(QWidget*, const QString& text) {
  defaultNoQuestions.push_back(text);
  if (onDefaultNoQuestion) onDefaultNoQuestion(text);
  return answerDefaultNoYes;
}

QString RecordingConfigSeams::OpenFileName(QWidget*, const QString&) {
  ++fileDialogs;
  return fileAnswer;
}

ConfigSeams& GetConfigSeams() {
  static QtConfigSeams real;
  return g_installed ? *g_installed : real;
}

void SetConfigSeams(ConfigSeams* s) {
  g_installed = s;
}
